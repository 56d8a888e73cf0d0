// The escape-sequence decoder. Sequences decoded (terminal families that send them):
//   CSI A B C D H F, SS3 A B C D H F     arrows, Home, End (xterm family; SS3 with DECCKM)
//   CSI 1;m X                            the same and F1-F4 with modifiers (xterm family, tmux)
//   CSI n~ / CSI n;m~                    editing keys and F1-F12 (everyone)
//   CSI 1~ 4~ 7~ 8~, CSI 11~-14~         Home, End, F1-F4 (VT220, screen, PuTTY, rxvt)
//   CSI n$ n^ n@, CSI a-d, SS3 a-d       Shift, Ctrl, Ctrl+Shift keys (rxvt)
//   CSI 25~-34~                          Shift+F3-F10 (rxvt, Linux console)
//   CSI [A-[E, CSI G                     F1-F5, keypad 5 (Linux console)
//   CSI E, SS3 E, SS3 p-y M j-o X        keypad (xterm; SS3 in keypad application mode)
//   CSI 27;m;code~                       modifyOtherKeys (xterm, foot)
//   CSI code;mods u                      kitty keyboard protocol, once it is turned on
//   CSI 200~ ... CSI 201~                bracketed paste
//   ESC + key                            Alt (everyone but the stock xterm, which we switch)
// The terminal's own key strings (its terminfo entry, where the session found one) are
// looked up first, the longest that fits: they decide on the strings the families above
// read differently (DEL, CSI M, SS3 A, ESC TAB, ESC b). Meta counts as Alt: xterm's
// modifier bit 8, kitty's 32.
// Replies swallowed, and taken by the reply reader where one is due (probe.cpp): DA1,
// DA2, CPR, DECRPM, kitty flags, XTSMGRAPHICS, window reports (t), XTVERSION and other
// DCS, kitty graphics (APC), OSC.
#include "console/platform/keys.hpp"

#include <algorithm>
#include <array>

#include "console/platform/cp437.hpp"

