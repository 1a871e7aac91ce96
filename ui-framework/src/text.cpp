#include "uifw/text.h"

#include "ascii_advances.h"
#include "glyph_lists.h"
#include "uifw/check.h"
#include "uifw/window.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <unordered_map>

namespace uifw {
namespace {

// The code point at `i` and the offset after it; malformed bytes decode as U+FFFD.
std::pair<char32_t, std::size_t> next_char(std::string_view s, std::size_t i) {
  int32_t at = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  return {c < 0 ? U'\uFFFD' : static_cast<char32_t>(c), static_cast<std::size_t>(at)};
}

Pixels align_offset(TextAlign align, std::optional<Pixels> align_width, Pixels width) {
  if (!align_width || align == TextAlign::Left)
    return {};
  Pixels room = (*align_width - width).max(px(0.0f));
  return align == TextAlign::Center ? room / 2.0f : room;
}

// A break iterator set to UTF-8 text; positions it reports are byte offsets.
class Breaks {
public:
  Breaks(icu::BreakIterator& it, std::string_view text) : it_(&it) {
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    it_->setText(text_, status);
    check(U_SUCCESS(status), "ICU could not take the text");
  }
  ~Breaks() { utext_close(text_); }
  Breaks(const Breaks&) = delete;
  Breaks& operator=(const Breaks&) = delete;
  // Every boundary after the start, ascending (the end included).
  std::vector<std::size_t> all() {
    std::vector<std::size_t> out;
    it_->first();
    for (int32_t b = it_->next(); b != icu::BreakIterator::DONE; b = it_->next())
      out.push_back(static_cast<std::size_t>(b));
    return out;
  }

private:
  UText* text_ = nullptr;
  icu::BreakIterator* it_;
};

// Whether `c` is a grapheme cluster of its own whatever stands beside it: it neither extends
// the character before it (marks, joiners, variation selectors, the combining kana sound marks)
// nor joins the next one (Hangul jamo, regional indicators, prepended marks, CR). Printable ASCII
// and the Latin ranges before the combining marks, general punctuation but the zero-width and
// bidi controls, arrows to miscellaneous symbols, CJK punctuation but its tone marks, kana,
// ideographs, Hangul syllables and the full-width forms but the half-width sound marks.
bool own_cluster(char32_t c) {
  return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300 && c != 0xAD) ||
         (c >= 0x2010 && c < 0x2028) || (c >= 0x2030 && c < 0x205F) ||
         (c >= 0x2190 && c < 0x2C00) || (c >= 0x3000 && c < 0x302A) ||
         (c >= 0x3030 && c < 0x3099) || (c >= 0x309B && c < 0x3100) ||
         (c >= 0x3400 && c < 0x4DC0) || (c >= 0x4E00 && c < 0xA000) ||
         (c >= 0xAC00 && c < 0xD7A4) || (c >= 0xFF01 && c < 0xFF9E) || (c >= 0xFFA0 && c < 0xFFF0);
}

// The grapheme cluster boundaries of `text` after its start, ascending (the end included): every
// character's end when each is a cluster of its own, else as the break iterator finds them.
std::vector<std::size_t> grapheme_ends(icu::BreakIterator& it, std::string_view text) {
  std::vector<std::size_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, next] = next_char(text, i);
    if (!own_cluster(c))
      return Breaks(it, text).all();
    out.push_back(next);
    i = next;
  }
  return out;
}

} // namespace

Font font_of(const TextStyle& style) {
  return Font{style.font_family, {}, style.font_weight, style.font_style};
}

// ---- LineLayout

Pixels LineLayout::x_for_index(std::size_t index) const {
  auto it = std::lower_bound(carets.begin(), carets.end(), index,
                             [](const auto& c, std::size_t i) { return c.first < i; });
  return it == carets.end() ? width : it->second;
}

std::optional<std::size_t> LineLayout::index_for_x(Pixels x) const {
  if (x < px(0.0f) || x >= width || carets.size() < 2)
    return std::nullopt;
  // The last boundary at or left of x starts the character holding it.
  auto it = std::upper_bound(carets.begin(), carets.end(), x,
                             [](Pixels v, const auto& c) { return v < c.second; });
  if (it == carets.begin())
    return std::nullopt;
  --it;
  if (std::next(it) == carets.end())
    return std::nullopt;
  return it->first;
}

std::size_t LineLayout::closest_index_for_x(Pixels x) const {
  if (carets.empty() || x <= px(0.0f))
    return 0;
  if (x >= width)
    return len;
  auto it = std::upper_bound(carets.begin(), carets.end(), x,
                             [](Pixels v, const auto& c) { return v < c.second; });
  if (it == carets.end())
    return len;
  auto prev = std::prev(it);
  return (x - prev->second) <= (it->second - x) ? prev->first : it->first;
}

std::optional<FontId> LineLayout::font_id_for_index(std::size_t index) const {
  std::optional<FontId> last;
  for (const ShapedRun& run : runs)
    for (const ShapedGlyph& g : run.glyphs) {
      if (g.index == index)
        return run.font_id;
      last = run.font_id;
    }
  return index >= len ? last : std::nullopt;
}

// ---- ShapedLine

ShapedLine::ShapedLine(std::shared_ptr<const LineLayout> layout, std::string text,
                       std::vector<DecorationRun> decorations)
    : layout_(std::move(layout)), text_(std::move(text)), decorations_(std::move(decorations)) {}

