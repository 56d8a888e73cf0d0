#include "kartos/kartos.hpp"

#include <array>
#include <cmath>

#include "console/clock.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace kartos {

using namespace console;

namespace {
// The module-level variables, every Number 0 at start. Each run begins with a fresh set,
// so that nothing of an earlier run in the same process is left.
struct Table {
  Number credits;                     // the player's credits
  Number bet;                         // the bet accepted for this deal
  Number payout;                      // twice the bet; added on a win
  std::array<Number, 6> playerCards;  // positions 1 to 5, drawn at the bet
  std::array<Number, 6> dealerCards;  // positions 1 to 5, drawn at the bet
  Number playerShown;                 // the player's cards on show
  Number dealerShown;                 // the dealer's cards on show
  Number playerTotal;                 // sum of the player's cards on show
  Number dealerTotal;                 // sum of the dealer's cards on show, as of its last showing
  Number position;                    // the card position a loop is at
  Number answer;                      // the last answer to an ace question or hit-or-stand
  Number pauseAnswer;                 // typed at a pause; never used
  bool playerStands = false;          // the player's turn ended in a stand, not with the deal
};
Table table;

constexpr int handSize = 5;

// 176 light shade, 177 medium shade: a card with "21" on it, slanted to the left.
const char* const emblem[10] = {
    "         \xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1"
    "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1",
    "        \xB1\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB1",
    "       \xB1\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0   \xB0\xB0\xB0\xB0 \xB0\xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB1",
    "      \xB1\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0 \xB0\xB0\xB0 \xB0\xB0  \xB0\xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB1",
    "     \xB1\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0 \xB0\xB0\xB0\xB0 \xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB1",
    "    \xB1\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0 \xB0\xB0\xB0\xB0\xB0 \xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB1",
    "   \xB1\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0 \xB0\xB0\xB0\xB0\xB0\xB0 \xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB1",
    "  \xB1\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0     \xB0\xB0   \xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB1",
    " \xB1\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0"
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB1",
    "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1"
    "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1",
};

const char* const pausePrompt = "Press <ENTER> to continue...";

Number& playerCard(Number at) { return table.playerCards[toIndex(at, 1, handSize)]; }
Number& dealerCard(Number at) { return table.dealerCards[toIndex(at, 1, handSize)]; }
}  // namespace

Number cardFromDraw(Number draw) {
  // The product is exact in double (a draw has 24 bits), so the floor sees the true
  // value; rounding 10 * r to a float first would move some states to the next card.
  return Number(1.0 + std::floor(10.0 * static_cast<double>(draw.value())));
}

