#include "platform/lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/encoding.h"
#include "platform/file.h"

namespace platform {

namespace {

std::string shown(const std::string& path) { return "'" + console_to_cp932_lossy(path) + "'"; }

struct flock range(short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fl;
}

// Without waiting: 0, EWOULDBLOCK when another opening's lock is in the
// way, or another errno.
int try_lock(int fd, short type, off_t at) {
  struct flock fl = range(type, at);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
  }
  return 0;
}

void unlock(int fd, off_t at) {
  struct flock fl = range(F_UNLCK, at);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

// Whether someone else holds a lock on the byte `at`.
bool held_by_other(int fd, off_t at) {
  struct flock fl = range(F_WRLCK, at);
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

void on_tick(int) {}

int64_t now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

constexpr long kTickNs = 20 * 1000 * 1000;

// The wait where no timer can be had: a look every tick.
int poll_lock(int fd, short type, off_t at, int64_t deadline) {
  for (;;) {
    int err = try_lock(fd, type, at);
    if (err != EWOULDBLOCK || now_ms() >= deadline) return err;
    struct timespec tick = {0, kTickNs};
    nanosleep(&tick, nullptr);
  }
}

// Waiting in the kernel, so that the wait is queued (and shown in
// /proc/locks), yet bounded: a timer of this thread's own interrupts the
// wait every tick, and each time the time left is looked at. A tick that
// comes just before the wait begins only makes it one tick longer.
int wait_lock(int fd, short type, off_t at, int wait_ms) {
  int err = try_lock(fd, type, at);
  if (err != EWOULDBLOCK || wait_ms <= 0) return err;
  const int64_t deadline = now_ms() + wait_ms;
  struct sigaction tick;
  memset(&tick, 0, sizeof tick);
  tick.sa_handler = on_tick;
  sigemptyset(&tick.sa_mask);  // no SA_RESTART: the tick must end the wait
  struct sigaction before;
  if (sigaction(SIGALRM, &tick, &before) != 0) return poll_lock(fd, type, at, deadline);
  sigset_t alarm, mask;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarm, &mask);
  struct sigevent ev;
  memset(&ev, 0, sizeof ev);
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGALRM;
  ev._sigev_un._tid = gettid();
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
    err = poll_lock(fd, type, at, deadline);
  } else {
    struct itimerspec every;
    memset(&every, 0, sizeof every);
    every.it_interval.tv_nsec = every.it_value.tv_nsec = kTickNs;
    timer_settime(timer, 0, &every, nullptr);
    struct flock fl = range(type, at);
    for (;;) {
      if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
        err = 0;
        break;
      }
      if (errno != EINTR) {
        err = errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
        break;
      }
      if (now_ms() >= deadline) {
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

}  // namespace

LockedFile::~LockedFile() { ::close(fd_); }

IoResult LockedFile::read_at(uint64_t off, void* buf, size_t len) {
  return read_full(fd_, static_cast<int64_t>(off), buf, len);
}

IoResult LockedFile::write_at(uint64_t off, const void* buf, size_t len) {
  return write_full(fd_, off, buf, len);
}

int LockedFile::sync() {
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int64_t LockedFile::size() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

int LockedFile::begin_change() {
  // A rewrite holds the content lock already; a reader does not write.
  if (role_ != Lock::run) return 0;
  // Only readers can hold it while lumi runs, each for one reading of
  // the file: lumi waits for them, as long as it takes.
  struct flock fl = range(F_WRLCK, kContentLockAt);
  while (fcntl(fd_, F_OFD_SETLKW, &fl) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

void LockedFile::end_change() {
  if (role_ == Lock::run) unlock(fd_, kContentLockAt);
}

void LockedFile::let_go() {
  for (off_t at : {kRunLockAt, kContentLockAt, kLumiLockAt, kLumiDataLockAt}) unlock(fd_, at);
}

Holder run_holder(int fd) {
  if (held_by_other(fd, kLumiLockAt)) return Holder::lumi;
  if (held_by_other(fd, kLumiDataLockAt)) return Holder::lumi_data;
  if (held_by_other(fd, kRunLockAt)) return Holder::unknown;
  return Holder::none;
}

int take_locks(int fd, Lock role, int wait_ms, Holder* who) {
  // The byte that says who we are before the run lock: whoever finds the
  // run lock taken then also finds its holder's name, even at the moment
  // the holder is taking it (two first starts at once).
  struct Step {
    short type;
    off_t at;
    bool wait;
  };
  Step steps[3];
  int n = 0;
  switch (role) {
    case Lock::shared:
      steps[n++] = {F_RDLCK, kContentLockAt, true};
      break;
    case Lock::apart:
      steps[n++] = {F_RDLCK, kLumiDataLockAt, false};
      steps[n++] = {F_RDLCK, kRunLockAt, false};
      break;
    case Lock::exclusive:
      steps[n++] = {F_RDLCK, kLumiDataLockAt, false};
      steps[n++] = {F_WRLCK, kRunLockAt, false};
      steps[n++] = {F_WRLCK, kContentLockAt, true};
      break;
    case Lock::run:
      steps[n++] = {F_RDLCK, kLumiLockAt, false};
      steps[n++] = {F_WRLCK, kRunLockAt, false};
      break;
  }
  for (int i = 0; i < n; ++i) {
    int err = steps[i].wait ? wait_lock(fd, steps[i].type, steps[i].at, wait_ms)
                            : try_lock(fd, steps[i].type, steps[i].at);
    if (err == 0) continue;
    if (who) {
      // In the way at the content byte is a writer (who holds the run
      // lock too) or, for a rewrite, a reader, who does not say.
      Holder h = run_holder(fd);
      *who = h == Holder::none ? Holder::unknown : h;
    }
    for (int j = 0; j < i; ++j) unlock(fd, steps[j].at);
    return err;
  }
  if (who) *who = run_holder(fd);
  return 0;
}

Status open_locked_fd(const std::string& path, Lock role, bool writable, int& fd, Holder* who,
                      int wait_ms) {
  fd = -1;
  if (who) *who = Holder::none;
  // A writer renames its new file over the old one while it holds the
  // lock; a few tries are plenty to reach the file that holds the name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Without blocking, so that a FIFO by that name cannot hang the start.
    // An exclusive lock needs an opening for writing.
    const bool rw = writable || role == Lock::run || role == Lock::exclusive;
    int f = ::open(path.c_str(), (rw ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (f < 0) return Status::sys(errno, "ファイル" + shown(path) + "を開けません");
    auto fail = [f](Status s) {
      ::close(f);
      return s;
    };
    struct stat st;
    if (fstat(f, &st) != 0)
      return fail(Status::sys(errno, "ファイル" + shown(path) + "を調べられません"));
    if (!S_ISREG(st.st_mode))
      return fail(Status::sys(S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                              "ファイル" + shown(path) + "は普通のファイルではありません"));
    if (int err = take_locks(f, role, wait_ms, who)) {
      if (err == EWOULDBLOCK)
        return fail(Status::in_use("ファイル" + shown(path) + "は他のプログラムが使用中です"));
      return fail(Status::sys(err, "ファイル" + shown(path) + "をロックできません"));
    }
    struct stat now;
    if (::stat(path.c_str(), &now) == 0 && same_file(now, st)) {
      // Back to blocking transfers for the regular file it is.
      int flags = fcntl(f, F_GETFL);
      if (flags >= 0) fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
      fd = f;
      return Status::ok();
    }
    ::close(f);
  }
  if (who) *who = Holder::unknown;
  return Status::in_use("ファイル" + shown(path) + "は他のプログラムが書き換え中です");
}

Status open_locked_file(const std::string& path, Lock role, bool writable,
                        std::unique_ptr<LockedFile>& out, Holder* who, int wait_ms) {
  out.reset();
  int fd = -1;
  Status s = open_locked_fd(path, role, writable, fd, who, wait_ms);
  if (s) out = std::make_unique<LockedFile>(fd, role);
  return s;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::sys(errno, "フォルダ" + shown(dir) + "を開けません");
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a folder; their names are as durable
    // as they get.
    if (errno != EINVAL && errno != ENOTSUP) err = errno;
    break;
  }
  ::close(fd);
  if (err) return Status::sys(err, "フォルダ" + shown(dir) + "をディスクに書き出せません");
  return Status::ok();
}

}  // namespace platform
