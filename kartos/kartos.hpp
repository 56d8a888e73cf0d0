// KARTOS, the blackjack table.
#pragma once

#include "console/number.hpp"

namespace kartos {

// The main routine.
void run();
// The card that one draw of the generator gives: 1 to 10.
console::Number cardFromDraw(console::Number draw);

}  // namespace kartos
