// The report page: well-formed, its charts drawn from the data, and
// shown by a real browser.
#include <expat.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lumi_data/report_page.h"
#include "stats/outlook.h"
#include "store/calendar.h"
#include "store/datafile.h"
#include "support/harness.h"

namespace lumi_data {
namespace {

using lumitest::sjis;

// Every element of the page with its attributes, in document order.
struct Element {
  std::string name;
  std::map<std::string, std::string> attr;
  std::string text;  // the text directly inside
};

struct Parsed {
  bool ok = false;
  std::string error;
  std::vector<Element> elements;
};

Parsed parse(const std::string& page) {
  Parsed p;
  std::vector<size_t> open;
  struct Ctx {
    Parsed* p;
    std::vector<size_t>* open;
  } ctx{&p, &open};
  XML_Parser x = XML_ParserCreate("UTF-8");
  XML_SetUserData(x, &ctx);
  XML_SetElementHandler(
      x,
      [](void* u, const XML_Char* name, const XML_Char** atts) {
        auto* c = static_cast<Ctx*>(u);
        Element e;
        e.name = name;
        for (int i = 0; atts[i]; i += 2) e.attr[atts[i]] = atts[i + 1];
        c->open->push_back(c->p->elements.size());
        c->p->elements.push_back(e);
      },
      [](void* u, const XML_Char*) { static_cast<Ctx*>(u)->open->pop_back(); });
  XML_SetCharacterDataHandler(x, [](void* u, const XML_Char* s, int len) {
    auto* c = static_cast<Ctx*>(u);
    if (!c->open->empty()) c->p->elements[c->open->back()].text.append(s, len);
  });
  p.ok = XML_Parse(x, page.data(), static_cast<int>(page.size()), 1) == XML_STATUS_OK;
  if (!p.ok)
    p.error = std::string(XML_ErrorString(XML_GetErrorCode(x))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(x));
  XML_ParserFree(x);
  return p;
}

bool has_class(const Element& e, const std::string& c) {
  auto it = e.attr.find("class");
  if (it == e.attr.end()) return false;
  std::istringstream ss(it->second);
  for (std::string w; ss >> w;)
    if (w == c) return true;
  return false;
}

// The elements of the chart of machine `m`.
std::vector<Element> chart_of(const Parsed& p, int m) {
  std::vector<Element> out;
  bool in = false;
  for (const Element& e : p.elements) {
    if (e.name == "svg")
      in = e.attr.count("data-machine") && e.attr.at("data-machine") == std::to_string(m);
    else if (in)
      out.push_back(e);
  }
  return out;
}

std::vector<std::pair<double, double>> points(const std::string& attr) {
  std::vector<std::pair<double, double>> v;
  std::istringstream ss(attr);
  for (std::string xy; ss >> xy;) {
    size_t c = xy.find(',');
    v.push_back({std::stod(xy.substr(0, c)), std::stod(xy.substr(c + 1))});
  }
  return v;
}

// Machine 3: a fixed history up to day 120 with a forecast for day 121;
// the charts cover days 100 .. 120.
//   100..104: 300 each; 105: holiday; 106: 2000; 107: 150; 108: no entry;
//   109..120: 300, 150 alternating.
// Machine 9 is named in Japanese and has no value at all.
struct Fixture {
  std::vector<int16_t> c3 = std::vector<int16_t>(300, store::no_entry);
  std::vector<int16_t> c9 = std::vector<int16_t>(300, store::no_entry);
  std::vector<Machine> ms;
  Fixture() {
    for (uint32_t d = 0; d < 100; ++d) c3[d] = d % 2 ? 300 : 150;
    for (uint32_t d = 100; d <= 104; ++d) c3[d] = 300;
    c3[105] = store::holiday;
    c3[106] = 2000;
    c3[107] = 150;
    for (uint32_t d = 109; d <= 120; ++d) c3[d] = d % 2 ? 300 : 150;
    std::string name9 = sjis("海物語<&>　ＳＰ");
    name9.resize(22, ' ');
    ms = {{3, "M3                    ", c3}, {9, name9, c9}};
  }
  std::string page() const {
    ReportRequest req;
    req.machines = ms;
    req.from = 100;
    req.to = 120;
    req.today = 120;
    req.k = 2;
    return html_report(req);
  }
};

TEST(HtmlReport, WellFormedWithOneChartPerMachineAndNamesInUtf8) {
  const std::string page = Fixture().page();
  Parsed p = parse(page);
  ASSERT_TRUE(p.ok) << p.error;
  int charts = 0;
  for (const Element& e : p.elements) {
    charts += e.name == "svg" && has_class(e, "chart");
    EXPECT_NE(e.name, "script");
    for (const char* a : {"src", "href"})
      if (e.attr.count(a)) {
        EXPECT_EQ(e.attr.at(a)[0], '#') << "fetches " << e.attr.at(a);
      }
  }
  EXPECT_EQ(charts, 2);
  EXPECT_NE(page.find("海物語&lt;&amp;&gt;　ＳＰ"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\"/>"), std::string::npos);
}

TEST(HtmlReport, ChartPointsFromTheData) {
  Fixture f;
  Parsed p = parse(f.page());
  ASSERT_TRUE(p.ok) << p.error;
  const std::vector<Element> c = chart_of(p, 3);
  std::vector<Element> lines, lone, holidays, forecasts, tomorrow;
  for (const Element& e : c) {
    if (e.name == "polyline" && has_class(e, "values")) lines.push_back(e);
    if (e.name == "circle" && has_class(e, "values")) lone.push_back(e);
    if (e.name == "rect" && has_class(e, "holiday")) holidays.push_back(e);
    if (e.name == "circle" && has_class(e, "forecast")) forecasts.push_back(e);
    if (e.name == "circle" && has_class(e, "tomorrow")) tomorrow.push_back(e);
  }
  // Broken at day 108 (no entry), not at day 105 (holiday).
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lone.empty());
  EXPECT_EQ(lines[0].attr["data-from"], "100");
  EXPECT_EQ(lines[1].attr["data-from"], "109");
  auto a = points(lines[0].attr["points"]), b = points(lines[1].attr["points"]);
  ASSERT_EQ(a.size(), 7u);  // 100..104, 106, 107
  ASSERT_EQ(b.size(), 12u);
  ASSERT_EQ(holidays.size(), 1u);
  EXPECT_EQ(holidays[0].attr["data-day"], "105");

