// Renderer timings: a full repaint, a typed character, scattered changes.
#include <benchmark/benchmark.h>

#include "bench/scenes.hpp"
#include "console/platform/render.hpp"

namespace {

using console::TextScreen;
using console::platform::Renderer;

// Holds only the cell model. `colouredScreen` calls nothing but `put` on its sink, so the other
// sink operations are not needed here.
struct ModelSink {
  TextScreen screen;
  void put(int row, int column, const std::string& bytes, int attribute) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Set anew for every byte, so a cell's place does not depend on where `putCharacter` leaves
      // the cursor.
      screen.setCursor(row, column + static_cast<int>(i));
      screen.putCharacter(static_cast<std::uint8_t>(bytes[i]),
                          static_cast<std::uint8_t>(attribute));
    }
  }
};

void fullRepaint(benchmark::State& state) {
  ModelSink sink;
  scenes::colouredScreen(sink);
  Renderer renderer;
  renderer.start();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The model stays the same between passes, so the full repaint has to be asked for each time.
    renderer.invalidate({25, 80, 0, 0});
    bytes = renderer.frame(sink.screen).size();
    benchmark::DoNotOptimize(bytes);
  }
  // The size of the last frame, not a sum over the passes.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(fullRepaint);

void typedCharacter(benchmark::State& state) {
  ModelSink sink;
  scenes::colouredScreen(sink);
  Renderer renderer;
  renderer.start();
  renderer.invalidate({25, 80, 0, 0});
  renderer.frame(sink.screen);
  // The prompt on row 24 fills columns 1 to 30, so typing starts at 31.
  int column = 31;
  for (auto _ : state) {
    sink.put(24, column, "7", 2);
    column = column == 70 ? 31 : column + 1;
    benchmark::DoNotOptimize(renderer.frame(sink.screen));
  }
}
BENCHMARK(typedCharacter);

void scatteredChanges(benchmark::State& state) {
  ModelSink sink;
  scenes::colouredScreen(sink);
  Renderer renderer;
  renderer.start();
  // The full first frame is made before the loop and stays out of the timing.
  renderer.invalidate({25, 80, 0, 0});
  renderer.frame(sink.screen);
  char mark = 'a';
  for (auto _ : state) {
    for (const auto& c : scenes::scattered)
      sink.put(c.row, c.column, std::string(1, mark), c.attribute);
    // A new letter each pass makes all ten cells differ from the frame before.
    mark = mark == 'z' ? 'a' : static_cast<char>(mark + 1);
    benchmark::DoNotOptimize(renderer.frame(sink.screen));
  }
}
BENCHMARK(scatteredChanges);

}  // namespace
