#include "stats/outlook.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "stats/replay.h"
#include "stats/sample.h"

namespace stats {

namespace {

constexpr int candidates = static_cast<int>(std::size(half_lives));

// Tried in this order, so that among equal losses the longest memory wins:
// with nothing to tell them apart, every day counts.
constexpr int tie_order[] = {7, 6, 5, 4, 3, 2, 1, 0};

double decay_of(int half_life) { return half_life > 0 ? std::exp2(-1.0 / half_life) : 1.0; }

bool in_kept(std::span<const KeptClass> kept, uint32_t d) {
  for (const KeptClass& k : kept)
    if (contains(k.cls, d)) return true;
  return false;
}

// Each candidate half-life's decayed sums of the days so far: the pairs'
// hits and spins, and the values' 1/N and their count.
struct DecayedSums {
  double decay[candidates];
  double hits[candidates] = {}, spins[candidates] = {}, values[candidates] = {},
         value_weight[candidates] = {};

  DecayedSums() {
    for (int c = 0; c < candidates; ++c) decay[c] = decay_of(half_lives[c]);
  }
  // Adds the day, then ages every sum by a day.
  void add(const Day& x, bool has_pair, bool has_value) {
    for (int c = 0; c < candidates; ++c) {
      if (has_pair) {
        hits[c] += x.hits;
        spins[c] += x.spins;
      }
      if (has_value) {
        values[c] += 1.0 / x.odds;
        value_weight[c] += 1;
      }
      hits[c] *= decay[c];
      spins[c] *= decay[c];
      values[c] *= decay[c];
      value_weight[c] *= decay[c];
    }
  }
  // The squared error of each candidate's prediction of day `x` from the
  // days before it, for pairs and for values; left alone where a
  // candidate has nothing to predict from.
  void score(const Day& x, bool has_pair, bool has_value, float* pair_loss,
             float* value_loss) const {
    for (int c = 0; c < candidates; ++c) {
      if (has_pair && spins[c] > 0) {
        const double e = static_cast<double>(x.hits) / x.spins - hits[c] / spins[c];
        pair_loss[c] = static_cast<float>(e * e * x.spins);
      }
      if (has_value && value_weight[c] > 0) {
        const double e = 1.0 / x.odds - values[c] / value_weight[c];
        value_loss[c] = static_cast<float>(e * e * 1e6);
      }
    }
  }
};

// The loss of every candidate on every day from the tuning's start, by
// basis (0 values, 1 pairs): `candidates` entries a day.
struct PredictionLosses {
  std::vector<float> by_basis[2];
};

PredictionLosses prediction_losses(const History& h, uint32_t start, uint32_t end,
                                   double played_share) {
  PredictionLosses losses;
  losses.by_basis[0].assign(static_cast<size_t>(end > start ? end - start : 0) * candidates, 0);
  losses.by_basis[1] = losses.by_basis[0];
  // Days long before the tuning starts still shape the predictions of long
  // half-lives (and of none), so the pass runs from the first day.
  DecayedSums sums;
  double floor = 0;
  for (uint32_t day = 0; day < end; ++day) {
    if (day % 30 == 0) floor = detail::played_floor(h, day, played_share);
    const Day& x = h[day];
    const bool has_pair = detail::pair_day(x);
    const bool has_value = x.odds > 0 && x.odds >= floor;
    if (day >= start && (has_pair || has_value)) {
      const size_t at = static_cast<size_t>(day - start) * candidates;
      sums.score(x, has_pair, has_value, &losses.by_basis[1][at], &losses.by_basis[0][at]);
    }
    sums.add(x, has_pair, has_value);
  }
  return losses;
}

// The candidate of least loss. Rounding alone must not tell candidates apart.
int least_loss(const double (&sum)[candidates]) {
  int best = tie_order[0];
  for (int c : tie_order)
    if (sum[c] < sum[best] - 1e-9 * std::abs(sum[best]) - 1e-9) best = c;
  return best;
}

// The days the losses cover (start..end-1), the tuning window's length and
// the days to choose for (first..last).
struct TuningDays {
  uint32_t start, end, tuning, first, last;
};

// For each day first..last, the candidate of least loss over the tuning
// window before it, the window's losses kept as a sliding sum.
void choose_half_lives(const std::vector<float>& loss, const TuningDays& days,
                       std::vector<uint8_t>& choice) {
  double sum[candidates] = {};
  uint32_t added = days.start;  // losses of days start .. added-1 are in sum
  uint32_t removed = days.start;
  const auto at = [&](uint32_t day, int c) {
    return loss[static_cast<size_t>(day - days.start) * candidates + c];
  };
  for (uint32_t d = days.first; d <= days.last; ++d) {
    for (const uint32_t to = std::min(d, days.end); added < to; ++added)
      for (int c = 0; c < candidates; ++c) sum[c] += at(added, c);
    const uint32_t from = d > days.tuning ? d - days.tuning : 0;
    for (; removed < from && removed < added; ++removed)
      for (int c = 0; c < candidates; ++c) sum[c] -= at(removed, c);
    choice[d - days.first] = static_cast<uint8_t>(least_loss(sum));
  }
}

}  // namespace

bool pairs_lately(const History& h, uint32_t day, const Options& opt) {
  detail::Sums s;
  const uint32_t end = std::min<uint32_t>(day, static_cast<uint32_t>(h.size()));
  for (uint32_t d = end > static_cast<uint32_t>(opt.class_window) ? end - opt.class_window : 0;
       d < end; ++d)
    s.add(h[d], 0);
  return s.use_pairs();
}

Estimate weighted(const History& h, uint32_t day, int half_life, bool pairs,
                  std::span<const KeptClass> kept, const Options& opt) {
  const double floor = detail::played_floor(h, day, opt.played_share);
  const double step = decay_of(half_life);
  double w = 1;
  double sw = 0, sw2 = 0, swx = 0, swxx = 0;  // values
  double swh = 0, sws = 0, sw2s = 0;          // pairs
  int32_t days = 0;
  const uint32_t end = std::min<uint32_t>(day, static_cast<uint32_t>(h.size()));
  if (half_life == 0 && kept.empty() && !pairs) {
    // Every day alike and none set aside: plain sums, the usual case of a
    // machine that keeps its odds, over its whole history.
    for (uint32_t d = 0; d < end; ++d) {
      const int16_t o = h[d].odds;
      if (o <= 0 || o < floor) continue;
      const double v = 1.0 / o;
      ++days;
      swx += v;
      swxx += v * v;
    }
    sw = sw2 = days;
  }
  for (uint32_t d = end; d-- > 0 && !(half_life == 0 && kept.empty() && !pairs); w *= step) {
    // Beyond eight half-lives a day weighs under 1/256 of the latest, and
    // all of them together under half a per cent of the whole.
    if (w < 1.0 / 256) break;
    const Day& x = h[d];
    if (pairs ? !detail::pair_day(x) : !(x.odds > 0 && x.odds >= floor)) continue;
    if (in_kept(kept, d)) continue;
    ++days;
    if (pairs) {
      swh += w * x.hits;
      sws += w * x.spins;
      sw2s += w * w * x.spins;
    } else {
      const double v = 1.0 / x.odds;
      sw += w;
      sw2 += w * w;
      swx += w * v;
      swxx += w * v * v;
    }
  }
  if (days == 0) return {};
  if (pairs) {
    // Weighted Poisson counts carry the information of fewer, unweighted
    // ones: the effective spins give the same variance of the rate.
    const double rate = swh / sws;
    const double spins = sws * sws / sw2s;
    return detail::from_pairs(rate * spins, spins, days, opt.level);
  }
  const double mean = swx / sw;
  const double n = sw * sw / sw2;
  double var = swxx / sw - mean * mean;
  var = n > 1 && var > 0 ? var * n / (n - 1) : 0;
  return detail::from_values(mean, std::sqrt(var), n, days, opt.level);
}

OutlookModel::OutlookModel(const History& h, uint32_t first, uint32_t last, const Options& opt)
    : h_(h), first_(first), last_(std::max(first, last)), opt_(opt) {
  const uint32_t end = std::min<uint32_t>(last_, static_cast<uint32_t>(h.size()));
  const uint32_t tuning = static_cast<uint32_t>(std::max(1, opt.tuning_days));
  const uint32_t start = first_ > tuning ? first_ - tuning : 0;
  const PredictionLosses losses = prediction_losses(h, start, end, opt.played_share);
  for (int basis = 0; basis < 2; ++basis) {
    choice_[basis].assign(last_ - first_ + 1, 0);
    choose_half_lives(losses.by_basis[basis], {start, end, tuning, first_, last_}, choice_[basis]);
  }
}

int OutlookModel::half_life(uint32_t day, bool pairs) const {
  if (day < first_ || day > last_) return 0;
  return half_lives[choice_[pairs ? 1 : 0][day - first_]];
}

DayOutlook OutlookModel::outlook(uint32_t day, std::span<const KeptClass> kept) const {
  DayOutlook o;
  o.day = day;
  o.latest_missing =
      day == 0 || day > h_.size() || (h_[day - 1].odds < 0 && !detail::pair_day(h_[day - 1]));
  for (const KeptClass& k : kept) {
    if (contains(k.cls, day) && k.in.valid()) {
      o.estimate = k.in;
      o.by_class = k.cls;
      return o;
    }
  }
  const bool pairs = pairs_lately(h_, day, opt_);
  o.half_life = half_life(day, pairs);
  o.estimate = weighted(h_, day, o.half_life, pairs, kept, opt_);
  return o;
}

DayOutlook outlook_for(const History& h, uint32_t day, std::span<const KeptClass> kept,
                       const Options& opt) {
  return OutlookModel(h, day, day, opt).outlook(day, kept);
}

std::vector<int> ranking_groups(std::span<const Estimate> ranked, const Options& opt) {
  std::vector<int> group(ranked.size(), 0);
  size_t valid = 0;
  for (const Estimate& e : ranked) valid += e.valid();
  if (valid == 0) return group;
  const double level = 1 - (1 - opt.ranking_level) / valid;
  std::vector<Interval> iv(ranked.size());
  for (size_t i = 0; i < ranked.size(); ++i)
    if (ranked[i].valid()) iv[i] = interval(ranked[i], level);
  int next = 0;
  for (size_t lead = 0; lead < ranked.size(); ++lead) {
    if (!ranked[lead].valid() || group[lead]) continue;
    group[lead] = ++next;
    for (size_t j = lead + 1; j < ranked.size(); ++j) {
      if (!ranked[j].valid() || group[j]) continue;
      if (iv[j].low <= iv[lead].high && iv[lead].low <= iv[j].high) group[j] = next;
    }
  }
  return group;
}

namespace {

std::vector<size_t> outlook_order(std::span<const MachineOutlook> ms) {
  std::vector<size_t> order(ms.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Estimate& x = ms[a].outlook.estimate;
    const Estimate& y = ms[b].outlook.estimate;
    if (x.valid() != y.valid()) return x.valid();
    if (!x.valid()) return false;
    return x.odds < y.odds;
  });
  return order;
}

}  // namespace

