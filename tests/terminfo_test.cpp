// Every terminal's keys: the key strings of real terminfo entries (Debian's ncurses-base
// and ncurses-term), read as the POSIX layer reads them, each fed through the decoder
// for that terminal and read as the key terminfo names.
#include "console/platform/terminfo.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "console/platform/keys.hpp"
#include "console/platform/posix/terminfo.hpp"

namespace console::platform {
void PrintTo(const Key& key, std::ostream* os) {
  if (key.code == 0)
    *os << "0+" << int(key.scan);
  else
    *os << int(key.code);
}
}  // namespace console::platform

namespace {

using console::platform::Key;
using console::platform::KeyDecoder;
using console::platform::KeyString;
using Keys = std::vector<Key>;

constexpr Key chr(int c) { return Key::character(static_cast<std::uint8_t>(c)); }
constexpr Key ext(int s) { return Key::extended(static_cast<std::uint8_t>(s)); }

const std::vector<std::string> terminals = {"xterm",
                                            "xterm-256color",
                                            "xterm-kitty",
                                            "foot",
                                            "alacritty",
                                            "konsole",
                                            "vte-256color",
                                            "rxvt",
                                            "rxvt-unicode-256color",
                                            "st-256color",
                                            "screen-256color",
                                            "tmux-256color",
                                            "linux",
                                            "putty",
                                            "vt220",
                                            "vt320",
                                            "ansi",
                                            "cygwin",
                                            "mintty",
                                            "mlterm",
                                            "teraterm",
                                            "ms-terminal",
                                            "iTerm2.app",
                                            "Apple_Terminal",
                                            "sun",
                                            "cons25"};

// The terminals that number their function keys as the VT220 does (F11-F20, Shift+F1
// being F11 on a PC keyboard, so F13 is Shift+F3), rxvt going on to F44 with Ctrl.
const std::set<std::string> vt220Numbering = {
    "rxvt",     "rxvt-unicode-256color", "linux", "putty", "vt220", "vt320", "cygwin",
    "teraterm", "Apple_Terminal"};

// The PC's codes of the keys terminfo names: plain (and Shift, the same on the PC), Ctrl, Alt.
struct PcKey {
  Key plain, shift, ctrl, alt;
};
const std::map<std::string, PcKey> editing = {
    {"UP", {ext(72), ext(72), ext(141), ext(152)}},
    {"DN", {ext(80), ext(80), ext(145), ext(160)}},
    {"LFT", {ext(75), ext(75), ext(115), ext(155)}},
    {"RIT", {ext(77), ext(77), ext(116), ext(157)}},
    {"HOM", {ext(71), ext(71), ext(119), ext(151)}},
    {"END", {ext(79), ext(79), ext(117), ext(159)}},
    {"PRV", {ext(73), ext(73), ext(132), ext(153)}},
    {"NXT", {ext(81), ext(81), ext(118), ext(161)}},
    {"IC", {ext(82), ext(82), ext(146), ext(162)}},
    {"DC", {ext(83), ext(83), ext(147), ext(163)}},
    {"BEG", {ext(76), chr('5'), ext(143), Key{}}},
};
const std::map<std::string, std::string> plainNames = {
    {"kcuu1", "UP"},  {"kcud1", "DN"}, {"kcuf1", "RIT"}, {"kcub1", "LFT"},
    {"khome", "HOM"}, {"kend", "END"}, {"kpp", "PRV"},   {"knp", "NXT"},
    {"kich1", "IC"},  {"kdch1", "DC"}, {"kbeg", "BEG"}};

Key withModifier(const PcKey& k, int xtermModifier) {
  const int bits = xtermModifier - 1;
  if (bits & 2) return k.alt;
  if (bits & 4) return k.ctrl;
  if (bits & 1) return k.shift;
  return k.plain;
}

Key functionKey(int f, int bits) {  // bits: 1 Shift, 2 Alt, 4 Ctrl
  const int plain = f <= 10 ? 58 + f : 133 + (f - 11);
  if (bits & 2) return ext(f <= 10 ? 103 + f : 139 + (f - 11));
  if (bits & 4) return ext(f <= 10 ? 93 + f : 137 + (f - 11));
  if (bits & 1) return ext(f <= 10 ? 83 + f : 135 + (f - 11));
  return ext(plain);
}

// The key terminfo names, as the PC reads it; Key{} for one the PC has (Alt+keypad 5)
// without a code; none for a capability that names no PC key (mouse, Find, Help, F0...).
std::optional<Key> expected(const std::string& term, const std::string& name,
                            const std::string& bytes) {
  if (name == "kbs") return chr(8);
  if (name == "kcbt") return ext(15);
  if (name == "kent") return chr(13);
  if (name == "kri") return ext(72);
  if (name == "kind") return ext(80);
  if (auto p = plainNames.find(name); p != plainNames.end()) return editing.at(p->second).plain;
  for (const auto& [suffix, key] : editing) {
    const std::string base = "k" + suffix;
    if (name == base) return key.shift;
    if (name.size() == base.size() + 1 && name.starts_with(base) && name.back() >= '2' &&
        name.back() <= '8')
      return withModifier(key, name.back() - '0');
  }
  if (name.size() > 2 && name.starts_with("kf") &&
      name.find_first_not_of("0123456789", 2) == std::string::npos) {
    const int n = std::stoi(name.substr(2));
    if (n < 1) return std::nullopt;
    if (vt220Numbering.count(term)) {
      const int group = (n - 1) / 22, k = (n - 1) % 22 + 1;
      if (group > 1) return std::nullopt;
      const int ctrl = group ? 4 : 0;
      return k <= 12 ? functionKey(k, ctrl) : functionKey(k - 10, ctrl | 1);
    }
    constexpr int groups[] = {0, 1, 4, 5, 2, 3};
    return functionKey((n - 1) % 12 + 1, groups[(n - 1) / 12]);
  }
  // The keypad: its application forms carry the character on the key.
  const std::map<char, char> decKeypad = {
      {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
      {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'l', ','}, {'m', '-'},
      {'n', '.'}, {'j', '*'}, {'k', '+'}, {'o', '/'}, {'X', '='}, {'M', '\r'}};
  const std::map<std::string, Key> keypad = {
      {"ka1", ext(71)},    {"ka2", ext(72)},    {"ka3", ext(73)},    {"kb1", ext(75)},
      {"kb2", ext(76)},    {"kb3", ext(77)},    {"kc1", ext(79)},    {"kc2", ext(80)},
      {"kc3", ext(81)},    {"kp5", ext(76)},    {"kpADD", chr('+')}, {"kpSUB", chr('-')},
      {"kpMUL", chr('*')}, {"kpDIV", chr('/')}, {"kpDOT", chr('.')}, {"kpCMA", chr(',')},
      {"kpZRO", chr('0')}};
  const bool keypadName = keypad.count(name) || (name.size() == 3 && name.starts_with("kp") &&
                                                 std::isdigit(static_cast<unsigned char>(name[2])));
  if (!keypadName) return std::nullopt;
  if (bytes.size() == 3 && bytes.starts_with("\x1bO") && decKeypad.count(bytes[2]))
    return chr(decKeypad.at(bytes[2]));
  if (auto k = keypad.find(name); k != keypad.end()) return k->second;
  return chr(name[2]);
}

Keys decodeWhole(const KeyDecoder& prototype, const std::string& bytes) {
  KeyDecoder d = prototype;
  d.feed(bytes);
  d.elapse(KeyDecoder::escapeTimeoutMs);
  Keys keys;
  while (auto k = d.next()) keys.push_back(*k);
  EXPECT_FALSE(d.pending());
  return keys;
}

Keys decodeSplit(const KeyDecoder& prototype, const std::string& bytes) {
  KeyDecoder d = prototype;
  for (char b : bytes) d.feed(std::string(1, b));
  d.elapse(KeyDecoder::escapeTimeoutMs);
  Keys keys;
  while (auto k = d.next()) keys.push_back(*k);
  return keys;
}

std::vector<KeyString> keyStringsOf(const std::string& term) {
  return console::platform::terminfoKeyStrings(console::platform::posix::readTerminfoEntry(term));
}

// Each string, whole and one byte a read, and in normal mode where terminfo gives the
// cursor keys' application form: the key it names. Where one entry gives two keys the
// same string (syscons: CSI Z is Shift+Tab and F14), either may win.
TEST(TerminalKeys, EveryKeyStringOfEachTerminalIsReadAsItsKey) {
  for (const std::string& term : terminals) {
    SCOPED_TRACE(term);
    const std::vector<KeyString> strings = keyStringsOf(term);
    ASSERT_FALSE(strings.empty()) << "no terminfo entry (the package ncurses-term?)";
    KeyDecoder decoder;
    decoder.setKeyTable(console::platform::keyTable(strings));
    std::map<std::string, std::set<std::pair<int, int>>> meanings;  // bytes: the keys named
    for (const KeyString& k : strings)
      if (auto key = expected(term, k.name, k.bytes))
        meanings[k.bytes].insert({key->code, key->scan});
    int checked = 0;
    for (const KeyString& k : strings) {
      if (k.bytes.empty()) continue;  // set to nothing: no key sends it
      SCOPED_TRACE(k.name + "=" + testing::PrintToString(k.bytes));
      const Keys whole = decodeWhole(decoder, k.bytes);
      EXPECT_EQ(decodeSplit(decoder, k.bytes), whole);
      const std::optional<Key> key = expected(term, k.name, k.bytes);
      if (!key) {
        // No PC key: taken whole as one key at most, nothing of it typed as text.
        EXPECT_LE(whole.size(), 1u);
        continue;
      }
      ++checked;
      ASSERT_LE(whole.size(), 1u);
      const Key got = whole.empty() ? Key{} : whole[0];
      EXPECT_TRUE(meanings[k.bytes].count({got.code, got.scan}))
          << "read as " << testing::PrintToString(got) << ", named "
          << testing::PrintToString(*key);
      const bool cursor = plainNames.count(k.name) && k.name != "kpp" && k.name != "knp" &&
                          k.name != "kich1" && k.name != "kdch1";
      if (cursor && k.bytes.size() == 3 && k.bytes.starts_with("\x1bO")) {
        const std::string normal = std::string("\x1b[") + k.bytes[2];
        if (!meanings.count(normal)) {
          EXPECT_EQ(decodeWhole(decoder, normal), Keys{*key}) << "normal mode";
        }
      }
    }
    EXPECT_GE(checked, 8);  // ansi lists the fewest
  }
}

// The strings on which terminals disagree fall to the terminal in use; an unknown
// terminal keeps the built-in forms.
TEST(TerminalKeys, ConflictsFallToTheTerminalInUse) {
  struct Case {
    std::string term, bytes;
    Keys keys;
  };
  const std::vector<Case> cases = {
      {"sun", "\x7f", {ext(83)}},
      {"cons25", "\x7f", {ext(83)}},
      {"xterm", "\x7f", {chr(8)}},
      {"no-such-terminal", "\x7f", {chr(8)}},
      {"rxvt", "\x1bOA", {ext(141)}},
      {"xterm", "\x1bOA", {ext(72)}},
      {"linux", "\x1b\t", {ext(15)}},
      {"xterm", "\x1b\t", {ext(165)}},
      {"Apple_Terminal",
       "\x1b"
       "b",
       {ext(155)}},
      {"xterm",
       "\x1b"
       "b",
       {ext(48)}},
      // syscons' F1 is no mouse report: the bytes after it are keys.
      {"cons25", "\x1b[Mabc", {ext(59), chr('a'), chr('b'), chr('c')}},
      {"xterm", "\x1b[Mabc", {}},
      {"sun", "\x1b[214z\x1b[247z", {ext(71), ext(82)}},
      {"ansi", "\x1b[L", {ext(82)}},
      {"iTerm2.app", "\x1b[1;9H\x1b[1;10A", {ext(151), ext(152)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term + " " + testing::PrintToString(c.bytes));
    KeyDecoder decoder;
    decoder.setKeyTable(console::platform::keyTable(keyStringsOf(c.term)));
    EXPECT_EQ(decodeWhole(decoder, c.bytes), c.keys);
  }
}

// Where ncurses looks: $TERMINFO first, the entry under its first letter or that
// letter's code in hex; a name that could reach another folder is not looked up.
TEST(TerminalKeys, TheEntryIsFoundWhereTerminfoKeepsIt) {
  char folder[] = "/tmp/terminfo-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = folder;
  const std::string xterm = console::platform::posix::readTerminfoEntry("xterm");
  ASSERT_FALSE(xterm.empty());
  mkdir((root + "/6d").c_str(), 0700);
  std::ofstream(root + "/6d/mine", std::ios::binary) << xterm;
  setenv("TERMINFO", folder, 1);
  EXPECT_EQ(console::platform::posix::readTerminfoEntry("mine"), xterm);
  unsetenv("TERMINFO");
  EXPECT_TRUE(console::platform::posix::readTerminfoEntry("mine").empty());
  for (const char* name : {"", "../x/xterm", "x/../../lib/terminfo/x/xterm", ".hidden"})
    EXPECT_TRUE(console::platform::posix::readTerminfoEntry(name).empty()) << name;
  unlink((root + "/6d/mine").c_str());
  rmdir((root + "/6d").c_str());
  rmdir(folder);
}

// A damaged entry gives what could be read, never more than the file holds.
TEST(TerminalKeys, ACutOrDamagedEntryIsReadSafely) {
  const std::string xterm = console::platform::posix::readTerminfoEntry("xterm");
  ASSERT_FALSE(xterm.empty());
  const std::size_t whole = console::platform::terminfoKeyStrings(xterm).size();
  EXPECT_GT(whole, 100u);
  for (std::size_t cut = 0; cut < xterm.size(); cut += 7)
    EXPECT_LE(console::platform::terminfoKeyStrings(xterm.substr(0, cut)).size(), whole);
  std::string damaged = xterm;
  for (std::size_t i = 12; i < damaged.size(); i += 13) damaged[i] = static_cast<char>(0xFF);
  console::platform::keyTable(console::platform::terminfoKeyStrings(damaged));
  EXPECT_TRUE(console::platform::terminfoKeyStrings("not a terminfo entry").empty());
}

}  // namespace
