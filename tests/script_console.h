// Consoles for unit tests: keys from a script, output collected.
#pragma once
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/keys.h"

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

/// The console as the program finds a pipe on standard input: keys and
/// lines taken from one stream of bytes, the keys decoded as the real
/// console decodes a pipe. `before_read` runs whenever the program waits
/// for the user, where a test checks what must hold at every question.
class PipeConsole : public platform::Console, private platform::ByteSource {
 public:
  PipeConsole(std::string bytes, bool sjis) : bytes_(std::move(bytes)), keys_(false, sjis) {
    platform::set_console(this);
  }
  ~PipeConsole() override { platform::set_console(nullptr); }
  PipeConsole(const PipeConsole&) = delete;

  int getch() override {
    if (before_read) before_read();
    return platform::read_key(*this, keys_);
  }
  bool read_line(std::string& line) override {
    if (before_read) before_read();
    line.clear();
    bool got = false;
    for (int c; (c = next_byte()) >= 0;) {
      got = true;
      if (c == '\n') break;
      line += static_cast<char>(c);
    }
    return got;
  }
  void write(std::string_view s) override { out += s; }

  std::function<void()> before_read;
  std::string out;

 private:
  int next_byte() override {
    return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1;
  }
  // A pipe's next byte, or its end, is there at once.
  bool byte_within(int) override { return true; }

  std::string bytes_;
  size_t pos_ = 0;
  platform::KeyDecoder keys_;
};

}  // namespace lumitest
