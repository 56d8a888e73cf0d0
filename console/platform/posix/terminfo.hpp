// Finding the terminal's compiled terminfo entry where ncurses looks for it.
#pragma once

#include <string>
#include <string_view>

namespace console::platform::posix {

// The compiled entry (term(5)) of the terminal type named, from $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS and the system's folders, the first found; empty when none is, or the
// name cannot be a terminal type's (it holds a '/' or starts with a '.').
std::string readTerminfoEntry(std::string_view term);

}  // namespace console::platform::posix
