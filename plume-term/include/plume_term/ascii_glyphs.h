// The glyphs of the 94 printable ASCII characters ('!' to '~') of one grid face, each shaped the
// first time a word holds it (the characters a word lacks, as one line set on cells) and kept.
// Most words a terminal shows are made of them only; laid from this table, such a word costs no
// lookup in the shaper's cache, whose hashing and comparing of the word's text were most of what
// a busy screen's words cost. Shaping only the characters met keeps a new terminal's first
// frame from loading the glyphs of every character of each of its faces. A face qualifies only
// where each of these characters comes out as one glyph of its own, the same wherever it stands:
// a grid face with its contextual forms off.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "uifw/text.h"

namespace plume_term::terminal_element {

class AsciiGlyphs {
public:
  static constexpr char kFirst = '!', kLast = '~';

  // The empty table of `font` at `size` on cells `cell_width` wide. None for a font with
  // contextual forms on.
  static std::optional<AsciiGlyphs> of(const uifw::Font& font, uifw::Pixels size,
                                       uifw::Pixels cell_width);

  // Whether every character of `word` is in a table.
  static bool covers(std::string_view word) {
    for (const char c : word)
      if (c < kFirst || c > kLast)
        return false;
    return true;
  }

  // Whether `word` can be laid from the table: it is covered, and the characters of it the
  // table lacks, shaped through `shaper`, each came out as one glyph of the table's face (the
  // face, size and metrics of the characters shaped before). When some did not (a fallback
  // face, two glyphs), no word is laid from the table from then on.
  bool take(uifw::WindowTextSystem& shaper, std::string_view word);

  const uifw::Font& font() const { return font_; }
  uifw::FontId font_id() const { return font_id_; }
  uifw::Pixels font_size() const { return font_size_; }
  uifw::Pixels ascent() const { return ascent_; }
  uifw::Pixels descent() const { return descent_; }
  uifw::Pixels cell_width() const { return cell_width_; }

  uint32_t glyph(char c) const { return glyphs_[index(c)].id; }
  // Where the glyph of `c` stands on the baseline when `c` is the word's character `i`.
  uifw::Point<uifw::Pixels> position(std::size_t i, char c) const {
    const Glyph& g = glyphs_[index(c)];
    return {cell_width_ * static_cast<float>(i) + g.offset.x, g.offset.y};
  }

private:
  struct Glyph {
    uint32_t id = 0;
    uifw::Point<uifw::Pixels> offset{}; // from its cell's start on the baseline
  };
  static std::size_t index(char c) { return static_cast<std::size_t>(c - kFirst); }

  bool usable_ = true;
  bool face_known_ = false;
  std::array<bool, kLast - kFirst + 1> known_{};
  uifw::Font font_;
  uifw::FontId font_id_{};
  uifw::Pixels size_{}; // asked for
  uifw::Pixels font_size_{}, ascent_{}, descent_{}, cell_width_{};
  std::array<Glyph, kLast - kFirst + 1> glyphs_{};
};

} // namespace plume_term::terminal_element
