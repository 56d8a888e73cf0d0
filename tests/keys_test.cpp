// The escape-sequence decoder: bytes (and elapsed time) in, PC keys out.
#include "console/platform/keys.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/platform/fake/fake.hpp"

namespace console::platform {
void PrintTo(const Key& key, std::ostream* os) {
  if (key.refused)
    *os << "refused";
  else if (key.code == 0)
    *os << "0+" << int(key.scan);
  else
    *os << int(key.code);
}
}  // namespace console::platform

namespace {

using console::platform::Key;
using console::platform::KeyDecoder;
using Keys = std::vector<Key>;

constexpr Key chr(int c) { return Key::character(static_cast<std::uint8_t>(c)); }
constexpr Key ext(int s) { return Key::extended(static_cast<std::uint8_t>(s)); }
const Key refused = Key::refusal();

Keys drain(KeyDecoder& decoder) {
  Keys keys;
  while (auto key = decoder.next()) keys.push_back(*key);
  return keys;
}

struct Case {
  const char* bytes;
  Keys keys;
};

// Every case decodes the same whether the bytes come in one read or one byte per read,
// and leaves nothing pending.
void checkCases(const std::vector<Case>& cases, bool kitty = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    KeyDecoder whole;
    whole.setKittyKeyboard(kitty);
    whole.feed(c.bytes);
    EXPECT_FALSE(whole.pending());
    EXPECT_EQ(drain(whole), c.keys);

    KeyDecoder split;
    split.setKittyKeyboard(kitty);
    for (char b : std::string(c.bytes)) split.feed(std::string(1, b));
    EXPECT_FALSE(split.pending());
    EXPECT_EQ(drain(split), c.keys);
  }
}

TEST(KeyDecoder, SingleBytes) {
  checkCases({
      {"a", {chr('a')}},
      {"Q7 ", {chr('Q'), chr('7'), chr(' ')}},
      {"\x7f", {chr(8)}},  // Backspace as most terminals send it
      {"\x08", {chr(8)}},  // ... and as a few can be set to
      {"\r", {chr(13)}},
      {"\n", {chr(10)}},  // Ctrl+J on a terminal
      {"\r\n", {chr(13), chr(10)}},
      {"\t", {chr(9)}},
      {"\x01\x03\x1a", {chr(1), chr(3), chr(26)}},
      {"\x1c\x1d\x1e\x1f", {chr(28), chr(29), chr(30), chr(31)}},
  });
}

TEST(KeyDecoder, CtrlSpaceIsThePcsCtrl2) {
  KeyDecoder d;
  d.feed(std::string("\0", 1));
  EXPECT_EQ(drain(d), Keys{ext(3)});
}

TEST(KeyDecoder, XtermFamily) {
  checkCases({
      {"\x1b[A", {ext(72)}},   {"\x1b[B", {ext(80)}},    {"\x1b[C", {ext(77)}},
      {"\x1b[D", {ext(75)}},   {"\x1b[H", {ext(71)}},    {"\x1b[F", {ext(79)}},
      {"\x1bOA", {ext(72)}},   {"\x1bOD", {ext(75)}},  // DECCKM
      {"\x1bOH", {ext(71)}},   {"\x1bOF", {ext(79)}},    {"\x1b[5~", {ext(73)}},
      {"\x1b[6~", {ext(81)}},  {"\x1b[2~", {ext(82)}},   {"\x1b[3~", {ext(83)}},
      {"\x1b[E", {ext(76)}},  // keypad 5, Num Lock off
      {"\x1bOP", {ext(59)}},   {"\x1bOQ", {ext(60)}},    {"\x1bOR", {ext(61)}},
      {"\x1bOS", {ext(62)}},   {"\x1b[15~", {ext(63)}},  {"\x1b[17~", {ext(64)}},
      {"\x1b[21~", {ext(68)}}, {"\x1b[23~", {ext(133)}}, {"\x1b[24~", {ext(134)}},
      {"\x1b[Z", {ext(15)}},
  });
}

