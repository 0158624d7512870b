// The display cap of an odds value, shared by every report.
#pragma once
#include <cstdint>

namespace store {

/// The largest odds value a report shows: three digits.
inline constexpr int16_t shown_max = 999;

/// `p` when at most 999, otherwise 999; reports never show more than
/// three digits. Zero and negative values come back unchanged.
inline int16_t pvalue(int16_t p) { return p <= shown_max ? p : shown_max; }

}  // namespace store
