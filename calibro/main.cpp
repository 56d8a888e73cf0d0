#include "calibro/calibro.hpp"
#include "console/screen.hpp"
int main() { return console::run(calibro::run); }
