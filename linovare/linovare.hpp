// LINOVARE, the line sketcher.
#pragma once

namespace linovare {

// The main routine.
void run();

}  // namespace linovare