namespace console::platform {

namespace {

constexpr char esc = '\x1b';
constexpr std::size_t controlCap = 128;  // parameter bytes kept of one CSI
constexpr std::size_t ss3Cap = 16;       // parameter bytes kept of one SS3
constexpr std::size_t stringCap = 4096;  // bytes kept of one OSC, DCS or APC
constexpr std::string_view pasteEnd = "\x1b[201~";

// Modifier bits as the xterm parameter carries them (m - 1).
constexpr unsigned shiftBit = 1, altBit = 2, ctrlBit = 4;

// Code 0 with scan code 0 is no PC key at all: such a key is dropped.
constexpr Key noKey{};
constexpr Key chr(int c) { return Key::character(static_cast<std::uint8_t>(c)); }
constexpr Key ext(int s) { return Key::extended(static_cast<std::uint8_t>(s)); }

enum class Named : std::uint8_t {
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Keypad5,
  Tab,
  Enter,
  Backspace,
  Escape,
  KeypadEnter,
  KeypadDivide,
  KeypadMultiply,
  KeypadMinus,
  KeypadPlus,
};

struct PcCodes {
  Key plain, shift, ctrl, alt;
};

// The PC's codes for each key, plain and with Shift, Ctrl or Alt (enhanced keyboard).
constexpr std::array<PcCodes, 32> pcCodes = {{
    {ext(72), ext(72), ext(141), ext(152)},    // Up
    {ext(80), ext(80), ext(145), ext(160)},    // Down
    {ext(77), ext(77), ext(116), ext(157)},    // Right
    {ext(75), ext(75), ext(115), ext(155)},    // Left
    {ext(71), ext(71), ext(119), ext(151)},    // Home
    {ext(79), ext(79), ext(117), ext(159)},    // End
    {ext(73), ext(73), ext(132), ext(153)},    // PageUp
    {ext(81), ext(81), ext(118), ext(161)},    // PageDown
    {ext(82), ext(82), ext(146), ext(162)},    // Insert
    {ext(83), ext(83), ext(147), ext(163)},    // Delete
    {ext(59), ext(84), ext(94), ext(104)},     // F1
    {ext(60), ext(85), ext(95), ext(105)},     // F2
    {ext(61), ext(86), ext(96), ext(106)},     // F3
    {ext(62), ext(87), ext(97), ext(107)},     // F4
    {ext(63), ext(88), ext(98), ext(108)},     // F5
    {ext(64), ext(89), ext(99), ext(109)},     // F6
    {ext(65), ext(90), ext(100), ext(110)},    // F7
    {ext(66), ext(91), ext(101), ext(111)},    // F8
    {ext(67), ext(92), ext(102), ext(112)},    // F9
    {ext(68), ext(93), ext(103), ext(113)},    // F10
    {ext(133), ext(135), ext(137), ext(139)},  // F11
    {ext(134), ext(136), ext(138), ext(140)},  // F12
    {ext(76), chr('5'), ext(143), noKey},      // Keypad5: Shift turns Num Lock round
    {chr(9), ext(15), ext(148), ext(165)},     // Tab
    {chr(13), chr(13), chr(10), ext(28)},      // Enter
    {chr(8), chr(8), chr(127), ext(14)},       // Backspace
    {chr(27), chr(27), chr(27), ext(1)},       // Escape
    {chr(13), chr(13), chr(10), ext(166)},     // KeypadEnter
    {chr('/'), chr('/'), ext(149), ext(164)},  // KeypadDivide
    {chr('*'), chr('*'), ext(150), ext(55)},   // KeypadMultiply
    {chr('-'), chr('-'), ext(142), ext(74)},   // KeypadMinus
    {chr('+'), chr('+'), ext(144), ext(78)},   // KeypadPlus
}};

// As the PC reads a key: Alt wins over Ctrl, Ctrl over Shift.
Key pcKey(Named key, unsigned mods) {
  const PcCodes& codes = pcCodes[static_cast<std::size_t>(key)];
  if (mods & altBit) return codes.alt;
  if (mods & ctrlBit) return codes.ctrl;
  if (mods & shiftBit) return codes.shift;
  return codes.plain;
}

Key altCharacter(char32_t c) {
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr int firstScan[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    if (c < 0x80) {
      if (auto at = rows[r].find(static_cast<char>(c)); at != std::string_view::npos) {
        return ext(firstScan[r] + static_cast<int>(at));
      }
    }
  }
  if (c >= '1' && c <= '9') return ext(120 + static_cast<int>(c - '1'));
  switch (c) {
    case '0': return ext(129);
    case '-': return ext(130);
    case '=': return ext(131);
    case '[': return ext(26);
    case ']': return ext(27);
    case ';': return ext(39);
    case '\'': return ext(40);
    case '`': return ext(41);
    case '\\': return ext(43);
    case ',': return ext(51);
    case '.': return ext(52);
    case '/': return ext(53);
    default: return noKey;  // the PC has no Alt code for it
  }
}

Key ctrlCharacter(char32_t c) {
  if (c >= 'a' && c <= 'z') return chr(static_cast<int>(c - 'a' + 1));
  if (c >= 'A' && c <= 'Z') return chr(static_cast<int>(c - 'A' + 1));
  switch (c) {
    case ' ':
    case '@':
    case '2': return ext(3);  // the PC's Ctrl+2 is code 0, scan code 3
    case '[': return chr(27);
    case '\\': return chr(28);
    case ']': return chr(29);
    case '^':
    case '6': return chr(30);
    case '_':
    case '-': return chr(31);
    default: return noKey;
  }
}

Key typedCharacter(char32_t c) {
  if (auto byte = byteOf(c)) return chr(*byte);
  return Key::refusal();
}

// A key reported by its character (kitty protocol, modifyOtherKeys).
Key characterKey(char32_t c, unsigned mods) {
  switch (c) {
    case 8:
    case 127: return pcKey(Named::Backspace, mods);
    case 9: return pcKey(Named::Tab, mods);
    case 13: return pcKey(Named::Enter, mods);
    case 27: return pcKey(Named::Escape, mods);
    default: break;
  }
  if (mods & altBit) return altCharacter(c);
  if (mods & ctrlBit) return ctrlCharacter(c);
  if ((mods & shiftBit) && c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return typedCharacter(c);
}

// kitty's own codes for the keypad, 57399 (KP_0) to 57427 (KP_BEGIN).
Key kittyKeypad(int code, unsigned mods) {
  constexpr int kp0 = 57399;
  const int k = code - kp0;
  if (k <= 9) return mods & altBit ? noKey : chr('0' + k);
  switch (code) {
    case 57409: return mods & altBit ? noKey : chr('.');
    case 57410: return pcKey(Named::KeypadDivide, mods);
    case 57411: return pcKey(Named::KeypadMultiply, mods);
    case 57412: return pcKey(Named::KeypadMinus, mods);
    case 57413: return pcKey(Named::KeypadPlus, mods);
    case 57414: return pcKey(Named::KeypadEnter, mods);
    case 57415: return mods & altBit ? noKey : chr('=');
    case 57416: return mods & altBit ? noKey : chr(',');
    case 57417: return pcKey(Named::Left, mods);
    case 57418: return pcKey(Named::Right, mods);
    case 57419: return pcKey(Named::Up, mods);
    case 57420: return pcKey(Named::Down, mods);
    case 57421: return pcKey(Named::PageUp, mods);
    case 57422: return pcKey(Named::PageDown, mods);
    case 57423: return pcKey(Named::Home, mods);
    case 57424: return pcKey(Named::End, mods);
    case 57425: return pcKey(Named::Insert, mods);
    case 57426: return pcKey(Named::Delete, mods);
    default: return pcKey(Named::Keypad5, mods);
  }
}

// The keys of the form CSI n~ (and rxvt's CSI n$, n^, n@); none for other numbers.
std::optional<Named> tildeKey(int n, unsigned& mods) {
  switch (n) {
    case 1:
    case 7: return Named::Home;
    case 2: return Named::Insert;
    case 3: return Named::Delete;
    case 4:
    case 8: return Named::End;
    case 5: return Named::PageUp;
    case 6: return Named::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<Named>(static_cast<int>(Named::F1) + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<Named>(static_cast<int>(Named::F6) + n - 17);
    case 23: return Named::F11;
    case 24: return Named::F12;
    // Shift+F3..F10 as rxvt and the Linux console send them (as F13..F20).
    case 25:
    case 26:
    case 28:
    case 29:
    case 31:
    case 32:
    case 33:
    case 34:
      mods |= shiftBit;
      return static_cast<Named>(static_cast<int>(Named::F3) + (n < 27   ? n - 25
                                                               : n < 30 ? n - 26
                                                                        : n - 27));
    default: return std::nullopt;
  }
}

// The keys of the form CSI X and SS3 X shared by both.
std::optional<Named> letterKey(char c) {
  switch (c) {
    case 'A': return Named::Up;
    case 'B': return Named::Down;
    case 'C': return Named::Right;
    case 'D': return Named::Left;
    case 'H': return Named::Home;
    case 'F': return Named::End;
    case 'E': return Named::Keypad5;  // xterm, foot
    case 'P': return Named::F1;
    case 'Q': return Named::F2;
    case 'R': return Named::F3;
    case 'S': return Named::F4;
    default: return std::nullopt;
  }
}

struct Utf8 {
  std::size_t length = 0;  // bytes read: the character, or the bad bytes to skip
  char32_t codePoint = 0;
  bool valid = false;
  bool incomplete = false;  // the bytes end inside a character that may still be valid
};

Utf8 readUtf8(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {1, 0, false, false};
  }
  char32_t cp = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= s.size()) return {k, 0, false, true};
    const auto b = static_cast<unsigned char>(s[k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return {k, 0, false, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {length, cp, true, false};
}

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }
bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool isDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  buffer_.append(bytes);
  waitedMs_ = 0;
  decode(false);
}

void KeyDecoder::elapse(int milliseconds) {
  if (!pending()) return;
  waitedMs_ += milliseconds;
  if (waitedMs_ < escapeTimeoutMs) return;
  waitedMs_ = 0;
  decode(true);
}

void KeyDecoder::finish() {
  decode(true);
  inPaste_ = false;
}

std::optional<Key> KeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::push(Key key) {
  if (key != noKey) keys_.push_back(key);
}

void KeyDecoder::decode(bool final) {
  const std::string_view all = buffer_;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::string_view rest = all.substr(at);
    if (skip_ != Skip::None) {
      const std::size_t used = skip(rest);
      at += used;
      if (skip_ != Skip::None && used < rest.size()) break;  // an ESC at the end: ST or not?
      continue;
    }
    const bool wasCr = afterCr_;
    afterCr_ = false;
    if (wasCr && rest[0] == '\n' && (lineInput_ || inPaste_)) {
      ++at;  // CR LF is one line break
      continue;
    }
    const std::size_t used = decodeItem(rest, final);
    if (used == 0) break;
    at += used;
  }
  // Time is up or input has ended: nothing is left half read.
  if (final) {
    skip_ = Skip::None;
    at = all.size();
  }
  buffer_.erase(0, at);
}

std::size_t KeyDecoder::decodeItem(std::string_view s, bool final) {
  if (inPaste_) return decodePasted(s, final);
  const auto b = static_cast<unsigned char>(s[0]);
  if (!table_.empty() && (b < 0x20 || b == 0x7F)) {
    if (const std::optional<std::size_t> used = decodeTable(s, final)) return *used;
  }
  if (b == 0x1B) return decodeEscape(s, final);
  if (b >= 0x80) return decodeUtf8(s, final);
  switch (b) {
    case 0x00: push(ext(3)); break;  // Ctrl+Space, the PC's Ctrl+2
    case 0x08:
    case 0x7F: push(chr(8)); break;  // some terminals send BS for Backspace, others DEL
    case 0x0D:
      push(chr(13));
      afterCr_ = true;
      break;
    // From a terminal LF is Ctrl+J; from a file or pipe it ends a line, and so it does
    // when it was typed before the terminal saw our start (a far end in line mode).
    case 0x0A: push(chr(lineFeedEnds() ? 13 : 10)); break;
    default: push(chr(b)); break;
  }
  return 1;
}

std::size_t KeyDecoder::decodeUtf8(std::string_view s, bool final) {
  const Utf8 u = readUtf8(s);
  if (u.incomplete && !final) return 0;
  push(u.valid ? typedCharacter(u.codePoint) : Key::refusal());
  return u.length;
}

std::size_t KeyDecoder::decodeEscape(std::string_view s, bool final) {
  if (s.size() < 2) {
    if (!final) return 0;
    push(chr(27));  // nothing followed in time: the Esc key
    return 1;
  }
  switch (s[1]) {
    case '[': return decodeControl(s, final, 0);
    case 'O': return decodeSs3(s, final, 0);
    case 'P':
    case ']':
    case '_': return decodeString(s, final);
    case esc: {
      // rxvt sends Alt+key as ESC before the key's own sequence.
      if (s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
        const std::string_view inner = s.substr(1);
        const std::size_t used =
            s[2] == '[' ? decodeControl(inner, final, altBit) : decodeSs3(inner, final, altBit);
        return used == 0 ? 0 : used + 1;
      }
      if (s.size() < 3 && !final) return 0;
      push(pcKey(Named::Escape, altBit));
      return 2;
    }
    default: return decodeAltByte(s, final);
  }
}

// ESC and one more key: that key with Alt.
std::size_t KeyDecoder::decodeAltByte(std::string_view s, bool final) {
  const auto b = static_cast<unsigned char>(s[1]);
  if (b >= 0x80) {
    const Utf8 u = readUtf8(s.substr(1));
    if (u.incomplete && !final) return 0;
    return 1 + u.length;  // Alt with a character beyond ASCII has no PC code
  }
  switch (b) {
    case 0x08:
    case 0x7F: push(pcKey(Named::Backspace, altBit)); break;
    case 0x09: push(pcKey(Named::Tab, altBit)); break;
    case 0x0D: push(pcKey(Named::Enter, altBit)); break;
    case 0x0A: push(lineFeedEnds() ? pcKey(Named::Enter, altBit) : altCharacter('j')); break;
    default:
      // Ctrl+Alt+letter reads as Alt+letter, as Alt wins on the PC.
      if (b >= 0x01 && b <= 0x1A)
        push(altCharacter(b - 1 + 'a'));
      else if (b >= 0x20)
        push(altCharacter(b));
      break;
  }
  return 2;
}

std::size_t KeyDecoder::decodeControl(std::string_view s, bool final, unsigned extraMods) {
  if (s.size() < 3) {
    if (!final) return 0;
    push(altCharacter('['));  // ESC [ alone is Alt+[
    return 2;
  }
  if (s[2] == '[') {  // Linux console F1..F5: CSI [A .. CSI [E
    if (s.size() < 4) return final ? s.size() : 0;
    if (s[3] >= 'A' && s[3] <= 'E') {
      push(pcKey(static_cast<Named>(static_cast<int>(Named::F1) + s[3] - 'A'), extraMods));
    }
    return isFinalByte(s[3]) ? 4 : 3;
  }
  if (!isParameterByte(s[2]) && !isIntermediateByte(s[2]) && !isFinalByte(s[2])) {
    push(altCharacter('['));  // not a sequence: Alt+[ and whatever came next
    return 2;
  }
  std::size_t j = 2;
  while (j < s.size() && isParameterByte(s[j])) ++j;
  const std::string_view parameters = s.substr(2, j - 2);
  // rxvt's Shift suffix '$' ends its sequence though it is an intermediate byte elsewhere.
  if (j < s.size() && s[j] == '$' && isDigits(parameters)) {
    dispatchControl(parameters, {}, '$', extraMods);
    return j + 1;
  }
  const std::size_t intermediateStart = j;
  while (j < s.size() && isIntermediateByte(s[j])) ++j;
  if (j - 2 > controlCap) {  // over-long: dropped however it was split into reads
    if (j < s.size()) return isFinalByte(s[j]) ? j + 1 : j;
    if (final) return s.size();
    skip_ = j > intermediateStart ? Skip::ControlIntermediates : Skip::Control;
    return s.size();
  }
  if (j >= s.size()) return final ? s.size() : 0;
  if (!isFinalByte(s[j])) return j;  // malformed: dropped up to the stray byte
  if (s[j] == 'M' && j == 2) {
    // An X10 mouse report left on by an earlier program: three raw bytes follow.
    if (s.size() < 6) return final ? s.size() : 0;
    return 6;
  }
  dispatchControl(parameters, s.substr(intermediateStart, j - intermediateStart), s[j], extraMods);
  return j + 1;
}

std::size_t KeyDecoder::decodeSs3(std::string_view s, bool final, unsigned extraMods) {
  if (s.size() < 3) {
    if (!final) return 0;
    push(altCharacter('O'));  // ESC O alone is Alt+O
    return 2;
  }
  auto isParameter = [](char b) { return (b >= '0' && b <= '9') || b == ';'; };
  std::size_t j = 2;
  while (j < s.size() && j < 2 + ss3Cap && isParameter(s[j])) ++j;
  if (j >= s.size()) return final ? s.size() : 0;  // the next byte may still end it
  if (j == 2 + ss3Cap && isParameter(s[j])) {
    skip_ = Skip::Control;  // over-long: dropped however it was split into reads
    return j;
  }
  const char c = s[j];
  if (!isFinalByte(c)) {
    if (j > 2) return j;
    push(altCharacter('O'));
    return 2;
  }
  // Some terminals put the modifier straight after SS3 (SS3 5P), others as 1;m.
  const Parameters p(s.substr(2, j - 2));
  const unsigned mods = (p.count >= 2 ? modifiers(p.mods(1)) : modifiers(p.mods(0))) | extraMods;
  if (auto key = letterKey(c)) {
    push(pcKey(*key, mods));
  } else if (c >= 'a' && c <= 'd') {  // rxvt Ctrl+arrows
    constexpr Named arrows[] = {Named::Up, Named::Down, Named::Right, Named::Left};
    push(pcKey(arrows[c - 'a'], mods | ctrlBit));
  } else if (c >= 'p' && c <= 'y') {  // keypad digits in application mode
    push(mods & altBit ? noKey : chr('0' + (c - 'p')));
  } else {
    switch (c) {
      case 'M': push(pcKey(Named::KeypadEnter, mods)); break;
      case 'j': push(pcKey(Named::KeypadMultiply, mods)); break;
      case 'k': push(pcKey(Named::KeypadPlus, mods)); break;
      case 'm': push(pcKey(Named::KeypadMinus, mods)); break;
      case 'o': push(pcKey(Named::KeypadDivide, mods)); break;
      case 'l': push(mods & altBit ? noKey : chr(',')); break;
      case 'n': push(mods & altBit ? noKey : chr('.')); break;
      case 'X': push(mods & altBit ? noKey : chr('=')); break;
      default: break;  // unknown: dropped
    }
  }
  return j + 1;
}

// OSC, DCS and APC run to ST (ESC \) or BEL; an ESC before anything else cuts them off.
std::size_t KeyDecoder::decodeString(std::string_view s, bool final) {
  for (std::size_t k = 2; k < s.size(); ++k) {
    if (s[k] == '\a') {
      if (k - 2 <= stringCap) replies_.takeString(s[1], s.substr(2, k - 2));
      return k + 1;
    }
    if (s[k] != esc) continue;
    if (k + 1 >= s.size()) break;
    if (s[k + 1] == '\\') {
      if (k - 2 <= stringCap) replies_.takeString(s[1], s.substr(2, k - 2));
      return k + 2;
    }
    return k;  // cut off: dropped, the new sequence is read on its own
  }
  if (s.size() == 2 && final) {
    push(altCharacter(s[1]));  // a lone ESC P or ESC ] is Alt with that key
    return 2;
  }
  if (final) return s.size();
  if (s.size() > stringCap) {
    skip_ = Skip::String;
    return s.back() == esc ? s.size() - 1 : s.size();
  }
  return 0;
}

std::size_t KeyDecoder::skip(std::string_view s) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char c = s[k];
    if (skip_ == Skip::Control || skip_ == Skip::ControlIntermediates) {
      if (isIntermediateByte(c)) {
        skip_ = Skip::ControlIntermediates;
        continue;
      }
      if (isParameterByte(c) && skip_ == Skip::Control) continue;
      skip_ = Skip::None;
      return isFinalByte(c) ? k + 1 : k;
    }
    if (c == '\a') {
      skip_ = Skip::None;
      return k + 1;
    }
    if (c != esc) continue;
    if (k + 1 >= s.size()) return k;  // wait: is it ST?
    skip_ = Skip::None;
    return s[k + 1] == '\\' ? k + 2 : k;
  }
  return s.size();
}

