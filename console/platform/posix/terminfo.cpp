#include "console/platform/posix/terminfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "console/platform/posix/system.hpp"
#include "console/platform/terminfo.hpp"

namespace console::platform::posix {

namespace {

// Where Debian's ncurses looks when TERMINFO_DIRS leaves it to its default.
constexpr std::string_view systemFolders[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folders in the order searched.
std::vector<std::string> searchFolders() {
  std::vector<std::string> folders;
  if (const std::string_view own = environment("TERMINFO"); !own.empty()) folders.emplace_back(own);
  if (const std::string_view home = environment("HOME"); !home.empty())
    folders.push_back(std::string(home) + "/.terminfo");
  std::string_view dirs = environment("TERMINFO_DIRS");
  bool defaults = dirs.empty();
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view one = dirs.substr(0, colon);
    if (one.empty()) {
      defaults = true;  // an empty part stands for the system's folders
    } else {
      folders.emplace_back(one);
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
    if (dirs.empty()) defaults = true;
  }
  if (defaults)
    for (std::string_view folder : systemFolders) folders.emplace_back(folder);
  return folders;
}

// A regular file's bytes, up to the largest entry; empty when it is none or larger.
std::string readEntry(const std::string& path) {
  const int fd = retryInterrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return {};
  std::string bytes;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::size_t>(info.st_size) <= maxTerminfoEntry) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n =
          retryInterrupted([&] { return ::read(fd, bytes.data() + got, bytes.size() - got); });
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string readTerminfoEntry(std::string_view term) {
  if (term.empty() || term.size() > 255 || term[0] == '.' ||
      term.find('/') != std::string_view::npos || term.find('\0') != std::string_view::npos)
    return {};
  // Entries lie under their first letter, or its code in hex (on file systems that do
  // not tell case).
  constexpr std::string_view digits = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const char hex[2] = {digits[first >> 4], digits[first & 15]};
  for (const std::string& folder : searchFolders()) {
    for (const std::string_view letter : {term.substr(0, 1), std::string_view(hex, 2)}) {
      std::string path = folder;
      path += '/';
      path += letter;
      path += '/';
      path += term;
      std::string bytes = readEntry(path);
      if (!bytes.empty()) return bytes;
    }
  }
  return {};
}

}  // namespace console::platform::posix