  // One step a day; the holiday keeps its place.
  const double step = b[1].first - b[0].first;
  EXPECT_GT(step, 0);
  EXPECT_NEAR(a[5].first - a[4].first, 2 * step, 0.15);
  EXPECT_NEAR(b[0].first - a[6].first, 2 * step, 0.15);
  // 2000 stands above 999's place, not capped: a log scale, on which
  // 150 to 300 is as far as 1000 to 2000.
  const double y300 = a[0].second, y2000 = a[5].second, y150 = a[6].second;
  EXPECT_LT(y2000, y300);
  EXPECT_LT(y300, y150);
  EXPECT_NEAR(y150 - y300, (y300 - y2000) * std::log(2) / std::log(2000.0 / 300), 0.2);

  // The forecasts: one mark per day of the backtest with a value, placed
  // like the values.
  Options opt;
  opt.from = 100;
  opt.to = 120;
  opt.k = 2;
  Result bt = backtest(std::span(f.ms).first(1), opt);
  std::vector<std::string> want;
  for (const Trial& t : bt.machines[0].trials)
    if (t.forecast.value) want.push_back(std::to_string(t.day));
  std::vector<std::string> got;
  for (Element& e : forecasts) got.push_back(e.attr["data-day"]);
  EXPECT_EQ(got, want);
  ASSERT_FALSE(want.empty());
  // A forecast of 300 lies level with the values of 300.
  for (const Trial& t : bt.machines[0].trials) {
    if (t.forecast.value != 300) continue;
    for (Element& e : forecasts)
      if (e.attr["data-day"] == std::to_string(t.day)) {
        EXPECT_NEAR(std::stod(e.attr["cy"]), y300, 0.1);
      }
  }
  // Tomorrow's forecast, one step after the last day.
  ASSERT_EQ(tomorrow.size(), 1u);
  EXPECT_EQ(tomorrow[0].attr["data-day"], "121");
  EXPECT_NEAR(std::stod(tomorrow[0].attr["cx"]) - b.back().first, step, 0.15);

