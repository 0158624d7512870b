/*
 * Rewrites one status line by means of a carriage return, estimating the time left from the pace
 * so far, and blanks it on destruction if it was shown.
 */
#include "lumi_data/progress.h"

#include <time.h>
#include <unistd.h>

#include <string>

#include "lumi_data/context.h"
#include "platform/text.h"

namespace lumi_data {

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

Progress::Progress() : start_(now()), terminal_(isatty(STDERR_FILENO) == 1) {}

void Progress::operator()(size_t done, size_t all) {
  if (!terminal_ || done >= all) return;
  const double spent = now() - start_;
  if (spent < 1) return;
  std::string line = "\r";
  line += platform::format("予想 %zu / %zu 件済み、残り %zu 件", done, all, all - done);
  // At 0 items there is no pace to divide by; 4 of 10 in 20 s leaves 20 * 6 / 4 = 30 s.
  if (done > 0)
    line += platform::format("、あと約 %.0f 秒", spent * static_cast<double>(all - done) / done);
  line += "  ";
  err_steering(line);
  shown_ = true;
}

Progress::~Progress() {
  if (shown_) err_steering("\r" + std::string(70, ' ') + "\r");
}

}  // namespace lumi_data
