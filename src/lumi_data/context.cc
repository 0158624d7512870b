/*
 * Locates and opens the data file for the commands, gives them today's day number and carries
 * their messages out. Text stays Shift-JIS until put converts it for the console; out and err mask
 * control bytes before that, while out_raw bypasses both steps. Recording a failure does not end a
 * command, so the caller has to return by itself.
 */
#include "lumi_data/context.h"

#include <unistd.h>

#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "store/calendar.h"

namespace lumi_data {

std::string Context::data_path() const {
  if (!file.empty()) return file;
  return platform::dir_of(program) + "/LUMI.DAT";
}

int32_t Context::today() const {
  const store::Ymd t = store::local_today();
  if (t.year < 1995) return -1;
  // Days count from 0, so total - 1 is the last one, and a later clock stays within the calendar.
  if (t.year > 2099) return static_cast<int32_t>(store::total) - 1;
  return static_cast<int32_t>(store::day_number(t));
}

platform::Status Context::open(platform::Lock lock, store::HeldData& held) const {
  platform::Status s = store::open_data(data_path(), lock, held);
  if (s && held.beside_lumi) err(store::beside_lumi_text() + "\n");
  // Only a file in use gets the added sentence; its fault and error number are kept for callers
  // that test them.
  if (s.fault() != platform::Fault::in_use) return s;
  return platform::Status::of(s.fault(), s.err(), s.message() + "。何も変更していません");
}

void Context::fail(const platform::Status& s) { fail(s.message()); }

void Context::fail(std::string_view sjis) {
  err(std::string(sjis) + "\n");
  status = kFailed;
}

namespace {
void put(int fd, std::string_view sjis) {
  (void)platform::write_all(fd, platform::cp932_to_console(sjis, false, nullptr));
}
}  // namespace

// A name from the file (or a path) may hold bytes that steer the terminal:
// they are shown as '?', as lumi's console shows them.
void out(std::string_view sjis) { put(STDOUT_FILENO, platform::visible(sjis)); }
void err(std::string_view sjis) { put(STDERR_FILENO, platform::visible(sjis)); }
void err_steering(std::string_view sjis) { put(STDERR_FILENO, sjis); }
void out_raw(std::string_view bytes) { (void)platform::write_all(STDOUT_FILENO, bytes); }

}  // namespace lumi_data
