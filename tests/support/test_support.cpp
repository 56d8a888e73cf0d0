#include "support/test_support.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace testing_support {

void ConsoleTest::SetUp() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) previousFolder_ = cwd;
  char pattern[] = "/tmp/zoltest.XXXXXX";
  folder = mkdtemp(pattern);
  if (chdir(folder.c_str()) != 0) FAIL() << "cannot enter " << folder;
  fake = &console::fake::install();
}

void ConsoleTest::TearDown() {
  if (!previousFolder_.empty() && chdir(previousFolder_.c_str()) != 0) ADD_FAILURE();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

int ConsoleTest::run(void (*routine)()) { return console::fake::runProgram(routine); }

namespace {
const std::function<void()>* currentBody = nullptr;
const char* currentModule = "TEST";
void bodyRoutine() {
  console::startProgram(currentModule);
  (*currentBody)();
  console::endProgram();
}
}  // namespace

void runInProgram(const std::function<void()>& body, const char* module) {
  currentBody = &body;
  currentModule = module;
  console::run(bodyRoutine);
  currentBody = nullptr;
}

}  // namespace testing_support
