// The sheet a report is printed on and where its grid of cells lies.
#pragma once
#include <chrono>
#include <string>

namespace print {

/// A sheet of paper in PostScript points (1/72 inch; the sheet itself in
/// whole points), with the margins the printer cannot print on (0 where it
/// prints to the edge or did not say).
struct Paper {
  double width = 0, height = 0;
  double left = 0, right = 0, top = 0, bottom = 0;
};

/// ISO A4, the paper when CUPS names none.
Paper a4();

/// The paper of a size name CUPS knows ("A4", "Letter", "iso_a5_148x210mm"
/// and so on); false for a name it does not know.
bool paper_named(const std::string& name, Paper& paper);

/// The paper the job will be printed on: the one CUPS would choose for the
/// destination `lp` prints to (LPDEST, PRINTER or the default) - the
/// "media" or "PageSize" option set for it with lpoptions, otherwise the
/// printer's default media with its margins - and A4 when there is no
/// such destination or it names no paper.
Paper default_paper();

/// `default_paper`, given up when CUPS has not answered within `wait`: a
/// scheduler that takes the connection and never answers would otherwise
/// hold the job up for a minute and more. False then; the query is left
/// to itself, and the process should end soon.
bool default_paper_within(std::chrono::milliseconds wait, Paper& paper);

/// Where the grid lies on a sheet, in points: column c of line l has its
/// left edge at left + c * cell and its baseline at top + l * pitch +
/// ascent (the font's ascent above the baseline, `font` points high).
struct Geometry {
  int columns = 0, lines = 0;
  double cell = 0, pitch = 0, font = 0;
  double left = 0, top = 0;
};

/// The columns a report needs: the history browser's day lines are up to
/// 79 characters and the forecast report's rules 78, and 80 is the line
/// printer's width.
inline constexpr int kColumns = 80;

/// Fits kColumns columns of the usual 10.5-point Japanese text between
/// margins of at least 15 mm (more where the printer needs it), centred,
/// and as many lines as the sheet holds; on paper too narrow for that the
/// cells shrink so that every column still fits.
Geometry fit(const Paper& paper);

}  // namespace print
