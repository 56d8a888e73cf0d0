// Stub: replaced by the POSIX files.
#include "console/platform/platform.hpp"

namespace console::platform {
namespace {
class NoFiles final : public Files {
 public:
  int resolve(const std::string& name, std::string& fullName) override {
    fullName = name;
    return 0;
  }
  int open(const std::string&, int&) override { return 67; }
  int cut(int) override { return 0; }
  int write(int, std::string_view) override { return 57; }
  int close(int) override { return 0; }
  bool sameFile(int, int) override { return false; }
};
}  // namespace
std::unique_ptr<Files> makePosixFiles() { return std::make_unique<NoFiles>(); }
}  // namespace console::platform
