#include "console/session.hpp"

#include <algorithm>

#include "console/state.hpp"

namespace console::detail {

namespace {
platform::Terminal& terminal() { return platform::current().terminal(); }
std::int64_t now() { return platform::current().clock().steadyMilliseconds(); }

constexpr int queryTimeoutMs = 200;   // a terminal that has not answered by then never will
constexpr int flushIntervalMs = 250;  // long runs of output are shown a few times a second

bool windowTooSmall(const platform::WindowSize& size) {
  return size.columns < screenColumns || size.rows < windowBottom;
}
}  // namespace

void Session::begin() {
  begun_ = true;
  platform::Terminal& term = terminal();
  writtenChange_ = state().screen.changeCount();
  // Redirected input is lines: LF, CR and CR LF each are one Enter.
  decoder_.setLineInput(!term.inputIsTerminal());
  if (term.inputIsTerminal()) {
    term.enterRawMode();
    raw_ = true;
  }
  if (!term.outputIsTerminal()) return;
  platform::TerminalFeatures features;
  if (term.sameTerminal()) {
    // Ask only a terminal that will answer into our own input, never into a pipe.
    term.write(platform::featureQueries());
    const std::int64_t deadline = now() + queryTimeoutMs;
    while (!decoder_.replies().primaryAttributes && !ended_) {
      const std::int64_t left = deadline - now();
      if (left <= 0) break;
      if (!readInput(static_cast<int>(std::min<std::int64_t>(left, queryTimeoutMs)))) break;
    }
    features = platform::featuresFromReplies(decoder_.replies());
  } else {
    features = platform::featuresFromReplies(platform::Replies{});
  }
  decoder_.setKittyKeyboard(features.kittyKeyboard);
  renderer_ = platform::Renderer(features);
  std::string start = renderer_.start();
  size_ = term.windowSize();
  if (size_.columns < screenColumns || size_.rows < windowBottom) {
    // Asked once; terminals that honour it report the new size as a resize.
    start += "\x1b[8;25;80t";
  }
  term.write(start);
  term.setRestoreSequence(renderer_.restore(1, 1));
  handleResize();
}

bool Session::readInput(int timeoutMs) {
  std::string bytes;
  switch (terminal().read(bytes, timeoutMs)) {
    case platform::ReadStatus::Bytes: decoder_.feed(bytes); return true;
    case platform::ReadStatus::Timeout:
      if (decoder_.pending()) decoder_.elapse(timeoutMs);
      return false;
    case platform::ReadStatus::Ended:
      decoder_.finish();
      ended_ = true;
      return false;
    case platform::ReadStatus::Resized: handleResize(); return true;
  }
  return false;
}

void Session::handleResize() {
  if (!terminal().outputIsTerminal()) return;
  size_ = terminal().windowSize();
  tooSmall_ = windowTooSmall(size_);
  renderer_.invalidate(size_);
  repaintPixels_ = true;
  if (tooSmall_) terminal().write(renderer_.tooSmallNotice(size_));
}

void Session::flush() {
  if (!begun_ || finished_ || !terminal().outputIsTerminal()) return;
  lastFlushMs_ = now();
  if (tooSmall_) return;
  std::string bytes;
  if (pixels_) {
    bytes = pixels_(repaintPixels_, size_);
    repaintPixels_ = false;
  } else {
    bytes = renderer_.frame(state().screen);
  }
  if (bytes.empty()) return;
  terminal().write(bytes);
  const TextScreen& screen = state().screen;
  terminal().setRestoreSequence(renderer_.restore(
      screen.cursorRow(), std::min(screen.cursorColumn(), screenColumns)));
}

void Session::tick() {
  if (!begun_ || finished_ || !terminal().outputIsTerminal()) return;
  if (now() - lastFlushMs_ < flushIntervalMs) return;
  // A long run of output reads no input, so look for a new window size here.
  const platform::WindowSize size = terminal().windowSize();
  if (size.rows != size_.rows || size.columns != size_.columns) handleResize();
  flush();
}

Key Session::waitKey() {
  for (;;) {
    if (auto key = decoder_.next()) return *key;
    // Input that has ended reads as Ctrl+C: the prompt ends the way a break does,
    // with the typed text left in place.
    if (ended_) return Key::character(3);
    flush();
    readInput(decoder_.pending() ? platform::KeyDecoder::escapeTimeoutMs : -1);
  }
}

std::optional<Key> Session::takeKey() {
  if (auto key = decoder_.next()) {
    tick();  // keys that never pause still get a frame a few times a second
    return key;
  }
  if (!ended_) readInput(0);
  if (auto key = decoder_.next()) return key;
  flush();
  return std::nullopt;
}

void Session::waitForInput(int milliseconds) {
  if (decoder_.hasKey()) return;
  if (ended_) breakEnd();
  flush();
  readInput(decoder_.pending() ? std::min(milliseconds, platform::KeyDecoder::escapeTimeoutMs)
                               : milliseconds);
}

void Session::discardTypedKeys() {
  while (decoder_.next()) {
  }
  if (raw_) terminal().discardInput();
}

void Session::beep() {
  if (terminal().outputIsTerminal()) terminal().write(platform::Renderer::beep());
}

void Session::screenReplaced() {
  if (!begun_ || terminal().outputIsTerminal()) return;
  if (state().screen.changeCount() != writtenChange_) writeText();
}

void Session::writeText() {
  const TextScreen& screen = state().screen;
  int last = screenRows;
  while (last > 0 && screen.rowText(last, true).empty()) --last;
  std::string text;
  if (anyScreenWritten_) text += "\f\n";
  for (int r = 1; r <= last; ++r) {
    for (unsigned char c : screen.rowText(r, true)) text += platform::glyph(c);
    text += '\n';
  }
  terminal().write(text);
  anyScreenWritten_ = true;
  writtenChange_ = screen.changeCount();
}

void Session::finish() {
  if (!begun_ || finished_) return;
  platform::Terminal& term = terminal();
  if (term.outputIsTerminal()) {
    flush();
  } else if (state().screen.changeCount() != writtenChange_) {
    writeText();
  }
  finished_ = true;
  if (raw_ || term.outputIsTerminal()) term.restore();
}

bool Session::interactive() const {
  return terminal().inputIsTerminal() && terminal().outputIsTerminal();
}

bool Session::outputIsTerminal() const { return terminal().outputIsTerminal(); }

void Session::showPixels(PixelFrame frame) {
  pixels_ = std::move(frame);
  repaintPixels_ = true;
}

void Session::showText() {
  pixels_ = nullptr;
  renderer_.invalidate(size_);
}

}  // namespace console::detail