TEST(KeyDecoder, XtermModifiers) {
  checkCases({
      {"\x1b[1;5D", {ext(115)}},  {"\x1b[1;5C", {ext(116)}},  // Ctrl+Left/Right
      {"\x1b[1;5H", {ext(119)}},  {"\x1b[1;5F", {ext(117)}},  // Ctrl+Home/End
      {"\x1b[5;5~", {ext(132)}},  {"\x1b[6;5~", {ext(118)}},  // Ctrl+PgUp/PgDn
      {"\x1b[2;5~", {ext(146)}},  {"\x1b[3;5~", {ext(147)}},  // Ctrl+Ins/Del
      {"\x1b[1;2A", {ext(72)}},   {"\x1b[1;3A", {ext(152)}},  // Shift is the plain code
      {"\x1b[1;6A", {ext(141)}},  {"\x1b[1;5B", {ext(145)}},  // Ctrl+Shift: Ctrl
      {"\x1b[1;7D", {ext(155)}},  {"\x1b[1;8F", {ext(159)}},  // Alt wins
      {"\x1b[1;3H", {ext(151)}},  {"\x1b[6;3~", {ext(161)}},
      {"\x1b[2;3~", {ext(162)}},  {"\x1b[1;2P", {ext(84)}},
      {"\x1b[1;5P", {ext(94)}},   {"\x1b[1;3P", {ext(104)}},
      {"\x1b[1;2R", {ext(86)}},   {"\x1b[1;5S", {ext(97)}},  // F3, F4 (no CPR asked)
      {"\x1b[15;2~", {ext(88)}},  {"\x1b[15;5~", {ext(98)}},
      {"\x1b[15;3~", {ext(108)}}, {"\x1b[21;2~", {ext(93)}},
      {"\x1b[21;3~", {ext(113)}}, {"\x1b[23;2~", {ext(135)}},
      {"\x1b[24;5~", {ext(138)}}, {"\x1b[24;3~", {ext(140)}},
      {"\x1b[1;5E", {ext(143)}},  {"\x1b[1;2Z", {ext(15)}},
      {"\x1bO5P", {ext(94)}},     {"\x1bO1;2Q", {ext(85)}},    // SS3 with the modifier
      {"\x1b[1;9A", {ext(152)}},  {"\x1b[1;13H", {ext(151)}},  // Meta counts as Alt
  });
}

TEST(KeyDecoder, AltAsEscPrefix) {
  checkCases({
      {"\x1b"
       "a",
       {ext(30)}},
      {"\x1bQ", {ext(16)}},
      {"\x1bm", {ext(50)}},
      {"\x1b"
       "1",
       {ext(120)}},
      {"\x1b"
       "9",
       {ext(128)}},
      {"\x1b"
       "0",
       {ext(129)}},
      {"\x1b-", {ext(130)}},
      {"\x1b=", {ext(131)}},
      {"\x1b;", {ext(39)}},
      {"\x1b,", {ext(51)}},
      {"\x1b/", {ext(53)}},
      {"\x1b\x7f", {ext(14)}},
      {"\x1b\x08", {ext(14)}},
      {"\x1b\r", {ext(28)}},
      {"\x1b\t", {ext(165)}},
      {"\x1b\x01", {ext(30)}},  // Ctrl+Alt+A reads as Alt+A
      {"\x1b!", {}},
      {"\x1b ", {}},                  // no PC code: dropped
      {"\x1b\xc3\xa1z", {chr('z')}},  // Alt+á: dropped whole
  });
}

TEST(KeyDecoder, Vt220AndTmux) {
  checkCases({
      {"\x1b[1~", {ext(71)}},
      {"\x1b[4~", {ext(79)}},
      {"\x1b[11~", {ext(59)}},
      {"\x1b[12~", {ext(60)}},
      {"\x1b[13~", {ext(61)}},
      {"\x1b[14~", {ext(62)}},
      {"\x1b[1;5~", {ext(119)}},
      {"\x1b[4;5~", {ext(117)}},
  });
}

TEST(KeyDecoder, Rxvt) {
  checkCases({
      {"\x1b[7~", {ext(71)}},     {"\x1b[8~", {ext(79)}},
      {"\x1b[a", {ext(72)}},      {"\x1b[d", {ext(75)}},   // Shift+arrows
      {"\x1bOa", {ext(141)}},     {"\x1bOb", {ext(145)}},  // Ctrl+arrows
      {"\x1bOd", {ext(115)}},     {"\x1bOc", {ext(116)}},
      {"\x1b[7^", {ext(119)}},    {"\x1b[8^", {ext(117)}},
      {"\x1b[5^", {ext(132)}},    {"\x1b[6^", {ext(118)}},
      {"\x1b[11^", {ext(94)}},    {"\x1b[3^", {ext(147)}},
      {"\x1b[2$", {ext(82)}},     {"\x1b[23$", {ext(135)}},
      {"\x1b[5@", {ext(132)}},    {"\x1b[28~", {ext(88)}},
      {"\x1b[34~", {ext(93)}},  // Shift+F5, Shift+F10
      {"\x1b[25@", {ext(96)}},  // Ctrl+Shift+F3: Ctrl
      {"\x1b\x1b[A", {ext(152)}}, {"\x1b\x1b[5~", {ext(153)}},
      {"\x1b\x1bOP", {ext(104)}}, {"\x1b\x1bx", {ext(1), chr('x')}},  // Alt+Esc, then x
  });
}

