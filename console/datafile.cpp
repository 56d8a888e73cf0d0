// Sequential output files: the channel table, the record form and the write-out.
#include "console/datafile.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/platform/platform.hpp"
#include "console/screen.hpp"
#include "console/state.hpp"

namespace console {

namespace {

constexpr int firstChannel = 1;
constexpr int lastChannel = 255;
constexpr std::size_t bufferSize = 512;

struct Channel {
  bool open = false;
  // Set at open: the file keeps its old content until the first write-out cuts it.
  bool cutPending = false;
  int handle = -1;
  std::size_t count = 0;  // bytes in the buffer
  std::array<char, bufferSize> buffer{};
  std::string fullName;
};

// Indexed by channel number; static storage, so the signal cleanup can reach it
// without allocating.
std::array<Channel, lastChannel + 1> channels;

platform::Files& files() { return platform::current().files(); }

// Keeps the terminating signals out while a channel changes; released before any
// fatal report, so that the report's key prompt can still be ended by a signal.
class SignalHold {
 public:
  SignalHold() { files().holdSignals(); }
  ~SignalHold() { files().releaseSignals(); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

// The channel's number as a whole number; 0 when it cannot be a channel.
int channelNumber(Number channel) {
  const int n = toInteger16(channel);
  return n >= firstChannel && n <= lastChannel ? n : 0;
}

// Takes the channel out of the table, closing its handle; the first failure wins.
int release(Channel& c, bool sync, int error) {
  const int closed = files().close(c.handle, sync);
  c.open = false;
  c.handle = -1;
  c.count = 0;
  c.fullName.clear();
  return error != 0 ? error : closed;
}

int writeOut(Channel& c, platform::Files& f) {
  if (c.cutPending) {
    c.cutPending = false;
    if (const int error = f.cut(c.handle)) return error;
  }
  if (c.count == 0) return 0;
  const int error = f.write(c.handle, std::string_view(c.buffer.data(), c.count));
  c.count = 0;
  return error;
}

// A write-out that fails closes the file, keeping what reached it.
int writeOutOrClose(Channel& c) {
  const int error = writeOut(c, files());
  return error != 0 ? release(c, false, error) : 0;
}

// Appends to the buffer, writing it out whenever it is full and more bytes come.
int append(Channel& c, std::string_view bytes) {
  while (!bytes.empty()) {
    if (c.count == bufferSize) {
      if (const int error = writeOutOrClose(c)) return error;
    }
    const std::size_t n = std::min(bufferSize - c.count, bytes.size());
    std::memcpy(c.buffer.data() + c.count, bytes.data(), n);
    c.count += n;
    bytes.remove_prefix(n);
  }
  return 0;
}

// The record form: texts between double quotes as they are, numbers without the
// blank of their sign position, commas between, CR LF at the end.
Text record(std::span<const Item> items) {
  Text line;
  bool first = true;
  for (const Item& item : items) {
    if (!first) line += ',';
    first = false;
    if (const Text* text = std::get_if<Text>(&item)) {
      line += '"';
      line += *text;
      line += '"';
    } else {
      const Text number = formatNumber(std::get<Number>(item));
      line += number.front() == ' ' ? number.substr(1) : number;
    }
  }
  line += "\r\n";
  return line;
}

// Signal exit: everything buffered goes to its file, then the file is closed. Only
// async-signal-safe calls; the table is never half-changed here (see SignalHold).
void signalCleanup() {
  platform::Files& f = files();
  for (Channel& c : channels) {
    if (!c.open) continue;
    writeOut(c, f);
    f.close(c.handle, false);
    c.open = false;
  }
}

}  // namespace

void openOutputFile(const Text& name, Number channel) {
  if (name.empty()) fatalError(52);
  std::string fullName;
  if (const int error = files().resolve(name, fullName)) fatalError(error);
  const int n = channelNumber(channel);
  if (n == 0) fatalError(52);
  if (channels[n].open) fatalError(55);
  for (const Channel& other : channels) {
    if (other.open && (other.fullName == fullName || files().sameFile(fullName, other.handle)))
      fatalError(55);
  }
  int error;
  {
    SignalHold hold;
    int handle = -1;
    error = files().open(fullName, handle);
    if (error == 0) {
      Channel& c = channels[n];
      c.handle = handle;
      c.count = 0;
      c.cutPending = true;
      c.fullName = std::move(fullName);
      c.open = true;
    }
  }
  if (error != 0) fatalError(error);
}

void writeItems(Number channel, std::span<const Item> items) {
  const int n = channelNumber(channel);
  if (n == 0 || !channels[n].open) fatalError(52);
  const Text line = record(items);
  int error;
  {
    SignalHold hold;
    error = append(channels[n], line);
  }
  if (error != 0) fatalError(error);
}

void closeFile(Number channel) {
  const int n = channelNumber(channel);
  if (n == 0 || !channels[n].open) return;
  int error;
  {
    SignalHold hold;
    Channel& c = channels[n];
    const int failed = writeOut(c, files());
    error = release(c, failed == 0, failed);
  }
  if (error != 0) fatalError(error);
}

namespace detail {

// A new program starts with an empty table; a handle left over from a run that did
// not end through the library is closed without writing.
void resetFiles() {
  for (Channel& c : channels) {
    if (c.open) release(c, false, 0);
    c.cutPending = false;
  }
  platform::setSignalCleanup(&signalCleanup);
}

// At the end of the program, however it ends: every channel closed as closeFile does.
// The end is already under way, so a failure here can no longer be reported.
void closeFiles() {
  SignalHold hold;
  for (Channel& c : channels) {
    if (!c.open) continue;
    const int failed = writeOut(c, files());
    release(c, failed == 0, failed);
  }
}

}  // namespace detail

}  // namespace console
