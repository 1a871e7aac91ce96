/*
 * Remembers the glyph and the offset within its cell of each character met in one font, size and
 * cell width, so that later words need no shaping. take() must return true for a word before its
 * glyphs are read from the table, as it shapes the characters still missing. Once a result does
 * not fit the table, it refuses every later word, and the caller shapes those itself.
 */
#include "plume_term/ascii_glyphs.h"

#include <span>
#include <string>

namespace plume_term::terminal_element {

std::optional<AsciiGlyphs> AsciiGlyphs::of(const uifw::Font& font, uifw::Pixels size,
                                           uifw::Pixels cell_width) {
  // With contextual forms a glyph depends on its neighbours ("->" drawn as one arrow).
  if (font.ligatures)
    return std::nullopt;
  AsciiGlyphs table;
  table.font_ = font;
  table.size_ = size;
  table.font_size_ = size;
  table.cell_width_ = cell_width;
  return table;
}

bool AsciiGlyphs::take(uifw::WindowTextSystem& shaper, std::string_view word) {
  if (!usable_ || !covers(word))
    return false;
  std::string missing;
  for (const char c : word)
    if (!known_[index(c)] && missing.find(c) == std::string::npos)
      missing.push_back(c);
  if (missing.empty())
    return true;
  uifw::TextRun run;
  run.len = missing.size();
  run.font = font_;
  const uifw::ShapedLine shaped =
      shaper.shape_grid_line(missing, size_, std::span(&run, 1), cell_width_);
  const uifw::LineLayout& layout = shaped.layout();
  // One face draws them all (a word of them is in that face too, however short), the face of
  // the characters shaped before.
  usable_ =
      layout.runs.size() == 1 && layout.runs[0].glyphs.size() == missing.size() &&
      (!face_known_ || (layout.runs[0].font_id == font_id_ && layout.font_size == font_size_ &&
                        layout.ascent == ascent_ && layout.descent == descent_));
  if (!usable_)
    return false;
  const uifw::ShapedRun& glyphs = layout.runs[0];
  // Checked for the whole run before anything is stored: a glyph out of order would be filed under
  // another character.
  for (std::size_t i = 0; i < glyphs.glyphs.size(); ++i)
    if (glyphs.glyphs[i].index != i)
      return usable_ = false;
  for (std::size_t i = 0; i < glyphs.glyphs.size(); ++i) {
    const uifw::ShapedGlyph& g = glyphs.glyphs[i];
    // Positions are stored relative to the character's own cell: with cells 8 wide, the third
    // glyph at x 16.5 is kept as 0.5.
    glyphs_[index(missing[i])] = {
        g.id, {g.position.x - cell_width_ * static_cast<float>(i), g.position.y}};
    known_[index(missing[i])] = true;
  }
  if (!face_known_) {
    face_known_ = true;
    font_id_ = glyphs.font_id;
    font_size_ = layout.font_size;
    ascent_ = layout.ascent;
    descent_ = layout.descent;
  }
  return true;
}

} // namespace plume_term::terminal_element
