/*
 * Starts the planner through console::run, whose result becomes the exit status.
 */
#include "console/command_line.hpp"
#include "fiscora/fiscora.hpp"
int main(int argc, char** argv) {
  return console::run({fiscora::run, "fiscora", fiscora::helpText}, argc, argv);
}
