// Printing as the tests see it: stand-ins for lp and the renderer, and
// printed pages read back with poppler's tools (pdftotext, pdfinfo,
// pdffonts) to check that their text stands on a fixed grid of cells.
#pragma once
#include <string>
#include <vector>

namespace lumitest {

class Sandbox;

/// A stand-in lp in the folder bin of `sb`, which keeps each job it takes
/// (bin/lp.job1, bin/lp.job2, ...) and the arguments of each (a line of
/// bin/lp.args). Gives the PATH entry that puts it first.
std::string stand_in_lp(const Sandbox& sb);
/// The jobs the stand-in lp took, in order; forgets them.
std::vector<std::string> take_lp_jobs(const Sandbox& sb);
/// Puts a stand-in in place of the renderer beside lumi: it hands its
/// input on unchanged and adds it to lumi-print.in.
void stand_in_renderer(const Sandbox& sb);

/// True when Ghostscript is installed.
bool have_ghostscript();

/// The standard output of a shell command; empty when it fails.
std::string command_output(const std::string& command);

/// A PostScript file turned into a PDF by Ghostscript, as CUPS does;
/// false when Ghostscript is missing or fails.
bool ps_to_pdf(const std::string& ps, const std::string& pdf);

/// One word as pdftotext -bbox finds it, in points from the top left.
struct PdfWord {
  int page;  // from 0
  double x0, y0, x1, y1;
  std::string text;  // UTF-8
};
std::vector<PdfWord> pdf_words(const std::string& pdf);
int pdf_pages(const std::string& pdf);
/// The width and height of the first page in points, from pdfinfo.
std::pair<double, double> pdf_page_size(const std::string& pdf);
/// The text of pdftotext -layout, page by page.
std::vector<std::string> pdf_page_texts(const std::string& pdf);
/// The font list of pdffonts.
std::string pdf_fonts(const std::string& pdf);

/// The lines of `text` with every run of blanks made one blank, blanks at
/// either end taken off and empty lines left out: what pdftotext -layout
/// can be held to.
std::vector<std::string> squeezed_lines(const std::string& text);

/// The grid the words were found on.
struct FoundGrid {
  double left = 0, cell = 0;  // column c's left edge is left + c * cell
  double top = 0, pitch = 0;  // line l's top is top + l * pitch
};

/// Checks (with gtest) that `words`, the words of one page, are the words
/// of `sjis_lines` (the report as its file holds it, split into lines) in
/// order, and that each stands where its columns and line put it: a
/// double-byte character takes two cells, a single-byte one a single cell,
/// and the words' left and right edges lie on one grid to within 0.05 point
/// (their tops to within half a point: fonts differ in ascent). The grid is
/// taken from the words themselves and returned.
FoundGrid expect_on_grid(const std::vector<PdfWord>& words,
                         const std::vector<std::string>& sjis_lines);

/// Checks that the printed job `ps` is one sheet of PostScript that holds
/// the report `sjis_report` (as its file holds it), word for word on the
/// grid, with IPAGothic embedded: Ghostscript makes a PDF of it as CUPS
/// would, and that is read back.
void expect_printed(const std::string& ps, const std::string& sjis_report);

/// `text` split at line feeds, a last line feed ending the last line.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace lumitest
