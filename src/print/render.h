// The laid-out pages as PostScript, every character drawn at its grid cell
// in a fixed-width Japanese font that goes with the document.
#pragma once
#include <string>
#include <vector>

#include "print/grid.h"
#include "print/paper.h"

namespace print {

/// The font asked of fontconfig: IPAGothic (Debian's fonts-ipafont-gothic),
/// whose full-width glyphs are one em wide and half-width ones half an em.
inline constexpr const char* kFontFamily = "IPAGothic";

/// Renders `pages` on sheets of `paper` along the grid `g` into `ps`, a
/// PostScript document of one sheet per page with the font embedded. False
/// with the reason in `error` when the font is not installed or cairo fails.
///
/// PostScript rather than PDF: CUPS hands a PDF to a PostScript queue (the
/// cups-pdf printer, PostScript printers) through Ghostscript's ps2write,
/// which turns the glyphs of its CID fonts into outlines or Type 3 bitmaps,
/// so the text is lost; PostScript goes through with its fonts and text.
bool render(const std::vector<Page>& pages, const Paper& paper, const Geometry& g, std::string& ps,
            std::string& error);

}  // namespace print
