// CALIBRO's measuring pass (one timerSeconds call, one Number addition, the midnight
// comparison and the end comparison, on the real clock) against a reference pass that
// does the same in plain code: a clock_gettime(CLOCK_REALTIME), the local time of day
// from a UTC offset cached for the hour, the hundredths as a float, one float addition
// and the two comparisons. The pass rate of each and their ratio, in the same run.
// Goal: the measuring pass at least 0.8 times as fast as the reference.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "console/clock.hpp"
#include "console/number.hpp"

namespace {

using console::Number;

double referenceRate = 0.0;  // passes per second of the reference pass
constexpr double goal = 0.8;

// The reference: what a pass of the loop needs at least, written out by hand.
struct Reference {
  std::time_t validFrom = 0, validUntil = 0;  // the hour the cached offset holds for
  long long fromOfDay = 0;                    // the local second of the day at validFrom
  float count = 0.0f, endTime = 0.0f, midnightMark = 0.0f;
  void cache(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    fromOfDay = (static_cast<long long>(seconds) + local.tm_gmtoff) % 86400;
    validFrom = seconds;
    validUntil = seconds - seconds % 3600 + 3600;
  }
  float now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < validFrom || ts.tv_sec >= validUntil) [[unlikely]]
      cache(ts.tv_sec);
    long long ofDay = fromOfDay + (ts.tv_sec - validFrom);
    if (ofDay >= 86400) ofDay -= 86400;
    return static_cast<float>(static_cast<double>(ofDay * 100 + ts.tv_nsec / 10000000) * 0.01);
  }
  void start() {
    const float at = now();
    count = 0.0f;
    endTime = at + 1e30f;
    midnightMark = at - 43200.0f;
  }
  bool step() {
    const float clock = now();
    count += 1.0f;
    if (clock < midnightMark) [[unlikely]] {
      endTime -= 86400.0f;
      midnightMark = clock - 43200.0f;
    }
    return endTime > clock;
  }
};

double passesPerSecond(benchmark::IterationCount passes,
                       std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(passes) / elapsed.count();
}

void referencePass(benchmark::State& state) {
  Reference reference;
  reference.start();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(reference.step());
  referenceRate = passesPerSecond(state.iterations(), start);
  state.counters["passes_per_s"] = referenceRate;
}

// The program's variables live in one struct at namespace scope, as these do.
struct Calibration {
  Number passCount;
  Number clockNow;
  Number endTime;
  Number midnightMark;
};
Calibration calibration;
const Number step = 1;
const Number secondsPerDay = 86400;
const Number halfDay = 43200;

// One pass of CALIBRO's measuring loop, as the program has it; the result is the
// loop's condition.
inline bool measuringStep() {
  calibration.clockNow = console::timerSeconds();
  calibration.passCount = calibration.passCount + step;
  if (calibration.clockNow < calibration.midnightMark) [[unlikely]] {
    calibration.endTime = calibration.endTime - secondsPerDay;
    calibration.midnightMark = calibration.clockNow - halfDay;
  }
  return calibration.endTime > calibration.clockNow;
}

// The loop runs on: the end lies far ahead and midnight is never seen.
void startMeasuring() {
  calibration.passCount = 0;
  const Number start = console::timerSeconds();
  calibration.endTime = start + Number(1e30f);
  calibration.midnightMark = start - halfDay;
}

void measuringPass(benchmark::State& state) {
  startMeasuring();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(measuringStep());
  const double rate = passesPerSecond(state.iterations(), start);
  state.counters["passes_per_s"] = rate;
  if (referenceRate > 0) state.counters["ratio_to_reference"] = rate / referenceRate;
}

// Both passes in alternating rounds, the fastest round of each kept: a machine busy
// with other work slows single rounds, and this ratio is then still a fair one.
void measuringToReference(benchmark::State& state) {
  constexpr int rounds = 30;
  constexpr int passes = 200000;
  double best[2] = {0.0, 0.0};  // passes per second: reference, measuring
  for (auto _ : state) {
    startMeasuring();
    Reference reference;
    reference.start();
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(reference.step());
      best[0] = std::max(best[0], passesPerSecond(passes, start));
      start = std::chrono::steady_clock::now();
      for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(measuringStep());
      best[1] = std::max(best[1], passesPerSecond(passes, start));
    }
  }
  state.counters["reference_per_s"] = best[0];
  state.counters["measuring_per_s"] = best[1];
  state.counters["ratio"] = best[1] / best[0];
  state.counters["goal"] = goal;
  state.SetLabel(best[1] / best[0] >= goal ? "held (ratio >= goal)" : "MISSED (ratio >= goal)");
}

}  // namespace

BENCHMARK(referencePass);
BENCHMARK(measuringPass);
BENCHMARK(measuringToReference)->Iterations(1)->Unit(benchmark::kMillisecond);
