/*
 * Plays whole games of a console blackjack program against a fake clock and terminal, checking the
 * text rows and colours it leaves on screen, after one exhaustive test of the rule that turns a
 * random draw into a card. The clock value fixes the seed and so the cards, which lets a test
 * state a hand in advance. The game runs inside play(), and whenever it waits for keys the next
 * step in the list looks at the screen and types the answer. Steps must therefore match the
 * program's waits one for one: an extra or missing step shifts all the answers after it.
 */
#include "kartos/kartos.hpp"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::ConsoleTest;

// Clock readings (hundredths since midnight) whose seeds give known first deals; the
// cards were worked out apart from the program, from the generator's rules alone.
struct KnownDeal {
  std::int32_t clock;
  // Cards are in dealing order, with an ace as 1. A hand opens with the first two and each hit
  // uncovers the next, so bustOnHit starts at 8 + 6 = 14 and one hit makes 22.
  std::array<int, 5> player;
  std::array<int, 5> dealer;
};
constexpr KnownDeal aceFirst{13, {1, 6, 2, 4, 5}, {2, 3, 6, 5, 9}};
// Standing on the first two cards loses here, 10 against 19.
constexpr KnownDeal dealerBeatsTen{18, {6, 4, 4, 8, 9}, {9, 10, 10, 3, 5}};
constexpr KnownDeal bustOnHit{19, {8, 6, 8, 8, 4}, {5, 5, 4, 2, 7}};
// All five cards add up to 5 + 2 + 3 + 2 + 4 = 16, so the player can keep hitting to five without
// going over 21.
constexpr KnownDeal fiveLow{24, {5, 2, 3, 2, 4}, {8, 4, 1, 9, 8}};
constexpr KnownDeal dealerBreaks{43, {10, 3, 7, 6, 7}, {10, 4, 10, 5, 9}};
constexpr KnownDeal twoAces{115, {1, 1, 6, 2, 7}, {7, 4, 10, 10, 2}};
constexpr KnownDeal dealerFiveBelow18{184, {9, 9, 1, 3, 7}, {4, 2, 2, 5, 2}};
constexpr KnownDeal push17{447, {8, 9, 7, 1, 3}, {10, 7, 8, 3, 9}};
constexpr KnownDeal dealerFiveAt15{480, {10, 5, 3, 8, 2}, {5, 2, 4, 2, 2}};
constexpr KnownDeal dealerAceNine{606, {10, 8, 2, 8, 8}, {1, 9, 5, 7, 9}};
// Standing at once wins 18 against 16, and 16 is the lowest total on which these tests see the
// dealer stand.
constexpr KnownDeal youBeatSixteen{711, {10, 8, 2, 9, 5}, {7, 9, 7, 4, 2}};
constexpr KnownDeal aceFifth{13244, {2, 3, 2, 2, 1}, {8, 3, 9, 3, 6}};

// Compared with a whole row, so the question mark counts. The table in
// SettlementOfTheOtherOutcomes spells the same text out and has to change with it.
const std::string pause = "Press <ENTER> to continue...?";