TEST(KeyDecoder, LinuxConsole) {
  checkCases({
      {"\x1b[[A", {ext(59)}},
      {"\x1b[[B", {ext(60)}},
      {"\x1b[[E", {ext(63)}},
      {"\x1b[G", {ext(76)}},
      {"\x1b[25~", {ext(86)}},
      {"\x1b[26~", {ext(87)}},
      {"\x1b[29~", {ext(89)}},
      {"\x1b[31~", {ext(90)}},
      {"\x1b[[Z", {}},  // unknown: dropped
  });
}

TEST(KeyDecoder, KeypadApplicationMode) {
  checkCases({
      {"\x1bOp", {chr('0')}},
      {"\x1bOy", {chr('9')}},
      {"\x1bOM", {chr(13)}},
      {"\x1bOk", {chr('+')}},
      {"\x1bOm", {chr('-')}},
      {"\x1bOj", {chr('*')}},
      {"\x1bOo", {chr('/')}},
      {"\x1bOn", {chr('.')}},
      {"\x1bOE", {ext(76)}},
      {"\x1bO5k", {ext(144)}},
      {"\x1bO3M", {ext(166)}},
  });
}

TEST(KeyDecoder, ModifyOtherKeys) {
  checkCases({
      {"\x1b[27;5;9~", {ext(148)}},  // Ctrl+Tab (foot)
      {"\x1b[27;5;27~", {chr(27)}},  // Ctrl+Esc
      {"\x1b[27;2;9~", {ext(15)}},
      {"\x1b[27;5;13~", {chr(10)}},
      {"\x1b[27;3;97~", {ext(30)}},
      {"\x1b[27;5;97~", {chr(1)}},
      {"\x1b[27;5;49~", {}},  // Ctrl+1: the PC has none
  });
}

TEST(KeyDecoder, KittyKeyboard) {
  checkCases(
      {
          {"\x1b[27u", {chr(27)}},
          {"\x1b[99;5u", {chr(3)}},  // no SIGINT
          {"\x1b[97;3u", {ext(30)}},
          {"\x1b[97;7u", {ext(30)}},  // Ctrl+Alt+a
          {"\x1b[97;4u", {ext(30)}},
          {"\x1b[97;5u", {chr(1)}},
          {"\x1b[97;6u", {chr(1)}},
          {"\x1b[9;2u", {ext(15)}},  // Shift+Tab
          {"\x1b[9;5u", {ext(148)}},
          {"\x1b[13;3u", {ext(28)}},
          {"\x1b[13;5u", {chr(10)}},
          {"\x1b[127;5u", {chr(127)}},  // Ctrl+Backspace
          {"\x1b[127;3u", {ext(14)}},
          {"\x1b[27;3u", {ext(1)}},
          {"\x1b[32;5u", {ext(3)}},
          {"\x1b[50;5u", {ext(3)}},  // Ctrl+Space, Ctrl+2
          {"\x1b[49;3u", {ext(120)}},
          {"\x1b[91;5u", {chr(27)}},
          {"\x1b[P", {ext(59)}},
          {"\x1b[13~", {ext(61)}},
          {"\x1b[R", {ext(61)}},
          {"\x1b[1;5R", {ext(96)}},
          // Num Lock (128) and Caps Lock (64) are masked.
          {"\x1b[2;129~", {ext(82)}},
          {"\x1b[1;133D", {ext(115)}},
          {"\x1b[97;69u", {chr(1)}},
          {"\x1b[97;195u", {ext(30)}},
          // Keypad codes.
          {"\x1b[57399u", {chr('0')}},
          {"\x1b[57408u", {chr('9')}},
          {"\x1b[57409u", {chr('.')}},
          {"\x1b[57414u", {chr(13)}},
          {"\x1b[57414;3u", {ext(166)}},
          {"\x1b[57411;5u", {ext(150)}},
          {"\x1b[57412;3u", {ext(74)}},
          {"\x1b[57410;5u", {ext(149)}},
          {"\x1b[57417u", {ext(75)}},
          {"\x1b[57419;5u", {ext(141)}},
          {"\x1b[57423u", {ext(71)}},
          {"\x1b[57426;5u", {ext(147)}},
          {"\x1b[57427u", {ext(76)}},
          {"\x1b[57427;5u", {ext(143)}},
          // Events, alternates and keys the PC lacks.
          {"\x1b[97;5:1u", {chr(1)}},
          {"\x1b[97;5:2u", {chr(1)}},  // press, repeat
          {"\x1b[97;5:3u", {}},
          {"\x1b[97:65;6u", {chr(1)}},  // release; alternate
          {"\x1b[57441;2u", {}},
          {"\x1b[57376u", {}},  // Shift alone, F13
          {"\x1b[225;1u", {chr(160)}},
          {"\x1b[8364u", {refused}},  // á, €
          // Beyond the 16 bits a number keeps: still a character without a glyph.
          {"\x1b[128512u", {refused}},
          {"\x1b[5739912345u", {refused}},
      },
      true);
}

