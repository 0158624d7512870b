#include "lumi_data/judging.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "forecast/sort.h"
#include "lumi_data/csv_out.h"
#include "lumi_data/histories.h"
#include "platform/charset.h"
#include "platform/text.h"
#include "platform/thread_pool.h"
#include "stats/replay.h"
#include "store/calendar.h"
#include "store/datafile.h"

namespace lumi_data {

namespace {

// The values seen so far, for their median: counts over 1..32767 in a
// Fenwick tree, so each value goes in and each median comes out in a few
// steps however long the history.
class Values {
 public:
  Values() : tree_(size_) {}
  void add(int16_t v) {
    ++count_;
    for (size_t i = v; i < size_; i += i & -i) ++tree_[i];
  }
  std::optional<double> median() const {
    if (count_ == 0) return std::nullopt;
    if (count_ % 2) return nth(count_ / 2 + 1);
    return (nth(count_ / 2) + nth(count_ / 2 + 1)) / 2.0;
  }

 private:
  static constexpr size_t size_ = 32768;  // index 0 unused
  // The n-th smallest value, counted from 1.
  int nth(int32_t n) const {
    size_t at = 0;
    for (size_t step = size_ / 2; step > 0; step /= 2) {
      if (at + step < size_ && tree_[at + step] < n) {
        at += step;
        n -= tree_[at];
      }
    }
    return static_cast<int>(at + 1);
  }
  std::vector<int32_t> tree_;
  int32_t count_ = 0;
};

// Absolute errors gathered for a summary.
class Tally {
 public:
  void add(const Trial& t) {
    ++s_.tested;
    std::optional<double> oe;
    if (t.outlook) {
      ++s_.outlook_covered;
      oe = std::abs(t.outlook->odds - t.actual);
      out_.push_back(*oe);
      for (int b = 0; b < baselines; ++b) {
        if (!t.base[b]) continue;
        const double be = std::abs(*t.base[b] - t.actual);
        ++s_.outlook_days[b];
        s_.outlook_closer[b] += *oe < be;
        s_.outlook_ties[b] += *oe == be;
      }
    }
    if (!t.forecast.value) return;
    ++s_.covered;
    double e = std::abs(double(*t.forecast.value) - t.actual);
    err_.push_back(e);
    for (int b = 0; b < baselines; ++b) {
      if (!t.base[b]) continue;
      double be = std::abs(*t.base[b] - t.actual);
      base_[b].push_back(be);
      if (e < be) ++s_.closer[b];
      if (e == be) ++s_.ties[b];
    }
    if (oe) ++s_.versus_forecast[*oe < e ? 0 : *oe == e ? 1 : 2];
  }
  Summary finish() {
    s_.forecast = errors(err_);
    s_.outlook = errors(out_);
    for (int b = 0; b < baselines; ++b) s_.base[b] = errors(base_[b]);
    return s_;
  }

