// The zip container of a spreadsheet file and the XML parts inside it,
// read with a bound on everything a hostile file could inflate: each
// part's uncompressed bytes are counted as they come (a declared size is
// never trusted), and no part may declare a DTD, so no entity expands.
#pragma once
#include <expat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"

struct zip;

namespace lumi_data {

/// One XML part's reader: told of each element and of the text inside.
/// Names are local names (the namespace dropped), so prefixed and strict
/// files read alike.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void open(std::string_view name, const XML_Char** attrs) = 0;
  virtual void close(std::string_view name) = 0;
  virtual void text(std::string_view) {}

  /// Ends the parse; `why` (Shift-JIS) is what the caller is told.
  void fail(std::string why);
  const std::string& failure() const { return failure_; }

  /// The attribute with the local name `name`: one without a namespace,
  /// or with `namespaced` one with any namespace. Empty when absent.
  static std::string_view attr(const XML_Char** attrs, std::string_view name,
                               bool namespaced = false);

 private:
  friend class SheetZip;
  XML_Parser parser_ = nullptr;
  std::string failure_;
};

/// A zip archive held in memory.
class SheetZip {
 public:
  /// Opens `bytes` (which must outlive this object) as a zip archive.
  platform::Status open(std::string_view bytes);
  ~SheetZip();

  bool has(const std::string& part) const;
  /// The whole of a small part (at most `limit` bytes once uncompressed).
  platform::Status read(const std::string& part, uint64_t limit, std::string& out) const;
  /// Feeds the part to `h` through expat, at most `limit` uncompressed
  /// bytes of it.
  platform::Status parse(const std::string& part, uint64_t limit, XmlHandler& h) const;

 private:
  platform::Status stream(const std::string& part, uint64_t limit,
                          const std::function<bool(std::string_view)>& chunk) const;
  struct zip* za_ = nullptr;
};

}  // namespace lumi_data
