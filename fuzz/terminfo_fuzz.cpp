// Compiled terminfo entries, whole or damaged, read and made a key table; then the same
// bytes fed to a decoder with that table. Every string taken is one the entry holds, the
// table is sorted without repeats, and the decoder leaves nothing pending after the end.
#include <string>

#include "console/platform/keys.hpp"
#include "console/platform/terminfo.hpp"
#include "fuzz_input.hpp"

using console::platform::KeyDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto strings = console::platform::terminfoKeyStrings(bytes);
  for (const auto& s : strings)
    if (bytes.find(s.bytes) == std::string::npos) fuzzing::fail("a string the entry does not hold");
  const auto table = console::platform::keyTable(strings);
  for (std::size_t i = 1; i < table.entries.size(); ++i)
    if (!(table.entries[i - 1].bytes < table.entries[i].bytes)) fuzzing::fail("table not sorted");
  KeyDecoder decoder;
  decoder.setKeyTable(table);
  for (const auto& s : strings) decoder.feed(s.bytes);
  decoder.feed(bytes);
  decoder.finish();
  if (decoder.pending()) fuzzing::fail("bytes left pending after the end");
  while (decoder.next()) {
  }
  return 0;
}