  // Machine 9, without values: a chart with nothing on it.
  for (const Element& e : chart_of(p, 9)) EXPECT_FALSE(has_class(e, "values")) << e.name;
}

// Runs `cmd` (a shell command line) and returns its standard output.
std::string capture(const std::string& cmd) { return lumitest::run_shell(cmd).out; }

TEST(HtmlReport, ShownByChromium) {
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) GTEST_SKIP() << "no " << chromium << " here";
  lumitest::Sandbox sb;
  sb.write("report.html", Fixture().page());
  const std::string profile = sb.path("profile");
  mkdir(profile.c_str(), 0700);
  std::string cmd = std::string("timeout 90 ") + chromium +
                    " --headless --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --user-data-dir=" +
                    profile;
  if (geteuid() == 0) cmd += " --no-sandbox";
  const std::string url = "file://" + sb.path("report.html");

  const std::string dom = capture(cmd + " --dump-dom " + url + " 2>/dev/null");
  EXPECT_EQ(lumitest::count(dom, "<svg class=\"chart\""), 2u) << dom.substr(0, 400);
  EXPECT_NE(dom.find("海物語"), std::string::npos);

  const std::string shot = sb.path("shot.png");
  capture(cmd + " --window-size=412,900 --screenshot=" + shot + " " + url + " 2>/dev/null");
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, shot.c_str())) << "no screenshot";
  img.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
  size_t dark = 0;
  for (unsigned char v : px) dark += v < 160;
  EXPECT_GT(dark, px.size() / 200) << "the screenshot is blank";
}

// A parlour's worth of hard charts: machine 5 swings from 1/150 to 1/7000
// (many round values in reach), machine 6 tops at 1/1016, just above
// 1/1000; machine 3 and 9 as in Fixture.
struct WideFixture {
  Fixture base;
  std::vector<int16_t> c5 = std::vector<int16_t>(300, store::no_entry);
  std::vector<int16_t> c6 = std::vector<int16_t>(300, store::no_entry);
  std::vector<Machine> ms;
  WideFixture() {
    const int16_t swing[] = {5000, 7000, 300, 150, 2000, 7000, 5000, 150};
    for (uint32_t d = 0; d <= 120; ++d) {
      c5[d] = swing[d % 8];
      c6[d] = d % 3 ? 120 : 400;
    }
    c6[110] = 1016;
    std::string big = "BIG_WAVE";
    big.resize(22, ' ');
    // Machine 7: 1/60 on dates ending in 7, about 1/300 otherwise.
    uint32_t noise = 1;
    for (uint32_t d = 0; d <= 120; ++d) {
      store::Ymd y = store::date(store::start + d);
      noise = noise * 1103515245 + 12345;  // no schedule in the other days
      c7[d] = y.day % 10 == 7 ? 60 : static_cast<int16_t>(270 + (noise >> 16) % 61);
    }
    ms = {base.ms[0],
          {5, big, c5},
          {6, "M6                    ", c6},
          base.ms[1],
          {7, "SCHEDULE              ", c7}};
  }
  std::vector<int16_t> c7 = std::vector<int16_t>(300, store::no_entry);
  // The statistics' outlook for day 121 from the values alone.
  stats::ParlourOutlook outlook() const {
    std::vector<stats::History> h;
    for (const Machine& m : ms) {
      stats::History x(m.col.size());
      for (size_t d = 0; d < m.col.size(); ++d) x[d].odds = m.col[d];
      h.push_back(std::move(x));
    }
    return stats::parlour_outlook(h, {}, 121);
  }
  std::string page(const stats::ParlourOutlook* o = nullptr) const {
    ReportRequest req;
    req.machines = ms;
    req.from = 100;
    req.to = 120;
    req.today = 120;
    req.k = 2;
    req.outlook = o;
    return html_report(req);
  }
};

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  bool meets(const Box& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
  bool holds(double px, double py) const {
    return px >= x && px <= x + w && py >= y && py <= y + h;
  }
};

