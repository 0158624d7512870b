#include "print/render.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/harness.h"
#include "support/print_check.h"

// Fontconfig keeps its caches to the end of the process on purpose, here as
// in lumi-print; the leak checker of a sanitizer build is not to report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace print {
namespace {

using lumitest::sjis;

// Renders `utf8` on A4 and has Ghostscript make a PDF of it, as CUPS does
// on its way to a PDF or raster printer.
struct Rendered {
  std::string dir, ps, pdf;
  explicit Rendered(const std::string& utf8, const Paper& paper = a4()) {
    char tmpl[] = "/tmp/lumiprint-XXXXXX";
    dir = mkdtemp(tmpl);
    ps = dir + "/out.ps", pdf = dir + "/out.pdf";
    const Geometry g = fit(paper);
    std::string out, error;
    EXPECT_TRUE(render(lay_out(utf8, g.columns, g.lines), paper, g, out, error)) << error;
    std::ofstream(ps, std::ios::binary) << out;
    if (!lumitest::have_ghostscript()) return;  // the test skips
    EXPECT_TRUE(lumitest::ps_to_pdf(ps, pdf));
  }
  ~Rendered() { std::filesystem::remove_all(dir); }
};

using lumitest::have_ghostscript;

TEST(Render, EveryCharacterStandsOnTheGrid) {
  if (!have_ghostscript())
    GTEST_SKIP() << "Ghostscript not installed (apt-get install ghostscript)";
  const std::string eq(78, '=');
  const std::string page1 = "\n《ルミナク台１号          》 予想日 2026/12/21\n" + eq +
                            "\nＢＥＳＴ１５   7日前  1日前  予想日  信頼度\n"
                            "実戦データ 1   1/280  -----   1/310   65.0%\n"
                            "ｶﾀｶﾅ ｶﾞｷﾞ ABC  ~\\|  ①②  ＡＢＣ\n" +
                            eq + "\n";
  const std::string page2 = "2/12/21  [1/350]  " + std::string(20, '*') + "\n";
  Rendered r(page1 + "\f" + page2 + "\f");
  ASSERT_EQ(lumitest::pdf_pages(r.pdf), 2);  // the last form feed starts no page
  const auto [w, h] = lumitest::pdf_page_size(r.pdf);
  EXPECT_EQ(w, 595);
  EXPECT_EQ(h, 842);
  std::vector<lumitest::PdfWord> words[2];
  for (const auto& word : lumitest::pdf_words(r.pdf)) words[word.page].push_back(word);
  lumitest::FoundGrid g1 = lumitest::expect_on_grid(words[0], lumitest::split_lines(sjis(page1)));
  lumitest::FoundGrid g2 = lumitest::expect_on_grid(words[1], lumitest::split_lines(sjis(page2)));
  // 80 columns of 10.5-point text in the middle of the sheet.
  EXPECT_NEAR(g1.cell, 5.25, 0.001);
  EXPECT_NEAR(g1.left, (595 - 80 * 5.25) / 2, 0.01);
  EXPECT_NEAR(g1.pitch, 14.7, 0.05);
  EXPECT_NEAR(g2.left, g1.left, 0.01);
  EXPECT_NEAR(g2.top, g1.top, 0.5);  // the second page starts at the top too
  EXPECT_GE(g1.top, 15 * 72 / 25.4 - 10.5);
}

TEST(Render, TheFontGoesWithTheDocument) {
  if (!have_ghostscript())
    GTEST_SKIP() << "Ghostscript not installed (apt-get install ghostscript)";
  Rendered r("日本語 ABC\n");
  const std::string fonts = lumitest::pdf_fonts(r.pdf);
  EXPECT_NE(fonts.find("+IPAGothic"), std::string::npos) << fonts;
  for (const std::string& line : lumitest::split_lines(fonts)) {
    if (line.find("IPAGothic") == std::string::npos) continue;
    EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;  // embedded, subset, Unicode
  }
  EXPECT_EQ(lumitest::squeezed_lines(lumitest::pdf_page_texts(r.pdf).at(0)),
            std::vector<std::string>{"日本語 ABC"});
}

TEST(Render, ManyDifferentCharactersKeepTheirText) {
  if (!have_ghostscript())
    GTEST_SKIP() << "Ghostscript not installed (apt-get install ghostscript)";
  // 800 kanji of the first JIS level, 36 to a line after its number: the
  // font goes out in several subsets (its ASCII glyphs, and at most 256
  // glyphs each), each a font of its own.
  std::string text;
  int n = 0;
  for (int lead = 0x88; lead <= 0x98 && n < 800; ++lead)
    for (int trail = 0x40; trail <= 0xFC && n < 800; ++trail) {
      if (trail == 0x7F || (lead == 0x88 && trail < 0x9F)) continue;
      if (n % 36 == 0) text += (n ? "\n" : "") + std::to_string(1000 + n / 36) + "# ";
      text += lumitest::utf8(std::string{char(lead), char(trail)});
      ++n;
    }
  text += "\n";
  Rendered r(text);
  std::string joined;
  for (const std::string& page : lumitest::pdf_page_texts(r.pdf)) joined += page;
  EXPECT_EQ(lumitest::squeezed_lines(joined), lumitest::squeezed_lines(text));
  std::vector<lumitest::PdfWord> words;
  for (const auto& w : lumitest::pdf_words(r.pdf))
    if (w.page == 0) words.push_back(w);
  lumitest::expect_on_grid(words, lumitest::split_lines(sjis(text)));
}

TEST(Render, WithoutTheFontNothingIsPrinted) {
  // A fontconfig that knows no fonts: any other font would print boxes or
  // break the grid, so the renderer says what is missing and gives nothing.
  char tmpl[] = "/tmp/lumiprint-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  const std::string out = lumitest::command_output("echo 日本 | FONTCONFIG_FILE=" + dir +
                                                   "/fonts.conf " LUMI_PRINT_BINARY " 2>" + dir +
                                                   "/err; echo status $?");
  EXPECT_EQ(out, "status 1\n");
  std::ifstream err(dir + "/err");
  std::string said((std::istreambuf_iterator<char>(err)), {});
  EXPECT_EQ(said,
            "lumi-print: the font IPAGothic is not installed (Debian: fonts-ipafont-gothic)\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace print