TEST(KeyDecoder, KittyFormsIgnoredUntilTurnedOn) {
  checkCases({{"\x1b[99;5ux", {chr('x')}}, {"\x1b[27u", {}}});
}

TEST(KeyDecoder, KeysInARow) {
  checkCases({
      {"a\x1b[Ab\x1bOPc", {chr('a'), ext(72), chr('b'), ext(59), chr('c')}},
      {"\x1b[A\x1b[B\x1b"
       "a",
       {ext(72), ext(80), ext(30)}},
  });
}

TEST(KeyDecoder, Utf8ToCodePage437) {
  checkCases({
      {"\xc3\xa1", {chr(160)}},                    // á
      {"\xe2\x96\x91", {chr(176)}},                // ░
      {"\xc3\xbc\xc3\x87", {chr(129), chr(128)}},  // ü Ç
      {"\xc2\xa0", {chr(255)}},
      {"\xe2\x82\xac", {refused}},      // € has no glyph
      {"\xf0\x9f\x98\x80", {refused}},  // one refusal for a four-byte character
  });
}

TEST(KeyDecoder, InvalidUtf8IsRefusedAndResynchronises) {
  checkCases({
      {"\xff"
       "a",
       {refused, chr('a')}},
      {"\x80"
       "a",
       {refused, chr('a')}},
      {"\xc3"
       "a",
       {refused, chr('a')}},  // lead byte without its tail
      {"\xe2\x96"
       "a",
       {refused, chr('a')}},
      {"\xc0\xaf"
       "a",
       {refused, refused, chr('a')}},  // overlong
      {"\xc3\x1b[A", {refused, ext(72)}},
  });
}

TEST(KeyDecoder, FakeKeyNamesDecodeToTheirKeys) {
  struct Named {
    const char* script;
    Keys keys;
  };
  const Named names[] = {
      {"<enter>", {chr(13)}},
      {"<bksp>", {chr(8)}},
      {"<tab>", {chr(9)}},
      {"<space><lt>", {chr(' '), chr('<')}},
      {"<up>", {ext(72)}},
      {"<down>", {ext(80)}},
      {"<right>", {ext(77)}},
      {"<left>", {ext(75)}},
      {"<home>", {ext(71)}},
      {"<end>", {ext(79)}},
      {"<pgup>", {ext(73)}},
      {"<pgdn>", {ext(81)}},
      {"<ins>", {ext(82)}},
      {"<del>", {ext(83)}},
      {"<s-tab>", {ext(15)}},
      {"<c-left>", {ext(115)}},
      {"<c-right>", {ext(116)}},
      {"<c-home>", {ext(119)}},
      {"<c-end>", {ext(117)}},
      {"<c-pgup>", {ext(132)}},
      {"<c-pgdn>", {ext(118)}},
      {"<c-bksp>", {chr(8)}},  // a terminal's Ctrl+Backspace cannot be told from Backspace
      {"<f1>", {ext(59)}},
      {"<f2>", {ext(60)}},
      {"<f3>", {ext(61)}},
      {"<f4>", {ext(62)}},
      {"<f5>", {ext(63)}},
      {"<f6>", {ext(64)}},
      {"<f7>", {ext(65)}},
      {"<f8>", {ext(66)}},
      {"<f9>", {ext(67)}},
      {"<f10>", {ext(68)}},
      {"<f11>", {ext(133)}},
      {"<f12>", {ext(134)}},
      {"<s-f1>", {ext(84)}},
      {"<c-f1>", {ext(94)}},
      {"<a-f1>", {ext(104)}},
      {"<c-c><c-z>", {chr(3), chr(26)}},
      {"<a-x><a-1>", {ext(45), ext(120)}},
  };
  for (const Named& n : names) {
    SCOPED_TRACE(n.script);
    KeyDecoder d;
    d.feed(console::fake::keyBytes(n.script));
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(drain(d), n.keys);
  }
  KeyDecoder d;  // a lone Esc needs its pause
  d.feed(console::fake::keyBytes("<esc>"));
  d.elapse(KeyDecoder::escapeTimeoutMs);
  EXPECT_EQ(drain(d), Keys{chr(27)});
  // Each name's two forms agree: the editor's tests feed its key, the scenarios type its bytes.
  for (const console::fake::NamedKey& named : console::fake::namedKeys()) {
    SCOPED_TRACE(named.name);
    KeyDecoder decoder;
    decoder.feed(named.bytes);
    decoder.elapse(KeyDecoder::escapeTimeoutMs);
    EXPECT_EQ(drain(decoder), Keys{named.key});
  }
}

