// FISCORA printing through a real print spooler: a private scheduler of its own
// (cups_server.sh) with a raw queue and a PDF queue that write their jobs to files, and
// the spooler made to fail in the ways a real one does.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "console/platform/posix/printer.hpp"
#include "console/screen.hpp"
#include "console/testing/program.hpp"
#include "fiscora/fiscora.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using console::platform::Printer;
using console::platform::PrinterStatus;
using ::testing::MatchesRegex;
using testing_support::ConsoleTest;
using testing_support::fileBytes;

const fs::path serverScript = fs::path(__FILE__).parent_path() / "cups_server.sh";

// The real printer of this system, with a hook that runs just before the line end of
// the given report line is sent (0: just before the printer closes).
class HookedPrinter final : public Printer {
 public:
  int hookLine = -1;
  std::function<void()> hook;

  PrinterStatus open() override { return real_->open(); }
  PrinterStatus write(std::string_view bytes) override {
    if (bytes.find('\n') != std::string_view::npos && ++lines_ == hookLine) hook();
    return real_->write(bytes);
  }
  PrinterStatus close() override {
    if (hookLine == 0) hook();
    return real_->close();
  }
  std::string failureDetail() const override { return real_->failureDetail(); }

 private:
  std::unique_ptr<Printer> real_ = console::platform::makePosixPrinter();
  int lines_ = 0;
};

// The fake terminal, clock and files, with the real printer.
class SpoolerPlatform final : public console::platform::Platform {
 public:
  console::fake::FakePlatform fake;
  HookedPrinter printer_;
  console::platform::Terminal& terminal() override { return fake.terminal(); }
  console::platform::Clock& clock() override { return fake.clock(); }
  Printer& printer() override { return printer_; }
  console::platform::Files& files() override { return fake.files(); }
};

bool haveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// FISCORA's keys up to the report question: a salary and two expenses.
const std::string keysToReport =
    "<enter>500<enter>RENT<enter>1<enter>300<enter>FOOD<enter>2.5<enter>50.5<enter><enter>";

