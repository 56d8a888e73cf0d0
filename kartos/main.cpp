/*
 * Passes the routine, name and help text to console::run.
 */
#include "console/command_line.hpp"
#include "kartos/kartos.hpp"
int main(int argc, char** argv) {
  return console::run({kartos::run, "kartos", kartos::helpText}, argc, argv);
}