TEST(KeyDecoder, LoneEscAfterTheTimeout) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_TRUE(d.pending());
  d.elapse(KeyDecoder::escapeTimeoutMs - 1);
  EXPECT_FALSE(d.hasKey());
  d.elapse(1);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(drain(d), Keys{chr(27)});

  // Bytes before the timeout make it Alt with the key; new bytes restart the wait.
  d.feed("\x1b");
  d.elapse(KeyDecoder::escapeTimeoutMs - 10);
  d.feed("[");
  d.elapse(KeyDecoder::escapeTimeoutMs - 10);
  EXPECT_TRUE(d.pending());
  d.feed("A");
  EXPECT_EQ(drain(d), Keys{ext(72)});

  d.feed("\x1b");
  d.feed("k");
  EXPECT_EQ(drain(d), Keys{ext(37)});
}

TEST(KeyDecoder, UnfinishedSequenceAtTheTimeout) {
  const Case cases[] = {
      {"\x1b[", {ext(26)}},    // Alt+[
      {"\x1bO", {ext(24)}},    // Alt+O
      {"\x1bP", {ext(25)}},    // Alt+P
      {"\x1b]", {ext(27)}},    // Alt+]
      {"\x1b\x1b", {ext(1)}},  // Alt+Esc
      {"\x1b\x1b[", {ext(26)}},
      {"\x1b[1;5", {}},  // a sequence cut short: dropped
      {"\x1b[?64;1", {}},
      {"\x1b]11;rgb:00", {}},
      {"\x1b[200~ab\x1b[20", {chr('a'), chr('b'), chr('['), chr('2'), chr('0')}},
      {"\xe2\x96", {refused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    KeyDecoder d;
    d.feed(c.bytes);
    EXPECT_TRUE(d.pending());
    d.elapse(KeyDecoder::escapeTimeoutMs);
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(drain(d), c.keys);
    d.feed("z");  // nothing stuck
    EXPECT_EQ(drain(d), Keys{chr('z')});
  }
}

TEST(KeyDecoder, FinishTakesWhatIsPending) {
  KeyDecoder d;
  d.feed("ab\x1b");
  d.finish();
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(drain(d), (Keys{chr('a'), chr('b'), chr(27)}));
}

TEST(KeyDecoder, BracketedPaste) {
  checkCases({
      // Line breaks are Enter, CR LF once; other control bytes are dropped.
      {"\x1b[200~ab\r\ncd\ne\rf\x01\x1b\t\x7f\x1b[201~g",
       {chr('a'), chr('b'), chr(13), chr('c'), chr('d'), chr(13), chr('e'), chr(13), chr('f'),
        chr('g')}},
      {"\x1b[200~\x1b[A\xc3\xa1\xe2\x82\xac\x1b[201~", {chr('['), chr('A'), chr(160), refused}},
      {"\x1b[200~x\r\x1b[201~\n", {chr('x'), chr(13), chr(10)}},  // after the paste LF is Ctrl+J
      {"\x1b[201~q", {chr('q')}},                                 // an end without a start
  });
}

TEST(KeyDecoder, LineInput) {
  KeyDecoder d;
  d.setLineInput(true);
  d.feed("a\nb\r\nc\rd\n\n");
  EXPECT_EQ(drain(d), (Keys{chr('a'), chr(13), chr('b'), chr(13), chr('c'), chr(13), chr('d'),
                            chr(13), chr(13)}));
  d.feed("x\r");  // CR LF split across reads is still one Enter
  d.feed("\ny");
  EXPECT_EQ(drain(d), (Keys{chr('x'), chr(13), chr('y')}));
  d.feed("\x1b[A\x1b\n");  // keys still decode; Esc LF is Alt+Enter
  EXPECT_EQ(drain(d), (Keys{ext(72), ext(28)}));
}

TEST(KeyDecoder, MalformedAndUnknownSequencesAreDroppedWhole) {
  checkCases({
      {"\x1b[99xz", {chr('z')}},
      {"\x1b[1;5;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;9Az", {ext(141), chr('z')}},  // extra fields ignored
      {"\x1b[?25$qz", {chr('z')}},
      {"\x1b[Iz\x1b[O", {chr('z')}},   // focus reports
      {"\x1b[<0;10;5Mz", {chr('z')}},  // an SGR mouse report
      {"\x1b[M !!z", {chr('z')}},      // an X10 mouse report
      {"\x1b]0;title\x07z", {chr('z')}},
      {"\x1b]0;title\x1b\\z", {chr('z')}},
      {"\x1bPq#0;2;0;0;0\x1b\\z", {chr('z')}},
      {"\x1b_Gi=5;EINVAL\x1b\\z", {chr('z')}},
      {"\x1bOZz", {chr('z')}},
      {"\x1b[1\x01", {chr(1)}},         // cut by a control byte
      {"\x1b]0;ti\x1b[A", {ext(72)}},   // a string cut by a new sequence
      {"\x1b[\r", {ext(26), chr(13)}},  // ESC [ then Enter
      {"\x1b[987654321987654321~z", {chr('z')}},
      {"\x1b[27;5;4294967296~z", {chr('z')}},
      {"\x1bO1;1;1;1;1;1;1;1;Gz", {chr('z')}},   // SS3 with as many parameters as kept
      {"\x1bO1;1;1;1;1;1;1;1;1Az", {chr('z')}},  // and with one more: over-long
  });
}

TEST(KeyDecoder, EndlessSequencesStayBounded) {
  for (const std::string start : {"\x1b[", "\x1b]", "\x1bP", "\x1b_"}) {
    SCOPED_TRACE(testing::PrintToString(start));
    KeyDecoder d;
    d.feed(start);
    for (int i = 0; i < 2000; ++i) d.feed(std::string(100, '1'));
    EXPECT_FALSE(d.hasKey());
    d.feed(start == "\x1b[" ? "~" : "\x1b\\");
    EXPECT_FALSE(d.pending());
    d.feed("z");
    EXPECT_EQ(drain(d), Keys{chr('z')});
  }
  // Without an end, the timeout clears it.
  KeyDecoder d;
  d.feed("\x1b]");
  d.feed(std::string(100000, 'x'));
  EXPECT_TRUE(d.pending());
  d.elapse(KeyDecoder::escapeTimeoutMs);
  EXPECT_FALSE(d.pending());
  d.feed("z");
  EXPECT_EQ(drain(d), Keys{chr('z')});
}

// Random streams of sequence fragments: however they are split into reads, the keys
// are the same, and after the input ends nothing is left that could swallow a key.
TEST(KeyDecoder, RandomStreamsSplitAnywhere) {
  const std::vector<std::string> fragments = {"\x1b",    "[",
                                              "O",       "P",
                                              "]",       "_",
                                              "\\",      "\a",
                                              "1",       ";",
                                              "5",       "~",
                                              "A",       "u",
                                              "?",       "c",
                                              "$",       "y",
                                              "\r",      "\n",
                                              "\xc3",    "\xa1",
                                              "\xe2",    "\x96",
                                              "\xff",    "200~",
                                              "201~",    "a",
                                              "\x7f",    std::string("\0", 1),
                                              "M",       "G",
                                              "i=31;OK", std::string(150, '9')};
  std::mt19937 random(12345);
  for (int run = 0; run < 3000; ++run) {
    std::string stream;
    const int length = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) stream += fragments[random() % fragments.size()];
    SCOPED_TRACE(testing::PrintToString(stream));
    const bool kitty = run % 2 == 1, line = run % 3 == 2;
    KeyDecoder whole, split;
    whole.setKittyKeyboard(kitty);
    split.setKittyKeyboard(kitty);
    whole.setLineInput(line);
    split.setLineInput(line);
    whole.feed(stream);
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = 1 + random() % 7;
      split.feed(std::string_view(stream).substr(at, n));
      at += n;
    }
    ASSERT_EQ(drain(split), drain(whole));
    ASSERT_EQ(split.pending(), whole.pending());
    whole.finish();
    ASSERT_FALSE(whole.pending());
    drain(whole);
    whole.feed("z");
    ASSERT_EQ(drain(whole), Keys{chr('z')});
  }
}

