#include "forecast/dialog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "forecast/report.h"
#include "platform/console.h"
#include "shell/field.h"
#include "shell/menu.h"
#include "store/calendar.h"
#include "store/datafile.h"
#include "store/fileget.h"

namespace forecast {

char tmp[51] = {};

namespace {

constexpr int16_t all = store::machines;  // the machine number that means every machine

int16_t clamp(int v, int lo, int hi) { return static_cast<int16_t>(std::clamp(v, lo, hi)); }

// The forecast day lies between day k and the day after today.
bool in_range(uint32_t i, int16_t k) {
  return i >= static_cast<uint32_t>(k - 1) && i <= store::today;
}

}  // namespace

int16_t yosou(uint32_t i, int16_t j, int16_t k, int32_t l, int16_t* num, std::string& str,
              History& h) {
  if (strcmp(store::name[*num], store::unnamed) == 0) return 0;
  Column col = h.column(*num);
  Search s;
  search(col, i, k, store::today, s);
  auto show = [&](const std::string& sink, const char* mode) {
    return disp(sink, mode, s.cands, *num, s.days, s.max, s.cmp, l, col);
  };
  if (j == 1) return s.max > 0 && !show("PRN", "w") ? -1 : 0;
  if (j == 2) return s.max > 0 && !show(store::fileget(str, "ALL"), "a") ? -1 : 0;
  for (;;) {
    show("CON", "w");
    platform::show_held();  // a failed output's message, under the report shown again
    platform::out("\n1:次台  2:前台  3:プリンタ出力  4:ファイル出力  5:終了 > ");
    switch (shell::edit(1, tmp)) {
      case '1':
        if (*num < store::machines - 1) ++*num;
        return 1;
      case '2':
        if (*num > 0) --*num;
        return 1;
      case '3': {
        platform::Holding h;
        show("PRN", "w");
        break;
      }
      case '4': {
        platform::Holding h;
        snprintf(tmp, sizeof tmp, "%03d", *num);
        show(store::fileget(str, tmp), "w");
        break;
      }
      default:
        return 0;
    }
  }
}

void dialog(std::string& path) {
  char* t = shell::tmp;
  for (;;) {
    shell::show();
    platform::show_held();  // what the last all-machines run failed to write
    platform::outf("\n予想をする台を選んで下さい（%2d入力で全台） > ", all);
    if (!shell::edit(2, t)) return;
    int v = atoi(t);
    if (v < 0 || v > all) continue;
    int16_t num = static_cast<int16_t>(v);

    uint32_t l = store::today + store::start + 1;
    store::Ymd d = store::date(l);
    platform::out("\n予想日をyyyymmdd形式で入力して下さい > ");
    snprintf(t, sizeof shell::tmp, "%04d%02d%02d", d.year, d.month, d.day);
    if (!shell::edit2(8, t, t)) continue;
    if (t[0] != '0') {
      // Anything but eight digits is refused like a day out of range.
      std::optional<uint32_t> typed = store::typed_date(t);
      if (!typed) continue;
      l = *typed;
    }
    uint32_t i = l - store::start - 1;

    platform::outf("見通し期間を入力して下さい（1～%d） > ", 7);
    if (!shell::edit2(1, t, "7")) continue;
    int16_t k = clamp(atoi(t), 1, maxdays);

    History h;
    if (num == all) {
      platform::out("\n1:プリンタ出力  2:ファイル出力 > ");
      if (!shell::edit(1, t)) continue;
      int typed = atoi(t);
      int16_t j = clamp(typed, 1, 2);
      // Only a choice above 2 starts the all-machines file afresh; "2"
      // appends to what an earlier run left.
      if (typed > 2) unlink(store::fileget(path, "ALL").c_str());
      if (!in_range(i, k)) continue;
      platform::out("\n");
      if (!h.load()) continue;
      h.split();
      // One failed report stops the run: the next would fail the same way.
      for (num = 0; num < all; ++num) {
        int16_t r;
        {
          platform::Holding held;
          r = yosou(i, j, k, static_cast<int32_t>(l), &num, path, h);
        }
        if (r < 0) {
          platform::hold("残りの台の出力は中止しました\n");
          break;
        }
        platform::out("*");
      }
      platform::out("\n");
      continue;
    }
    if (!in_range(i, k)) continue;
    platform::out("\n");
    if (!h.load()) continue;
    while (yosou(i, 0, k, static_cast<int32_t>(l), &num, path, h) == 1) platform::out("\n");
  }
}

}  // namespace forecast
