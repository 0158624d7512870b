// Menu choice 3: odds values typed day by day, from today backwards.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dialog_kit/field.h"
#include "dialog_kit/machine_list.h"
#include "dialog_kit/shown.h"
#include "maintenance/lost.h"
#include "maintenance/maintenance.h"
#include "maintenance/safety_copy.h"
#include "platform/console.h"
#include "store/calendar.h"
#include "store/datafile.h"

namespace maintenance {

namespace {

enum class End { next_machine, machine_prompt };

// The day before `day`; on the first day of the file the walk stops there,
// so no prompt ever shows a day the file does not hold.
uint32_t day_before(uint32_t day) {
  if (day > store::start) return day - 1;
  platform::out("1995/01/01より前の日付はありません\n");
  return day;
}

// The date change: `day` (shown as `d`) offered for editing.
// Returns the day to ask next; a day the calendar or the file does not
// have is refused, and `day` is asked again.
uint32_t change_date(char* answer, uint32_t day, store::Ymd d) {
  platform::out("データの日付をyyyymmdd形式で入力して下さい > ");
  snprintf(answer, dialog_kit::answer_size, "%04d%02d%02d", d.year, d.month, d.day);
  uint32_t next = day;
  std::optional<store::Ymd> typed;
  if (dialog_kit::read_field_with_default(8, answer, answer) == 0) {
    next = day_before(day);
  } else if (!(typed = store::typed_ymd(answer))) {
    platform::out("日付はyyyymmdd形式の8桁の数字で入力して下さい\n");
  } else if (!store::real_day(*typed)) {
    platform::outf("%04d/%02d/%02d という日付はありません\n", typed->year, typed->month,
                   typed->day);
  } else if (uint32_t n = store::daycalc(typed->year, typed->month, typed->day);
             n - store::start >= store::total) {
    platform::out("データの日付は1995/01/01～2099/12/31の範囲で入力して下さい\n");
  } else {
    next = n;
  }
  platform::out("\n");
  return next;
}

// The odds `value` for `machine` on day number `day_no`, written through
// at once. False after a message when the record could not be read whole
// or written.
bool store_value(store::DataFile& data, int machine, uint32_t day_no, int16_t value) {
  before_change(data);
  store::DayRecord rec;
  if (!dialog_kit::shown_ok(data.read_record(day_no, rec))) return false;
  rec.odds[machine] = value;
  if (dialog_kit::shown_ok(data.write_record(day_no, rec))) return true;
  end_if_lost(data);
  return false;
}

// One machine's days, from today backwards.
End day_loop(dialog_kit::Session& session, int machine) {
  store::DataFile& data = session.data;
  char* answer = session.answer;
  uint32_t day = data.today() + store::start;  // an absolute day count, as the prompt shows it
  platform::outf("\n《%22s》\n\n", data.name(machine));
  for (;;) {
    store::Ymd d = store::date(day);
    platform::show_held();
    platform::outf("%04d/%02d/%02d の確率（-1:訂正 0:定休日 +:スキップ -:日付変更 *:終了） > 1 / ",
                   d.year, d.month, d.day);
    if (dialog_kit::read_field(4, answer) == 0) return End::next_machine;
    if (strcmp(answer, "*") == 0) return End::machine_prompt;
    if (strcmp(answer, "+") == 0) {
      day = day_before(day);
      continue;
    }
    if (strcmp(answer, "-") == 0) {
      day = change_date(answer, day, d);
      continue;
    }
    uint32_t day_no = day - store::start;
    if (day_no > data.today()) {
      platform::out("日付が範囲外です\n");
      continue;
    }
    // Below -1 a value means nothing: no odds, no holiday, no "no entry".
    int value = std::atoi(answer);
    if (value < -1) {
      platform::out("確率には-1より小さい数は入力できません\n");
      continue;
    }
    if (!store_value(data, machine, day_no, static_cast<int16_t>(value)))
      return End::machine_prompt;
    day = day_before(day);
  }
}

}  // namespace

void entry_dialog(dialog_kit::Session& session) {
  for (;;) {
    int machine = dialog_kit::ask_machine(session, "\nデータを入力する台を選んで下さい > ");
    if (machine < 0) return;
    for (; machine < store::machines; ++machine)
      if (day_loop(session, machine) == End::machine_prompt) break;
  }
}

}  // namespace maintenance
