/*
 * Works out the console's encoding from the locale, once, and converts typed and shown text
 * between it and CP932 a character at a time. There are three cases: a Shift-JIS console, whose
 * bytes pass through; another codeset that iconv knows; and UTF-8 for the rest. `init_locale` sets
 * the flags and descriptors the conversions depend on, so each public function that uses them
 * calls it first. Text going out may be cut in the middle of a character, and `pending` carries
 * the half over to the next call.
 */
#include "platform/encoding.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>

namespace platform {

namespace {

bool locale_read = false;
bool sjis_console = false;
// A codeset other than Shift-JIS, UTF-8 and ASCII (EUC-JP, say): converted
// through iconv, its characters measured by the locale.
bool other_console = false;

// One iconv descriptor per direction, kept for the run.
iconv_t from_cp932 = reinterpret_cast<iconv_t>(-1);
// Both descriptors stay at -1 on a Shift-JIS console, where no conversion is done.
iconv_t to_cp932 = reinterpret_cast<iconv_t>(-1);

// The gap between the two ranges holds the one-byte half-width katakana, 0xA1 to 0xDF.
bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Trail bytes overlap ASCII letters and the backslash, so a pair has to be consumed together.
bool is_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Converts a whole small piece with `cd`; false when iconv refuses any of it.
bool conv(iconv_t cd, std::string_view in, std::string& out) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Back to the initial state: an earlier piece that failed may have left the descriptor in the
  // middle of a shift.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buf[64];
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf;
  size_t ol = sizeof buf;
  // Output beyond the 64 bytes of `buf` fails too (E2BIG), so longer texts cannot go through here.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
  // Writes the closing shift sequence a stateful codeset needs for the piece to stand alone.
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
  out.assign(buf, op - buf);
  return true;
}

int display_width(std::string_view utf8) {
  mbstate_t st{};
  wchar_t wc;
  size_t n = mbrtowc(&wc, utf8.data(), utf8.size(), &st);
  // Invalid, incomplete and NUL input give -1, which the caller's test for width 1 treats as no
  // padding.
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) return -1;
  return wcwidth(wc);
}

}  // namespace

