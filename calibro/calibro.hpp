// CALIBRO, the speed calibration setup.
#pragma once

namespace calibro {

// The main routine.
void run();

}  // namespace calibro
