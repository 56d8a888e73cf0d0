#include "console/platform/fake/fake.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace console::fake {

namespace {

const std::map<std::string, std::string, std::less<>>& keyNames() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"enter", "\r"},          {"bksp", "\x7f"},        {"tab", "\t"},
      {"esc", "\x1b"},          {"space", " "},          {"lt", "<"},
      {"up", "\x1b[A"},         {"down", "\x1b[B"},      {"right", "\x1b[C"},
      {"left", "\x1b[D"},       {"home", "\x1b[H"},      {"end", "\x1b[F"},
      {"pgup", "\x1b[5~"},      {"pgdn", "\x1b[6~"},     {"ins", "\x1b[2~"},
      {"del", "\x1b[3~"},       {"s-tab", "\x1b[Z"},     {"c-left", "\x1b[1;5D"},
      {"c-right", "\x1b[1;5C"}, {"c-home", "\x1b[1;5H"}, {"c-end", "\x1b[1;5F"},
      {"c-pgup", "\x1b[5;5~"},  {"c-pgdn", "\x1b[6;5~"}, {"c-bksp", "\x08"},
      {"f1", "\x1bOP"},         {"f2", "\x1bOQ"},        {"f3", "\x1bOR"},
      {"f4", "\x1bOS"},         {"f5", "\x1b[15~"},      {"f6", "\x1b[17~"},
      {"f7", "\x1b[18~"},       {"f8", "\x1b[19~"},      {"f9", "\x1b[20~"},
      {"f10", "\x1b[21~"},      {"f11", "\x1b[23~"},     {"f12", "\x1b[24~"},
      {"s-f1", "\x1b[1;2P"},    {"c-f1", "\x1b[1;5P"},   {"a-f1", "\x1b[1;3P"},
  };
  return names;
}

}  // namespace

std::string keyBytes(std::string_view script) {
  std::string bytes;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<') {
      bytes += script[i];
      continue;
    }
    const std::size_t close = script.find('>', i);
    if (close == std::string_view::npos) throw std::invalid_argument("unclosed key name");
    const std::string_view name = script.substr(i + 1, close - i - 1);
    i = close;
    if (auto it = keyNames().find(name); it != keyNames().end()) {
      bytes += it->second;
    } else if (name.size() == 3 && name.substr(0, 2) == "c-" && name[2] >= 'a' && name[2] <= 'z') {
      bytes += static_cast<char>(name[2] - 'a' + 1);
    } else if (name.size() == 3 && name.substr(0, 2) == "a-") {
      bytes += '\x1b';
      bytes += name[2];
    } else {
      throw std::invalid_argument("unknown key name: " + std::string(name));
    }
  }
  return bytes;
}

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
  if (raw) output += restoreSequence;
  raw = false;
  ++restores;
}

std::size_t FakeTerminal::enterRawMode() {
  raw = true;
  earlyUnread_ = typedBeforeRaw;
  return std::exchange(typedBeforeRaw, 0);
}

std::error_code FakeTerminal::write(std::string_view bytes) {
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
    for (std::size_t early = earlyUnread_; early > 0 && at != input.end(); ++at)
      early -= std::min(early, at->bytes.size());
    if (!reply.empty()) input.insert(at, {std::move(reply), false});
  }
  return {};
}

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
    next.pauseBefore = false;
    return platform::ReadStatus::Timeout;
  }
  out += next.bytes;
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
  if (auto jump = jumps.find(reads); jump != jumps.end()) hundredths = jump->second;
  const std::int32_t now = hundredths;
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
  if (openFailure) return openFailure;
  const std::error_code error = real_->open(fullName, handle, regular);
  if (openAsDevice) regular = false;
  return error;
}

std::error_code FakeFiles::cut(int handle) { return cutFailure ? cutFailure : real_->cut(handle); }

std::error_code FakeFiles::write(int handle, std::string_view bytes, std::size_t& accepted) {
  accepted = 0;
  return writeFailure ? writeFailure : real_->write(handle, bytes, accepted);
}

std::error_code FakeFiles::close(int handle, bool sync) {
  const std::error_code error = real_->close(handle, sync);
  return closeFailure ? closeFailure : error;
}

FakePlatform& install() {
  auto owned = std::make_unique<FakePlatform>();
  FakePlatform& fake = *owned;
  platform::install(std::move(owned));
  return fake;
}

}  // namespace console::fake
