/*
 * Checks printing from the print statement down to the system calls. The PrinterChannel tests run
 * small programs against a fake console, then compare the bytes sent, the screen rows and the
 * error output. The DeviceBackend tests run the device printer on scripted devices through the
 * DeviceCalls seam, so the test sets errno values, status bits and the clock. Further tests feed
 * status bits, spooler reasons and text straight to the conversion functions, try spooler
 * libraries that cannot be used, and open real file nodes in a child process. Fakes are reached by
 * pointer or reference, so a test can change a device after its printer was made.
 */
#include "console/printer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "console/platform/posix/printer.hpp"
#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using console::Number;
using console::PrintEnd;
using console::printItem;
using console::selectPrinter;
using console::Text;
using console::platform::PrinterStatus;
using ::testing::MatchesRegex;
using testing_support::ConsoleTest;
using testing_support::runInProgram;

class PrinterChannel : public ConsoleTest {
 protected:
  // Goes through the fixture's fake pointer at each call, so once a loop has installed a new fake
  // it reads that fake's bytes and not those of the run before.
  const std::string& printed() const { return fake->printer().bytes; }
};

TEST_F(PrinterChannel, OpensAtTheFirstByteAndClosesWithoutSendingMore) {
  int opensAtSelect = -1;
  int opensAfterFirstBlank = -1;
  runInProgram([&] {
    printItem("screen", PrintEnd::NewLine);
    selectPrinter();
    opensAtSelect = fake->printer().opens;
    printItem("", PrintEnd::Stay);  // sends nothing
    // An empty item has no bytes of its own, but moving from column 0 to the next zone sends 14
    // blanks, and those open the printer.
    printItem("", PrintEnd::NextZone);
    opensAfterFirstBlank = fake->printer().opens;
    printItem("A", PrintEnd::NewLine);
    // No second selectPrinter() precedes this: the selection lasted until the NewLine after "A",
    // so this item goes to the screen.
    printItem("screen again", PrintEnd::NewLine);
  });
  EXPECT_EQ(opensAtSelect, 0);
  EXPECT_EQ(opensAfterFirstBlank, 1);
  EXPECT_EQ(fake->printer().opens, 1);
  EXPECT_EQ(printed(), std::string(14, ' ') + "A\r\n");  // no line end or form feed at the end
  EXPECT_TRUE(fake->printer().closed);
  EXPECT_EQ(row(1), "screen");
  EXPECT_EQ(row(2), "screen again");  // the statement ended and the screen took over
}

TEST_F(PrinterChannel, AProgramThatNeverPrintsNeverOpensThePrinter) {
  // An open would answer NotReady, so an open made without need would show up as a failure as well
  // as in the count.
  fake->printer().openStatus = PrinterStatus::NotReady;
  runInProgram([] { printItem("only the screen", PrintEnd::NewLine); });
  EXPECT_EQ(fake->printer().opens, 0);
  EXPECT_FALSE(fake->printer().closed);
  EXPECT_EQ(row(1), "only the screen");
}

