#include "console/screen.hpp"
#include "linovare/linovare.hpp"
int main() { return console::run(linovare::run); }
