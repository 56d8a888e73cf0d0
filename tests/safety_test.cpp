// Nothing typed or printed can change the terminal's state, and a program writes no
// file but the one it names.
#include <dirent.h>

#include <set>
#include <string>

#include "calibro/calibro.hpp"
#include "console/input.hpp"
#include "console/platform/cp437.hpp"
#include "fiscora/fiscora.hpp"
#include "kartos/kartos.hpp"
#include "linovare/linovare.hpp"
#include "qod/qod.hpp"
#include "support/test_support.hpp"

namespace {

using testing_support::ConsoleTest;

// The output with our own escape sequences taken out (CSI, SS3, OSC, DCS, APC and
// two-byte ESC forms); whatever is left went out as text.
std::string withoutSequences(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] != '\x1b') {
      text += out[i++];
      continue;
    }
    if (i + 1 >= out.size()) break;
    const char kind = out[i + 1];
    if (kind == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
             static_cast<unsigned char>(out[j]) <= 0x3F)
        ++j;
      while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
             static_cast<unsigned char>(out[j]) <= 0x2F)
        ++j;
      i = j + 1;  // the final byte
    } else if (kind == ']' || kind == 'P' || kind == '_') {
      std::size_t j = i + 2;
      while (j < out.size() && out[j] != '\a' &&
             !(out[j] == '\x1b' && j + 1 < out.size() && out[j + 1] == '\\'))
        ++j;
      i = j < out.size() && out[j] == '\a' ? j + 1 : j + 2;
    } else if (kind == 'O') {
      i += 3;
    } else {
      i += 2;
    }
  }
  return text;
}

// Control bytes and C1 code points left in text that is UTF-8; `allowed` are the
// cursor moves the renderer itself uses.
std::string strayControls(const std::string& text, const std::string& allowed) {
  std::string stray;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 || b == 0x7F) && allowed.find(static_cast<char>(b)) == std::string::npos)
      stray += text[i];
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      stray += "<C1>";
  }
  return stray;
}

std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

class Safety : public ConsoleTest {};

TEST_F(Safety, EveryBytePrintedGoesOutAsItsGlyph) {
  testing_support::runInProgram([] {
    console::clearScreen();
    console::printItem(allBytes(), console::PrintEnd::NewLine);
  });
  const std::string text = withoutSequences(fake->terminal().output);
  EXPECT_EQ(strayControls(text, "\r\n\b"), "");
  for (int b = 1; b < 256; ++b) {
    if (b == ' ') continue;
    EXPECT_NE(text.find(console::platform::glyph(static_cast<std::uint8_t>(b))), std::string::npos)
        << "the glyph of byte " << b << " never went out";
  }
  // The model holds the bytes themselves.
  EXPECT_EQ(console::textScreen().rowText(1).substr(0, 80), allBytes().substr(0, 80));
}

TEST_F(Safety, EscapeSequencesInsideATextAreShownNotObeyed) {
  // A Text that spells the sequences for clearing, colour, cursor moves, the title,
  // the alternate screen and a terminal reset.
  const std::string hostile =
      "\x1b[2J\x1b[31m\x1b[10;10H\x1b]0;title\a\x1b[?1049h\x1b"
      "c\x9b"
      "2J\r\n\b\t";
  testing_support::runInProgram([&] {
    console::clearScreen();
    console::printItem(hostile, console::PrintEnd::NewLine);
  });
  const std::string text = withoutSequences(fake->terminal().output);
  EXPECT_EQ(strayControls(text, "\r\n\b"), "");
  EXPECT_EQ(fake->terminal().output.find("title"), fake->terminal().output.rfind("title"));
  EXPECT_EQ(fake->terminal().output.find("\x1b]0;"), std::string::npos)
      << "the title sequence reached the terminal";
  EXPECT_EQ(fake->terminal().output.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(fake->terminal().output.find("\x1b"
                                         "c"),
            std::string::npos);
  EXPECT_EQ(console::textScreen().rowText(1, true), hostile);
}

TEST_F(Safety, TypedAndPastedControlsEchoAsGlyphs) {
  // Ctrl+A, Ctrl+D, Ctrl+O, Ctrl+Z are typed into the line; a paste brings ESC [ bytes.
  fake->terminal().send("\x01\x04\x0f\x1a");
  fake->terminal().send("\x1b[200~\x1b[2Jab\x1b[201~\r");
  console::Text typed;
  testing_support::runInProgram([&] {
    console::clearScreen();
    console::inputLine("", typed);
  });
  EXPECT_EQ(typed.substr(0, 4), "\x01\x04\x0f\x1a");
  EXPECT_EQ(strayControls(withoutSequences(fake->terminal().output), "\r\n\b\a"), "");
}

TEST_F(Safety, RedirectedOutputIsPlainText) {
  fake->terminal().outputTerminal = false;
  testing_support::runInProgram([] {
    console::clearScreen();
    console::printItem(allBytes(), console::PrintEnd::NewLine);
  });
  EXPECT_EQ(fake->terminal().output.find('\x1b'), std::string::npos);
  EXPECT_EQ(strayControls(fake->terminal().output, "\n\f"), "");
}

// Files in the folder, "." and ".." left out.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

struct ProgramRun {
  const char* name;
  void (*routine)();
  const char* keys;
  std::set<std::string> files;
};

TEST_F(Safety, EachProgramWritesOnlyTheFileItNames) {
  const ProgramRun runs[] = {
      {"QOD", qod::run, "<enter>", {}},
      {"CALIBRO", calibro::run, "<enter>abc<enter>de<enter>", {"ondl.dat"}},
      {"FISCORA", fiscora::run, "<enter>100<enter>Rent<enter>1<enter>50<enter><enter>N<enter>", {}},
      {"KARTOS", kartos::run, "<enter>10<enter>", {}},
      {"LINOVARE", linovare::run, "<enter>q", {}},
  };
  const std::string parent = folder + "/..";
  const std::set<std::string> parentBefore = filesIn(parent);
  for (const ProgramRun& r : runs) {
    SCOPED_TRACE(r.name);
    fake = &console::fake::install();
    fake->clock().stepPerRead = 100;  // CALIBRO's ten seconds pass in a thousand readings
    fake->terminal().type(r.keys);
    EXPECT_EQ(run(r.routine), 0);
    EXPECT_EQ(filesIn(folder), r.files);
    for (const std::string& f : filesIn(folder)) std::remove((folder + "/" + f).c_str());
  }
  // Nothing was left beside the working folder either (other tests may add their own
  // folders there meanwhile, so only files named like ours count).
  for (const std::string& f : filesIn(parent)) {
    if (!parentBefore.count(f)) {
      EXPECT_EQ(f.rfind("ondl", 0), std::string::npos) << f;
    }
  }
}

}  // namespace