namespace {

// Paints the glyphs and decorations of [start, end) of a line; x is shifted so that `start`
// lands on origin.x.
int grid_cells(char32_t c);

// The height above the baseline at which a strikethrough crosses text of `size`: through the
// lower half of a Latin x-height, through the middle of the em box of ideographs and kana (whose
// lower strokes sit where the Latin line would fall, and would hide it).
Pixels strike_height(const LineLayout& layout, bool wide) {
  return wide ? layout.font_size * 0.38f : layout.ascent * 0.3f;
}

void paint_line_range(const LineLayout& layout, std::string_view text,
                      const std::vector<DecorationRun>& decorations, std::size_t start,
                      std::size_t end, Point<Pixels> origin, Pixels line_height, Window& window) {
  // The carets start at (0, 0): a whole line or its first row needs no search.
  Pixels shift = start == 0 ? px(0.0f) : layout.x_for_index(start);
  Pixels padding_top = (line_height - layout.ascent - layout.descent) / 2.0f;
  Point<Pixels> baseline{origin.x - shift, origin.y + padding_top + layout.ascent};

  // Colour of each glyph: the decoration run holding its character, [run_from, run_to). Glyphs
  // come in visual order, so the search goes on from the run of the glyph before (and starts
  // again from the first run when a glyph lies before it, as in text that runs right to left);
  // glyphs within the run found last, most of them, need no search.
  std::size_t cursor = 0;
  std::size_t run_from = 0;
  std::size_t run_to = 0;
  Hsla run_color = decorations.empty() ? black() : decorations.front().color;
  auto find_run = [&](std::size_t index) {
    if (decorations.empty()) {
      run_from = 0;
      run_to = std::numeric_limits<std::size_t>::max();
      return;
    }
    if (index < run_from) {
      cursor = 0;
      run_from = 0;
    }
    while (cursor + 1 < decorations.size() && index >= run_from + decorations[cursor].len) {
      run_from += decorations[cursor].len;
      ++cursor;
    }
    // Past the last run's end, the last run's colour.
    run_to = cursor + 1 < decorations.size() ? run_from + decorations[cursor].len
                                             : std::numeric_limits<std::size_t>::max();
    run_color = decorations[cursor].color;
  };
  for (const ShapedRun& run : layout.runs) {
    const std::vector<ShapedGlyph>& glyphs = run.glyphs;
    GlyphRun out{run.font_id, layout.font_size, baseline, {}, {}, {}};
    // The scene takes each run's glyphs over, not a copy of them.
    auto flush = [&] {
      if (!out.glyph_ids.empty())
        window.paint_glyph_run(std::move(out));
      out.glyph_ids = {};
      out.positions = {};
    };
    for (std::size_t g = 0; g < glyphs.size();) {
      const std::size_t index = glyphs[g].index;
      if (index < start || index >= end) {
        ++g;
        continue;
      }
      find_run(index);
      if (!out.glyph_ids.empty() && run_color != out.color)
        flush();
      if (out.glyph_ids.empty()) {
        out.color = run_color;
        detail::take_glyph_lists(out, glyphs.size() - g);
      }
      // The glyphs from here on in both the range and the decoration run.
      const std::size_t from = std::max(start, run_from), to = std::min(end, run_to);
      for (; g < glyphs.size() && glyphs[g].index >= from && glyphs[g].index < to; ++g) {
        out.glyph_ids.push_back(glyphs[g].id);
        out.positions.push_back(glyphs[g].position);
      }
    }
    flush();
  }

  std::size_t run_start = 0;
  for (const DecorationRun& r : decorations) {
    std::size_t a = std::max(run_start, start), b = std::min(run_start + r.len, end);
    run_start += r.len;
    if (a >= b || (!r.underline && !r.strikethrough))
      continue;
    Pixels x0 = baseline.x + layout.x_for_index(a), x1 = baseline.x + layout.x_for_index(b);
    if (r.underline) {
      Pixels thickness = r.underline->thickness;
      window.paint_underline(Underline{{x0, baseline.y + layout.descent * 0.5f - thickness / 2.0f},
                                       x1 - x0,
                                       thickness,
                                       r.underline->color.value_or(r.color),
                                       r.underline->wavy});
    }
    if (r.strikethrough) {
      // One line per stretch of wide or narrow characters.
      const Pixels thickness = r.strikethrough->thickness;
      const Hsla color = r.strikethrough->color.value_or(r.color);
      const auto strike = [&](std::size_t from, std::size_t to, bool wide) {
        const Pixels sx0 = baseline.x + layout.x_for_index(from);
        const Pixels sx1 = baseline.x + layout.x_for_index(to);
        const Pixels y = baseline.y - strike_height(layout, wide) - thickness / 2.0f;
        if (sx1 > sx0)
          window.paint_strikethrough(Strikethrough{{sx0, y}, sx1 - sx0, thickness, color});
      };
      std::size_t piece = a;
      bool wide = false;
      for (std::size_t i = a; i < b && i < text.size();) {
        const auto [c, next] = next_char(text, i);
        const bool here = grid_cells(c) == 2;
        if (i > piece && here != wide) {
          strike(piece, i, wide);
          piece = i;
        }
        wide = here;
        i = next;
      }
      strike(piece, b, wide);
    }
  }
}

void paint_range_backgrounds(const LineLayout& layout,
                             const std::vector<DecorationRun>& decorations, std::size_t start,
                             std::size_t end, Point<Pixels> origin, Pixels line_height,
                             Window& window) {
  if (std::none_of(decorations.begin(), decorations.end(),
                   [](const DecorationRun& r) { return r.background_color.has_value(); }))
    return;
  Pixels shift = start == 0 ? px(0.0f) : layout.x_for_index(start);
  std::size_t run_start = 0;
  for (const DecorationRun& r : decorations) {
    std::size_t a = std::max(run_start, start), b = std::min(run_start + r.len, end);
    run_start += r.len;
    if (a >= b || !r.background_color)
      continue;
    Pixels x0 = origin.x - shift + layout.x_for_index(a);
    Pixels x1 = origin.x - shift + layout.x_for_index(b);
    Quad q;
    q.bounds = {{x0, origin.y}, {x1 - x0, line_height}};
    q.background = *r.background_color;
    window.paint_quad(q);
  }
}

} // namespace

void ShapedLine::paint(Point<Pixels> origin, Pixels line_height, Window& window, TextAlign align,
                       std::optional<Pixels> align_width) const {
  origin.x += align_offset(align, align_width, width());
  paint_line_range(*layout_, text_, decorations_, 0, len(), origin, line_height, window);
}

void ShapedLine::paint_background(Point<Pixels> origin, Pixels line_height, Window& window,
                                  TextAlign align, std::optional<Pixels> align_width) const {
  origin.x += align_offset(align, align_width, width());
  paint_range_backgrounds(*layout_, decorations_, 0, len(), origin, line_height, window);
}

// ---- WrappedLine

WrappedLine::WrappedLine(ShapedLine line, std::vector<std::size_t> wrap_boundaries)
    : line_(std::move(line)), boundaries_(std::move(wrap_boundaries)) {}

