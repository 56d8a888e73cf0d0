#include "console/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "console/platform/platform.hpp"
#include "console/screen.hpp"
#include "console/session.hpp"

namespace console {

const std::string_view suiteVersion = ZOL_SUITE_VERSION;

std::optional<std::string> commandLineAnswer(const Program& program,
                                             std::span<char* const> arguments) {
  for (const char* argument : arguments) {
    const std::string_view a = argument;
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      const std::string name(program.name);
      return "Usage: " + name + " [--help | --version]\n" + std::string(program.help) +
             "\nOptions:\n"
             "  -h, --help  show this help and exit\n"
             "  --version   show the version and exit\n"
             "Other arguments are ignored.\n"
             "\nManual: " +
             manualCommand(name, platform::executablePath()) + "\n";
    }
    if (a == "--version") {
      return std::string(program.name) + " (ZOL console suite) " + std::string(suiteVersion) + "\n";
    }
  }
  return std::nullopt;
}

std::string manualCommand(std::string_view name, const std::string& executable) {
  const std::string page(name);
  if (executable.empty()) return "man " + page;
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  const std::filesystem::path installed = folder / "../share/man/man1" / (page + ".1.gz");
  const std::filesystem::path source =
      (folder / "../../../doc/man" / (page + ".1")).lexically_normal();
  if (!platform::isFile(installed.string()) && platform::isFile(source.string()))
    return "man " + source.string();
  return "man " + page;
}

int run(const Program& program, int argc, char** argv) {
  const std::span<char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
  const std::optional<std::string> answer = commandLineAnswer(program, arguments);
  if (!answer) {
    detail::setPollWayOut(program.pollWayOut);
    return run(program.routine);
  }
  errno = 0;
  const bool written = std::fwrite(answer->data(), 1, answer->size(), stdout) == answer->size();
  if (std::fflush(stdout) == 0 && written) return 0;
  // As other command-line tools do: `qod --help >/dev/full` is an error, not a success.
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.name.size()),
               program.name.data(), std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

}  // namespace console
