// The terminal session: the model shown on the terminal, keys read from it.
// Internal to the library; all decisions between model and platform are made here.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/platform/keys.hpp"
#include "console/platform/platform.hpp"
#include "console/platform/render.hpp"

namespace console::detail {

using platform::Key;

class Session {
 public:
  // At startProgram: raw mode, the terminal's features asked for, start modes.
  void begin();
  // Sends the model's difference now (a flush point).
  void flush();
  // Called as output goes on: flushes at most a few times a second.
  void tick();
  // Flushes, shows the cursor the model asks for, blocks until a key arrives.
  // When input has ended every call returns Ctrl+C, so a prompt ends as on a break.
  Key waitKey();
  // The next key if one is waiting, without blocking; flushes when none is.
  std::optional<Key> takeKey();
  // Waits until input arrives or up to `milliseconds` pass, without taking a key.
  // When input has ended, ends the program as Ctrl+Break does.
  void waitForInput(int milliseconds);
  // Empties the type-ahead queue and the terminal's unread input.
  void discardTypedKeys();
  void beep();
  // Before the text screen is cleared or switched: redirected output writes the
  // screen as text if it changed since it was last written.
  void screenReplaced();
  // The last frame and the terminal restored; safe to call more than once.
  void finish();

  // Both standard input and output are the terminal.
  bool interactive() const;
  bool outputIsTerminal() const;
  const platform::TerminalFeatures& features() const { return renderer_.features(); }
  const platform::Replies& replies() const { return decoder_.replies(); }
  platform::WindowSize windowSize() const { return size_; }

  // The pixel screen presents itself through a frame source while it is shown:
  // called at each flush with `repaint` set when the terminal's picture is lost.
  using PixelFrame = std::function<std::string(bool repaint, platform::WindowSize size)>;
  void showPixels(PixelFrame frame);
  void showText();

 private:
  bool readInput(int timeoutMs);
  void handleResize();
  void writeText();

  platform::Renderer renderer_;
  platform::KeyDecoder decoder_;
  platform::WindowSize size_;
  PixelFrame pixels_;
  bool begun_ = false;
  bool raw_ = false;
  bool finished_ = false;
  bool ended_ = false;       // input has ended
  bool tooSmall_ = false;
  bool repaintPixels_ = true;
  long long lastFlushMs_ = 0;
  std::uint64_t writtenChange_ = 0;  // redirected output: the last screen written
  bool anyScreenWritten_ = false;
};

Session& session();

}  // namespace console::detail
