// The printer channel: the printer's column, its line ends and print zones, and the
// device opened by the first byte sent.
#include "console/printer.hpp"

#include "console/platform/platform.hpp"
#include "console/printer_channel.hpp"
#include "console/state.hpp"

namespace console {

namespace {

constexpr int printerWidth = 80;

detail::PrinterChannel& channel() { return detail::state().printer; }

// The error number of each condition the printer reports, 0 for none; every backend
// (the device, the spooler) is told through these.
int errorFor(platform::PrinterStatus status) {
  switch (status) {
    case platform::PrinterStatus::Ready: return 0;
    case platform::PrinterStatus::NotReady: return 24;     // Device timeout
    case platform::PrinterStatus::Fault: return 25;        // Device fault
    case platform::PrinterStatus::OutOfPaper: return 27;   // Out of paper
    case platform::PrinterStatus::IoError: return 57;      // Device I/O error
    case platform::PrinterStatus::Unavailable: return 68;  // Device unavailable
    case platform::PrinterStatus::Locked: return 70;       // Permission denied
  }
  return 57;
}

// The failure's own words are kept for the line told after the report.
void noteFailure(platform::PrinterStatus status) {
  if (status != platform::PrinterStatus::Ready && channel().failure.empty())
    channel().failure = platform::current().printer().failureDetail();
}

void check(platform::PrinterStatus status) {
  if (status == platform::PrinterStatus::Ready) return;
  noteFailure(status);
  fatalError(errorFor(status));
}

void sendRaw(char byte) {
  platform::Printer& printer = platform::current().printer();
  if (!channel().open) {
    check(printer.open());
    channel().open = true;
  }
  check(printer.write(std::string_view(&byte, 1)));
}

void lineEnd() {
  sendRaw('\r');
  sendRaw('\n');
  channel().column = 0;
}

// One byte of an item, with the column it moves and the line ends it brings.
void sendByte(unsigned char byte) {
  if (byte == '\r') {
    lineEnd();
    return;
  }
  sendRaw(static_cast<char>(byte));
  if (byte >= 32) {
    if (++channel().column >= printerWidth) lineEnd();
  } else if (byte == 8 && channel().column > 0) {
    --channel().column;
  }
}

// The printer as a channel of print items; the statement ends with its line.
class PrinterItems final : public detail::PrintChannel {
 public:
  int width() const override { return printerWidth; }
  int column() const override { return channel().column; }
  void put(std::uint8_t byte) override { sendByte(byte); }
  void newLine() override { lineEnd(); }
  void endStatement() override { channel().selected = false; }
};

}  // namespace

void selectPrinter() { channel().selected = true; }

namespace detail {

PrintChannel* selectedPrinter() {
  static PrinterItems printer;
  return channel().selected ? &printer : nullptr;
}

int PrinterChannel::close() {
  // A print statement cut off by the end goes to the printer no more.
  selected = false;
  if (!open) return 0;
  // Closing may wait for the job to print: show what the program has shown so far. An
  // output found gone here is told again by the end's own calls, which act on it.
  static_cast<void>(session().flush());
  // Marked closed first: a failure while closing must not close it a second time.
  open = false;
  const platform::PrinterStatus status = platform::current().printer().close();
  noteFailure(status);
  return errorFor(status);
}

}  // namespace detail

}  // namespace console
