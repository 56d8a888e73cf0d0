// CALIBRO, the speed calibration setup.
#pragma once

#include <string_view>

namespace calibro {

// The main routine.
void run();
// What `calibro --help` prints between the usage line and the options.
inline constexpr std::string_view helpText =
    R"(Measures the computer's speed: for ten seconds it counts the passes of a loop,
then asks for two lines of text and writes them and the count to the settings
file ondl.dat in the current directory, replacing what was there.

Keys and ways out:
  Enter       starts the measurement, then answers TEXT1 and TEXT2; the
              program ends when ondl.dat is written
  Ctrl+C      at a prompt ends it at once, without writing ondl.dat:
              "*Break*", then any key returns to the shell; typed while it
              measures, it acts at TEXT1

File:
  ondl.dat    one record: "TEXT1","TEXT2",count, then CR LF
)";

}  // namespace calibro