std::size_t KeyDecoder::decodePasted(std::string_view s, bool final) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == 0x1B) {
    if (s.starts_with(pasteEnd)) {
      inPaste_ = false;
      return pasteEnd.size();
    }
    if (s.size() < pasteEnd.size() && pasteEnd.starts_with(s) && !final) return 0;
    return 1;  // control bytes inside a paste are dropped
  }
  if (b >= 0x80) return decodeUtf8(s, final);
  if (b == '\r' || b == '\n') {
    push(chr(13));  // a pasted line break answers a prompt as Enter does
    afterCr_ = b == '\r';
  } else if (b >= 0x20 && b != 0x7F) {
    push(chr(b));
  }
  return 1;
}

void KeyDecoder::dispatchControl(std::string_view parameters, std::string_view intermediates,
                                 char final, unsigned extraMods) {
  const char marker =
      !parameters.empty() && !(parameters[0] >= '0' && parameters[0] <= ';') ? parameters[0] : '\0';
  if (marker) {  // replies to our queries; other replies and mouse reports: swallowed
    replies_.takeMarked(marker, parameters.substr(1), intermediates, final);
    return;
  }
  if (!intermediates.empty()) return;
  const Parameters p(parameters);
  unsigned mods = extraMods;
  switch (final) {
    case '~':
    case '^':                                         // rxvt: Ctrl
    case '$':                                         // rxvt: Shift
    case '@': dispatchTilde(p, final, mods); return;  // rxvt: Ctrl+Shift
    case 'R':
      // CSI 1;m R is also a cursor position report at row 1: we read it as the report
      // only when one was asked for, and as Shift/Ctrl/Alt+F3 otherwise.
      if (replies_.takeCursorReport(p)) return;
      if (p.count == 0 || (p[0] == 1 && p.count == 2 && p[1] >= 2))
        push(pcKey(Named::F3, mods | modifiers(p.mods(1))));
      return;                                        // a report nobody asked for: dropped
    case 't': replies_.takeWindowReport(p); return;  // window reports: only the cell size
    case 'u': dispatchKitty(p, mods); return;
    case 'Z': push(pcKey(Named::Tab, mods | shiftBit | modifiers(p.mods(1)))); return;
    case 'G': push(pcKey(Named::Keypad5, mods | modifiers(p.mods(1)))); return;  // Linux console
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt Shift+arrows
      constexpr Named arrows[] = {Named::Up, Named::Down, Named::Right, Named::Left};
      push(pcKey(arrows[final - 'a'], mods | shiftBit));
      return;
    }
    default:
      if (auto key = letterKey(final)) push(pcKey(*key, mods | modifiers(p.mods(1))));
      return;  // focus reports and unknown sequences: dropped
  }
}

