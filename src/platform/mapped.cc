#include "platform/mapped.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// The mapped ranges, for the SIGBUS handler to tell its own faults from any
// other. Only lock-free atomics: the handler may run on any thread, at any
// moment.
struct Guard {
  std::atomic<uintptr_t> lo{0}, hi{0};
  std::atomic<bool> damaged{false};
};
constexpr int guards = 4;
Guard guard[guards];
std::mutex taking;        // between threads that map and unmap; never in the handler
struct sigaction before;  // SIGBUS's action when the handler went in
bool installed = false;
uintptr_t page_size = 4096;  // read before the handler goes in: sysconf is not for handlers

void on_bus(int sig, siginfo_t* info, void* ctx) {
  // Only a fault raised by a read has an address; a sent SIGBUS has none.
  const bool fault = info->si_code > 0 && info->si_code != SI_KERNEL;
  const uintptr_t a = fault ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  for (Guard& g : guard) {
    if (a >= g.lo.load() && a < g.hi.load()) {
      // The file ends before this page now: put a page of zeros in its
      // place, so the read that faulted goes on, and say so.
      const uintptr_t page = a & ~(page_size - 1);
      g.damaged.store(true);
      if (mmap(reinterpret_cast<void*>(page), page_size, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
        return;
      break;
    }
  }
  // Not a mapped file's: whatever was there before deals with it.
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(sig, info, ctx);
  } else if (before.sa_handler != SIG_IGN && before.sa_handler != SIG_DFL) {
    before.sa_handler(sig);
  } else {
    // The default: a fault recurs on return and ends the program; a sent
    // signal is sent again.
    signal(sig, SIG_DFL);
    if (!fault) raise(sig);
  }
}

// Puts the handler in, once, in front of what there was (the terminal's
// restorer, or a sanitizer's report).
void install() {
  if (installed) return;
  page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_bus;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGBUS, &sa, &before) == 0) installed = true;
}

}  // namespace

std::unique_ptr<Mapped> Mapped::map(int fd, size_t len) {
  if (fd < 0 || len == 0) return nullptr;
  std::lock_guard<std::mutex> lk(taking);
  int slot = 0;
  while (slot < guards && guard[slot].hi.load() != 0) ++slot;
  if (slot == guards) return nullptr;
  install();
  if (!installed) return nullptr;
  // Read in ahead: the pages are in the cache already, and one call maps
  // them all where a fault for every few of them would cost far more.
  void* p = mmap(nullptr, len, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  Guard& g = guard[slot];
  g.damaged.store(false);
  g.lo.store(reinterpret_cast<uintptr_t>(p));
  g.hi.store(reinterpret_cast<uintptr_t>(p) + len);
  return std::unique_ptr<Mapped>(new Mapped(static_cast<const unsigned char*>(p), len, slot));
}

bool Mapped::intact() const { return !guard[slot_].damaged.load(); }

Mapped::~Mapped() {
  std::lock_guard<std::mutex> lk(taking);
  munmap(const_cast<unsigned char*>(data_), len_);
  guard[slot_].hi.store(0);
  guard[slot_].lo.store(0);
}

}  // namespace platform
