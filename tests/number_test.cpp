/*
 * Checks that Number arithmetic rounds to float and that conversion to a 16-bit index rounds
 * halves to the even neighbour.
 */
#include "console/number.hpp"

#include <limits>

#include "support/test_support.hpp"

namespace {

using console::Number;

TEST(Number, ArithmeticRoundsOnceToFloat) {
  // 16777216 + 1 is not a float: the sum stays put.
  EXPECT_EQ((Number(16777216) + Number(1)).value(), 16777216.0f);
  // 0.2 is a double here, so the expected sum is formed in double and rounded to float once, by
  // the cast.
  EXPECT_EQ((Number(0.1f) + Number(0.2f)).value(), static_cast<float>(0.1f + 0.2));
  EXPECT_EQ((Number(2.5f) * Number(8)).value(), 20.0f);
  EXPECT_TRUE(Number(1) < Number(2));
  EXPECT_TRUE(Number(4) == Number(4.0f));
}

TEST(Number, IndexRoundingIsHalfToEven) {
  struct Case {
    float value;
    int index;
  };
  for (const Case& c : {Case{2.5f, 2}, Case{3.5f, 4}, Case{1.5f, 2}, Case{2.4f, 2}, Case{-0.5f, 0},
                        Case{20.0f, 20}, Case{32767.4f, 32767}, Case{-32768.0f, -32768}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(console::toInteger16(Number(c.value)), c.index);
  }
}

}  // namespace
