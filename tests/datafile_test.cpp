// Data files: the record bytes, the buffer and the cut, the channel table and the
// failures, provoked the way the system produces them.
#include "console/datafile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "console/platform/platform.hpp"
#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using namespace console;
using testing_support::ConsoleTest;
using testing_support::fileBytes;
using testing_support::runInProgram;

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the next step of a test reads or opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Relative names in these tests land in the fixture's folder, which is the current directory. The
// helpers run a body as a program and then look at what it left behind: a file's bytes or the
// report on the screen.
class DataFileTest : public ConsoleTest {
 protected:
  // The record one writeItems call leaves in a fresh file.
  std::string recordOf(const std::vector<Item>& items) {
    // The close is needed before the file is read back, because a short record stays in the
    // channel's buffer until then.
    runInProgram([&] {
      openOutputFile("rec.dat", 1);
      writeItems(1, items);
      closeFile(1);
    });
    return fileBytes("rec.dat");
  }
  // The fatal report's first line, or "" when the run ended without one.
  std::string reportOf(const std::function<void()>& body) {
    // The message is cut out of the screen dump: from the start of its line up to " in module
    // TEST". A line that begins "Disk full in module TEST" gives "Disk full".
    runInProgram(body);
    const std::string screen = textScreen().dump();
    const auto at = screen.find(" in module TEST");
    if (at == std::string::npos) return "";
    const auto start = screen.rfind('\n', at);
    // When the report is on the first line, start is npos and start + 1 wraps to 0, so the length
    // is still at.
    return screen.substr(start == std::string::npos ? 0 : start + 1, at - (start + 1));
  }
};

TEST_F(DataFileTest, RecordBytes) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string bytes;
  };
  // Texts are quoted with nothing escaped inside, numbers stand bare, and CR LF ends the record.
  // Numbers show at most seven significant digits: 9999999 stays plain, 10000000 would need eight
  // and becomes 1E+07, and 16777216 is rounded to 1.677722E+07. A fraction below one has no zero
  // before its point.
  const Case cases[] = {
      {"two texts and a number",
       {Text("abc"), Text("xyz"), Number(123456)},
       "\x22\x61\x62\x63\x22\x2C\x22\x78\x79\x7A\x22\x2C\x31\x32\x33\x34\x35\x36\x0D\x0A"},
      {"one empty text", {Text("")}, "\"\"\r\n"},
      {"quote and comma kept inside", {Text("a\"b,c"), Text("")}, "\"a\"b,c\",\"\"\r\n"},
      {"zero", {Number(0)}, "0\r\n"},
      {"seven digits", {Number(9999999)}, "9999999\r\n"},
      {"ten million", {Number(10000000)}, "1E+07\r\n"},
      {"past the float's integers", {Number(16777216)}, "1.677722E+07\r\n"},
      {"negative", {Number(-5)}, "-5\r\n"},
      {"fraction", {Number(0.5f)}, ".5\r\n"},
      {"code page bytes as they are", {Text("\xB0\x82\x01")}, "\"\xB0\x82\x01\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recordOf(c.items), c.bytes);
  }
}

TEST_F(DataFileTest, BufferIsWrittenOutWholeWhenFullAndAtClose) {
  const Text first(500, 'a');  // 504 bytes with quotes and CR LF
  const Text second(20, 'b');  // 24 more: the first 512 go out, 16 stay buffered
  std::vector<std::uintmax_t> sizes;
  // The sizes are read while the channel is open, so they show what has reached the file and not
  // what is buffered. After the first record 504 bytes wait and the file is still empty; the close
  // brings it from 512 to the full 528.
  runInProgram([&] {
    openOutputFile("buf.dat", 1);
    writeItems(1, {first});
    sizes.push_back(std::filesystem::file_size("buf.dat"));
    writeItems(1, {second});
    sizes.push_back(std::filesystem::file_size("buf.dat"));
    closeFile(1);
  });
  EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{0, 512}));
  EXPECT_EQ(fileBytes("buf.dat"), "\"" + first + "\"\r\n\"" + second + "\"\r\n");
}

TEST_F(DataFileTest, RecordLongerThanTheBufferArrivesWhole) {
  // The record is 1506 bytes long: 1502 for the quoted text, 2 for the comma and the digit, 2 for
  // CR LF. That is two full buffers of 512 and 482 bytes more, so no piece may be lost or repeated
  // at the seams.
  const Text big(1500, 'x');
  EXPECT_EQ(recordOf({big, Number(7)}), "\"" + big + "\",7\r\n");
}

