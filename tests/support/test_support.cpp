/*
 * Gives each test a temporary working folder and a newly installed fake platform, and builds the
 * text that tests expect. The report matchers share one pattern builder, while printed output goes
 * from rows of items through the zone layout to bytes. A lambda reaches the program runner through
 * file-level pointers, because the routine handed over is a plain function that cannot capture.
 */
#include "support/test_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/graphics.hpp"

namespace testing_support {

void ConsoleTest::SetUp() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) previousFolder_ = cwd;
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/zoltest.XXXXXX";
  folder = mkdtemp(pattern);
  // FAIL returns at once, leaving fake null; GoogleTest then skips the test body but still calls
  // TearDown.
  if (chdir(folder.c_str()) != 0) FAIL() << "cannot enter " << folder;
  fake = &console::fake::install();
}

void ConsoleTest::TearDown() {
  // Step out before deleting, or the process would be left in a removed folder.
  if (!previousFolder_.empty() && chdir(previousFolder_.c_str()) != 0) ADD_FAILURE();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

Pixels litPixels() {
  Pixels lit;
  for (int y = 0; y < console::pixelHeight; ++y)
    for (int x = 0; x < console::pixelWidth; ++x)
      if (int c = console::pixelScreen().at(x, y)) lit[{x, y}] = c;
  return lit;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string reportLinePattern(std::string_view message, std::string_view module) {
  std::string pattern;
  for (char c : message) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  std::string padded(module);
  // Only pads: "QOD" gains five blanks, while a name longer than 8 keeps its full length.
  padded.resize(std::max<std::size_t>(padded.size(), 8), ' ');
  return pattern + " in module " + padded + " at address [0-9A-F]{4}:[0-9A-F]{4}";
}

::testing::Matcher<const std::string&> reportLine(std::string_view message,
                                                  std::string_view module) {
  return ::testing::MatchesRegex(reportLinePattern(message, module));
}

::testing::Matcher<const std::string&> containsReportLine(std::string_view message,
                                                          std::string_view module) {
  return ::testing::ContainsRegex(reportLinePattern(message, module));
}

std::string zoneLine(const std::vector<std::string>& items) {
  constexpr std::size_t zone = 14, width = 80;
  std::string lines, line;
  for (std::size_t i = 0; i < items.size(); ++i) {
    line += items[i];
    if (i + 1 == items.size()) break;
    // The next zone starts strictly after the text: 5 characters pad to 14, but exactly 14 pad to
    // 28.
    const std::size_t next = (line.size() / zone + 1) * zone;
    // A zone starting at 56 ends at 70 and fits; one starting at 70 would need 84, so the line
    // breaks.
    if (next + zone <= width) {
      line.resize(next, ' ');
    } else {
      lines += line + "\r\n";
      line.clear();
    }
  }
  return lines + line + "\r\n";
}

PrintedLines fiscoraPrintout(const std::string& salary, const std::vector<PrintedExpense>& expenses,
                             const std::vector<std::string>& balances) {
  PrintedLines lines = {
      {"", "WEEK1", "WEEK2", "WEEK3", "WEEK4"}, {}, {"SALARY", salary, salary, salary, salary}, {}};
  for (std::size_t n = 0; n < 15; ++n) {
    std::vector<std::string> line = {"", " 0 ", " 0 ", " 0 ", " 0 "};
    if (n < expenses.size()) {
      line[0] = expenses[n].description;
      // Column 0 holds the description, so the week, 1 to 4, is the index itself.
      line[static_cast<std::size_t>(expenses[n].week)] = expenses[n].amount;
    }
    lines.push_back(line);
  }
  lines.push_back({"TOTAL"});
  lines.back().insert(lines.back().end(), balances.begin(), balances.end());
  return lines;
}

std::string printerBytes(const PrintedLines& lines) {
  std::string bytes;
  for (const auto& items : lines) bytes += items.empty() ? "\r\n" : zoneLine(items);
  return bytes;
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

int runInProgram(const std::function<void()>& body, const char* module) {
  currentBody = &body;
  currentModule = module;
  const int status = console::run(bodyRoutine);
  // The body may be a temporary that dies after the call, so no pointer to it is kept.
  currentBody = nullptr;
  return status;
}

}  // namespace testing_support
