// Terminal replies, true or absurd, into the start-up probe and the pixel screen's
// geometry: every number taken stays within what a real terminal can mean, a reply
// counts only while its query is outstanding, the reads' split changes nothing, and
// the window and cell sizes give a picture scale that fits the window (UBSan checks
// that nothing overflows on the way).
#include <string>

#include "console/platform/keys.hpp"
#include "console/platform/present.hpp"
#include "console/platform/render.hpp"
#include "fuzz_input.hpp"

using console::platform::KeyDecoder;
using console::platform::PixelGeometry;
using console::platform::PixelMethod;
using console::platform::PixelPresenter;
using console::platform::Replies;

namespace {

constexpr int maxNumber = 65535;
constexpr int maxCell = 1024;
constexpr std::size_t maxString = 4096;

void checkNumber(int value, const char* what) {
  if (value < 0 || value > maxNumber)
    fuzzing::fail(std::string(what) + " out of range: " + std::to_string(value));
}

void checkBounded(const Replies& r) {
  if ((r.cellWidth == 0) != (r.cellHeight == 0)) fuzzing::fail("half a cell size taken");
  if (r.cellWidth < 0 || r.cellWidth > maxCell || r.cellHeight < 0 || r.cellHeight > maxCell)
    fuzzing::fail("a cell size no terminal has: " + std::to_string(r.cellWidth) + "x" +
                  std::to_string(r.cellHeight));
  checkNumber(r.graphicsWidth, "graphics width");
  checkNumber(r.graphicsHeight, "graphics height");
  checkNumber(r.cursorRow, "cursor row");
  checkNumber(r.cursorColumn, "cursor column");
  if (r.kittyKeyboardFlags) checkNumber(*r.kittyKeyboardFlags, "keyboard flags");
  if (r.synchronizedOutput) checkNumber(*r.synchronizedOutput, "mode state");
  if (r.sixelRegisters) checkNumber(*r.sixelRegisters, "colour registers");
  if (r.primaryAttributeParameters.size() > maxString ||
      r.secondaryAttributeParameters.size() > maxString || r.terminalVersion.size() > maxString)
    fuzzing::fail("a reply string kept beyond its cap");
}

// The scale a repaint chooses fits the window it was chosen for, and stays within the cap
// whatever the terminal claims (0: the picture does not fit, the mosaic is shown).
void checkScale(PixelMethod method, const PixelGeometry& g) {
  const int scale = PixelPresenter::fittingScale(method, g);
  if (scale < 0) fuzzing::fail("scale below 0");
  if (scale > console::platform::maxPixelScale) fuzzing::fail("scale above the cap");
  if (scale <= 1) return;
  const long long width = static_cast<long long>(g.columns) * g.cellWidth;
  // Sixel keeps the last text row free for the cursor (a window of one row has only it).
  const long long rows = method == PixelMethod::Sixel && g.rows > 1 ? g.rows - 1 : g.rows;
  const long long height = rows * g.cellHeight;
  if (static_cast<long long>(console::pixelWidth) * scale > width ||
      static_cast<long long>(console::pixelHeight) * scale > height)
    fuzzing::fail("scale " + std::to_string(scale) + " does not fit " + std::to_string(g.columns) +
                  "x" + std::to_string(g.rows) + " cells of " + std::to_string(g.cellWidth) + "x" +
                  std::to_string(g.cellHeight));
}

int word(fuzzing::Input& in) {
  const int high = in.byte();
  return high << 8 | in.byte();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t flags = in.byte();
  // The window as the system reports it: 16 bits a field, 0 where it does not know.
  console::platform::WindowSize window;
  window.rows = word(in);
  window.columns = word(in);
  window.pixelWidth = word(in);
  window.pixelHeight = word(in);
  if (window.rows == 0) window.rows = 25;
  if (window.columns == 0) window.columns = 80;
  // Bytes typed before the queries went out, when the flags say so.
  const std::string typed = flags & 16 ? in.bytes(in.byte()) : std::string();
  const std::uint8_t splitSeed = in.byte();
  const std::uint8_t cut = in.byte();
  const std::string stream = in.rest();
  const std::size_t probeEnd = stream.size() * cut / 255;
  const std::string_view during = std::string_view(stream).substr(0, probeEnd);
  const std::string_view after = std::string_view(stream).substr(probeEnd);

  // While the start's queries are outstanding: the stream whole, and split anywhere.
  KeyDecoder whole;
  whole.setKittyKeyboard(flags & 1);
  whole.expectStartReplies();
  whole.feedTyped(typed);
  if (whole.replies() != Replies{}) fuzzing::fail("bytes typed before the queries gave a reply");
  whole.feed(during);
  KeyDecoder split;
  split.setKittyKeyboard(flags & 1);
  split.expectStartReplies();
  split.feedTyped(typed);
  fuzzing::inPieces(during, splitSeed, [&](std::string_view piece) { split.feed(piece); });
  // The wait for the replies is over (the input may have ended inside one).
  if (whole.pending() != split.pending())
    fuzzing::fail("split reads left a different sequence pending");
  whole.endStartReplies();
  split.endStartReplies();
  if (whole.replies() != split.replies())
    fuzzing::fail("split reads gave other replies for " +
                  fuzzing::hex(std::string(during.substr(0, 64))));
  checkBounded(whole.replies());

  // Later bytes are typing: no reply changes, but the one asked for on its own.
  const Replies atStart = whole.replies();
  const bool cellSizeAsked = flags & 2;
  if (cellSizeAsked) whole.expectCellSizeReport();
  whole.feed(after);
  whole.finish();
  Replies later = whole.replies();
  checkBounded(later);
  if (cellSizeAsked) {
    later.cellWidth = atStart.cellWidth;
    later.cellHeight = atStart.cellHeight;
  }
  if (atStart != later) fuzzing::fail("bytes that came after the start changed a reply");

  const auto features = console::platform::featuresFromReplies(
      whole.replies(), flags & 4 ? "linux" : "xterm", flags & 8 ? "truecolor" : "");
  static_cast<void>(features);

  const PixelGeometry g = console::platform::pixelGeometry(window, whole.replies());
  if (g.columns < 1 || g.rows < 1) fuzzing::fail("a window without cells");
  if ((g.cellWidth == 0) != (g.cellHeight == 0) || g.cellWidth < 0 || g.cellHeight < 0)
    fuzzing::fail("half a cell size in the geometry");
  checkScale(PixelMethod::Kitty, g);
  checkScale(PixelMethod::Sixel, g);
  return 0;
}
