/*
 * Catches print jobs with small shell scripts in place of lp and the renderer, and checks
 * PostScript by measuring the PDF made from it. expect_printed converts the job with Ghostscript,
 * compares page count, font and text, then passes the words and their positions to expect_on_grid.
 * That fits a character grid to the words and checks each one against its line and columns in the
 * Shift-JIS report. A reading tool that fails gives an empty or marker result, which the
 * comparisons then reject.
 */
#include "print_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "harness.h"

namespace lumitest {

namespace {

// Keeps blanks and $ from the shell; the path itself must hold no single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string unescape(std::string s) {
  // "&amp;" comes last, so that "&amp;lt;" ends as the text "&lt;" and not as "<".
  for (auto [from, to] :
       {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, strlen(from), to);
  }
  return s;
}

// The bytes between the two ranges, 0xA0 to 0xDF, stand alone: half-width katakana are among them.
bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A word the report text puts on the grid: its line and columns.
struct Expected {
  int line, first, end;
  std::string text;  // UTF-8
};

// Columns are counted in bytes, because in Shift-JIS a half-width character is one byte and one
// column, a full-width one two of each. "予想 ab" gives 予想 at columns 0 to 4 and ab at 5 to 7, the
// end being the first column after the word.
std::vector<Expected> expected_words(const std::vector<std::string>& sjis_lines) {
  std::vector<Expected> v;
  for (int l = 0; l < int(sjis_lines.size()); ++l) {
    const std::string& s = sjis_lines[l];
    int column = 0;
    std::string word;
    int first = 0;
    // Has to run before `column` moves past the blank, or the word would end too far right.
    // Without a word it adds nothing, so runs of blanks do no harm.
    auto end_word = [&] {
      if (!word.empty()) v.push_back({l, first, column, utf8(word)});
      word.clear();
    };
    for (size_t i = 0; i < s.size();) {
      const size_t len = is_lead(s[i]) && i + 1 < s.size() ? 2 : 1;
      const std::string ch = s.substr(i, len);
      i += len;
      if (ch == " " || ch == "\x81\x40") {  // blanks, half and full width
        end_word();
      } else {
        if (word.empty()) first = column;
        word += ch;
      }
      column += int(len);
    }
    // A word that reaches the end of the line has no blank to close it.
    end_word();
  }
  return v;
}

// The least-squares line through (x, y): y = a + b * x.
std::pair<double, double> fit_line(const std::vector<std::pair<double, double>>& p) {
  // For (0, 10) and (2, 20) the sums are 2, 30, 4 and 40, so d = 4, b = (80 - 60) / 4 = 5 and a =
  // (30 - 10) / 2 = 10.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : p) sx += x, sy += y, sxx += x * x, sxy += x * y;
  const double n = double(p.size()), d = n * sxx - sx * sx;
  if (d == 0) return {n ? sy / n : 0, 0};  // one x only: no slope
  const double b = (n * sxy - sx * sy) / d;
  return {(sy - b * sx) / n, b};
}

}  // namespace

// Gives the PATH entry to pass in `env`; the sandbox's bin comes first, so this lp is found before
// a real one. The script adds its arguments to lp.args and saves its input under the first free
// number, lp.job1, lp.job2 and so on.
std::string stand_in_lp(const Sandbox& sb) {
  mkdir(sb.path("bin").c_str(), 0755);
  sb.write("bin/lp",
           "#!/bin/sh\necho \"$@\" >> \"$0.args\"\n"
           "n=1; while [ -e \"$0.job$n\" ]; do n=$((n+1)); done\ncat > \"$0.job$n\"\n");
  chmod(sb.path("bin/lp").c_str(), 0755);
  return "PATH=" + sb.path("bin") + ":/usr/bin:/bin";
}

