/*
 * Passes the calibration routine, its name and help to console::run.
 */
#include "calibro/calibro.hpp"
#include "console/command_line.hpp"
int main(int argc, char** argv) {
  return console::run({calibro::run, "calibro", calibro::helpText}, argc, argv);
}