// Cards as the program prints them: number items, one per 14-column zone.
std::string cards(std::initializer_list<int> values) {
  std::string row;
  for (int v : values) {
    // Pads to the next multiple of 14 before adding a card: after " 10 " the length is 4, (4 + 13)
    // / 14 gives 1, and the second card's field starts after 14 columns.
    if (!row.empty()) row.resize(((row.size() + 13) / 14) * 14, ' ');
    row += " " + std::to_string(v) + " ";
  }
  // Drops the blank behind the last number, because the expected rows carry no trailing blanks.
  // With no cards find_last_not_of gives npos, which plus 1 is 0, so the result is empty.
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

using Step = std::function<void()>;

// Fixture that drives one scripted game per play() call. GoogleTest builds a new object for each
// test, but a test that loops over a table reuses the same one, so play() has to reset the per-run
// state itself.
class Kartos : public ConsoleTest {
 protected:
  // Each wait for keys runs the next step: it may check the screen, then types.
  // When the steps run out, input ends and the program stops as on a break.
  void play(std::int32_t clock, std::vector<Step> steps) {
    fake = &console::fake::install();  // fresh for each run of a table
    // Must be set before the run starts, since the seed comes from this reading.
    fake->clock().hundredths = clock;
    steps_ = std::move(steps);
    next_ = 0;
    fake->terminal().onWait = [this] {
      // The index moves on before the step runs, so next_ counts the steps started. After the last
      // one the callback types nothing.
      if (next_ < steps_.size()) steps_[next_++]();
    };
    // Without this reset, a table's earlier run that reached its bet would hide a later run that
    // did not.
    atBetReached_ = false;
    EXPECT_EQ(run(kartos::run), 0);
    // Checks inside a step count only if that step runs. A game that stopped early would skip them
    // and still pass, so a test whose last step is atBet() should set expectBet_ before calling
    // play().
    if (expectBet_) {
      EXPECT_TRUE(atBetReached_) << "the deal never came back to a bet";
    }
  }
  Step keys(std::string script) {
    // Captures this and reads fake only when the step runs. The steps are built as arguments to
    // play(), before play() installs the console they are to type into.
    return [this, script] { fake->terminal().type(script); };
  }
  // The last step: the deal is over and the next one waits at its bet.
  Step atBet(int r, std::string creditsLine) {
    return [this, r, creditsLine] {
      EXPECT_EQ(row(r), creditsLine) << screen();
      EXPECT_EQ(row(r + 1), "BET?");
      // Set even when the row checks fail, since EXPECT does not stop the step. A wrong credits
      // line is then reported as such and not also as a deal that never came back.
      atBetReached_ = true;
    };
  }
  // Rows and columns count from 1. Where a row starts with blanks, tests pass a later column to
  // read the colour of printed text.
  int colour(int r, int c = 1) const { return console::textScreen().cell(r, c).attribute; }
  std::string screen() const { return console::textScreen().dump(); }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool expectBet_ = false;
  bool atBetReached_ = false;
};

// --- The card rule -----------------------------------------------------------------

TEST(CardRule, ExactCountsOverEveryState) {
  // Indexed by the card itself, 1 to 10, so slot 0 and slot 11 stay at zero.
  std::array<int, 12> counts{};
  for (std::uint32_t s = 0; s < (1u << 24); ++s) {
    // Each s below 2^24 fits a float exactly and dividing by 2^24 only changes the exponent, so
    // the draws passed in are exact, from 0 up to just under 1.
    const float card = kartos::cardFromDraw(static_cast<float>(s) / 16777216.0f).value();
    // These are ASSERTs because the card becomes an array index below: a value out of range must
    // end the test before it is used. They also keep a broken rule from printing millions of
    // failures.
    ASSERT_EQ(card, std::floor(card));
    ASSERT_GE(card, 1.0f);
    ASSERT_LE(card, 10.0f);
    ++counts[static_cast<int>(card)];
  }
  // 2^24 does not divide evenly by ten, so six cards get one state more than the other four: 6 *
  // 1677722 + 4 * 1677721 = 16777216.
  for (int v : {1, 2, 4, 6, 7, 9}) EXPECT_EQ(counts[v], 1677722) << v;
  for (int v : {3, 5, 8, 10}) EXPECT_EQ(counts[v], 1677721) << v;
}

// --- Title, betting and the end of the game ------------------------------------------

TEST_F(Kartos, TitleScreenThenTheFirstCreditsLine) {
  play(0, {[this] {
             EXPECT_EQ(row(1), "");
             for (int r = 2; r <= 11; ++r) {
               SCOPED_TRACE(r);
               const std::string text = row(r);
               EXPECT_GE(text.size(), 35u);
               EXPECT_LE(text.size(), 40u);
               // The drawing slants: row 2 starts after 9 blanks, and each row below starts one
               // column further left, until row 11 starts at the edge.
               EXPECT_EQ(text.find_first_not_of(' '), static_cast<std::size_t>(11 - r));
               // Read as unsigned char because plain char may be signed, and then codes 176 and
               // 177 would compare as negative numbers.
               for (unsigned char c : text) EXPECT_TRUE(c == 176 || c == 177 || c == ' ') << int(c);
               EXPECT_EQ(colour(r, 11), 4);
             }
             EXPECT_EQ(row(12), "");
             EXPECT_EQ(row(13), "");
             EXPECT_EQ(row(14), "             ZOL BLACKJACK");
             // The title has 13 blanks before it, so column 14 is its first letter.
             EXPECT_EQ(colour(14, 14), 4);
             EXPECT_EQ(row(15), "");
             EXPECT_EQ(row(16).size(), 40u);
             EXPECT_THAT(row(16), StartsWith("v1.00.1 "));
             EXPECT_THAT(row(16), HasSubstr(testing_support::makerName));
             EXPECT_EQ(colour(16), 2);
             EXPECT_EQ(row(17).size(), 35u);
             EXPECT_EQ(row(17).find_first_not_of(' '), 4u);
             EXPECT_EQ(colour(17, 5), 2);
             EXPECT_EQ(row(18), "");
             for (int r : {19, 20}) {
               EXPECT_EQ(row(r).find_first_not_of(' '), 7u);
               EXPECT_EQ(colour(r, 8), 3);
             }
             EXPECT_EQ(row(21), "");
             EXPECT_EQ(row(22), pause);
             EXPECT_EQ(colour(22), 7);
             fake->terminal().type("<enter>");
           },
           [this] {
             EXPECT_EQ(row(1), "CREDITS 100");
             EXPECT_EQ(colour(1), 3);
             EXPECT_EQ(row(2), "BET?");
             EXPECT_EQ(row(3), "");
           }});
}

TEST_F(Kartos, ABetAboveTheCreditsIsAskedForAgainWithoutAMessage) {
  play(dealerBeatsTen.clock, {keys("<enter>"), keys("100.5<enter>"),
                              [this] {
                                EXPECT_EQ(row(1), "CREDITS 100");
                                EXPECT_EQ(row(2), "BET? 100.5");
                                EXPECT_EQ(row(3), "CREDITS 100");
                                EXPECT_EQ(row(4), "BET?");
                                fake->terminal().type("100<enter>");  // all of it is allowed
                              },
                              [this] {
                                EXPECT_EQ(row(1), "YOUR CARDS");
                                EXPECT_EQ(row(2), cards({6, 4}));
                              }});
}

TEST_F(Kartos, RefusedBetsScrollTheWindow) {
  std::vector<Step> steps = {keys("<enter>")};
  // Each refused bet uses two rows. Twelve of them plus the new prompt make 26 rows, two more than
  // the 24 checked here, so the first pair has scrolled off and the second stands in rows 1 and 2.
  for (int n = 0; n < 12; ++n) steps.push_back(keys("500<enter>"));
  steps.push_back([this] {
    EXPECT_EQ(row(1), "CREDITS 100") << screen();
    EXPECT_EQ(row(2), "BET? 500");
    EXPECT_EQ(row(23), "CREDITS 100");
    EXPECT_EQ(row(24), "BET?");
    EXPECT_GT(console::textScreen().scrollCount(), 0u);
  });
  play(0, steps);
}

// Each deal is settled on the first two cards; the credits line after it shows the
// settlement of a bet of that size and sign.
TEST_F(Kartos, BetsOfAnySignAndSize) {
  struct Case {
    const char* name;
    KnownDeal deal;
    const char* bet;
    const char* creditsAfter;
  };
  // The bet is taken from the credits and a win adds twice the bet. With -50 a win gives 100 + 50
  // - 100 = 50 and a loss gives 100 + 50 = 150, while 2.5 won gives 100 - 2.5 + 5 = 102.5.
  const Case cases[] = {
      {"lost, fraction", dealerBeatsTen, "2.5", "CREDITS 97.5"},
      {"won, fraction", youBeatSixteen, "2.5", "CREDITS 102.5"},
      {"won, zero", youBeatSixteen, "0", "CREDITS 100"},
      {"lost, negative: the credits rise by its size", dealerBeatsTen, "-50", "CREDITS 150"},
      {"won, negative: twice the bet is added", youBeatSixteen, "-50", "CREDITS 50"},
      {"won, equal to the credits", youBeatSixteen, "100", "CREDITS 200"},
  };
  expectBet_ = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The five waits are the title, the bet, the hit or stand question, the pause after the
    // result, and the next bet. The dealer's showing fills rows 1 to 6, which puts the credits
    // line on row 7.
    play(c.deal.clock, {keys("<enter>"), keys(std::string(c.bet) + "<enter>"), keys("2<enter>"),
                        keys("<enter>"), atBet(7, c.creditsAfter)});
  }
}

