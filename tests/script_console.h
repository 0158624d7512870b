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
  bool read_line(std::string& line) override {
    if (lpos_ >= lines_.size()) return false;
    size_t e = lines_.find('\n', lpos_);
    if (e == std::string::npos) e = lines_.size();
    line = lines_.substr(lpos_, e - lpos_);
    lpos_ = e + 1;
    return true;
  }
  void write(std::string_view s) override { out += s; }

  std::string out;

 private:
  std::string keys_, lines_;
  size_t pos_ = 0, lpos_ = 0;
};

}  // namespace lumitest
