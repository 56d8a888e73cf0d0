#include "kartos/kartos.hpp"

#include <array>
#include <cmath>

#include "console/clock.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace kartos {

using namespace console;

namespace {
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

Number& playerCard(Number at) { return playerCards[toIndex(at, 1, handSize)]; }
Number& dealerCard(Number at) { return dealerCards[toIndex(at, 1, handSize)]; }
}  // namespace

Number cardFromDraw(Number draw) {
  // The product is exact in double (a draw has 24 bits), so the floor sees the true
  // value; rounding 10 * r to a float first would move some states to the next card.
  return Number(1.0 + std::floor(10.0 * static_cast<double>(draw.value())));
}

void run() {
  credits = 0;
  bet = 0;
  payout = 0;
  playerCards.fill(0);
  dealerCards.fill(0);
  playerShown = 0;
  dealerShown = 0;
  playerTotal = 0;
  dealerTotal = 0;
  position = 0;
  answer = 0;
  pauseAnswer = 0;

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
  inputLine(pausePrompt, pauseAnswer);

  clearScreen();
  payout = 0;
  credits = 100;

dealCycle:
  if (!(credits > 0)) goto closingScreen;
  setColor(3);
  printItem("CREDITS", PrintEnd::Stay);
  printItem(credits, PrintEnd::NewLine);
  inputLine("BET", bet);
  if (bet > credits) goto dealCycle;
  credits = credits - bet;
  payout = bet * 2;
  // All ten cards now, alternating, so nothing the player does changes the dealer's.
  for (position = 1; position <= handSize; position = position + 1) {
    playerCard(position) = cardFromDraw(randomNumber());
    dealerCard(position) = cardFromDraw(randomNumber());
  }
  playerShown = 1;
  dealerShown = 1;

playerShowing:
  clearScreen();
  playerShown = playerShown + 1;
  moveCursor(1, 1);
  setColor(2);
  printItem("YOUR CARDS", PrintEnd::NewLine);
  setColor(9);
  for (position = 1; position <= playerShown; position = position + 1) {
    printItem(playerCard(position),
              position < playerShown ? PrintEnd::NextZone : PrintEnd::NewLine);
  }
  for (position = 1; position <= playerShown; position = position + 1) {
    setColor(5);
    if (playerCard(position) == 1 || playerCard(position) == 11) {
      inputLine("YOU HAVE AN ACE. 1 OR 11", answer);
      if (answer == 1 || answer == 11) {
        playerCard(position) = answer;
      } else if (playerShown < handSize) {
        goto playerShowing;  // taken as a hit
      } else {
        break;  // no sixth card to show: the hand stays at five and is settled as it is
      }
    }
  }
  playerTotal = 0;
  for (position = 1; position <= playerShown; position = position + 1) {
    playerTotal = playerTotal + playerCard(position);
  }
  setColor(4);
  if (playerTotal > 21) {
    printItem("YOU BROKE. DEALER WINS", PrintEnd::NewLine);
    inputLine(pausePrompt, pauseAnswer);
    goto dealCycle;
  }
  if (playerShown == handSize) {
    printItem("FIVE CARDS. AUTOMATIC WIN", PrintEnd::NewLine);
    credits = credits + payout;
    inputLine(pausePrompt, pauseAnswer);
    goto dealCycle;
  }
  setColor(10);
  printItem("TOTAL", PrintEnd::Stay);
  printItem(playerTotal, PrintEnd::NewLine);
  setColor(3);
  inputLine("1.HIT   2.STAND", answer);
  if (!(answer == 2)) goto playerShowing;

dealerShowing:
  clearScreen();
  dealerShown = dealerShown + 1;
  if (dealerShown == handSize + 1) {
    // Still in the white of the last showing; no pause before the next deal.
    printItem("DEALER HAS 5 CARDS", PrintEnd::NewLine);
    if (dealerTotal >= playerTotal) {
      printItem("DEALER WINS", PrintEnd::NewLine);
    } else {
      printItem("YOU WIN", PrintEnd::NewLine);
      credits = credits + payout;
    }
    goto dealCycle;
  }
  moveCursor(1, 1);
  setColor(2);
  printItem("DEALER'S CARDS", PrintEnd::NewLine);
  setColor(4);
  dealerTotal = 0;
  for (position = 1; position <= dealerShown; position = position + 1) {
    printItem(dealerCard(position),
              position < dealerShown ? PrintEnd::NextZone : PrintEnd::NewLine);
    dealerTotal = dealerTotal + dealerCard(position);
  }
  // The dealer's aces turn to 11 now but count so only from its next showing.
  for (position = 1; position <= dealerShown; position = position + 1) {
    if (dealerCard(position) == 1 && dealerTotal == 10) dealerCard(position) = 11;
  }
  setColor(1);
  printItem("TOTAL", PrintEnd::Stay);
  printItem(dealerTotal, PrintEnd::NewLine);
  setColor(7);
  if (dealerTotal < 16) {
    printItem("DEALER TAKES A HIT", PrintEnd::NewLine);
    inputLine(pausePrompt, pauseAnswer);
    goto dealerShowing;
  }
  if (dealerTotal > 21) {
    printItem("DEALER BROKE. YOU WIN.", PrintEnd::NewLine);
    credits = credits + payout;
    inputLine(pausePrompt, pauseAnswer);
    goto dealCycle;
  }
  printItem("DEALER STANDS", PrintEnd::NewLine);
  setColor(3);
  if (playerTotal < dealerTotal) {
    printItem("DEALER WINS.", PrintEnd::NewLine);
  } else if (playerTotal == dealerTotal) {
    printItem("PUSH. DEALER WINS BY DEFAULT.", PrintEnd::NewLine);
  } else {
    printItem("YOU WIN", PrintEnd::NewLine);
    credits = credits + payout;
  }
  inputLine(pausePrompt, pauseAnswer);
  goto dealCycle;

closingScreen:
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
