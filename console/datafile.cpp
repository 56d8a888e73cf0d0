// Sequential output files: the channel table, the record form and the write-out.
#include "console/datafile.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "console/platform/platform.hpp"
#include "console/printer.hpp"
#include "console/screen.hpp"
#include "console/state.hpp"

namespace console {

namespace {

using Channel = detail::FileChannels::Channel;
constexpr int firstChannel = detail::FileChannels::firstChannel;
constexpr int lastChannel = detail::FileChannels::lastChannel;
constexpr std::size_t bufferSize = detail::FileChannels::bufferSize;

// The channel table of the running program, indexed by channel number.
std::array<Channel, lastChannel + 1>& channels() { return detail::state().files.channels; }

constexpr int diskFull = 61;  // the system took fewer bytes than it was given

// The error number of each failure the system reports (an errno value), by where it was
// met: opening the file (its name, its lock), or data going to a plain file, or to a
// device or a pipe. 76 Path not found, 75 Path/File access error, 70 Permission denied,
// 64 Bad file name, 71 Disk not ready, 67 Too many files, 61 Disk full, 72 Disk-media
// error, 25 Device fault, 57 Device I/O error.
struct FileFailure {
  int error;
  int opening;
  int toFile;
  int toDevice;
};
constexpr FileFailure fileFailures[] = {
    // errno, opening, toFile, toDevice
    {ENOENT, 76, 57, 57},        // a directory on the path is missing
    {ENOTDIR, 76, 57, 57},       // a file where a directory should be
    {ELOOP, 76, 57, 57},         // links that go round
    {EISDIR, 75, 57, 57},        // a directory of that name
    {EACCES, 75, 57, 57},        // may not be written
    {EPERM, 75, 70, 57},         // the same; once open: an append-only or immutable file
    {EROFS, 70, 70, 70},         // write-protected
    {ETXTBSY, 70, 57, 57},       // a program running from it
    {EBUSY, 70, 57, 57},         // in use by the system
    {EWOULDBLOCK, 70, 57, 57},   // locked by another
    {EINVAL, 64, 57, 57},        // a character the file system refuses
    {ENAMETOOLONG, 64, 57, 57},  // a name or a part too long
    {ENOMEDIUM, 71, 71, 71},     // no medium in the drive
    {ENXIO, 71, 71, 71},         // a pipe without a reader, a device not there
    {ENODEV, 71, 71, 71},        // no such device
    {ENOSPC, 67, 61, 61},        // full; at open: the directory takes no new entry
    {EDQUOT, 67, 61, 61},        // over the quota
    {EFBIG, 67, 61, 61},         // over the file-size limit
    {EUCLEAN, 67, 72, 72},       // a damaged file system
    {EBADMSG, 67, 72, 72},       // damaged data
    {EIO, 67, 72, 25},           // a plain file's medium failed, a device failed itself
    {EPIPE, 67, 25, 25},         // a pipe whose reader has gone
};
// Everything else: no handle left or refused at open, any other failure after it.
constexpr FileFailure otherFileFailure{0, 67, 57, 57};

enum class Met { Opening, ToFile, ToDevice };

// The console error number of what the system said, 0 for no failure.
int errorNumber(std::error_code said, Met where) {
  if (!said) return 0;
  const FileFailure* row = &otherFileFailure;
  for (const FileFailure& failure : fileFailures) {
    if (failure.error == said.value()) {
      row = &failure;
      break;
    }
  }
  switch (where) {
    case Met::Opening: return row->opening;
    case Met::ToFile: return row->toFile;
    case Met::ToDevice: return row->toDevice;
  }
  return row->toDevice;
}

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

Met dataTo(const Channel& c) { return c.regular ? Met::ToFile : Met::ToDevice; }

// Takes the channel out of the table, closing its handle; the first failure wins.
int release(Channel& c, bool sync, int error) {
  const int closed = errorNumber(files().close(c.handle, sync), dataTo(c));
  c.open = false;
  c.handle = -1;
  c.count = 0;
  c.fullName.clear();
  return error != 0 ? error : closed;
}

int writeOut(Channel& c, platform::Files& f) {
  if (c.cutPending) {
    c.cutPending = false;
    if (const int error = errorNumber(f.cut(c.handle), dataTo(c))) return error;
  }
  if (c.count == 0) return 0;
  std::size_t accepted = 0;
  const int error = errorNumber(
      f.write(c.handle, std::string_view(c.buffer.data(), c.count), accepted), dataTo(c));
  const bool whole = accepted == c.count;
  c.count = 0;
  return error != 0 ? error : whole ? 0 : diskFull;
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

}  // namespace

void openOutputFile(const Text& name, Number channel) {
  if (name.empty()) fatalError(52);
  std::string fullName;
  if (const int error = errorNumber(files().resolve(name, fullName), Met::Opening))
    fatalError(error);
  const int n = channelNumber(channel);
  if (n == 0) fatalError(52);
  if (channels()[n].open) fatalError(55);
  for (const Channel& other : channels()) {
    if (other.open && (other.fullName == fullName || files().sameFile(fullName, other.handle)))
      fatalError(55);
  }
  int error;
  {
    SignalHold hold;
    int handle = -1;
    bool regular = true;
    error = errorNumber(files().open(fullName, handle, regular), Met::Opening);
    if (error == 0) {
      Channel& c = channels()[n];
      c.handle = handle;
      c.regular = regular;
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
  if (n == 0 || !channels()[n].open) fatalError(52);
  const Text line = record(items);
  int error;
  {
    SignalHold hold;
    error = append(channels()[n], line);
  }
  if (error != 0) fatalError(error);
}

void closeFile(Number channel) {
  const int n = channelNumber(channel);
  if (n == 0 || !channels()[n].open) return;
  int error;
  {
    SignalHold hold;
    Channel& c = channels()[n];
    const int failed = writeOut(c, files());
    error = release(c, failed == 0, failed);
  }
  if (error != 0) fatalError(error);
}

namespace detail {

FileChannels::~FileChannels() {
  for (Channel& c : channels)
    if (c.open) release(c, false, 0);
}

int FileChannels::close() {
  SignalHold hold;
  int first = 0;
  for (Channel& c : channels) {
    if (!c.open) continue;
    const int failed = writeOut(c, files());
    const int error = release(c, failed == 0, failed);
    if (first == 0) first = error;
  }
  return first;
}

// The table is never half-changed here (see SignalHold).
void FileChannels::closeOnSignal() {
  platform::Files& f = files();
  for (Channel& c : channels) {
    if (!c.open) continue;
    writeOut(c, f);
    f.close(c.handle, false);
    c.open = false;
  }
}

}  // namespace detail

}  // namespace console
