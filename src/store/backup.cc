#include "store/backup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>

#include "platform/lock.h"
#include "platform/newfile.h"
#include "store/image.h"

namespace store {

namespace {

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// LUMI.DAT as "LUMI" and ".DAT".
std::pair<std::string, std::string> split_name(const std::string& name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

bool digits(std::string_view s, size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789") == std::string_view::npos;
}

int num(std::string_view s) { return std::stoi(std::string(s)); }

// Reads a copy's name back: true with its time and number when `name` is
// one made for the data file `data_name`.
bool parse_copy_name(const std::string& data_name, const std::string& name, Copy& c) {
  auto [stem, ext] = split_name(data_name);
  std::string_view n(name);
  if (!n.starts_with(stem + "-") || !n.ends_with(ext)) return false;
  n = n.substr(stem.size() + 1, n.size() - stem.size() - 1 - ext.size());
  // YYYYMMDD-HHMMSS, then -N for the later copies of one second
  if (n.size() < 15 || !digits(n.substr(0, 8), 8) || n[8] != '-' || !digits(n.substr(9, 6), 6))
    return false;
  c.seq = 0;
  if (n.size() > 15) {
    std::string_view rest = n.substr(15);
    if (rest.size() < 2 || rest[0] != '-' || rest.size() > 5 ||
        !digits(rest.substr(1), rest.size() - 1) || rest[1] == '0')
      return false;
    c.seq = num(rest.substr(1));
  }
  c.when = {num(n.substr(0, 4)), num(n.substr(4, 2)),  num(n.substr(6, 2)),
            num(n.substr(9, 2)), num(n.substr(11, 2)), num(n.substr(13, 2))};
  c.name = name;
  return true;
}

auto order(const Copy& c) {
  const platform::LocalTime& t = c.when;
  return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, c.seq);
}

}  // namespace

std::string backup_dir(const std::string& data_path) {
  return platform::dir_of(data_path) + "/backup";
}

std::string copy_name(const std::string& data_name, const platform::LocalTime& t, int seq) {
  auto [stem, ext] = split_name(data_name);
  char stamp[64];
  snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
           t.minute, t.second);
  std::string name = stem + stamp;
  if (seq > 0) name += "-" + std::to_string(seq);
  return name + ext;
}

platform::Status list_copies(const std::string& data_path, const std::string& dir,
                             std::vector<Copy>& out) {
  out.clear();
  DIR* d = opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT) return platform::Status::ok();
    return platform::Status::sys(errno, "フォルダ" + shown_path(dir) + "を読めません");
  }
  const std::string data_name = base_of(data_path);
  while (dirent* e = readdir(d)) {
    Copy c;
    if (!parse_copy_name(data_name, e->d_name, c)) continue;
    c.path = dir + "/" + c.name;
    struct stat st;
    if (::stat(c.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    c.size = st.st_size;
    out.push_back(std::move(c));
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const Copy& a, const Copy& b) { return order(a) < order(b); });
  return platform::Status::ok();
}

platform::Status make_copy(const std::string& data_path, std::string_view bytes,
                           const std::string& dir, const platform::LocalTime& when,
                           std::string& made) {
  made.clear();
  if (::mkdir(dir.c_str(), 0755) == 0) {
    if (platform::Status s = platform::sync_dir(platform::dir_of(dir)); !s) return s;
  } else if (errno != EEXIST) {
    return platform::Status::sys(errno, "フォルダ" + shown_path(dir) + "を作れません");
  }
  const std::string data_name = base_of(data_path);
  std::vector<Copy> before;
  if (platform::Status s = list_copies(data_path, dir, before); !s) return s;
  // A copy made in the same second as others comes after them.
  int seq = 0;
  Copy now{"", "", when, 0, 0};
  for (const Copy& c : before) {
    Copy same = c;
    same.seq = 0;
    if (order(same) == order(now)) seq = std::max(seq, c.seq + 1);
  }
  platform::Status s = platform::create_new(
      dir, [&](int n) { return copy_name(data_name, when, seq + n); }, bytes, made);
  if (!s) return s;
  std::vector<Copy> all;
  if (list_copies(data_path, dir, all).is_ok() && all.size() > keep_copies) {
    for (size_t i = 0; i + keep_copies < all.size(); ++i)
      if (all[i].path != made) ::unlink(all[i].path.c_str());
    (void)platform::sync_dir(dir);
  }
  return platform::Status::ok();
}

}  // namespace store
