// Safety copies are kept compressed (zstd): a data file is mostly days
// without an entry, so a copy of years of figures takes a few hundred
// kilobytes instead of five megabytes, and many can be kept. Reading one
// never takes more memory than the data file it holds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace store {

/// Whether `head` (a file's first bytes) begins a zstd frame.
bool is_packed(std::string_view head);

/// `bytes` compressed, as one zstd frame that records their length.
std::string pack(std::string_view bytes);

/// The most a packed file holding `len` bytes can take on disk.
uint64_t packed_bound(uint64_t len);

/// The length `head` (at least the first 18 bytes of a packed file, or
/// all of it) says the file holds, or -1 when its frame does not say.
int64_t packed_length(std::string_view head);

/// `packed` (one whole frame) into `bytes`, at most `limit` bytes; a frame
/// that says nothing of its length, claims more than `limit`, does not
/// hold what it claims or is followed by anything is Fault::bad_data,
/// with `shown` naming the file in the message.
platform::Status unpack(std::string_view packed, uint64_t limit, const std::string& shown,
                        std::string& bytes);

}  // namespace store
