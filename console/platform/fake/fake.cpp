/*
 * Stands in for the terminal, the clock, the printer and the files, and keeps what the program did
 * so that a caller can look at it. One parser reads key scripts such as "ab<up>" and serves both
 * keyBytes, which gives terminal bytes, and keys, which gives decoded PC keys. FakeTerminal queues
 * a script as chunks; read hands out one chunk a call, and write can place a terminal's reply in
 * the same queue. FakeFiles works on real files and lays chosen failures over them.
 */
#include "console/platform/fake/fake.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace console::fake {

namespace {

using platform::Key;
namespace scan = console::scan;

// The bytes and the key of an entry must agree, since one script may be used in either form. "c-2"
// gives its length because a plain literal would end at the zero byte. The split literals keep a
// hex digit such as 'a' or '1' from being read as part of \x1b.
constexpr NamedKey namedKeyTable[] = {
    {"enter", "\r", Key::character(13)},
    {"bksp", "\x7f", Key::character(8)},
    {"tab", "\t", Key::character(9)},
    {"esc", "\x1b", Key::character(27)},
    {"space", " ", Key::character(' ')},
    {"lt", "<", Key::character('<')},
    {"up", "\x1b[A", Key::extended(scan::up)},
    {"down", "\x1b[B", Key::extended(scan::down)},
    {"right", "\x1b[C", Key::extended(scan::right)},
    {"left", "\x1b[D", Key::extended(scan::left)},
    {"home", "\x1b[H", Key::extended(scan::home)},
    {"end", "\x1b[F", Key::extended(scan::end)},
    {"pgup", "\x1b[5~", Key::extended(scan::pageUp)},
    {"pgdn", "\x1b[6~", Key::extended(scan::pageDown)},
    {"ins", "\x1b[2~", Key::extended(scan::insert)},
    {"del", "\x1b[3~", Key::extended(scan::del)},
    {"kp5", "\x1b[E", Key::extended(scan::keypad5)},
    {"s-tab", "\x1b[Z", Key::extended(scan::shiftTab)},
    {"c-left", "\x1b[1;5D", Key::extended(scan::ctrlLeft)},
    {"c-right", "\x1b[1;5C", Key::extended(scan::ctrlRight)},
    {"c-home", "\x1b[1;5H", Key::extended(scan::ctrlHome)},
    {"c-end", "\x1b[1;5F", Key::extended(scan::ctrlEnd)},
    {"c-pgup", "\x1b[5;5~", Key::extended(scan::ctrlPageUp)},
    {"c-pgdn", "\x1b[6;5~", Key::extended(scan::ctrlPageDown)},
    {"c-bksp", "\x08", Key::character(8)},  // no terminal tells it from Backspace
    {"c-2", {"\0", 1}, Key::extended(3)},
    {"f1", "\x1bOP", Key::extended(scan::f1)},
    {"f2", "\x1bOQ", Key::extended(60)},
    {"f3", "\x1bOR", Key::extended(61)},
    {"f4", "\x1bOS", Key::extended(62)},
    {"f5", "\x1b[15~", Key::extended(63)},
    {"f6", "\x1b[17~", Key::extended(64)},
    {"f7", "\x1b[18~", Key::extended(65)},
    {"f8", "\x1b[19~", Key::extended(66)},
    {"f9", "\x1b[20~", Key::extended(67)},
    {"f10", "\x1b[21~", Key::extended(scan::f10)},
    {"f11", "\x1b[23~", Key::extended(scan::f11)},
    {"f12", "\x1b[24~", Key::extended(scan::f12)},
    {"s-f1", "\x1b[1;2P", Key::extended(scan::shiftF1)},
    {"c-f1", "\x1b[1;5P", Key::extended(scan::ctrlF1)},
    {"a-f1", "\x1b[1;3P", Key::extended(scan::altF1)},
    {"c-f12", "\x1b[24;5~", Key::extended(138)},
    {"a-f12", "\x1b[24;3~", Key::extended(140)},
    {"a-q", "\x1bq", Key::extended(16)},
    {"a-a",
     "\x1b"
     "a",
     Key::extended(30)},
    {"a-m", "\x1bm", Key::extended(50)},
    {"a-1",
     "\x1b"
     "1",
     Key::extended(120)},
    {"a-0",
     "\x1b"
     "0",
     Key::extended(129)},
    {"a-minus", "\x1b-", Key::extended(130)},
    {"refused", "\xe2\x82\xac", Key::refusal()},  // the euro sign: no code-page-437 glyph
};

// One key of a script: its bytes, and the PC key where the name gives one.
struct ScriptKey {
  std::string bytes;
  // Empty for an Alt name outside the table: its bytes are known, its scan code is not.
  std::optional<Key> key;
};

// Calls `each` with every key of the script in turn.
template <class Each>
void forEachKey(std::string_view script, Each each) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(script[i]);
    // '<' always opens a name, so a script writes the character itself as <lt>.
    if (c != '<') {
      each(ScriptKey{std::string(1, script[i]), Key::character(c)});
      continue;
    }
    const std::size_t close = script.find('>', i);
    if (close == std::string_view::npos) throw std::invalid_argument("unclosed key name");
    const std::string_view name = script.substr(i + 1, close - i - 1);
    // Moves to the '>', and the loop's own step goes past it: for "<up>x" i becomes 3, then 4, the
    // 'x'.
    i = close;
    const auto named = std::find_if(std::begin(namedKeyTable), std::end(namedKeyTable),
                                    [&](const NamedKey& k) { return k.name == name; });
    if (named != std::end(namedKeyTable)) {
      each(ScriptKey{std::string(named->bytes), named->key});
    } else if (name.size() == 3 && name.starts_with("c-") && name[2] >= 'a' && name[2] <= 'z') {
      // <c-a> gives 1 and <c-z> gives 26. The table is searched first, so a name listed there
      // keeps its own entry.
      const auto code = static_cast<std::uint8_t>(name[2] - 'a' + 1);
      each(ScriptKey{std::string(1, static_cast<char>(code)), Key::character(code)});
    } else if (name.size() == 3 && name.starts_with("a-")) {
      each(ScriptKey{"\x1b" + std::string(1, name[2]), std::nullopt});
    } else if (name.size() > 1 && name.starts_with('#')) {
      // A byte by its decimal number: <#200> is byte 200. A lone "#" is too short and counts as an
      // unknown name.
      const auto code = static_cast<std::uint8_t>(std::stoi(std::string(name.substr(1))));
      each(ScriptKey{std::string(1, static_cast<char>(code)), Key::character(code)});
    } else {
      throw std::invalid_argument("unknown key name: " + std::string(name));
    }
  }
}

}  // namespace

