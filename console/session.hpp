// The terminal session: the one owner of the display, which shows the models it is given
// (the text screen, or the pixel screen while it is shown) on the terminal, and of the
// keys read from it. What it meets (the output gone, input ended) it returns as a status
// for the ending code to act on; it ends nothing itself. Internal to the library; all
// decisions between model and platform are made here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/core/pixel_screen.hpp"
#include "console/core/text_screen.hpp"
#include "console/platform/keys.hpp"
#include "console/platform/platform.hpp"
#include "console/platform/present.hpp"
#include "console/platform/render.hpp"

namespace console::detail {

using platform::Key;

// What the program waits for, which the too-small notice names the way out of.
enum class Waiting {
  Prompt,     // a prompted input: Ctrl+C ends it
  Poll,       // a loop that polls for keys: the program's own way out
  KeyPrompt,  // the key prompt after the report: any key ends the program
};

// How a screen that polls for keys is left ("q ends the sketch."), for the notice; set
// once for the process by the program's main (command_line.cpp).
void setPollWayOut(std::string_view wayOut);

// What a call of the session met, for the ending code to act on (ending.hpp). A loss
// is told by every call from the one that met it on.
enum class Status {
  Ok,
  OutputGone,    // nothing reads the output any more: nothing more is written to it
  TerminalGone,  // the terminal hung up: nothing more is written to it
  InputEnded,    // redirected input is at its end and a wait for input came
};

class Session {
 public:
  // The models shown, for the session's whole life.
  Session(const TextScreen& text, const PixelScreen& pixels) : text_(text), pixels_(pixels) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // At startProgram: raw mode, the terminal's features asked for, start modes. The
  // program's name goes with the line told when the output fails.
  [[nodiscard]] Status begin(std::string_view programName);
  // Sends the model's difference now (a flush point): one frame of the text screen, or
  // of the pixel screen while it is shown.
  Status flush();
  // The screen was cleared: the frame that shows it goes out at the next flush point,
  // with whatever is drawn on it meanwhile, so the clear and the redraw after it reach
  // the terminal as one frame.
  void clearPending();
  // A flush point where the program computes on without output or input (a clock read
  // in a timing loop): sends the frame only when a clear is waiting to be shown.
  [[nodiscard]] Status flushIfDue() { return frameDue_ ? flush() : Status::Ok; }
  // Called as output goes on: flushes at most a few times a second.
  [[nodiscard]] Status tick();
  // Flushes, shows the cursor the model asks for, blocks until a key arrives.
  // When input has ended every call gives Ctrl+C, so a prompt ends as on a break.
  // While the window is too small the picture is not shown, and no key typed then
  // answers it: the keys wait, in order, until it is shown again (at the key prompt
  // they are dropped then, as the prompt drops every key typed before it).
  [[nodiscard]] Status waitKey(Key& key, Waiting waiting = Waiting::Prompt);
  // The next key if one is waiting, without blocking; flushes when none is.
  [[nodiscard]] Status takeKey(std::optional<Key>& key);
  // Waits until input arrives or up to `milliseconds` pass, without taking a key;
  // InputEnded when input has ended.
  [[nodiscard]] Status waitForInput(int milliseconds);
  // Empties the type-ahead queue and the terminal's unread input.
  [[nodiscard]] Status discardTypedKeys();
  [[nodiscard]] Status beep();
  // Before the text screen is cleared or switched: redirected output writes the
  // screen as text if it changed since it was last written.
  [[nodiscard]] Status screenReplaced();
  // The last frame and the terminal restored; safe to call more than once. Once the
  // output has gone nothing more is written, and the terminal's mode is still given back.
  [[nodiscard]] Status finish();
  // An end is under way: from now on the frames show the text screen (over where the
  // picture was, while the pixel screen is shown), and the shell starts below its cursor.
  void beginEnd() { ending_ = true; }
  bool ending() const { return ending_; }
  // A line of the fatal report for a person: on standard error when the output is not
  // a terminal (and standard error is not that same file).
  void tellError(const std::string& line);
  // A line on standard error once the terminal is given back, wherever that is.
  void tellAfterEnd(const std::string& line);

