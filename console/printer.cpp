// The printer channel: the printer's column, its line ends and print zones, and the
// device opened by the first byte sent.
#include "console/printer.hpp"

#include "console/platform/platform.hpp"
#include "console/screen.hpp"
#include "console/state.hpp"

namespace console {

namespace {

constexpr int printerWidth = 80;

struct PrinterChannel {
  bool open = false;  // the device has been opened (by the first byte sent)
  int column = 0;     // printable bytes since the last carriage return, 0 to 80
};
PrinterChannel channel;

int errorFor(platform::PrinterStatus status) {
  switch (status) {
    case platform::PrinterStatus::Ready: return 0;
    case platform::PrinterStatus::NotReady: return 24;
    case platform::PrinterStatus::Fault: return 25;
    case platform::PrinterStatus::OutOfPaper: return 27;
    case platform::PrinterStatus::IoError: return 57;
    case platform::PrinterStatus::Unavailable: return 68;
    case platform::PrinterStatus::Locked: return 70;
  }
  return 57;
}

void check(platform::PrinterStatus status) {
  if (status != platform::PrinterStatus::Ready) fatalError(errorFor(status));
}

void sendRaw(char byte) {
  platform::Printer& printer = platform::current().printer();
  if (!channel.open) {
    check(printer.open());
    channel.open = true;
  }
  check(printer.write(std::string_view(&byte, 1)));
}

void lineEnd() {
  sendRaw('\r');
  sendRaw('\n');
  channel.column = 0;
}

// One byte of an item, with the column it moves and the line ends it brings.
void sendByte(unsigned char byte) {
  if (byte == '\r') {
    lineEnd();
    return;
  }
  sendRaw(static_cast<char>(byte));
  if (byte >= 32) {
    if (++channel.column >= printerWidth) lineEnd();
  } else if (byte == 8 && channel.column > 0) {
    --channel.column;
  }
}

}  // namespace

void selectPrinter() { detail::state().printerSelected = true; }

namespace detail {

void resetPrinter() { channel = PrinterChannel{}; }

void closePrinter() {
  if (!channel.open) return;
  // Marked closed first: a failure while closing must not close it a second time.
  channel.open = false;
  check(platform::current().printer().close());
}

void printOnPrinter(const Text& itemText, PrintEnd end, bool fit) {
  const int length = static_cast<int>(itemText.size());
  if (fit && channel.column > 0 && length > printerWidth - channel.column) lineEnd();
  for (unsigned char c : itemText) sendByte(c);
  switch (end) {
    case PrintEnd::Stay: break;
    case PrintEnd::NextZone: {
      const int c = channel.column;
      const int s = zoneWidth - c % zoneWidth;
      if (printerWidth - c >= s + zoneWidth) {
        for (int i = 0; i < s; ++i) sendByte(' ');
      } else {
        lineEnd();
      }
      break;
    }
    case PrintEnd::NewLine: lineEnd(); break;
  }
}

}  // namespace detail

}  // namespace console
