#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// One conversion descriptor per direction, opened on first use.
iconv_t descriptor(bool to_cp932) {
  static iconv_t to = iconv_open("CP932", "UTF-8");
  static iconv_t from = iconv_open("UTF-8", "CP932");
  return to_cp932 ? to : from;
}

// Converts all of `in`; at a byte that does not convert, false, or with
// `lossy` a '?' in its place and on to the next byte.
bool convert(iconv_t cd, std::string_view in, std::string& out, bool lossy) {
  out.clear();
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.reserve(in.size() * 3 / 2 + 16);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char buf[8192];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, op - buf);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (!lossy) return false;
    out += '?';
    ++ip;
    --il;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* op = buf;
  size_t ol = sizeof buf;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1) && !lossy) return false;
  out.append(buf, op - buf);
  return true;
}

}  // namespace

bool utf8_to_cp932(std::string_view utf8, std::string& out) {
  return is_utf8(utf8) && convert(descriptor(true), utf8, out, false);
}

bool cp932_to_utf8(std::string_view sjis, std::string& out) {
  return convert(descriptor(false), sjis, out, false);
}

std::string cp932_to_utf8_lossy(std::string_view sjis) {
  std::string out;
  convert(descriptor(false), sjis, out, true);
  return out;
}

bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at a time: most text here is.
    if (i + 8 <= s.size()) {
      uint64_t w;
      memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char t = s[i + k];
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace platform