// The expected bytes reveal the column the channel believes it is at: zones are 14 columns wide
// and a line holds 80, so the number of blanks after an item is the distance from its counted
// column to the next zone.
TEST_F(PrinterChannel, ColumnRules) {
  struct Case {
    const char* name;
    std::function<void()> statement;
    std::string bytes;
  };
  const Case cases[] = {
      {"a carriage return is always followed by a line feed and resets the column",
       [] {
         // The return resets the column, so after "c" it is 1 and 13 blanks reach column 14. Had
         // the column not been reset, "abc" would have left only 11.
         printItem("ab\rc", PrintEnd::NextZone);
         printItem("d", PrintEnd::NewLine);
       },
       "ab\r\nc" + std::string(13, ' ') + "d\r\n"},
      {"a backspace moves the column back, but not below 0",
       [] {
         // The first backspace is sent but the column stays 0; "ab" makes it 2 and the last
         // backspace 1, hence 13 blanks. A count that went to -1 would end at 0 and send 14.
         printItem("\bab\b", PrintEnd::NextZone);
         printItem("x", PrintEnd::NewLine);
       },
       "\bab\b" + std::string(13, ' ') + "x\r\n"},
      {"other control bytes leave the column alone",
       [] {
         // The literal is split because a hex escape takes in every hex digit that follows, and E
         // is one. Three bytes are sent but only "a" and "E" count, so 14 - 2 = 12 blanks follow.
         printItem(
             "a\x1b"
             "E",
             PrintEnd::NextZone);
         printItem("x", PrintEnd::NewLine);
       },
       "a\x1b"
       "E" +
           std::string(12, ' ') + "x\r\n"},
      {"an item that ends at column 80 ends the line; a NextZone after it sends 14 blanks",
       [] {
         // The automatic line end puts the column back to 0 before NextZone is carried out, so the
         // blanks run from 0 to 14 on the new line.
         printItem(std::string(80, 'x'), PrintEnd::NextZone);
         printItem("y", PrintEnd::NewLine);
       },
       std::string(80, 'x') + "\r\n" + std::string(14, ' ') + "y\r\n"},
      {"100 bytes at column 0 are sent whole and broken at 80",
       [] { printItem(std::string(100, 'x'), PrintEnd::NewLine); },
       std::string(80, 'x') + "\r\n" + std::string(20, 'x') + "\r\n"},
      {"an item that does not fit starts a new line",
       [] {
         // 70 + 11 = 81 is one more than the line holds, so the item moves down whole instead of
         // being split at 80.
         printItem(std::string(70, 'a'), PrintEnd::Stay);
         printItem("0123456789A", PrintEnd::NewLine);
       },
       std::string(70, 'a') + "\r\n0123456789A\r\n"},
      {"a number counts its trailing blank in the fit",
       [] {
         // The number prints as " 123 ", five bytes with its leading and trailing blank: 76 + 5 =
         // 81 does not fit, though the digits alone would end at 80.
         printItem(std::string(76, 'a'), PrintEnd::Stay);
         printItem(Number(123), PrintEnd::NewLine);
       },
       std::string(76, 'a') + "\r\n 123 \r\n"},
      {"a number that just fits ends at 80 with the automatic line end",
       [] {
         // 75 + 5 = 80 fits, and reaching 80 ends the line by itself. The statement's own NewLine
         // then adds a second line end, which leaves an empty line.
         printItem(std::string(75, 'a'), PrintEnd::Stay);
         printItem(Number(123), PrintEnd::NewLine);
       },
       std::string(75, 'a') + " 123 \r\n\r\n"},
      {"NextZone from the fifth zone ends the line",
       [] {
         // Each of the first four numbers fills its zone: " 0" and 12 blanks, the first of them
         // the number's own trailing blank. The fifth starts at 4 * 14 = 56, and as no zone
         // follows it, NextZone sends a line end instead of blanks.
         for (int i = 0; i < 5; ++i) printItem(Number(i), PrintEnd::NextZone);
         printItem("next", PrintEnd::NewLine);
       },
       " 0" + std::string(12, ' ') + " 1" + std::string(12, ' ') + " 2" + std::string(12, ' ') +
           " 3" + std::string(12, ' ') + " 4 \r\nnext\r\n"},
      {"a statement left open carries its column into the next selectPrinter",
       [] {
         // Stay leaves the statement open at column 2. The second selectPrinter() does not reset
         // it, so "c" ends at 3 and 11 blanks follow; a reset would give 13.
         printItem("ab", PrintEnd::Stay);
         selectPrinter();
         printItem("c", PrintEnd::NextZone);
         printItem("d", PrintEnd::NewLine);
       },
       "abc" + std::string(11, ' ') + "d\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, since bytes and column would otherwise carry over from the one
    // before.
    fake = &console::fake::install();
    runInProgram([&] {
      selectPrinter();
      c.statement();
    });
    EXPECT_EQ(printed(), c.bytes);
  }
}

// After the report and once the terminal is given back, one line on standard error says
// what was tried and what it answered; nothing of the kind when printing worked.
TEST_F(PrinterChannel, AFailureIsToldOnStandardErrorAfterTheReport) {
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "fails" : "prints");
    fake = &console::fake::install();
    fake->terminal().type("x");  // the key prompt's key
    // Set in both runs, so the run that prints also proves that a detail lying ready is not told
    // unless printing failed.
    fake->printer().detail =
        "CUPS destination \"nosuchqueue\": The printer or class does not exist.";
    if (fails) fake->printer().openStatus = PrinterStatus::Unavailable;
    runInProgram(
        [&] {
          selectPrinter();
          printItem("first", PrintEnd::NewLine);
        },
        "FISCORA");
    EXPECT_EQ(fake->terminal().errorOutput,
              fails ? "FISCORA: printing failed: " + fake->printer().detail + "\n" : "");
    if (fails) {
      EXPECT_EQ(fake->terminal().restoresBeforeError, 1);  // the terminal was given back first
    }
  }
}