void assign_groups(ParlourOutlook& p, const Options& opt) {
  p.order = outlook_order(p.machines);
  std::vector<Estimate> ranked;
  for (size_t i : p.order) ranked.push_back(p.machines[i].outlook.estimate);
  std::vector<int> g = ranking_groups(ranked, opt);
  for (size_t k = 0; k < p.order.size(); ++k) p.machines[p.order[k]].group = g[k];
}

ParlourOutlook parlour_outlook(std::span<const History> machines, std::span<const double> nominal,
                               uint32_t day, const Options& opt) {
  ParlourOutlook p;
  p.day = day;
  std::vector<std::vector<KeptClass>> kept = schedule_classes(machines, day, opt);
  p.machines.resize(machines.size());
  for (size_t m = 0; m < machines.size(); ++m) {
    const History& h = machines[m];
    MachineOutlook& x = p.machines[m];
    x.classes = std::move(kept[m]);
    x.outlook = outlook_for(h, day, x.classes, opt);
    if (day > 0) {
      const uint32_t from = day > static_cast<uint32_t>(opt.window) ? day - opt.window : 0;
      x.recent = estimate(h, from, day - 1, opt);
      x.whole = estimate(h, 0, day - 1, opt);
    }
    x.change = change(h, day, opt);
    if (m < nominal.size() && nominal[m] > 0) {
      x.nominal = nominal[m];
      x.recent_vs_nominal = versus_nominal(x.recent, nominal[m], opt);
      x.whole_vs_nominal = versus_nominal(x.whole, nominal[m], opt);
    }
  }
  assign_groups(p, opt);
  return p;
}

}  // namespace stats
