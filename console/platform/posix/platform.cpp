#include "console/platform/platform.hpp"

namespace console::platform {

namespace {
class PosixPlatform final : public Platform {
 public:
  Terminal& terminal() override { return *terminal_; }
  Clock& clock() override { return *clock_; }
  Printer& printer() override { return *printer_; }
  Files& files() override { return *files_; }

 private:
  std::unique_ptr<Terminal> terminal_ = makePosixTerminal();
  std::unique_ptr<Clock> clock_ = makePosixClock();
  std::unique_ptr<Printer> printer_ = makePosixPrinter();
  std::unique_ptr<Files> files_ = makePosixFiles();
};
}  // namespace

std::unique_ptr<Platform> makePosixPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace console::platform
