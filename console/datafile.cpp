#include "console/datafile.hpp"
#include "console/state.hpp"

namespace console::detail {
void resetFiles() {}
void closeFiles() {}
}  // namespace console::detail
