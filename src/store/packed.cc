/*
 * Turns a byte string into a single zstd frame and back. pack leaves the content length in the
 * frame header, and packed_length reads it from there. unpack checks that length against the
 * caller's limit before it allocates the output, then requires the decompressed size to match it.
 */
#include "store/packed.h"

#include <zstd.h>

namespace store {

namespace {
// Fast, and within a few percent of the slowest level on these files.
constexpr int kLevel = 3;
constexpr unsigned char kMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};
}  // namespace

bool is_packed(std::string_view head) {
  if (head.size() < sizeof kMagic) return false;
  // Where char is signed, a byte such as 0xB5 would compare as negative without the cast.
  for (size_t i = 0; i < sizeof kMagic; ++i)
    if (static_cast<unsigned char>(head[i]) != kMagic[i]) return false;
  return true;
}

std::string pack(std::string_view bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), kLevel);
  // Only a buffer too small or an allocation can fail, and the bound rules
  // out the first.
  if (ZSTD_isError(n)) throw std::bad_alloc();
  out.resize(n);
  return out;
}

uint64_t packed_bound(uint64_t len) { return ZSTD_compressBound(len); }

int64_t packed_length(std::string_view head) {
  if (!is_packed(head)) return -1;
  unsigned long long n = ZSTD_getFrameContentSize(head.data(), head.size());
  // A length above INT64_MAX would turn negative in the cast, so it counts as not stated.
  if (n == ZSTD_CONTENTSIZE_UNKNOWN || n == ZSTD_CONTENTSIZE_ERROR || n > INT64_MAX) return -1;
  return static_cast<int64_t>(n);
}

platform::Status unpack(std::string_view packed, uint64_t limit, const std::string& shown,
                        std::string& bytes) {
  bytes.clear();
  int64_t len = packed_length(packed);
  if (len < 0 || static_cast<uint64_t>(len) > limit)
    return platform::Status::bad_data(shown + "は壊れています（圧縮の見出しが正しくありません）");
  // The first frame must span the whole input: bytes behind it make the sizes differ, and a cut
  // frame gives an error code, a huge size_t that cannot match.
  if (ZSTD_findFrameCompressedSize(packed.data(), packed.size()) != packed.size())
    return platform::Status::bad_data(shown +
                                      "は壊れています（圧縮したデータが途中で切れているか、"
                                      "後ろに余分なものがあります）");
  bytes.assign(static_cast<size_t>(len), '\0');
  size_t n = ZSTD_decompress(bytes.data(), bytes.size(), packed.data(), packed.size());
  if (ZSTD_isError(n) || n != bytes.size()) {
    // Drops partly restored content, so a failure leaves the output empty.
    bytes.clear();
    return platform::Status::bad_data(shown + "は壊れています（圧縮したデータを戻せません）");
  }
  return platform::Status::ok();
}

}  // namespace store
