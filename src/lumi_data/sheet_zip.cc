/*
 * Opens a zip archive held in memory with libzip and streams its parts in pieces of up to 64 KiB,
 * counting the uncompressed bytes against a limit. read() gathers the pieces in a string, while
 * parse() feeds them to expat, whose C callbacks forward to an XmlHandler. open() has to succeed
 * before has(), read() or parse() is called, since they work on the archive it leaves in za_. A
 * handler ends its parse with fail(), and parse() turns the reason it recorded into the returned
 * status.
 */
#include "lumi_data/sheet_zip.h"

#include <zip.h>

#include <cstring>
#include <memory>

namespace lumi_data {

namespace {

// Between a namespace and the local name in expat's names; no name holds it.
constexpr XML_Char kSeparator = '\x01';

// A name without a namespace holds no separator and comes back whole. The result points into
// expat's own string, so a handler that keeps it has to copy it.
std::string_view local(const XML_Char* name) {
  std::string_view n(name);
  size_t at = n.rfind(kSeparator);
  return at == std::string_view::npos ? n : n.substr(at + 1);
}

// A part's name as a message shows it: the name comes from the file.
std::string in_part(const std::string& part) {
  std::string shown;
  // A blank becomes '?' too, as does every byte of a multibyte character.
  for (char c : part.substr(0, 80)) shown += c > 0x20 && c < 0x7F ? c : '?';
  return "表計算ファイルの " + shown + " ";
}

}  // namespace

void XmlHandler::fail(std::string why) {
  // The first reason wins: expat can still deliver a callback after XML_StopParser, and a later
  // failure would hide the cause.
  if (failure_.empty()) failure_ = std::move(why);
  if (parser_) XML_StopParser(parser_, XML_FALSE);
}

std::string_view XmlHandler::attr(const XML_Char** attrs, std::string_view name, bool namespaced) {
  for (const XML_Char** a = attrs; a[0]; a += 2) {
    std::string_view full(a[0]);
    // With `namespaced` an r:id is found whatever its prefix or URI, and a plain id on the same
    // element is passed over.
    bool has_ns = full.find(kSeparator) != std::string_view::npos;
    if (has_ns == namespaced && local(a[0]) == name) return a[1];
  }
  return {};
}

platform::Status SheetZip::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (src) {
    za_ = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // libzip takes over the source only when opening succeeds; after a failure it is still ours to
    // free.
    if (!za_) zip_source_free(src);
  }
  // Copied before zip_error_fini, which may release the text.
  std::string why = zip_error_strerror(&error);
  zip_error_fini(&error);
  if (!za_)
    return platform::Status::bad_data("zip ファイルとして読めません（" + why +
                                      "）。表計算ソフトで保存し直してください");
  return platform::Status::ok();
}

SheetZip::~SheetZip() {
  if (za_) zip_discard(za_);
}

bool SheetZip::has(const std::string& part) const {
  return zip_name_locate(za_, part.c_str(), 0) >= 0;
}

platform::Status SheetZip::stream(const std::string& part, uint64_t limit,
                                  const std::function<bool(std::string_view)>& chunk) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(za_, part.c_str(), 0, &st) != 0)
    return platform::Status::bad_data(in_part(part) + "がありません");
  const std::string too_big = in_part(part) + "は展開すると大きすぎます（" +
                              std::to_string(limit >> 20) +
                              " MiB まで）。壊れているか、表計算ファイルではありません";
  // A large declared size only saves the work of unpacking; a small or absent one proves nothing,
  // so the loop below counts for itself.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return platform::Status::bad_data(too_big);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen(za_, part.c_str(), 0), zip_fclose);
  if (!f)
    return platform::Status::bad_data(in_part(part) + "が読めません（" +
                                      zip_error_strerror(zip_get_error(za_)) + "）");
  std::string buf(1 << 16, '\0');
  uint64_t total = 0;
  while (true) {
    zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0)
      return platform::Status::bad_data(in_part(part) + "が読めません（" +
                                        zip_error_strerror(zip_file_get_error(f.get())) + "）");
    if (n == 0) return platform::Status::ok();
    // Counted before the piece is handed on, so `chunk` gets at most `limit` bytes in total: with
    // 1 MiB, 16 full pieces pass and a 17th is refused.
    total += static_cast<uint64_t>(n);
    if (total > limit) return platform::Status::bad_data(too_big);
    if (!chunk(std::string_view(buf.data(), static_cast<size_t>(n))))
      return platform::Status::ok();  // the reader has what it wants, or failed
  }
}

platform::Status SheetZip::read(const std::string& part, uint64_t limit, std::string& out) const {
  out.clear();
  return stream(part, limit, [&](std::string_view c) {
    out += c;
    return true;
  });
}

namespace {

struct Parser {
  XML_Parser p;
  ~Parser() { XML_ParserFree(p); }
};

void XMLCALL on_open(void* data, const XML_Char* name, const XML_Char** attrs) {
  static_cast<XmlHandler*>(data)->open(local(name), attrs);
}
void XMLCALL on_close(void* data, const XML_Char* name) {
  static_cast<XmlHandler*>(data)->close(local(name));
}
void XMLCALL on_text(void* data, const XML_Char* s, int len) {
  static_cast<XmlHandler*>(data)->text(std::string_view(s, static_cast<size_t>(len)));
}
// Spreadsheet parts never declare a DTD: one is refused before any entity
// in it could be defined, let alone expanded.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlHandler*>(data)->fail("DTD");
}

}  // namespace

platform::Status SheetZip::parse(const std::string& part, uint64_t limit, XmlHandler& h) const {
  Parser parser{XML_ParserCreateNS("UTF-8", kSeparator)};
  if (!parser.p) return platform::Status::of(platform::Fault::sys, 0, "メモリが足りません");
  XML_SetUserData(parser.p, &h);
  XML_SetElementHandler(parser.p, on_open, on_close);
  XML_SetCharacterDataHandler(parser.p, on_text);
  XML_SetStartDoctypeDeclHandler(parser.p, on_doctype);
  XML_SetParamEntityParsing(parser.p, XML_PARAM_ENTITY_PARSING_NEVER);
  h.parser_ = parser.p;
  h.failure_.clear();
  bool xml_error = false;
  auto feed = [&](std::string_view c, bool last) {
    if (XML_Parse(parser.p, c.data(), static_cast<int>(c.size()), last) == XML_STATUS_OK)
      return true;
    // XML_Parse also reports an error when a handler called fail(); only without a recorded reason
    // is the XML itself broken.
    xml_error = h.failure().empty();
    return false;
  };
  platform::Status s = stream(part, limit, [&](std::string_view c) { return feed(c, false); });
  // The empty last call tells expat that the input is over, which is how a document cut off inside
  // an element gets noticed.
  if (s && !xml_error && h.failure().empty()) feed({}, true);
  h.parser_ = nullptr;
  if (!s) return s;
  if (h.failure() == "DTD")
    return platform::Status::bad_data(
        in_part(part) + "に DTD があります。表計算ファイルが持たないものなので読みません");
  if (!h.failure().empty()) return platform::Status::bad_data(in_part(part) + h.failure());
  if (xml_error)
    return platform::Status::bad_data(
        in_part(part) + "の " + std::to_string(XML_GetCurrentLineNumber(parser.p)) +
        " 行目が XML として読めません（" + XML_ErrorString(XML_GetErrorCode(parser.p)) + "）");
  return platform::Status::ok();
}

}  // namespace lumi_data
