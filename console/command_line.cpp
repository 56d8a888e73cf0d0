/*
 * Decides from the arguments whether to print a text or start the program. The run function asks
 * commandLineAnswer first: a text goes to standard output, and no text leads to the program's
 * routine. The help ends with the line from manualCommand, which builds two candidate page paths
 * with joined and looks for them on disk.
 */
#include "console/command_line.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

namespace {

// FOLDER/RELATIVE with its "." and ".." steps taken out by their names alone, as the
// page is shown to a person. (Done by hand: the library's path type would bring the
// whole stream and locale machinery into every program.)
std::string joined(std::string_view folder, std::string_view relative) {
  // The added slash keeps path non-empty, so front() is valid. An empty folder, as from "/qod",
  // makes the path absolute.
  const std::string path = std::string(folder) + "/" + std::string(relative);
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> steps;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    // The steps are views into path, so path must stay unchanged until they are put together
    // again.
    const std::string_view step(path.data() + start, slash - start);
    start = slash + 1;
    if (step.empty() || step == ".") continue;
    // A ".." takes back the named step before it: "/usr/bin" with "../share" gives "/usr/share".
    // In a relative path with nothing left to take back it is kept, so "." with "../doc" gives
    // "../doc".
    if (step == ".." && !steps.empty() && steps.back() != "..") {
      steps.pop_back();
    } else if (step != ".." || !absolute) {  // the root's ".." is the root
      steps.push_back(step);
    }
  }
  std::string normal = absolute ? "/" : "";
  for (const std::string_view step : steps) {
    if (!normal.empty() && normal.back() != '/') normal += '/';
    normal += step;
  }
  return normal.empty() ? "." : normal;
}

}  // namespace

std::string manualCommand(std::string_view name, const std::string& executable) {
  const std::string page(name);
  if (executable.empty()) return "man " + page;
  const std::size_t slash = executable.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? "." : std::string_view(executable).substr(0, slash);
  const std::string installed = joined(folder, "../share/man/man1/" + page + ".1.gz");
  const std::string source = joined(folder, "../../../doc/man/" + page + ".1");
  // The source page is named only when it exists and the installed one does not; with neither on
  // disk the plain name is used.
  if (!platform::isFile(installed) && platform::isFile(source)) return "man " + source;
  return "man " + page;
}

int run(const Program& program, int argc, char** argv) {
  // With argc 0 there is no program name to step over, so the span starts at argv and is empty.
  const std::span<char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
  const std::optional<std::string> answer = commandLineAnswer(program, arguments);
  if (!answer) {
    detail::setPollWayOut(program.pollWayOut);
    return run(program.routine);
  }
  // Cleared so that an older error is not reported below; if it is still 0 after a failure, EIO
  // stands in.
  errno = 0;
  const bool written = std::fwrite(answer->data(), 1, answer->size(), stdout) == answer->size();
  // Output may sit in the buffer until the flush, so a full fwrite count alone does not prove
  // success.
  if (std::fflush(stdout) == 0 && written) return 0;
  // As other command-line tools do: `qod --help >/dev/full` is an error, not a success.
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.name.size()),
               program.name.data(), std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

}  // namespace console
