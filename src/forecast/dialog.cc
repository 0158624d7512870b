#include "forecast/dialog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "dialog_kit/field.h"
#include "dialog_kit/machine_list.h"
#include "dialog_kit/shown.h"
#include "forecast/batch.h"
#include "forecast/report.h"
#include "platform/console.h"
#include "platform/sink.h"
#include "store/calendar.h"
#include "store/datafile.h"

namespace forecast {

namespace {

constexpr int16_t all = store::machines;  // the machine number that means every machine

int16_t clamp(int v, int lo, int hi) { return static_cast<int16_t>(std::clamp(v, lo, hi)); }

// The forecast day lies between day `period` and the day after today.
bool in_range(uint32_t last_day, int16_t period, uint32_t today) {
  return last_day >= static_cast<uint32_t>(period - 1) && last_day <= today;
}

// A report to the printer or the all-machines file. False when that could
// not take it; the sink has said why.
bool send(Output out, const Sinks& sinks, const std::string& r) {
  if (out == Output::printer) return platform::emit("PRN", "w", r, sinks.page_feed);
  return platform::emit(sinks.files.all_report(), "a", r, false);
}

// What the player asked for: the machine (or all), the forecast day and
// the outlook period.
struct Request {
  int16_t machine;        // 0..65, or `all`
  uint32_t forecast_day;  // as an absolute day count
  uint32_t last_day;      // the day before it, as a day number: the history's last
  int16_t period;         // the outlook period
};

enum class Asked { leave, again, done };

// The machine, then the forecast day, then the outlook period. `again`
// when an answer sends the dialog back to the machine prompt.
Asked ask(dialog_kit::Session& session, Request& req) {
  char* const answer = session.answer;
  const store::DataFile& data = session.data;
  dialog_kit::show_machine_list(data.names());
  platform::show_held();  // what the last all-machines run failed to write
  platform::outf("\n予想をする台を選んで下さい（%2d入力で全台） > ", all);
  if (!dialog_kit::read_field(2, answer)) return Asked::leave;
  int v = atoi(answer);
  if (v < 0 || v > all) return Asked::again;
  req.machine = static_cast<int16_t>(v);

  req.forecast_day = data.today() + store::start + 1;
  store::Ymd d = store::date(req.forecast_day);
  platform::out("\n予想日をyyyymmdd形式で入力して下さい > ");
  snprintf(answer, dialog_kit::answer_size, "%04d%02d%02d", d.year, d.month, d.day);
  if (!dialog_kit::read_field_with_default(8, answer, answer)) return Asked::again;
  if (answer[0] != '0') {
    // Anything but eight digits is refused like a day out of range.
    std::optional<uint32_t> typed = store::typed_date(answer);
    if (!typed) return Asked::again;
    req.forecast_day = *typed;
  }
  req.last_day = req.forecast_day - store::start - 1;

  platform::outf("見通し期間を入力して下さい（1～%d） > ", maxdays);
  const char longest[] = {static_cast<char>('0' + maxdays), 0};  // the default
  if (!dialog_kit::read_field_with_default(1, answer, longest)) return Asked::again;
  req.period = clamp(atoi(answer), 1, maxdays);
  return Asked::done;
}

// Every machine's report to the printer or the all-machines file, as the
// player chooses.
void forecast_all(dialog_kit::Session& session, const Sinks& sinks, const Request& req) {
  char* const answer = session.answer;
  const store::DataFile& data = session.data;
  platform::out("\n1:プリンタ出力  2:ファイル出力 > ");
  if (!dialog_kit::read_field(1, answer)) return;
  int typed = atoi(answer);
  Output out = clamp(typed, 1, 2) == 1 ? Output::printer : Output::all_file;
  // Only a choice above 2 starts the all-machines file afresh; "2"
  // appends to what an earlier run left.
  if (typed > 2) unlink(sinks.files.all_report().c_str());
  if (!in_range(req.last_day, req.period, data.today())) return;
  platform::out("\n");
  History h;
  if (!dialog_kit::shown_ok(h.load_for(data, data.today()))) return;
  // The reports are worked out side by side and go out in machine order,
  // to the printer each as forecast_machine sends it, to the file through
  // one descriptor for the run. One failed report stops the run: the next
  // would fail the same way.
  platform::Appender file(sinks.files.all_report());
  each_report(h, data.names(), req.last_day, req.period, static_cast<int32_t>(req.forecast_day),
              data.today(), machine_threads(), [&](int, const std::string* r) {
                bool ok;
                {
                  platform::Holding held;
                  // Each report is sent only while what it was worked out
                  // from is still what the file holds.
                  ok = !r || (dialog_kit::shown_ok(h.intact()) &&
                              (out == Output::printer ? send(out, sinks, *r) : file.add(*r)));
                }
                if (!ok) {
                  platform::hold("残りの台の出力は中止しました\n");
                  return false;
                }
                platform::out("*");
                return true;
              });
  {
    // Every report is out: a close that fails has nothing left to stop.
    platform::Holding held;
    (void)file.finish();
  }
  platform::out("\n");
}

// One machine's report in the viewer, which moves on to other machines.
void forecast_one(const store::DataFile& data, const Sinks& sinks, Request req) {
  if (!in_range(req.last_day, req.period, data.today())) return;
  platform::out("\n");
  History h;
  if (!dialog_kit::shown_ok(h.load_for(data, data.today()))) return;
  while (forecast_machine(data, req.last_day, Output::viewer, req.period,
                          static_cast<int32_t>(req.forecast_day), &req.machine, sinks, h) == 1)
    platform::out("\n");
}

}  // namespace

int16_t forecast_machine(const store::DataFile& data, uint32_t last_day, Output out, int16_t period,
                         int32_t forecast_day, int16_t* machine, const Sinks& sinks, History& h) {
  if (!data.names().named(*machine)) return 0;
  Column col = h.column(*machine);
  Search s;
  search(col, last_day, period, data.today(), s);
  const std::string r = report(s, data.name(*machine), forecast_day, col);
  // What was read may have been cut short under the mapping meanwhile: a
  // forecast from that is never shown.
  if (!dialog_kit::shown_ok(h.intact())) return out == Output::viewer ? 0 : -1;
  auto show = [&](const std::string& sink, const char* mode) {
    return platform::emit(sink, mode, r, sink == "PRN" && sinks.page_feed);
  };
  if (out != Output::viewer) return s.count > 0 && !send(out, sinks, r) ? -1 : 0;
  // The viewer's own answer buffer: its keys leave the dialog's answer alone.
  char answer[dialog_kit::answer_size] = {};
  for (;;) {
    (void)show("CON", "w");  // the console always takes it
    platform::show_held();   // a failed output's message, under the report shown again
    platform::out("\n1:次台  2:前台  3:プリンタ出力  4:ファイル出力  5:終了 > ");
    switch (dialog_kit::read_field(1, answer)) {
      case '1':
        if (*machine < store::machines - 1) ++*machine;
        return 1;
      case '2':
        if (*machine > 0) --*machine;
        return 1;
      case '3': {
        platform::Holding held;
        (void)show("PRN", "w");  // a failure has been shown; the viewer goes on
        break;
      }
      case '4': {
        platform::Holding held;
        (void)show(sinks.files.machine_report(*machine), "w");
        break;
      }
      default:
        return 0;
    }
  }
}

void dialog(dialog_kit::Session& session, const Sinks& sinks) {
  for (;;) {
    Request req{};
    Asked asked = ask(session, req);
    if (asked == Asked::leave) return;
    if (asked == Asked::again) continue;
    if (req.machine == all) {
      forecast_all(session, sinks, req);
    } else {
      forecast_one(session.data, sinks, req);
    }
  }
}

}  // namespace forecast
