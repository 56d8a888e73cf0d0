/* The peer of the sketch benchmark: the least a program can do per key on a terminal.
 * A blocking read of the keys, and for each read the 35 bytes of a small sixel patch
 * written back; "q" ends it. */
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  static const char patch[] = "\033[9;21H\033P0;1;0q\"1;1;8;16#1~~~~\033\\\033[H";
  struct termios mode;
  if (tcgetattr(0, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(0, TCSANOW, &mode);
  }
  for (;;) {
    char keys[64];
    const ssize_t n = read(0, keys, sizeof keys);
    if (n <= 0 || memchr(keys, 'q', (size_t)n)) break;
    if (write(1, patch, sizeof patch - 1) < 0) break;
  }
  return 0;
}
