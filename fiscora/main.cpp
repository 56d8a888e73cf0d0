#include "console/screen.hpp"
#include "fiscora/fiscora.hpp"
int main() { return console::run(fiscora::run); }