// Replies to every query we send, in one stream with typed keys between them.
const std::string replyStream =
    "x"
    "\x1b[?1u"             // kitty keyboard flags
    "\x1b[?2026;2$y"       // DECRPM
    "\x1b_Gi=31;OK\x1b\\"  // kitty graphics
    "\x1b[A"
    "\x1b[?1;0;1024S"     // sixel registers
    "\x1b[?2;0;640;400S"  // graphics area
    "\x1b[6;16;8t"        // cell size
    "\x1b[4;400;640t\x1b[8;25;80t"
    "\x1bP>|xterm(379)\x1b\\"         // XTVERSION
    "\x1b]10;rgb:ffff/ffff/ffff\x07"  // OSC colour reply
    "\x1b[>41;379;0c"                 // DA2
    "y"
    "\x1b[?63;1;2;4;6;9;15;16;22;28c";  // DA1

void expectAllReplies(const KeyDecoder& d) {
  const auto& r = d.replies();
  EXPECT_TRUE(r.primaryAttributes);
  EXPECT_EQ(r.primaryAttributeParameters, "63;1;2;4;6;9;15;16;22;28");
  EXPECT_EQ(r.secondaryAttributeParameters, "41;379;0");
  EXPECT_EQ(r.kittyKeyboardFlags, 1);
  EXPECT_EQ(r.synchronizedOutput, 2);
  EXPECT_TRUE(r.kittyGraphics);
  EXPECT_EQ(r.sixelRegisters, 1024);
  EXPECT_EQ(r.graphicsWidth, 640);
  EXPECT_EQ(r.graphicsHeight, 400);
  EXPECT_EQ(r.cellHeight, 16);
  EXPECT_EQ(r.cellWidth, 8);
  EXPECT_EQ(r.terminalVersion, "xterm(379)");
}

