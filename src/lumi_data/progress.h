// Progress of a long computation on standard error: only when standard
// error is a terminal, and only once the run has lasted a second.
#pragma once
#include <cstddef>

namespace lumi_data {

class Progress {
 public:
  Progress();
  /// Shows `done` of `all` with the time left, on one line rewritten in place.
  void operator()(size_t done, size_t all);
  /// Takes the line away again.
  ~Progress();

 private:
  double start_;
  bool shown_ = false;
  bool terminal_;
};

}  // namespace lumi_data
