// Whole texts between UTF-8 and CP932 (the program's Shift-JIS), whatever
// the locale: for files written for, or read from, other programs.
#pragma once
#include <string>
#include <string_view>

namespace platform {

/// UTF-8 text as CP932; false (with `out` undefined) when it is not valid
/// UTF-8 or holds a character CP932 has not.
bool utf8_to_cp932(std::string_view utf8, std::string& out);
/// CP932 text as UTF-8; false when it is not valid CP932.
bool cp932_to_utf8(std::string_view sjis, std::string& out);
/// The same, with '?' for every byte that is no CP932 character.
std::string cp932_to_utf8_lossy(std::string_view sjis);
/// True when the bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);

}  // namespace platform
