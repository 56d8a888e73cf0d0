// CALIBRO on the fake platform: the screens, the measuring loop against a clock that
// advances by one hundredth per reading, and the settings file.
#include "calibro/calibro.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using testing_support::ConsoleTest;
using testing_support::fileBytes;

class CalibroTest : public ConsoleTest {
 protected:
  // Runs CALIBRO with the clock at `start` hundredths, one hundredth per reading.
  void runFrom(std::int32_t start, const char* keys) {
    fake->clock().hundredths = start;
    fake->clock().stepPerRead = 1;
    fake->terminal().type(keys);
    EXPECT_EQ(run(calibro::run), 0);
  }
  std::uint8_t colourAt(int r, int c) const {
    return console::textScreen().cell(r, c).attribute & 15;
  }
};

TEST_F(CalibroTest, MeasuresTenSecondsAndWritesTheRecord) {
  std::string introduction;
  bool checked = false;
  fake->terminal().onWait = [&] {
    if (checked) return;
    checked = true;
    for (int r = 1; r <= 4; ++r) introduction += row(r) + "|";
    EXPECT_EQ(colourAt(1, 1), 9);
    EXPECT_EQ(colourAt(3, 1), 9);
    fake->terminal().type("<enter>PC<enter>1<enter>");
  };
  runFrom(3600 * 100, "");
  EXPECT_EQ(introduction,
            "The Ondara Setup program will calculate your computer's speed.|"
            "This will take 10 seconds.|Press <Enter> to continue...?|"
            "|");
  // 1000 hundredths after the start reading; every pass one reading, nothing else.
  EXPECT_EQ(fileBytes("ondl.dat"), "\"PC\",\"1\",1000\r\n");
  EXPECT_EQ(fake->clock().reads, 1 + 1000);
  EXPECT_EQ(row(1), "TEXT1? PC");
  EXPECT_EQ(row(2), "TEXT2? 1");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(colourAt(1, 1), 7);
  EXPECT_EQ(colourAt(2, 1), 7);
}

TEST_F(CalibroTest, MeasurementAcrossMidnightEnds) {
  struct Case {
    const char* name;
    std::int32_t start;
    long long passes;
    std::map<long long, std::int32_t> jumps;  // reading number -> what the clock shows then
  };
  const Case cases[] = {
      {"just after the last ten seconds begin", 8640000 - 1000, 1000, {}},
      {"five seconds before", 8640000 - 500, 1000, {}},
      // 86399.99 is 86399.9921875 as a Number: the end after midnight lies just past 9.99.
      {"at the last reading", 8640000 - 1, 1001, {}},
      {"ending just before midnight", 8640000 - 1001, 1000, {}},
      // The end time is the clock's last reading, and no reading falls on it.
      {"a start at 86389.99, the next reading after midnight", 8640000 - 1001, 1, {{2, 5}}},
      {"a stall in the last hundredth before the end", 8640000 - 1001, 1000, {{1001, 1}}},
      {"a stall of several seconds across midnight", 8640000 - 500, 301, {{202, 400}}},
      {"stopped before midnight, continued after it", 8640000 - 2000, 4, {{5, 6000}}},
      // A step back of the clock (time synchronisation) is no midnight: the measurement
      // runs until the clock reaches the end time once more.
      {"the clock set back by two seconds", 100000, 1201, {{300, 100098}}},
      // ... also back to below the reading at the start: still no midnight.
      {"the clock set back below the start", 100000, 1399, {{300, 99900}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = &console::fake::install();
    fake->clock().jumps = c.jumps;
    runFrom(c.start, "<enter>a<enter>b<enter>");
    EXPECT_EQ(fileBytes("ondl.dat"), "\"a\",\"b\"," + std::to_string(c.passes) + "\r\n");
    EXPECT_EQ(fake->clock().reads, 1 + c.passes);
  }
}

TEST_F(CalibroTest, EmptyTextsAndASecondRunReplacesTheFirst) {
  runFrom(0, "<enter>a much longer first text<enter>and a second one<enter>");
  fake = &console::fake::install();
  runFrom(0, "<enter><enter><enter>");
  EXPECT_EQ(fileBytes("ondl.dat"), "\"\",\"\",1000\r\n");
}

TEST_F(CalibroTest, SettingsFileFailuresEndInTheReport) {
  struct Case {
    const char* name;
    void (*prepare)();
    const char* message;
  };
  const Case cases[] = {
      {"a directory named ondl.dat", [] { std::filesystem::create_directory("ondl.dat"); },
       "Path/File access error"},
      {"a name that leads to a full medium",
       [] { std::filesystem::create_symlink("/dev/full", "ondl.dat"); }, "Disk full"},
      {"the current directory removed meanwhile",
       [] {
         std::filesystem::create_directory("gone");
         std::filesystem::current_path("gone");
         std::filesystem::remove("../gone");
       },
       "Path not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("ondl.dat");
    c.prepare();
    fake = &console::fake::install();
    runFrom(0, "<enter>x<enter>y<enter>");
    EXPECT_THAT(console::textScreen().dump(),
                testing_support::containsReportLine(c.message, "CALIBRO"));
  }
}

}  // namespace
