/*
 * Checks how an amount is laid out in the one picture "$###.##", first as a returned string and
 * then as printed on the screen. The string tests go from amounts that fit, through those marked
 * with %, to the exponent form. The screen tests run inside a program, since they depend on the
 * cursor and on error reports.
 */
#include "console/picture.hpp"

#include <gmock/gmock.h>

#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using console::formatPicture;
using console::Number;
using console::PrintEnd;
using testing_support::ConsoleTest;
using testing_support::runInProgram;

const console::Text picture = "$###.##";

struct Case {
  float value;
  const char* text;
};

void expectTexts(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(formatPicture(picture, Number(c.value)), c.text);
  }
}

TEST(Picture, FillsTheFieldFromTheRight) {
  expectTexts({{12.5f, "$ 12.50"},
               {0.0f, "$  0.00"},
               {0.5f, "$  0.50"},
               {7.0f, "$  7.00"},
               {100.0f, "$100.00"},
               {999.99f, "$999.99"},
               {-5.0f, "$ -5.00"},
               {-12.5f, "$-12.50"},
               {-99.99f, "$-99.99"}});
}

TEST(Picture, RoundsTheHalfCentFromTheExactDigits) {
  expectTexts({{0.125f, "$  0.13"},  // exactly representable: the third decimal is 5
               {2.675f, "$  2.67"},  // stored just below 2.675
               {0.004f, "$  0.00"},
               {0.006f, "$  0.01"},
               {99.995f, "$100.00"},  // stored as 99.9950027...
               {-0.001f, "$ -0.00"},  // a negative amount keeps its sign at zero
               {-0.0f, "$  0.00"}});  // a negative zero is no negative amount
}

// Six characters follow the dollar sign, so -99.99 fits but -100.00, with seven, gets the mark.
// The width is judged after rounding: 999.996 becomes 1000.00.
TEST(Picture, TooWideForTheFieldShowsAllDigitsAfterTheMark) {
  expectTexts({{999.996f, "$%1000.00"},
               {1234.5f, "$%1234.50"},
               {-100.0f, "$%-100.00"},
               {-150.25f, "$%-150.25"},
               {9999999.0f, "$%9999999.00"},
               {-999999.0f, "$%-999999.00"}});
}

// Up to ten characters are still written out, as in 9999999.00; 12345678.00 has eleven and changes
// form. The mantissa keeps two digits before the point, so 99.995E+06 rounds to 100.00 and becomes
// 10.00E+07.
TEST(Picture, FarTooWideTurnsToTheExponentForm) {
  expectTexts({{12345678.0f, "$% 12.35E+06"},
               {-1234567.0f, "$%-12.35E+05"},
               {10000000.0f, "$% 10.00E+06"},
               {99995000.0f, "$% 10.00E+07"},  // the mantissa carries into a new digit
               {3.0e38f, "$% 30.00E+37"}});
}

class PicturePrint : public ConsoleTest {};

TEST_F(PicturePrint, StartsWhereTheCursorStandsWithoutAFitRule) {
  runInProgram([] {
    console::clearScreen();
    // Columns 78 to 80 hold only "$ 1" of "$ 12.50"; the rest goes on in row 2.
    console::moveCursor(1, 78);
    console::printPicture(picture, 12.5f, PrintEnd::NewLine);
    console::printPicture(picture, 1.0f, PrintEnd::NextZone);
    console::printPicture(picture, 2.0f, PrintEnd::Stay);
  });
  // An item would have moved to row 2; the picture breaks at the row's end instead.
  EXPECT_EQ(row(1), std::string(77, ' ') + "$ 1");
  EXPECT_EQ(row(2), "2.50");
  // The first amount takes 7 columns and 7 blanks follow, so the second starts in column 15.
  EXPECT_EQ(row(3), "$  1.00       $  2.00");
}

TEST_F(PicturePrint, OtherPicturesAreRefused) {
  runInProgram([] {
    console::clearScreen();
    console::printPicture("##.#", 1.0f, PrintEnd::NewLine);
  });
  EXPECT_THAT(row(2), testing_support::reportLine("Illegal function call", "TEST"));
}

}  // namespace
