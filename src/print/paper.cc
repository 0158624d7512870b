#include "print/paper.h"

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace print {

namespace {

// CUPS gives sizes in hundredths of a millimetre.
double points(int hmm) { return hmm * 72.0 / 2540.0; }
// A sheet is a whole number of points in PostScript (A4 is 595 by 842), as
// the printers' own descriptions have it.
double sheet_points(int hmm) { return std::round(points(hmm)); }

constexpr double kMinMargin = 15 * 72 / 25.4;
constexpr double kFont = 10.5;        // points: the usual size of Japanese text
constexpr double kLineSpacing = 1.4;  // baseline to baseline, in font heights

// The size and margins of a media-col collection (media-size with
// x-dimension and y-dimension, media-*-margin); false without a size.
bool from_media_col(ipp_t* col, Paper& p) {
  ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
  if (!size) return false;
  ipp_t* s = ippGetCollection(size, 0);
  ipp_attribute_t* x = ippFindAttribute(s, "x-dimension", IPP_TAG_INTEGER);
  ipp_attribute_t* y = ippFindAttribute(s, "y-dimension", IPP_TAG_INTEGER);
  if (!x || !y || ippGetInteger(x, 0) <= 0 || ippGetInteger(y, 0) <= 0) return false;
  p.width = sheet_points(ippGetInteger(x, 0));
  p.height = sheet_points(ippGetInteger(y, 0));
  auto margin = [&](const char* name) {
    ipp_attribute_t* a = ippFindAttribute(col, name, IPP_TAG_INTEGER);
    return a ? points(std::max(0, ippGetInteger(a, 0))) : 0.0;
  };
  p.left = margin("media-left-margin");
  p.right = margin("media-right-margin");
  p.top = margin("media-top-margin");
  p.bottom = margin("media-bottom-margin");
  return true;
}

// Takes the printer's own form of the size of `p`, with its margins, where
// it has one within 2 mm: printers' descriptions round sizes to points in
// their own way (A5 is 420 or 421 points wide), and a sheet that differs
// from the printer's by a point gets scaled onto it.
void printers_own(cups_dest_t* dest, cups_dinfo_t* info, Paper& p) {
  const int width = int(std::lround(p.width * 2540 / 72)),
            length = int(std::lround(p.height * 2540 / 72));
  const int n = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
  int best = 401;  // the sum of both differences, in hundredths of a millimetre
  cups_size_t found{};
  for (int i = 0; i < n; ++i) {
    cups_size_t s;
    if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &s))
      continue;
    const int dw = std::abs(s.width - width), dl = std::abs(s.length - length);
    if (dw > 200 || dl > 200) continue;
    // Of one size, the form with margins: a borderless one needs a printer
    // that can print to the edge in that mode.
    const bool same = dw + dl == best;
    if (dw + dl < best || (same && s.left + s.right + s.top + s.bottom >
                                       found.left + found.right + found.top + found.bottom)) {
      best = dw + dl;
      found = s;
    }
  }
  if (best > 400) return;
  p.width = sheet_points(found.width), p.height = sheet_points(found.length);
  p.left = points(found.left), p.right = points(found.right);
  p.top = points(found.top), p.bottom = points(found.bottom);
}

}  // namespace

Paper a4() { return {595, 842, 0, 0, 0, 0}; }

bool paper_named(const std::string& name, Paper& paper) {
  pwg_media_t* m = pwgMediaForPWG(name.c_str());
  if (!m) m = pwgMediaForLegacy(name.c_str());
  if (!m) m = pwgMediaForPPD(name.c_str());
  if (!m || m->width <= 0 || m->length <= 0) return false;
  paper = {sheet_points(m->width), sheet_points(m->length), 0, 0, 0, 0};
  return true;
}

Paper default_paper() {
  Paper paper = a4();
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) return paper;
  // An option set with lpoptions goes with every job lp sends.
  bool chosen = false;
  for (const char* option : {"media", "PageSize"}) {
    const char* v = cupsGetOption(option, dest->num_options, dest->options);
    if (!v || chosen) continue;
    // "media" may list a size with a source or type: "A4,tray-1".
    std::stringstream ss(v);
    for (std::string part; !chosen && std::getline(ss, part, ',');)
      chosen = paper_named(part, paper);
  }
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    ipp_attribute_t* col = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media-col");
    Paper def;
    if (!chosen && col && from_media_col(ippGetCollection(col, 0), def)) {
      paper = def;  // the printer's default, as exactly as it gives it
    } else {
      ipp_attribute_t* media = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media");
      const char* name = media ? ippGetString(media, 0, nullptr) : nullptr;
      if (!chosen && name) paper_named(name, paper);
      printers_own(dest, info, paper);
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
  return paper;
}

bool default_paper_within(std::chrono::milliseconds wait, Paper& paper) {
  // Shared with the query's thread, which may outlive the call.
  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Paper paper;
  };
  auto answer = std::make_shared<Answer>();
  std::thread([answer] {
    Paper p = default_paper();
    std::lock_guard<std::mutex> lock(answer->m);
    answer->paper = p;
    answer->done = true;
    answer->cv.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lock(answer->m);
  if (!answer->cv.wait_for(lock, wait, [&] { return answer->done; })) return false;
  paper = answer->paper;
  return true;
}

Geometry fit(const Paper& p) {
  Geometry g;
  g.columns = kColumns;
  // No margin takes more than a quarter of the sheet, whatever it says.
  auto margin = [](double printer, double side) {
    return std::min(std::max(kMinMargin, printer), side / 4);
  };
  const double left = margin(p.left, p.width), right = margin(p.right, p.width);
  const double top = margin(p.top, p.height), bottom = margin(p.bottom, p.height);
  g.cell = std::min(kFont / 2, (p.width - left - right) / g.columns);
  g.font = 2 * g.cell;  // a full-width glyph is one em wide
  g.pitch = kLineSpacing * g.font;
  g.left = left + (p.width - left - right - g.columns * g.cell) / 2;
  g.top = top;
  g.lines = std::max(1, int(std::floor((p.height - top - bottom - g.font) / g.pitch)) + 1);
  return g;
}

}  // namespace print
