/*
 * Copies the values of a set's named machines out of the data file's image, and separately loads
 * their histories. The file is held from the open until a named output has been looked at, and
 * everything after that works on the image in memory. Histories are optional: a failed load prints
 * a message and the run goes on.
 */
#include "lumi_data/machines_to_judge.h"

#include "lumi_data/output.h"

namespace lumi_data {

Judged judged(const store::Image& img, const MachineSet& set) {
  Judged j;
  for (int m = 0; m < store::machines; ++m) {
    if (!set[m] || !img.named(m)) continue;
    std::vector<int16_t> c(store::total);
    for (uint32_t d = 0; d < store::total; ++d) c[d] = img.value(d, m);
    j.cols.push_back(std::move(c));
  }
  size_t i = 0;
  // The same filter as above keeps i in step with the columns. Each machine's column views its
  // vector in j.cols, which must outlive it.
  for (int m = 0; m < store::machines; ++m) {
    if (!set[m] || !img.named(m)) continue;
    j.machines.push_back({static_cast<int16_t>(m), std::string(img.name(m)), j.cols[i++]});
  }
  return j;
}

platform::Status load_to_judge(const Context& ctx, const MachineSet& set, const std::string& out,
                               ToJudge& in) {
  if (platform::Status s = ctx.open(platform::Lock::shared, in.held); !s) return s;
  in.today = ctx.today();
  if (in.today < 0) return platform::Status::bad_data("今日の日付が 1995-01-01 より前です");
  if (!out.empty()) {
    if (platform::Status s = prepare_output(out, in.held, in.target); !s) return s;
  }
  in.held.file.reset();  // all of it is in memory: lumi may go on
  in.judged = judged(in.held.image, set);
  if (in.judged.machines.empty()) return platform::Status::bad_data("名前のある台がありません");
  return platform::Status::ok();
}

Histories histories_of(const Context& ctx, const Judged& j) {
  Histories h;
  platform::Status s = load_histories(ctx.data_path(), j.machines, h);
  if (!s) err(s.message() + "\n日ごとの値だけで続けます\n");
  return h;
}

}  // namespace lumi_data