TEST_F(Kartos, CreditsOfZeroOrLessEndTheGame) {
  struct Case {
    const char* name;
    KnownDeal deal;
    const char* bet;
  };
  // Both cases land on exactly zero, the edge at which the game must end. expectBet_ stays false
  // because no further bet is due.
  const Case cases[] = {
      {"all of them lost", dealerBeatsTen, "100"},
      {"a negative bet won: 100 + 100 - 200", youBeatSixteen, "-100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.deal.clock, {keys("<enter>"), keys(std::string(c.bet) + "<enter>"), keys("2<enter>"),
                        keys("<enter>")});
    // Shows that the game used all four answers and did not stop before the settlement.
    EXPECT_EQ(next_, steps_.size());
    EXPECT_EQ(row(1), "YOU HAVE BEEN KICKED OFF THE TABLE") << screen();
    EXPECT_EQ(row(2), "THANK YOU FOR PLAYING");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(4), "");
    EXPECT_EQ(row(5), "ZOL BLACKJACK v1.01.01");
    EXPECT_EQ(row(6).size(), 32u);
    EXPECT_THAT(row(6), HasSubstr(testing_support::makerName));
    EXPECT_EQ(row(7).size(), 26u);
    EXPECT_EQ(row(8), "");
    for (auto [r, colourNumber] : {std::pair{1, 9}, {2, 9}, {5, 3}, {6, 4}, {7, 2}}) {
      EXPECT_EQ(colour(r), colourNumber) << r;
    }
  }
}

