// The diff renderer: exact bytes for the small frames, and every frame replayed on a
// small terminal model that must then show what the screen model holds.
#include "console/platform/render.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/core/text_screen.hpp"
#include "console/platform/cp437.hpp"
#include "support/terminal_model.hpp"

namespace {

using console::Cell;
using console::CursorShape;
using console::TextScreen;
using console::platform::Renderer;
using console::platform::TerminalFeatures;
using console::platform::WindowSize;
using testing_support::TerminalModel;

// The terminal: cells never drawn on show light grey on black.
TerminalModel terminalOf(int rows, int columns, bool linuxConsole = false) {
  TerminalModel::Options options;
  options.linuxConsole = linuxConsole;
  // Blank cells the renderer never touches must still compare equal to the model's background 0.
  // With the terminal's default colours, pcColour() would give -1 and match no attribute.
  options.untouched.fg = TerminalModel::Colour::indexed(7);
  options.untouched.bg = TerminalModel::Colour::indexed(0);
  return TerminalModel(rows, columns, options);
}

// The PC colour the terminal shows for one it was told; -1 for its own.
int pcColour(const TerminalModel::Colour& colour) {
  // ANSI and PC colours have the red and blue bits swapped: ANSI 1 is PC 4, and ANSI 3 is PC 6.
  // Bit 3 means bright in both, so index 11 becomes 6 | 8 = 14.
  static const int pcOfAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
  static const int levels[] = {0, 0x55, 0xAA, 0xFF};
  switch (colour.kind) {
    case TerminalModel::Colour::Kind::Default: return -1;
    case TerminalModel::Colour::Kind::Indexed:
      return pcOfAnsi[colour.index & 7] | (colour.index & 8);
    case TerminalModel::Colour::Kind::Rgb:
      for (int pc = 0; pc < 16; ++pc) {
        // Values are indexes into levels: a colour bit gives 0xAA and brightness raises all three
        // by one step. PC 6 is the exception, with green lowered to 0x55 for brown. PC 14 has no
        // such cut and ends as FF, FF, 55.
        int red = (pc & 4) ? 2 : 0, green = (pc & 2) ? 2 : 0, blue = (pc & 1) ? 2 : 0;
        if (pc == 6) green = 1;
        if (pc & 8) ++red, ++green, ++blue;
        if (levels[red] == colour.r && levels[green] == colour.g && levels[blue] == colour.b)
          return pc;
      }
  }
  // Reached for an RGB value that matches none of the 16 colours. The failure is recorded, and the
  // 0 only lets the caller go on.
  ADD_FAILURE() << "colour outside the palette";
  return 0;
}

// The terminal must show the model: glyphs, colours (a blank only its background), the cursor.
void expectShows(const TerminalModel& term, const TextScreen& screen, WindowSize size) {
  // The model has 25 rows. A 24-row window shows the first 24, and a taller one has rows that
  // belong to no model row.
  const int rows = std::min(size.rows, 25);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell cell = screen.cell(r, c);
      const auto& shown = term.at(r, c);
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      ASSERT_EQ(shown.glyph, console::platform::codePoint(cell.character));
      // An attribute byte holds the foreground in bits 0-3, the background in bits 4-6 and blink
      // in bit 7, so the background is masked to three bits.
      ASSERT_EQ(pcColour(shown.bg), (cell.attribute >> 4) & 7);
      // A blank shows no foreground, and the renderer may leave any there. Comparing it would
      // forbid erasing instead of writing spaces.
      if (cell.character != ' ' && cell.character != 0) {
        ASSERT_EQ(pcColour(shown.fg), cell.attribute & 15);
        ASSERT_EQ(shown.blink, (cell.attribute & 0x80) != 0);
      }
    }
  }
  // Outside the 80x25 area the terminal must stay blank: from column 81 beside the model's rows,
  // and from column 1 below them.
  for (int r = 1; r <= size.rows; ++r)
    for (int c = r > rows ? 1 : 81; c <= size.columns; ++c) ASSERT_EQ(term.at(r, c).glyph, U' ');
  const bool visible = screen.cursorShape() != CursorShape::Hidden;
  ASSERT_EQ(term.cursorVisible(), visible);
  if (visible) {
    // The model's cursor may be on a row the window lacks, or in column 81 after a full line. The
    // terminal can show neither, so the nearest visible place is expected.
    ASSERT_EQ(term.row(), std::min(screen.cursorRow(), rows));
    ASSERT_EQ(term.column(), std::min(screen.cursorColumn(), 80));
  }
}

