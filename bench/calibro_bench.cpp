// CALIBRO's measuring pass (one timerSeconds call, one Number addition, the midnight
// comparison and the end comparison, on the real clock) against a reference pass of a
// bare clock_gettime(CLOCK_REALTIME) and one float addition. The pass rate of each and
// their ratio, in the same run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "console/clock.hpp"
#include "console/number.hpp"

namespace {

using console::Number;

double referenceRate = 0.0;  // passes per second of the reference pass

double passesPerSecond(benchmark::IterationCount passes,
                       std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(passes) / elapsed.count();
}

void referencePass(benchmark::State& state) {
  float sum = 0.0f;
  timespec ts;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    clock_gettime(CLOCK_REALTIME, &ts);
    sum += 1.0f;
    benchmark::DoNotOptimize(ts);
    benchmark::DoNotOptimize(sum);
  }
  referenceRate = passesPerSecond(state.iterations(), start);
  state.counters["passes_per_s"] = referenceRate;
}

// The program's variables live at namespace scope, as these do.
Number passCount;
Number clockNow;
Number endTime;
Number midnightMark;
const Number step = 1;
const Number secondsPerDay = 86400;
const Number halfDay = 43200;

// One pass of CALIBRO's measuring loop, as the program has it; the result is the
// loop's condition.
inline bool measuringStep() {
  clockNow = console::timerSeconds();
  passCount = passCount + step;
  if (clockNow < midnightMark) [[unlikely]] {
    endTime = endTime - secondsPerDay;
    midnightMark = clockNow - halfDay;
  }
  return endTime > clockNow;
}

// The loop runs on: the end lies far ahead and midnight is never seen.
void startMeasuring() {
  passCount = 0;
  const Number start = console::timerSeconds();
  endTime = start + Number(1e30f);
  midnightMark = start - halfDay;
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
    for (int round = 0; round < rounds; ++round) {
      float sum = 0.0f;
      timespec ts;
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < passes; ++i) {
        clock_gettime(CLOCK_REALTIME, &ts);
        sum += 1.0f;
        benchmark::DoNotOptimize(ts);
        benchmark::DoNotOptimize(sum);
      }
      best[0] = std::max(best[0], passesPerSecond(passes, start));
      start = std::chrono::steady_clock::now();
      for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(measuringStep());
      best[1] = std::max(best[1], passesPerSecond(passes, start));
    }
  }
  state.counters["reference_per_s"] = best[0];
  state.counters["measuring_per_s"] = best[1];
  state.counters["ratio"] = best[1] / best[0];
}

}  // namespace

BENCHMARK(referencePass);
BENCHMARK(measuringPass);
BENCHMARK(measuringToReference)->Iterations(1)->Unit(benchmark::kMillisecond);
