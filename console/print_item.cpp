/*
 * Sends a print item's bytes to the statement's channel, then pads or breaks the line from the
 * column they left.
 */
#include "console/print_item.hpp"

#include "console/printer_channel.hpp"
#include "console/screen_writes.hpp"

namespace console::detail {

PrintChannel& statementChannel() {
  if (PrintChannel* printer = selectedPrinter()) return *printer;
  return screenChannel();
}

void placeItem(PrintChannel& channel, const Text& itemText, PrintEnd end, bool fit) {
  const int width = channel.width();
  const int length = static_cast<int>(itemText.size());
  if (fit && channel.column() > 0 && length > width - channel.column()) channel.newLine();
  for (unsigned char c : itemText) channel.put(c);
  switch (end) {
    case PrintEnd::Stay: break;
    case PrintEnd::NextZone: {
      // To the next zone while a whole zone is left after it, else to the next line.
      const int c = channel.column();
      const int s = zoneWidth - c % zoneWidth;
      // At width 80, column 50 gets 6 spaces; column 60 needs 10 + 14 but has 20 left, so the line
      // ends.
      if (width - c >= s + zoneWidth) {
        for (int i = 0; i < s; ++i) channel.put(' ');
      } else if (c != 0) {
        channel.newLine();
      }
      break;
    }
    case PrintEnd::NewLine:
      channel.newLine();
      // On the printer this drops the selection, so later items go to the screen until
      // selectPrinter runs again.
      channel.endStatement();
      break;
  }
}

}  // namespace console::detail