// Stops at the first missing number and removes what it reads, so the script starts again at 1 and
// the next call gives only newer jobs.
std::vector<std::string> take_lp_jobs(const Sandbox& sb) {
  std::vector<std::string> jobs;
  for (int n = 1; sb.exists("bin/lp.job" + std::to_string(n)); ++n) {
    jobs.push_back(sb.read("bin/lp.job" + std::to_string(n)));
    std::remove(sb.path("bin/lp.job" + std::to_string(n)).c_str());
  }
  return jobs;
}

// Overwrites the copy of the renderer in the sandbox. tee passes the input on unchanged, so lp
// receives the report itself, and lumi-print.in gathers the input of all runs.
void stand_in_renderer(const Sandbox& sb) {
  sb.write("lumi-print", "#!/bin/sh\ntee -a \"$0.in\"\n");
  chmod(sb.path("lumi-print").c_str(), 0755);
}

bool have_ghostscript() { return system("gs --version >/dev/null 2>&1") == 0; }

// A missing tool and a failed one both give "", the same as a command that printed nothing.
std::string command_output(const std::string& command) {
  Outcome o = run_shell(command);
  return o.status == 0 ? o.out : "";
}

bool ps_to_pdf(const std::string& ps, const std::string& pdf) {
  return system(("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + quoted(pdf) +
                 " " + quoted(ps) + " </dev/null")
                    .c_str()) == 0;
}

std::vector<PdfWord> pdf_words(const std::string& pdf) {
  std::vector<PdfWord> words;
  const std::string out = command_output("pdftotext -bbox " + quoted(pdf) + " - 2>/dev/null");
  static const std::regex word(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">"
      "(.*)</word>");
  // Each page element comes before its words and raises this first, so pages count from 0.
  int page = -1;
  std::stringstream ss(out);
  for (std::string line; std::getline(ss, line);) {
    std::smatch m;
    if (line.find("<page ") != std::string::npos) ++page;
    if (std::regex_search(line, m, word))
      words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                       unescape(m[5])});
  }
  return words;
}

int pdf_pages(const std::string& pdf) {
  std::smatch m;
  const std::string info = command_output("pdfinfo " + quoted(pdf) + " 2>/dev/null");
  return std::regex_search(info, m, std::regex("Pages: *([0-9]+)")) ? std::stoi(m[1]) : -1;
}

std::pair<double, double> pdf_page_size(const std::string& pdf) {
  std::smatch m;
  const std::string info = command_output("pdfinfo " + quoted(pdf) + " 2>/dev/null");
  if (!std::regex_search(info, m, std::regex("Page size: *([0-9.]+) x ([0-9.]+) pts")))
    return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}

std::vector<std::string> pdf_page_texts(const std::string& pdf) {
  std::vector<std::string> pages;
  const std::string text = command_output("pdftotext -layout " + quoted(pdf) + " - 2>/dev/null");
  std::stringstream ss(text);
  // pdftotext ends every page with a form feed, so the last one leaves no empty extra page.
  for (std::string page; std::getline(ss, page, '\f');) pages.push_back(page);
  return pages;
}

std::string pdf_fonts(const std::string& pdf) {
  return command_output("pdffonts " + quoted(pdf) + " 2>/dev/null");
}

void expect_printed(const std::string& ps, const std::string& sjis_report) {
  ASSERT_TRUE(ps.starts_with("%!PS-Adobe-3.0\n")) << ps.substr(0, 200);
  // A failed ASSERT returns from the function at once; the destructor removes the folder on that
  // way out too.
  struct TempDir {
    std::string path;
    ~TempDir() { std::filesystem::remove_all(path); }
  } tmp{std::filesystem::temp_directory_path() / ("lumijob-" + std::to_string(getpid()))};
  std::filesystem::create_directories(tmp.path);
  const std::string dir = tmp.path;
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Ghostscript reads it.
  std::ofstream(dir + "/job.ps", std::ios::binary) << ps;
  const std::string pdf = dir + "/job.pdf";
  ASSERT_TRUE(ps_to_pdf(dir + "/job.ps", pdf));
  EXPECT_EQ(pdf_pages(pdf), 1);
  // A PDF names an embedded font subset with a tag and a plus sign before the font's name, so the
  // plus is part of the check.
  EXPECT_NE(pdf_fonts(pdf).find("+IPAGothic"), std::string::npos) << pdf_fonts(pdf);
  const std::vector<std::string> pages = pdf_page_texts(pdf);
  ASSERT_FALSE(pages.empty());
  // pdftotext chooses the number of blanks itself, so this compares only words and their order;
  // the grid check below covers positions.
  EXPECT_EQ(squeezed_lines(pages[0]), squeezed_lines(utf8(sjis_report)));
  std::vector<PdfWord> words;
  for (const PdfWord& w : pdf_words(pdf))
    if (w.page == 0) words.push_back(w);
  expect_on_grid(words, split_lines(sjis_report));
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) v.push_back(l);
  return v;
}

