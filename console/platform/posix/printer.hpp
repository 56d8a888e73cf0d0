// The printer backends: a kernel printer device, else the print spooler.
// Internal to the platform layer; tests drive the device backend through its seam.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform/platform.hpp"

namespace console::platform::posix {

// The system calls of the device backend. Each returns 0 or an errno value.
class DeviceCalls {
 public:
  virtual ~DeviceCalls() = default;
  // Opens for writing without waiting for the device; `nonBlocking` keeps the writes
  // from waiting as well.
  virtual int open(const std::string& path, bool nonBlocking, int& fd) = 0;
  // LPGETSTATUS: the raw status byte of the printer.
  virtual int status(int fd, int& bits) = 0;
  // LPABORT: report a stalled printer at once instead of retrying for ever.
  virtual int setAbort(int fd) = 0;
  // Like write(2), EINTR included (the printer's write loop bounds every retry):
  // `written` gets the count taken (possibly short).
  virtual int write(int fd, const char* data, std::size_t size, std::size_t& written) = 0;
  virtual int close(int fd) = 0;
  virtual std::int64_t nowMilliseconds() = 0;
  virtual void sleepMilliseconds(int ms) = 0;
};

std::unique_ptr<DeviceCalls> makeDeviceCalls();

// How long a printer may take no byte before it counts as not answering.
constexpr int deviceTimeoutMs = 10000;

// The first of the paths that is a printer; open() gives Unavailable when none is.
std::unique_ptr<Printer> makeDevicePrinter(std::unique_ptr<DeviceCalls> calls,
                                           std::vector<std::string> paths);
// The library of the print spooler, loaded when printing starts.
constexpr const char* spoolerLibrary = "libcups.so.2";
// The longest any one exchange with the spooler may take, its whole answer included;
// then the printer does not answer.
constexpr int spoolerAnswerMs = 5000;
// How long the job is followed after its last byte; one still queued or printing on a
// destination that is up then counts as handed over.
constexpr int spoolerFollowMs = 5000;

// The spooler's default destination: one job streamed as it prints and followed after
// its last byte. open() gives Unavailable when the library cannot be loaded.
std::unique_ptr<Printer> makeSpoolerPrinter(const char* library = spoolerLibrary);

// The condition that a status byte reports (Ready when it reports none).
PrinterStatus conditionOfStatus(int bits);
// The condition named by a spooler destination's comma list of reasons; `otherwise`
// when none of them names one.
PrinterStatus conditionOfSpoolerReasons(const std::string& reasons,
                                        PrinterStatus otherwise = PrinterStatus::NotReady);
// The report's code-page-437 bytes as the UTF-8 text a spooler's filters lay out:
// the same glyphs, control bytes (line ends, form feed) unchanged.
std::string spoolerText(std::string_view bytes);

}  // namespace console::platform::posix
