// Printing through a real CUPS: a scheduler of the test's own with a
// cups-pdf queue as its default printer, whose PDFs are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "support/cups_server.h"
#include "support/harness.h"
#include "support/print_check.h"

namespace lumitest {
namespace {

#define START_CUPS(server)                                                 \
  CupsServer server;                                                       \
  if (!server.skip_reason().empty()) GTEST_SKIP() << server.skip_reason(); \
  ASSERT_EQ(server.error(), "")

// The fonts of a PDF that are IPAGothic, embedded, and carry their text.
int embedded_ipagothic(const std::string& pdf) {
  int n = 0;
  for (const std::string& line : split_lines(pdf_fonts(pdf)))
    if (line.find("+IPAGothic") != std::string::npos &&
        line.find(" yes yes yes ") != std::string::npos)
      ++n;
  return n;
}

TEST(PrintCups, TheRendererOutputPrintsOnTheGrid) {
  START_CUPS(cups);
  const std::string text =
      sjis("\n《ルミナク台１号          》\n\nＢＥＳＴ１５   7日前\n実戦データ 1   1/280\n");
  const Outcome printed = run_command({.exe = "sh",
                                       .args = {"-c", LUMI_PRINT_BINARY " | lp -s"},
                                       .env = cups.env(),
                                       .input = utf8(text)});
  ASSERT_EQ(printed.status, 0) << printed.err;
  std::vector<std::string> pdfs = cups.take_pdfs(1);
  ASSERT_EQ(pdfs.size(), 1u) << cups.error();
  EXPECT_EQ(pdf_pages(pdfs[0]), 1);
  EXPECT_GE(embedded_ipagothic(pdfs[0]), 1) << pdf_fonts(pdfs[0]);
  std::vector<PdfWord> words = pdf_words(pdfs[0]);
  expect_on_grid(words, split_lines(text));
}

// Days of odds for two named machines up to today, a holiday every ninth day.
std::string dat_with_history() {
  std::string dat = fresh_dat();
  for (int m : {5, 7})
    for (uint32_t d = kTodayNo - 120; d <= kTodayNo; ++d)
      set_value(dat, d, m, d % 9 == 0 ? 0 : int16_t(150 + (d * 37 + m * 11) % 850));
  set_name(dat, 5, sjis("ルミナク台１号"));
  set_name(dat, 7, sjis("海物語ＳＰ"));
  return dat;
}

// A printed report as cups-pdf made it: one A4 sheet (or the paper
// asked for) with IPAGothic in it, whose text is the report's, every word
// on the grid of 80 columns of 10.5-point cells in the middle of the sheet
// (smaller cells where 80 of those do not fit between margins of 15 mm).
void expect_report(const std::string& pdf, const std::string& report, double width = 595,
                   double height = 842) {
  SCOPED_TRACE(pdf);
  EXPECT_EQ(pdf_pages(pdf), 1);
  EXPECT_EQ(pdf_page_size(pdf), std::make_pair(width, height));
  EXPECT_GE(embedded_ipagothic(pdf), 1) << pdf_fonts(pdf);
  const std::vector<std::string> pages = pdf_page_texts(pdf);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(squeezed_lines(pages[0]), squeezed_lines(utf8(report)));
  const FoundGrid g = expect_on_grid(pdf_words(pdf), split_lines(report));
  const double cell = std::min(5.25, (width - 2 * 15 * 72 / 25.4) / 80);
  EXPECT_NEAR(g.cell, cell, 0.001);
  EXPECT_NEAR(g.left, (width - 80 * cell) / 2, 0.01);
}

TEST(PrintCups, ReportsFromLumiComeOutRight) {
  START_CUPS(cups);
  Sandbox sb;
  sb.write("LUMI.DAT", dat_with_history());
  // The reports as the program files them.
  ASSERT_EQ(sb.run("4\n5\n6\n7\n\n6\n").status, 0);
  const std::string page5 = sb.read("LUMI.005");
  ASSERT_EQ(sb.run("5\n5\n\n\n4\n5\n\n6\n").status, 0);
  const std::string report5 = sb.read("LUMI.005");
  ASSERT_EQ(sb.run("5\n7\n\n\n4\n5\n\n6\n").status, 0);
  const std::string report7 = sb.read("LUMI.007");
  ASSERT_NE(report5.find(sjis("《ルミナク台１号")), std::string::npos);
  ASSERT_NE(report5.find(sjis("ＢＥＳＴ１５")), std::string::npos);

  struct Case {
    const char* what;
    const char* keys;
    std::vector<std::string> args;
    std::vector<std::string> reports;
  } cases[] = {
      {"history page", "4\n5\n5\n7\n\n6\n", {}, {page5}},
      {"history page, /L", "4\n5\n5\n7\n\n6\n", {"/L"}, {page5}},
      {"forecast", "5\n5\n\n\n3\n5\n\n6\n", {}, {report5}},
      {"forecast, /L", "5\n5\n\n\n3\n5\n\n6\n", {"/L"}, {report5}},
      {"all machines, /L", "5\n66\n\n\n1\n\n6\n", {"/L"}, {report5, report7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = sb.run(c.keys, kToday, c.args, cups.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(sjis("プリンタに出力できません")), std::string::npos) << utf8(r.out);
    // Each report a job, and each job one sheet.
    std::vector<std::string> pdfs = cups.take_pdfs(c.reports.size());
    ASSERT_EQ(pdfs.size(), c.reports.size()) << cups.error();
    for (size_t i = 0; i < pdfs.size(); ++i) expect_report(pdfs[i], c.reports[i]);
  }
}

TEST(PrintCups, TheBest15HeadingStandsOverItsColumns) {
  START_CUPS(cups);
  Sandbox sb;
  sb.write("LUMI.DAT", dat_with_history());
  ASSERT_EQ(sb.run("5\n5\n\n\n3\n5\n\n6\n", kToday, {}, cups.env()).status, 0);
  std::vector<std::string> pdfs = cups.take_pdfs(1);
  ASSERT_EQ(pdfs.size(), 1u) << cups.error();
  std::vector<PdfWord> words = pdf_words(pdfs[0]);
  // The heading's words and the first row's, left to right.
  auto line_of = [&](const std::string& first) {
    std::vector<PdfWord> line;
    for (const PdfWord& w : words)
      if (w.text == first) {
        for (const PdfWord& v : words)
          if (std::abs(v.y0 - w.y0) < 1) line.push_back(v);
        break;
      }
    std::sort(line.begin(), line.end(), [](auto& a, auto& b) { return a.x0 < b.x0; });
    return line;
  };
  std::vector<PdfWord> head = line_of("ＢＥＳＴ１５"), row = line_of("実戦データ");
  ASSERT_EQ(head.size(), 10u);  // ＢＥＳＴ１５, 7日前 ... 1日前, 予想日, 信頼度
  ASSERT_EQ(row.size(), 11u);  // 実戦データ, 1, seven values, the following value, the reliability
  // "ＢＥＳＴ１５" is twelve columns wide: the first value column starts
  // three blanks after it, at column 15, under "7日前".
  EXPECT_NEAR(head[0].x1 - head[0].x0, 12 * 5.25, 0.01);
  for (int i = 1; i <= 8; ++i) EXPECT_NEAR(head[i].x0, row[i + 1].x0 - (i == 8 ? 5.25 : 0), 0.01);
}

TEST(PrintCups, ThePaperSetForThePrinterIsUsed) {
  START_CUPS(cups);
  Sandbox sb;
  sb.write("LUMI.DAT", dat_with_history());
  ASSERT_EQ(sb.run("5\n5\n\n\n4\n5\n\n6\n").status, 0);
  const std::string report5 = sb.read("LUMI.005");
  struct {
    const char* what;
    const char* command;  // how the paper is set
    bool admin;
    double width, height;
  } cases[] = {
      {"the printer's default", "lpadmin -p QUEUE -o PageSize=Letter", true, 612, 792},
      {"the user's choice over it", "lpoptions -o media=A5", false, 421, 595},  // as its PPD has it
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string command = c.command;
    if (size_t at = command.find("QUEUE"); at != std::string::npos)
      command.replace(at, 5, cups.queue());
    if (c.admin)
      ASSERT_TRUE(cups.admin(command));
    else
      cups.client(command);
    ASSERT_EQ(sb.run("5\n5\n\n\n3\n5\n\n6\n", kToday, {}, cups.env()).status, 0);
    std::vector<std::string> pdfs = cups.take_pdfs(1);
    ASSERT_EQ(pdfs.size(), 1u) << cups.error();
    expect_report(pdfs[0], report5, c.width, c.height);
  }
}

}  // namespace
}  // namespace lumitest