void run() {
  table = {};

  startProgram("KARTOS");
  seedRandom(timerSeconds());

  // Title screen.
  clearScreen();
  setColor(4);
  printItem("", PrintEnd::NewLine);
  for (const char* row : emblem) printItem(row, PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  printItem("             ZOL BLACKJACK", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  setColor(2);
  printItem("v1.00.1 Distributed by ZOL Software Inc.", PrintEnd::NewLine);
  printItem("    Program and design: T. Wendling", PrintEnd::NewLine);
  setColor(3);
  printItem("", PrintEnd::NewLine);
  printItem("       Thanks to our testers Ada Korvel,", PrintEnd::NewLine);
  printItem("       Ben Ostrany and Cleo Vantrim.", PrintEnd::NewLine);
  setColor(7);
  printItem("", PrintEnd::NewLine);
  inputLine(pausePrompt, table.pauseAnswer);

  clearScreen();
  table.payout = 0;
  table.credits = 100;

  // The deal cycle: a deal a pass while credits are left. Every deal ends back here,
  // with no screen cleared: the next credits line follows the last message.
  while (table.credits > 0) {
    setColor(3);
    printItem("CREDITS", PrintEnd::Stay);
    printItem(table.credits, PrintEnd::NewLine);
    inputLine("BET", table.bet);
    if (table.bet > table.credits) continue;  // refused without a word
    table.credits = table.credits - table.bet;
    table.payout = table.bet * 2;
    // All ten cards now, alternating, so nothing the player does changes the dealer's.
    for (table.position = 1; table.position <= handSize; table.position = table.position + 1) {
      playerCard(table.position) = cardFromDraw(randomNumber());
      dealerCard(table.position) = cardFromDraw(randomNumber());
    }
    table.playerShown = 1;
    table.dealerShown = 1;

    // The player's turn: a showing a pass, one more card each, until the player stands
    // or the hand settles the deal.
    table.playerStands = false;
    while (!table.playerStands) {
      clearScreen();
      table.playerShown = table.playerShown + 1;
      moveCursor(1, 1);
      setColor(2);
      printItem("YOUR CARDS", PrintEnd::NewLine);
      setColor(9);
      for (table.position = 1; table.position <= table.playerShown;
           table.position = table.position + 1) {
        printItem(playerCard(table.position),
                  table.position < table.playerShown ? PrintEnd::NextZone : PrintEnd::NewLine);
      }
      // The ace questions in position order, until an answer that is neither 1 nor 11.
      for (table.position = 1; table.position <= table.playerShown;
           table.position = table.position + 1) {
        setColor(5);
        if (playerCard(table.position) == 1 || playerCard(table.position) == 11) {
          inputLine("YOU HAVE AN ACE. 1 OR 11", table.answer);
          if (table.answer == 1 || table.answer == 11) {
            playerCard(table.position) = table.answer;
          } else {
            break;  // dropped: the positions after it are not asked
          }
        }
      }
      // An answer dropped is taken as a hit. With five cards on show there is none left to
      // show: the hand is settled as it is.
      if (table.position <= table.playerShown && table.playerShown < handSize) continue;
      table.playerTotal = 0;
      for (table.position = 1; table.position <= table.playerShown;
           table.position = table.position + 1) {
        table.playerTotal = table.playerTotal + playerCard(table.position);
      }
      setColor(4);
      if (table.playerTotal > 21) {
        printItem("YOU BROKE. DEALER WINS", PrintEnd::NewLine);
        inputLine(pausePrompt, table.pauseAnswer);
        break;
      }
      if (table.playerShown == handSize) {
        printItem("FIVE CARDS. AUTOMATIC WIN", PrintEnd::NewLine);
        table.credits = table.credits + table.payout;
        inputLine(pausePrompt, table.pauseAnswer);
        break;
      }
      setColor(10);
      printItem("TOTAL", PrintEnd::Stay);
      printItem(table.playerTotal, PrintEnd::NewLine);
      setColor(3);
      inputLine("1.HIT   2.STAND", table.answer);
      table.playerStands = table.answer == 2;  // any other number is a hit
    }
    if (!table.playerStands) continue;

    // The dealer's turn: a showing a pass, one more card each, while the dealer takes a
    // hit. Every other way out settles the deal.
    for (;;) {
      clearScreen();
      table.dealerShown = table.dealerShown + 1;
      if (table.dealerShown == handSize + 1) {
        // Still in the white of the last showing; no pause before the next deal.
        printItem("DEALER HAS 5 CARDS", PrintEnd::NewLine);
        if (table.dealerTotal >= table.playerTotal) {
          printItem("DEALER WINS", PrintEnd::NewLine);
        } else {
          printItem("YOU WIN", PrintEnd::NewLine);
          table.credits = table.credits + table.payout;
        }
        break;
      }
      moveCursor(1, 1);
      setColor(2);
      printItem("DEALER'S CARDS", PrintEnd::NewLine);
      setColor(4);
      table.dealerTotal = 0;
      for (table.position = 1; table.position <= table.dealerShown;
           table.position = table.position + 1) {
        printItem(dealerCard(table.position),
                  table.position < table.dealerShown ? PrintEnd::NextZone : PrintEnd::NewLine);
        table.dealerTotal = table.dealerTotal + dealerCard(table.position);
      }
      // The dealer's aces turn to 11 now but count so only from its next showing.
      for (table.position = 1; table.position <= table.dealerShown;
           table.position = table.position + 1) {
        if (dealerCard(table.position) == 1 && table.dealerTotal == 10)
          dealerCard(table.position) = 11;
      }
      setColor(1);
      printItem("TOTAL", PrintEnd::Stay);
      printItem(table.dealerTotal, PrintEnd::NewLine);
      setColor(7);
      if (table.dealerTotal < 16) {
        printItem("DEALER TAKES A HIT", PrintEnd::NewLine);
        inputLine(pausePrompt, table.pauseAnswer);
        continue;
      }
      if (table.dealerTotal > 21) {
        printItem("DEALER BROKE. YOU WIN.", PrintEnd::NewLine);
        table.credits = table.credits + table.payout;
        inputLine(pausePrompt, table.pauseAnswer);
        break;
      }
      printItem("DEALER STANDS", PrintEnd::NewLine);
      setColor(3);
      if (table.playerTotal < table.dealerTotal) {
        printItem("DEALER WINS.", PrintEnd::NewLine);
      } else if (table.playerTotal == table.dealerTotal) {
        printItem("PUSH. DEALER WINS BY DEFAULT.", PrintEnd::NewLine);
      } else {
        printItem("YOU WIN", PrintEnd::NewLine);
        table.credits = table.credits + table.payout;
      }
      inputLine(pausePrompt, table.pauseAnswer);
      break;
    }
  }

  // Closing screen: the credits are gone.
  clearScreen();
  setColor(9);
  printItem("YOU HAVE BEEN KICKED OFF THE TABLE", PrintEnd::NewLine);
  printItem("THANK YOU FOR PLAYING", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  setColor(3);
  printItem("ZOL BLACKJACK v1.01.01", PrintEnd::NewLine);
  setColor(4);
  printItem("A game made by ZOL Software Inc.", PrintEnd::NewLine);
  setColor(2);
  printItem("Programmed by T. Wendling.", PrintEnd::NewLine);
  endProgram();
}

}  // namespace kartos