TEST_F(Kartos, ANegativeBetWhosePayoutOverflowsEndsWithTheReport) {
  // Twice -2E38 is -4E38, beyond the single-precision limit of about 3.4E38, though the bet itself
  // still fits. play() still expects run() to return 0, so the error must end in a report and an
  // ordinary return.
  play(0, {keys("<enter>"), keys("-2E38<enter>"), keys("x")});
  EXPECT_THAT(screen(), testing_support::containsReportLine("Overflow", "KARTOS"));
  // The payout has to fail before the hand is shown.
  EXPECT_THAT(screen(), ::testing::Not(HasSubstr("YOUR CARDS")));
}

TEST_F(Kartos, TextThatIsNotANumberIsAskedForAgain) {
  // The refused text keeps its row, a blank row and the message follow, and the prompt is
  // repeated. The second half does the same at the hit or stand question, where "2," is refused
  // although it begins with a valid 2.
  play(0, {keys("<enter>"), keys("ten<enter>"),
           [this] {
             EXPECT_EQ(row(2), "BET? ten");
             EXPECT_EQ(row(3), "");
             EXPECT_EQ(row(4), "Redo from start");
             EXPECT_EQ(row(5), "BET?");
             fake->terminal().type("10<enter>");
           },
           [this] {
             EXPECT_EQ(row(1), "YOUR CARDS");
             fake->terminal().type("2,<enter>");
           },
           [this] {
             EXPECT_EQ(row(6), "Redo from start");
             EXPECT_EQ(row(7), "1.HIT   2.STAND?");
           }});
}

