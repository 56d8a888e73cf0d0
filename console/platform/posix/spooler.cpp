// The print spooler (CUPS) as the printer: its default destination, one job streamed as
// it is printed, then followed until it has printed, failed, or been handed over.
//
// libcups is loaded when printing starts, not linked: it brings some thirty libraries
// (TLS, Kerberos, DNS-SD) that a program which never prints should not pay for. The
// functions are typed by the library's own header.
//
// Every exchange with the server takes at most spoolerAnswerMs, its whole answer
// included; a server that does not answer in time is a printer that does not answer.
#include <cups/cups.h>
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "console/platform/cp437.hpp"
#include "console/platform/posix/printer.hpp"
#include "console/platform/posix/signals.hpp"
#include "console/platform/posix/system.hpp"

namespace console::platform::posix {

namespace {

// One function a line: the formatter would staircase this macro.
// clang-format off
#define ZOL_CUPS_FUNCTIONS(X)    \
  X(cupsServer)            \
  X(ippPort)               \
  X(cupsEncryption)        \
  X(cupsUser)              \
  X(httpConnect2)          \
  X(httpClose)             \
  X(httpGetFd)             \
  X(httpSetTimeout)        \
  X(httpFlushWrite)        \
  X(httpWait)              \
  X(httpUpdate)            \
  X(cupsGetNamedDest)      \
  X(cupsGetDefault2)       \
  X(cupsFreeDests)         \
  X(cupsGetOption)         \
  X(cupsCreateJob)         \
  X(cupsStartDocument)     \
  X(cupsWriteRequestData)  \
  X(cupsGetResponse)       \
  X(cupsDoRequest)         \
  X(cupsLastError)         \
  X(cupsLastErrorString)   \
  X(cupsCancelJob2)        \
  X(ippNewRequest)         \
  X(ippAddString)          \
  X(ippAddStrings)         \
  X(ippAddInteger)         \
  X(ippFindAttribute)      \
  X(ippGetInteger)         \
  X(ippGetString)          \
  X(ippGetCount)           \
  X(ippGetStatusCode)      \
  X(ippDelete)
// clang-format on

struct Cups {
#define ZOL_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
  ZOL_CUPS_FUNCTIONS(ZOL_CUPS_MEMBER)
#undef ZOL_CUPS_MEMBER
};

// None when the library, or any function we call, is missing.
std::optional<Cups> loadCups(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  Cups cups;
  bool complete = true;
#define ZOL_CUPS_LOAD(name)                                                \
  cups.name = reinterpret_cast<decltype(cups.name)>(dlsym(handle, #name)); \
  complete = complete && cups.name;
  ZOL_CUPS_FUNCTIONS(ZOL_CUPS_LOAD)
#undef ZOL_CUPS_LOAD
  // Never unloaded: its per-thread state has destructors that live in it.
  if (!complete) return std::nullopt;
  return cups;
}

// libcups's own time-out (httpSetTimeout) starts again with every byte that arrives,
// so a server that drips its answer would hold an exchange for as long as it drips. The
// watchdog, a thread of its own, bounds each exchange as a whole: when the deadline
// passes, it shuts the connection down, and the call waiting in libcups fails at once.
class Watchdog {
 public:
  Watchdog() {
    // It only waits: a small stack, so that it starts under a tight memory limit too.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(PTHREAD_STACK_MIN, stackSize));
    // Signals are the main flow's to take: the thread starts with all of them blocked.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    running_ = pthread_create(&thread_, &attributes, &Watchdog::start, this) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    pthread_attr_destroy(&attributes);
  }
  ~Watchdog() {
    if (!running_) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    pthread_join(thread_, nullptr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Whether the thread could be started.
  bool running() const { return running_; }
  // The socket is shut down when ms have passed before disarm().
  void arm(int socket, int ms) {
    {
      std::lock_guard lock(mutex_);
      socket_ = socket;
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      fired_ = false;
    }
    wake_.notify_one();
  }
  // Whether the deadline passed since arm().
  bool disarm() {
    std::lock_guard lock(mutex_);
    socket_ = -1;
    return fired_;
  }

 private:
  static constexpr std::size_t stackSize = 256 * 1024;

  static void* start(void* self) {
    static_cast<Watchdog*>(self)->watch();
    return nullptr;
  }

  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (socket_ < 0) {
        wake_.wait(lock);
      } else if (std::chrono::steady_clock::now() >= deadline_) {
        shutdown(socket_, SHUT_RDWR);
        fired_ = true;
        socket_ = -1;
      } else {
        wake_.wait_until(lock, deadline_);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  int socket_ = -1;  // the connection of the exchange under way, -1 when none is
  std::chrono::steady_clock::time_point deadline_;
  bool fired_ = false;
  bool stopping_ = false;
  bool running_ = false;
  pthread_t thread_{};
};

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() > suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

PrinterStatus conditionOfSpoolerReasons(const std::string& reasons, PrinterStatus otherwise) {
  bool paper = false, fault = false, notReady = false;
  for (std::size_t start = 0; start < reasons.size();) {  // no item after a last comma
    const std::size_t comma = std::min(reasons.find(',', start), reasons.size());
    std::string name = reasons.substr(start, comma - start);
    start = comma + 1;
    bool error = true;  // a reason without a suffix counts as an error
    for (const char* suffix : {"-report", "-warning", "-error"}) {
      if (endsWith(name, suffix)) {
        name.erase(name.size() - std::string(suffix).size());
        error = std::string(suffix) == "-error";
        break;
      }
    }
    if (name == "media-empty" || name == "media-needed")
      paper = true;
    else if (name == "media-jam" || name == "door-open" || name == "cover-open" ||
             name == "interlock-open" || name == "toner-empty" || name == "marker-supply-empty" ||
             name.rfind("fuser-", 0) == 0 || (name == "other" && error))
      fault = true;
    else if (name == "paused" || name == "offline" || name == "timed-out" ||
             name == "connecting-to-device" || name == "shutdown")
      notReady = true;
    else if (error && name != "none")
      fault = true;
  }
  if (paper) return PrinterStatus::OutOfPaper;
  if (fault) return PrinterStatus::Fault;
  if (notReady) return PrinterStatus::NotReady;
  return otherwise;
}

std::string spoolerText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 32)
      text += c;  // line ends and other printer controls
    else
      text += glyph(byte);
  }
  return text;
}

namespace {

PrinterStatus conditionOfRefusal(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED: return PrinterStatus::Locked;
    case IPP_STATUS_ERROR_NOT_FOUND: return PrinterStatus::Unavailable;
    default: return PrinterStatus::IoError;
  }
}

const char* jobTitle() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "report";
}

// CUPS sets this make and model on a queue without a driver, whose bytes go to the
// printer as they are.
constexpr std::string_view rawQueueModel = "Local Raw Printer";
constexpr const char* textFormat = "text/plain;charset=utf-8";
constexpr int followPollMs = 100;

class SpoolerPrinter final : public Printer {
 public:
  explicit SpoolerPrinter(const char* library) : library_(library) {}
  ~SpoolerPrinter() override { release(); }
  std::string failureDetail() const override { return detail_; }

  PrinterStatus open() override {
    cups_ = loadCups(library_);
    if (!cups_) {
      const char* why = dlerror();
      tell("the CUPS library " + std::string(library_) + " could not be loaded" +
           (why ? std::string(": ") + why : std::string()));
      return PrinterStatus::Unavailable;
    }
    watchdog_.emplace();
    if (!watchdog_->running()) return fail(PrinterStatus::IoError);  // no exchange is bounded
    // A connection that breaks is a failed write, not the end of the process.
    posix::ignoreWriteFailureSignals();

    http_ = connect();
    if (!http_) return connectFailure();
    if (const PrinterStatus found = findDestination(); found != PrinterStatus::Ready) return found;
    return startJob();
  }

  // The default destination: its name and form, and whether it takes a job now.
  PrinterStatus findDestination() {
    cups_dest_t* dest =
        exchange(http_, [&] { return cups_->cupsGetNamedDest(http_, nullptr, nullptr); });
    if (!dest) {
      // The spooler's own words say which setting named it; the name is asked after them.
      const std::string why = lastError();
      const char* name =
          timedOut_ ? nullptr : exchange(http_, [&] { return cups_->cupsGetDefault2(http_); });
      tell((name ? "CUPS destination \"" + std::string(name) + "\": " : "no CUPS destination: ") +
           why);
      return fail(PrinterStatus::Unavailable);
    }
    name_ = dest->name;
    const auto option = [&](const char* key) {
      const char* value = cups_->cupsGetOption(key, dest->num_options, dest->options);
      return std::string(value ? value : "");
    };
    const bool refusing = option("printer-is-accepting-jobs") == "false";
    const bool stopped = std::atoi(option("printer-state").c_str()) == IPP_PSTATE_STOPPED;
    const std::string reasons = option("printer-state-reasons");
    raw_ = option("printer-make-and-model") == rawQueueModel;
    printerUri_ = option("printer-uri-supported");
    if (printerUri_.empty()) printerUri_ = "ipp://localhost/printers/" + name_;
    cups_->cupsFreeDests(1, dest);
    // A stopped queue would take the job and hold it for good: report it now.
    if (refusing) {
      tell(destination() + " is not accepting jobs" + because(reasons));
      return fail(PrinterStatus::Locked);
    }
    if (stopped) {
      tell(destination() + " is disabled" + because(reasons));
      return fail(conditionOfSpoolerReasons(reasons));
    }
    return PrinterStatus::Ready;
  }

  // A job on the destination with its document begun; the job is watched on a second
  // connection.
  PrinterStatus startJob() {
    job_ = exchange(
        http_, [&] { return cups_->cupsCreateJob(http_, name_.c_str(), jobTitle(), 0, nullptr); });
    if (job_ == 0) {
      tell(destination() + ": " + lastError());
      return fail(conditionOfRefusal(cups_->cupsLastError()));
    }
    if (exchange(http_, [&] {
          return cups_->cupsStartDocument(http_, name_.c_str(), job_, jobTitle(),
                                          raw_ ? CUPS_FORMAT_RAW : textFormat, 1);
        }) != HTTP_STATUS_CONTINUE) {
      tell(destination() + ": " + lastError());
      if (!timedOut_)
        exchange(http_, [&] { return cups_->cupsCancelJob2(http_, name_.c_str(), job_, 0); });
      return fail(PrinterStatus::Fault);
    }
    // The document's connection says nothing until it ends; the job is watched on another.
    watch_ = connect();
    if (!watch_) return fail(connectFailure());
    streaming_ = true;
    return PrinterStatus::Ready;
  }

  PrinterStatus write(std::string_view bytes) override {
    if (!streaming_) return PrinterStatus::Unavailable;
    const std::string text = raw_ ? std::string(bytes) : spoolerText(bytes);
    if (exchange(http_, [&] {
          return cups_->cupsWriteRequestData(http_, text.data(), text.size());
        }) != HTTP_STATUS_CONTINUE)
      return broken();
    // libcups holds the data until its buffer fills: put each line on the wire as it
    // ends, so that a server that is gone is found at the line where it went.
    if (bytes.find('\n') != std::string_view::npos) {
      if (exchange(http_, [&] { return cups_->httpFlushWrite(http_); }) < 0) return broken();
      // The server speaks before the document ends only to refuse it, or by closing.
      if (cups_->httpWait(http_, 0) &&
          exchange(http_, [&] { return cups_->httpUpdate(http_); }) != HTTP_STATUS_CONTINUE)
        return broken();
      // A job canceled, or a queue deleted, while it streams: the server reads on.
      const PrinterStatus job = jobGoesOn();
      if (job != PrinterStatus::Ready) {
        tell(jobFailure(job));
        streaming_ = false;
        return job;
      }
    }
    return PrinterStatus::Ready;
  }

  // Ends the document and follows the job, whatever ended the program.
  PrinterStatus close() override {
    PrinterStatus result = PrinterStatus::Ready;
    if (streaming_) {
      streaming_ = false;
      result = finish();
      if (result == PrinterStatus::Ready) result = follow();
      if (result != PrinterStatus::Ready) tell(jobFailure(result));
    }
    release();
    return result;
  }

 private:
  http_t* connect() {
    http_t* http = cups_->httpConnect2(cups_->cupsServer(), cups_->ippPort(), nullptr, AF_UNSPEC,
                                       cups_->cupsEncryption(), 1, spoolerAnswerMs, nullptr);
    if (http) cups_->httpSetTimeout(http, spoolerAnswerMs / 1000.0, &SpoolerPrinter::giveUp, this);
    return http;
  }

  // A server that never takes the connection does not answer; none there, or one that
  // refuses it, is no printer. libcups keeps only the system's words for why.
  PrinterStatus connectFailure() {
    const char* why = cups_->cupsLastErrorString();
    tell("the CUPS scheduler at " + std::string(cups_->cupsServer()) + ": " + (why ? why : "?"));
    return why && std::strcmp(why, std::strerror(ETIMEDOUT)) == 0 ? PrinterStatus::NotReady
                                                                  : PrinterStatus::Unavailable;
  }

  // One exchange with the server on `http`: the libcups call, bounded as a whole.
  template <typename Call>
  auto exchange(http_t* http, Call&& call) -> decltype(call()) {
    watchdog_->arm(cups_->httpGetFd(http), spoolerAnswerMs);
    auto result = call();
    if (watchdog_->disarm()) timedOut_ = true;
    return result;
  }

  // libcups calls this when no byte has come for a while; 0 ends the wait.
  static int giveUp(http_t*, void* self) {
    static_cast<SpoolerPrinter*>(self)->timedOut_ = true;
    return 0;
  }

  // What a failed exchange means: no answer in time, or `otherwise`.
  PrinterStatus failure(PrinterStatus otherwise) const {
    return timedOut_ ? PrinterStatus::NotReady : otherwise;
  }
  PrinterStatus fail(PrinterStatus status) {
    release();
    return failure(status);
  }
  PrinterStatus broken() {
    tell(destination() + ": " + lastError());
    streaming_ = false;
    return failure(PrinterStatus::Fault);
  }

  // The document's own final answer: libcups's last error may be an earlier request's.
  PrinterStatus finish() {
    const std::string resource = "/printers/" + name_;
    ipp_t* response =
        exchange(http_, [&] { return cups_->cupsGetResponse(http_, resource.c_str()); });
    if (!response) return failure(PrinterStatus::Fault);
    const ipp_status_t status = cups_->ippGetStatusCode(response);
    cups_->ippDelete(response);
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return PrinterStatus::Ready;
    const PrinterStatus refusal = conditionOfRefusal(status);
    return refusal == PrinterStatus::Locked ? refusal : PrinterStatus::Fault;
  }

  struct Attributes {
    int state = 0;
    std::string reasons;
    std::string message;  // the destination's own words on its state
    bool found = true;
  };

  // The state of the job, or the state and reasons of its destination; none when the
  // exchange failed.
  std::optional<Attributes> ask(http_t* http, bool printer) {
    const Cups& c = *cups_;
    ipp_t* request =
        c.ippNewRequest(printer ? IPP_OP_GET_PRINTER_ATTRIBUTES : IPP_OP_GET_JOB_ATTRIBUTES);
    c.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                   printerUri_.c_str());
    if (!printer) c.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_);
    c.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   c.cupsUser());
    const char* const wanted[] = {printer ? "printer-state" : "job-state", "printer-state-reasons",
                                  "printer-state-message"};
    c.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                    printer ? 3 : 1, nullptr, wanted);
    ipp_t* response =
        exchange(http, [&] { return c.cupsDoRequest(http, request, "/"); });  // takes the request
    if (!response) return std::nullopt;
    Attributes result;
    const ipp_status_t status = c.ippGetStatusCode(response);
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
      result.found = false;
    } else if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
      c.ippDelete(response);
      return std::nullopt;
    }
    if (ipp_attribute_t* a =
            c.ippFindAttribute(response, printer ? "printer-state" : "job-state", IPP_TAG_ENUM))
      result.state = c.ippGetInteger(a, 0);
    if (ipp_attribute_t* a = c.ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT)) {
      const char* value = c.ippGetString(a, 0, nullptr);
      result.message = value ? value : "";
    }
    if (ipp_attribute_t* a =
            c.ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
      for (int i = 0; i < c.ippGetCount(a); ++i) {
        if (i > 0) result.reasons += ',';
        const char* value = c.ippGetString(a, i, nullptr);
        result.reasons += value ? value : "";
      }
    }
    c.ippDelete(response);
    return result;
  }

  // While the document streams: Ready as long as the job is still there to take it.
  PrinterStatus jobGoesOn() {
    const std::optional<Attributes> job = ask(watch_, false);
    if (!job) return failure(PrinterStatus::IoError);
    if (!job->found) return PrinterStatus::Unavailable;  // its queue was deleted
    if (job->state == IPP_JSTATE_CANCELED) return PrinterStatus::IoError;
    if (job->state == IPP_JSTATE_ABORTED) return PrinterStatus::Fault;
    return PrinterStatus::Ready;
  }

  // After the last byte: the job's end, or what keeps it from printing. Printer reasons
  // stay set after their cause has gone, so they count only for a job that cannot go on.
  PrinterStatus follow() {
    const std::int64_t deadline = monotonicMilliseconds() + spoolerFollowMs;
    for (;;) {
      const std::optional<Attributes> job = ask(http_, false);
      if (!job) return failure(PrinterStatus::IoError);
      switch (job->state) {
        case IPP_JSTATE_COMPLETED: return PrinterStatus::Ready;
        case IPP_JSTATE_CANCELED: return PrinterStatus::IoError;
        default: break;
      }
      const std::optional<Attributes> printer = ask(http_, true);
      if (!printer) return failure(PrinterStatus::IoError);
      if (!printer->found) return PrinterStatus::Unavailable;  // the queue was deleted
      // A server that keeps no history forgets a job as soon as it has printed.
      if (!job->found) return PrinterStatus::Ready;
      if (job->state == IPP_JSTATE_ABORTED)
        return conditionOfSpoolerReasons(printer->reasons, PrinterStatus::Fault);
      if (job->state == IPP_JSTATE_HELD || job->state == IPP_JSTATE_STOPPED ||
          printer->state == IPP_PSTATE_STOPPED)
        return conditionOfSpoolerReasons(printer->reasons);
      // Still queued or printing on a destination that is up: it is the spooler's now.
      if (monotonicMilliseconds() >= deadline) return PrinterStatus::Ready;
      sleepMilliseconds(followPollMs);
    }
  }

  // ---- What a person is told of a failure: the first one found, in the spooler's words

  void tell(std::string what) {
    if (detail_.empty()) detail_ = std::move(what);
  }
  std::string destination() const { return "CUPS destination \"" + name_ + "\""; }
  std::string lastError() const {
    if (timedOut_) return "no answer within " + std::to_string(spoolerAnswerMs / 1000) + " seconds";
    const char* why = cups_->cupsLastErrorString();
    return why ? why : "?";
  }
  // ": its message (its reasons)", as lpstat shows a destination, asked of the server
  // anew; the reasons alone where it cannot be asked.
  std::string because(const std::string& reasons) {
    std::optional<Attributes> printer;
    // While the document streams, its connection is busy: questions go on the other.
    if (http_t* http = watch_ ? watch_ : http_; http && !timedOut_) printer = ask(http, true);
    std::string message = printer ? printer->message : "";
    const std::string& list = printer ? printer->reasons : reasons;
    if (!list.empty() && list != "none")
      message += (message.empty() ? "" : " ") + ("(" + list + ")");
    return message.empty() ? "" : ": " + message;
  }
  // A job that did not print: how it ended, and what its destination says.
  std::string jobFailure(PrinterStatus status) {
    if (timedOut_) return destination() + ": " + lastError();
    std::optional<Attributes> job;
    if (http_) job = ask(watch_ ? watch_ : http_, false);
    if (status == PrinterStatus::Unavailable || (job && !job->found))
      return destination() + " no longer exists";
    std::string what = "job " + std::to_string(job_);
    switch (job ? job->state : 0) {
      case IPP_JSTATE_CANCELED: what += " was canceled"; break;
      case IPP_JSTATE_ABORTED: what += " was aborted"; break;
      case IPP_JSTATE_HELD: what += " is held"; break;
      case IPP_JSTATE_STOPPED: what += " is stopped"; break;
      case IPP_JSTATE_PENDING: what += " is waiting"; break;
      case IPP_JSTATE_PROCESSING: what += " is printing"; break;
      default: what += " did not print"; break;
    }
    return destination() + ": " + what + because({});
  }

  void release() {
    for (http_t** http : {&http_, &watch_}) {
      if (*http) cups_->httpClose(*http);
      *http = nullptr;
    }
    watchdog_.reset();
  }

  const char* library_;
  std::optional<Cups> cups_;
  std::optional<Watchdog> watchdog_;  // while a connection is open
  http_t* http_ = nullptr;            // the job and its document
  http_t* watch_ = nullptr;           // questions while the document streams
  std::string name_;
  std::string printerUri_;
  int job_ = 0;
  bool raw_ = false;
  bool streaming_ = false;
  bool timedOut_ = false;
  std::string detail_;
};

}  // namespace

std::unique_ptr<Printer> makeSpoolerPrinter(const char* library) {
  return std::make_unique<SpoolerPrinter>(library);
}

}  // namespace console::platform::posix
