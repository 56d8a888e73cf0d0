// The printer backends: a kernel printer device, else the print spooler.
// Internal to the platform layer; tests drive the device backend through its seam.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/platform/platform.hpp"

namespace console::platform::posix {

// The system calls of the device backend. Each returns 0 or an errno value.
class DeviceCalls {
 public:
  virtual ~DeviceCalls() = default;
  virtual int open(const std::string& path, bool nonBlocking, int& fd) = 0;
  // LPGETSTATUS: the raw status byte of the printer.
  virtual int status(int fd, int& bits) = 0;
  // LPABORT: report a stalled printer at once instead of retrying for ever.
  virtual int setAbort(int fd) = 0;
  // Like write(2): `written` gets the count taken (possibly short).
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
// The spooler's default destination, a raw job streamed as it prints.
std::unique_ptr<Printer> makeSpoolerPrinter();

// The condition that a status byte reports (Ready when it reports none).
PrinterStatus conditionOfStatus(int bits);
// The condition of a stopped spooler destination, from its comma list of reasons.
PrinterStatus conditionOfSpoolerReasons(const std::string& reasons);

}  // namespace console::platform::posix
