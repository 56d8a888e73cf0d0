/*
 * Checks the seconds timer, the random generator and the time of day under time zone rules. The
 * timer and generator tests go through the console functions, with the fake clock or the shared
 * console state set beforehand. Expected draws come from a small model of the generator's step.
 * The TimeOfDay tests pass instants in directly, with real zones or made-up offset functions, so
 * the cached offset can be tested at exact seconds; the last one compares the real clock with the
 * system.
 */
#include "console/clock.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "console/platform/posix/clock.hpp"
#include "console/state.hpp"
#include "support/test_support.hpp"

namespace {

using console::Number;
using console::platform::posix::TimeOfDay;
using testing_support::ConsoleTest;

// The 64-bit constants keep the product from wrapping before the mask reduces it modulo 2^24. From
// state 327680 this gives 11837123, the first state expected below.
constexpr std::uint32_t stepOf(std::uint32_t state) {
  return static_cast<std::uint32_t>((state * 0xFD43FDull + 0xC39EC3ull) & 0xFFFFFF);
}
// Exact for 24-bit states, since they fit a float's significand; the tests can therefore compare
// draws for equality.
float drawOf(std::uint32_t state) { return static_cast<float>(state) / 16777216.0f; }

class Clock : public ConsoleTest {};

TEST_F(Clock, TimerSecondsIsHundredthsSinceMidnightRoundedOnce) {
  struct Case {
    std::int32_t hundredths;
    float seconds;
  };
  for (const Case& c : {Case{0, 0.0f}, Case{4529678, 45296.78125f}, Case{8639999, 86399.9921875f},
                        Case{1, 0.01f}, Case{360000, 3600.0f}, Case{8639950, 86399.5f}}) {
    SCOPED_TRACE(c.hundredths);
    fake->clock().hundredths = c.hundredths;
    EXPECT_EQ(console::timerSeconds().value(), c.seconds);
  }
}

class Generator : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    console::detail::state().generator = {};  // the start state
  }
};

TEST_F(Generator, FirstThreeDrawsFromTheStartState) {
  const std::uint32_t states[] = {11837123, 8949370, 9722709};
  const float printed[] = {0.7055475f, 0.5334240f, 0.5795186f};
  for (int i = 0; i < 3; ++i) {
    const float r = console::randomNumber().value();
    EXPECT_EQ(r, drawOf(states[i]));
    // The listed values have seven decimals, so rounding accounts for at most half a unit in the
    // last one.
    EXPECT_NEAR(r, printed[i], 5e-8);
  }
}

TEST_F(Generator, SeedingReplacesBitsEightToTwentyThree) {
  // The start state's low byte is 0, so the seeded state is k shifted up a byte.
  struct Case {
    float seed;
    std::uint32_t state;
  };
  // Each k is the exclusive or of the top two 16-bit words of the seed as a double: 45296.78125 is
  // 40E61E19 00000000 in hex, and 40E6 xor 1E19 is 5EFF.
  for (const Case& c : {Case{45296.78125f, 0x5EFF00}, Case{0.0f, 0x000000}, Case{1.0f, 0x3FF000},
                        Case{-1.0f, 0xBFF000}}) {
    SCOPED_TRACE(c.seed);
    // Needed in every pass: seeding keeps the low byte, so the draw of the case before would
    // otherwise change the expected state.
    console::detail::state().generator = {};  // the start state
    console::seedRandom(c.seed);
    EXPECT_EQ(console::randomNumber().value(), drawOf(stepOf(c.state)));
  }
}

TEST_F(Generator, SeedingKeepsTheLowByteThatTheLastDrawLeft) {
  console::randomNumber();  // state 11837123, low byte C3
  console::seedRandom(0.0f);
  EXPECT_EQ(console::randomNumber().value(), drawOf(stepOf(0xC3)));
  // The same seed after another draw leaves a different low byte, so a different sequence.
  const std::uint32_t low = stepOf(0xC3) & 0xFF;
  // The low byte is now 7A, so seed 0 gives state 7A where it gave C3 before.
  console::seedRandom(0.0f);
  EXPECT_EQ(console::randomNumber().value(), drawOf(stepOf(low)));
}

