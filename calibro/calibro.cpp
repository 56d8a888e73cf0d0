#include "calibro/calibro.hpp"

#include "console/clock.hpp"
#include "console/datafile.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace calibro {

using namespace console;

namespace {
Number pauseAnswer;  // the answer to the pause prompt; never used
Number passCount;    // passes of the measuring loop
Number clockNow;     // the latest clock reading inside the loop
Number endTime;      // the clock reading at the start of the measurement plus 10
Number startTime;    // the clock reading at the start, for a measurement across midnight
Text firstText;      // the answer to TEXT1
Text secondText;     // the answer to TEXT2

const Number measuringTime = 10;
const Number step = 1;
const Number startValue = 0;
const Number lastReading = 86399.99f;  // the clock's largest value, just before midnight
const Number secondsPerDay = 86400;
const Text settingsFile = "ondl.dat";
const Number settingsChannel = 1;
}  // namespace

void run() {
  pauseAnswer = 0;
  passCount = 0;
  clockNow = 0;
  endTime = 0;
  startTime = 0;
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
  // The clock goes back to 0 at midnight, so an end time past its largest reading is
  // never reached. Such a measurement first counts passes until the clock has gone
  // round (a reading below the start), then measures the rest against the end time
  // less one day. Every pass, in either loop, is one clock reading, one addition and
  // one comparison.
  if (endTime > lastReading) {
    do {
      clockNow = timerSeconds();
      passCount = passCount + step;
    } while (clockNow >= startTime);
    endTime = endTime - secondsPerDay;
  }
  // Usually clockNow is still 0 here, so the first pass always runs; after midnight the
  // pass that saw the clock go round may already have reached the end.
  while (endTime > clockNow) {
    clockNow = timerSeconds();
    passCount = passCount + step;
  }
  inputLine("TEXT1", firstText);
  inputLine("TEXT2", secondText);
  openOutputFile(settingsFile, settingsChannel);
  writeItems(settingsChannel, {firstText, secondText, passCount});
  closeFile(settingsChannel);
  endProgram();
}

}  // namespace calibro
