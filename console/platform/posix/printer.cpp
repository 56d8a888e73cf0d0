// The printer on Linux: a kernel printer device (parallel, then USB), written byte
// by byte; where there is none, the print spooler (spooler.cpp).
#include "console/platform/posix/printer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "console/platform/posix/system.hpp"

namespace console::platform::posix {

// ---- The kernel printer device ----

namespace {

// The open itself never waits: a FIFO that nobody reads, or a line that waits for its
// carrier, would hold it for good. Such a FIFO fails at once (ENXIO), as a node without
// hardware does, and so is no printer. The printer's status at the open is read right
// after it instead of being checked by the driver.
int openWithoutWaiting(const std::string& path) {
  return retryInterrupted(
      [&] { return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
}

class SystemDeviceCalls final : public DeviceCalls {
 public:
  int open(const std::string& path, bool nonBlocking, int& fd) override {
    fd = openWithoutWaiting(path);
    if (fd < 0) return errno;
    if (!nonBlocking) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return 0;
  }
  int status(int fd, int& bits) override {
    bits = 0;
    return ioctl(fd, LPGETSTATUS, &bits) < 0 ? errno : 0;
  }
  int setAbort(int fd) override { return ioctl(fd, LPABORT, 1) < 0 ? errno : 0; }
  int write(int fd, const char* data, std::size_t size, std::size_t& written) override {
    const ssize_t n = ::write(fd, data, size);
    written = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n < 0 ? errno : 0;
  }
  int close(int fd) override { return ::close(fd) < 0 ? errno : 0; }
  std::int64_t nowMilliseconds() override { return monotonicMilliseconds(); }
  void sleepMilliseconds(int ms) override { posix::sleepMilliseconds(ms); }
};

constexpr int statusError = 0x08;     // clear: the printer reports an error
constexpr int statusSelected = 0x10;  // clear: off line
constexpr int statusPaperOut = 0x20;  // set: out of paper
constexpr int retryPauseMs = 20;

class DevicePrinter final : public Printer {
 public:
  DevicePrinter(std::unique_ptr<DeviceCalls> calls, std::vector<std::string> paths)
      : calls_(std::move(calls)), paths_(std::move(paths)) {}

  PrinterStatus open() override {
    for (const std::string& path : paths_) {
      path_ = path;
      int fd = -1;
      const int error = calls_->open(path, false, fd);
      if (error == EIO) return told(conditionAtOpen(path), 0);
      if (error != 0) {
        if (noPrinterHere(error)) continue;
        return told(openFailure(error), error);
      }
      int bits = 0;
      const int statusFailure = calls_->status(fd, bits);
      if (statusFailure == ENOTTY || statusFailure == EINVAL) {
        calls_->close(fd);  // something, but not a printer
        continue;
      }
      const PrinterStatus condition =
          statusFailure != 0 ? PrinterStatus::NotReady : conditionOfStatus(bits);
      if (condition != PrinterStatus::Ready) {
        calls_->close(fd);
        return told(condition, statusFailure);
      }
      calls_->setAbort(fd);
      fd_ = fd;
      return PrinterStatus::Ready;
    }
    return PrinterStatus::Unavailable;
  }

  PrinterStatus write(std::string_view bytes) override {
    if (fd_ < 0) return PrinterStatus::Unavailable;
    // A short count or a busy printer is normal; only no progress for a long time is not.
    std::int64_t lastProgress = calls_->nowMilliseconds();
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t written = 0;
      const int error = calls_->write(fd_, bytes.data() + done, bytes.size() - done, written);
      done += written;
      if (written > 0) lastProgress = calls_->nowMilliseconds();
      if (error == 0 || error == EINTR || error == EAGAIN || error == EWOULDBLOCK) {
        if (written > 0) continue;
        if (waitedTooLong(lastProgress)) return told(PrinterStatus::NotReady, 0);
        if (error != EINTR) calls_->sleepMilliseconds(retryPauseMs);
        continue;
      }
      return told(writeFailure(error), error);
    }
    return PrinterStatus::Ready;
  }

  PrinterStatus close() override {
    if (fd_ < 0) return PrinterStatus::Ready;
    const int error = calls_->close(fd_);
    fd_ = -1;
    if (error == 0 || error == EINTR) return PrinterStatus::Ready;
    return told(error == EIO ? PrinterStatus::Fault : PrinterStatus::IoError, error);
  }

  std::string failureDetail() const override { return detail_; }

 private:
  static bool noPrinterHere(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENXIO || error == ENODEV ||
           error == EISDIR;
  }

  static PrinterStatus openFailure(int error) {
    switch (error) {
      case EACCES:
      case EPERM:
      case EROFS:
      case EBUSY: return PrinterStatus::Locked;
      case ENOSPC: return PrinterStatus::OutOfPaper;
      default: return PrinterStatus::IoError;
    }
  }

  // The driver refused the open because of the printer's state: ask it which.
  PrinterStatus conditionAtOpen(const std::string& path) {
    int fd = -1;
    if (calls_->open(path, true, fd) != 0) return PrinterStatus::NotReady;
    int bits = 0;
    const int error = calls_->status(fd, bits);
    calls_->close(fd);
    if (error != 0) return PrinterStatus::NotReady;
    const PrinterStatus condition = conditionOfStatus(bits);
    return condition == PrinterStatus::Ready ? PrinterStatus::NotReady : condition;
  }

  PrinterStatus writeFailure(int error) {
    switch (error) {
      case ENOSPC: return PrinterStatus::OutOfPaper;
      case EIO: {
        int bits = 0;
        if (calls_->status(fd_, bits) != 0) return PrinterStatus::NotReady;
        const PrinterStatus condition = conditionOfStatus(bits);
        return condition == PrinterStatus::Ready ? PrinterStatus::IoError : condition;
      }
      case ENODEV:
      case ENXIO: return PrinterStatus::Unavailable;
      case EPIPE: return PrinterStatus::Fault;
      default: return PrinterStatus::IoError;
    }
  }

  bool waitedTooLong(std::int64_t since) {
    return calls_->nowMilliseconds() - since >= deviceTimeoutMs;
  }

  // The system's words for the call that failed, or, where the printer's status told
  // (EIO, ENOSPC, a status byte), the kernel's printer driver's words for the condition;
  // the first failure is the one told.
  PrinterStatus told(PrinterStatus status, int error) {
    if (status == PrinterStatus::Ready || !detail_.empty()) return status;
    std::string why = error != 0 && error != EIO && error != ENOSPC ? std::strerror(error) : "";
    if (why.empty()) {
      switch (status) {
        case PrinterStatus::OutOfPaper: why = "out of paper"; break;
        case PrinterStatus::NotReady: why = "off-line"; break;
        case PrinterStatus::Fault: why = "printer error"; break;
        default: why = std::strerror(error != 0 ? error : EIO); break;
      }
    }
    detail_ = "printer device " + path_ + ": " + why;
    return status;
  }

  std::unique_ptr<DeviceCalls> calls_;
  std::vector<std::string> paths_;
  std::string path_;    // the device tried last
  std::string detail_;  // what is told of the failure
  int fd_ = -1;
};

// The device when there is one, else the spooler in its place.
class FirstPrinter final : public Printer {
 public:
  PrinterStatus open() override {
    active_ = makeDevicePrinter(makeDeviceCalls(), {devices[0], devices[1]});
    const PrinterStatus device = active_->open();
    if (device != PrinterStatus::Unavailable) return device;
    active_ = makeSpoolerPrinter();
    spoolerUsed_ = true;
    return active_->open();
  }
  std::string failureDetail() const override {
    const std::string detail = active_ ? active_->failureDetail() : std::string();
    if (!spoolerUsed_) return detail;
    // Both were tried: first the devices, found missing.
    return std::string("no printer device (") + devices[0] + ", " + devices[1] + "); " + detail;
  }
  PrinterStatus write(std::string_view bytes) override {
    return active_ ? active_->write(bytes) : PrinterStatus::Unavailable;
  }
  PrinterStatus close() override { return active_ ? active_->close() : PrinterStatus::Ready; }

 private:
  static constexpr const char* devices[2] = {"/dev/lp0", "/dev/usb/lp0"};
  std::unique_ptr<Printer> active_;
  bool spoolerUsed_ = false;
};

}  // namespace

// The busy and acknowledge lines (which USB printers lack) are no conditions: a busy
// printer only makes writes wait.
PrinterStatus conditionOfStatus(int bits) {
  if (bits & statusPaperOut) return PrinterStatus::OutOfPaper;
  if (!(bits & statusSelected)) return PrinterStatus::NotReady;
  if (!(bits & statusError)) return PrinterStatus::Fault;
  return PrinterStatus::Ready;
}

std::unique_ptr<DeviceCalls> makeDeviceCalls() { return std::make_unique<SystemDeviceCalls>(); }

std::unique_ptr<Printer> makeDevicePrinter(std::unique_ptr<DeviceCalls> calls,
                                           std::vector<std::string> paths) {
  return std::make_unique<DevicePrinter>(std::move(calls), std::move(paths));
}

}  // namespace console::platform::posix

namespace console::platform {
std::unique_ptr<Printer> makePosixPrinter() { return std::make_unique<posix::FirstPrinter>(); }
}  // namespace console::platform
