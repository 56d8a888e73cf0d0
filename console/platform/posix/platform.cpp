#include "console/platform/platform.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace console::platform {

namespace {

// A standard descriptor that the program was started without is the number the next
// descriptor takes: the terminal's self-pipe as the input, a data file as the output.
// Each one missing is opened on /dev/null, so that the program runs as it would with
// that descriptor redirected there.
void openMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: the one missing, as those below it are open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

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

std::unique_ptr<Platform> makePosixPlatform() {
  openMissingStandardDescriptors();  // before any part opens a descriptor of its own
  return std::make_unique<PosixPlatform>();
}

}  // namespace console::platform
