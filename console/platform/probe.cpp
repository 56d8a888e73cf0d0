// What the terminal offers: the queries sent at start, the reading of their replies,
// and the features they tell.
#include "console/platform/probe.hpp"

namespace console::platform {

std::string featureQueries(std::string_view term) {
  constexpr std::string_view primaryAttributes = "\x1b[c";
  // The Linux console has none of these, and its parser would print the tails of the
  // ones it does not know (the "p" of DECRQM, the body of an APC) on the screen.
  if (term == "linux") return std::string(primaryAttributes);
  std::string queries;
  queries += "\x1b[?u";                                     // kitty keyboard flags
  queries += "\x1b[?2026$p";                                // synchronized output
  queries += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";  // kitty graphics
  queries += "\x1b[?1;1;0S";                                // sixel colour registers
  queries += "\x1b[16t";                                    // cell size in pixels
  queries += primaryAttributes;  // answered by every terminal, so it comes last
  return queries;
}

void ReplyReader::takeMarked(char marker, std::string_view body, std::string_view intermediates,
                             char final) {
  if (!probing_) return;  // typed, pasted or too late: no reply changes what we know
  const Parameters p(body);
  if (marker == '>') {
    if (final == 'c' && intermediates.empty())  // DA2
      replies_.secondaryAttributeParameters = std::string(body);
    return;
  }
  if (marker != '?') return;
  if (final == 'c' && intermediates.empty()) {  // DA1, the last of the start's replies
    replies_.primaryAttributes = true;
    replies_.primaryAttributeParameters = std::string(body);
    probing_ = false;
  } else if (final == 'y' && intermediates == "$") {  // DECRPM
    if (p[0] == 2026 && p[1] >= 0) replies_.synchronizedOutput = p[1];
  } else if (final == 'u' && intermediates.empty()) {  // kitty keyboard flags
    replies_.kittyKeyboardFlags = p[0] < 0 ? 0 : p[0];
  } else if (final == 'S' && intermediates.empty() && p[1] == 0) {  // XTSMGRAPHICS
    if (p[0] == 1 && p[2] >= 0) replies_.sixelRegisters = p[2];
    if (p[0] == 2 && p[2] >= 0 && p[3] >= 0) {
      replies_.graphicsWidth = p[2];
      replies_.graphicsHeight = p[3];
    }
  }
}

bool ReplyReader::takeCursorReport(const Parameters& p) {
  if (cursorReportsDue_ == 0 || p.count != 2) return false;
  --cursorReportsDue_;
  replies_.cursorRow = p[0];
  replies_.cursorColumn = p[1];
  return true;
}

void ReplyReader::takeWindowReport(const Parameters& p) {
  if (p[0] != 6 || p.count < 3 || (!probing_ && cellSizeReportsDue_ == 0)) return;
  if (cellSizeReportsDue_ > 0) --cellSizeReportsDue_;
  if (p[1] >= 1 && p[1] <= maxCellPixels && p[2] >= 1 && p[2] <= maxCellPixels) {
    replies_.cellHeight = p[1];
    replies_.cellWidth = p[2];
  }
}

void ReplyReader::takeString(char introducer, std::string_view body) {
  if (!probing_) return;  // the only strings we take are replies to the start's queries
  if (introducer == 'P' && body.starts_with(">|")) {  // XTVERSION
    replies_.terminalVersion = std::string(body.substr(2));
  } else if (introducer == '_' && body.starts_with('G')) {  // kitty graphics: G keys ; message
    const std::size_t semicolon = body.find(';');
    const std::string_view keys =
        body.substr(1, semicolon == std::string_view::npos ? body.npos : semicolon - 1);
    const std::string_view message =
        semicolon == std::string_view::npos ? std::string_view{} : body.substr(semicolon + 1);
    bool ours = false;
    for (std::size_t from = 0; from <= keys.size();) {
      const std::size_t comma = std::min(keys.find(',', from), keys.size());
      if (keys.substr(from, comma - from) == "i=31") ours = true;
      from = comma + 1;
    }
    if (ours && message == "OK") replies_.kittyGraphics = true;
  }
  // OSC replies (colours and the like) and other strings: swallowed
}

TerminalFeatures featuresFromReplies(const Replies& replies, std::string_view term,
                                     std::string_view colorTerm) {
  TerminalFeatures features;
  features.kittyKeyboard = replies.kittyKeyboardFlags.has_value();
  // Direct colour cannot be asked reliably; the terminals that have it say so in
  // COLORTERM, and every terminal with the kitty keyboard protocol has it too.
  features.trueColor = colorTerm == "truecolor" || colorTerm == "24bit" || features.kittyKeyboard;
  features.synchronizedOutput = replies.synchronizedOutput == 1 || replies.synchronizedOutput == 2;
  // Sixel is attribute 4 of DA1; the first parameter is the terminal's class, not an attribute.
  std::string_view attributes = replies.primaryAttributeParameters;
  const std::size_t firstEnd = attributes.find(';');
  attributes =
      firstEnd == std::string_view::npos ? std::string_view{} : attributes.substr(firstEnd + 1);
  while (!attributes.empty()) {
    const std::size_t end = attributes.find(';');
    if (attributes.substr(0, end) == "4") features.sixel = true;
    attributes = end == std::string_view::npos ? std::string_view{} : attributes.substr(end + 1);
  }
  features.kittyGraphics = replies.kittyGraphics;
  // The console answers DA1 as ?6c like many emulators; TERM is its reliable mark.
  features.linuxConsole = term == "linux";
  return features;
}

}  // namespace console::platform
