// The screens a program means to show for a script of keys: the program's routine run
// in-process on the fake platform, as its scenario tests run it, and the screen model
// written out each time it waits for a key with nothing typed. The Linux console check
// (tools/linuxconsole.py) holds the real console's cells against them.
//
//   console_screens PROGRAM [--clock HUNDREDTHS] [--tick HUNDREDTHS] [STEP...]
//
// PROGRAM is fiscora, linovare, kartos, calibro or qod. The clock shows HUNDREDTHS since
// midnight (default 0) and moves on by --tick after each reading (default 0); the date is
// 12-31-1999. Each STEP is a key script as the fake terminal takes it ("450<enter>",
// "<c-c>"), typed at the next wait. One JSON object a line: before each step is typed and
// once the program has ended, the screen:
//   {"mode": 0 or 1, "cells": [[byte, code point, attribute], ...] (25x80, row by row),
//    "cursor": [row, column], "shape": 0 hidden, 1 underline, 2 half block,
//    "cursorAttribute": the prompt's, "pixels": "0123..." (320x200, in mode 1)}
// and last {"end": true, "status": exit status, "steps": steps typed, "printer": the
// printer's bytes as hex}.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calibro/calibro.hpp"
#include "console/graphics.hpp"
#include "console/platform/cp437.hpp"
#include "console/screen.hpp"
#include "console/testing/program.hpp"
#include "fiscora/fiscora.hpp"
#include "kartos/kartos.hpp"
#include "linovare/linovare.hpp"
#include "qod/qod.hpp"

namespace {

void writeScreen() {
  const console::TextScreen& s = console::textScreen();
  std::string out = "{\"mode\": " + std::to_string(console::screenMode()) + ", \"cells\": [";
  for (int r = 1; r <= console::screenRows; ++r)
    for (int c = 1; c <= console::screenColumns; ++c) {
      const console::Cell cell = s.cell(r, c);
      if (r > 1 || c > 1) out += ',';
      out += '[' + std::to_string(cell.character) + ',' +
             std::to_string(console::platform::codePoint(cell.character)) + ',' +
             std::to_string(cell.attribute) + ']';
    }
  out += "], \"cursor\": [" + std::to_string(s.cursorRow()) + ", " +
         std::to_string(s.cursorColumn()) +
         "], \"shape\": " + std::to_string(static_cast<int>(s.cursorShape())) +
         ", \"cursorAttribute\": " + std::to_string(s.cursorAttribute());
  if (console::screenMode() == 1) {
    out += ", \"pixels\": \"";
    for (std::uint8_t p : console::pixelScreen().pixels) out += static_cast<char>('0' + p);
    out += '"';
  }
  out += "}\n";
  std::fputs(out.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  struct Program {
    const char* name;
    void (*routine)();
  };
  const Program programs[] = {{"fiscora", fiscora::run},
                              {"linovare", linovare::run},
                              {"kartos", kartos::run},
                              {"calibro", calibro::run},
                              {"qod", qod::run}};
  void (*routine)() = nullptr;
  if (argc > 1)
    for (const Program& p : programs)
      if (std::strcmp(argv[1], p.name) == 0) routine = p.routine;
  if (routine == nullptr) {
    std::fputs(
        "usage: console_screens PROGRAM [--clock HUNDREDTHS] [--tick HUNDREDTHS] [STEP...]\n",
        stderr);
    return 2;
  }
  console::fake::FakePlatform& fake = console::fake::install();
  std::vector<std::string> steps;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--clock" || a == "--tick") && i + 1 < argc) {
      (a == "--clock" ? fake.clock().hundredths : fake.clock().stepPerRead) = std::atoi(argv[++i]);
    } else {
      steps.push_back(a);
    }
  }
  std::size_t typed = 0;
  // Once every step is typed, a wait ends the input: the program ends as at Ctrl+Break.
  // (A wait then, on the screen of the last one, only took a key thrown away.)
  fake.terminal().onWait = [&] {
    if (typed == steps.size()) return;
    writeScreen();
    fake.terminal().type(steps[typed++]);
  };
  const int status = console::fake::runProgram(routine);
  writeScreen();
  std::string printer;
  static const char digits[] = "0123456789abcdef";
  for (unsigned char b : fake.printer().bytes) {
    printer += digits[b >> 4];
    printer += digits[b & 15];
  }
  std::printf("{\"end\": true, \"status\": %d, \"steps\": %zu, \"printer\": \"%s\"}\n", status,
              typed, printer.c_str());
  return 0;
}