TEST_F(DataFileTest, ExistingFileKeepsItsContentUntilTheFirstWriteOut) {
  writeFile("old.dat", std::string(2000, 'o'));
  std::string whileOpen;
  runInProgram([&] {
    // Opening must not cut the file. The 7-byte record stays buffered, so the old 2000 bytes are
    // still there until closeFile writes it out. The cut has to come with that write, or 1993 old
    // bytes would follow the new record.
    openOutputFile("old.dat", 3);
    writeItems(3, {Text("new")});
    whileOpen = fileBytes("old.dat");
    closeFile(3);
  });
  EXPECT_EQ(whileOpen, std::string(2000, 'o'));
  EXPECT_EQ(fileBytes("old.dat"), "\"new\"\r\n");
}

TEST_F(DataFileTest, OpenThenCloseLeavesAnEmptyFile) {
  // With nothing written there is no write-out to bring the cut along, so the close itself must
  // leave the old 11 bytes gone.
  writeFile("had.dat", "old content");
  runInProgram([] {
    openOutputFile("new.dat", 1);
    openOutputFile("had.dat", 2);
    closeFile(1);
    closeFile(2);
  });
  EXPECT_TRUE(std::filesystem::exists("new.dat"));
  EXPECT_EQ(std::filesystem::file_size("new.dat"), 0u);
  EXPECT_EQ(std::filesystem::file_size("had.dat"), 0u);
}

TEST_F(DataFileTest, ClosingAFreeChannelDoesNothingAndAClosedChannelOpensAgain) {
  // Channel 9 is closed once before any open and twice after the first file. An empty report shows
  // that neither extra close ends the run, and the two files show that the reused channel carries
  // nothing over.
  EXPECT_EQ(reportOf([] {
              closeFile(9);
              openOutputFile("a.dat", 9);
              writeItems(9, {Text("one")});
              closeFile(9);
              closeFile(9);
              openOutputFile("b.dat", 9);
              writeItems(9, {Text("two")});
              closeFile(9);
            }),
            "");
  EXPECT_EQ(fileBytes("a.dat"), "\"one\"\r\n");
  EXPECT_EQ(fileBytes("b.dat"), "\"two\"\r\n");
}

TEST_F(DataFileTest, NameResolvedAgainstTheCurrentDirectoryAsSpelled) {
  std::filesystem::create_directory("sub");
  runInProgram([this] {
    openOutputFile("sub/Mixed.Dat", 1);
    closeFile(1);
    // An absolute name inside the current directory, which is why it is looked for below as plain
    // abs.dat.
    openOutputFile(folder + "/abs.dat", 2);
    closeFile(2);
  });
  EXPECT_TRUE(std::filesystem::exists("sub/Mixed.Dat"));
  EXPECT_FALSE(std::filesystem::exists("sub/mixed.dat"));
  EXPECT_TRUE(std::filesystem::exists("abs.dat"));
}

TEST_F(DataFileTest, EveryWayOutClosesOpenChannelsWithWhatWasWritten) {
  // Neither body closes its channel. The first leaves by endProgram, the second by a fatal error,
  // for which moveCursor(0, 1) serves as a call that is refused; both must still write out the
  // buffered record.
  runInProgram([] {
    openOutputFile("end.dat", 1);
    writeItems(1, {Text("kept"), Number(1)});
    endProgram();
  });
  EXPECT_EQ(fileBytes("end.dat"), "\"kept\",1\r\n");
  EXPECT_EQ(reportOf([] {
              openOutputFile("fatal.dat", 200);
              writeItems(200, {Text("kept")});
              moveCursor(0, 1);
            }),
            "Illegal function call");
  EXPECT_EQ(fileBytes("fatal.dat"), "\"kept\"\r\n");
}

