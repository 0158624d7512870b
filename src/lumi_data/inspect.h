// What in a data file's bytes lumi could not have written: `check` lists
// it, and `restore` refuses a copy that holds any of it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumi_data {

/// Findings of one kind: the first few kept as lines, all counted.
struct Findings {
  std::string title;
  std::vector<std::string> items;
  size_t count = 0;
  void add(std::string s);
  /// The title with the count, then the items kept (Shift-JIS lines, each
  /// with its line end); nothing when there are none.
  std::string text() const;
};

struct Inspection {
  bool wrong_length = false;
  Findings low{"-1 より小さい値", {}, 0};
  Findings late{"今日より後の日の値", {}, 0};
  Findings names{"正しくない名前", {}, 0};
  bool clean() const { return !wrong_length && !low.count && !late.count && !names.count; }
  /// The findings of every kind, as `text` says them.
  std::string text() const;
};

/// Looks through `bytes` as a data file on day number `today`: its
/// length, values below -1, values after today, names lumi could not show.
/// As much of the layout as the bytes hold is looked at.
Inspection inspect(std::string_view bytes, int32_t today);

}  // namespace lumi_data