class Spooler : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    if (fs::exists("/dev/lp0") || fs::exists("/dev/usb/lp0"))
      GTEST_SKIP() << "a printer device is attached; it would be used before the spooler";
    char pattern[] = "/tmp/zolcups.XXXXXX";
    spool_ = mkdtemp(pattern);
    const int status = shell("start " + spool_ + " " + std::to_string(getpid()));
    if (status == 3) GTEST_SKIP() << "no print spooler installed (packages cups, cups-client)";
    ASSERT_EQ(status, 0) << "the private print spooler did not start";
    socket_ = spool_ + "/cups.sock";
    // A handle on the server itself, not its number: numbers are soon used again, and a
    // signal meant for a server that a test killed must reach no other process.
    server_ =
        static_cast<int>(syscall(SYS_pidfd_open, std::stoi(fileBytes(spool_ + "/cupsd.pid")), 0));
    ASSERT_GE(server_, 0) << "no handle on the private print spooler";
    pointAt(socket_, "report");
    installSpooler();
  }
  void TearDown() override {
    if (!spool_.empty()) {
      signalServer(SIGCONT);
      shell("stop " + spool_);
      if (server_ >= 0) close(server_);
      std::error_code ignored;
      fs::remove_all(spool_, ignored);
    }
    ConsoleTest::TearDown();
  }

  // Clients find the server and the queue the usual way; nothing of the user's or the
  // system's set-up counts.
  static void pointAt(const std::string& server, const std::string& queue) {
    setenv("CUPS_SERVER", server.c_str(), 1);
    setenv("PRINTER", queue.c_str(), 1);
    unsetenv("LPDEST");
    // libcups keeps the server it found first; make it look again.
    if (void* cups = dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD)) {
      if (void* setServer = dlsym(cups, "cupsSetServer"))
        reinterpret_cast<void (*)(const char*)>(setServer)(nullptr);
      dlclose(cups);
    }
  }
  int shell(const std::string& arguments) {
    const int status = std::system(("sh " + serverScript.string() + " " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void admin(const std::string& command) {
    ASSERT_EQ(std::system(("CUPS_SERVER=" + socket_ + " " + command).c_str()), 0) << command;
  }
  void signalServer(int sig) {
    if (server_ >= 0) syscall(SYS_pidfd_send_signal, server_, sig, nullptr, 0);
  }
  // SIGKILL, and back only once it has died (its sockets closed). A server still alive
  // when the program goes on would die in the middle of an exchange, a different fault:
  // on a loaded machine the death may take a while, so the wait is long and checked.
  void killServer() {
    signalServer(SIGKILL);
    pollfd ended{server_, POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, 60000), 1) << "the private print spooler did not die";
  }
  std::string outFile(const std::string& queue) const { return spool_ + "/out/" + queue + ".out"; }
  // A raw queue of its own, made the destination; its backend fails as `failure` says
  // ("REASON EXITCODE") when one is given.
  void addQueue(const std::string& queue, const std::string& policy = "stop-printer",
                const std::string& failure = "") {
    if (!failure.empty()) std::ofstream(outFile(queue) + ".fail") << failure << "\n";
    admin("lpadmin -p " + queue + " -E -v tofile:" + outFile(queue) +
          " -o printer-error-policy=" + policy);
    pointAt(socket_, queue);
  }
  // How long a job may take to reach its queue's file.
  static constexpr std::chrono::seconds jobPatience{20};
  // What the queue's backend has written once it holds `expectedSize` bytes, or after a while.
  std::string printed(const std::string& queue, std::size_t expectedSize) {
    const auto deadline = std::chrono::steady_clock::now() + jobPatience;
    for (;;) {
      const std::string bytes = fileBytes(outFile(queue));
      if (bytes.size() >= expectedSize || std::chrono::steady_clock::now() > deadline) return bytes;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Whether every job has ended (its backend gone, its bytes all written) within a while.
  bool waitJobsDone() {
    const auto deadline = std::chrono::steady_clock::now() + jobPatience;
    while (!jobs("not-completed").empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The jobs the server knows of that are in `which` state (lpstat -W: all, not-completed).
  std::string jobs(const std::string& which = "all") {
    std::string list;
    if (FILE* p = popen(("CUPS_SERVER=" + socket_ + " lpstat -W " + which + " -o").c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p)) list += buffer;
      pclose(p);
    }
    return list;
  }
  // A fresh platform with the real printer, whose hook runs just before the line end of
  // report line `hookLine` is sent (0: as the printer closes; -1: never).
  void installSpooler(int hookLine = -1, std::function<void()> hook = {}) {
    auto owned = std::make_unique<SpoolerPlatform>();
    owned->printer_.hookLine = hookLine;
    owned->printer_.hook = std::move(hook);
    fake = &owned->fake;
    console::platform::install(std::move(owned));
  }
  void runFiscora(const std::string& keys) {
    fake->terminal().outputTerminal = false;  // the report without the key prompt
    fake->terminal().type(keys);
    EXPECT_EQ(console::fake::runProgram(fiscora::run), 0);
  }
  // FISCORA printing its report on a fresh platform (installSpooler's hook). Whatever the
  // spooler does, a run ends by our own bounds (an answer, then following the job), well
  // before libcups's minute or the kernel's two minutes for a connection that is never
  // taken; the margin is for a loaded machine, not a measure of speed.
  void printOnFreshPlatform(int hookLine = -1, std::function<void()> hook = {}) {
    installSpooler(hookLine, std::move(hook));
    const auto start = std::chrono::steady_clock::now();
    runFiscora(keysToReport + "Y<enter>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
  }
  // The closing screen, then the report of a failure found as the printer closed.
  void expectFailureAfterClosingScreen(const std::string& message) {
    EXPECT_EQ(row(1), "ZOL Pecunor v1.02.01");
    EXPECT_EQ(row(3), "");
    EXPECT_THAT(row(4), testing_support::reportLine(message, "FISCORA"));
  }
  // The report of a failure while printing: the question stays, no closing screen.
  void expectFailureWhilePrinting(const std::string& message) {
    EXPECT_EQ(row(1), "WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)? Y");
    EXPECT_THAT(row(3), testing_support::reportLine(message, "FISCORA"));
  }

  std::string spool_;
  std::string socket_;
  int server_ = -1;  // the server's process handle
};

// The printout of keysToReport.
testing_support::PrintedLines expectedLines() {
  return testing_support::fiscoraPrintout(" 500 ", {{"RENT", 1, " 300 "}, {"FOOD", 2, " 50.5 "}},
                                          {" 200 ", " 449.5 ", " 500 ", " 500 "});
}

std::string expectedReport() { return testing_support::printerBytes(expectedLines()); }

// The words of each line that holds any, in order.
std::vector<std::vector<std::string>> wordsOf(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> found;
    for (std::string w; words >> w;) found.push_back(w);
    if (!found.empty()) lines.push_back(found);
  }
  return lines;
}

TEST_F(Spooler, ARawQueueGetsTheExactBytes) {
  runFiscora(keysToReport + "Y<enter>");
  EXPECT_EQ(row(1), "ZOL Pecunor v1.02.01");
  const std::string expected = expectedReport();
  EXPECT_EQ(printed("report", expected.size()), expected);
}

// A queue with a driver takes UTF-8 text: the report's code-page-437 letters reach it as
// the same glyphs (this queue's printer takes text, so its filter passes it on as sent).
TEST_F(Spooler, AQueueWithADriverGetsTheReportsGlyphsAsUtf8) {
  pointAt(socket_, "text");
  runFiscora(
      "<enter>500<enter>CAFé<enter>1<enter>5<enter>£<enter>2<enter>1<enter>"
      "<enter>Y<enter>");
  EXPECT_EQ(row(1), "ZOL Pecunor v1.02.01");
  ASSERT_TRUE(waitJobsDone()) << jobs();
  const std::string text = fileBytes(outFile("text"));
  EXPECT_NE(text.find("CAFé "), std::string::npos) << text;
  EXPECT_NE(text.find("£ "), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of("\x82\x9c"), std::string::npos) << "code-page-437 bytes in the text";
}

// The filters make a page of the text; their font has no text map, so the page is read
// back by rendering and recognising it, and compared word by word.
TEST_F(Spooler, AQueueWithADriverPrintsTheReportOnAPage) {
  if (!fs::exists("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"))
    GTEST_SKIP() << "no generic PDF printer description (package cups-filters)";
  if (!haveCommand("pdftoppm") || !haveCommand("tesseract"))
    GTEST_SKIP() << "cannot read a page back (packages poppler-utils, tesseract-ocr)";
  pointAt(socket_, "pdf");
  runFiscora(keysToReport + "Y<enter>");
  EXPECT_EQ(row(1), "ZOL Pecunor v1.02.01");

  ASSERT_TRUE(waitJobsDone()) << jobs();
  const std::string job = fileBytes(outFile("pdf"));
  const std::size_t start = job.find("%PDF-");
  const std::size_t end = job.rfind("%%EOF");
  ASSERT_NE(start, std::string::npos) << "no PDF document in the job";
  ASSERT_NE(end, std::string::npos);
  std::ofstream(spool_ + "/page.pdf", std::ios::binary) << job.substr(start, end + 5 - start);
  ASSERT_EQ(std::system(("pdftoppm -r 300 -gray -png -singlefile " + spool_ + "/page.pdf " +
                         spool_ + "/page && " + "tesseract " + spool_ + "/page.png " + spool_ +
                         "/page --psm 6 >/dev/null 2>&1")
                            .c_str()),
            0);
  std::vector<std::vector<std::string>> expected;
  for (const auto& items : expectedLines()) {
    std::string line;
    for (const std::string& item : items) line += item + ' ';
    for (const auto& words : wordsOf(line)) expected.push_back(words);
  }
  EXPECT_EQ(wordsOf(fileBytes(spool_ + "/page.txt")), expected);
}

// A job that the queue cannot print, found by following it after its last byte: the
// closing screen has been shown, and the report follows it.
TEST_F(Spooler, AJobThatFailsAfterItsLastByteIsReported) {
  struct Case {
    const char* queue;
    const char* policy;
    const char* failure;  // the backend's reason and exit code
    const char* message;
  };
  for (const Case& c : {
           Case{"paper", "stop-printer", "media-empty-error 1", "Out of paper"},  // queue stopped
           Case{"held", "retry-job", "media-jam-error 1", "Device fault"},        // job held
           Case{"aborted", "abort-job", "- 1", "Device fault"},                   // job aborted
           Case{"stopped", "retry-job", "- 4", "Device timeout"},        // backend stops the queue
           Case{"canceled", "stop-printer", "- 5", "Device I/O error"},  // backend cancels the job
       }) {
    SCOPED_TRACE(c.queue);
    addQueue(c.queue, c.policy, c.failure);
    printOnFreshPlatform();
    expectFailureAfterClosingScreen(c.message);
  }
}

// A job the spooler still prints when the follow ends is the spooler's now: printed.
TEST_F(Spooler, AJobStillPrintingWhenTheFollowEndsCountsAsPrinted) {
  addQueue("slow");
  std::ofstream(outFile("slow") + ".slow")
      << (console::platform::posix::spoolerFollowMs / 1000 + 4) << "\n";
  printOnFreshPlatform();
  EXPECT_EQ(row(1), "ZOL Pecunor v1.02.01");
  EXPECT_EQ(row(4), "") << "no report after the closing screen";
  const std::string expected = expectedReport();
  EXPECT_EQ(printed("slow", expected.size()), expected);
}

TEST_F(Spooler, AStoppedQueueIsNotReadyAndGetsNoJob) {
  admin("cupsdisable report");
  runFiscora(keysToReport + "Y<enter>");
  expectFailureWhilePrinting("Device timeout");
  // The check comes before the job: a stopped queue would hold one for good.
  EXPECT_EQ(jobs(), "");
}

TEST_F(Spooler, ARejectingQueueIsPermissionDenied) {
  admin("cupsreject report");
  runFiscora(keysToReport + "Y<enter>");
  expectFailureWhilePrinting("Permission denied");
}

TEST_F(Spooler, NoServerIsDeviceUnavailable) {
  pointAt(spool_ + "/no-such.sock", "report");
  runFiscora(keysToReport + "Y<enter>");
  expectFailureWhilePrinting("Device unavailable");
}

// After the report, standard error says what was tried and what the spooler answered:
// the destination's name and its reason, in the spooler's own words.
TEST_F(Spooler, AFailureIsToldWithTheDestinationAndItsReason) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string told;
  };
  const std::string tried =
      "FISCORA: printing failed: no printer device (/dev/lp0, /dev/usb/lp0); ";
  const std::vector<Case> cases = {
      {"a queue that does not exist", [&] { pointAt(socket_, "nosuchqueue"); },
       tried + "CUPS destination \"nosuchqueue\": PRINTER environment variable names default "
               "destination that does not exist.\n"},
      {"a disabled queue", [&] { admin("cupsdisable -r 'out for lunch' report"); },
       tried + "CUPS destination \"report\" is disabled: out for lunch (paused)\n"},
      {"a rejecting queue", [&] { admin("cupsreject -r 'no more today' report"); },
       tried + "CUPS destination \"report\" is not accepting jobs: no more today\n"},
      {"no server", [&] { pointAt(spool_ + "/no-such.sock", "report"); },
       tried + "the CUPS scheduler at " + spool_ + "/no-such.sock: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installSpooler();
    c.arrange();
    runFiscora(keysToReport + "Y<enter>");
    // The report's line first (the output is redirected), then what printing met.
    const std::string& err = fake->terminal().errorOutput;
    const std::size_t told = err.find("FISCORA: printing failed:");
    ASSERT_NE(told, std::string::npos) << err;
    EXPECT_EQ(err.substr(told, c.told.size()), c.told);
    EXPECT_EQ(err.find('\n', told), err.size() - 1) << "one line: " << err;
    admin("cupsenable report");
    admin("cupsaccept report");
    pointAt(socket_, "report");
  }
  // A job that fails after its last byte: the job and what its destination says.
  addQueue("paper", "stop-printer", "media-empty-error 1");
  printOnFreshPlatform();
  const std::string& err = fake->terminal().errorOutput;
  const std::size_t told = err.find(tried);
  ASSERT_NE(told, std::string::npos) << err;
  EXPECT_THAT(err.substr(told + tried.size()),
              MatchesRegex("CUPS destination \"paper\": job [0-9]+ is waiting: failing as asked "
                           "\\(media-empty-error,paused\\)\n"));
}

// What happens to the spooler while the report prints ends the program at that line,
// before the closing screen.
TEST_F(Spooler, AFailureWhileTheReportPrintsEndsItAtThatLine) {
  struct Case {
    const char* queue;
    std::function<void()> action;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"canceled", [&] { admin("cancel -a canceled"); }, "Device I/O error"},
      {"deleted", [&] { admin("lpadmin -x deleted"); }, "Device unavailable"},
      {"hung", [&] { signalServer(SIGSTOP); }, "Device timeout"},
      {"killed", [&] { killServer(); }, "Device fault"},  // the server is gone for good
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    addQueue(c.queue);
    printOnFreshPlatform(3, c.action);
    expectFailureWhilePrinting(c.message);
    signalServer(SIGCONT);
  }
}

// Found as the printer closes, after the last byte: the closing screen is shown, and the
// report follows it. The document's own final answer counts, not an earlier request's.
TEST_F(Spooler, AFailureAfterTheLastByteFollowsTheClosingScreen) {
  struct Case {
    const char* name;
    int signal;
    const char* message;
  };
  for (const Case& c :
       {Case{"hung", SIGSTOP, "Device timeout"}, Case{"killed", SIGKILL, "Device fault"}}) {
    SCOPED_TRACE(c.name);
    printOnFreshPlatform(
        0, [&] { c.signal == SIGKILL ? killServer() : void(signalServer(c.signal)); });
    expectFailureAfterClosingScreen(c.message);
    signalServer(SIGCONT);
  }
}

// A server that does not answer is a printer that does not answer: within seconds, not
// after libcups's minute. One stopped with SIGSTOP takes the connection and says nothing;
// one whose queue of connections is full never takes it.
TEST_F(Spooler, AHungServerIsADeviceTimeout) {
  signalServer(SIGSTOP);
  printOnFreshPlatform();
  expectFailureWhilePrinting("Device timeout");
  signalServer(SIGCONT);

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {  // never accepted: the backlog fills and further calls wait
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), length);
  }
  pointAt("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "report");
  printOnFreshPlatform();
  expectFailureWhilePrinting("Device timeout");
  for (int fd : fillers) close(fd);
  close(listener);
}

// A server that answers every request one byte a second, for a minute: an answer that
// never ends is an exchange that never ends.
class DrippingServer {
 public:
  DrippingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { drip(); });
  }
  ~DrippingServer() {
    stop_ = true;
    thread_.join();
    for (int fd : clients_) close(fd);
    close(listener_);
  }
  int port() const { return port_; }

 private:
  void drip() {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n" + std::string(4096, 'X');
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t sent = 0;
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) clients_.push_back(fd);
      for (int fd : clients_) send(fd, &answer[sent % answer.size()], 1, MSG_NOSIGNAL);
      ++sent;
      for (int i = 0; i < 10 && !stop_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Each exchange has a deadline for its whole answer: a server that keeps sending, a byte
// at a time, is a printer that does not answer, within seconds.
TEST_F(Spooler, ADrippingServerIsADeviceTimeoutWithinSeconds) {
  DrippingServer server;
  pointAt("127.0.0.1:" + std::to_string(server.port()), "report");
  const auto start = std::chrono::steady_clock::now();
  printOnFreshPlatform();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  expectFailureWhilePrinting("Device timeout");
}

}  // namespace