void KeyDecoder::dispatchTilde(const Parameters& p, char final, unsigned mods) {
  if (final == '~') mods |= modifiers(p.mods(1));
  if (final == '^' || final == '@') mods |= ctrlBit;
  if (final == '$' || final == '@') mods |= shiftBit;
  if (final == '~' && p[0] == 200) {
    inPaste_ = true;
  } else if (final == '~' && p[0] == 27 && p[2] >= 0) {  // modifyOtherKeys
    push(characterKey(static_cast<char32_t>(p[2]), mods));
  } else if (auto key = tildeKey(p[0], mods)) {
    push(pcKey(*key, mods));
  }
  // 201~ outside a paste and unknown numbers: dropped
}

void KeyDecoder::dispatchKitty(const Parameters& p, unsigned mods) {
  if (!kitty_ || p[0] < 0) return;
  if (p.sub[1] == 3) return;  // a key release
  mods |= modifiers(p.mods(1));
  const int code = p[0];
  if (code >= 57399 && code <= 57427)
    push(kittyKeypad(code, mods));
  else if (code < 57344 || code > 63743)
    push(characterKey(static_cast<char32_t>(code), mods));
  // other keys of kitty's private range (F13.., media, lock keys): dropped
}

unsigned KeyDecoder::modifiers(unsigned bits) const {
  // xterm's Meta is its 8; the kitty protocol's 8 is Super (the terminal's own) and its
  // Meta 32.
  const unsigned metaBit = kitty_ ? 32 : 8;
  return bits & metaBit ? bits | altBit : bits;
}

