// One timerSeconds call on the real clock against a bare clock_gettime(CLOCK_REALTIME),
// in the same run: the time per call of each and their ratio. Goal: at most 1.5 times
// the bare read, so that a reading costs about one clock read.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "console/clock.hpp"
#include "console/number.hpp"

namespace {

double bareNanoseconds = 0.0;  // per call of the bare clock read, from this run

double nanosecondsPerCall(benchmark::IterationCount calls,
                          std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(calls);
}

void bareRealtimeRead(benchmark::State& state) {
  timespec ts;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    clock_gettime(CLOCK_REALTIME, &ts);
    benchmark::DoNotOptimize(ts);
  }
  bareNanoseconds = nanosecondsPerCall(state.iterations(), start);
  state.counters["ns_per_call"] = bareNanoseconds;
}

void timerSecondsCall(benchmark::State& state) {
  benchmark::DoNotOptimize(console::timerSeconds());  // the offset is cached before timing
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    console::Number now = console::timerSeconds();
    benchmark::DoNotOptimize(now);
  }
  const double ns = nanosecondsPerCall(state.iterations(), start);
  state.counters["ns_per_call"] = ns;
  if (bareNanoseconds > 0) {
    const double ratio = ns / bareNanoseconds;
    state.counters["ratio_to_bare"] = ratio;
    state.counters["goal"] = 1.5;
    state.SetLabel(ratio <= 1.5 ? "held (ratio <= goal)" : "MISSED (ratio <= goal)");
  }
}

}  // namespace

BENCHMARK(bareRealtimeRead);
BENCHMARK(timerSecondsCall);