 private:
  static Errors errors(std::vector<double>& v) {
    Errors e;
    e.days = static_cast<int32_t>(v.size());
    if (v.empty()) return e;
    double sum = 0;
    for (double x : v) sum += x;
    e.mean = sum / v.size();
    std::sort(v.begin(), v.end());
    size_t h = v.size() / 2;
    e.median = v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
    return e;
  }
  Summary s_;
  std::vector<double> err_, out_, base_[baselines];
};

using i16x8 = int16_t __attribute__((vector_size(16)));

// Of the windows of one block whose following values are `f` and scores
// `s`: the least score of those with a known following value, and their
// number.
std::pair<int16_t, int32_t> block_least(const int16_t* f, const int16_t* s) {
  static_assert(forecast::block % 8 == 0);
  i16x8 least = i16x8{} + INT16_MAX, count = {};
  for (size_t q = 0; q < forecast::block; q += 8) {
    i16x8 fv, sv;
    memcpy(&fv, f + q, sizeof fv);
    memcpy(&sv, s + q, sizeof sv);
    const i16x8 known = fv != store::no_entry;  // -1 in each lane that is
    count -= known;
    sv = known ? sv : INT16_MAX;
    least = sv < least ? sv : least;
  }
  int16_t l = INT16_MAX;
  int32_t c = 0;
  for (int i = 0; i < 8; ++i) {
    l = std::min<int16_t>(l, least[i]);
    c += count[i];
  }
  return {l, c};
}

// The mean of the pattern's entered values.
std::optional<double> pattern_mean(const int16_t* cmp, int16_t k) {
  double sum = 0;
  int n = 0;
  for (int i = 0; i < k; ++i) {
    if (is_value(cmp[i])) {
      sum += cmp[i];
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  return sum / n;
}

// The trials of one machine with their baselines; forecasts come later.
std::vector<Trial> trials(const Machine& m, const Options& opt) {
  std::vector<Trial> out;
  const uint32_t last = std::min<uint64_t>(opt.to, m.col.size() ? m.col.size() - 1 : 0);
  const uint32_t first = std::max<uint32_t>(opt.from, 1);
  if (m.col.empty() || first > last) return out;
  Values seen;
  std::optional<double> latest;
  int16_t cmp[forecast::maxdays];
  for (uint32_t d = 0; d <= last; ++d) {
    const int16_t v = m.col[d];
    if (d >= first && is_value(v)) {
      Trial t;
      t.day = d;
      t.actual = v;
      t.base[Baseline::latest] = latest;
      forecast::pattern(m.col, d - 1, opt.k, cmp);
      t.base[Baseline::recent] = pattern_mean(cmp, opt.k);
      t.base[Baseline::median] = seen.median();
      out.push_back(t);
    }
    if (is_value(v)) {
      seen.add(v);
      latest = v;
    }
  }
  return out;
}

std::string day_text(uint32_t day, char sep) {
  store::Ymd y = store::date(store::start + day);
  char b[32];
  snprintf(b, sizeof b, "%04d%c%02d%c%02d", y.year, sep, y.month, sep, y.day);
  return b;
}

const char* const base_label[baselines] = {"直近値", "パターン平均", "全期間中央値"};

std::string share(int32_t part, int32_t whole) {
  std::string t;
  t += platform::format("%d/%d", part, whole);
  if (whole > 0) t += platform::format(" (%.1f%%)", 100.0 * part / whole);
  return t;
}

void summary_text(std::string& r, const Summary& s, bool outlook) {
  r += platform::format("  検証日数 %d  予想値の出た日 %d", s.tested, s.covered);
  if (s.tested > 0) r += platform::format(" (%.1f%%)", 100.0 * s.covered / s.tested);
  if (outlook) {
    r += platform::format("  見通しの出た日 %d", s.outlook_covered);
    if (s.tested > 0) r += platform::format(" (%.1f%%)", 100.0 * s.outlook_covered / s.tested);
  }
  r += "\n";
  if (s.covered == 0 && s.outlook_covered == 0) {
    r += "  予想値の出た日がないので、誤差は出せません。\n";
    return;
  }
  r += "                  平均誤差  中央誤差  基準より近い日 / 同じ日\n";
  auto row = [&](const char* label, const Errors& e) {
    if (e.days == 0)
      r += platform::format("  %-14s %9s %9s\n", label, "-", "-");
    else
      r += platform::format("  %-14s %9.1f %9.1f\n", label, e.mean, e.median);
  };
  if (outlook) row("見通し", s.outlook);
  row("予想", s.forecast);
  for (int b = 0; b < baselines; ++b) {
    const Errors& e = s.base[b];
    if (e.days == 0) {
      r += platform::format("  %-14s %9s %9s\n", base_label[b], "-", "-");
      continue;
    }
    r += platform::format("  %-14s %9.1f %9.1f  ", base_label[b], e.mean, e.median);
    if (outlook && s.outlook_days[b] > 0)
      r += platform::format("見通し %s / %d  ",
                            share(s.outlook_closer[b], s.outlook_days[b]).c_str(),
                            s.outlook_ties[b]);
    r += platform::format("予想 %s / %d\n", share(s.closer[b], e.days).c_str(), s.ties[b]);
  }
  if (outlook) {
    const int32_t both = s.versus_forecast[0] + s.versus_forecast[1] + s.versus_forecast[2];
    if (both > 0)
      r += platform::format("  見通しと予想: 見通しが近い日 %d、同じ日 %d、予想が近い日 %d\n",
                            s.versus_forecast[0], s.versus_forecast[1], s.versus_forecast[2]);
  }
  for (int b = 0; b < baselines; ++b) {
    const Errors& e = s.base[b];
    if (e.days > 0 && s.forecast.days > 0 && s.forecast.mean >= e.mean)
      r += platform::format("  予想は%sより良くありません（平均誤差 %.1f 対 %.1f）。\n",
                            base_label[b], s.forecast.mean, e.mean);
  }
}

void pick_text(std::string& r, const char* label, const Pick& p) {
  if (p.days == 0) return;
  r += platform::format("  %-14s 1/%.0f 対 その日の平均的な台 1/%.0f（良かった日 %s、同じ日 %d）\n",
                        label, p.first, p.average, share(p.better, p.days).c_str(), p.same);
}

// A number as short as it can be written: no trailing zeros.
std::string number(double v) {
  char b[32];
  snprintf(b, sizeof b, "%.2f", v);
  std::string s = b;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

const char* baseline_name(int b) { return base_label[b]; }

Replay::Replay(forecast::Column col, int16_t k) : col_(col), k_(k), limit_(-1) {
  for (int32_t s = 0; s <= INT16_MAX && forecast::reliable(k, forecast::reliability(k, s)); ++s)
    limit_ = static_cast<int16_t>(s);
  w_.reserve(col.size() + forecast::block + k);
  at_.reserve(col.size());
  for (size_t d = 0; d < col.size(); ++d) {
    if (col[d] == store::holiday) continue;
    w_.push_back(col[d]);
    at_.push_back(static_cast<uint32_t>(d));
  }
  w_.resize(w_.size() + forecast::block + k, store::no_entry);  // the last block's padding
}

forecast::Outcome Replay::forecast(uint32_t d, int16_t* cmp) const {
  forecast::Outcome o;
  const int16_t k = k_;
  forecast::pattern(col_, d - 1, k, cmp);
  if (d < 1u + k || d > col_.size()) return o;  // no start day: today = d - 1 < k

  // The days from d on are no entry: a window that reaches one, or whose
  // following value lies on one, gives no candidate, just as a window
  // that meets the end of the file. So only the entries before day d
  // count, and start days run to d - 1 - k.
  const size_t nd = std::lower_bound(at_.begin(), at_.end(), d) - at_.begin();
  const size_t starts = std::lower_bound(at_.begin(), at_.end(), d - k) - at_.begin();
  const size_t n = nd > static_cast<size_t>(k) ? std::min(starts, nd - k) : 0;

  thread_local std::vector<int16_t> sc;
  thread_local std::vector<std::pair<int16_t, int16_t>> rel;  // score, following value
  sc.resize((n + forecast::block - 1) / forecast::block * forecast::block);
  forecast::score(w_.data(), n, k, cmp, sc.data());

  // The report reads only the fifteen best candidates. The reliable ones
  // among them are the best of those at most `limit_`, whatever order the
  // sort leaves equal scores in, unless more than fifteen are reliable and
  // the fifteenth ties with the sixteenth: which of them make the rows
  // then depends on the sort's steps, which are then followed.
  int32_t max = 0;
  int16_t lo = INT16_MAX;
  rel.clear();
  const int16_t* const f = w_.data() + k;  // following values
  const int16_t* const s = sc.data();
  for (size_t p0 = 0; p0 < n; p0 += forecast::block) {
    // A block at a time in vector code; the few blocks that hold a
    // reliable row are read again one by one.
    const size_t e = std::min(n, p0 + forecast::block);
    int16_t least;
    int32_t count;
    if (e == p0 + forecast::block) {
      std::tie(least, count) = block_least(f + p0, s + p0);
    } else {
      least = INT16_MAX;
      count = 0;
      for (size_t q = p0; q < e; ++q) {
        if (f[q] == store::no_entry) continue;
        ++count;
        least = std::min(least, s[q]);
      }
    }
    max += count;
    lo = std::min(lo, least);
    if (least > limit_) continue;
    for (size_t q = p0; q < e; ++q) {
      if (f[q] != store::no_entry && s[q] <= limit_) rel.emplace_back(s[q], f[q]);
    }
  }
  if (max == 0) return o;
  const size_t top = std::min<size_t>(rel.size(), forecast::best + 1);
  std::partial_sort(rel.begin(), rel.begin() + top, rel.end(),
                    [](const auto& x, const auto& y) { return x.first < y.first; });
  if (rel.size() > static_cast<size_t>(forecast::best) &&
      rel[forecast::best - 1].first == rel[forecast::best].first) {
    return sorted(sc.data(), n);
  }

  o.shown = static_cast<int16_t>(std::min(max, forecast::best));
  o.best = forecast::reliability(k, lo);
  const size_t m = std::min<size_t>(rel.size(), forecast::best);
  if (m == 0) return o;
  int32_t p = 0;
  float persum = 0;  // in row order, as the report sums it
  for (size_t r = 0; r < m; ++r) {
    p += rel[r].second;
    persum += forecast::reliability(k, rel[r].first);
  }
  o.reliable = static_cast<int16_t>(m);
  o.value = p / o.reliable;
  o.mean = persum / o.reliable;
  return o;
}

forecast::Outcome Replay::sorted(const int16_t* s, size_t n) const {
  // The candidates as the pattern search leaves them, in order of start
  // day, are the windows p < n with a known following value: sorted as far
  // as the report's rows go, just as the menu's forecast sorts them.
  thread_local std::vector<forecast::Candidate> part;
  const int32_t max = forecast::sort_best(s, w_.data() + k_, at_.data(), n, part);
  return forecast::outcome(part, k_, max);
}

Summary summarize(std::span<const Trial> trials) {
  Tally t;
  for (const Trial& x : trials) t.add(x);
  return t.finish();
}

namespace {

// The days of `r`'s trials, each once, in order.
std::vector<uint32_t> trial_days(const Result& r) {
  std::vector<uint32_t> days;
  for (const MachineResult& m : r.machines)
    for (const Trial& t : m.trials) days.push_back(t.day);
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

// Each day's first-ranked machines among those with a value that day (all
// that share the best value), against the day's average machine.
Pick pick_of(const Result& r, bool outlook) {
  std::vector<uint32_t> days = trial_days(r);
  if (days.empty()) return {};
  const uint32_t first = days.front();
  struct Entry {
    double rate, by;  // the day's 1/N, the forecaster's value
    bool has;
  };
  std::vector<std::vector<Entry>> at(days.back() - first + 1);
  for (const MachineResult& m : r.machines) {
    for (const Trial& t : m.trials) {
      Entry e{1.0 / t.actual, 0, false};
      if (outlook && t.outlook) e = {e.rate, t.outlook->odds, true};
      if (!outlook && t.forecast.value) e = {e.rate, double(*t.forecast.value), true};
      at[t.day - first].push_back(e);
    }
  }
  Pick p;
  double first_rates = 0, average_rates = 0;
  for (const std::vector<Entry>& day : at) {
    double best = 0, sum = 0, firsts = 0;
    int n = 0;
    bool any = false;
    for (const Entry& e : day) {
      sum += e.rate;
      if (e.has && (!any || e.by < best)) best = e.by;
      any |= e.has;
    }
    if (!any) continue;
    for (const Entry& e : day) {
      if (e.has && e.by == best) {
        firsts += e.rate;
        ++n;
      }
    }
    const double f = firsts / n, a = sum / day.size();
    ++p.days;
    first_rates += f;
    average_rates += a;
    p.better += f > a;
    p.same += f == a;
  }
  if (p.days > 0) {
    p.first = p.days / first_rates;
    p.average = p.days / average_rates;
  }
  return p;
}

}  // namespace

Result backtest(std::span<const Machine> machines, const Options& opt) {
  Result r;
  r.from = opt.from;
  r.to = opt.to;
  r.k = opt.k;
  r.machines.resize(machines.size());
  std::vector<std::optional<Replay>> replay(machines.size());

  // Each machine's days and baselines, then the forecasts in small runs of
  // days: a later day's search reads a longer history, and small runs let
  // the threads share out that unequal work evenly.
  platform::parallel_for(machines.size(), opt.threads, [&](size_t i) {
    r.machines[i].machine = machines[i];
    r.machines[i].trials = trials(machines[i], opt);
    replay[i].emplace(machines[i].col, opt.k);
  });
  constexpr size_t run = 8;
  std::vector<std::pair<size_t, size_t>> work;  // machine, first trial
  size_t all = 0;
  for (size_t i = 0; i < machines.size(); ++i) {
    const size_t n = r.machines[i].trials.size();
    for (size_t t = 0; t < n; t += run) work.emplace_back(i, t);
    all += n;
  }
  // The outlook of every machine on each day, since its schedule classes
  // and its ranking's groups are found over all machines together.
  const std::vector<uint32_t> days = opt.outlook ? trial_days(r) : std::vector<uint32_t>{};
  all += days.size() * machines.size();
  std::atomic<size_t> done{0};
  auto tick = [&] {
    if (opt.progress) opt.progress(done.load(std::memory_order_relaxed), all);
  };
  platform::parallel_for(
      work.size(), opt.threads,
      [&](size_t w) {
        auto [i, first] = work[w];
        std::vector<Trial>& ts = r.machines[i].trials;
        const size_t end = std::min(ts.size(), first + run);
        int16_t cmp[forecast::maxdays];
        for (size_t t = first; t < end; ++t) ts[t].forecast = replay[i]->forecast(ts[t].day, cmp);
        done.fetch_add(end - first, std::memory_order_relaxed);
      },
      tick);

  if (!days.empty()) {
    Histories own;
    std::span<const stats::History> hs = opt.histories;
    if (hs.size() != machines.size()) {
      own = value_histories(machines);
      hs = own.machines;
    }
    const stats::Options so;
    std::vector<std::optional<stats::OutlookModel>> models(machines.size());
    platform::parallel_for(machines.size(), opt.threads, [&](size_t i) {
      models[i].emplace(hs[i], days.front(), days.back(), so);
    });
    const size_t n = machines.size();
    std::vector<std::optional<OutlookPoint>> table(days.size() * n);
    platform::parallel_for(
        days.size(), opt.threads,
        [&](size_t k) {
          const uint32_t d = days[k];
          std::vector<std::vector<stats::KeptClass>> kept = stats::schedule_classes(hs, d, so);
          stats::ParlourOutlook p;
          p.day = d;
          p.machines.resize(n);
          for (size_t i = 0; i < n; ++i) p.machines[i].outlook = models[i]->outlook(d, kept[i]);
          stats::assign_groups(p, so);
          for (size_t i = 0; i < n; ++i) {
            const stats::Estimate& e = p.machines[i].outlook.estimate;
            if (e.valid())
              table[k * n + i] = OutlookPoint{e.odds, e.low, e.high, p.machines[i].group};
          }
          done.fetch_add(n, std::memory_order_relaxed);
        },
        tick);
    for (size_t i = 0; i < n; ++i) {
      for (Trial& t : r.machines[i].trials) {
        const size_t k = std::lower_bound(days.begin(), days.end(), t.day) - days.begin();
        t.outlook = table[k * n + i];
      }
    }
  }

  Tally overall;
  for (MachineResult& m : r.machines) {
    m.summary = summarize(m.trials);
    for (const Trial& t : m.trials) overall.add(t);
  }
  r.overall = overall.finish();
  r.pick_outlook = pick_of(r, true);
  r.pick_forecast = pick_of(r, false);
  return r;
}

std::string backtest_text(const Result& r) {
  std::string out;
  const bool outlook = r.pick_outlook.days > 0 || r.overall.outlook_covered > 0;
  out += platform::format("バックテスト %s～%s  見通し期間 %d\n", day_text(r.from, '/').c_str(),
                          day_text(r.to, '/').c_str(), r.k);
  out += "（値のある日ごとに、前日の夜に出たはずの予想値をその日の値と比べます）\n";
  if (outlook) {
    out +=
        "見通し: 台の本当の確率の推定（lumi-data outlook）。予想: lumi のパターン予想。\n"
        "誤差はその日の値との差。基準より近い日: 誤差が基準より小さかった日、同じ日は引き分け"
        "で、負けには数えません。\n";
  }
  for (const MachineResult& m : r.machines) {
    out += platform::format("\n%2d 《%s》\n", m.machine.number, m.machine.name.c_str());
    summary_text(out, m.summary, outlook);
  }
  out += "\n全台\n";
  summary_text(out, r.overall, outlook);
  if (r.pick_outlook.days > 0 || r.pick_forecast.days > 0) {
    out += "\n1位の台のその日の値（その日に値のある台の中で、1位が並べば並んだ台の平均）\n";
    pick_text(out, "見通しの1位", r.pick_outlook);
    pick_text(out, "予想の1位", r.pick_forecast);
  }
  return out;
}

std::string backtest_csv(const Result& r) {
  std::string out =
      "date,machine,name,odds,forecast,mean_reliability,reliable_rows,best_reliability,rows,"
      "latest,recent_mean,median,outlook,outlook_low,outlook_high,outlook_group";
  out += kCrlf;
  for (const MachineResult& m : r.machines) {
    std::string name = m.machine.name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == store::unnamed) name.clear();
    name = platform::cp932_to_utf8_lossy(name);
    for (const Trial& t : m.trials) {
      const forecast::Outcome& o = t.forecast;
      out += platform::format("%s,%d,", day_text(t.day, '-').c_str(), m.machine.number);
      append_field(out, name);
      out += platform::format(",%d,", t.actual);
      if (o.value) out += platform::format("%d", *o.value);
      out += ',';
      if (o.value) out += platform::format("%.1f", static_cast<double>(o.mean));
      out += platform::format(",%d,", o.reliable);
      if (o.best) out += platform::format("%.1f", static_cast<double>(*o.best));
      out += platform::format(",%d", o.shown);
      for (int b = 0; b < baselines; ++b) {
        out += ',';
        if (t.base[b]) out += number(*t.base[b]);
      }
      out += ',';
      if (t.outlook) {
        out += platform::format("%.1f,%.1f,", t.outlook->odds, t.outlook->low);
        if (std::isfinite(t.outlook->high)) out += platform::format("%.1f", t.outlook->high);
        out += platform::format(",%d", t.outlook->group);
      } else {
        out += ",,,";
      }
      out += kCrlf;
    }
  }
  return out;
}

}  // namespace lumi_data
