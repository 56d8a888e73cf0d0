// Stub: replaced by the device and spooler backends.
#include "console/platform/platform.hpp"

namespace console::platform {
namespace {
class NoPrinter final : public Printer {
 public:
  PrinterStatus open() override { return PrinterStatus::Unavailable; }
  PrinterStatus write(std::string_view) override { return PrinterStatus::Unavailable; }
  PrinterStatus close() override { return PrinterStatus::Ready; }
};
}  // namespace
std::unique_ptr<Printer> makePosixPrinter() { return std::make_unique<NoPrinter>(); }
}  // namespace console::platform
