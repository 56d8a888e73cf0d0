#include "console/session.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "console/platform/cp437.hpp"
#include "console/platform/terminfo.hpp"

namespace console::detail {

namespace {
platform::Terminal& terminal() { return platform::current().terminal(); }
std::int64_t now() { return platform::current().clock().steadyMilliseconds(); }

constexpr int queryTimeoutMs = 200;  // the start waits this long for the terminal's replies
// A reply may come this long after its query (a slow link: it is applied when it comes),
// and the end waits for it as long, so that it never reaches the shell. Bytes that look
// like a reply later are keys or nothing.
constexpr int replyLifetimeMs = 3000;
constexpr int flushIntervalMs = 250;  // long runs of output are shown a few times a second

// What the replies and the environment say the terminal has.
platform::TerminalFeatures featuresOf(const platform::Replies& replies) {
  return platform::featuresFromReplies(replies, platform::terminalType(),
                                       platform::colourTerminal());
}

bool windowTooSmall(const platform::WindowSize& size) {
  return size.columns < screenColumns || size.rows < windowBottom;
}

// For the whole process: a program's main sets it before the program starts, from text
// of static storage; a view, so that nothing is allocated before the program can report
// running out of memory.
std::string_view pollWayOut;

// The last row that holds text, 0 for none.
int lastTextRow(const TextScreen& screen) {
  int last = screenRows;
  while (last > 0 && screen.rowText(last, true).empty()) --last;
  return last;
}
}  // namespace

void setPollWayOut(std::string_view wayOut) { pollWayOut = wayOut; }

Status Session::begin(std::string_view programName) {
  begun_ = true;
  name_ = programName;
  platform::Terminal& term = terminal();
  writtenChange_ = text_.changeCount();
  // Redirected input is lines: LF, CR and CR LF each are one Enter.
  decoder_.setLineInput(!term.inputIsTerminal());
  // Raw mode on the input's terminal, and on the output's where that is another one.
  if (term.inputIsTerminal() || term.outputIsTerminal()) typedAhead_ = term.enterRawMode();
  raw_ = term.inputIsTerminal();
  // The terminal's own key strings, where terminfo knows it: they decide over the
  // built-in forms. Redirected input is read by the built-in forms alone. Read while
  // the terminal answers the queries, where they are sent.
  const auto readKeyStrings = [&] {
    if (raw_)
      decoder_.setKeyTable(platform::keyTable(platform::terminfoKeyStrings(term.terminfoEntry())));
  };
  if (!term.outputIsTerminal()) {
    readKeyStrings();
    return status();
  }
  platform::TerminalFeatures features;
  if (!term.sameTerminal()) readKeyStrings();
  if (term.sameTerminal()) {
    // Ask only a terminal that will answer into our own input, never into a pipe.
    decoder_.expectStartReplies();
    send(platform::featureQueries(platform::terminalType()));
    repliesDueUntil_ = now() + replyLifetimeMs;
    readKeyStrings();
    const std::int64_t deadline = now() + queryTimeoutMs;
    while (!decoder_.replies().primaryAttributes && !ended_) {
      const std::int64_t left = deadline - now();
      if (left <= 0) break;
      if (!readInput(static_cast<int>(std::min<std::int64_t>(left, queryTimeoutMs)))) break;
    }
    // Replies still on their way (a slow link) are applied when they come.
    lateReplies_ = decoder_.startRepliesDue();
    features = featuresOf(decoder_.replies());
  } else {
    features = featuresOf(platform::Replies{});
  }
  decoder_.setKittyKeyboard(features.kittyKeyboard);
  renderer_ = platform::Renderer(features);
  std::string start = renderer_.start();
  size_ = term.windowSize();
  if (size_.columns < screenColumns || size_.rows < windowBottom) {
    // Asked once; terminals that honour it report the new size as a resize.
    start += "\x1b[8;25;80t";
  }
  send(start);
  term.setResumeSequence(renderer_.resume());
  updateRestore();
  handleResize();
  return status();
}

bool Session::readInput(int timeoutMs) {
  std::string bytes;
  const platform::ReadStatus status = terminal().read(bytes, timeoutMs);
  expireReplies();  // bytes that came after their time are no reply
  switch (status) {
    case platform::ReadStatus::Bytes: {
      // Typed before the queries went out: no reply, whatever it looks like, and an
      // Enter that the line discipline made LF is Enter (the decoder's rule for LF).
      const std::size_t early = std::min(typedAhead_, bytes.size());
      typedAhead_ -= early;
      decoder_.feedTyped(std::string_view(bytes).substr(0, early));
      decoder_.feed(std::string_view(bytes).substr(early));
      takeLateReplies();
      return true;
    }
    case platform::ReadStatus::Timeout:
      if (decoder_.pending()) decoder_.elapse(timeoutMs);
      return false;
    case platform::ReadStatus::Ended:
      decoder_.finish();
      ended_ = true;
      return false;
    case platform::ReadStatus::Resized: handleResize(); return true;
    case platform::ReadStatus::HungUp: lose(Status::TerminalGone); return false;
    case platform::ReadStatus::OutputClosed: lose(Status::OutputGone); return false;
  }
  return false;
}

void Session::lose(Status what) {
  if (gone_) return;
  gone_ = true;
  lost_ = what;
}

void Session::handleResize() {
  if (!terminal().outputIsTerminal()) return;
  size_ = terminal().windowSize();
  const bool wasSmall = tooSmall_;
  tooSmall_ = windowTooSmall(size_);
  if (wasSmall && !tooSmall_) shownAgain_ = true;
  renderer_.invalidate(size_);
  repaintPixels_ = true;
  if (tooSmall_) {
    send(tooSmallNotice());
    updateRestore();
  }
  // A new font size comes as a resize: where the window size has no pixels, the cell
  // size is asked again of a terminal that told it at start.
  if (presenter_ && size_.pixelWidth == 0 && decoder_.replies().cellWidth > 0) {
    decoder_.expectCellSizeReport();
    send("\x1b[16t");
    repliesDueUntil_ = now() + replyLifetimeMs;
  }
}

void Session::expireReplies() {
  if (!decoder_.repliesDue() || now() < repliesDueUntil_) return;
  decoder_.expireReplies();
  takeLateReplies();  // what did come counts
}

void Session::takeLateReplies() {
  if (!lateReplies_ || decoder_.startRepliesDue()) return;
  lateReplies_ = false;
  const platform::TerminalFeatures features = featuresOf(decoder_.replies());
  if (features == renderer_.features() || finished_) return;
  // From the next frame on: the new colours, graphics and keyboard, the picture repainted.
  if (features.kittyKeyboard) decoder_.setKittyKeyboard(true);
  std::string modes = renderer_.upgrade(features);
  if (presenter_ && !textOverPicture_) {
    modes += presenter_->leave();
    presenter_ = std::make_unique<platform::PixelPresenter>(features);
    repaintPixels_ = true;
  }
  send(modes);
  terminal().setResumeSequence(renderer_.resume());
  updateRestore();
}

void Session::awaitReplies() {
  while (decoder_.repliesDue()) {
    const std::int64_t left = repliesDueUntil_ - now();
    if (left <= 0) return;
    std::string bytes;
    const platform::ReadStatus status = terminal().read(bytes, static_cast<int>(left));
    if (status == platform::ReadStatus::Bytes) {
      decoder_.feed(bytes);
    } else if (status != platform::ReadStatus::Resized) {
      return;  // time up, input ended, or the terminal gone
    }
  }
}

std::string Session::tooSmallNotice() {
  const std::string needed = std::to_string(screenColumns) + "x" + std::to_string(screenRows);
  const std::string now = std::to_string(size_.columns) + "x" + std::to_string(size_.rows);
  std::vector<std::string> lines{"Please enlarge the window to " + needed + " (it is " + now +
                                 ")."};
  // Without a person typing at the terminal, keys are read on as they come.
  const bool typed = raw_;
  switch (waiting_) {
    case Waiting::Prompt:
      lines.emplace_back(typed ? "Ctrl+C, then any key, ends the program."
                               : "The keys are read on meanwhile.");
      break;
    case Waiting::Poll:
      lines.emplace_back(pollWayOut.empty() ? "Ctrl+C at a prompt ends the program." : pollWayOut);
      break;
    case Waiting::KeyPrompt: lines.emplace_back("Then any key returns to the system."); break;
  }
  if (typed && waiting_ != Waiting::KeyPrompt)
    lines.emplace_back("Keys typed meanwhile are kept until then.");
  return renderer_.tooSmallNotice(size_, lines);
}

void Session::setWaiting(Waiting waiting) {
  if (waiting == waiting_) return;
  waiting_ = waiting;
  if (tooSmall_) send(tooSmallNotice());
}

Status Session::flush() {
  sendFrame();
  return status();
}

void Session::sendFrame() {
  if (!begun_ || finished_ || gone_ || !terminal().outputIsTerminal()) return;
  // Stopped and continued: whatever the shell showed meanwhile is painted over.
  if (terminal().takeResumed()) handleResize();
  lastFlushMs_ = now();
  frameDue_ = false;
  if (tooSmall_) return;
  const std::string bytes = frame();
  if (!bytes.empty()) send(bytes);
  // Also after an empty frame: the model's cursor may have moved under a hidden cursor
  // (the line end after the key prompt), and the shell must start where it now is.
  updateRestore();
}

std::string Session::frame() {
  if (presenter_) return pixelFrame();
  return renderer_.frame(text_);
}

std::string Session::pixelFrame() {
  if (leavingPixels_) return presenter_->leave();
  bool repaint = std::exchange(repaintPixels_, false);
  if (ending_) {
    std::string out;
    if (!textOverPicture_) {
      out = presenter_->leave();
      textOverPicture_ = true;
      repaint = true;
    }
    if (repaint) renderer_.invalidate(size_);
    return out + renderer_.frame(text_);
  }
  const PixelScreen& pixels = pixels_;
  const platform::PixelGeometry geometry = platform::pixelGeometry(size_, replies());
  if (!repaint && pixels.changes == pixelChangesShown_ && geometry == pixelGeometryShown_)
    return {};
  pixelChangesShown_ = pixels.changes;
  pixelGeometryShown_ = geometry;
  return presenter_->frame(pixels.pixels, repaint, geometry);
}

void Session::updateRestore() {
  const TextScreen& screen = text_;
  // The pixel screen fills the window: the shell goes on below it. At the end the text
  // screen is drawn over the picture (the report), and the text cursor counts.
  const bool pixelsShown = presenter_ && !ending_;
  std::string bytes;
  if (tooSmall_) {
    // Only the notice is shown: it goes, and the shell starts at the top.
    bytes = renderer_.eraseBelow(0) + renderer_.restore(1, 1);
  } else if (pixelsShown) {
    bytes = renderer_.restore(screenRows, screenColumns + 1);
  } else {
    bytes = renderer_.eraseBelow(lastTextRow(screen)) +
            renderer_.restore(screen.cursorRow(), screen.cursorColumn());
  }
  if (bytes == restoreSet_) return;
  restoreSet_ = bytes;
  terminal().setRestoreSequence(std::move(bytes));
}

void Session::send(std::string_view bytes) {
  if (gone_) return;
  const std::error_code error = terminal().write(bytes);
  if (!error) return;
  const bool toTerminal = terminal().outputIsTerminal();
  const bool pipeClosed = error == std::errc::broken_pipe;
  if (pipeClosed || (error == std::errc::io_error && toTerminal)) {
    lose(pipeClosed ? Status::OutputGone : Status::TerminalGone);
    return;
  }
  // A full disk behind redirected output, say: the program goes on, and a person is
  // told once that what they will read is incomplete.
  if (toTerminal || lossTold_) return;
  lossTold_ = true;
  tellError(name_ + ": output could not be written: " + error.message());
}

void Session::tellError(const std::string& line) {
  platform::Terminal& term = terminal();
  if (term.outputIsTerminal() || term.errorIsOutput()) return;
  term.writeError(line + "\n");
}

void Session::tellAfterEnd(const std::string& line) { terminal().writeError(line + "\n"); }

void Session::clearPending() {
  if (!begun_ || finished_ || frameDue_ || !terminal().outputIsTerminal()) return;
  frameDue_ = true;
  // The interval of long output starts again, so the redraw after the clear is not cut
  // by a flush at its first character after a long wait at a prompt.
  lastFlushMs_ = now();
}

Status Session::tick() {
  if (!begun_ || finished_ || !terminal().outputIsTerminal()) return status();
  if (now() - lastFlushMs_ < flushIntervalMs) return status();
  // A long run of output reads no input, so look for a new window size here.
  const platform::WindowSize size = terminal().windowSize();
  if (size.rows != size_.rows || size.columns != size_.columns) handleResize();
  return flush();
}

Status Session::waitKey(Key& key, Waiting waiting) {
  setWaiting(waiting);
  // A loss ends the wait: the ending code acts on it.
  while (!gone_) {
    if (!holdingKeys()) {
      if (std::exchange(shownAgain_, false)) {
        // Keys typed while the notice hid the key prompt did not answer it.
        if (waiting == Waiting::KeyPrompt) dropTypedKeys();
        sendFrame();
      }
      if (auto next = decoder_.next()) {
        key = *next;
        return status();
      }
    }
    // Input that has ended reads as Ctrl+C: the prompt ends the way a break does,
    // with the typed text left in place.
    if (ended_) {
      key = Key::character(3);
      return status();
    }
    sendFrame();
    if (gone_) break;
    readInput(decoder_.pending() ? platform::KeyDecoder::escapeTimeoutMs : -1);
  }
  key = Key::character(3);
  return status();
}

Status Session::takeKey(std::optional<Key>& key) {
  key.reset();
  setWaiting(Waiting::Poll);
  if (holdingKeys()) {
    if (!ended_) readInput(0);
    sendFrame();
    return status();
  }
  if (std::exchange(shownAgain_, false)) sendFrame();
  // Keys that never pause still get a frame a few times a second.
  if ((key = decoder_.next())) return tick();
  if (!ended_) readInput(0);
  if ((key = decoder_.next())) return status();
  sendFrame();
  return status();
}

Status Session::waitForInput(int milliseconds) {
  // While keys wait for the window, the wait is for the window or for more keys.
  if (decoder_.hasKey() && !holdingKeys()) return status();
  if (ended_) return Status::InputEnded;
  sendFrame();
  if (!gone_)
    readInput(decoder_.pending() ? std::min(milliseconds, platform::KeyDecoder::escapeTimeoutMs)
                                 : milliseconds);
  return status();
}

Status Session::discardTypedKeys() {
  dropTypedKeys();
  return status();
}

void Session::dropTypedKeys() {
  // Replies still due may wait among the typed keys: they are read, not thrown away.
  while (decoder_.repliesDue() && !ended_ && readInput(0)) {
  }
  while (decoder_.next()) {
  }
  if (raw_) terminal().discardInput();
}

Status Session::beep() {
  if (terminal().outputIsTerminal()) send(platform::Renderer::beep());
  return status();
}

Status Session::screenReplaced() {
  if (!begun_ || terminal().outputIsTerminal()) return status();
  if (text_.changeCount() != writtenChange_) writePlainScreen();
  return status();
}

void Session::writePlainScreen() {
  const TextScreen& screen = text_;
  const int last = lastTextRow(screen);
  std::string text;
  if (anyScreenWritten_) text += "\f\n";
  for (int r = 1; r <= last; ++r) {
    for (unsigned char c : screen.rowText(r, true)) text += platform::glyph(c);
    text += '\n';
  }
  send(text);
  anyScreenWritten_ = true;
  writtenChange_ = screen.changeCount();
}

Status Session::finish() {
  if (!begun_ || finished_) return status();
  platform::Terminal& term = terminal();
  if (term.outputIsTerminal()) {
    sendFrame();
  } else if (text_.changeCount() != writtenChange_) {
    writePlainScreen();
  }
  finished_ = true;
  // A reply still due would reach the shell once the terminal is given back.
  if (raw_ && interactive() && !ended_) awaitReplies();
  if (raw_ || term.outputIsTerminal()) term.restore();
  return status();
}

bool Session::interactive() const {
  return !gone_ && terminal().inputIsTerminal() && terminal().outputIsTerminal();
}

bool Session::outputIsTerminal() const { return terminal().outputIsTerminal(); }

void Session::showPixels() {
  renderer_.handOver();
  presenter_ = std::make_unique<platform::PixelPresenter>(features());
  textOverPicture_ = false;
  repaintPixels_ = true;
}

Status Session::showText() {
  if (presenter_ && !textOverPicture_) {
    leavingPixels_ = true;
    sendFrame();
    leavingPixels_ = false;
  }
  presenter_.reset();
  textOverPicture_ = false;
  renderer_.invalidate(size_);
  return status();
}

}  // namespace console::detail
