// Number and Text, the value types of every program. Their failures end it with the
// fatal error report (fatalError, printer.hpp), which the statements install.
#pragma once

#include "console/core/number.hpp"