std::span<const NamedKey> namedKeys() { return namedKeyTable; }

std::string keyBytes(std::string_view script) {
  std::string bytes;
  forEachKey(script, [&](const ScriptKey& k) { bytes += k.bytes; });
  return bytes;
}

std::vector<platform::Key> keys(std::string_view script) {
  std::vector<platform::Key> out;
  forEachKey(script, [&](const ScriptKey& k) {
    // A name with bytes only, such as <a-x>, can be typed at a terminal but not turned into a key,
    // so it throws here.
    if (!k.key) throw std::invalid_argument("no PC key for a name in: " + std::string(script));
    out.push_back(*k.key);
  });
  return out;
}

// "<esc>a" becomes two chunks, the escape byte and then "a" with a pause before it. Without the
// pause the two would look like Alt+A.
void FakeTerminal::type(std::string_view script) {
  // Split after every <esc> so that the decoder sees a pause there.
  bool pause = false;
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t esc = script.find("<esc>", start);
    std::size_t stop = esc == std::string_view::npos ? script.size() : esc + 5;
    input.push_back({keyBytes(script.substr(start, stop - start)), pause});
    pause = esc != std::string_view::npos;
    start = stop;
  }
}

std::string FakeTerminal::attributesOnly(std::string_view query) {
  return query.find("\x1b[c") != std::string_view::npos ? "\x1b[?62;22c" : "";
}

void FakeTerminal::resize(int rows, int columns) {
  size.rows = rows;
  size.columns = columns;
  resizePending_ = true;
}

void FakeTerminal::restore() {
  // Only the first restore after raw mode writes the sequence, while restores counts every call.
  if (raw) output += restoreSequence;
  raw = false;
  ++restores;
}

std::size_t FakeTerminal::enterRawMode() {
  raw = true;
  // Keeps the count of early bytes before the exchange below sets it to zero; write needs it to
  // place a reply.
  earlyUnread_ = typedBeforeRaw;
  return std::exchange(typedBeforeRaw, 0);
}

std::error_code FakeTerminal::write(std::string_view bytes) {
  // A failed write is not counted and leaves no output, so once the limit is reached each later
  // write fails too while writeFailure is set.
  if (writeFailure && writes >= writeFailsAfter) return writeFailure;
  ++writes;
  output.append(bytes);
  // A request for the device attributes ends every round of queries; a terminal
  // that has no answer lets it time out.
  if (bytes.find("\x1b[c") != std::string_view::npos) awaitingReply_ = true;
  if (answer) {
    std::string reply = answer(bytes);
    // After what was typed before raw mode, as the terminal sent that first; before
    // anything typed since.
    auto at = input.begin();
    // Steps over whole chunks until the early bytes are covered: with 3 early bytes and chunks of
    // 2 and 4, the count goes 3, 1, 0 and the reply lands after the second chunk.
    for (std::size_t early = earlyUnread_; early > 0 && at != input.end(); ++at)
      early -= std::min(early, at->bytes.size());
    if (!reply.empty()) input.insert(at, {std::move(reply), false});
  }
  return {};
}