std::pair<std::size_t, std::size_t> WrappedLine::row_range(std::size_t row) const {
  std::size_t start = row == 0 ? 0 : boundaries_[row - 1];
  std::size_t end = row < boundaries_.size() ? boundaries_[row] : len();
  return {start, end};
}

Pixels WrappedLine::row_start_x(std::size_t row) const {
  return line_.x_for_index(row_range(row).first);
}

Pixels WrappedLine::row_width(std::size_t row) const {
  auto [start, end] = row_range(row);
  const Pixels span = line_.x_for_index(end) - line_.x_for_index(start);
  // A line of one row is as wide as the shaper measured it. The carets say the same for
  // left-to-right text, but in right-to-left text they are kept ascending over characters laid
  // out from the right, so they all stand at the line's end and span nothing.
  return boundaries_.empty() ? span.max(line_.width()) : span;
}

Size<Pixels> WrappedLine::size(Pixels line_height) const {
  if (boundaries_.empty())
    return {row_width(0), line_height};
  // Spaces a row ends in at a wrap hang past the edge and take no room.
  Pixels width{};
  const std::string& text = line_.text();
  for (std::size_t r = 0; r < row_count(); ++r) {
    auto [start, end] = row_range(r);
    if (r + 1 < row_count())
      while (end > start && text[end - 1] == ' ')
        --end;
    width = width.max(line_.x_for_index(end) - line_.x_for_index(start));
  }
  return {width, line_height * static_cast<float>(row_count())};
}

Point<Pixels> WrappedLine::position_for_index(std::size_t index, Pixels line_height) const {
  std::size_t row =
      std::upper_bound(boundaries_.begin(), boundaries_.end(), index) - boundaries_.begin();
  return {line_.x_for_index(index) - row_start_x(row), line_height * static_cast<float>(row)};
}

std::optional<std::size_t> WrappedLine::index_for_position(Point<Pixels> point,
                                                           Pixels line_height) const {
  if (point.y < px(0.0f) || point.x < px(0.0f))
    return std::nullopt;
  auto row = static_cast<std::size_t>(point.y / line_height);
  if (row >= row_count() || point.x >= row_width(row))
    return std::nullopt;
  return line_.index_for_x(point.x + row_start_x(row));
}

std::size_t WrappedLine::closest_index_for_position(Point<Pixels> point, Pixels line_height) const {
  if (point.y < px(0.0f))
    return 0;
  auto row = std::min(static_cast<std::size_t>(point.y / line_height), row_count() - 1);
  auto [start, end] = row_range(row);
  Pixels x = point.x.max(px(0.0f)).min(row_width(row)) + row_start_x(row);
  return std::clamp(line_.closest_index_for_x(x), start, end);
}

template <class F>
void WrappedLine::paint_rows(Point<Pixels> origin, Pixels line_height, TextAlign align,
                             std::optional<Pixels> align_width, F&& paint_row) const {
  for (std::size_t row = 0; row < row_count(); ++row) {
    auto [start, end] = row_range(row);
    // A left-aligned row is where it starts whatever its width.
    const Pixels offset = align == TextAlign::Left || !align_width
                              ? px(0.0f)
                              : align_offset(align, align_width, row_width(row));
    Point<Pixels> at{origin.x + offset, origin.y + line_height * static_cast<float>(row)};
    paint_row(start, end, at);
  }
}

void WrappedLine::paint(Point<Pixels> origin, Pixels line_height, Window& window, TextAlign align,
                        std::optional<Pixels> align_width) const {
  paint_rows(origin, line_height, align, align_width, [&](auto start, auto end, auto at) {
    paint_line_range(line_.layout(), line_.text(), line_.decorations(), start, end, at, line_height,
                     window);
  });
}

void WrappedLine::paint_background(Point<Pixels> origin, Pixels line_height, Window& window,
                                   TextAlign align, std::optional<Pixels> align_width) const {
  paint_rows(origin, line_height, align, align_width, [&](auto start, auto end, auto at) {
    paint_range_backgrounds(line_.layout(), line_.decorations(), start, end, at, line_height,
                            window);
  });
}

// ---- TextSystem

struct TextSystem::Segmenters {
  std::unique_ptr<icu::BreakIterator> line, character;
};

TextSystem::Segmenters& TextSystem::segmenters() {
  if (!segmenters_) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale root = icu::Locale::getRoot();
    segmenters_ = std::make_unique<Segmenters>();
    segmenters_->line.reset(icu::BreakIterator::createLineInstance(root, status));
    segmenters_->character.reset(icu::BreakIterator::createCharacterInstance(root, status));
    check(U_SUCCESS(status), "ICU break iterators could not be made");
  }
  return *segmenters_;
}

std::size_t TextSystem::AdvanceKeyHash::operator()(const AdvanceKey& k) const noexcept {
  // Every character measured for wrapping or cutting a line is looked up here: the float's
  // bits are mixed in directly (std::hash<float> runs a byte hash over them), -0 made 0 so
  // that equal sizes hash alike.
  const uint64_t size = std::bit_cast<uint32_t>(k.size + 0.0f);
  uint64_t h = (size << 32 | static_cast<uint32_t>(k.c)) ^
               static_cast<uint64_t>(static_cast<uint32_t>(k.font)) * 0x9E3779B97F4A7C15u;
  h *= 0xBF58476D1CE4E5B9u;
  return static_cast<std::size_t>(h ^ h >> 31);
}

TextSystem::TextSystem()
    : advances_(std::make_unique<std::unordered_map<AdvanceKey, Pixels, AdvanceKeyHash>>()) {}

TextSystem::TextSystem(std::unique_ptr<PlatformTextSystem> platform) : TextSystem() {
  platform_ = std::move(platform);
}

TextSystem::~TextSystem() = default;

PlatformTextSystem& TextSystem::platform() {
  if (!platform_)
    platform_ = make_platform_text_system();
  return *platform_;
}

std::vector<std::string> TextSystem::all_font_names() {
  return platform().all_font_names();
}

FontId TextSystem::font_id(const Font& font) {
  for (const auto& [f, id] : font_ids_)
    if (f == font)
      return id;
  FontId id = platform().font_id(font);
  font_ids_.emplace_back(font, id);
  return id;
}

std::string TextSystem::resolved_family(const Font& font) {
  return family_name(font_id(font));
}

