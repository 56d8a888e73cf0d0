// The key strings of a compiled terminfo entry (term(5)): the file's bytes in, the keys'
// names and strings out. Pure: the POSIX layer finds and reads the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/platform/keys.hpp"

namespace console::platform {

// Every key capability the entry sets: the standard ones, then the extended ones (kUP5
// and the like). A file that is not a compiled entry, or is cut
// short, gives what could be read before the fault, or nothing.
std::vector<KeyString> terminfoKeyStrings(std::string_view compiled);

// The largest compiled entry read (ncurses' own limit for an extended entry).
constexpr std::size_t maxTerminfoEntry = 32768;

}  // namespace console::platform
