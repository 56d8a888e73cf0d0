#include "calibro/calibro.hpp"

#include "console/clock.hpp"
#include "console/datafile.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace calibro {

using namespace console;

namespace {
// The module-level variables, every Number 0 and every Text empty at start; each run
// begins with a fresh set.
struct Calibration {
  Number pauseAnswer;   // the answer to the pause prompt; never used
  Number passCount;     // passes of the measuring loop
  Number clockNow;      // the latest clock reading inside the loop
  Number endTime;       // the clock reading at the start of the measurement plus 10
  Number startTime;     // the clock reading at the start of the measurement
  Number midnightMark;  // a reading below this one means the clock has passed midnight
  Text firstText;       // the answer to TEXT1
  Text secondText;      // the answer to TEXT2
};
Calibration calibration;

const Number measuringTime = 10;
const Number step = 1;
const Number startValue = 0;
const Number secondsPerDay = 86400;
const Number halfDay = 43200;
const Text settingsFile = "ondl.dat";
const Number settingsChannel = 1;
}  // namespace

void run() {
  calibration = {};

  startProgram("CALIBRO");
  clearScreen();
  setColor(9);
  printItem("The Ondara Setup program will calculate your computer's speed.", PrintEnd::NewLine);
  printItem("This will take 10 seconds.", PrintEnd::NewLine);
  inputLine("Press <Enter> to continue...", calibration.pauseAnswer);
  setColor(7);
  calibration.passCount = startValue;
  calibration.clockNow = startValue;
  calibration.endTime = startValue;
  clearScreen();
  calibration.startTime = timerSeconds();
  calibration.endTime = calibration.startTime + measuringTime;
  // The clock goes back to 0 at midnight, and a stall or a stop of the process may
  // carry the measurement across it without any reading near the end time. A reading
  // more than half a day below the one at the start (or at the last midnight) is the
  // next day: the end time moves a day back instead. A smaller step back of the clock,
  // as time synchronisation makes, is no midnight. Each pass is one clock reading, one
  // addition and two comparisons.
  calibration.midnightMark = calibration.startTime - halfDay;
  do {
    calibration.clockNow = timerSeconds();
    calibration.passCount = calibration.passCount + step;
    if (calibration.clockNow < calibration.midnightMark) [[unlikely]] {
      calibration.endTime = calibration.endTime - secondsPerDay;
      calibration.midnightMark = calibration.clockNow - halfDay;
    }
  } while (calibration.endTime > calibration.clockNow);
  inputLine("TEXT1", calibration.firstText);
  inputLine("TEXT2", calibration.secondText);
  openOutputFile(settingsFile, settingsChannel);
  writeItems(settingsChannel,
             {calibration.firstText, calibration.secondText, calibration.passCount});
  closeFile(settingsChannel);
  endProgram();
}

}  // namespace calibro
