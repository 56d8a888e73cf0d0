// Data files on POSIX: open, ftruncate, write, fsync and close, with each errno mapped
// to the console error of its condition. Plain file descriptors, so errno is kept.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "console/platform/platform.hpp"

namespace console::platform {
namespace {

constexpr std::size_t maxComponent = 255;  // NAME_MAX of the common file systems
constexpr std::size_t maxPath = PATH_MAX - 1;

// Wildcards, control characters and NUL: a name with them is refused before the
// system sees it (NUL would cut the name short silently).
bool badCharacter(unsigned char c) { return c < 0x20 || c == 0x7F || c == '*' || c == '?'; }

bool isRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int openError(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: case ELOOP: return 76;       // Path not found
    case EISDIR: case EACCES: case EPERM: return 75;        // Path/File access error
    case EROFS: case ETXTBSY: case EBUSY: case EWOULDBLOCK: return 70;  // Permission denied
    case ENAMETOOLONG: return 64;                           // Bad file name
    case ENOMEDIUM: case ENXIO: case ENODEV: return 71;     // Disk not ready
    default: return 67;  // Too many files: no handle, no directory entry, or refused
  }
}

// A failure while data goes to the file (write, ftruncate, fsync, close).
int writeError(int error, bool regular) {
  switch (error) {
    case ENOSPC: case EDQUOT: case EFBIG: return 61;        // Disk full
    case EROFS: return 70;                                  // Permission denied
    case ENOMEDIUM: case ENXIO: case ENODEV: return 71;     // Disk not ready
    case EUCLEAN: case EBADMSG: return 72;                  // Disk-media error
    case EIO: return regular ? 72 : 25;  // a device's own failure is a device fault
    case EPIPE: return 25;                                  // Device fault
    default: return 57;                                     // Device I/O error
  }
}

// The signals whose handler closes the data files.
sigset_t terminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGINT);
  return set;
}

class PosixFiles final : public Files {
 public:
  PosixFiles() {
    // Past the file-size limit the system would kill the process; ignored, the write
    // comes back short or with EFBIG, which is reported as a full disk.
    signal(SIGXFSZ, SIG_IGN);
  }

  int resolve(const std::string& name, std::string& fullName) override {
    if (name.empty()) return 76;
    std::size_t component = 0;
    for (unsigned char c : name) {
      if (badCharacter(c)) return 64;
      component = c == '/' ? 0 : component + 1;
      if (component > maxComponent) return 64;
    }
    if (name.front() == '/') {
      fullName = name;
    } else {
      char cwd[PATH_MAX];
      if (!getcwd(cwd, sizeof cwd)) return errno == ERANGE ? 64 : openError(errno);
      fullName = cwd;
      if (fullName.back() != '/') fullName += '/';
      fullName += name;
    }
    return fullName.size() > maxPath ? 64 : 0;
  }

  int open(const std::string& fullName, int& handle) override {
    // O_NONBLOCK only for the open itself: a pipe without a reader then fails at once
    // (ENXIO, "Disk not ready") instead of hanging.
    int fd;
    do {
      fd = ::open(fullName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return openError(errno);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Locks are advisory on Linux: this keeps out another program that locks as we do.
    int locked;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked < 0 && errno == EINTR);
    if (locked < 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return 70;
    }
    handle = fd;
    return 0;
  }

  int cut(int handle) override {
    if (!isRegular(handle)) return 0;
    int result;
    do {
      result = ftruncate(handle, 0);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return 0;
    return errno == EPERM ? 70 : writeError(errno, true);
  }

  int write(int handle, std::string_view bytes) override {
    ssize_t written;
    do {
      written = ::write(handle, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return writeError(errno, isRegular(handle));
    return static_cast<std::size_t>(written) < bytes.size() ? 61 : 0;
  }

  int close(int handle, bool sync) override {
    int error = 0;
    const bool regular = isRegular(handle);
    if (sync && regular) {
      int result;
      do {
        result = fsync(handle);
      } while (result < 0 && errno == EINTR);
      // EINVAL and EROFS: a file system that has nothing to sync.
      if (result < 0 && errno != EINVAL && errno != EROFS) error = writeError(errno, true);
    }
    // Linux frees the descriptor even when close fails or is interrupted: never retry.
    if (::close(handle) < 0 && errno != EINTR && error == 0) error = writeError(errno, regular);
    return error;
  }

  bool sameFile(const std::string& fullName, int handle) override {
    struct stat named;
    struct stat open;
    return stat(fullName.c_str(), &named) == 0 && fstat(handle, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
  }

  void holdSignals() override {
    if (holds_++ > 0) return;
    const sigset_t set = terminatingSignals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }

  void releaseSignals() override {
    if (holds_ == 0 || --holds_ > 0) return;
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

 private:
  int holds_ = 0;
  sigset_t saved_{};
};

}  // namespace

std::unique_ptr<Files> makePosixFiles() { return std::make_unique<PosixFiles>(); }

}  // namespace console::platform