// Drops leading, trailing and repeated half-width blanks and lines left empty: "  a   b " becomes
// "a b". Full-width blanks stay.
std::vector<std::string> squeezed_lines(const std::string& text) {
  std::vector<std::string> v;
  for (std::string l : split_lines(text)) {
    std::string s;
    for (char c : l) {
      if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
      s += c;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (!s.empty()) v.push_back(s);
  }
  return v;
}

// Ghostscript keeps positions to about 1/50 point when a font size is not
// a round number; a character one column off is a whole cell (4 points or
// more) away.
constexpr double kTolerance = 0.05;

FoundGrid expect_on_grid(const std::vector<PdfWord>& found,
                         const std::vector<std::string>& sjis_lines) {
  FoundGrid g;
  std::vector<Expected> want = expected_words(sjis_lines);
  // In reading order: by line (the same top to within a point), then left to right.
  std::vector<PdfWord> words = found;
  std::stable_sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) {
    // Tops within one line can differ slightly between fonts; comparing them exactly would sort a
    // line by font instead of left to right.
    if (std::abs(a.y0 - b.y0) > 1) return a.y0 < b.y0;
    return a.x0 < b.x0;
  });
  std::vector<std::string> got_texts, want_texts;
  for (const PdfWord& w : words) got_texts.push_back(w.text);
  for (const Expected& e : want) want_texts.push_back(e.text);
  EXPECT_EQ(got_texts, want_texts);
  // Words and expectations are paired by index below, which means nothing unless both lists agree.
  if (got_texts != want_texts) return g;

  std::vector<std::pair<double, double>> xs, ys;
  for (size_t i = 0; i < words.size(); ++i) {
    // Both edges of a word go into the fit, so even a single word gives two different columns and
    // therefore a cell width.
    xs.push_back({want[i].first, words[i].x0});
    xs.push_back({want[i].end, words[i].x1});
    ys.push_back({want[i].line, words[i].y0});
  }
  std::tie(g.left, g.cell) = fit_line(xs);
  std::tie(g.top, g.pitch) = fit_line(ys);
  EXPECT_GT(g.cell, 0);
  // Words on one line give fit_line a single x and so a pitch of 0, which is no error.
  if (want.front().line != want.back().line) {
    EXPECT_GT(g.pitch, 0);
  }
  for (size_t i = 0; i < words.size(); ++i) {
    const Expected& e = want[i];
    SCOPED_TRACE("word \"" + e.text + "\" in line " + std::to_string(e.line) + ", columns " +
                 std::to_string(e.first) + " to " + std::to_string(e.end));
    // With left 40 and cell 4.5, a word at columns 5 to 7 must run from 62.5 to 71.5.
    EXPECT_NEAR(words[i].x0, g.left + e.first * g.cell, kTolerance);
    EXPECT_NEAR(words[i].x1, g.left + e.end * g.cell, kTolerance);
    // A word's top depends a little on its font's ascent, and the
    // characters of one line may come in two fonts.
    EXPECT_NEAR(words[i].y0, g.top + e.line * g.pitch, 0.5);
  }
  return g;
}

}  // namespace lumitest