std::optional<std::size_t> KeyDecoder::decodeTable(std::string_view s, bool final) {
  using Entry = KeyTable::Entry;
  const std::vector<Entry>& entries = table_.entries;
  const auto before = [](const Entry& e, std::string_view bytes) { return e.bytes < bytes; };
  // The strings that begin with s follow one another from here on.
  auto from = std::lower_bound(entries.begin(), entries.end(), s, before);
  if (from != entries.end() && from->bytes == s) ++from;
  if (!final && from != entries.end() && from->bytes.starts_with(s)) return 0;  // more to come
  // The longest string that s begins with.
  for (std::size_t k = s.size(); k >= 1; --k) {
    const std::string_view head = s.substr(0, k);
    auto at = std::lower_bound(entries.begin(), entries.end(), head, before);
    if (at != entries.end() && at->bytes == head) {
      push(at->key);
      return k;
    }
  }
  return std::nullopt;
}

namespace {

// The editing and cursor keys by their terminfo names: plain, Shift, and the forms with
// the xterm modifier as a suffix (kUP5 is Ctrl+Up). `bits` gets the modifier bits.
std::optional<Named> editingKey(std::string_view name, unsigned& bits) {
  struct Plain {
    std::string_view name;
    Named key;
    unsigned bits;
  };
  static constexpr Plain plain[] = {
      {"kcuu1", Named::Up, 0},         {"kcud1", Named::Down, 0},    {"kcuf1", Named::Right, 0},
      {"kcub1", Named::Left, 0},       {"khome", Named::Home, 0},    {"kend", Named::End, 0},
      {"kpp", Named::PageUp, 0},       {"knp", Named::PageDown, 0},  {"kich1", Named::Insert, 0},
      {"kdch1", Named::Delete, 0},     {"kbs", Named::Backspace, 0}, {"kcbt", Named::Tab, shiftBit},
      {"kent", Named::KeypadEnter, 0}, {"kbeg", Named::Keypad5, 0},  {"kri", Named::Up, shiftBit},
      {"kind", Named::Down, shiftBit},
  };
  for (const Plain& p : plain) {
    if (name == p.name) {
      bits = p.bits;
      return p.key;
    }
  }
  struct Modified {
    std::string_view prefix;
    Named key;
  };
  static constexpr Modified modified[] = {
      {"kUP", Named::Up},      {"kDN", Named::Down},      {"kLFT", Named::Left},
      {"kRIT", Named::Right},  {"kHOM", Named::Home},     {"kEND", Named::End},
      {"kPRV", Named::PageUp}, {"kNXT", Named::PageDown}, {"kIC", Named::Insert},
      {"kDC", Named::Delete},  {"kBEG", Named::Keypad5},
  };
  for (const Modified& m : modified) {
    if (!name.starts_with(m.prefix)) continue;
    const std::string_view suffix = name.substr(m.prefix.size());
    if (suffix.empty()) {
      bits = shiftBit;  // kLFT, kDC, kUP, ...: the shifted key
      return m.key;
    }
    if (suffix.size() == 1 && suffix[0] >= '2' && suffix[0] <= '9') {
      bits = static_cast<unsigned>(suffix[0] - '1');  // the xterm modifier less one
      return m.key;
    }
  }
  return std::nullopt;
}

// F1 to F63 by terminfo's numbering. The VT220 family (kf13 is its F13, CSI 25~) numbers
// its keys F1-F20, made on a PC keyboard as F1-F12 and Shift+F3-F10, and rxvt goes on to
// Shift+F11, Shift+F12 and the same again with Ctrl (F23-F44); the rest (xterm, syscons)
// count twelve keys to each modifier: Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
std::optional<Named> functionKey(int n, bool vt220, unsigned& bits) {
  if (n < 1 || n > 63) return std::nullopt;
  const auto f = [](int k) { return static_cast<Named>(static_cast<int>(Named::F1) + k - 1); };
  if (vt220) {
    const int group = (n - 1) / 22;
    const int k = (n - 1) % 22 + 1;
    if (group > 1) return std::nullopt;
    bits = group == 1 ? ctrlBit : 0;
    if (k <= 12) return f(k);
    bits |= shiftBit;
    return f(k - 10);  // F13-F20 are Shift+F3-F10, F21 and F22 Shift+F11 and F12
  }
  static constexpr unsigned groups[] = {0,      shiftBit,         ctrlBit, ctrlBit | shiftBit,
                                        altBit, altBit | shiftBit};
  bits = groups[(n - 1) / 12];
  return f((n - 1) % 12 + 1);
}

// A keypad key: in its application form (SS3 and a letter, as DEC's keypad sends it) the
// character on the key, otherwise the key by its place on the keypad.
std::optional<Key> keypadKey(std::string_view name, std::string_view bytes) {
  if (bytes.size() == 3 && bytes.starts_with("\x1bO")) {
    const char c = bytes[2];
    if (c >= 'p' && c <= 'y') return chr('0' + (c - 'p'));
    constexpr std::string_view letters = "lmnjkoX", characters = ",-.*+/=";
    if (auto at = letters.find(c); at != std::string_view::npos) return chr(characters[at]);
    if (c == 'M') return pcKey(Named::KeypadEnter, 0);
  }
  struct Place {
    std::string_view name;
    Key key;
  };
  static const Place places[] = {
      {"ka1", pcKey(Named::Home, 0)},
      {"ka2", pcKey(Named::Up, 0)},
      {"ka3", pcKey(Named::PageUp, 0)},
      {"kb1", pcKey(Named::Left, 0)},
      {"kb2", pcKey(Named::Keypad5, 0)},
      {"kb3", pcKey(Named::Right, 0)},
      {"kc1", pcKey(Named::End, 0)},
      {"kc2", pcKey(Named::Down, 0)},
      {"kc3", pcKey(Named::PageDown, 0)},
      {"kp5", pcKey(Named::Keypad5, 0)},
      {"kpADD", chr('+')},
      {"kpSUB", chr('-')},
      {"kpMUL", chr('*')},
      {"kpDIV", chr('/')},
      {"kpDOT", chr('.')},
      {"kpCMA", chr(',')},
      {"kpZRO", chr('0')},
  };
  for (const Place& p : places)
    if (name == p.name) return p.key;
  if (name.size() == 3 && name.starts_with("kp") && name[2] >= '0' && name[2] <= '9')
    return chr(name[2]);
  return std::nullopt;
}

// Which of two capabilities with the same string decides: the editing keys before the
// function keys (syscons lists CSI Z as Shift+Tab and as its F14), the function keys
// before the modified and keypad keys.
int rank(std::string_view name) {
  unsigned bits = 0;
  if (name == "kbs") return 0;
  if (editingKey(name, bits) && bits == 0) return 1;
  if (name == "kcbt") return 1;
  if (name.starts_with("kf")) return 2;
  if (editingKey(name, bits)) return 3;
  return 4;
}

// A key string that could stand for something else: typed text, the control keys
// (Ctrl+C above all), a lone Esc, or the start of a terminal's reply.
bool usable(std::string_view bytes) {
  if (bytes.empty()) return false;
  const auto b = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return b == 0x08 || b == 0x7F;
  if (b != 0x1B) return false;
  return bytes[1] != 'P' && bytes[1] != ']' && bytes[1] != '_';
}

// The PC key a capability names with those bytes, or none where it names no PC key.
// `vt220`: the terminal numbers its function keys as the VT220 does.
std::optional<Key> terminfoKey(std::string_view name, std::string_view bytes, bool vt220) {
  unsigned bits = 0;
  if (auto key = editingKey(name, bits)) return pcKey(*key, bits);
  if (name.size() > 2 && name.starts_with("kf") && isDigits(name.substr(2))) {
    int n = 0;
    for (char c : name.substr(2)) n = std::min(n * 10 + (c - '0'), 100);
    if (auto key = functionKey(n, vt220, bits)) return pcKey(*key, bits);
    return std::nullopt;
  }
  return keypadKey(name, bytes);
}

}  // namespace