TEST_F(DataFileTest, ChannelAndNameErrorsInTheirOrder) {
  std::filesystem::create_directory("adir");
  writeFile("plain", "x");
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* report;
  };
  // A few rows fix the order of the checks: a forbidden character is reported even when the
  // channel is bad as well, while an empty name counts as a bad number. Channel 0.5 rounds to 0
  // and is refused like it. The name with a NUL is given its length of 3, since a plain literal
  // would end at "a".
  const Case cases[] = {
      {"channel 0", [] { openOutputFile("a.dat", 0); }, "Bad file name or number"},
      {"channel 256", [] { openOutputFile("a.dat", 256); }, "Bad file name or number"},
      {"channel rounds half to even", [] { openOutputFile("a.dat", 0.5f); },
       "Bad file name or number"},
      {"empty name", [] { openOutputFile("", 1); }, "Bad file name or number"},
      {"bad name before bad channel", [] { openOutputFile("a*.dat", 0); }, "Bad file name"},
      {"question mark", [] { openOutputFile("a?.dat", 1); }, "Bad file name"},
      {"control character", [] { openOutputFile("a\x01.dat", 1); }, "Bad file name"},
      {"embedded NUL", [] { openOutputFile(Text("a\0b", 3), 1); }, "Bad file name"},
      {"component too long", [] { openOutputFile(Text(256, 'n'), 1); }, "Bad file name"},
      {"channel open, same name",
       [] {
         openOutputFile("a.dat", 1);
         openOutputFile("a.dat", 1);
       },
       "File already open"},
      {"same file on another channel",
       [] {
         openOutputFile("a.dat", 1);
         // Another spelling of the same path, so the check must compare files and not names.
         openOutputFile("./a.dat", 2);
       },
       "File already open"},
      {"write to a channel never opened", [] { writeItems(4, {Text("x")}); },
       "Bad file name or number"},
      {"write after close",
       [] {
         openOutputFile("a.dat", 4);
         closeFile(4);
         writeItems(4, {Text("x")});
       },
       "Bad file name or number"},
      {"missing directory", [] { openOutputFile("nodir/a.dat", 1); }, "Path not found"},
      {"a file as directory", [] { openOutputFile("plain/a.dat", 1); }, "Path not found"},
      {"a directory of that name", [] { openOutputFile("adir", 1); }, "Path/File access error"},
  };
  // Some bodies end with channel 1 still open, and later ones open it again, so the table counts
  // on the fatal way out having freed it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = &console::fake::install();
    EXPECT_EQ(reportOf(c.body), c.report);
  }
  // A refused name must not leave a file behind.
  EXPECT_FALSE(std::filesystem::exists("a*.dat"));
}

// The other side of those edges: the first and the last channel, and a name part of the
// most bytes a file system takes.
TEST_F(DataFileTest, TheEdgesOfTheChannelsAndOfANameAreTaken) {
  const Text longest(255, 'n');
  EXPECT_EQ(reportOf([&] {
              openOutputFile("first.dat", 1);
              openOutputFile(longest, 255);
              writeItems(1, {Text("1")});
              writeItems(255, {Text("255")});
              closeFile(1);
              closeFile(255);
            }),
            "");
  EXPECT_EQ(fileBytes("first.dat"), "\"1\"\r\n");
  EXPECT_EQ(fileBytes(longest), "\"255\"\r\n");
}

TEST_F(DataFileTest, SameFileThroughALinkIsAlreadyOpen) {
  writeFile("target.dat", "");
  std::filesystem::create_symlink("target.dat", "link.dat");
  EXPECT_EQ(reportOf([] {
              openOutputFile("target.dat", 1);
              writeItems(1, {Text("first")});
              // The refusal must come before this open harms the file: the record buffered on
              // channel 1 is still written out as the run ends, and has to arrive whole.
              openOutputFile("link.dat", 2);
            }),
            "File already open");
  EXPECT_EQ(fileBytes("target.dat"), "\"first\"\r\n");
}

TEST_F(DataFileTest, FullMediumIsDiskFullAndTheFileIsClosed) {
  std::filesystem::create_symlink("/dev/full", "full.dat");
  // Writing to /dev/full fails for lack of room. This 9-byte record stays buffered, so the failure
  // is met in closeFile.
  EXPECT_EQ(reportOf([] {
              openOutputFile("full.dat", 1);
              writeItems(1, {Text("small")});
              closeFile(1);
            }),
            "Disk full");
  // The failure at the first full buffer; the channel is free again afterwards.
  bool channelFree = false;
  EXPECT_EQ(reportOf([&] {
              openOutputFile("full.dat", 1);
              // A record of 604 bytes overflows the buffer, so here writeItems itself fails and
              // the body ends without a close.
              writeItems(1, {Text(600, 'f')});
            }),
            "Disk full");
  runInProgram([&] {
    // If channel 1 were still held with its unwritten bytes, this close would fail again and the
    // flag would stay false.
    closeFile(1);
    channelFree = true;
  });
  EXPECT_TRUE(channelFree);
}

