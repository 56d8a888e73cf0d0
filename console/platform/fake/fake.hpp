// Test doubles of the platform: a terminal fed with bytes, a settable clock, a
// capturing printer with injectable conditions, and real files with injectable failures.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "console/platform/keys.hpp"
#include "console/platform/platform.hpp"

namespace console::fake {

// A key by name: the bytes xterm sends for it and the PC key it is; the decoder reads the
// bytes as that key.
struct NamedKey {
  std::string_view name;
  std::string_view bytes;
  platform::Key key;
};
std::span<const NamedKey> namedKeys();

// A script of keys: plain characters stand for themselves, names in angle brackets for
// keys ("12<bksp>3<enter>", "<up><c-left>", "<lt>" for "<"): the names of namedKeys(),
// c-a to c-z for Ctrl and a letter, a-x for Alt and a character, and #n for the
// character of code n ("<#28>"). Unknown names throw std::invalid_argument.
// The bytes xterm sends for a script.
std::string keyBytes(std::string_view script);
// The PC keys of a script, one per character or name; an a-x name outside the table
// has bytes only, and throws here.
std::vector<platform::Key> keys(std::string_view script);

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
  std::string output;  // every byte written
  platform::WindowSize size{25, 80, 0, 0};
  bool raw = false;
  std::string restoreSequence;
  std::string resumeSequence;
  int restores = 0;
  int discards = 0;
  int writes = 0;
  // Bytes typed before raw mode whose Enter the line discipline made LF.
  std::size_t typedBeforeRaw = 0;
  // What read() reports once the script has ended: Ended, HungUp or OutputClosed.
  platform::ReadStatus endStatus = platform::ReadStatus::Ended;
  // Every write fails with this once `writeFailsAfter` writes have gone through.
  std::error_code writeFailure;
  int writeFailsAfter = 0;
  std::string errorOutput;      // what went to standard error
  int restoresBeforeError = 0;  // restores made before the last line went there
  bool errorSameAsOutput = false;
  // The program was stopped and continued: the next takeResumed() answers true.
  bool resumed = false;
  int endSignal = 0;  // the signal dieOf was asked to end the process with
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
  std::size_t enterRawMode() override;
  void setRestoreSequence(std::string bytes) override { restoreSequence = std::move(bytes); }
  void setResumeSequence(std::string bytes) override { resumeSequence = std::move(bytes); }
  bool takeResumed() override { return std::exchange(resumed, false); }
  void restore() override;
  std::error_code write(std::string_view bytes) override;
  void writeError(std::string_view bytes) override {
    errorOutput.append(bytes);
    restoresBeforeError = restores;
  }
  bool errorIsOutput() const override { return errorSameAsOutput; }
  void dieOf(int signal) override { endSignal = signal; }
  platform::ReadStatus read(std::string& out, int timeoutMs) override;
  platform::WindowSize windowSize() override { return size; }
  void discardInput() override;
  std::string terminfoEntry() override { return terminfo; }
  // The terminal's compiled terminfo entry: none, so the built-in key forms alone.
  std::string terminfo;

  // Answers the library's queries as a terminal would (appended to input when asked).
  // By default only the device attributes, at once, as every terminal answers them;
  // empty: a terminal that answers nothing.
  std::function<std::string(std::string_view query)> answer = attributesOnly;
  static std::string attributesOnly(std::string_view query);

 private:
  bool resizePending_ = false;
  bool awaitingReply_ = false;
  std::size_t earlyUnread_ = 0;  // bytes typed before raw mode not yet read
  int waitDepth_ = 0;
};

class FakeClock final : public platform::Clock {
 public:
  std::int32_t hundredths = 0;
  // Added to `hundredths` after every reading (an advancing clock), wrapping at midnight.
  std::int32_t stepPerRead = 0;
  // Reading n (counted from 1 over the run) shows this value instead, and the clock
  // goes on from it: a stall, a stop of the process, a step of the clock.
  std::map<long long, std::int32_t> jumps;
  Date date{1999, 12, 31};
  std::int64_t steady = 0;
  long long reads = 0;

  std::int32_t hundredthsSinceMidnight() override;
  Date localDate() override { return date; }
  std::int64_t steadyMilliseconds() override { return steady; }
};

class FakePrinter final : public platform::Printer {
 public:
  std::string bytes;  // what reached the printer
  bool opened = false;
  bool closed = false;
  int opens = 0;
  platform::PrinterStatus openStatus = platform::PrinterStatus::Ready;
  // After this many bytes have been taken, every write meets failStatus.
  std::size_t failAfter = static_cast<std::size_t>(-1);
  platform::PrinterStatus failStatus = platform::PrinterStatus::NotReady;
  platform::PrinterStatus closeStatus = platform::PrinterStatus::Ready;
  // What failureDetail() answers.
  std::string detail;

  platform::PrinterStatus open() override;
  platform::PrinterStatus write(std::string_view data) override;
  platform::PrinterStatus close() override;
  std::string failureDetail() const override { return detail; }
};

// The real files, where a test may make a call fail as the system would.
class FakeFiles final : public platform::Files {
 public:
  FakeFiles();
  // Each failure that is set is what every such call says; the call itself is not
  // made, except that a failing close still closes the handle.
  std::error_code openFailure;
  std::error_code cutFailure;
  std::error_code writeFailure;
  std::error_code closeFailure;
  // Every file opened counts as a device (or a pipe), not as a plain file.
  bool openAsDevice = false;

  std::error_code resolve(const std::string& name, std::string& fullName) override {
    return real_->resolve(name, fullName);
  }
  std::error_code open(const std::string& fullName, int& handle, bool& regular) override;
  std::error_code cut(int handle) override;
  std::error_code write(int handle, std::string_view bytes, std::size_t& accepted) override;
  std::error_code close(int handle, bool sync) override;
  bool sameFile(const std::string& fullName, int handle) override {
    return real_->sameFile(fullName, handle);
  }
  void holdSignals() override { real_->holdSignals(); }
  void releaseSignals() override { real_->releaseSignals(); }

 private:
  std::unique_ptr<platform::Files> real_;
};

// The four fakes, each reached as the fake it is: fake.terminal().type("<enter>").
class FakePlatform final : public platform::Platform {
 public:
  FakeTerminal& terminal() override { return terminal_; }
  FakeClock& clock() override { return clock_; }
  FakePrinter& printer() override { return printer_; }
  FakeFiles& files() override { return files_; }

 private:
  FakeTerminal terminal_;
  FakeClock clock_;
  FakePrinter printer_;
  FakeFiles files_;
};

// Installs a fresh fake platform for the next program run and returns it.
FakePlatform& install();

}  // namespace console::fake
