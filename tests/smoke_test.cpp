#include "support/test_support.hpp"
#include "qod/qod.hpp"

namespace {
using testing_support::ConsoleTest;
class Smoke : public ConsoleTest {};
TEST_F(Smoke, QodRunsToTheEnd) {
  fake->term.type("<enter>");
  EXPECT_EQ(run(qod::run), 0);
  EXPECT_EQ(row(1), "ZOL QOD COMPUTER PROBLEM ANALYZER v1.02.01");
  EXPECT_EQ(row(3), "12-31-1999");
}
}  // namespace