// --- The player's hand ---------------------------------------------------------------

TEST_F(Kartos, AHitThatBusts) {
  expectBet_ = true;
  // The hit takes 14 to 22. A bust skips the dealer's hand, so the pause is on row 4 and the
  // credits line on row 5.
  play(bustOnHit.clock, {keys("<enter>"), keys("10<enter>"),
                         [this] {
                           EXPECT_EQ(row(1), "YOUR CARDS");
                           EXPECT_EQ(colour(1), 2);
                           EXPECT_EQ(row(2), cards({8, 6}));
                           EXPECT_EQ(colour(2, 2), 9);
                           EXPECT_EQ(row(3), "TOTAL 14");
                           EXPECT_EQ(colour(3), 10);
                           EXPECT_EQ(row(4), "1.HIT   2.STAND?");
                           EXPECT_EQ(colour(4), 3);
                           fake->terminal().type("3<enter>");  // anything but 2 is a hit
                         },
                         [this] {
                           EXPECT_EQ(row(2), cards({8, 6, 8}));
                           EXPECT_EQ(row(3), "YOU BROKE. DEALER WINS");
                           EXPECT_EQ(colour(3), 4);
                           EXPECT_EQ(row(4), pause);
                           EXPECT_EQ(colour(4), 4);
                           fake->terminal().type("<enter>");
                         },
                         atBet(5, "CREDITS 90")});
}

TEST_F(Kartos, FiveCardsWinAtOnce) {
  expectBet_ = true;
  // The answers 1, 0 and -2 are three hits that take the hand from two cards to five. The win
  // comes without a stand or a dealer's showing.
  play(fiveLow.clock,
       {keys("<enter>"), keys("10<enter>"), keys("1<enter>"), keys("0<enter>"), keys("-2<enter>"),
        [this] {
          EXPECT_EQ(row(2), cards({5, 2, 3, 2, 4}));
          EXPECT_EQ(row(3), "FIVE CARDS. AUTOMATIC WIN");
          EXPECT_EQ(row(4), pause);
          fake->terminal().type("<enter>");
        },
        atBet(5, "CREDITS 110")});
}

TEST_F(Kartos, TheAceIsAskedAboutAtEveryShowing) {
  // The ace is asked about again after each new card, and its value lasts until it is changed: 11
  // + 6 = 17 at first, then 1 + 6 + 2 + 4 = 13 once the answer is 1. An unchanged ace would have
  // made that hand 23.
  play(aceFirst.clock, {keys("<enter>"), keys("10<enter>"),
                        [this] {
                          EXPECT_EQ(row(2), cards({1, 6}));
                          EXPECT_EQ(row(3), "YOU HAVE AN ACE. 1 OR 11?");
                          EXPECT_EQ(colour(3), 5);
                          fake->terminal().type("11<enter>");
                        },
                        [this] {
                          EXPECT_EQ(row(4), "TOTAL 17");
                          fake->terminal().type("1<enter>");
                        },
                        [this] {
                          EXPECT_EQ(row(2), cards({11, 6, 2}));
                          fake->terminal().type("<enter>");  // neither 1 nor 11: taken as a hit
                        },
                        [this] {
                          EXPECT_EQ(row(2), cards({11, 6, 2, 4}));  // the ace kept 11
                          EXPECT_EQ(row(3), "YOU HAVE AN ACE. 1 OR 11?");
                          fake->terminal().type("1<enter>");
                        },
                        [this] {
                          EXPECT_EQ(row(4), "TOTAL 13");
                          fake->terminal().type("1<enter>");
                        },
                        keys("1<enter>"),
                        [this] {
                          EXPECT_EQ(row(2), cards({1, 6, 2, 4, 5}));
                          EXPECT_EQ(row(4), "FIVE CARDS. AUTOMATIC WIN");
                        }});
}

