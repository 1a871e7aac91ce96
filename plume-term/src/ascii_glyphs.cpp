#include "plume_term/ascii_glyphs.h"

#include <span>
#include <string>

namespace plume_term::terminal_element {

std::optional<AsciiGlyphs> AsciiGlyphs::shape(uifw::WindowTextSystem& shaper,
                                              const uifw::Font& font, uifw::Pixels size,
                                              uifw::Pixels cell_width) {
  // With contextual forms a glyph depends on its neighbours ("->" drawn as one arrow).
  if (font.ligatures)
    return std::nullopt;
  std::string all;
  for (char c = kFirst; c <= kLast; ++c)
    all.push_back(c);
  uifw::TextRun run;
  run.len = all.size();
  run.font = font;
  const uifw::ShapedLine shaped =
      shaper.shape_grid_line(std::move(all), size, std::span(&run, 1), cell_width);
  const uifw::LineLayout& layout = shaped.layout();
  AsciiGlyphs table;
  if (layout.runs.size() != 1 || layout.runs[0].glyphs.size() != table.glyphs_.size())
    return std::nullopt;
  // One face draws them all (a word of them is in that face too, however short).
  const uifw::ShapedRun& glyphs = layout.runs[0];
  for (std::size_t i = 0; i < glyphs.glyphs.size(); ++i) {
    const uifw::ShapedGlyph& g = glyphs.glyphs[i];
    if (g.index != i)
      return std::nullopt;
    table.glyphs_[i] = {g.id, {g.position.x - cell_width * static_cast<float>(i), g.position.y}};
  }
  table.font_ = font;
  table.font_id_ = glyphs.font_id;
  table.font_size_ = layout.font_size;
  table.ascent_ = layout.ascent;
  table.descent_ = layout.descent;
  table.cell_width_ = cell_width;
  return table;
}

} // namespace plume_term::terminal_element