std::string TextSystem::family_name(FontId id) {
  return platform().family_name(id);
}

Pixels TextSystem::ascent(FontId id, Pixels size) {
  return platform().metrics(id, size).first;
}

Pixels TextSystem::descent(FontId id, Pixels size) {
  return platform().metrics(id, size).second;
}

Pixels TextSystem::cap_height(FontId id, Pixels size) {
  return platform().cap_height(id, size);
}

Pixels TextSystem::advance(FontId id, Pixels size, char32_t c) {
  AdvanceKey key{id, size.value, c};
  auto it = advances_->find(key);
  if (it != advances_->end())
    return it->second;
  Pixels a = platform().advance(id, size, c);
  advances_->emplace(key, a);
  return a;
}

namespace {

std::vector<FontRun> font_runs_of(TextSystem& system, std::span<const TextRun> runs) {
  std::vector<FontRun> font_runs;
  font_runs.reserve(runs.size());
  for (const TextRun& r : runs) {
    FontId id = system.font_id(r.font);
    if (!font_runs.empty() && font_runs.back().font_id == id)
      font_runs.back().len += r.len;
    else
      font_runs.push_back({r.len, id});
  }
  return font_runs;
}

// Cells a character takes on a grid: none for marks and other zero-width characters (they
// draw over their base), two for East Asian wide and fullwidth ones.
int grid_cells(char32_t c) {
  if (c == 0x200B || (c >= 0x1160 && c <= 0x11FF)) // zero-width space, Hangul jungseong/jongseong
    return 0;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR)
    return 0;
  const int width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// Moves every glyph of a freely shaped line onto the cell of its character, keeping its offset
// from the character's own start (marks keep theirs over the base).
LineLayout on_cell_grid(LineLayout layout, std::string_view text, Pixels cell_width) {
  // (byte offset, column) of every character start, ascending.
  std::vector<std::pair<std::size_t, uint32_t>> columns;
  uint32_t column = 0, base = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, next] = next_char(text, i);
    const int cells = grid_cells(c);
    if (cells > 0) {
      base = column;
      column += static_cast<uint32_t>(cells);
    }
    columns.emplace_back(i, base);
    i = next;
  }
  auto column_of = [&](std::size_t index) -> uint32_t {
    auto it = std::upper_bound(columns.begin(), columns.end(), index,
                               [](std::size_t v, const auto& c) { return v < c.first; });
    return it == columns.begin() ? 0 : std::prev(it)->second;
  };
  for (ShapedRun& run : layout.runs)
    for (ShapedGlyph& glyph : run.glyphs) {
      const Pixels start = layout.x_for_index(glyph.index);
      glyph.position.x =
          cell_width * static_cast<float>(column_of(glyph.index)) + (glyph.position.x - start);
    }
  layout.carets.clear();
  for (const auto& [offset, col] : columns)
    layout.carets.emplace_back(offset, cell_width * static_cast<float>(col));
  layout.width = cell_width * static_cast<float>(column);
  layout.carets.emplace_back(text.size(), layout.width);
  return layout;
}

} // namespace

std::shared_ptr<const LineLayout> TextSystem::layout_line(std::string_view text, Pixels font_size,
                                                          std::span<const TextRun> runs) {
  ++shapes_;
  return std::make_shared<LineLayout>(
      platform().layout_line(text, font_size, font_runs_of(*this, runs)));
}

std::shared_ptr<const LineLayout> TextSystem::layout_grid_line(std::string_view text,
                                                               Pixels font_size,
                                                               std::span<const TextRun> runs,
                                                               Pixels cell_width) {
  ++shapes_;
  return std::make_shared<LineLayout>(on_cell_grid(
      platform().layout_line(text, font_size, font_runs_of(*this, runs)), text, cell_width));
}

namespace {

std::vector<DecorationRun> decorations_of(std::span<const TextRun> runs) {
  std::vector<DecorationRun> out;
  out.reserve(runs.size());
  for (const TextRun& r : runs)
    out.push_back({r.len, r.color, r.background_color, r.underline, r.strikethrough});
  return out;
}

} // namespace

ShapedLine TextSystem::shape_line(std::string text, Pixels font_size,
                                  std::span<const TextRun> runs) {
  auto layout = layout_line(text, font_size, runs);
  return ShapedLine(std::move(layout), std::move(text), decorations_of(runs));
}

ShapedLine TextSystem::shape_grid_line(std::string text, Pixels font_size,
                                       std::span<const TextRun> runs, Pixels cell_width) {
  auto layout = layout_grid_line(text, font_size, runs, cell_width);
  return ShapedLine(std::move(layout), std::move(text), decorations_of(runs));
}

LineWrapper TextSystem::line_wrapper(const Font& font, Pixels font_size) {
  return LineWrapper(*this, font_id(font), font_size);
}

// ---- WindowTextSystem

