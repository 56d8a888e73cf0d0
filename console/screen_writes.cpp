// The one writer of the text screen model. It only changes the model: the statements
// that write reach their flush points themselves.
#include "console/screen_writes.hpp"

#include "console/state.hpp"

namespace console::detail {

namespace {

TextScreen& screen() { return state().screen; }
std::uint8_t colours() { return state().attribute; }

// The screen channel: the cursor's column, and the pending break after the last one.
class ScreenChannel final : public PrintChannel {
 public:
  int width() const override { return screen().width(); }
  int column() const override { return screen().cursorColumn() - 1; }
  void put(std::uint8_t byte) override { screenPutCharacter(byte); }
  void newLine() override { screenNewLine(); }
};

}  // namespace

void screenPutCharacter(std::uint8_t character) { screen().putCharacter(character, colours()); }

void writeText(const Text& text) {
  for (unsigned char c : text) screenPutCharacter(c);
}

void screenNewLine() { screen().newLine(colours()); }

PrintChannel& screenChannel() {
  static ScreenChannel channel;
  return channel;
}

void screenPutAt(int row, int column, std::uint8_t character) {
  screen().put(row, column, Cell{character, colours()});
}

void screenScrollWindow() { screen().scrollWindow(colours()); }

void screenSetCursor(int row, int column) {
  screen().setCursor(row, column);
  screen().touch();
}

void screenSetCursorShape(CursorShape shape) { screen().setCursorShape(shape); }

void screenShowCursor(CursorShape shape) {
  if (screen().cursorShape() != shape) screen().setCursorShape(shape);
  screen().setCursorAttribute(colours());
}

void screenClear() { screen().clear(colours()); }

void screenSetWidth(int columns) {
  screen().clear(colours());
  screen().setWidth(columns);
}

}  // namespace console::detail