// Every channel is written out at the end, and the first that fails is reported: a good
// close after it hides nothing.
TEST_F(DataFileTest, TheEndReportsTheFirstChannelThatCouldNotBeWrittenOut) {
  std::filesystem::create_symlink("/dev/full", "full.dat");
  EXPECT_EQ(reportOf([] {
              // The failing channel is opened first and the good one second, so the test shows
              // both that the end goes on past a failure and that the later success does not
              // replace the report.
              openOutputFile("full.dat", 1);
              openOutputFile("good.dat", 2);
              writeItems(1, {Text("lost")});
              writeItems(2, {Text("kept")});
              endProgram();
            }),
            "Disk full");
  EXPECT_EQ(fileBytes("good.dat"), "\"kept\"\r\n");
}

TEST_F(DataFileTest, LockedByAnotherOpenerIsPermissionDenied) {
  writeFile("locked.dat", "theirs");
  const int fd = ::open("locked.dat", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to one opening of the file, so it also stands against a second opening in
  // this same process. LOCK_NB makes the test fail rather than wait if the lock cannot be had.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(reportOf([] { openOutputFile("locked.dat", 1); }), "Permission denied");
  ::close(fd);
  // The refused open must not have cut the other opener's file.
  EXPECT_EQ(fileBytes("locked.dat"), "theirs");
}

// Failures the system reports where no test can provoke them, told by where they are met.
TEST_F(DataFileTest, EachFailureTheSystemReportsEndsWithItsMessage) {
  // The operation at which the fake files fail. The same error can mean different things by step:
  // ENOSPC is "Too many files" at the open but "Disk full" at a write.
  enum class Step { Open, Cut, Write, Close };
  struct Case {
    const char* name;
    Step step;
    int error;
    bool device;
    const char* report;
  };
  const Case cases[] = {
      {"write-protected at open", Step::Open, EROFS, false, "Permission denied"},
      {"a character the file system refuses", Step::Open, EINVAL, false, "Bad file name"},
      {"no medium at open", Step::Open, ENOMEDIUM, false, "Disk not ready"},
      {"no directory entry left", Step::Open, ENOSPC, false, "Too many files"},
      {"anything else at open", Step::Open, ENOMEM, false, "Too many files"},
      {"an append-only file cut", Step::Cut, EPERM, false, "Permission denied"},
      {"write-protected while writing", Step::Write, EROFS, false, "Permission denied"},
      {"no room", Step::Write, ENOSPC, false, "Disk full"},
      {"over the quota when synced", Step::Close, EDQUOT, false, "Disk full"},
      {"drive not ready", Step::Write, ENXIO, false, "Disk not ready"},
      {"a damaged medium", Step::Write, EUCLEAN, false, "Disk-media error"},
      {"a file's I/O error is its medium's", Step::Write, EIO, false, "Disk-media error"},
      {"a device's I/O error is its own fault", Step::Write, EIO, true, "Device fault"},
      {"and so when it closes", Step::Close, EIO, true, "Device fault"},
      {"a pipe whose reader has gone", Step::Write, EPIPE, true, "Device fault"},
      {"anything else while writing", Step::Write, EACCES, false, "Device I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's pointer is moved to the platform just installed, so that the failure set below
    // reaches the files this run uses.
    fake = &console::fake::install();
    console::fake::FakeFiles& files = fake->files();
    // This decides how EIO is told: as "Device fault" for a device and as "Disk-media error" for
    // an ordinary file.
    files.openAsDevice = c.device;
    const std::error_code error(c.error, std::generic_category());
    switch (c.step) {
      case Step::Open: files.openFailure = error; break;
      case Step::Cut: files.cutFailure = error; break;
      case Step::Write: files.writeFailure = error; break;
      case Step::Close: files.closeFailure = error; break;
    }
    // One body serves every step. The record is only 5 bytes, so it stays buffered after
    // writeItems, and a failing cut, write or close is met in closeFile.
    EXPECT_EQ(reportOf([] {
                openOutputFile("failing.dat", 1);
                writeItems(1, {Text("x")});
                closeFile(1);
              }),
              c.report);
  }
}

// A write-out that fails and a close that fails after it: the first failure is the one
// reported.
TEST_F(DataFileTest, AFailedWriteOutIsReportedWhenTheCloseFailsToo) {
  // The two errors have different messages, "Disk full" for the write and "Disk-media error" for
  // the close, so the report shows which of them was kept.
  fake->files().writeFailure = std::error_code(ENOSPC, std::generic_category());
  fake->files().closeFailure = std::error_code(EIO, std::generic_category());
  for (const bool atClose : {true, false}) {
    SCOPED_TRACE(atClose ? "at closeFile" : "at a full buffer");
    EXPECT_EQ(reportOf([&] {
                openOutputFile("failing.dat", 1);
                // Ten characters make a 14-byte record that waits for closeFile; 600 make one of
                // 604 bytes that fails inside writeItems, and the close then happens on the fatal
                // way out.
                writeItems(1, {Text(atClose ? 10 : 600, 'x')});
                closeFile(1);
              }),
              "Disk full");
  }
}

// Limits that only a child process may lower: it reports the first line of the report
// through its exit code (0: none, 1: the expected one, 2: another).
int inChild(const std::function<void()>& limit, const std::function<void()>& body,
            const std::string& expected) {
  // The child inherits the fixture's folder and platform, and its lowered limits end with it,
  // leaving the parent free to read the files and go on.
  const pid_t pid = fork();
  if (pid == 0) {
    limit();
    runInProgram(body);
    const std::string screen = textScreen().dump();
    // _exit leaves at once, so the child does not run the rest of the test program or flush output
    // buffers copied from the parent.
    _exit(screen.find(expected + " in module") != std::string::npos ? 1
          : screen.find(" in module") != std::string::npos          ? 2
                                                                    : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which matches none of the codes. One killed by SIGXFSZ for
  // passing the file size limit therefore fails the test.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The system takes only what fits under the limit: a short write, with no error of its
// own, is Disk full too.
TEST_F(DataFileTest, ShortWriteAtTheFileSizeLimitIsDiskFullKeepingWhatArrived) {
  struct Case {
    const char* name;
    rlim_t limit;
    int records;  // of 404 bytes each
  };
  // With a limit of 1000, the second record sends out the first 512 bytes and the third fills the
  // buffer again, but only 488 more fit. With 300, the single record of 404 bytes waits for the
  // close, and 300 of them arrive.
  for (const Case& c :
       {Case{"at a full buffer, then refused", 1000, 4}, Case{"the one write, at close", 300, 1}}) {
    SCOPED_TRACE(c.name);
    const auto limit = [&] {
      const rlimit size{c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &size);
    };
    EXPECT_EQ(inChild(
                  limit,
                  [&] {
                    openOutputFile("big.dat", 1);
                    for (int i = 0; i < c.records; ++i) writeItems(1, {Text(400, 'z')});
                    closeFile(1);
                  },
                  "Disk full"),
              1);
    // What fitted under the limit stays in the file; the failure does not take it back.
    EXPECT_EQ(std::filesystem::file_size("big.dat"), c.limit);
    // The next case must start without the bytes of this one.
    std::filesystem::remove("big.dat");
  }
}

TEST_F(DataFileTest, NoHandleLeftIsTooManyFiles) {
  const auto limit = [] {
    // A new descriptor takes the lowest free number, which the limit then excludes.
    int lowestFree = 0;
    while (fcntl(lowestFree, F_GETFD) >= 0) ++lowestFree;
    // The limit is one more than the highest number allowed. If 5 is the lowest free number, a
    // limit of 5 keeps 0 to 4 usable and makes the next open fail.
    const rlimit files{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    setrlimit(RLIMIT_NOFILE, &files);
  };
  EXPECT_EQ(inChild(
                limit, [] { openOutputFile("many.dat", 1); }, "Too many files"),
            1);
}

TEST_F(DataFileTest, TerminatingSignalWritesOutAndClosesEveryChannel) {
  // Old content longer than the new record, so the test also shows that the way out through a
  // signal cuts the file.
  writeFile("sig1.dat", std::string(100, 'o'));
  const pid_t pid = fork();
  if (pid == 0) {
    // The real platform, whose signal handler runs the cleanup; no terminal involved.
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    platform::install(platform::makePosixPlatform());
    runInProgram([] {
      openOutputFile("sig1.dat", 1);
      openOutputFile("sig2.dat", 2);
      // The 14 bytes of this record are all still buffered when the signal comes. The next one has
      // 604 bytes, of which 512 have gone out and 92 wait, so both a first and a later write-out
      // are covered.
      writeItems(1, {Text("buffered"), Number(2)});
      writeItems(2, {Text(600, 's')});
      raise(SIGTERM);
    });
    // Reached only if the signal did not end the process; the parent then sees a normal exit and
    // fails.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // After its cleanup the process must still die of the signal, so that whoever started it sees
  // the true cause. WTERMSIG below has a meaning only when this holds.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(fileBytes("sig1.dat"), "\"buffered\",2\r\n");
  EXPECT_EQ(fileBytes("sig2.dat"), "\"" + std::string(600, 's') + "\"\r\n");
}

}  // namespace
