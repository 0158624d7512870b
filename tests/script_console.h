// A console for unit tests: keys from a script, output collected.
#pragma once
#include <string>

#include "platform/console.h"

namespace lumitest {

class ScriptConsole : public platform::Console {
 public:
  explicit ScriptConsole(std::string keys, std::string lines = "")
      : keys_(std::move(keys)), lines_(std::move(lines)) {
    platform::set_console(this);
  }
  ~ScriptConsole() override { platform::set_console(nullptr); }

  /// Starts over with new keys and lines; the output stays.
  void script(std::string keys, std::string lines = "") {
    keys_ = std::move(keys);
    lines_ = std::move(lines);
    pos_ = lpos_ = 0;
  }

  int getch() override {
    if (pos_ >= keys_.size()) return -1;
    return static_cast<unsigned char>(keys_[pos_++]);
  }
  platform::WordResult read_word(std::string& word, size_t limit) override {
    size_t b = lines_.find_first_not_of(" \t\n", lpos_);
    if (b == std::string::npos) return platform::WordResult::end_of_input;
    size_t e = lines_.find_first_of(" \t\n", b);
    if (e == std::string::npos) e = lines_.size();
    e = std::min(e, b + limit);
    word = lines_.substr(b, e - b);
    lpos_ = e;
    return platform::WordResult::ok;
  }
  void write(std::string_view s) override { out += s; }

  std::string out;

 private:
  std::string keys_, lines_;
  size_t pos_ = 0, lpos_ = 0;
};

}  // namespace lumitest
