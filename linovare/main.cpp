/*
 * Passes console::run the routine, name, help and the polling way out.
 */
#include "console/command_line.hpp"
#include "linovare/linovare.hpp"
int main(int argc, char** argv) {
  return console::run({linovare::run, "linovare", linovare::helpText, linovare::pollWayOut}, argc,
                      argv);
}
