// What the terminal offers: the queries sent at start and the reading of their replies.
#include <cstdlib>

#include "console/platform/render.hpp"

namespace console::platform {

namespace {
std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

std::string featureQueries() { return featureQueries(environment("TERM")); }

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

TerminalFeatures featuresFromReplies(const Replies& replies) {
  return featuresFromReplies(replies, environment("TERM"), environment("COLORTERM"));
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
