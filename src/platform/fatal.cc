#include "platform/fatal.h"

#include <unistd.h>

#include <new>
#include <stdexcept>

#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/terminal.h"

namespace platform {

void report_fatal(std::string_view sjis) {
  try {
    write_all(STDERR_FILENO, cp932_to_console(sjis, isatty(STDERR_FILENO), nullptr));
  } catch (...) {
    // No memory even for the conversion: the bytes as they are.
    write_all(STDERR_FILENO, sjis);
  }
}

std::string failure_text(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return "\nメモリが足りないため終了します。\n";
  } catch (const std::exception& x) {
    return format("\n予期しないエラーのため終了します: %s\n",
                  console_to_cp932_lossy(x.what()).c_str());
  } catch (...) {
  }
  return "\n予期しないエラーのため終了します。\n";
}

namespace {

[[noreturn]] void on_terminate() {
  restore_terminal();
  try {
    report_fatal(failure_text(std::current_exception()));
  } catch (...) {
  }
  // Not exit(): the handlers and destructors it would run may be what threw.
  _exit(1);
}

}  // namespace

void end_quietly_on_terminate() { std::set_terminate(on_terminate); }

}  // namespace platform
