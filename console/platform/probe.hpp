// What the terminal offers: the queries sent at start, the reading of their replies,
// and the features the replies tell. Pure: the bytes come from the key decoder, TERM
// and COLORTERM from the POSIX layer.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/platform/parameters.hpp"

namespace console::platform {

// The largest cell a terminal may report, in pixels: more is no real font, and the size
// is taken as unknown.
constexpr int maxCellPixels = 1024;

// What the terminal told us in reply to our queries. Each number is bounded: a cell
// size is 1 to maxCellPixels or not known (0), every other number at most 65535.
struct Replies {
  bool primaryAttributes = false;          // DA1 arrived: every earlier query has had its chance
  std::string primaryAttributeParameters;  // e.g. "64;1;2;6;9"
  std::optional<int> kittyKeyboardFlags;
  bool kittyGraphics = false;
  std::optional<int> synchronizedOutput;  // the DECRQM state for 2026
  std::optional<int> sixelRegisters;
  int cellWidth = 0, cellHeight = 0;
  int graphicsWidth = 0, graphicsHeight = 0;
  std::string secondaryAttributeParameters;  // DA2, e.g. "1;4000;29"
  std::string terminalVersion;               // XTVERSION, e.g. "xterm(379)"
  int cursorRow = 0, cursorColumn = 0;       // the last cursor position report
  friend bool operator==(const Replies&, const Replies&) = default;
};

// The replies to our queries, taken only while their query is outstanding: the same
// bytes typed or pasted at any other time are keys or nothing, and change no reply.
class ReplyReader {
 public:
  // The start's queries were sent: their replies are taken until the primary device
  // attributes arrive (asked last, answered by every terminal) or the wait for them ends.
  void expectStartReplies() { probing_ = true; }
  // The wait for the start's replies is over: any that come later are dropped.
  void endStartReplies() { probing_ = false; }
  // Every query's time is up: no reply is due any more.
  void expireReplies() {
    probing_ = false;
    cellSizeReportsDue_ = cursorReportsDue_ = 0;
  }
  // The start's replies are still due (their last one, the device attributes, has not come).
  bool startRepliesDue() const { return probing_; }
  // A reply to one of our queries is still due.
  bool repliesDue() const { return probing_ || cellSizeReportsDue_ > 0 || cursorReportsDue_ > 0; }
  // A cell-size query (CSI 16t) was sent on its own: the next cell-size report is its answer.
  void expectCellSizeReport() { cellSizeReportsDue_ = std::min(cellSizeReportsDue_ + 1, maxDue); }
  // A cursor position request was sent: the next CSI row;column R is its answer.
  void expectCursorReport() { cursorReportsDue_ = std::min(cursorReportsDue_ + 1, maxDue); }

  // A control sequence with a private marker (? or >) before its parameters: a reply when
  // one is due, else nothing. `body` is what follows the marker.
  void takeMarked(char marker, std::string_view body, std::string_view intermediates, char final);
  // CSI row;column R: true when it was taken as the cursor report asked for.
  bool takeCursorReport(const Parameters& p);
  // CSI 6;height;width t: the cell size, when one was asked for.
  void takeWindowReport(const Parameters& p);
  // A DCS or APC string (XTVERSION, kitty graphics' answer) while the start's are due.
  void takeString(char introducer, std::string_view body);

  const Replies& replies() const { return replies_; }

 private:
  // Queries sent on their own and not yet answered (a few at most: a terminal that
  // never answers must not leave an unbounded count).
  static constexpr int maxDue = 4;
  Replies replies_;
  bool probing_ = false;
  int cellSizeReportsDue_ = 0;
  int cursorReportsDue_ = 0;
};

// What the terminal offers, learnt from its replies at start.
struct TerminalFeatures {
  bool trueColor = false;      // exact 24-bit PC palette
  bool kittyKeyboard = false;  // pushed at start, popped at the end
  bool synchronizedOutput = false;
  // The Linux console: its own cursor shapes, no bright backgrounds; SGR 90-97 also turn
  // on an intensity that 30-37 keep; the cursor drawn in the foreground of its cell.
  bool linuxConsole = false;
  bool sixel = false;
  bool kittyGraphics = false;
  friend bool operator==(const TerminalFeatures&, const TerminalFeatures&) = default;
};

// The queries sent at start to a terminal of that TERM when standard input and output
// are the same terminal, ending with a primary device attributes request, which every
// terminal answers: its reply tells that the others have had their chance.
std::string featureQueries(std::string_view term);
// What the replies, and TERM and COLORTERM for what cannot be asked, say the terminal has.
TerminalFeatures featuresFromReplies(const Replies& replies, std::string_view term,
                                     std::string_view colorTerm);

}  // namespace console::platform