TEST(KeyDecoderReplies, SwallowedAndRecordedMixedWithKeys) {
  KeyDecoder whole;
  whole.expectStartReplies();
  whole.feed(replyStream);
  EXPECT_EQ(drain(whole), (Keys{chr('x'), ext(72), chr('y')}));
  expectAllReplies(whole);

  KeyDecoder split;
  split.expectStartReplies();
  for (char b : replyStream) split.feed(std::string(1, b));
  EXPECT_EQ(drain(split), (Keys{chr('x'), ext(72), chr('y')}));
  expectAllReplies(split);
}

// The same bytes typed or pasted while no query is outstanding: nothing, or keys.
TEST(KeyDecoderReplies, TakenOnlyWhileTheirQueryIsOutstanding) {
  const std::string late =
      "\x1b[?1u\x1b[?2026;2$y\x1b_Gi=31;OK\x1b\\\x1b[?1;0;1024S\x1b[?2;0;640;400S"
      "\x1b[6;16;8t\x1bP>|xterm(379)\x1b\\\x1b[>41;379;0c\x1b[?63;1;2;4;6;9c\x1b[5;7R";
  auto unchanged = [](const console::platform::Replies& r) {
    EXPECT_FALSE(r.kittyKeyboardFlags || r.synchronizedOutput || r.sixelRegisters);
    EXPECT_FALSE(r.kittyGraphics);
    EXPECT_EQ(r.cellWidth + r.cellHeight + r.graphicsWidth + r.cursorRow, 0);
    EXPECT_EQ(r.terminalVersion + r.secondaryAttributeParameters, "");
  };
  {
    SCOPED_TRACE("never asked");
    KeyDecoder d;
    d.feed(late + "z");
    EXPECT_EQ(drain(d), Keys{chr('z')});
    EXPECT_FALSE(d.replies().primaryAttributes);
    unchanged(d.replies());
  }
  {
    SCOPED_TRACE("after the primary attributes closed the start's replies");
    KeyDecoder d;
    d.expectStartReplies();
    d.feed("\x1b[?62c" + late);
    EXPECT_EQ(d.replies().primaryAttributeParameters, "62");
    unchanged(d.replies());
  }
  {
    SCOPED_TRACE("after the wait for them ended");
    KeyDecoder d;
    d.expectStartReplies();
    d.endStartReplies();
    d.feed(late);
    EXPECT_FALSE(d.replies().primaryAttributes);
    unchanged(d.replies());
  }
  {
    SCOPED_TRACE("pasted");
    KeyDecoder d;
    d.expectStartReplies();
    d.feed("\x1b[200~\x1b[6;16;8t\x1b[201~");
    EXPECT_EQ(d.replies().cellWidth, 0);
    EXPECT_EQ(drain(d).size(), 8u);  // "[6;16;8t", the Esc dropped: typed characters
  }
}