KeyTable keyTable(const std::vector<KeyString>& strings) {
  struct Candidate {
    KeyTable::Entry entry;
    int rank;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(strings.size() + 8);
  bool vt220 = false;
  for (const KeyString& k : strings) vt220 = vt220 || (k.name == "kf13" && k.bytes == "\x1b[25~");
  for (const KeyString& k : strings) {
    if (!usable(k.bytes)) continue;
    const std::optional<Key> key = terminfoKey(k.name, k.bytes, vt220);
    if (!key) continue;
    candidates.push_back({{k.bytes, *key}, rank(k.name)});
    // terminfo gives the cursor keys as they are sent in application mode (SS3 A); the
    // programs keep the terminal in normal mode, where the same keys send CSI A.
    unsigned bits = 0;
    const std::optional<Named> named = editingKey(k.name, bits);
    const bool cursorKey = named && bits == 0 && (*named <= Named::End || *named == Named::Keypad5);
    if (cursorKey && k.bytes.size() == 3 && k.bytes.starts_with("\x1bO"))
      candidates.push_back({{std::string("\x1b[") + k.bytes[2], *key}, 5});
  }
  // A string met twice keeps the meaning of the higher rank.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    const int order = a.entry.bytes.compare(b.entry.bytes);
    return order != 0 ? order < 0 : a.rank < b.rank;
  });
  KeyTable table;
  table.entries.reserve(candidates.size());
  for (Candidate& c : candidates) {
    if (!table.entries.empty() && table.entries.back().bytes == c.entry.bytes) continue;
    table.entries.push_back(std::move(c.entry));
  }
  return table;
}

}  // namespace console::platform
