// Stub: replaced by the POSIX terminal.
#include <unistd.h>

#include "console/platform/platform.hpp"

namespace console::platform {
namespace {
class PosixTerminal final : public Terminal {
 public:
  bool inputIsTerminal() const override { return isatty(0); }
  bool outputIsTerminal() const override { return isatty(1); }
  bool sameTerminal() const override { return false; }
  void enterRawMode() override {}
  void setRestoreSequence(std::string) override {}
  void restore() override {}
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(1, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  ReadStatus read(std::string& out, int) override {
    char buf[4096];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) return ReadStatus::Ended;
    out.append(buf, static_cast<size_t>(n));
    return ReadStatus::Bytes;
  }
  WindowSize windowSize() override { return {}; }
  void discardInput() override {}
};
}  // namespace
std::unique_ptr<Terminal> makePosixTerminal() { return std::make_unique<PosixTerminal>(); }
void setSignalCleanup(void (*)()) {}
}  // namespace console::platform
