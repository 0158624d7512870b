// lumi in a pseudo-terminal with a locale of the test's choosing: a UTF-8
// one, or a Shift-JIS one made for the test with localedef.
#pragma once
#include <string>
#include <string_view>

#include "harness.h"

namespace lumitest {

/// A folder (for LOCPATH) holding the locale ja_JP.SJIS, made once per
/// test run with localedef; empty when it cannot be made.
const std::string& sjis_locale_dir();

/// The terminal's locale: a UTF-8 one, or the Shift-JIS one.
struct TermLocale {
  bool sjis;
  /// UTF-8 text as the terminal sends and shows it.
  std::string text(std::string_view utf8) const {
    return sjis ? lumitest::sjis(utf8) : std::string(utf8);
  }
  /// `ascii` as the full-width characters an input method types.
  std::string fullwidth(std::string_view ascii) const;
};

class PtyProc {
 public:
  /// Starts the sandbox's lumi on a new pseudo-terminal of 80 x 25.
  PtyProc(Sandbox& sb, const TermLocale& loc);
  ~PtyProc();
  PtyProc(const PtyProc&) = delete;
  void send(std::string_view bytes);
  /// Waits until the output holds `text` (terminal bytes) `times` times.
  bool wait_for(std::string_view text, int times = 1, int ms = 30000);
  /// The exit status, or 128 + signal; -1 when it does not end in time.
  int wait_exit(int ms = 30000);
  std::string out;

 private:
  void pump(int ms);
  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
};

}  // namespace lumitest
