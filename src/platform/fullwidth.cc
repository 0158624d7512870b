#include "platform/fullwidth.h"

#include <iconv.h>

#include "platform/encoding.h"

namespace platform {

int char_len(unsigned char lead, bool sjis) {
  if (sjis) return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
  if (console_is_euc())
    return lead == 0x8F ? 3 : lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE) ? 2 : 1;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

namespace {

// U+FF01..U+FF5E in UTF-8: EF BC 81..BF and EF BD 80..9E.
int from_utf8(std::string_view ch) {
  if (ch.size() != 3 || static_cast<unsigned char>(ch[0]) != 0xEF) return -1;
  unsigned b1 = static_cast<unsigned char>(ch[1]), b2 = static_cast<unsigned char>(ch[2]);
  if (b1 != 0xBC && b1 != 0xBD) return -1;
  if (b2 < 0x80 || b2 > 0xBF) return -1;
  unsigned cp = 0xF000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
  if (cp < 0xFF01 || cp > 0xFF5E) return -1;
  return static_cast<int>(cp - 0xFF01 + 0x21);
}

}  // namespace

int fullwidth_ascii(std::string_view ch, bool sjis) {
  if (!sjis && console_is_euc()) return from_utf8(console_to_utf8(ch));
  if (!sjis) return from_utf8(ch);
  if (ch.size() != 2) return -1;
  // CP932, as the console's Shift-JIS is read everywhere: it gives the
  // full-width minus and tilde their full-width code points.
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {ch[0], ch[1]}, out[8];
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
  return from_utf8(std::string_view(out, op - out));
}

}  // namespace platform
