// Data files on POSIX: open, ftruncate, write, fsync and close, each failure returned
// as the errno the system gave. Plain file descriptors, so errno is kept.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "console/platform/platform.hpp"
#include "console/platform/posix/signals.hpp"
#include "console/platform/posix/system.hpp"

namespace console::platform {
namespace {

using posix::retryInterrupted;

constexpr std::size_t maxComponent = 255;  // NAME_MAX of the common file systems
constexpr std::size_t maxPath = PATH_MAX - 1;

std::error_code systemSaid(int error) { return {error, std::generic_category()}; }
std::error_code lastError() { return systemSaid(errno); }

// Wildcards, control characters and NUL: a name with them is refused before the
// system sees it (NUL would cut the name short silently).
bool badCharacter(unsigned char c) { return c < 0x20 || c == 0x7F || c == '*' || c == '?'; }

bool isRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

class PosixFiles final : public Files {
 public:
  // Past the file-size limit, or into a pipe whose reader has gone, the system would
  // kill the process; ignored, the write comes back short, with EFBIG or with EPIPE.
  PosixFiles() { posix::ignoreWriteFailureSignals(); }

  std::error_code resolve(const std::string& name, std::string& fullName) override {
    if (name.empty()) return systemSaid(ENOENT);
    std::size_t component = 0;
    for (unsigned char c : name) {
      if (badCharacter(c)) return systemSaid(EINVAL);
      component = c == '/' ? 0 : component + 1;
      if (component > maxComponent) return systemSaid(ENAMETOOLONG);
    }
    if (name.front() == '/') {
      fullName = name;
    } else {
      char cwd[PATH_MAX];
      // ERANGE: the current directory's own name is longer than a path may be.
      if (!getcwd(cwd, sizeof cwd)) return errno == ERANGE ? systemSaid(ENAMETOOLONG) : lastError();
      fullName = cwd;
      if (fullName.back() != '/') fullName += '/';
      fullName += name;
    }
    return fullName.size() > maxPath ? systemSaid(ENAMETOOLONG) : std::error_code();
  }

  std::error_code open(const std::string& fullName, int& handle, bool& regular) override {
    // O_NONBLOCK only for the open itself: a pipe without a reader then fails at once
    // (ENXIO) instead of hanging.
    const int fd = retryInterrupted([&] {
      return ::open(fullName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    });
    if (fd < 0) return lastError();
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Locks are advisory on Linux: this keeps out another program that locks as we do.
    // Only a lock held by another counts; where locks are not offered the file is used.
    if (retryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) < 0 &&
        errno == EWOULDBLOCK) {
      ::close(fd);
      return systemSaid(EWOULDBLOCK);
    }
    handle = fd;
    regular = isRegular(fd);
    return {};
  }

  std::error_code cut(int handle) override {
    if (!isRegular(handle)) return {};
    if (retryInterrupted([&] { return ftruncate(handle, 0); }) < 0) return lastError();
    return {};
  }

  std::error_code write(int handle, std::string_view bytes, std::size_t& accepted) override {
    accepted = 0;
    const ssize_t written =
        retryInterrupted([&] { return ::write(handle, bytes.data(), bytes.size()); });
    if (written < 0) return lastError();
    accepted = static_cast<std::size_t>(written);
    return {};
  }

  std::error_code close(int handle, bool sync) override {
    std::error_code error;
    if (sync && isRegular(handle)) {
      // EINVAL and EROFS: a file system that has nothing to sync.
      if (retryInterrupted([&] { return fsync(handle); }) < 0 && errno != EINVAL && errno != EROFS)
        error = lastError();
    }
    // Linux frees the descriptor even when close fails or is interrupted: never retry.
    if (::close(handle) < 0 && errno != EINTR && !error) error = lastError();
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
    const sigset_t set = posix::endingSignalSet();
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