  // Both standard input and output are the terminal, and it is still there.
  bool interactive() const;
  bool outputIsTerminal() const;
  const platform::TerminalFeatures& features() const { return renderer_.features(); }
  const platform::Replies& replies() const { return decoder_.replies(); }
  platform::WindowSize windowSize() const { return size_; }

  // The pixel screen is shown from the next flush on, until showText. Once the program
  // ends or reports a failure, its text is what the user must see: the frames show the
  // text screen again, over where the picture was.
  void showPixels();
  // The picture removed at once, and the text screen shown from the next flush on.
  [[nodiscard]] Status showText();

 private:
  // Reads what the terminal sent, up to timeoutMs; false when nothing came. A loss met
  // goes to status_.
  bool readInput(int timeoutMs);
  // flush and discardTypedKeys without handing out the status: a step of a longer call.
  void sendFrame();
  void dropTypedKeys();
  Status status() const { return gone_ ? lost_ : Status::Ok; }
  // The output or the terminal has gone: nothing more is written.
  void lose(Status what);
  // The bytes of one frame of whatever is shown.
  std::string frame();
  std::string pixelFrame();
  void handleResize();
  // A person types at the terminal and cannot see the program: keys wait.
  bool holdingKeys() const { return tooSmall_ && raw_ && !ended_; }
  void setWaiting(Waiting waiting);
  // The notice for the window as it is, naming the way out of what it hides.
  std::string tooSmallNotice();
  // Redirected output: the screen as plain text, after the ones written before it.
  void writePlainScreen();
  // Writes to the output; a closed output or a vanished terminal is a loss, any other
  // failure is told once on standard error.
  void send(std::string_view bytes);
  void updateRestore();
  // Replies past their time are no longer taken.
  void expireReplies();
  // The start's replies that came after its wait, once all are in (or their time is up):
  // the terminal is drawn with what they tell from the next frame on.
  void takeLateReplies();
  // Before the terminal is given back: the replies still due are read, until their time
  // is up, so that none reaches the shell.
  void awaitReplies();

  const TextScreen& text_;
  const PixelScreen& pixels_;
  std::string name_;          // the program's, for the line told when the output fails
  Status lost_ = Status::Ok;  // what went, once gone_
  bool ending_ = false;
  platform::Renderer renderer_;
  // While the pixel screen is shown.
  std::unique_ptr<platform::PixelPresenter> presenter_;
  // At the end the text screen is drawn over the picture (the report): the picture is
  // taken away once and the renderer, handed the terminal back, repaints whole.
  bool textOverPicture_ = false;
  platform::KeyDecoder decoder_;
  platform::WindowSize size_;
  bool begun_ = false;
  bool raw_ = false;
  bool finished_ = false;
  bool ended_ = false;  // input has ended
  bool tooSmall_ = false;
  bool shownAgain_ = false;  // the window grew back: show the picture before any key
  Waiting waiting_ = Waiting::Prompt;
  bool repaintPixels_ = true;
  // The picture's change count and the window the last pixel frame was made for: with
  // neither changed since, the next frame has nothing to send.
  std::uint64_t pixelChangesShown_ = 0;
  platform::PixelGeometry pixelGeometryShown_{};
  bool leavingPixels_ = false;        // the frame that removes the picture
  bool gone_ = false;                 // the output or the terminal has gone
  bool lossTold_ = false;             // a failed write was told on standard error
  std::size_t typedAhead_ = 0;        // bytes typed before raw mode, still to come
  std::int64_t repliesDueUntil_ = 0;  // the replies to our queries are taken until then
  bool lateReplies_ = false;          // the start's replies came too late for its wait
  std::string restoreSet_;            // the restore sequence the terminal has
  long long lastFlushMs_ = 0;
  bool frameDue_ = false;            // a clear not yet sent
  std::uint64_t writtenChange_ = 0;  // redirected output: the last screen written
  bool anyScreenWritten_ = false;
};

// The running program's session, a part of the console object (state.cpp).
Session& session();

}  // namespace console::detail
