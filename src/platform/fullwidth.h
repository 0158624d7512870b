// Full-width ASCII (U+FF01 to U+FF5E), as a Japanese input method types
// digits and signs, read as the ASCII keys they stand for.
#pragma once
#include <string_view>

namespace platform {

/// How many bytes the character that begins with `lead` takes in the
/// console's encoding (Shift-JIS when `sjis`, otherwise UTF-8, or EUC in
/// an EUC locale); 1 for a byte that begins no longer character.
int char_len(unsigned char lead, bool sjis);

/// The ASCII code (0x21 to 0x7E) that the full-width character `ch` (its
/// bytes in the console's encoding) stands for, or -1 when `ch` is no
/// full-width ASCII character.
int fullwidth_ascii(std::string_view ch, bool sjis);

}  // namespace platform
