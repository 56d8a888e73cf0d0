#include "calibro/calibro.hpp"

#include "console/clock.hpp"
#include "console/datafile.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace calibro {

using namespace console;

namespace {
Number pauseAnswer;   // the answer to the pause prompt; never used
Number passCount;     // passes of the measuring loop
Number clockNow;      // the latest clock reading inside the loop
Number endTime;       // the clock reading at the start of the measurement plus 10
Number startTime;     // the clock reading at the start of the measurement
Number midnightMark;  // a reading below this one means the clock has passed midnight
Text firstText;       // the answer to TEXT1
Text secondText;      // the answer to TEXT2

const Number measuringTime = 10;
const Number step = 1;
const Number startValue = 0;
const Number secondsPerDay = 86400;
const Number halfDay = 43200;
const Text settingsFile = "ondl.dat";
const Number settingsChannel = 1;
}  // namespace

void run() {
  pauseAnswer = 0;
  passCount = 0;
  clockNow = 0;
  endTime = 0;
  startTime = 0;
  midnightMark = 0;
  firstText.clear();
  secondText.clear();

  startProgram("CALIBRO");
  clearScreen();
  setColor(9);
  printItem("The Ondara Setup program will calculate your computer's speed.", PrintEnd::NewLine);
  printItem("This will take 10 seconds.", PrintEnd::NewLine);
  inputLine("Press <Enter> to continue...", pauseAnswer);
  setColor(7);
  passCount = startValue;
  clockNow = startValue;
  endTime = startValue;
  clearScreen();
  startTime = timerSeconds();
  endTime = startTime + measuringTime;
  // The clock goes back to 0 at midnight, and a stall or a stop of the process may
  // carry the measurement across it without any reading near the end time. A reading
  // more than half a day below the one at the start (or at the last midnight) is the
  // next day: the end time moves a day back instead. A smaller step back of the clock,
  // as time synchronisation makes, is no midnight. Each pass is one clock reading, one
  // addition and two comparisons.
  midnightMark = startTime - halfDay;
  do {
    clockNow = timerSeconds();
    passCount = passCount + step;
    if (clockNow < midnightMark) [[unlikely]] {
      endTime = endTime - secondsPerDay;
      midnightMark = clockNow - halfDay;
    }
  } while (endTime > clockNow);
  inputLine("TEXT1", firstText);
  inputLine("TEXT2", secondText);
  openOutputFile(settingsFile, settingsChannel);
  writeItems(settingsChannel, {firstText, secondText, passCount});
  closeFile(settingsChannel);
  endProgram();
}

}  // namespace calibro