TEST_F(Kartos, TwoAcesAtElevenBust) {
  // Each ace gets its own question and its own row. 11 + 11 = 22 is over the limit, so the hand is
  // lost on the first two cards.
  play(twoAces.clock,
       {keys("<enter>"), keys("10<enter>"), keys("11<enter>"), keys("11<enter>"), [this] {
          EXPECT_EQ(row(3), "YOU HAVE AN ACE. 1 OR 11? 11");
          EXPECT_EQ(row(4), "YOU HAVE AN ACE. 1 OR 11? 11");
          EXPECT_EQ(row(5), "YOU BROKE. DEALER WINS");
          EXPECT_EQ(row(6), pause);
        }});
}

TEST_F(Kartos, AWrongAceAnswerWithFiveCardsKeepsTheHandAtFive) {
  expectBet_ = true;
  // Three hits bring the ace as the fifth card, and 7 answers its question. With fewer cards such
  // an answer draws another card, but here the hand must stay at five and win.
  play(aceFifth.clock, {keys("<enter>"), keys("10<enter>"), keys("1<enter>"), keys("1<enter>"),
                        keys("1<enter>"), keys("7<enter>"),
                        [this] {
                          EXPECT_EQ(row(2), cards({2, 3, 2, 2, 1}));
                          EXPECT_EQ(row(3), "YOU HAVE AN ACE. 1 OR 11? 7");
                          EXPECT_EQ(row(4), "FIVE CARDS. AUTOMATIC WIN");
                          EXPECT_EQ(row(5), pause);
                          fake->terminal().type("<enter>");
                        },
                        atBet(6, "CREDITS 110")});
}

// --- The dealer's hand and the settlement ------------------------------------------------

TEST_F(Kartos, AStandThatTheDealerBeats) {
  expectBet_ = true;
  play(dealerBeatsTen.clock,
       {keys("<enter>"), keys("10<enter>"), keys("2<enter>"),
        [this] {
          EXPECT_EQ(row(1), "DEALER'S CARDS");
          EXPECT_EQ(row(2), cards({9, 10}));
          EXPECT_EQ(row(3), "TOTAL 19");
          EXPECT_EQ(row(4), "DEALER STANDS");
          EXPECT_EQ(row(5), "DEALER WINS.");
          EXPECT_EQ(row(6), pause);
          // Column 2 is used for all rows because the cards row begins with a blank.
          for (auto [r, c] : {std::pair{1, 2}, {2, 4}, {3, 1}, {4, 7}, {5, 3}, {6, 3}}) {
            EXPECT_EQ(colour(r, 2), c) << r;
          }
          fake->terminal().type("<enter>");
        },
        atBet(7, "CREDITS 90")});
}

TEST_F(Kartos, SettlementOfTheOtherOutcomes) {
  struct Case {
    const char* name;
    KnownDeal deal;
    // Needs six entries, since the loop below reads rows 1 to 6. A shorter showing is filled up
    // with an empty string, which also checks that the row is blank.
    std::vector<const char*> dealerRows;  // rows 1 to 6 of the last dealer showing
    // Counts the waits for <ENTER> from the stand to the settlement, one for each dealer showing.
    int pauses;
    const char* creditsAfter;
  };
  const Case cases[] = {
      {"push",
       push17,
       {"DEALER'S CARDS", " 10            7", "TOTAL 17", "DEALER STANDS",
        "PUSH. DEALER WINS BY DEFAULT.", "Press <ENTER> to continue...?"},
       1,
       "CREDITS 90"},
      {"player higher",
       youBeatSixteen,
       {"DEALER'S CARDS", " 7             9", "TOTAL 16", "DEALER STANDS", "YOU WIN",
        "Press <ENTER> to continue...?"},
       1,
       "CREDITS 110"},
      {"dealer breaks after a hit",
       dealerBreaks,
       {"DEALER'S CARDS", " 10            4             10", "TOTAL 24", "DEALER BROKE. YOU WIN.",
        "Press <ENTER> to continue...?", ""},
       2,
       "CREDITS 110"},
  };
  expectBet_ = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps = {keys("<enter>"), keys("10<enter>"), keys("2<enter>")};
    // Answers the pauses before the last showing, so it adds nothing when there is just one.
    for (int n = 1; n < c.pauses; ++n) steps.push_back(keys("<enter>"));
    // Holding c by reference works because play() runs the steps before this turn of the loop
    // ends.
    steps.push_back([this, &c] {
      for (int r = 1; r <= 6; ++r) EXPECT_EQ(row(r), c.dealerRows[r - 1]) << r;
      fake->terminal().type("<enter>");
    });
    // A dealer who stands fills six rows and one who breaks fills five. In this table the number
    // of pauses tells the two apart.
    steps.push_back(atBet(c.pauses == 1 ? 7 : 6, c.creditsAfter));
    play(c.deal.clock, steps);
  }
}

