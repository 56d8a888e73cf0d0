// The key decoder on arbitrary terminal bytes: it never crashes, never keeps an
// unfinished sequence after the input has ended, decodes the same stream the same way
// however the reads split it, and is ready for a plain key afterwards.
#include <deque>
#include <vector>

#include "console/platform/keys.hpp"
#include "fuzz_input.hpp"

using console::platform::Key;
using console::platform::KeyDecoder;

namespace {

// The decoded keys appended to `keys` (one vector for the whole stream, not one per read).
void drain(KeyDecoder& d, std::vector<Key>& keys) {
  while (auto k = d.next()) keys.push_back(*k);
}

void checkKey(const Key& k) {
  if (k.refused && (k.code != 0 || k.scan != 0)) fuzzing::fail("a refused key carries a code");
  if (k.code != 0 && k.scan != 0) fuzzing::fail("a key has both a character code and a scan code");
}

// After the end of input a plain character decodes as itself.
void checkReady(KeyDecoder& d) {
  if (d.pending()) fuzzing::fail("a sequence is still pending after finish()");
  d.feed("Z");
  d.finish();
  std::vector<Key> keys;
  drain(d, keys);
  if (keys.empty() || !(keys.back() == Key::character('Z')))
    fuzzing::fail("the decoder did not return to plain keys after the input ended");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const bool kitty = flags & 1, lineInput = flags & 2, cursorReport = flags & 4;
  const std::uint8_t splitSeed = in.byte();
  const std::string stream = in.rest();

  // Whole: the stream in one read.
  KeyDecoder whole;
  whole.setKittyKeyboard(kitty);
  whole.setLineInput(lineInput);
  if (cursorReport) whole.expectCursorReport();
  whole.feed(stream);
  whole.finish();
  std::vector<Key> expected;
  expected.reserve(stream.size() + 1);
  drain(whole, expected);
  for (const Key& k : expected) checkKey(k);

  // Split: the same bytes in pieces of 1 to 16, keys taken between the reads.
  KeyDecoder split;
  split.setKittyKeyboard(kitty);
  split.setLineInput(lineInput);
  if (cursorReport) split.expectCursorReport();
  std::vector<Key> got;
  got.reserve(expected.size());
  fuzzing::inPieces(stream, splitSeed, [&](std::string_view piece) {
    split.feed(piece);
    drain(split, got);
  });
  split.finish();
  drain(split, got);
  if (got != expected)
    fuzzing::fail("split reads decoded differently: " + std::to_string(got.size()) +
                  " keys against " + std::to_string(expected.size()) + " for " +
                  fuzzing::hex(stream.substr(0, 64)));

  // Timed: pauses between the pieces, as a person types; only robustness is asked.
  KeyDecoder timed;
  timed.setKittyKeyboard(kitty);
  timed.setLineInput(lineInput);
  fuzzing::Input steps(data, size);
  std::vector<Key> keys;
  keys.reserve(stream.size() + 1);
  while (!steps.empty()) {
    const std::uint8_t op = steps.byte();
    if (op < 0xC0) {
      timed.feed(steps.bytes(op % 24 + 1));
    } else if (op < 0xF0) {
      timed.elapse((op - 0xC0) * 3);
    } else {
      timed.expectCursorReport();
    }
    drain(timed, keys);
  }
  timed.finish();
  drain(timed, keys);
  for (const Key& k : keys) checkKey(k);

  checkReady(whole);
  checkReady(timed);
  return 0;
}
