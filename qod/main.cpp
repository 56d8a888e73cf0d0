/*
 * Passes the check, its name and help to console::run.
 */
#include "console/command_line.hpp"
#include "qod/qod.hpp"
int main(int argc, char** argv) {
  return console::run({qod::run, "qod", qod::helpText}, argc, argv);
}
