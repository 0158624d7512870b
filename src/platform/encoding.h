// Conversion between the program's Shift-JIS (CP932) text and the
// console's encoding: the locale's codeset (Shift-JIS family unchanged,
// UTF-8, or any other iconv knows, such as EUC-JP), UTF-8 for ASCII and
// for a codeset iconv cannot convert.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Reads the locale (setlocale(LC_ALL, "")) once; later calls are free.
void init_locale();
/// True when the console's codeset is a Shift-JIS one.
bool console_is_sjis();
/// True when it is an EUC one (EUC-JP, say): a character is a byte below
/// 0x80, or a lead byte 0x8E (two bytes), 0x8F (three) or 0xA1..0xFE (two)
/// followed by bytes 0xA1..0xFE.
bool console_is_euc();
/// One character typed in a console that is neither Shift-JIS nor UTF-8,
/// as UTF-8; empty where it does not convert or the console is either.
std::string console_to_utf8(std::string_view typed);

/// Converts CP932 text for the console. With `pad_ambiguous`, a
/// double-byte character that the locale shows one column wide gets a
/// blank after it, so columns stay as wide as the bytes say. Bytes that
/// are no CP932 character come out as '?'. `pending` carries a lead byte
/// cut off at the end of one piece over to the next.
std::string cp932_to_console(std::string_view sjis, bool pad_ambiguous, std::string* pending);

/// True for a byte that would steer a terminal or a printer: below 0x20
/// other than line feed, and 0x7F.
inline bool is_control(unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

/// `sjis` with every control byte shown as '?', one column like the byte's
/// place. CP932 never uses such a byte as the second byte of a character,
/// so each one stands alone and is replaced alone; '?' (below 0x40) is no
/// second byte either, so a lead byte before it stays a broken character
/// and cannot join it.
std::string visible(std::string_view sjis);

/// One character of typed text: how many bytes it took in the console's
/// encoding, and its CP932 bytes.
struct TypedChar {
  size_t source_len;
  std::string cp932;
};
/// Splits text typed in the console's encoding into characters converted
/// to CP932. False when a character has no CP932 form, the bytes are not
/// valid text, or a control byte (below 0x20, or 0x7F) occurs.
bool console_to_cp932(std::string_view typed, std::vector<TypedChar>& chars);

/// Text in the console's encoding (a path, say) turned into CP932 for a
/// message; what does not convert becomes '?'.
std::string console_to_cp932_lossy(std::string_view typed);

/// The text of an errno value: English whatever the locale (lumi's
/// console), or Japanese once speak_japanese_errors was called (lumi-data),
/// the system's English text for an error the table does not hold.
std::string errtext(int e);
/// Makes errtext Japanese for the rest of the run.
void speak_japanese_errors();
bool japanese_errors();
/// The Japanese text of a common errno value; empty for the others.
std::string japanese_errtext(int e);

}  // namespace platform
