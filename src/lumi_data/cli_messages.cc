#include "lumi_data/cli_messages.h"

#include <string_view>
#include <vector>

#include "platform/encoding.h"

namespace lumi_data {

namespace {

// Whether `s` has the form `head` NUMBER `middle` ..., giving what follows
// `middle` in `rest`.
bool after(std::string_view s, std::string_view head, std::string_view& rest) {
  if (!s.starts_with(head)) return false;
  rest = s.substr(head.size());
  return true;
}

// CLI11 lists unexpected arguments last first; they are shown as typed.
std::string in_typed_order(std::string_view list) {
  std::vector<std::string_view> words;
  while (!list.empty()) {
    size_t blank = list.find(' ');
    words.push_back(list.substr(0, blank));
    if (blank == std::string_view::npos) break;
    list.remove_prefix(blank + 1);
  }
  std::string out;
  for (auto w = words.rbegin(); w != words.rend(); ++w)
    out += (out.empty() ? "" : " ") + std::string(*w);
  return out;
}

// An option name or argument, typed in the console's encoding.
std::string typed(std::string_view s) { return platform::console_to_cp932_lossy(s); }

}  // namespace

std::string japanese_parse_error(const CLI::Error& e, const std::vector<std::string>& leftover) {
  const std::string what = e.what();
  std::string_view w = what, rest;
  if (what == "A subcommand is required") {
    if (!leftover.empty()) return "そういうコマンドはありません: " + typed(leftover.front());
    return "コマンドがありません（machines、export、import などのどれか）";
  }
  if (after(w, "The following argument was not expected: ", rest) ||
      after(w, "The following arguments were not expected: ", rest))
    return "分からない引数です: " + typed(in_typed_order(rest));
  if (w.ends_with(" is required")) {
    std::string name = typed(w.substr(0, w.size() - std::string_view(" is required").size()));
    return name.starts_with("-") ? "オプション " + name + " が必要です"
                                 : name + " を指定して下さい";
  }
  // "NAME: ..." forms: the option first, then what is wrong with it.
  size_t colon = w.find(": ");
  if (colon != std::string_view::npos && w.substr(0, colon).find(' ') == std::string_view::npos) {
    const std::string name = typed(w.substr(0, colon));
    std::string_view tail = w.substr(colon + 2);
    if (tail.ends_with(" missing")) return name + " の値がありません";
    if (tail.starts_with("At Most ")) return name + " は一度だけ指定できます";
    if (tail.starts_with("At least ")) return name + " の値が足りません";
    if (tail == "too many inputs for a flag" || tail == "Should be true/false or a number")
      return name + " は値を取りません";
    if (dynamic_cast<const CLI::ValidationError*>(&e)) return what;  // the validators' own words
  }
  if (w.ends_with(" was given a disallowed flag override"))
    return typed(w.substr(0, w.find(' '))) + " は値を取りません";
  if (after(w, "Expected exactly ", rest) || after(w, "Expected at least ", rest)) {
    size_t to = rest.find(" arguments to ");
    size_t got = rest.rfind(", got ");
    if (to != std::string_view::npos && got != std::string_view::npos && got > to)
      return typed(rest.substr(to + 14, got - to - 14)) + " の値の数が正しくありません";
  }
  if (after(w, "The value ", rest)) {
    size_t for_at = rest.rfind(" is not an allowed value for ");
    if (for_at != std::string_view::npos)
      return typed(rest.substr(for_at + 29)) + " に " + typed(rest.substr(0, for_at)) +
             " は使えません";
  }
  if (after(w, "Could not convert: ", rest)) return "値を読み取れません: " + typed(rest);
  if (dynamic_cast<const CLI::ValidationError*>(&e)) return what;
  // A text this table does not know yet: CLI11's own, rather than nothing.
  return typed(what);
}

}  // namespace lumi_data
