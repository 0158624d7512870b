#include "print/render.h"

#include <cairo-ps.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace print {

namespace {

template <auto F>
struct Free {
  template <class T>
  void operator()(T* p) const {
    F(p);
  }
};
using Surface = std::unique_ptr<cairo_surface_t, Free<cairo_surface_destroy>>;
using Cairo = std::unique_ptr<cairo_t, Free<cairo_destroy>>;
using FontOptions = std::unique_ptr<cairo_font_options_t, Free<cairo_font_options_destroy>>;
using Desc = std::unique_ptr<PangoFontDescription, Free<pango_font_description_free>>;
using Attrs = std::unique_ptr<PangoAttrList, Free<pango_attr_list_unref>>;
using Glyphs = std::unique_ptr<PangoGlyphString, Free<pango_glyph_string_free>>;
using Metrics = std::unique_ptr<PangoFontMetrics, Free<pango_font_metrics_unref>>;
template <class T>
using Object = std::unique_ptr<T, Free<g_object_unref>>;

cairo_status_t append(void* ps, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(ps)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string_view without_eol(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Cairo defines each subset of a font (its ASCII glyphs, every further 256
// glyphs) as a font of its own but under the font's one name. Ghostscript,
// which turns PostScript into PDF for CUPS, takes fonts of one name for one
// font and mixes up their glyphs: characters go missing or come out as
// bitmaps without their text. A number after the name of each subset keeps
// them apart. Only the document setup, before the first page, defines fonts.
std::string name_subsets_apart(const std::string& ps) {
  constexpr std::string_view kBegin = "%%BeginResource: font ";
  const size_t setup_end = std::min(ps.find("\n%%Page:"), ps.size());
  std::string out, font_name, renamed;  // the resource's FontName line, before and after
  out.reserve(ps.size() + 64);
  int subset = 0;
  for (size_t at = 0; at < ps.size();) {
    size_t eol = ps.find('\n', at);
    eol = eol == std::string::npos ? ps.size() : eol + 1;
    const std::string_view line(ps.data() + at, eol - at);
    at = eol;
    if (eol <= setup_end && line.starts_with(kBegin)) {
      const std::string name(without_eol(line.substr(kBegin.size())));
      const std::string numbered = name + "-" + std::to_string(++subset);
      font_name = "/FontName /" + name + " def";
      renamed = "/FontName /" + numbered + " def\n";
      out += std::string(kBegin) + numbered + "\n";
    } else if (eol <= setup_end && !font_name.empty() && without_eol(line) == font_name) {
      out += renamed;
      font_name.clear();
    } else {
      out += line;
    }
  }
  return out;
}

// Draws the cells [first, last) of one line, which stand side by side.
// Pango picks the font for each character (IPAGothic, or a fallback for a
// character it lacks) and shapes it; the advances it gives are replaced by
// the grid's, so every glyph starts exactly at its cell.
void draw_run(cairo_t* cr, PangoContext* ctx, PangoAttrList* attrs, const Geometry& g,
              double baseline, Page::const_iterator first, Page::const_iterator last) {
  std::string text;
  std::vector<const Cell*> cell_at;  // the cell each byte belongs to
  for (auto c = first; c != last; ++c) {
    text += c->text;
    cell_at.resize(text.size(), &*c);
  }
  GList* items = pango_itemize(ctx, text.c_str(), 0, int(text.size()), attrs, nullptr);
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<PangoItem*>(l->data);
    Glyphs glyphs(pango_glyph_string_new());
    pango_shape_full(text.c_str() + item->offset, item->length, text.c_str(), int(text.size()),
                     &item->analysis, glyphs.get());
    const int n = glyphs->num_glyphs;
    auto cell = [&](int i) { return cell_at[item->offset + glyphs->log_clusters[i]]; };
    for (int i = 0; i < n; ++i) {
      // A glyph's advance reaches the next glyph's cell; the glyphs of one
      // character (if a font makes more than one) stand at its cell.
      const int next = i + 1 < n ? cell(i + 1)->column : cell(i)->column + cell(i)->width;
      glyphs->glyphs[i].geometry.x_offset = 0;
      glyphs->glyphs[i].geometry.width =
          int(std::lround((next - cell(i)->column) * g.cell * PANGO_SCALE));
    }
    if (n > 0) {
      cairo_move_to(cr, g.left + cell(0)->column * g.cell, baseline);
      pango_cairo_show_glyph_string(cr, item->analysis.font, glyphs.get());
    }
    pango_item_free(item);
  }
  g_list_free(items);
}

}  // namespace

bool render(const std::vector<Page>& pages, const Paper& paper, const Geometry& g, std::string& ps,
            std::string& error) {
  std::string raw;
  Surface surface(cairo_ps_surface_create_for_stream(append, &raw, paper.width, paper.height));
  cairo_ps_surface_restrict_to_level(surface.get(), CAIRO_PS_LEVEL_2);
  cairo_ps_surface_dsc_comment(surface.get(), "%%Title: lumi");
  Cairo cr(cairo_create(surface.get()));
  Object<PangoFontMap> map(pango_cairo_font_map_new());
  Object<PangoContext> ctx(pango_font_map_create_context(map.get()));
  // Hinting would round glyph sizes and positions to a device's pixels.
  FontOptions options(cairo_font_options_create());
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(ctx.get(), options.get());
  pango_cairo_update_context(cr.get(), ctx.get());
  PangoLanguage* ja = pango_language_from_string("ja");
  pango_context_set_language(ctx.get(), ja);
  Desc desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), kFontFamily);
  pango_font_description_set_absolute_size(desc.get(), g.font * PANGO_SCALE);
  pango_context_set_font_description(ctx.get(), desc.get());

  // Without the font itself fontconfig would hand over another one, whose
  // glyphs may not fit the cells or not be Japanese at all.
  Object<PangoFont> font(pango_font_map_load_font(map.get(), ctx.get(), desc.get()));
  Desc got(font ? pango_font_describe(font.get()) : nullptr);
  const char* family = got ? pango_font_description_get_family(got.get()) : nullptr;
  if (!family || strcmp(family, kFontFamily) != 0) {
    error =
        std::string("the font ") + kFontFamily + " is not installed (Debian: fonts-ipafont-gothic)";
    return false;
  }
  Metrics metrics(pango_font_get_metrics(font.get(), ja));
  const double ascent = double(pango_font_metrics_get_ascent(metrics.get())) / PANGO_SCALE;

  Attrs attrs(pango_attr_list_new());
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  for (const Page& page : pages) {
    for (auto first = page.begin(); first != page.end();) {
      auto last = first + 1;
      while (last != page.end() && last->line == first->line &&
             last->column == (last - 1)->column + (last - 1)->width)
        ++last;
      draw_run(cr.get(), ctx.get(), attrs.get(), g, g.top + first->line * g.pitch + ascent, first,
               last);
      first = last;
    }
    cairo_show_page(cr.get());
  }
  cr.reset();
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    error = std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(surface.get()));
    return false;
  }
  ps = name_subsets_apart(raw);
  return true;
}

}  // namespace print
