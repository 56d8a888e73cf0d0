/* The peer of the start-up benchmark: a small C program on ncursesw that draws a full
 * 80x25 screen in colour, shade glyphs and text, shows the cursor and waits for a key,
 * as each of our programs does at its first prompt. */
#define _XOPEN_SOURCE_EXTENDED 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <locale.h>

int main(void) {
  setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  start_color();
  curs_set(0);
  for (short pair = 1; pair < 8; ++pair) init_pair(pair, pair, COLOR_BLACK);
  const wchar_t shades[] = {L'\u2591', L'\u2592'};
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      wchar_t text[2] = {
          row < 10 ? shades[(row + column) % 2] : (wchar_t)(L'A' + (row + column) % 26), 0};
      cchar_t cell;
      setcchar(&cell, text, A_NORMAL, (short)(1 + row % 7), NULL);
      mvadd_wch(row, column, &cell);
    }
  }
  move(24, 30);
  refresh();
  curs_set(1); /* after the frame, as a prompt shows it */
  getch();
  endwin();
  return 0;
}