// The Linux console draws the cursor in its cell's foreground: a blank under it has the
// prompt's.
void expectCursorInPromptColour(const TerminalModel& term, const TextScreen& screen) {
  if (screen.cursorShape() == CursorShape::Hidden) return;
  // The position comes from the terminal, not from the model, whose column can be 81 and so
  // outside the cells.
  const Cell cell = screen.cell(term.row(), term.column());
  // A cell with a glyph keeps its own foreground, so the rule for the cursor's colour covers
  // blanks alone.
  if (cell.character != ' ' && cell.character != 0) return;
  ASSERT_EQ(pcColour(term.at(term.row(), term.column()).fg), screen.cursorAttribute() & 15)
      << "the blank under the cursor at " << term.row() << "," << term.column();
}

void write(TextScreen& screen, int row, int column, const std::string& text, int attribute = 7) {
  screen.setCursor(row, column);
  // The loop variable is unsigned so that bytes from 128 up keep their value instead of turning
  // negative where char is signed. The cursor stays behind the text, which several tests rely on.
  for (unsigned char c : text) screen.putCharacter(c, static_cast<std::uint8_t>(attribute));
}

// A renderer started on a window, its first frame already shown.
struct Rig {
  // The start bytes reach the terminal first, then invalidate() gives the renderer the window
  // size, and show() takes away the first full paint. What a test sees from its own show() is
  // therefore only the difference it caused.
  explicit Rig(TerminalFeatures features = {}, WindowSize window = {25, 80, 0, 0})
      : renderer(features),
        size(window),
        term(terminalOf(window.rows, window.columns, features.linuxConsole)) {
    term.feed(renderer.start());
    renderer.invalidate(size);
    show();
  }
  // Feeds the same bytes it returns, so the terminal model keeps in step with what the renderer
  // believes was sent. A frame taken from the renderer directly would leave rig.term behind.
  std::string show() {
    const std::string bytes = renderer.frame(screen);
    term.feed(bytes);
    return bytes;
  }
  Renderer renderer;
  WindowSize size;
  TerminalModel term;
  TextScreen screen;
};

TEST(Renderer, StartSetsTheModesAndHidesTheCursor) {
  // In order: margins on rows 1-24, automatic wrap off, normal cursor keys, numeric keypad, Meta
  // sent as Escape, bracketed paste on, cursor hidden. The kitty variant adds its keyboard mode
  // just before the cursor is hidden.
  EXPECT_EQ(Renderer().start(), "\x1b[1;24r\x1b[?7l\x1b[?1l\x1b>\x1b[?1036h\x1b[?2004h\x1b[?25l");
  TerminalFeatures kitty;
  kitty.kittyKeyboard = true;
  EXPECT_EQ(Renderer(kitty).start(),
            "\x1b[1;24r\x1b[?7l\x1b[?1l\x1b>\x1b[?1036h\x1b[?2004h\x1b[>1u\x1b[?25l");
}

TEST(Renderer, FirstFrameClearsAndPaints) {
  Renderer renderer;
  renderer.start();
  renderer.invalidate({25, 80, 0, 0});
  TextScreen screen;
  write(screen, 1, 1, "Hi", 4);
  // PC colour 4 is red, SGR 31. The colours are set before the erase, since erased cells take the
  // current background. No cursor address is needed: setting the margins in start() has put the
  // cursor at the top left, and the erase does not move it.
  EXPECT_EQ(renderer.frame(screen), "\x1b[0;31;40m\x1b[2JHi");
  EXPECT_EQ(renderer.frame(screen), "");  // nothing changed, nothing sent
}