namespace {

struct LayoutKey {
  std::string text;
  float font_size;
  std::vector<std::pair<std::size_t, Font>> runs;
  float cell_width = 0; // 0: shaped freely
  // Of the fields above, worked out once: a key is looked up in this frame's cache and then in
  // the last one's, and compared by it first.
  std::size_t hash = 0;
  bool operator==(const LayoutKey&) const = default;
};

// A key looked up without copying its text and fonts: a hit, the common case, allocates nothing.
struct LayoutQuery {
  std::string_view text;
  float font_size;
  std::span<const TextRun> runs;
  float cell_width;
  std::size_t hash;
};

// Calls f(len, font) for each stretch of `runs` in one font, neighbours in the same font joined:
// only the fonts shape, colours and decorations do not change the layout.
template <class F> void for_each_font_run(std::span<const TextRun> runs, F&& f) {
  for (std::size_t i = 0; i < runs.size();) {
    std::size_t len = runs[i].len, j = i + 1;
    for (; j < runs.size() && runs[j].font == runs[i].font; ++j)
      len += runs[j].len;
    f(len, runs[i].font);
    i = j;
  }
}

std::size_t hash_head(std::string_view text, float font_size, float cell_width) {
  return std::hash<std::string_view>()(text) ^ std::hash<float>()(font_size) ^
         std::hash<float>()(cell_width) * 7;
}

std::size_t hash_run(std::size_t h, std::size_t len, const Font& font) {
  return h * 1000003u ^
         (len * 31 + std::hash<std::string>()(font.family) +
          static_cast<std::size_t>(font.weight.value) + static_cast<std::size_t>(font.style));
}

LayoutQuery layout_query(std::string_view text, Pixels font_size, std::span<const TextRun> runs,
                         float cell_width) {
  std::size_t h = hash_head(text, font_size.value, cell_width);
  for_each_font_run(runs, [&](std::size_t len, const Font& font) { h = hash_run(h, len, font); });
  return {text, font_size.value, runs, cell_width, h};
}

LayoutKey layout_key(const std::string& text, Pixels font_size, std::span<const TextRun> runs,
                     float cell_width) {
  LayoutKey key{text, font_size.value, {}, cell_width};
  key.hash = hash_head(text, font_size.value, cell_width);
  for_each_font_run(runs, [&](std::size_t len, const Font& font) {
    key.runs.emplace_back(len, font);
    key.hash = hash_run(key.hash, len, font);
  });
  return key;
}

bool same_layout(const LayoutQuery& q, const LayoutKey& k) {
  if (q.hash != k.hash || q.font_size != k.font_size || q.cell_width != k.cell_width ||
      q.text != k.text)
    return false;
  std::size_t n = 0;
  bool equal = true;
  for_each_font_run(q.runs, [&](std::size_t len, const Font& font) {
    equal = equal && n < k.runs.size() && k.runs[n].first == len && k.runs[n].second == font;
    ++n;
  });
  return equal && n == k.runs.size();
}

struct LayoutKeyHash {
  using is_transparent = void;
  std::size_t operator()(const LayoutKey& k) const noexcept { return k.hash; }
  std::size_t operator()(const LayoutQuery& q) const noexcept { return q.hash; }
};

struct LayoutKeyEqual {
  using is_transparent = void;
  bool operator()(const LayoutKey& a, const LayoutKey& b) const { return a == b; }
  bool operator()(const LayoutQuery& q, const LayoutKey& k) const { return same_layout(q, k); }
  bool operator()(const LayoutKey& k, const LayoutQuery& q) const { return same_layout(q, k); }
};

// Heap bytes a kept line holds, roughly: its layout, its key and the nodes of the table and the
// order.
std::size_t bytes_of(const LayoutKey& key, const LineLayout& layout) {
  std::size_t bytes = sizeof(LineLayout) + layout.runs.capacity() * sizeof(ShapedRun) +
                      layout.carets.capacity() * sizeof(layout.carets[0]) + sizeof(LayoutKey) +
                      key.text.capacity() + key.runs.capacity() * sizeof(key.runs[0]) + 128;
  for (const ShapedRun& run : layout.runs)
    bytes += run.glyphs.capacity() * sizeof(ShapedGlyph);
  return bytes;
}

// What the kept lines may take of a window's memory: the grid's, and the freely shaped lines
// no frame has used since the last but one.
constexpr std::size_t kKeptGridBytes = std::size_t{4} << 20;
constexpr std::size_t kKeptLineBytes = std::size_t{16} << 20;

// Lines kept past the frames that used them; the least recently used go first once they take
// more than their budget.
// A grid's lines come to the shaper as its words (a terminal breaks its rows at blanks and style
// changes), and the same words come back long after they were last drawn: a program redrawing
// its screen, output scrolling by, a prompt printed again. Shaped anew each time, they were a
// third of a busy terminal's frame.
// Freely shaped lines come back the same way when a view is shown again: a page the user
// returns to, a list scrolled back over rows it showed, a panel opened a second time. Shaped
// anew, they made the first frame of every return as slow as the view's very first one.
class KeptLines {
public:
  explicit KeptLines(std::size_t budget) : budget_(budget) {}

  std::shared_ptr<const LineLayout> find(const LayoutQuery& query) {
    auto it = entries_.find(query);
    if (it == entries_.end())
      return nullptr;
    order_.splice(order_.begin(), order_, it->second.at);
    return it->second.layout;
  }

  // Kept as the most recently used, whether new or kept already.
  void add(LayoutKey key, std::shared_ptr<const LineLayout> layout) {
    if (auto it = entries_.find(key); it != entries_.end()) {
      order_.splice(order_.begin(), order_, it->second.at);
      return;
    }
    const std::size_t bytes = bytes_of(key, *layout);
    auto it = entries_.try_emplace(std::move(key)).first;
    order_.push_front(&it->first);
    it->second = Entry{std::move(layout), bytes, order_.begin()};
    bytes_ += bytes;
    while (bytes_ > budget_ && order_.size() > 1) {
      auto oldest = entries_.find(*order_.back());
      bytes_ -= oldest->second.bytes;
      order_.pop_back();
      entries_.erase(oldest);
    }
  }

  std::size_t size() const { return entries_.size(); }

private:
  struct Entry {
    std::shared_ptr<const LineLayout> layout;
    std::size_t bytes = 0;
    std::list<const LayoutKey*>::iterator at; // its place in order_
  };
  std::size_t budget_;
  std::unordered_map<LayoutKey, Entry, LayoutKeyHash, LayoutKeyEqual> entries_;
  std::list<const LayoutKey*> order_; // the keys in entries_, the most recently used first
  std::size_t bytes_ = 0;
};

} // namespace

// Rows follow the shaped widths, so they depend on everything the shaping does.
struct WrapKey {
  LayoutKey layout;
  float width;
  bool operator==(const WrapKey&) const = default;
};

struct WrapKeyHash {
  std::size_t operator()(const WrapKey& k) const noexcept {
    return LayoutKeyHash()(k.layout) ^ std::hash<float>()(k.width) * 1031;
  }
};

// A laid-out text: its callers' key and the width it was fitted to (NaN when none), with their
// hash, taken once: a lookup may try both frames' tables and move the entry from one to the
// other, and the keys are as long as the texts.
struct TextQuery {
  std::string_view key;
  float width;
  std::size_t hash;
};

struct TextKey {
  std::string key;
  float width;
  std::size_t hash;
};

TextQuery text_query(std::string_view key, std::optional<Pixels> width) {
  const float w = width ? width->value : std::numeric_limits<float>::quiet_NaN();
  return {key, w, std::hash<std::string_view>()(key) ^ (width ? std::hash<float>()(w) * 1031 : 0)};
}