TEST_F(Generator, OnlyWordsTwoAndThreeOfTheWidenedSeedCount) {
  // A float's three lowest fraction bits widen into w1, which seeding ignores; the
  // next bit up lands in w2.
  struct Case {
    std::uint32_t floatBits;
    std::uint32_t k;
  };
  for (const Case& c : {Case{0x40400000, 0x4008}, Case{0x40400001, 0x4008},
                        Case{0x40400007, 0x4008}, Case{0x40400008, 0x4009}}) {
    SCOPED_TRACE(c.floatBits);
    console::detail::state().generator = {};  // the start state
    console::seedRandom(std::bit_cast<float>(c.floatBits));
    EXPECT_EQ(console::randomNumber().value(), drawOf(stepOf(c.k << 8)));
  }
}

TEST_F(Generator, PeriodIsTwoToTheTwentyFourth) {
  const float start = drawOf(327680);
  const std::uint32_t period = 1u << 24;
  std::uint32_t firstReturn = 0;
  for (std::uint32_t n = 1; n <= period; ++n) {
    // Different states give different floats, so an equal draw means the start state itself has
    // come back. If it never does, firstReturn stays 0 and the test fails.
    if (console::randomNumber().value() == start) {
      firstReturn = n;
      break;
    }
  }
  EXPECT_EQ(firstReturn, period);
}

TEST_F(Generator, DrawsStayBelowOne) {
  for (int n = 0; n < 100000; ++n) {
    const float r = console::randomNumber().value();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
}

// --- The real-time clock's cached offset -----------------------------------------

// Sets TZ for the scope and puts the previous zone back afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which the destructor must restore differently from a TZ set
  // to an empty text.
  std::optional<std::string> previous_;
};

// Hundredths since midnight: at(1, 20, 33) is 4833 seconds, so 483300.
constexpr std::int32_t at(int h, int m, int s, int hundredths = 0) {
  return ((h * 60 + m) * 60 + s) * 100 + hundredths;
}

