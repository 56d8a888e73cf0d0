// Sequential output files on numbered channels.
#pragma once

#include <initializer_list>
#include <span>
#include <variant>

#include "console/number.hpp"

namespace console {

using Item = std::variant<Text, Number>;

void openOutputFile(const Text& name, Number channel);
// One record of the items in order: texts in double quotes, numbers in free format
// without blanks, commas between, CR LF at the end.
void writeItems(Number channel, std::span<const Item> items);
inline void writeItems(Number channel, std::initializer_list<Item> items) {
  writeItems(channel, std::span<const Item>(items.begin(), items.size()));
}
void closeFile(Number channel);

}  // namespace console
