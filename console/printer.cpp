#include "console/printer.hpp"
#include "console/state.hpp"

namespace console {
void selectPrinter() { detail::state().printerSelected = true; }
namespace detail {
void resetPrinter() {}
void closePrinter() {}
void printOnPrinter(const Text&, PrintEnd, bool) { fatalError(68); }
}  // namespace detail
}  // namespace console
