#include "console/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/screen.hpp"

namespace console {

const std::string_view suiteVersion = ZOL_SUITE_VERSION;

std::optional<std::string> commandLineAnswer(const Program& program,
                                             std::span<char* const> arguments) {
  for (const char* argument : arguments) {
    const std::string_view a = argument;
    if (a == "--") break;
    if (a == "--help") {
      const std::string name(program.name);
      return "Usage: " + name + " [--help | --version]\n" + std::string(program.help) +
             "\nOptions:\n"
             "  --help      show this help and exit\n"
             "  --version   show the version and exit\n"
             "Other arguments are ignored.\n"
             "\nManual: man " +
             name + "\n";
    }
    if (a == "--version") {
      return std::string(program.name) + " (ZOL console suite) " + std::string(suiteVersion) + "\n";
    }
  }
  return std::nullopt;
}

int run(const Program& program, int argc, char** argv) {
  const std::span<char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
  const std::optional<std::string> answer = commandLineAnswer(program, arguments);
  if (!answer) return run(program.routine);
  errno = 0;
  const bool written = std::fwrite(answer->data(), 1, answer->size(), stdout) == answer->size();
  if (std::fflush(stdout) == 0 && written) return 0;
  // As other command-line tools do: `qod --help >/dev/full` is an error, not a success.
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.name.size()),
               program.name.data(), std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

}  // namespace console
