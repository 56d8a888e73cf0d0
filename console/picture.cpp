#include "console/picture.hpp"
// Stub: replaced by the amount picture.