struct TextKeyHash {
  using is_transparent = void;
  std::size_t operator()(const TextQuery& q) const noexcept { return q.hash; }
  std::size_t operator()(const TextKey& k) const noexcept { return k.hash; }
};

struct TextKeyEqual {
  using is_transparent = void;
  static bool same(const TextQuery& a, const TextQuery& b) {
    return a.hash == b.hash && (a.width == b.width || (std::isnan(a.width) && std::isnan(b.width))) &&
           a.key == b.key;
  }
  static TextQuery of(const TextKey& k) { return {k.key, k.width, k.hash}; }
  bool operator()(const TextKey& a, const TextKey& b) const { return same(of(a), of(b)); }
  bool operator()(const TextQuery& q, const TextKey& k) const { return same(q, of(k)); }
  bool operator()(const TextKey& k, const TextQuery& q) const { return same(q, of(k)); }
};

struct WindowTextSystem::Cache {
  using Map = std::unordered_map<LayoutKey, std::shared_ptr<const LineLayout>, LayoutKeyHash,
                                 LayoutKeyEqual>;
  using Wraps = std::unordered_map<WrapKey, std::vector<std::size_t>, WrapKeyHash>;
  using Texts = std::unordered_map<TextKey, std::shared_ptr<const std::vector<WrappedLine>>,
                                   TextKeyHash, TextKeyEqual>;
  // Freely shaped lines: this frame's and the last one's, and those used before.
  Map previous, current;
  KeptLines dropped{kKeptLineBytes};
  Wraps previous_wraps, current_wraps;
  KeptLines grid{kKeptGridBytes};
  // Laid-out texts, this frame's and the last one's: a view drawn again lays out the same texts
  // at the same widths, and splitting, looking up and copying their lines anew was a good part of
  // a list's frame.
  Texts previous_texts, current_texts;
};

WindowTextSystem::WindowTextSystem(std::shared_ptr<TextSystem> text_system)
    : text_system_(std::move(text_system)), cache_(std::make_unique<Cache>()) {}

WindowTextSystem::~WindowTextSystem() = default;

std::shared_ptr<const LineLayout> WindowTextSystem::cached_layout(const std::string& text,
                                                                  Pixels font_size,
                                                                  std::span<const TextRun> runs,
                                                                  float cell_width) {
  const LayoutQuery query = layout_query(text, font_size, runs, cell_width);
  if (cell_width > 0) {
    if (auto kept = cache_->grid.find(query))
      return kept;
    auto layout = text_system_->layout_grid_line(text, font_size, runs, px(cell_width));
    cache_->grid.add(layout_key(text, font_size, runs, cell_width), layout);
    return layout;
  }
  if (auto it = cache_->current.find(query); it != cache_->current.end())
    return it->second;
  if (auto old = cache_->previous.find(query); old != cache_->previous.end()) {
    // The last frame's entry moves over whole, its key not copied.
    auto node = cache_->previous.extract(old);
    std::shared_ptr<const LineLayout> layout = node.mapped();
    cache_->current.insert(std::move(node));
    return layout;
  }
  if (auto kept = cache_->dropped.find(query)) {
    cache_->current.emplace(layout_key(text, font_size, runs, 0), kept);
    return kept;
  }
  auto layout = text_system_->layout_line(text, font_size, runs);
  cache_->current.emplace(layout_key(text, font_size, runs, 0), layout);
  return layout;
}

ShapedLine WindowTextSystem::shape_line(std::string text, Pixels font_size,
                                        std::span<const TextRun> runs) {
  auto layout = cached_layout(text, font_size, runs, 0);
  return ShapedLine(std::move(layout), std::move(text), decorations_of(runs));
}

ShapedLine WindowTextSystem::shape_grid_line(std::string text, Pixels font_size,
                                             std::span<const TextRun> runs, Pixels cell_width) {
  auto layout = cached_layout(text, font_size, runs, cell_width.value);
  return ShapedLine(std::move(layout), std::move(text), decorations_of(runs));
}

std::vector<WrappedLine> WindowTextSystem::shape_text(std::string_view text, Pixels font_size,
                                                      std::span<const TextRun> runs,
                                                      std::optional<Pixels> wrap_width) {
  std::vector<WrappedLine> lines;
  std::size_t run_ix = 0, run_used = 0; // bytes of runs[run_ix] already given out
  std::size_t start = 0;
  std::optional<LineWrapper> wrapper;
  if (wrap_width && !runs.empty())
    wrapper.emplace(text_system_->line_wrapper(runs.front().font, font_size));
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    // The runs of this line (the line feed's byte is skipped afterwards).
    std::vector<TextRun> line_runs;
    std::size_t need = line.size();
    while (need > 0 && run_ix < runs.size()) {
      std::size_t take = std::min(need, runs[run_ix].len - run_used);
      TextRun r = runs[run_ix];
      r.len = take;
      line_runs.push_back(std::move(r));
      need -= take;
      run_used += take;
      if (run_used == runs[run_ix].len)
        ++run_ix, run_used = 0;
    }
    if (line_runs.empty() && !runs.empty()) {
      TextRun r = runs[std::min(run_ix, runs.size() - 1)];
      r.len = 0;
      line_runs.push_back(std::move(r));
    }
    ShapedLine shaped = shape_line(std::string(line), font_size, line_runs);
    std::vector<std::size_t> boundaries;
    // Rows are broken on the shaped widths, the ones the text's size is measured with: summed
    // advances leave out kerning, so a box as wide as the widest row would break it once more and
    // paint a row more than it measured. A line that fits needs no break search.
    if (wrapper && shaped.width() > *wrap_width) {
      WrapKey key{layout_key(shaped.text(), font_size, line_runs, 0), wrap_width->value};
      if (auto it = cache_->current_wraps.find(key); it != cache_->current_wraps.end()) {
        boundaries = it->second;
      } else if (auto old = cache_->previous_wraps.find(key); old != cache_->previous_wraps.end()) {
        boundaries = old->second;
        cache_->current_wraps.emplace(std::move(key), boundaries);
      } else {
        for (const WrapBoundary& b : wrapper->wrap_shaped_line(shaped, *wrap_width))
          boundaries.push_back(b.ix);
        cache_->current_wraps.emplace(std::move(key), boundaries);
      }
    }
    lines.emplace_back(std::move(shaped), std::move(boundaries));
    if (nl == std::string_view::npos)
      break;
    // Skip the line feed in the runs.
    if (run_ix < runs.size()) {
      ++run_used;
      if (run_used >= runs[run_ix].len)
        ++run_ix, run_used = 0;
    }
    start = nl + 1;
  }
  return lines;
}