// What a browser makes of the page in a viewport `width` px wide: the
// page is shown in a frame of that width (headless Chromium keeps its own
// window at least 500 px wide), with a script added to this copy only that
// measures it and hands the figures to the frame's parent, whose DOM is
// dumped. One line per thing measured: "chart M box", "tick M box",
// "label M box", "line M x,y ...", "row I box", "last I box".
std::vector<std::string> layout(const std::string& page, int width) {
  lumitest::Sandbox sb;
  const char* measure = R"(<script>
addEventListener('load', () => {
  const r = e => { const b = e.getBoundingClientRect();
    return [b.left, b.top, b.width, b.height].map(v => v.toFixed(1)).join(' '); };
  const out = [];
  document.querySelectorAll('svg.chart').forEach(s => {
    const m = s.dataset.machine, ctm = s.getScreenCTM();
    out.push('chart ' + m + ' ' + r(s));
    s.querySelectorAll('text.tick').forEach(t => out.push('tick ' + m + ' ' + r(t)));
    s.querySelectorAll('text.label').forEach(t => out.push('label ' + m + ' ' + r(t)));
    s.querySelectorAll('polyline.values').forEach(l => {
      const pts = [];
      for (const p of l.points) { const q = new DOMPoint(p.x, p.y).matrixTransform(ctm);
        pts.push(q.x.toFixed(1) + ',' + q.y.toFixed(1)); }
      out.push('line ' + m + ' ' + pts.join(' '));
    });
  });
  document.querySelectorAll('table.rank tr').forEach((tr, i) => {
    out.push('row ' + i + ' ' + r(tr));
    out.push('last ' + i + ' ' + r(tr.lastElementChild));
  });
  parent.postMessage(out.join('\n'), '*');
});
</script>)";
  std::string copy = page;
  copy.insert(copy.rfind("</body>"), measure);
  sb.write("report.html", copy);
  sb.write("frame.html",
           "<!DOCTYPE html><html><body style=\"margin:0\"><pre id=\"got\"></pre>"
           "<iframe src=\"report.html\" style=\"border:0\" width=\"" +
               std::to_string(width) +
               "\" height=\"4000\"></iframe><script>addEventListener('message', e => "
               "{document.getElementById('got').textContent = e.data;});</script></body></html>");
  const std::string profile = sb.path("profile");
  mkdir(profile.c_str(), 0700);
  std::string cmd =
      std::string("timeout 90 /usr/bin/chromium") +
      " --headless --disable-gpu --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --user-data-dir=" +
      profile + " --virtual-time-budget=5000 --window-size=" + std::to_string(width + 40) + ",900";
  if (geteuid() == 0) cmd += " --no-sandbox";
  const std::string dom =
      capture(cmd + " --dump-dom file://" + sb.path("frame.html") + " 2>/dev/null");
  std::vector<std::string> lines;
  size_t a = dom.find("<pre id=\"got\">"), b = dom.find("</pre>");
  if (a == std::string::npos || b == std::string::npos) return lines;
  std::istringstream ss(dom.substr(a + 14, b - a - 14));
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  return lines;
}

Box box_of(std::istringstream& ss) {
  Box b;
  ss >> b.x >> b.y >> b.w >> b.h;
  return b;
}

