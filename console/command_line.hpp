// The command line of a program: `--help` (or `-h`) and `--version`, the options a Linux
// user tries first. Every other argument is ignored, and without one the program runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace console {

struct Program {
  void (*routine)();
  std::string_view name;  // the executable's name, lower case
  std::string_view help;  // what --help tells between the usage line and the options
  // How a screen that polls for keys is left, for the notice of a window too small.
  std::string_view pollWayOut = {};
};

// The suite's version, as the Debian package has it.
extern const std::string_view suiteVersion;

// What the arguments (argv without the program's own name) ask to be printed: the help or
// the version line, whichever option comes first; nothing when the program is to run.
// Arguments after "--" are no options.
std::optional<std::string> commandLineAnswer(const Program& program,
                                             std::span<char* const> arguments);

// The command that opens the program's manual page: `man NAME` where the program is
// installed, the page in the source tree where it runs from a build of that tree
// (build/PRESET/NAME/NAME beside doc/man/NAME.1).
std::string manualCommand(std::string_view name, const std::string& executable);

// main's body: prints the answer to the command line on standard output and returns 0
// (1 when it cannot be written) without touching the terminal; otherwise runs the routine.
int run(const Program& program, int argc, char** argv);

}  // namespace console