// Each condition is raised twice, once by the open and once in the middle of the output, and must
// end the program with the same message either way.
TEST_F(PrinterChannel, EachConditionEndsTheProgramWithItsMessage) {
  struct Case {
    PrinterStatus status;
    const char* message;
  };
  for (const Case& c :
       {Case{PrinterStatus::NotReady, "Device timeout"}, Case{PrinterStatus::Fault, "Device fault"},
        Case{PrinterStatus::OutOfPaper, "Out of paper"},
        Case{PrinterStatus::IoError, "Device I/O error"},
        Case{PrinterStatus::Unavailable, "Device unavailable"},
        Case{PrinterStatus::Locked, "Permission denied"}}) {
    SCOPED_TRACE(c.message);
    for (bool atOpen : {true, false}) {
      fake = &console::fake::install();
      fake->terminal().outputTerminal = false;  // no key prompt
      if (atOpen) fake->printer().openStatus = c.status;
      // "first" is five bytes, so the item goes out and the failure comes with its line end. When
      // the open fails, this limit is never reached.
      fake->printer().failAfter = 5;
      fake->printer().failStatus = c.status;
      bool reachedEnd = false;
      runInProgram(
          [&] {
            console::clearScreen();
            selectPrinter();
            printItem("first", PrintEnd::NewLine);
            reachedEnd = true;
          },
          "FISCORA");
      EXPECT_FALSE(reachedEnd);
      EXPECT_EQ(printed(), atOpen ? "" : "first");  // what was sent stays sent
      // Only a printer that was opened is closed: after a failed open there is nothing to close,
      // while a failure during output still leads to the close.
      EXPECT_EQ(fake->printer().closed, !atOpen);
      EXPECT_THAT(row(2), testing_support::reportLine(c.message, "FISCORA"));
    }
  }
}

// ---- The device backend through its system-call seam ----

struct FakeDevice {
  // Here and in the other error fields the value is an errno number, with 0 for success.
  int openError = 0;
  int openErrorBlocking = -1;  // when set, only the blocking open fails so
  int statusError = 0;
  int statusBits = 0x18 | 0x80;  // selected, no error, not busy
  int abortCalls = 0;
  std::vector<int> writeErrors;      // consumed one per write call; 0 afterwards
  std::vector<std::size_t> accepts;  // bytes taken per write call; all afterwards
  std::string written;
  int closeError = 0;
  int closes = 0;
};

// Stands in for the system calls. The map belongs to the test and is held by reference, so it must
// outlive the printer that owns this object. Calls return the errno value itself, not -1, and hand
// results back through reference arguments.
class SeamCalls final : public console::platform::posix::DeviceCalls {
 public:
  explicit SeamCalls(std::map<std::string, FakeDevice>& devices) : devices_(devices) {}
  int open(const std::string& path, bool nonBlocking, int& fd) override {
    auto it = devices_.find(path);
    if (it == devices_.end()) return ENOENT;
    const FakeDevice& d = it->second;
    // A non-blocking open still gets through to such a device, which is how its status can be read
    // when the waiting open is refused.
    if (d.openErrorBlocking >= 0 && !nonBlocking) return d.openErrorBlocking;
    if (d.openError) return d.openError;
    // The descriptor is the device's position in the sorted map. Adding or removing a path that
    // sorts before an open one would make its descriptor point to another device.
    fd = static_cast<int>(std::distance(devices_.begin(), it));
    return 0;
  }
  int status(int fd, int& bits) override {
    FakeDevice& d = device(fd);
    bits = d.statusBits;
    return d.statusError;
  }
  int setAbort(int fd) override {
    ++device(fd).abortCalls;
    return 0;
  }
  int write(int fd, const char* data, std::size_t size, std::size_t& written) override {
    FakeDevice& d = device(fd);
    written = 0;
    // Errors are used up before accepts is looked at, and a failing call takes nothing from
    // accepts. An entry of 0 lets that call go on as normal.
    if (!d.writeErrors.empty()) {
      const int error = d.writeErrors.front();
      d.writeErrors.erase(d.writeErrors.begin());
      if (error) return error;
    }
    std::size_t take = size;
    if (!d.accepts.empty()) {
      // An accepts entry of 0 gives a call that succeeds with no bytes written, which is different
      // from an error and must be handled by the caller.
      take = std::min(size, d.accepts.front());
      d.accepts.erase(d.accepts.begin());
    }
    d.written.append(data, take);
    written = take;
    return 0;
  }
  int close(int fd) override {
    ++device(fd).closes;
    return device(fd).closeError;
  }
  std::int64_t nowMilliseconds() override { return now; }
  // Sleeping only moves the fake clock forward, so timeouts pass without real waiting.
  void sleepMilliseconds(int ms) override { now += ms; }
  std::int64_t now = 0;

