// The data file's layout: one 132-byte day record for every day from
// 1995-01-01 to 2099-12-31, then the name area.
//
//   offset 0        total x 132 bytes   day records; day d at d x 132
//   offset 5062332  66 x 22 bytes       machine names 0..65, no separators
//   length 5063784
//
// A day record holds 66 signed 16-bit little-endian odds values, one per
// machine: N > 0 odds of 1/N, 0 the parlour's regular holiday, -1 no entry.
// A name is 22 bytes of Shift-JIS text; 22 underscores mark no name.
// lumi, lumi-data and the tests all read and write the file through what
// is described here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/calendar.h"

namespace store {

inline constexpr int machines = 66;
inline constexpr uint32_t record_size = 132;  // one value of two bytes per machine
inline constexpr int name_len = 22;
inline constexpr uint64_t names_offset = uint64_t{total} * record_size;
inline constexpr uint64_t names_size = uint64_t{machines} * name_len;
inline constexpr uint64_t file_size = names_offset + names_size;  // 5063784
inline constexpr char unnamed[] = "______________________";
inline constexpr int16_t holiday = 0;
inline constexpr int16_t no_entry = -1;
static_assert(sizeof unnamed == name_len + 1);
static_assert(file_size == 5063784);

/// Where day `day`'s record starts.
constexpr uint64_t record_offset(uint32_t day) { return uint64_t{day} * record_size; }
/// Where machine `m`'s value of day `day` lies.
constexpr uint64_t value_offset(uint32_t day, int m) {
  return record_offset(day) + 2 * static_cast<uint64_t>(m);
}
/// Where machine `m`'s name lies.
constexpr uint64_t name_offset(int m) { return names_offset + static_cast<uint64_t>(m) * name_len; }

/// One day record.
struct DayRecord {
  int16_t odds[machines];
};
static_assert(sizeof(DayRecord) == record_size);

/// One odds value from its two little-endian bytes, and back.
constexpr int16_t decode_odds(const unsigned char* two) {
  return static_cast<int16_t>(two[0] | (two[1] << 8));
}
constexpr void encode_odds(int16_t v, unsigned char* two) {
  const auto u = static_cast<uint16_t>(v);
  two[0] = static_cast<unsigned char>(u & 0xFF);
  two[1] = static_cast<unsigned char>(u >> 8);
}

/// Little-endian record bytes to and from `DayRecord`.
void decode(const unsigned char* bytes, DayRecord& r);
void encode(const DayRecord& r, unsigned char* bytes);

/// The content of a fresh data file: no entries, no names.
std::string fresh_content();

}  // namespace store