TEST(HtmlReport, ChartsAndRankingReadAtDeskAndPhoneWidths) {
  if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "no chromium here";
  WideFixture f;
  const stats::ParlourOutlook outlook = f.outlook();
  // The page as it was, and led by the outlook's ranking: a header and a
  // row per machine in each ranking.
  for (auto [page, want_rows] : {std::pair{f.page(), size_t{6}}, {f.page(&outlook), size_t{12}}})
    for (int width : {1280, 390}) {
      SCOPED_TRACE(std::to_string(width) + (want_rows > 6 ? " with the outlook" : ""));
      const std::vector<std::string> got = layout(page, width);
      ASSERT_FALSE(got.empty()) << "nothing measured";
      std::map<int, Box> charts;
      std::map<int, std::vector<Box>> ticks, labels;
      std::map<int, std::vector<std::vector<std::pair<double, double>>>> lines;
      std::vector<Box> rows, lasts;
      for (const std::string& l : got) {
        std::istringstream ss(l);
        std::string what;
        int n = 0;
        ss >> what >> n;
        if (what == "chart") charts[n] = box_of(ss);
        if (what == "tick") ticks[n].push_back(box_of(ss));
        if (what == "label") labels[n].push_back(box_of(ss));
        if (what == "row") rows.push_back(box_of(ss));
        if (what == "last") lasts.push_back(box_of(ss));
        if (what == "line") {
          std::string rest;
          std::getline(ss, rest);
          lines[n].push_back(points(rest));
        }
      }
      // Every chart the same size.
      ASSERT_EQ(charts.size(), 5u);
      for (auto& [m, b] : charts) {
        EXPECT_NEAR(b.w, charts[3].w, 0.5) << "chart " << m;
        EXPECT_NEAR(b.h, charts[3].h, 0.5) << "chart " << m;
        EXPECT_LE(b.x + b.w, width + 0.5) << "chart " << m;
      }
      // No value label over another, even with 1/150 .. 1/7000 in reach.
      EXPECT_GE(ticks[5].size(), 4u);
      for (auto& [m, t] : ticks)
        for (size_t i = 0; i < t.size(); ++i)
          for (size_t j = i + 1; j < t.size(); ++j)
            EXPECT_FALSE(t[i].meets(t[j])) << "chart " << m << " labels " << i << ", " << j;
      // Tomorrow's forecast label clear of the values' line.
      size_t labelled = 0;
      for (auto& [m, ls] : labels)
        for (const Box& b : ls) {
          ++labelled;
          for (const auto& line : lines[m])
            for (size_t i = 0; i + 1 < line.size(); ++i)
              for (int k = 0; k <= 20; ++k) {
                double px = line[i].first + (line[i + 1].first - line[i].first) * k / 20;
                double py = line[i].second + (line[i + 1].second - line[i].second) * k / 20;
                EXPECT_FALSE(b.holds(px, py)) << "chart " << m << " label on the line";
              }
        }
      EXPECT_GE(labelled, 1u);
      // The ranking: every row short, its last column wide enough to read.
      ASSERT_EQ(rows.size(), want_rows);
      for (size_t i = 0; i < rows.size(); ++i) {
        // The outlook's rows say more in their last column: two lines at a
        // desk, up to three under the figures on a phone.
        const bool more = want_rows > 6 && i < want_rows / 2;
        EXPECT_LE(rows[i].h, width < 500 ? (more ? 100 : 70) : (more ? 50 : 40)) << "row " << i;
        EXPECT_GE(lasts[i].w, width < 500 ? 0.6 * width : 100) << "row " << i;
      }
    }
}

// From the page itself: the axis reaches past the highest point, and every
// chart spans the same days.
TEST(HtmlReport, AxisAbovePointsAndOneRangeOfDays) {
  Parsed p = parse(WideFixture().page());
  ASSERT_TRUE(p.ok) << p.error;
  std::map<std::string, double> first_x;
  for (int m : {3, 5, 6}) {
    double top_grid = 1e9, top_point = 1e9;
    std::vector<std::string> dates;
    for (const Element& e : chart_of(p, m)) {
      if (e.name == "line" && has_class(e, "grid"))
        top_grid = std::min(top_grid, std::stod(e.attr.at("y1")));
      if (e.name == "polyline" && has_class(e, "values"))
        for (auto [x, y] : points(e.attr.at("points"))) top_point = std::min(top_point, y);
      if (e.name == "text" && !has_class(e, "tick") && !has_class(e, "label"))
        dates.push_back(e.text);
      if (e.name == "circle" && has_class(e, "tomorrow"))
        first_x["tomorrow " + std::to_string(m)] = std::stod(e.attr.at("cx"));
    }
    EXPECT_LE(top_grid, top_point) << "chart " << m;
    EXPECT_EQ(dates, (std::vector<std::string>{"1995/04/11", "1995/05/02"})) << "chart " << m;
  }
  // Machine 6's 1/1016 gets the 1/1500 line above it.
  bool has1500 = false;
  for (const Element& e : chart_of(p, 6)) has1500 |= e.name == "text" && e.text == "1/1500";
  EXPECT_TRUE(has1500);
  double cx = -1;
  for (auto& [k, x] : first_x) {
    if (cx < 0) cx = x;
    EXPECT_NEAR(x, cx, 0.05) << k;
  }
}