TEST(KeyDecoderReplies, CellSizeAskedOnItsOwn) {
  KeyDecoder d;
  d.expectCellSizeReport();
  d.feed("\x1b[6;20;10t\x1b[6;30;15t");  // the answer, then the same bytes unasked
  EXPECT_EQ(d.replies().cellHeight, 20);
  EXPECT_EQ(d.replies().cellWidth, 10);
  EXPECT_FALSE(d.hasKey());
}

// A terminal's numbers are taken only where a real terminal could mean them.
TEST(KeyDecoderReplies, AbsurdNumbersAreNotTaken) {
  for (const char* reply :
       {"\x1b[6;99999999;99999999t", "\x1b[6;1025;8t", "\x1b[6;16;0t", "\x1b[6;16t"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(reply)));
    KeyDecoder d;
    d.expectStartReplies();
    d.feed(std::string(reply) + "\x1b[?1;0;99999999999S\x1b[?2;0;99999999;7S\x1b[?6c");
    EXPECT_EQ(d.replies().cellWidth, 0);
    EXPECT_EQ(d.replies().cellHeight, 0);
    EXPECT_EQ(d.replies().sixelRegisters, 65535);
    EXPECT_EQ(d.replies().graphicsWidth, 65535);
    EXPECT_EQ(d.replies().graphicsHeight, 7);
  }
  KeyDecoder d;
  d.expectStartReplies();
  d.feed("\x1b[6;1024;1024t\x1b[?6c");
  EXPECT_EQ(d.replies().cellWidth, 1024);
}

TEST(KeyDecoderReplies, NoReplyAndFailedReplies) {
  KeyDecoder d;
  d.expectStartReplies();
  d.feed(
      "\x1b[?1;3;0S\x1b[?2;3;0S\x1b[?2026;0$y\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\"
      "\x1b_Gi=7;OK\x1b\\\x1b[?6c");
  const auto& r = d.replies();
  EXPECT_TRUE(r.primaryAttributes);
  EXPECT_EQ(r.primaryAttributeParameters, "6");
  EXPECT_FALSE(r.kittyKeyboardFlags);
  EXPECT_FALSE(r.sixelRegisters);
  EXPECT_EQ(r.graphicsWidth, 0);
  EXPECT_EQ(r.synchronizedOutput, 0);
  EXPECT_FALSE(r.kittyGraphics);  // an error, and an OK for another image
  EXPECT_FALSE(d.hasKey());
}
TEST(KeyDecoderReplies, CursorPositionReportOrModifiedF3) {
  KeyDecoder d;
  d.feed("\x1b[12;40R");  // cannot be a key, and was not asked for: dropped
  EXPECT_FALSE(d.hasKey());
  EXPECT_EQ(d.replies().cursorRow, 0);

  d.feed("\x1b[1;5R");  // not asked for: Ctrl+F3
  EXPECT_EQ(drain(d), Keys{ext(96)});

  d.expectCursorReport();
  d.feed("\x1b[1;5R\x1b[1;5R");  // the first is the answer, the second a key again
  EXPECT_EQ(drain(d), Keys{ext(96)});
  EXPECT_EQ(d.replies().cursorRow, 1);
  EXPECT_EQ(d.replies().cursorColumn, 5);
}

}  // namespace
