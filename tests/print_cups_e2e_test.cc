// Printing through a real CUPS: a scheduler of the test's own with a
// cups-pdf queue as its default printer, whose PDFs are read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cups_server.h"
#include "harness.h"
#include "print_check.h"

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
  std::string cmd;
  for (const std::string& e : cups.env()) cmd += e + " ";
  FILE* p = popen((cmd + "sh -c '" LUMI_PRINT_BINARY " | lp -s'").c_str(), "w");
  ASSERT_NE(p, nullptr);
  const std::string u = utf8(text);
  fwrite(u.data(), 1, u.size(), p);
  ASSERT_EQ(pclose(p), 0);
  std::vector<std::string> pdfs = cups.take_pdfs(1);
  ASSERT_EQ(pdfs.size(), 1u) << cups.error();
  EXPECT_EQ(pdf_pages(pdfs[0]), 1);
  EXPECT_GE(embedded_ipagothic(pdfs[0]), 1) << pdf_fonts(pdfs[0]);
  std::vector<PdfWord> words = pdf_words(pdfs[0]);
  expect_on_grid(words, split_lines(text));
}

}  // namespace
}  // namespace lumitest
