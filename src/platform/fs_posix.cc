// The file system interface on Linux's own calls.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/mapped.h"

namespace platform {

namespace {

// Carries out the Handle and Fs interfaces with Linux system calls. PosixFs opens descriptors and
// hands each to a PosixHandle, which owns it until it is closed or destroyed; fs() gives callers
// the installed Fs or, without one, the single PosixFs. Failures travel as errno wrapped in a
// Status, so errno has to be read before another call can change it. Byte locks go through the
// free functions: one try, a wait bounded by a timer signal or by polling, or an endless wait.
Status from_errno() { return sys_error(errno); }

// The {} also zeroes l_pid, which the F_OFD_ commands require to be 0; they fail with EINVAL
// otherwise.
struct flock range(short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fl;
}

// fcntl may report a conflicting lock as EAGAIN or EACCES; both become the one code that poll_lock
// and wait_lock test for.
int in_the_way(int err) { return err == EAGAIN || err == EACCES ? EWOULDBLOCK : err; }

// Without waiting: 0, EWOULDBLOCK when another opening's lock is in the
// way, or another errno.
int try_lock(int fd, short type, off_t at) {
  struct flock fl = range(type, at);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    return in_the_way(errno);
  }
  return 0;
}

// Empty, but needed: an ignored SIGALRM would not interrupt fcntl, and the default action would
// end the process.
void on_tick(int) {}

// Monotonic, so that setting the wall clock neither shortens nor stretches a wait. 5 s and
// 250000000 ns give 5250.
int64_t monotonic_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

constexpr long kTickNs = 20 * 1000 * 1000;

// The wait where no timer can be had: a look every tick.
int poll_lock(int fd, short type, off_t at, int64_t deadline) {
  for (;;) {
    int err = try_lock(fd, type, at);
    // The lock is tried before the clock is read, so even a deadline already past gets one try. An
    // error other than EWOULDBLOCK ends the wait at once.
    if (err != EWOULDBLOCK || monotonic_ms() >= deadline) return err;
    struct timespec tick = {0, kTickNs};
    nanosleep(&tick, nullptr);
  }
}

// Waiting in the kernel until the lock is had.
int wait_lock_forever(int fd, short type, off_t at) {
  struct flock fl = range(type, at);
  while (fcntl(fd, F_OFD_SETLKW, &fl) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Waiting in the kernel, so that the wait is queued (and shown in
// /proc/locks), yet bounded: a timer of this thread's own interrupts the
// wait every tick, and each time the time left is looked at. A tick that
// comes just before the wait begins only makes it one tick longer.
int wait_lock(int fd, short type, off_t at, int wait_ms) {
  // A free lock is taken here without touching signals or timers, and with `wait_ms` 0 this try is
  // the whole answer.
  int err = try_lock(fd, type, at);
  if (err != EWOULDBLOCK || wait_ms <= 0) return err;
  const int64_t deadline = monotonic_ms() + wait_ms;
  struct sigaction tick;
  memset(&tick, 0, sizeof tick);
  tick.sa_handler = on_tick;
  sigemptyset(&tick.sa_mask);  // no SA_RESTART: the tick must end the wait
  struct sigaction before;
  if (sigaction(SIGALRM, &tick, &before) != 0) return poll_lock(fd, type, at, deadline);
  sigset_t alarm, mask;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  // If the caller had SIGALRM blocked, the ticks would stay pending and never interrupt fcntl. The
  // thread's old mask is kept in `mask` and put back at the end.
  pthread_sigmask(SIG_UNBLOCK, &alarm, &mask);
  struct sigevent ev;
  memset(&ev, 0, sizeof ev);
  // The signal is aimed at this very thread; delivered to another one, it would leave this one
  // asleep in fcntl.
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGALRM;
  ev._sigev_un._tid = gettid();
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
    err = poll_lock(fd, type, at, deadline);
  } else {
    struct itimerspec every;
    memset(&every, 0, sizeof every);
    // it_value starts the timer and it_interval repeats it. With `wait_ms` 50 and ticks near 20,
    // 40 and 60 ms, the third is the first past the deadline, so the wait ends at about 60 ms.
    every.it_interval.tv_nsec = every.it_value.tv_nsec = kTickNs;
    timer_settime(timer, 0, &every, nullptr);
    struct flock fl = range(type, at);
    for (;;) {
      if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
        err = 0;
        break;
      }
      if (errno != EINTR) {
        err = in_the_way(errno);
        break;
      }
      // Only an interrupted wait gets here. A signal other than the tick does no harm: the clock
      // is just read sooner.
      if (monotonic_ms() >= deadline) {
        err = EWOULDBLOCK;
        break;
      }
    }
    // A tick still pending is taken by on_tick on the way out of this
    // call, before the old action is back.
    timer_delete(timer);
  }
  sigaction(SIGALRM, &before, nullptr);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  return err;
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

class PosixHandle : public Handle {
 public:
  explicit PosixHandle(int fd) : fd_(fd) {}
  ~PosixHandle() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Two owners of one descriptor would close it twice, the second time perhaps after the number
  // had gone to another file.
  PosixHandle(const PosixHandle&) = delete;
  PosixHandle& operator=(const PosixHandle&) = delete;

  IoResult read_at(int64_t off, void* buf, size_t len) override {
    return read_full(fd_, off, buf, len);
  }

  IoResult write_at(int64_t off, const void* buf, size_t len) override {
    IoResult r;
    const char* p = static_cast<const char*>(buf);
    while (r.n < len) {
      ssize_t n = off < 0 ? ::write(fd_, p + r.n, len - r.n)
                          : ::pwrite(fd_, p + r.n, len - r.n, static_cast<off_t>(off + r.n));
      if (n < 0 && errno == EINTR) continue;
      // A write that moved nothing would otherwise repeat forever. `r.n` still tells how much went
      // out before the failure.
      if (n <= 0) {
        r.err = n < 0 ? errno : EIO;
        break;
      }
      r.n += n;
    }
    return r;
  }

  Status sync() override {
    while (::fsync(fd_) != 0)
      if (errno != EINTR) return from_errno();
    return Status::ok();
  }
  Status stat(struct stat& st) override {
    return fstat(fd_, &st) == 0 ? Status::ok() : from_errno();
  }
  Status truncate(uint64_t len) override {
    while (ftruncate(fd_, static_cast<off_t>(len)) != 0)
      if (errno != EINTR) return from_errno();
    return Status::ok();
  }
  Status chmod(mode_t mode) override {
    return fchmod(fd_, mode) == 0 ? Status::ok() : from_errno();
  }
  Status chown(uid_t uid, gid_t gid) override {
    return fchown(fd_, uid, gid) == 0 ? Status::ok() : from_errno();
  }
  Status set_blocking() override {
    int flags = fcntl(fd_, F_GETFL);
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and
    // others, such as O_APPEND, survive.
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return from_errno();
    return Status::ok();
  }
  Status mark_busy() override {
    return flock(fd_, LOCK_EX | LOCK_NB) == 0 ? Status::ok() : from_errno();
  }
  Status lock(off_t at, ByteLock kind, int wait_ms) override {
    // The kernel wants a descriptor open for reading for F_RDLCK and one open for writing for
    // F_WRLCK; otherwise the lock fails with EBADF.
    const short type = kind == ByteLock::shared ? F_RDLCK : F_WRLCK;
    int err = wait_ms < 0 ? wait_lock_forever(fd_, type, at) : wait_lock(fd_, type, at, wait_ms);
    return err ? sys_error(err) : Status::ok();
  }
  void unlock(off_t at) override {
    struct flock fl = range(F_UNLCK, at);
    while (fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
    }
  }
  bool locked_elsewhere(off_t at) override {
    // Asks whether an exclusive lock would be refused, so a shared lock held elsewhere counts as
    // well, while this opening's own never do. The kernel sets l_type to F_UNLCK when nothing
    // conflicts; a failed query gives false.
    struct flock fl = range(F_WRLCK, at);
    return fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  }
  Status duplicate(std::unique_ptr<Handle>& out) override {
    // The copy shares the file position, status flags and locks with the original, so those locks
    // last until both are closed, unless dropped explicitly.
    int d = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (d < 0) return from_errno();
    out = std::make_unique<PosixHandle>(d);
    return Status::ok();
  }
  Status close() override {
    if (fd_ < 0) return Status::ok();
    // Linux frees the descriptor even when close reports an error: no retry.
    int err = ::close(fd_) == 0 || errno == EINTR ? 0 : errno;
    // Done even after a failed close, so that the destructor or a second close cannot hit a number
    // already reused.
    fd_ = -1;
    return err ? sys_error(err) : Status::ok();
  }
  std::unique_ptr<Mapped> map(size_t len) override { return Mapped::map(fd_, len); }
  int fd() const override { return fd_; }

 private:
  int fd_;
};

// Takes the opening call's result directly, while errno is still that call's own. `out` is left
// untouched on failure.
Status opened(int fd, std::unique_ptr<Handle>& out) {
  if (fd < 0) return from_errno();
  out = std::make_unique<PosixHandle>(fd);
  return Status::ok();
}

class PosixFs : public Fs {
 public:
  Status open(const std::string& path, int flags, mode_t mode,
              std::unique_ptr<Handle>& out) override {
    return opened(::open(path.c_str(), flags | O_CLOEXEC, mode), out);
  }

  Status open_unnamed(const std::string& dir, int flags, mode_t mode,
                      std::unique_ptr<Handle>& out) override {
    int fd = ::open(dir.c_str(), O_TMPFILE | flags | O_CLOEXEC, mode);
    if (fd < 0) {
      int err = errno;
      // Kernels and file systems without O_TMPFILE refuse it with different errors. They are
      // folded into the one code on which create() in platform/file.cc turns to a named temporary
      // file.
      if (err == EISDIR || err == EOPNOTSUPP || err == EINVAL) err = ENOTSUP;
      return sys_error(err);
    }
    // It is named through /proc: without that, no use writing it.
    struct stat st;
    if (::lstat(proc_path(fd).c_str(), &st) != 0) {
      ::close(fd);
      return sys_error(ENOTSUP);
    }
    out = std::make_unique<PosixHandle>(fd);
    return Status::ok();
  }

  Status link_unnamed(Handle& file, const std::string& at) override {
    // The /proc entry is a symbolic link: AT_SYMLINK_FOLLOW makes the new name refer to the open
    // file behind it, not to the entry itself.
    if (linkat(AT_FDCWD, proc_path(file.fd()).c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW) !=
        0)
      return from_errno();
    return Status::ok();
  }

  Status create_temporary(std::string& path, std::unique_ptr<Handle>& out) override {
    // mkostemp writes the chosen letters over the X's in the string's own buffer; the length stays
    // the same.
    return opened(mkostemp(path.data(), O_CLOEXEC), out);
  }

  Status rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? Status::ok() : from_errno();
  }
  Status link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str()) == 0 ? Status::ok() : from_errno();
  }
  Status unlink(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? Status::ok() : from_errno();
  }
  Status mkdir(const std::string& path, mode_t mode) override {
    return ::mkdir(path.c_str(), mode) == 0 ? Status::ok() : from_errno();
  }

