// The display cap of an odds value, shared by every report.
#pragma once
#include <cstdint>

namespace forecast {

/// `p` when at most 999, otherwise 999; reports never show more than
/// three digits. Zero and negative values come back unchanged.
inline int16_t pvalue(int16_t p) { return p <= 999 ? p : static_cast<int16_t>(999); }

}  // namespace forecast
