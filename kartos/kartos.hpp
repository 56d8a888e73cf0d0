// KARTOS, the blackjack table.
#pragma once

#include <string_view>

#include "console/number.hpp"

namespace kartos {

// The main routine.
void run();
// What `kartos --help` prints between the usage line and the options.
inline constexpr std::string_view helpText =
    R"(Blackjack against the dealer for credits: 100 to start, a bet before every
deal, cards 1 to 10, an ace 1 or 11 at your choice; a win pays twice the bet.
The game ends when the credits are gone.

Keys and ways out:
  digits, Enter   the bet; 1 or 11 for an ace; at 1.HIT 2.STAND, 2 stands
                  and any other number takes a card
  Enter           goes on after each deal
  Ctrl+C          at any prompt leaves the table: "*Break*", then any key
                  returns to the shell (the one way out while credits last)
)";
// The card that one draw of the generator gives: 1 to 10.
console::Number cardFromDraw(console::Number draw);

}  // namespace kartos
