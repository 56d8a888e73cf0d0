// Test doubles of the platform: a terminal fed with bytes, a settable clock, a
// capturing printer with injectable conditions, and real files.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "console/platform/platform.hpp"

namespace console::fake {

// Bytes as an xterm sends them for a script of keys: plain characters stand for
// themselves, names in angle brackets for keys ("12<bksp>3<enter>", "<up><c-left>",
// "<lt>" for "<"). Unknown names throw std::invalid_argument.
std::string keyBytes(std::string_view script);

class FakeTerminal final : public platform::Terminal {
 public:
  bool inputTerminal = true;
  bool outputTerminal = true;
  bool same = true;
  // Bytes not yet read, in the pieces in which the terminal sends them.
  struct Chunk {
    std::string bytes;
    bool pauseBefore = false;  // time passes before it arrives (after a lone Esc)
  };
  std::deque<Chunk> input;
  std::string output;       // every byte written
  platform::WindowSize size{25, 80, 0, 0};
  bool raw = false;
  std::string restoreSequence;
  int restores = 0;
  int discards = 0;
  int writes = 0;
  // Runs whenever the library would wait for input and none is left: a test may
  // check the screen here and type more. With nothing typed, input has ended.
  std::function<void()> onWait;

  // Types a key script; a lone Esc is followed by a pause, as when a person types it.
  void type(std::string_view script);
  // Sends raw bytes as one piece.
  void send(std::string_view bytes) { input.push_back({std::string(bytes), false}); }
  bool inputEmpty() const { return input.empty(); }
  // The window changes size at the next read.
  void resize(int rows, int columns);

  bool inputIsTerminal() const override { return inputTerminal; }
  bool outputIsTerminal() const override { return outputTerminal; }
  bool sameTerminal() const override { return same && inputTerminal && outputTerminal; }
  void enterRawMode() override { raw = true; }
  void setRestoreSequence(std::string bytes) override { restoreSequence = std::move(bytes); }
  void restore() override;
  void write(std::string_view bytes) override;
  platform::ReadStatus read(std::string& out, int timeoutMs) override;
  platform::WindowSize windowSize() override { return size; }
  void discardInput() override;

  // Answers the library's queries as a terminal would (appended to input when asked).
  std::function<std::string(std::string_view query)> answer;

 private:
  bool resizePending_ = false;
  bool awaitingReply_ = false;
  int waitDepth_ = 0;
};

class FakeClock final : public platform::Clock {
 public:
  std::int32_t hundredths = 0;
  // Added to `hundredths` after every reading (an advancing clock), wrapping at midnight.
  std::int32_t stepPerRead = 0;
  Date date{1999, 12, 31};
  std::int64_t steady = 0;
  long long reads = 0;

  std::int32_t hundredthsSinceMidnight() override;
  Date localDate() override { return date; }
  std::int64_t steadyMilliseconds() override { return steady; }
};

class FakePrinter final : public platform::Printer {
 public:
  std::string bytes;   // what reached the printer
  bool opened = false;
  bool closed = false;
  int opens = 0;
  platform::PrinterStatus openStatus = platform::PrinterStatus::Ready;
  // After this many bytes have been taken, every write meets failStatus.
  std::size_t failAfter = static_cast<std::size_t>(-1);
  platform::PrinterStatus failStatus = platform::PrinterStatus::NotReady;

  platform::PrinterStatus open() override;
  platform::PrinterStatus write(std::string_view data) override;
  platform::PrinterStatus close() override;
};

class FakePlatform final : public platform::Platform {
 public:
  FakePlatform();
  FakeTerminal term;
  FakeClock clk;
  FakePrinter prn;
  platform::Terminal& terminal() override { return term; }
  platform::Clock& clock() override { return clk; }
  platform::Printer& printer() override { return prn; }
  platform::Files& files() override { return *files_; }

 private:
  std::unique_ptr<platform::Files> files_;
};

// Installs a fresh fake platform for the next program run and returns it.
FakePlatform& install();

// Runs a program's routine in-process on the installed fake; returns its exit status.
int runProgram(void (*routine)());

}  // namespace console::fake