// Order matters: a resize comes before any bytes, then the timeout of a query round, then the
// onWait hook, and only then the end of the script. A negative timeout never gets Timeout.
platform::ReadStatus FakeTerminal::read(std::string& out, int timeoutMs) {
  if (resizePending_) {
    resizePending_ = false;
    return platform::ReadStatus::Resized;
  }
  if (input.empty() && awaitingReply_ && timeoutMs >= 0) {
    awaitingReply_ = false;
    return platform::ReadStatus::Timeout;
  }
  if (input.empty() && onWait && waitDepth_ == 0) {
    // The depth keeps a read made from inside onWait from calling the hook again.
    ++waitDepth_;
    onWait();
    --waitDepth_;
    if (resizePending_) {
      resizePending_ = false;
      return platform::ReadStatus::Resized;
    }
  }
  // Nothing more will be typed: the script has ended.
  if (input.empty()) return endStatus;
  Chunk& next = input.front();
  if (next.pauseBefore && timeoutMs >= 0) {
    // Cleared so that the pause is reported once; the next read gives the chunk's bytes.
    next.pauseBefore = false;
    return platform::ReadStatus::Timeout;
  }
  out += next.bytes;
  // The smaller of the two is taken off, as the unsigned count would wrap when a chunk is longer
  // than the early bytes left.
  earlyUnread_ -= std::min(earlyUnread_, next.bytes.size());
  input.pop_front();
  return platform::ReadStatus::Bytes;
}

void FakeTerminal::discardInput() {
  ++discards;
  input.clear();
}

std::int32_t FakeClock::hundredthsSinceMidnight() {
  ++reads;
  // The count is raised first, so a jump keyed 5 already sets the time that the read numbered 5
  // returns.
  if (auto jump = jumps.find(reads); jump != jumps.end()) hundredths = jump->second;
  const std::int32_t now = hundredths;
  // A day has 24 * 60 * 60 * 100 = 8640000 hundredths: with a step of 1, 8639999 is followed by 0.
  hundredths = (hundredths + stepPerRead) % 8640000;
  return now;
}

platform::PrinterStatus FakePrinter::open() {
  ++opens;
  opened = openStatus == platform::PrinterStatus::Ready;
  return openStatus;
}

platform::PrinterStatus FakePrinter::write(std::string_view data) {
  for (char c : data) {
    // The limit is on all bytes taken so far, and those before it stay: with failAfter 3, "abcde"
    // leaves "abc" and returns failStatus.
    if (bytes.size() >= failAfter) return failStatus;
    bytes += c;
  }
  return platform::PrinterStatus::Ready;
}

platform::PrinterStatus FakePrinter::close() {
  closed = true;
  return closeStatus;
}

FakeFiles::FakeFiles() : real_(platform::makePosixFiles()) {}

std::error_code FakeFiles::open(const std::string& fullName, int& handle, bool& regular) {
  // Fails before the real file is touched, so nothing is created and handle keeps its value.
  if (openFailure) return openFailure;
  const std::error_code error = real_->open(fullName, handle, regular);
  // The real file is open all the same; only the caller is told that it is not a regular one.
  if (openAsDevice) regular = false;
  return error;
}

std::error_code FakeFiles::cut(int handle) { return cutFailure ? cutFailure : real_->cut(handle); }

std::error_code FakeFiles::write(int handle, std::string_view bytes, std::size_t& accepted) {
  // A set failure reports nothing accepted, and the real file gets none of the bytes.
  accepted = 0;
  return writeFailure ? writeFailure : real_->write(handle, bytes, accepted);
}

std::error_code FakeFiles::close(int handle, bool sync) {
  // The real handle is closed even when a failure is set, so it does not stay open behind the
  // reported error.
  const std::error_code error = real_->close(handle, sync);
  return closeFailure ? closeFailure : error;
}

FakePlatform& install() {
  auto owned = std::make_unique<FakePlatform>();
  // Taken before the move empties owned. The object itself stays where it is, so the reference
  // holds for as long as the installed platform lives.
  FakePlatform& fake = *owned;
  platform::install(std::move(owned));
  return fake;
}

}  // namespace console::fake
