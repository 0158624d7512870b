// One page of a machine's history: twenty days, one line each.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "store/datafile.h"

namespace reference {

/// Days on one page.
inline constexpr int page_days = 20;

/// The page of machine `num` (0..65) of `data` for the days `top` to `top` + 19, as
/// Shift-JIS bytes: the name heading, then per day the date, the odds value
/// (capped at 999) and one star per full 17 of it, or "[-----]" for a day
/// with no value above 0; days past the data file's last are empty lines.
/// Nothing, after the store's message on the console, when the days cannot
/// be read.
std::optional<std::string> page(const store::DataFile& data, int16_t num, uint32_t top);

/// Writes the page to `sink` ("CON", "PRN" or a report file, which it
/// replaces); `page_feed` is "/L" for the printer. False when the page
/// could not be read or written (the reason has been shown).
bool history(const store::DataFile& data, const std::string& sink, int16_t num, uint32_t top,
             bool page_feed = false);

}  // namespace reference