TEST(Renderer, TypedCharacterAtAPromptIsTheGlyphAlone) {
  Rig rig;
  write(rig.screen, 5, 1, "Weekly salary? ");
  rig.screen.setCursorShape(CursorShape::Underline);
  // This frame takes the prompt and the cursor shape out of the way. The next one starts with the
  // cursor in place and the right colour set, so a typed character needs no escape sequence.
  rig.show();
  rig.screen.putCharacter('1', 7);
  EXPECT_EQ(rig.show(), "1");
  rig.screen.putCharacter(0x9C, 7);  // the pound sign: its glyph is two bytes
  EXPECT_EQ(rig.show(), "\xc2\xa3");
  expectShows(rig.term, rig.screen, rig.size);
}

TEST(Renderer, EveryByteOfACellGoesOutAsItsGlyph) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    Rig rig;
    // The cell is set directly, which leaves the model's cursor and the cell's attribute alone.
    // Bytes that are control codes, such as 10 or 27, must go out as their glyph and not act on
    // the terminal.
    rig.screen.cell(1, 1).character = static_cast<std::uint8_t>(b);
    const std::string expected =
        b == 0 || b == ' ' ? ""
                           : std::string(console::platform::glyph(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(rig.show(), expected);
    expectShows(rig.term, rig.screen, rig.size);
  }
}

TEST(Renderer, ScrollsTheTerminalInsteadOfRedrawing) {
  struct Case {
    const char* name;
    int lines;
    bool linux;
    std::string expected;
  };
  // A line feed is 1 byte and the SU sequence for five lines is 4, so three lines go out as line
  // feeds and five as SU.
  const Case cases[] = {
      {"one line: LF at the bottom margin", 1, false, "\n"},
      {"three lines: LFs are shorter than SU", 3, false, "\n\n\n"},
      {"five lines: SU", 5, false, "\x1b[5S"},
      {"the Linux console has no SU", 5, true, "\n\n\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFeatures features;
    features.linuxConsole = c.linux;
    Rig rig(features);
    for (int r = 1; r <= 24; ++r) write(rig.screen, r, 1, "line " + std::to_string(r), 2);
    // Row 25 lies below the bottom margin. Since the expected bytes hold nothing but the scroll,
    // it must stay in place without being painted again.
    write(rig.screen, 25, 1, "status row", 3);
    rig.show();
    // A line feed scrolls only when the cursor is on the bottom margin, row 24. From another row
    // the renderer would have to move there first, and the exact bytes would differ.
    write(rig.screen, 24, 1, "last line");  // leaves the terminal's cursor on row 24
    rig.show();
    for (int k = 0; k < c.lines; ++k) rig.screen.newLine(7);
    EXPECT_EQ(rig.show(), c.expected);
    expectShows(rig.term, rig.screen, rig.size);
  }
}

TEST(Renderer, AttributesOnlyWhenTheyChangeCombinedInOneSgr) {
  Rig rig;
  // The letters are written side by side, so each frame begins where the last one ended and the
  // bytes hold no cursor movement.
  write(rig.screen, 1, 1, "a", 2);
  EXPECT_EQ(rig.show(), "\x1b[32ma");
  write(rig.screen, 1, 2, "b", 2);
  EXPECT_EQ(rig.show(), "b");
  write(rig.screen, 1, 3, "c", 0x80 | 0x10 | 14);  // yellow on blue, blinking
  // All three parts change: foreground 14 is SGR 93, background 1 is 44 and blink is 5. The next
  // letter has to undo background and blink as well, hence 40 and 25.
  EXPECT_EQ(rig.show(), "\x1b[93;44;5mc");
  write(rig.screen, 1, 4, "d", 6);
  EXPECT_EQ(rig.show(), "\x1b[33;40;25md");
  expectShows(rig.term, rig.screen, rig.size);
}

TEST(Renderer, ExactPaletteInTrueColour) {
  TerminalFeatures features;
  features.trueColor = true;
  Rig rig(features);
  write(rig.screen, 1, 1, "b", 6);
  // Only the foreground is sent, because the background is still the black of the first frame. The
  // second letter changes both, and they share one sequence.
  EXPECT_EQ(rig.show(), "\x1b[38;2;170;85;0mb");  // brown, not dark yellow
  write(rig.screen, 1, 2, "y", 0x10 | 14);
  EXPECT_EQ(rig.show(), "\x1b[38;2;255;255;85;48;2;0;0;170my");
  expectShows(rig.term, rig.screen, rig.size);
}

TEST(Renderer, ScatteredChangesAreWrittenOneColourAtATime) {
  // Counts how often part occurs. The search goes on one byte after each match, up to npos.
  auto count = [](const std::string& bytes, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find(part); at != std::string::npos; at = bytes.find(part, at + 1))
      ++n;
    return n;
  };
  for (bool trueColor : {false, true}) {
    SCOPED_TRACE(trueColor ? "24-bit colour" : "16 colours");
    TerminalFeatures features;
    features.trueColor = trueColor;
    Rig rig(features);
    // Red and green by turns, far apart: in reading order each would be sent twice.
    write(rig.screen, 3, 10, "a", 4);
    write(rig.screen, 8, 60, "b", 2);
    write(rig.screen, 13, 5, "c", 4);
    write(rig.screen, 18, 70, "d", 2);
    const std::string bytes = rig.show();
    // One occurrence means both red letters were written before the colour changed, although a
    // green one lies between them on the screen.
    EXPECT_EQ(count(bytes, trueColor ? "38;2;170;0;0" : "[31m"), 1u) << bytes;
    EXPECT_EQ(count(bytes, trueColor ? "38;2;0;170;0" : "[32m"), 1u) << bytes;
    expectShows(rig.term, rig.screen, rig.size);
  }
}

