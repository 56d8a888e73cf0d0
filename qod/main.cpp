#include "console/screen.hpp"
#include "qod/qod.hpp"
int main() { return console::run(qod::run); }