TEST_F(Kartos, TheDealersAceCountsElevenFromTheNextShowing) {
  expectBet_ = true;
  // The ace counts 1 in the first showing, so 1 + 9 = 10 makes the dealer hit. It then counts 11,
  // and 11 + 9 + 5 = 25 breaks, where an ace kept at 1 would have given 15.
  play(dealerAceNine.clock, {keys("<enter>"), keys("10<enter>"), keys("2<enter>"),
                             [this] {
                               EXPECT_EQ(row(2), cards({1, 9}));
                               EXPECT_EQ(row(3), "TOTAL 10");
                               EXPECT_EQ(row(4), "DEALER TAKES A HIT");
                               EXPECT_EQ(row(5), pause);
                               EXPECT_EQ(colour(5), 7);
                               fake->terminal().type("<enter>");
                             },
                             [this] {
                               EXPECT_EQ(row(2), cards({11, 9, 5}));
                               EXPECT_EQ(row(3), "TOTAL 25");
                               EXPECT_EQ(row(4), "DEALER BROKE. YOU WIN.");
                               fake->terminal().type("<enter>");
                             },
                             atBet(6, "CREDITS 110")});
}

TEST_F(Kartos, TheDealerAtFiveCardsBelowSixteen) {
  struct Case {
    const char* name;
    KnownDeal deal;
    const char* outcome;
    const char* creditsAfter;
  };
  // Both dealers reach 15 with five cards, and the player's total decides: an equal 15 goes to the
  // dealer, a higher 18 to the player.
  const Case cases[] = {
      {"dealer's 15 against 15", dealerFiveAt15, "DEALER WINS", "CREDITS 90"},
      {"dealer's 15 against 18", dealerFiveBelow18, "YOU WIN", "CREDITS 110"},
  };
  expectBet_ = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After the stand, three <ENTER> keys pass the showings of two, three and four cards.
    // dealerFiveAt15 goes through 7, 11 and 13 before 15, below 16 each time, so the dealer keeps
    // drawing.
    play(c.deal.clock, {keys("<enter>"), keys("10<enter>"), keys("2<enter>"), keys("<enter>"),
                        keys("<enter>"), keys("<enter>"),
                        [this, &c] {
                          const auto& d = c.deal.dealer;
                          EXPECT_EQ(row(2), cards({d[0], d[1], d[2], d[3], d[4]}));
                          EXPECT_EQ(row(3), "TOTAL 15");
                          // The row still announces a hit at five cards, but the next screen
                          // settles the deal without a sixth.
                          EXPECT_EQ(row(4), "DEALER TAKES A HIT");
                          fake->terminal().type("<enter>");
                        },
                        [this, &c] {
                          // No pause: the next deal's credits line follows at once.
                          EXPECT_EQ(row(1), "DEALER HAS 5 CARDS") << screen();
                          EXPECT_EQ(row(2), c.outcome);
                          EXPECT_EQ(colour(1), 7);
                          EXPECT_EQ(colour(2), 7);
                          // Builds the atBet() step and runs it at once, because the outcome and
                          // the next bet are on screen during the same wait.
                          atBet(3, c.creditsAfter)();
                        }});
  }
}

}  // namespace