std::shared_ptr<const std::vector<WrappedLine>>
WindowTextSystem::laid_out_lines(std::string_view key, std::optional<Pixels> width) {
  const TextQuery query = text_query(key, width);
  if (auto it = cache_->current_texts.find(query); it != cache_->current_texts.end())
    return it->second;
  if (auto old = cache_->previous_texts.find(query); old != cache_->previous_texts.end()) {
    auto node = cache_->previous_texts.extract(old);
    std::shared_ptr<const std::vector<WrappedLine>> lines = node.mapped();
    cache_->current_texts.insert(std::move(node));
    return lines;
  }
  return nullptr;
}

void WindowTextSystem::keep_laid_out_lines(std::string key, std::optional<Pixels> width,
                                           std::shared_ptr<const std::vector<WrappedLine>> lines) {
  const TextQuery query = text_query(key, width);
  cache_->current_texts.insert_or_assign(TextKey{std::move(key), query.width, query.hash},
                                         std::move(lines));
}

void WindowTextSystem::finish_frame() {
  // The tables trade places, so that the one filled next frame keeps the buckets it grew to.
  std::swap(cache_->previous, cache_->current);
  // What the frame before used and this one did not.
  while (!cache_->current.empty()) {
    auto node = cache_->current.extract(cache_->current.begin());
    cache_->dropped.add(std::move(node.key()), std::move(node.mapped()));
  }
  std::swap(cache_->previous_wraps, cache_->current_wraps);
  cache_->current_wraps.clear();
  std::swap(cache_->previous_texts, cache_->current_texts);
  cache_->current_texts.clear();
}

std::size_t WindowTextSystem::cached_layouts() const {
  return cache_->previous.size() + cache_->current.size() + cache_->dropped.size() +
         cache_->grid.size();
}

// ---- LineWrapper

LineWrapper::LineWrapper(TextSystem& text_system, FontId font_id, Pixels font_size)
    : text_system_(&text_system), font_id_(font_id), font_size_(font_size) {}

Pixels LineWrapper::width_of(std::string_view text) {
  detail::AsciiAdvances advance(*text_system_, font_id_, font_size_);
  Pixels w{};
  for (std::size_t i = 0; i < text.size();) {
    auto [c, next] = next_char(text, i);
    w += advance(c);
    i = next;
  }
  return w;
}

std::vector<WrapBoundary> LineWrapper::wrap_line(std::span<const LineFragment> fragments,
                                                 Pixels wrap_width) {
  return wrap(fragments, wrap_width, nullptr);
}

std::vector<WrapBoundary> LineWrapper::wrap_shaped_line(const ShapedLine& line, Pixels wrap_width) {
  LineFragment f = LineFragment::of_text(line.text());
  return wrap(std::span(&f, 1), wrap_width, &line.layout());
}

std::vector<WrapBoundary> LineWrapper::wrap(std::span<const LineFragment> fragments,
                                            Pixels wrap_width, const LineLayout* shaped) {
  // Cut points: every character end (element pieces are one cut each), with the line-break
  // opportunities among them; the width up to each cut.
  struct Cut {
    std::size_t ix;
    Pixels x;         // width from the line start to here
    bool opportunity; // a row may start here
    bool space;       // the character before is white space, which may hang past the edge
  };
  std::vector<Cut> cuts;
  std::size_t base = 0;
  Pixels x{};
  uint32_t indent = 0;
  bool leading = true;
  for (const LineFragment& f : fragments) {
    if (!f.is_text) {
      x += f.width;
      leading = false;
      // A row may start before and after a chip.
      if (!cuts.empty())
        cuts.back().opportunity = true;
      cuts.push_back({base + f.len, x, true, false});
      base += f.len;
      continue;
    }
    std::vector<std::size_t> opportunities = Breaks(*text_system_->segmenters().line, f.text).all();
    std::vector<std::size_t> graphemes = grapheme_ends(*text_system_->segmenters().character, f.text);
    std::size_t o = 0, i = 0, caret = 0;
    for (std::size_t g : graphemes) {
      bool space = false;
      for (; i < g;) {
        auto [c, next] = next_char(f.text, i);
        space = c == U' ' || c == U'\t' || c == U'\u3000';
        if (leading && c == U' ' && indent < 256)
          ++indent;
        else
          leading = false;
        if (!shaped)
          x += text_system_->advance(font_id_, font_size_, c);
        i = next;
      }
      if (shaped) {
        // x_for_index, walking on from the last boundary: they ascend.
        while (caret < shaped->carets.size() && shaped->carets[caret].first < base + g)
          ++caret;
        x = caret < shaped->carets.size() ? shaped->carets[caret].second : shaped->width;
      }
      while (o < opportunities.size() && opportunities[o] < g)
        ++o;
      bool opportunity = o < opportunities.size() && opportunities[o] == g;
      cuts.push_back({base + g, x, opportunity, space});
    }
    base += f.text.size();
  }

  std::vector<WrapBoundary> boundaries;
  Pixels row_start_x{};
  std::size_t row_start = 0;
  std::size_t last_opportunity = 0; // index into cuts + 1; 0 when none in this row
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const Cut& cut = cuts[k];
    if (!cut.space && cut.x - row_start_x > wrap_width && cut.ix > row_start) {
      // Break at the last opportunity in this row, else before this character.
      std::size_t at;
      if (last_opportunity > 0 && cuts[last_opportunity - 1].ix > row_start) {
        at = last_opportunity - 1;
      } else if (k > 0 && cuts[k - 1].ix > row_start) {
        at = k - 1;
      } else {
        at = k; // a single character wider than the row stays on it
      }
      if (at + 1 >= cuts.size())
        break;
      row_start = cuts[at].ix;
      row_start_x = cuts[at].x;
      boundaries.push_back({row_start, indent});
      last_opportunity = 0;
      k = at; // continue after the new row start
      continue;
    }
    if (cut.opportunity)
      last_opportunity = k + 1;
  }
  return boundaries;
}

