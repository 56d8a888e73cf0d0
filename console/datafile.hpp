// Sequential output files on numbered channels.
#pragma once

#include <initializer_list>
#include <variant>

#include "console/number.hpp"

namespace console {

using Item = std::variant<Text, Number>;

void openOutputFile(const Text& name, Number channel);
void writeItems(Number channel, std::initializer_list<Item> items);
void closeFile(Number channel);

}  // namespace console