TEST(HtmlReport, AxisLabelsKeepTheirDistanceOnEveryScale) {
  for (double hi : {1000.0, 1016.0, 3000.0, 7000.0, 32767.0})
    for (double lo : {1.0, 20.0, 100.0}) {
      ChartScale sc = ChartScale::fit(0, 30, lo, hi);
      std::vector<double> t = sc.ticks();
      ASSERT_GE(t.size(), 2u) << lo << ".." << hi;
      EXPECT_GE(t.back(), hi) << lo << ".." << hi;
      EXPECT_LE(t.front(), lo) << lo << ".." << hi;
      for (size_t i = 0; i + 1 < t.size(); ++i)
        EXPECT_GE(sc.y(t[i]) - sc.y(t[i + 1]), ChartScale::label_gap) << t[i] << " " << t[i + 1];
    }
}

// Led by the outlook: its ranking first, each chart with the machine's
// recent interval and the days of its kept classes, and a sentence each.
TEST(HtmlReport, TheOutlookLeadsAndIsDrawnOnEveryChart) {
  WideFixture f;
  const stats::ParlourOutlook outlook = f.outlook();
  const std::string page = f.page(&outlook);
  Parsed p = parse(page);
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_NE(page.find("id=\"outlook\""), std::string::npos);
  EXPECT_LT(page.find("id=\"outlook\""), page.find("id=\"ranking\""));
  EXPECT_NE(page.find("パターン予想の順位"), std::string::npos);

  // Machine 7 has a schedule (which class is the engine's to say), and
  // the days of its kept classes are marked, no others.
  const stats::MachineOutlook& m7 = outlook.machines[4];
  ASSERT_FALSE(m7.classes.empty());
  std::vector<std::string> want, got;
  for (uint32_t d = 100; d <= 121; ++d)
    for (const stats::KeptClass& k : m7.classes)
      if (stats::contains(k.cls, d)) {
        want.push_back(std::to_string(d));
        break;
      }
  for (const Element& e : chart_of(p, 7))
    if (e.name == "rect" && has_class(e, "classday")) got.push_back(e.attr.at("data-day"));
  EXPECT_EQ(got, want);
  EXPECT_FALSE(want.empty());

  // The band: the recent estimate's interval, inside the plot.
  for (size_t i = 0; i < f.ms.size(); ++i) {
    const stats::Estimate& e = outlook.machines[i].recent;
    std::vector<Element> bands;
    for (const Element& x : chart_of(p, f.ms[i].number))
      if (x.name == "rect" && has_class(x, "band")) bands.push_back(x);
    SCOPED_TRACE(f.ms[i].number);
    if (!e.valid()) {
      EXPECT_TRUE(bands.empty());
      continue;
    }
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_NEAR(std::stod(bands[0].attr.at("data-low")), e.low, 0.06);
    const double y = std::stod(bands[0].attr.at("y")), h = std::stod(bands[0].attr.at("height"));
    EXPECT_GE(y, ChartScale::top - 0.05);
    EXPECT_LE(y + h, ChartScale::height - ChartScale::bottom + 0.05);
    EXPECT_GT(h, 0);
  }
  // One sentence per machine; the one without values says so.
  size_t sentences = 0;
  for (const Element& e : p.elements) sentences += e.name == "p" && has_class(e, "says");
  EXPECT_EQ(sentences, f.ms.size());
  EXPECT_NE(page.find("この台については何も言えません"), std::string::npos);
}

}  // namespace
}  // namespace lumi_data
