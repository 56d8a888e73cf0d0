#include "console/screen.hpp"
#include "kartos/kartos.hpp"
int main() { return console::run(kartos::run); }