  Status list(const std::string& dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* d = opendir(dir.c_str());
    if (!d) return from_errno();
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared first. After a failure `names` may hold part of the list.
    errno = 0;
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    int err = errno;
    closedir(d);
    return err ? sys_error(err) : Status::ok();
  }

  Status stat(const std::string& path, struct stat& st) override {
    return ::stat(path.c_str(), &st) == 0 ? Status::ok() : from_errno();
  }
  Status lstat(const std::string& path, struct stat& st) override {
    return ::lstat(path.c_str(), &st) == 0 ? Status::ok() : from_errno();
  }

  Status readlink(const std::string& path, std::string& target) override {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return from_errno();
    // readlink cuts a long target silently and adds no terminator, so a full buffer may mean a cut
    // one: with PATH_MAX 4096, a count of 4095 passes and 4096 is refused.
    if (static_cast<size_t>(n) >= buf.size()) return sys_error(ENAMETOOLONG);
    buf.resize(static_cast<size_t>(n));
    target = std::move(buf);
    return Status::ok();
  }

  Status realpath(const std::string& path, std::string& out) override {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return from_errno();
    out = buf;
    return Status::ok();
  }

  mode_t umask() override {
    // The kernel tells it since Linux 4.7; umask() itself can only be read
    // by setting it, which another thread could see.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned mask = 0;
      bool found = false;
      // The value is read as octal: "0022" gives 022, which is 18 in decimal.
      while (!found && std::fgets(line, sizeof line, f))
        found = std::sscanf(line, "Umask: %o", &mask) == 1;
      std::fclose(f);
      if (found) return static_cast<mode_t>(mask & 0777);
    }
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }

  std::time_t now() override { return std::time(nullptr); }
};

// Null stands for the POSIX implementation. The pointer is not owned, so an installed object must
// outlive its use.
std::atomic<Fs*> installed{nullptr};

}  // namespace

Fs& posix_fs() {
  // Built on the first call, so it is ready even for code that runs during static initialisation.
  static PosixFs the_system;
  return the_system;
}

Fs& fs() {
  // Pairs with the release store in set_fs: a thread that sees the new pointer also sees the
  // object behind it fully built.
  Fs* f = installed.load(std::memory_order_acquire);
  return f ? *f : posix_fs();
}

void set_fs(Fs* f) { installed.store(f, std::memory_order_release); }

}  // namespace platform