namespace {

// `line` up to byte `cut` with `ellipsis` appended, and `runs` cut to match.
std::string ended_at(std::string_view line, std::size_t cut, std::string_view ellipsis,
                     std::vector<TextRun>* runs) {
  std::string out(line.substr(0, cut));
  out.append(ellipsis);
  if (runs) {
    std::vector<TextRun> kept;
    std::size_t used = 0;
    for (const TextRun& r : *runs) {
      if (used >= cut)
        break;
      TextRun k = r;
      k.len = std::min(r.len, cut - used);
      used += k.len;
      kept.push_back(std::move(k));
    }
    if (kept.empty() && !runs->empty())
      kept.push_back(runs->front()), kept.back().len = 0;
    if (!kept.empty())
      kept.back().len += ellipsis.size();
    *runs = std::move(kept);
  }
  return out;
}

} // namespace

std::string LineWrapper::truncate_line(std::string_view line, Pixels width,
                                       std::string_view ellipsis, std::vector<TextRun>* runs) {
  // One walk over the line: where it is cut is found on the way to learning whether it fits,
  // and the walk ends once it is known not to (a long line is cut far before its end).
  const Pixels room = width - width_of(ellipsis);
  detail::AsciiAdvances advance(*text_system_, font_id_, font_size_);
  Pixels x{};
  std::size_t cut = 0;
  bool cut_found = false;
  for (std::size_t i = 0; i < line.size();) {
    auto [c, next] = next_char(line, i);
    x += advance(c);
    if (x > width)
      return ended_at(line, cut, ellipsis, runs);
    if (!cut_found && x > room)
      cut_found = true;
    i = next;
    if (!cut_found)
      cut = i;
  }
  return std::string(line);
}

std::string LineWrapper::end_line_with(std::string_view line, Pixels width,
                                       std::string_view ellipsis, std::vector<TextRun>* runs) {
  Pixels room = width - width_of(ellipsis);
  detail::AsciiAdvances advance(*text_system_, font_id_, font_size_);
  Pixels x{};
  std::size_t cut = 0;
  for (std::size_t i = 0; i < line.size();) {
    auto [c, next] = next_char(line, i);
    x += advance(c);
    if (x > room)
      break;
    i = next;
    cut = i;
  }
  return ended_at(line, cut, ellipsis, runs);
}

// ---- Highlights

void HighlightStyle::highlight(const HighlightStyle& top) {
  if (top.color)
    color = color ? color->blend(*top.color) : *top.color;
  if (top.font_weight)
    font_weight = top.font_weight;
  if (top.font_style)
    font_style = top.font_style;
  if (top.background_color)
    background_color =
        background_color ? background_color->blend(*top.background_color) : *top.background_color;
  if (top.underline)
    underline = top.underline;
  if (top.strikethrough)
    strikethrough = top.strikethrough;
  if (top.fade_out)
    fade_out = fade_out ? 1.0f - (1.0f - *fade_out) * (1.0f - *top.fade_out) : *top.fade_out;
}

std::vector<Highlight> merge_highlights(std::span<const Highlight> highlights) {
  // A sweep over the cut points: the piece between two cuts takes the highlights covering it,
  // folded in their given order. Only those open at the cut are looked at, not every highlight
  // for every piece.
  std::vector<std::size_t> cuts;
  std::vector<std::size_t> by_start;
  for (std::size_t i = 0; i < highlights.size(); ++i) {
    const Highlight& h = highlights[i];
    if (h.start < h.end) {
      cuts.insert(cuts.end(), {h.start, h.end});
      by_start.push_back(i);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<std::size_t> by_end = by_start;
  std::stable_sort(by_start.begin(), by_start.end(), [&](std::size_t x, std::size_t y) {
    return highlights[x].start < highlights[y].start;
  });
  std::stable_sort(by_end.begin(), by_end.end(), [&](std::size_t x, std::size_t y) {
    return highlights[x].end < highlights[y].end;
  });
  std::vector<std::size_t> open; // the highlights covering the piece, in their given order
  std::size_t next_start = 0, next_end = 0;
  std::vector<Highlight> out;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    std::size_t a = cuts[k], b = cuts[k + 1];
    for (; next_end < by_end.size() && highlights[by_end[next_end]].end <= a; ++next_end)
      open.erase(std::lower_bound(open.begin(), open.end(), by_end[next_end]));
    for (; next_start < by_start.size() && highlights[by_start[next_start]].start <= a;
         ++next_start)
      open.insert(std::lower_bound(open.begin(), open.end(), by_start[next_start]),
                  by_start[next_start]);
    if (open.empty())
      continue;
    HighlightStyle style = highlights[open.front()].style;
    for (std::size_t j = 1; j < open.size(); ++j)
      style.highlight(highlights[open[j]].style);
    if (!out.empty() && out.back().end == a && out.back().style == style)
      out.back().end = b;
    else
      out.push_back({a, b, style});
  }
  return out;
}

std::vector<TextRun> runs_with_highlights(std::size_t text_len, const TextStyle& base,
                                          std::span<const Highlight> highlights) {
  TextRun plain{0, font_of(base), base.color, {}, {}, {}};
  std::vector<TextRun> runs;
  std::size_t at = 0;
  auto push_plain = [&](std::size_t until) {
    if (until > at) {
      TextRun r = plain;
      r.len = until - at;
      runs.push_back(std::move(r));
      at = until;
    }
  };
  for (const Highlight& h : highlights) {
    std::size_t start = std::clamp(h.start, at, text_len);
    std::size_t end = std::clamp(h.end, start, text_len);
    push_plain(start);
    if (end <= start)
      continue;
    TextRun r = plain;
    r.len = end - start;
    if (h.style.font_weight)
      r.font.weight = *h.style.font_weight;
    if (h.style.font_style)
      r.font.style = *h.style.font_style;
    if (h.style.color)
      r.color = r.color.blend(*h.style.color);
    if (h.style.fade_out)
      r.color = r.color.fade_out(*h.style.fade_out);
    r.background_color = h.style.background_color;
    r.underline = h.style.underline;
    r.strikethrough = h.style.strikethrough;
    runs.push_back(std::move(r));
    at = end;
  }
  push_plain(text_len);
  // An empty text still names its font: its one row is shaped, and measured, in it.
  if (runs.empty())
    runs.push_back(std::move(plain));
  return runs;
}

} // namespace uifw