TEST(Renderer, BlankRunsAreErased) {
  Rig rig;
  write(rig.screen, 3, 1, std::string(40, 'x'));
  rig.show();
  write(rig.screen, 3, 1, std::string(40, ' '));
  // Nothing stands to the right of the blanks, so erasing to the end of the line will do. The
  // carriage return is enough to get there, as the cursor was left on this row behind the x's.
  EXPECT_EQ(rig.show(), "\r\x1b[K");
  write(rig.screen, 4, 1, std::string(30, 'y') + "z");
  rig.show();
  write(rig.screen, 4, 1, std::string(30, ' '));
  // The z in column 31 rules out erasing to the end of the line, so exactly 30 characters are
  // erased.
  EXPECT_EQ(rig.show(), "\r\x1b[30X");  // z stays
  expectShows(rig.term, rig.screen, rig.size);
}

TEST(Renderer, CursorShapesAndVisibility) {
  struct Case {
    const char* name;
    bool linux;
    CursorShape shape;
    std::string expected;
  };
  // The Linux console's cursor takes the colour of the blank under it, written once more.
  const Case cases[] = {
      {"underline in overwrite mode", false, CursorShape::Underline, "\x1b[4 q\x1b[?25h"},
      {"block in insert mode", false, CursorShape::HalfBlock, "\x1b[2 q\x1b[?25h"},
      {"Linux console underline", true, CursorShape::Underline, "\x1b[?2c\x1b[?25h"},
      {"Linux console lower half", true, CursorShape::HalfBlock, "\x1b[?4c\x1b[?25h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFeatures features;
    features.linuxConsole = c.linux;
    Rig rig(features);
    rig.screen.setCursorShape(c.shape);
    // The cursor is in column 1, so after the blank is written again a carriage return brings it
    // back.
    EXPECT_EQ(rig.show(), (c.linux ? " \r" : "") + c.expected);
    rig.screen.setCursorShape(CursorShape::Hidden);
    // Hiding sends no shape, and showing the cursor again needs none. On the Linux console the
    // blank is not repeated either, as it already has the right colour.
    EXPECT_EQ(rig.show(), "\x1b[?25l");
    rig.screen.setCursorShape(c.shape);
    EXPECT_EQ(rig.show(), "\x1b[?25h");  // the shape is still set
    // Cuts the 2 bytes of the introducer and the 6 of the show-cursor sequence. From the 11 bytes
    // of the underline case, 3 remain: "4 q".
    EXPECT_EQ(rig.term.cursorShape(), c.expected.substr(2, c.expected.size() - 8));
  }
}

// The Linux console: SGR 90-97 turn on an intensity that 30-37 keep, and the cursor shows
// in the colour of the blank under it, whatever the blank was erased in.
TEST(Renderer, LinuxConsoleShowsEveryColourAndThePromptsCursor) {
  TerminalFeatures features;
  features.linuxConsole = true;
  Rig rig(features);
  rig.screen.clear(7);
  // Dim colours 3 and 7 alternate with bright 10 and 9, so the frame has to go back from bright to
  // dim. SGR 22 must then come before the 3x colour, or the dim text would stay bright.
  write(rig.screen, 1, 1, "CREDITS 100", 3);
  write(rig.screen, 2, 1, "TOTAL", 10);
  write(rig.screen, 3, 1, "1.HIT 2.STAND", 3);
  write(rig.screen, 4, 1, "DEALER", 9);
  write(rig.screen, 5, 1, "? ", 7);
  rig.screen.setCursorAttribute(7);
  rig.screen.setCursorShape(CursorShape::Underline);
  // Column 3 is the first blank after "? ", the cell whose foreground colours the cursor.
  rig.screen.setCursor(5, 3);
  const std::string bytes = rig.show();
  EXPECT_NE(bytes.find("[22;3"), std::string::npos) << "a dim colour after a bright one";
  expectShows(rig.term, rig.screen, rig.size);
  expectCursorInPromptColour(rig.term, rig.screen);
  // Typing moves the cursor onto the next blank, which gets the prompt's colour too; a
  // frame that sends nothing else leaves it as it is.
  rig.screen.cell(5, 3) = Cell{'1', 7};
  rig.screen.setCursor(5, 4);
  // The glyph, then the blank in column 4 in the prompt's colour, then a backspace, because
  // writing that blank moved the cursor one column too far.
  EXPECT_EQ(rig.show(), "1 \b");
  expectCursorInPromptColour(rig.term, rig.screen);
  EXPECT_EQ(rig.show(), "");
  // A prompt in another colour than the text erased around it.
  rig.screen.clear(4);
  write(rig.screen, 1, 1, "TITLE", 4);
  write(rig.screen, 8, 1, "Press? ", 7);
  // "Press? " fills 7 columns, so column 8 is a blank from clear(4), while the cursor attribute is
  // still 7. The renderer has to colour that blank for the prompt and not for the erased text.
  rig.screen.setCursor(8, 8);
  rig.show();
  expectShows(rig.term, rig.screen, rig.size);
  expectCursorInPromptColour(rig.term, rig.screen);
}

TEST(Renderer, RestoreTurnsOffEverythingTurnedOn) {
  struct Case {
    const char* name;
    // Each flag adds its own part to the expected bytes. shapeSet means that a frame has really
    // sent a cursor shape; without that, none is given back.
    bool sync, kitty, linux, shapeSet;
    std::string expected;
  };
  const std::string modes = "\x1b[?2004l\x1b[?1l\x1b>\x1b[?1036l";
  // The position must come last, because resetting the margins moves the cursor to the top left.
  const std::string at = "\x1b[7;12H\r\n";  // mid-row: the shell starts on the next one
  const Case cases[] = {
      {"plain", false, false, false, false, "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h" + modes + at},
      {"synchronized output", true, false, false, false,
       "\x1b[?2026l\x1b[0m\x1b[r\x1b[?7h\x1b[?25h" + modes + at},
      {"kitty keyboard popped", false, true, false, false,
       "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[<u" + modes + at},
      {"cursor shape given back", false, false, false, true,
       "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[0 q" + modes + at},
      {"Linux console shape", false, false, true, true,
       "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[?0c" + modes + at},
      {"everything", true, true, false, true,
       "\x1b[?2026l\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[0 q\x1b[<u" + modes + at},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFeatures features;
    features.synchronizedOutput = c.sync;
    features.kittyKeyboard = c.kitty;
    features.linuxConsole = c.linux;
    Rig rig(features);
    if (c.shapeSet) {
      rig.screen.setCursorShape(CursorShape::Underline);
      // The shape counts as set only once a frame has sent it, so the change to the screen alone
      // would not do.
      rig.show();
    }
    EXPECT_EQ(rig.renderer.restore(7, 12), c.expected);
  }
}

TEST(Renderer, RestoreLeavesTheCursorAtTheStartOfARow) {
  const Renderer renderer;
  struct Case {
    const char* name;
    int row, column;
    std::string ending;
  };
  const Case cases[] = {
      {"already at the start of a row", 9, 1, "\x1b[9H"},
      {"after text", 8, 31, "\x1b[8;31H\r\n"},
      {"a break pending after column 80", 8, 81, "\x1b[8;80H\r\n"},
      {"on the last row", 25, 5, "\x1b[25;5H\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = renderer.restore(c.row, c.column);
    // Guards the subtraction below: the sizes are unsigned, and a shorter output would wrap to a
    // huge offset.
    ASSERT_GE(out.size(), c.ending.size());
    EXPECT_EQ(out.substr(out.size() - c.ending.size()), c.ending);
  }
}

TEST(Renderer, SynchronizedOutputFramesOnlyLargeFrames) {
  TerminalFeatures features;
  features.synchronizedOutput = true;
  Rig rig(features);
  write(rig.screen, 2, 1, "small");
  const std::string small = rig.show();
  // Five changed cells stay without the frame markers. The 200 cells written next must have them
  // at both ends; where the limit lies between the two is not fixed here.
  EXPECT_EQ(small.find("\x1b[?2026"), std::string::npos);
  for (int r = 1; r <= 5; ++r) write(rig.screen, r, 1, std::string(40, static_cast<char>('a' + r)));
  const std::string large = rig.show();
  // rfind() with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(large.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_TRUE(large.ends_with("\x1b[?2026l"));
}

TEST(Renderer, InvalidateRepaintsAfterAResize) {
  Rig rig;
  write(rig.screen, 1, 1, "kept");
  rig.show();
  rig.renderer.invalidate({30, 100, 0, 0});
  // A new, empty terminal of the new size: it has seen none of the earlier bytes, so whatever the
  // frame leaves out would be missing from it.
  TerminalModel wide = terminalOf(30, 100);
  const std::string bytes = rig.renderer.frame(rig.screen);
  EXPECT_EQ(bytes.rfind("\x1b[1;24r", 0), 0u);  // the region is set again
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  wide.feed(bytes);
  expectShows(wide, rig.screen, {30, 100, 0, 0});
}

TEST(Renderer, NoticeFitsASmallWindow) {
  const std::vector<std::string> lines = {"Please enlarge the window to 80x25 (it is 20x4).",
                                          "Ctrl+C ends it.", "Keys wait."};
  struct Case {
    int rows, columns;
    std::vector<std::string> shown;  // the rows, trailing blanks cut
  };
  // Lines break between words: in 20 columns "window to 80x25 (it" takes 19, so "is" goes to the
  // next row. Rows beyond the window are dropped, and in 5 columns "Please" loses its last letter.
  const Case cases[] = {
      {6,
       20,
       {"Please enlarge the", "window to 80x25 (it", "is 20x4).", "Ctrl+C ends it.", "Keys wait.",
        ""}},
      {4, 20, {"Please enlarge the", "window to 80x25 (it", "is 20x4).", "Ctrl+C ends it."}},
      {2, 5, {"Pleas", "enlar"}},  // a word too wide is cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    Rig rig;
    TerminalModel small = terminalOf(c.rows, c.columns);
    small.feed(rig.renderer.tooSmallNotice({c.rows, c.columns, 0, 0}, lines));
    std::vector<std::string> shown;
    for (int r = 1; r <= c.rows; ++r) {
      std::string text;
      for (int col = 1; col <= c.columns; ++col) text += static_cast<char>(small.at(r, col).glyph);
      // In a row of blanks the search gives npos, and adding 1 makes that 0, so the whole text is
      // erased.
      text.erase(text.find_last_not_of(' ') + 1);
      shown.push_back(text);
    }
    EXPECT_EQ(shown, c.shown);
    // Once big enough again, everything is painted.
    write(rig.screen, 1, 1, "back");
    // The notice has replaced what the terminal showed. The new model starts empty and proves that
    // the next frame does not rely on anything painted before the notice.
    rig.renderer.invalidate({25, 80, 0, 0});
    TerminalModel again = terminalOf(25, 80);
    again.feed(rig.renderer.frame(rig.screen));
    expectShows(again, rig.screen, {25, 80, 0, 0});
  }
}

// The rows below the last text go back to the terminal's own colours at the end.
TEST(Renderer, EraseBelowTheLastTextInTheTerminalsColours) {
  struct Case {
    const char* name;
    WindowSize size;
    int lastRow;
    std::string expected;
  };
  // The erase starts one row below the last text, so 8 gives row 9 and 0 gives the top left. If
  // that row is outside the window, nothing is sent. Attributes are reset first, because an erase
  // fills with the current background.
  const Case cases[] = {
      {"below row 8", {25, 80, 0, 0}, 8, "\x1b[0m\x1b[9H\x1b[J"},
      {"no text at all", {25, 80, 0, 0}, 0, "\x1b[0m\x1b[H\x1b[J"},
      {"the last row holds text", {25, 80, 0, 0}, 25, ""},
      {"a taller window below row 25", {40, 100, 0, 0}, 25, "\x1b[0m\x1b[26H\x1b[J"},
      {"a window of 24 rows, text on row 24", {24, 80, 0, 0}, 24, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // eraseBelow() is told only the last row, so the height of the window has to come from here.
    rig.renderer.invalidate(c.size);
    EXPECT_EQ(rig.renderer.eraseBelow(c.lastRow), c.expected);
  }
}

// Random changes to the model, each frame replayed on the terminal model.
TEST(Renderer, DenseScreensOverEachOtherShowTheModel) {
  // Every cell a glyph, the colour changing every few cells: a page over another is
  // painted by whichever way is shortest, the terminal erased first among them, and
  // costs about what a first paint of it does.
  auto page = [](TextScreen& screen, unsigned seed) {
    std::mt19937 random(seed);
    for (int r = 1; r <= 25; ++r) {
      screen.setCursor(r, 1);
      for (int c = 1; c <= 80; c += 4) {
        // Sixteen foregrounds on black, with blink in bit 7 for about one group in nine. The
        // attribute changes at most every fourth cell.
        const auto attribute = static_cast<std::uint8_t>(random() % 16 | (random() % 9 == 0) << 7);
        for (int k = 0; k < 4; ++k)
          screen.putCharacter(static_cast<std::uint8_t>(33 + random() % 222), attribute);
      }
    }
  };
  TerminalFeatures exact;
  exact.trueColor = true;
  for (const TerminalFeatures& features : {TerminalFeatures{}, exact}) {
    SCOPED_TRACE(features.trueColor ? "24-bit colour" : "16 colours");
    Rig rig(features);
    for (unsigned seed = 1; seed <= 6; ++seed) {
      page(rig.screen, seed);
      const std::string over = rig.show();
      expectShows(rig.term, rig.screen, rig.size);
      // A new rig paints the same page, as the seed is the same, over an empty screen. This gives
      // the size to compare with.
      Rig fresh(features);
      page(fresh.screen, seed);
      const std::string first = fresh.show();
      // One percent is allowed on top: a first paint of 10000 bytes permits 10100.
      EXPECT_LE(over.size(), first.size() + first.size() / 100) << "page " << seed;
    }
  }
}

TEST(Renderer, EveryFrameLeavesTheTerminalShowingTheModel) {
  struct Variant {
    const char* name;
    TerminalFeatures features;
    WindowSize size;
  };
  TerminalFeatures console, exact;
  console.linuxConsole = true;
  exact.trueColor = true;
  exact.synchronizedOutput = true;
  // The smaller and larger windows test the edges of the model, and the others the two colour
  // encodings and the Linux console's own rules.
  const Variant variants[] = {
      {"xterm 80x25", {}, {25, 80, 0, 0}},
      {"80x24: row 25 not drawn", {}, {24, 80, 0, 0}},
      {"wider and taller window", {}, {30, 100, 0, 0}},
      {"Linux console", console, {25, 80, 0, 0}},
      {"24-bit colour", exact, {25, 80, 0, 0}},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // The fixed seed makes a failing step come back on the next run. It is set again for each
    // variant, so none depends on those before it.
    std::mt19937 random(7);
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    Rig rig(v.features, v.size);
    for (int step = 0; step < 400; ++step) {
      // Several changes go into one frame, so the renderer also meets scrolls, erased areas and
      // text that overlap.
      const int changes = pick(1, 6);
      for (int k = 0; k < changes; ++k) {
        const auto attribute =
            static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : pick(0, 15));
        switch (pick(0, 9)) {
          case 0: rig.screen.clear(static_cast<std::uint8_t>(pick(0, 1) ? 7 : attribute)); break;
          case 1:
          case 2: {  // scroll from the bottom of the window
            // A new line scrolls the model only from row 24, the bottom of its window; row 25
            // keeps its place.
            rig.screen.setCursor(24, pick(1, 80));
            for (int n = pick(1, 4); n > 0; --n) rig.screen.newLine(attribute);
            break;
          }
          case 3:
            // Long runs of spaces over older text give the renderer a reason to erase instead of
            // writing.
            write(rig.screen, pick(1, 25), pick(1, 80), std::string(pick(1, 50), ' '), attribute);
            break;
          case 4:
            rig.screen.setCursorShape(static_cast<CursorShape>(pick(0, 2)));
            rig.screen.setCursorAttribute(static_cast<std::uint8_t>(pick(0, 15)));
            // Column 81 is included on purpose: it is where the cursor stands after a full line.
            rig.screen.setCursor(pick(1, 25), pick(1, 81));
            break;
          default: {
            std::string text;
            // Any byte may appear, 0 and control codes among them, as each is a character of the
            // screen's set.
            for (int n = pick(1, 30); n > 0; --n) text += static_cast<char>(pick(0, 255));
            write(rig.screen, pick(1, 25), pick(1, 80), text, attribute);
            rig.screen.setCursor(pick(1, 25), pick(1, 81));
          }
        }
      }
      rig.show();
      SCOPED_TRACE("step " + std::to_string(step));
      expectShows(rig.term, rig.screen, rig.size);
      if (v.features.linuxConsole) expectCursorInPromptColour(rig.term, rig.screen);
      // An ASSERT in a helper leaves only that helper. Without this check the loop would go on and
      // report the same difference at every later step.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