TEST(TimeOfDay, FollowsTheZoneAcrossOffsetChanges) {
  // Each case reads once at `primed` (filling the cache) and then at `read`.
  struct Case {
    const char* name;
    const char* zone;
    std::time_t primed;
    std::time_t read;
    std::int32_t expected;
  };
  // The Lord Howe readings are primed at 15:10 UTC and the change comes at 15:30, so an offset
  // kept for the whole UTC hour would be wrong.
  const Case cases[] = {
      {"spring forward at 01:00 UTC", "Europe/Berlin", 1774744200, 1774746000, at(3, 0, 0)},
      {"last second before it", "Europe/Berlin", 1774744200, 1774745999, at(1, 59, 59)},
      {"fall back at 01:00 UTC", "Europe/Berlin", 1792889999 - 60, 1792890000, at(2, 0, 0)},
      {"half-hour change inside a UTC hour", "Australia/Lord_Howe", 1791040200, 1791041400,
       at(2, 30, 0)},
      {"just before the half-hour change", "Australia/Lord_Howe", 1791040200, 1791041399,
       at(1, 59, 59)},
      {"west of UTC wraps to the day before", "America/New_York", 1768446000 - 1800, 1768446000,
       at(22, 0, 0)},
      {"clock set back an hour", "Europe/Berlin", 1774746000, 1774746000 - 1801, at(1, 29, 59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneScope zone(c.zone);
    TimeOfDay clock;
    // Only fills the cache; the result does not matter.
    clock.hundredths(c.primed, 0);
    EXPECT_EQ(clock.hundredths(c.read, 0), c.expected);
  }
}

// An offset function with a counter and a change at a chosen instant.
long lookups = 0;
// Shared by the tests that use steppedOffset, so each sets it before its first reading.
std::time_t changeAt = 0;
long steppedOffset(std::time_t instant) {
  ++lookups;
  return instant < changeAt ? 3600 : 7200;
}

TEST(TimeOfDay, LooksTheOffsetUpOncePerHour) {
  changeAt = 1'000'000'000;  // far behind
  TimeOfDay clock(steppedOffset);
  const std::time_t hourStart = 1774742400;  // 00:00:00 UTC
  clock.hundredths(hourStart + 10, 0);
  const long afterFirst = clock.offsetLookups();
  // All these instants lie in the hour already looked up, so the count must not move.
  for (int s = 11; s < 3600; s += 7) clock.hundredths(hourStart + s, 500000000);
  EXPECT_EQ(clock.offsetLookups(), afterFirst);
  EXPECT_EQ(clock.hundredths(hourStart + 3600, 0), at(3, 0, 0));
  EXPECT_GT(clock.offsetLookups(), afterFirst);
}

TEST(TimeOfDay, FindsAChangeAtAnOddSecond) {
  const std::time_t hourStart = 1774742400;
  changeAt = hourStart + 1234;
  TimeOfDay clock(steppedOffset);
  // The change falls 20 minutes 34 seconds into the hour: the second before it still reads
  // 1:20:33, and the change itself reads 2:20:34.
  EXPECT_EQ(clock.hundredths(hourStart + 5, 0), at(1, 0, 5));
  EXPECT_EQ(clock.hundredths(changeAt - 1, 0), at(1, 20, 33));
  EXPECT_EQ(clock.hundredths(changeAt, 0), at(2, 20, 34));
}

TEST(TimeOfDay, CutsFinerPartsAndStaysBelowMidnight) {
  changeAt = 0;
  TimeOfDay clock(steppedOffset);                        // +2 hours
  const std::time_t lastSecond = 1774742400 - 7200 - 1;  // 23:59:59 local
  // Nanoseconds are cut, not rounded: 999999999 gives 99 hundredths. Rounding up would give
  // 8640000, which is outside the day.
  EXPECT_EQ(clock.hundredths(lastSecond, 999999999), 8639999);
  EXPECT_EQ(clock.hundredths(lastSecond + 1, 0), 0);
  EXPECT_EQ(clock.hundredths(lastSecond + 1, 9999999), 0);
  EXPECT_EQ(clock.hundredths(lastSecond + 1, 10000000), 1);
}

long ninetyMinutesEast(std::time_t) { return 5400; }

TEST(TimeOfDay, PassesLocalMidnightInsideACachedHour) {
  TimeOfDay clock(ninetyMinutesEast);
  // With 90 minutes added this is 23:30 local time, so the day wraps halfway through the cached
  // hour.
  const std::time_t utc2200 = 1774735200;  // local midnight falls at 22:30 UTC
  EXPECT_EQ(clock.hundredths(utc2200 + 60, 0), at(23, 31, 0));
  EXPECT_EQ(clock.hundredths(utc2200 + 1799, 990000000), 8639999);
  EXPECT_EQ(clock.hundredths(utc2200 + 1800, 0), 0);
  EXPECT_EQ(clock.hundredths(utc2200 + 3599, 0), at(0, 29, 59));
  EXPECT_EQ(clock.offsetLookups(), 2);  // the offset and the check at the hour's end
}

TEST(TimeOfDay, RealClockAgreesWithTheSystem) {
  auto clock = console::platform::makePosixClock();
  // Taken before the clock reading, so that the difference below counts forward from it.
  const std::time_t before = std::time(nullptr);
  const std::int32_t h = clock->hundredthsSinceMidnight();
  std::tm local{};
  localtime_r(&before, &local);
  // Whole seconds only, so up to 99 hundredths of the difference are normal. Across midnight,
  // 8639900 followed by 50 gives 150 after the wrap.
  const std::int32_t expected = at(local.tm_hour, local.tm_min, local.tm_sec);
  // Allows for a slow machine and for midnight in between, not for a wrong offset.
  EXPECT_LT((h - expected + 8640000) % 8640000, 300);
}

}  // namespace