 private:
  FakeDevice& device(int fd) { return std::next(devices_.begin(), fd)->second; }
  std::map<std::string, FakeDevice>& devices_;
};

class DeviceBackend : public ::testing::Test {
 protected:
  // Builds a fresh backend that tries /dev/lp0 before /dev/usb/lp0. Paths absent from devices
  // answer ENOENT, so a test adds only the nodes it needs.
  std::unique_ptr<console::platform::Printer> printer() {
    return console::platform::posix::makeDevicePrinter(std::make_unique<SeamCalls>(devices),
                                                       {"/dev/lp0", "/dev/usb/lp0"});
  }
  std::map<std::string, FakeDevice> devices;
};

TEST_F(DeviceBackend, StatusBits) {
  using console::platform::posix::conditionOfStatus;
  struct Case {
    const char* name;
    int bits;
    PrinterStatus status;
  };
  // The cases fix the order of precedence: 0x20 set means out of paper, then 0x10 clear means off
  // line, then 0x08 clear means a fault. So 0xA8, with 0x20 set and 0x10 clear, is out of paper,
  // and 0x80, with both 0x10 and 0x08 clear, is off line. Bit 0x80 decides nothing.
  for (const Case& c : {Case{"ready", 0x98, PrinterStatus::Ready},
                        Case{"busy or acknowledging is no condition", 0x18, PrinterStatus::Ready},
                        Case{"out of paper", 0x38 | 0x80, PrinterStatus::OutOfPaper},
                        Case{"paper out wins over off line", 0xA8, PrinterStatus::OutOfPaper},
                        Case{"off line", 0x88, PrinterStatus::NotReady},
                        Case{"off line wins over an error", 0x80, PrinterStatus::NotReady},
                        Case{"error line active", 0x90, PrinterStatus::Fault}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(conditionOfStatus(c.bits), c.status);
  }
}

TEST_F(DeviceBackend, OpensTheFirstPrinterAndWritesEveryByte) {
  // /dev/lp0 is absent, so the search goes on to this one. If every call offers all that is left,
  // the calls take "a", nothing, nothing, "bc" and then "def".
  devices["/dev/usb/lp0"].accepts = {1, 0, 0, 2};  // short and empty counts are retried
  auto p = printer();
  ASSERT_EQ(p->open(), PrinterStatus::Ready);
  EXPECT_EQ(p->write("abcdef"), PrinterStatus::Ready);
  EXPECT_EQ(devices["/dev/usb/lp0"].written, "abcdef");
  EXPECT_EQ(devices["/dev/usb/lp0"].abortCalls, 1);  // stalls are reported, not waited out
  EXPECT_EQ(p->close(), PrinterStatus::Ready);
  EXPECT_EQ(devices["/dev/usb/lp0"].closes, 1);
}

TEST_F(DeviceBackend, SkipsWhatIsNoPrinter) {
  devices["/dev/lp0"].openError = ENXIO;         // a node without hardware
  devices["/dev/usb/lp0"].statusError = ENOTTY;  // something that is no printer
  auto p = printer();
  EXPECT_EQ(p->open(), PrinterStatus::Unavailable);  // the spooler may stand in
  // This node did open and was turned down only by its status call, so its descriptor must be
  // given back.
  EXPECT_EQ(devices["/dev/usb/lp0"].closes, 1);
}

// Unlike a node that is no printer, a printer in trouble ends the search: its own condition is
// returned, although the second path is absent and would have given Unavailable.
TEST_F(DeviceBackend, OpenConditions) {
  struct Case {
    const char* name;
    FakeDevice device;
    PrinterStatus status;
  };
  auto withOpenError = [](int error) {
    FakeDevice d;
    d.openError = error;
    return d;
  };
  auto withStatus = [](int bits) {
    FakeDevice d;
    d.statusBits = bits;
    return d;
  };
  // The waiting open fails with a bare EIO, which says little; the status bits supply the real
  // cause. The copy below changes only the bits, to 0xB8 with 0x20 set, and the answer becomes out
  // of paper.
  FakeDevice refusedWhileOffLine;
  refusedWhileOffLine.openErrorBlocking = EIO;
  refusedWhileOffLine.statusBits = 0x88;
  FakeDevice refusedOutOfPaper = refusedWhileOffLine;
  refusedOutOfPaper.statusBits = 0xB8;
  FakeDevice unreadableStatus;
  // EIO from the status call means a printer that does not answer, so NotReady. ENOTTY from the
  // same call means no printer at all and is passed over.
  unreadableStatus.statusError = EIO;
  const Case cases[] = {
      {"held by another", withOpenError(EBUSY), PrinterStatus::Locked},
      {"no access", withOpenError(EACCES), PrinterStatus::Locked},
      {"out of paper at open", withOpenError(ENOSPC), PrinterStatus::OutOfPaper},
      {"something else", withOpenError(ENOMEM), PrinterStatus::IoError},
      {"refused while off line", refusedWhileOffLine, PrinterStatus::NotReady},
      {"refused out of paper", refusedOutOfPaper, PrinterStatus::OutOfPaper},
      {"status unreadable", unreadableStatus, PrinterStatus::NotReady},
      {"off line", withStatus(0x88), PrinterStatus::NotReady},
      {"fault", withStatus(0x90), PrinterStatus::Fault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices.clear();
    devices["/dev/lp0"] = c.device;
    EXPECT_EQ(printer()->open(), c.status);
  }
}

TEST_F(DeviceBackend, WriteConditions) {
  struct Case {
    const char* name;
    int error;
    int bitsAfter;
    int statusErrorAfter;
    PrinterStatus status;
  };
  // Only EIO takes its meaning from the status read afterwards. The other errors are paired with
  // the ready bits 0x98, which shows that they are judged by themselves.
  const Case cases[] = {
      {"out of paper", ENOSPC, 0x98, 0, PrinterStatus::OutOfPaper},
      {"I/O error while off line", EIO, 0x88, 0, PrinterStatus::NotReady},
      {"I/O error with the error line", EIO, 0x90, 0, PrinterStatus::Fault},
      {"I/O error with a status that cannot be read", EIO, 0x98, EIO, PrinterStatus::NotReady},
      {"I/O error with no condition shown", EIO, 0x98, 0, PrinterStatus::IoError},
      {"unplugged", ENODEV, 0x98, 0, PrinterStatus::Unavailable},
      {"reader gone", EPIPE, 0x98, 0, PrinterStatus::Fault},
      {"anything else", EINVAL, 0x98, 0, PrinterStatus::IoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices.clear();
    auto p = printer();
    // With no node yet the open fails; once the node is there, the same printer object opens it,
    // so a failed open must leave no state that stops a later one.
    ASSERT_EQ(p->open(), PrinterStatus::Unavailable);
    // Looking up a missing key inserts a default device, which is a ready printer.
    devices["/dev/lp0"];
    ASSERT_EQ(p->open(), PrinterStatus::Ready);
    FakeDevice& d = devices["/dev/lp0"];
    // One good write first, so that the error meets a printer already in use, and so that "a" can
    // show below that nothing of "b" was taken.
    ASSERT_EQ(p->write("a"), PrinterStatus::Ready);
    d.writeErrors = {EINTR, c.error};  // an interrupted call is simply made again
    d.statusBits = c.bitsAfter;
    d.statusError = c.statusErrorAfter;
    EXPECT_EQ(p->write("b"), c.status);
    EXPECT_EQ(d.written, "a");
  }
}

TEST_F(DeviceBackend, APrinterThatTakesNothingForTooLongIsNotReady) {
  devices["/dev/lp0"];
  auto seam = std::make_unique<SeamCalls>(devices);
  // Ownership moves into the printer on the next line; the reference stays valid only as long as p
  // lives and gives access to the clock.
  SeamCalls& calls = *seam;
  auto p = console::platform::posix::makeDevicePrinter(std::move(seam), {"/dev/lp0"});
  ASSERT_EQ(p->open(), PrinterStatus::Ready);
  // There must be more refusals than the backend makes attempts before its timeout. If they ran
  // out first, the device would take the byte and the write would succeed.
  devices["/dev/lp0"].writeErrors.assign(10000, EAGAIN);
  EXPECT_EQ(p->write("x"), PrinterStatus::NotReady);
  EXPECT_GE(calls.now, console::platform::posix::deviceTimeoutMs);
  // The last pause between attempts may overshoot the limit, so up to a second more is allowed.
  EXPECT_LT(calls.now, console::platform::posix::deviceTimeoutMs + 1000);
}

TEST_F(DeviceBackend, AFailedCloseIsAFault) {
  devices["/dev/lp0"].closeError = EIO;
  auto p = printer();
  ASSERT_EQ(p->open(), PrinterStatus::Ready);
  EXPECT_EQ(p->close(), PrinterStatus::Fault);
}

// What is told after the report: the device tried and what it answered.
TEST_F(DeviceBackend, AFailureIsToldInTheWordsOfTheSystem) {
  FakeDevice busy;
  busy.openError = EBUSY;
  FakeDevice offLine;
  offLine.statusBits = 0x88;
  struct Case {
    const char* name;
    FakeDevice device;
    int writeError;  // 0: the failure is at the open
    const char* detail;
  };
  // A condition the backend recognizes is told in its own words: ENOSPC reads "out of paper", not
  // the system's "No space left on device". Other errors, such as EBUSY and ENODEV, carry the
  // system's text.
  const Case cases[] = {
      {"held by another", busy, 0, "printer device /dev/lp0: Device or resource busy"},
      {"off line", offLine, 0, "printer device /dev/lp0: off-line"},
      {"out of paper while printing", FakeDevice{}, ENOSPC,
       "printer device /dev/lp0: out of paper"},
      {"unplugged while printing", FakeDevice{}, ENODEV, "printer device /dev/lp0: No such device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices.clear();
    devices["/dev/lp0"] = c.device;
    auto p = printer();
    if (c.writeError != 0) {
      ASSERT_EQ(p->open(), PrinterStatus::Ready);
      devices["/dev/lp0"].writeErrors = {c.writeError};
      ASSERT_NE(p->write("a"), PrinterStatus::Ready);
    } else {
      ASSERT_NE(p->open(), PrinterStatus::Ready);
    }
    EXPECT_EQ(p->failureDetail(), c.detail);
  }
}

TEST(SpoolerReasons, StoppedDestinationOrFailedJob) {
  using console::platform::posix::conditionOfSpoolerReasons;
  struct Case {
    const char* reasons;
    PrinterStatus otherwise;  // the condition of the job's state when no reason names one
    PrinterStatus status;
  };
  // Where a reason decides, otherwise is set to a different condition, so falling back on it by
  // mistake would fail the case. Paper and fault reasons win over "paused" in whichever position
  // they stand. A warning such as toner-low-warning names no condition, but a reason with no
  // severity suffix, such as spool-area-full, counts as a fault. The empty entry after the comma
  // in "paused," is ignored.
  for (const Case& c :
       {Case{"paused", PrinterStatus::Fault, PrinterStatus::NotReady},
        Case{"none", PrinterStatus::NotReady, PrinterStatus::NotReady},
        Case{"none", PrinterStatus::Fault, PrinterStatus::Fault},
        Case{"", PrinterStatus::Fault, PrinterStatus::Fault},
        Case{"", PrinterStatus::NotReady, PrinterStatus::NotReady},  // no reason, no error
        Case{"paused,", PrinterStatus::Fault, PrinterStatus::NotReady},
        Case{"offline-report", PrinterStatus::Fault, PrinterStatus::NotReady},
        Case{"connecting-to-device,timed-out-report", PrinterStatus::Fault,
             PrinterStatus::NotReady},
        Case{"media-empty-error,paused", PrinterStatus::NotReady, PrinterStatus::OutOfPaper},
        Case{"paused,media-needed-warning", PrinterStatus::NotReady, PrinterStatus::OutOfPaper},
        Case{"door-open-report", PrinterStatus::NotReady, PrinterStatus::Fault},
        Case{"media-jam-error", PrinterStatus::NotReady, PrinterStatus::Fault},
        Case{"other-error,paused", PrinterStatus::NotReady, PrinterStatus::Fault},
        Case{"toner-low-warning,paused", PrinterStatus::Fault, PrinterStatus::NotReady},
        Case{"toner-low-warning", PrinterStatus::Fault, PrinterStatus::Fault},
        Case{"spool-area-full", PrinterStatus::NotReady, PrinterStatus::Fault}}) {
    SCOPED_TRACE(c.reasons);
    EXPECT_EQ(conditionOfSpoolerReasons(c.reasons, c.otherwise), c.status);
  }
}

TEST(SpoolerText, TheSameGlyphsInUtf8WithTheControlsKept) {
  using console::platform::posix::spoolerText;
  EXPECT_EQ(spoolerText(" WEEK1  -12.5 \r\n"), " WEEK1  -12.5 \r\n");
  // Bytes from 0x80 up are read as code page 437: 0x82 is e acute and 0x9C the pound sign. Even
  // 0x7F becomes a glyph, the house, and is not kept as a control. The literal is split before
  // "5", which the hex escape would otherwise take in.
  EXPECT_EQ(spoolerText("caf\x82 \xB0\xB1\xDB \x9C"
                        "5 \x7F"),
            "caf\u00e9 \u2591\u2592\u2588 \u00a35 \u2302");
  // The length is given because the zero byte would end a plain C string; it has to come through
  // like the other controls.
  EXPECT_EQ(spoolerText(std::string("\f\b\t\0", 4)), std::string("\f\b\t\0", 4));
}

// A library that is not there, or one that lacks functions the printer calls: no
// function of it is called, and there is no printer.
TEST(SpoolerLibrary, MissingOrIncompleteWhenPrintingStartsIsDeviceUnavailable) {
  for (const char* library : {"libzol-no-such-spooler.so.2", ZOL_PARTIAL_SPOOLER}) {
    SCOPED_TRACE(library);
    auto printer = console::platform::posix::makeSpoolerPrinter(library);
    EXPECT_EQ(printer->open(), PrinterStatus::Unavailable);
    // Writing after the failed open repeats the condition, while close() has nothing to give back
    // and so reports no failure.
    EXPECT_EQ(printer->write("x"), PrinterStatus::Unavailable);
    EXPECT_EQ(printer->close(), PrinterStatus::Ready);
  }
}

// ---- The device backend on the system's own calls ----

// The device backend's open() in a child process, which an open that blocks cannot hold
// up: its result, or none when it has not returned within a generous while.
std::optional<PrinterStatus> openInChild(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    auto printer = console::platform::posix::makeDevicePrinter(
        console::platform::posix::makeDeviceCalls(), {path});
    // _exit() skips exit handlers and stdio buffers copied from the parent, so test output is not
    // written twice. The status travels as the exit code, which keeps only its low 8 bits.
    _exit(static_cast<int>(printer->open()));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  // WNOHANG makes waitpid() return 0 at once while the child still runs, so the deadline is
  // checked about every 5 ms.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child, which would otherwise stay behind as a zombie.
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal has no exit code to read. None is never equal to a status, so the
  // comparison in the test fails.
  if (!WIFEXITED(status)) return std::nullopt;
  return static_cast<PrinterStatus>(WEXITSTATUS(status));
}

// What is no printer is passed over at once, for the next device or the spooler: a FIFO
// with no reader would hold a waiting open for good.
class DeviceFiles : public ConsoleTest {};

TEST_F(DeviceFiles, WhatIsNoPrinterIsPassedOverWithoutWaiting) {
  const std::string unread = folder + "/unread-fifo", read = folder + "/read-fifo";
  ASSERT_EQ(mkfifo(unread.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(read.c_str(), 0600), 0);
  // O_NONBLOCK lets this open return although no writer exists. With a reader present, a
  // non-blocking open for writing succeeds, where the unread FIFO gives ENXIO, so this node has to
  // be turned down by something after the open.
  const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before it is tried.
  std::ofstream(folder + "/file") << "x";
  // The last entry is spelled as a std::string because all elements of the braced list must have
  // the same type.
  for (const std::string& path :
       {unread, read, folder + "/file", folder, folder + "/missing", std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(openInChild(path), PrinterStatus::Unavailable);
  }
  ::close(reader);
}

}  // namespace