void init_locale() {
  if (locale_read) return;
  locale_read = true;
  // Until this runs the process is in the C locale, and the codeset read next would not be the
  // user's.
  setlocale(LC_ALL, "");
  const char* cs = nl_langinfo(CODESET);
  for (const char* n : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI",
                        "SHIFT_JISX0213", "CSSHIFTJIS"}) {
    if (cs && strcasecmp(cs, n) == 0) sjis_console = true;
  }
  if (sjis_console) return;
  // ASCII (the C locale) cannot show the texts at all: UTF-8 is the better
  // guess at what the terminal shows. Any other codeset is the terminal's.
  bool utf8 = !cs || !*cs;
  for (const char* n : {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII"})
    if (cs && strcasecmp(cs, n) == 0) utf8 = true;
  if (!utf8) {
    from_cp932 = iconv_open(cs, "CP932");
    to_cp932 = iconv_open("CP932", cs);
    other_console =
        from_cp932 != reinterpret_cast<iconv_t>(-1) && to_cp932 != reinterpret_cast<iconv_t>(-1);
    // Both directions are needed. If just one opened, it is closed and UTF-8 is used instead.
    if (other_console) return;
    if (from_cp932 != reinterpret_cast<iconv_t>(-1)) iconv_close(from_cp932);
    if (to_cp932 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_cp932);
  }
  from_cp932 = iconv_open("UTF-8", "CP932");
  to_cp932 = iconv_open("CP932", "UTF-8");
}

bool console_is_sjis() {
  init_locale();
  return sjis_console;
}

bool console_is_euc() {
  init_locale();
  return other_console && strncasecmp(nl_langinfo(CODESET), "EUC", 3) == 0;
}

std::string console_to_utf8(std::string_view typed) {
  init_locale();
  if (!other_console) return "";
  // Opened on the first call that gets this far, after `init_locale` has set the locale whose
  // codeset it names.
  static iconv_t cd = iconv_open("UTF-8", nl_langinfo(CODESET));
  std::string out;
  if (cd == reinterpret_cast<iconv_t>(-1) || !conv(cd, typed, out)) return "";
  return out;
}

namespace {

// How many bytes the typed character at the start of `rest` takes in the
// console's encoding (not Shift-JIS), by its first byte in UTF-8 (possibly
// more than `rest` holds); 0 when the bytes begin no character.
size_t typed_len(std::string_view rest) {
  unsigned char c = rest[0];
  if (c < 0x80) return 1;
  if (other_console) {
    // A fresh state for each call, so that a bad character does not affect how the next is
    // measured.
    mbstate_t st{};
    size_t n = mbrlen(rest.data(), rest.size(), &st);
    return n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0 ? 0 : n;
  }
  // 0xE3 gives 3; a continuation byte (0x80 to 0xBF) cannot begin a character and gives 0.
  return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
}

// CP932 text in the console's encoding when that is not Shift-JIS.
std::string to_console(std::string_view sjis, bool pad_ambiguous, std::string* pending) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  std::string ch;
  for (size_t i = 0; i < sjis.size(); ++i) {
    unsigned char c = sjis[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    size_t len = 1;
    if (is_lead(c)) {
      // A lead byte at the very end is half a character: kept for the next call if the caller gave
      // `pending`, otherwise shown as '?'.
      if (i + 1 == sjis.size()) {
        if (pending) {
          *pending = std::string(1, static_cast<char>(c));
          break;
        }
        out += '?';
        continue;
      }
      if (!is_trail(static_cast<unsigned char>(sjis[i + 1]))) {
        // Just the lead byte is replaced. The next byte is read again on its own, so 0x81 0x0A
        // becomes '?' and the line feed survives.
        out += '?';
        continue;
      }
      len = 2;
    }
    if (!conv(from_cp932, sjis.substr(i, len), ch)) {
      out += '?';
      // A well-formed pair without a counterpart in the console's codeset becomes one '?', not
      // two.
      i += len - 1;
      continue;
    }
    out += ch;
    // A two-byte character fills two columns in Shift-JIS layouts; where the locale gives it one,
    // the blank keeps the columns aligned.
    if (len == 2 && pad_ambiguous && display_width(ch) == 1) out += ' ';
    i += len - 1;
  }
  return out;
}

}  // namespace

std::string cp932_to_console(std::string_view sjis, bool pad_ambiguous, std::string* pending) {
  init_locale();
  std::string in;
  if (pending && !pending->empty()) {
    in = *pending + std::string(sjis);
    pending->clear();
    // `sjis` now views `in`, which therefore has to live until the return. A pending 0x82 followed
    // by 0xA0 is one character again here.
    sjis = in;
  }
  if (sjis_console) return std::string(sjis);
  return to_console(sjis, pad_ambiguous, pending);
}

std::string visible(std::string_view sjis) {
  std::string s(sjis);
  for (char& c : s)
    if (is_control(static_cast<unsigned char>(c))) c = '?';
  return s;
}

// On false, `chars` may still hold the characters before the bad one.
bool console_to_cp932(std::string_view typed, std::vector<TypedChar>& chars) {
  init_locale();
  chars.clear();
  for (size_t i = 0; i < typed.size();) {
    unsigned char c = typed[i];
    // Tab and line feed are control bytes too and refuse the text.
    if (c < 0x20 || c == 0x7F) return false;
    size_t len = 1;
    if (sjis_console) {
      if (is_lead(c)) {
        if (i + 1 >= typed.size() || !is_trail(static_cast<unsigned char>(typed[i + 1])))
          return false;
        len = 2;
      } else if (c >= 0x80 && !(c >= 0xA1 && c <= 0xDF)) {
        // Refuses 0x80, 0xA0 and 0xFD to 0xFF, which are neither lead bytes nor half-width
        // katakana.
        return false;
      }
      chars.push_back({len, std::string(typed.substr(i, len))});
    } else {
      len = typed_len(typed.substr(i));
      if (len == 0 || i + len > typed.size()) return false;
      std::string ch;
      if (!conv(to_cp932, typed.substr(i, len), ch) || ch.empty()) return false;
      // `len` counts bytes as typed: あ from a UTF-8 console is 3, beside two CP932 bytes.
      chars.push_back({len, ch});
    }
    i += len;
  }
  return true;
}

std::string console_to_cp932_lossy(std::string_view typed) {
  init_locale();
  std::string out;
  for (size_t i = 0; i < typed.size();) {
    std::vector<TypedChar> one;
    size_t len = 1;
    unsigned char c = typed[i];
    // At least 1, so the loop moves on even at a byte that begins no character.
    if (!sjis_console)
      len = std::max<size_t>(typed_len(typed.substr(i)), 1);
    else if (is_lead(c))
      len = 2;
    len = std::min(len, typed.size() - i);
    // Each character goes through the strict conversion alone, so a failure costs one '?' and not
    // the rest of the text.
    if (console_to_cp932(typed.substr(i, len), one) && one.size() == 1)
      out += one[0].cp932;
    else
      out += '?';
    i += len;
  }
  return out;
}

std::string errtext(int e) {
  if (japanese_errors()) {
    std::string ja = japanese_errtext(e);
    if (!ja.empty()) return ja;
  }
  // `setlocale` has put the process in the user's locale; a separate C locale keeps these messages
  // in plain ASCII, which CP932 output can carry.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  if (c) return strerror_l(e, c);
  return "error " + std::to_string(e);
}

}  // namespace platform
