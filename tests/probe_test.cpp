// The start-up queries and what the replies (and the environment) say the terminal has.
#include <gtest/gtest.h>

#include <string>

#include "console/platform/keys.hpp"
#include "console/platform/render.hpp"

namespace {

using console::platform::featureQueries;
using console::platform::featuresFromReplies;
using console::platform::KeyDecoder;
using console::platform::Replies;
using console::platform::TerminalFeatures;

// Each query is searched for on its own, so this test leaves the order of the queries free except
// for the last one.
TEST(FeatureQueries, AskEverythingAndEndWithPrimaryAttributes) {
  const std::string queries = featureQueries("xterm-256color");
  for (const char* query : {"\x1b[?u", "\x1b[?2026$p", "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\",
                            "\x1b[?1;1;0S", "\x1b[16t"}) {
    EXPECT_NE(queries.find(query), std::string::npos) << testing::PrintToString(std::string(query));
  }
  // A terminal answers in the order it was asked, so the reply to the query at the end also tells
  // that no earlier reply is still to come.
  EXPECT_TRUE(queries.ends_with("\x1b[c"));
  // find() gives the first match. The query is 3 bytes long, so a match at size - 3 rules out an
  // earlier one.
  EXPECT_EQ(queries.find("\x1b[c"), queries.size() - 3);  // DA1 only once, last
}

TEST(FeatureQueries, LinuxConsoleIsAskedOnlyWhatItUnderstands) {
  EXPECT_EQ(featureQueries("linux"), "\x1b[c");
}

// The replies as a terminal sends them, through the decoder, into features.
TerminalFeatures probe(const std::string& replies, const char* term = "xterm",
                       const char* colorTerm = "") {
  // expectStartReplies() comes before feed(), so the decoder already knows to take these bytes as
  // replies. The two checks after it require that the primary attributes arrived and that no reply
  // byte was left over as a key press.
  KeyDecoder decoder;
  decoder.expectStartReplies();
  decoder.feed(replies);
  EXPECT_TRUE(decoder.replies().primaryAttributes);
  EXPECT_FALSE(decoder.hasKey());
  return featuresFromReplies(decoder.replies(), term, colorTerm);
}

TEST(FeaturesFromReplies, Terminals) {
  struct Case {
    const char* name;
    std::string replies;
    const char* term;
    const char* colorTerm;
    TerminalFeatures expected;  // trueColor, kittyKeyboard, sync, linux, sixel, kittyGraphics
  };
  // For mode 2026, the answers 1 (set) and 2 (reset) count as support, while 0 (unknown) and 4
  // (permanently reset) do not. Sixel needs a 4 among the attributes after the first number:
  // 63;1;2;4 has it, but in ?4;6c the 4 stands first and is the terminal class. kitty gets true
  // colour although its colorTerm is empty.
  const Case cases[] = {
      {"kitty",
       "\x1b[?0u\x1b[?2026;2$y\x1b_Gi=31;OK\x1b\\\x1b[6;20;9t\x1b[?62;c",
       "xterm-kitty",
       "",
       {true, true, true, false, false, true}},
      {"xterm vt340",
       "\x1b[?2026;0$y\x1b[?1;0;1024S\x1b[?63;1;2;4;6;9;15;16;22;28c",
       "xterm",
       "",
       {false, false, false, false, true, false}},
      {"xterm vt420",
       "\x1b[?1;3;0S\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       "xterm",
       "",
       {false, false, false, false, false, false}},
      {"VTE",
       "\x1b[?2026;2$y\x1b[?65;1;9c",
       "xterm-256color",
       "truecolor",
       {true, false, true, false, false, false}},
      {"Alacritty",
       "\x1b[?2026;1$y\x1b[?6c",
       "alacritty",
       "24bit",
       {true, false, true, false, false, false}},
      {"mode known but reset permanently",
       "\x1b[?2026;4$y\x1b[?6c",
       "foot",
       "",
       {false, false, false, false, false, false}},
      {"tmux", "\x1b[?1;2c", "tmux-256color", "", {false, false, false, false, false, false}},
      {"Linux console", "\x1b[?6c", "linux", "", {false, false, false, true, false, false}},
      {"class 4 is not sixel",
       "\x1b[?4;6c",
       "xterm",
       "",
       {false, false, false, false, false, false}},
      {"other colour words",
       "\x1b[?6c",
       "xterm",
       "yes",
       {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalFeatures f = probe(c.replies, c.term, c.colorTerm);
    // The fields are compared one by one, so a failure names the feature as well as the case.
    EXPECT_EQ(f.trueColor, c.expected.trueColor);
    EXPECT_EQ(f.kittyKeyboard, c.expected.kittyKeyboard);
    EXPECT_EQ(f.synchronizedOutput, c.expected.synchronizedOutput);
    EXPECT_EQ(f.linuxConsole, c.expected.linuxConsole);
    EXPECT_EQ(f.sixel, c.expected.sixel);
    EXPECT_EQ(f.kittyGraphics, c.expected.kittyGraphics);
  }
}

// A default Replies stands for a terminal that stayed silent: what needs a reply must stay off.
TEST(FeaturesFromReplies, NoRepliesAtAll) {
  const TerminalFeatures f = featuresFromReplies(Replies{}, "dumb", "truecolor");
  EXPECT_TRUE(f.trueColor);  // the environment still counts
  EXPECT_FALSE(f.kittyKeyboard || f.synchronizedOutput || f.sixel || f.kittyGraphics ||
               f.linuxConsole);
}

}  // namespace
