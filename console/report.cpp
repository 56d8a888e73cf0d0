// The error message table and the fatal error report's message line; the report's
// steps and the break end are with every other way out, in ending.cpp.
#include <cstdio>

#include "console/ending.hpp"
#include "console/printer.hpp"
#include "console/state.hpp"

extern "C" char __executable_start;  // set by the linker: the start of the program image

namespace console {

namespace {

// The values' failures end the program with the fatal error report.
[[maybe_unused]] const bool valueErrorsReported = (setErrorHandler(&fatalError), true);

struct ErrorRow {
  int number;
  const char* message;
};

constexpr ErrorRow errorTable[] = {
    {2, "Syntax error"},
    {3, "Unmatched return"},
    {4, "Data list exhausted"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No error handler active"},
    {20, "Continue without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "No matching case"},
    {40, "Variable required"},
    {50, "Record field overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "Record field busy"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};

}  // namespace

const char* errorMessage(int errorNumber) {
  for (const ErrorRow& row : errorTable)
    if (row.number == errorNumber) return row.message;
  return "Unprintable error";
}

[[noreturn]] __attribute__((noinline)) void fatalError(int errorNumber) {
  // A failure while a report or a break end already runs (input that ends at the key
  // prompt) keeps the first report and ends without a second one.
  if (detail::state().reporting) detail::exitProgram();
  // The location: the call into the library that failed, as an offset in the program.
  const auto offset = static_cast<unsigned long>(
      static_cast<const char*>(__builtin_return_address(0)) - &__executable_start);
  char address[16];
  std::snprintf(address, sizeof address, "%04lX:%04lX", (offset >> 16) & 0xFFFF, offset & 0xFFFF);
  Text line = errorMessage(errorNumber);
  line += " in module ";
  line += detail::state().moduleName;
  line += " at address ";
  line += address;
  detail::fatalReport(line);
}

}  // namespace console
