// Text: font descriptions, styled runs, shaped lines and their hit testing, the application's
// text system (families, fallback for CJK and symbols, advances), a window's line-layout cache,
// the line wrapper and truncation. Every position is a UTF-8 byte offset into the line's text.
#pragma once

#include "uifw/color.h"
#include "uifw/geometry.h"
#include "uifw/scene.h"
#include "uifw/style.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace uifw {

class Window;

// A font as styles name it. Families missing on the machine fall back to the default UI family;
// characters missing from every named family come from the fallback families (CJK, symbols).
struct Font {
  std::string family = "Inter";
  std::vector<std::string> fallbacks;
  FontWeight weight = FontWeight::normal();
  FontStyle style = FontStyle::Normal;
  // Ligatures and other contextual forms ("->" drawn as one arrow). Text set on a cell grid
  // turns them off: every character must keep a glyph of its own in its own cell.
  bool ligatures = true;
  bool operator==(const Font&) const = default;
};

// The font of a text style.
Font font_of(const TextStyle& style);

struct UnderlineStyle {
  Pixels thickness{1.0f};
  std::optional<Hsla> color; // the text colour when unset
  bool wavy = false;
  bool operator==(const UnderlineStyle&) const = default;
};

struct StrikethroughStyle {
  Pixels thickness{1.0f};
  std::optional<Hsla> color; // the text colour when unset
  bool operator==(const StrikethroughStyle&) const = default;
};

// `len` bytes of text in one style. A line's runs cover its text end to end.
struct TextRun {
  std::size_t len = 0;
  Font font;
  Hsla color = black();
  std::optional<Hsla> background_color;
  std::optional<UnderlineStyle> underline;
  std::optional<StrikethroughStyle> strikethrough;
  bool operator==(const TextRun&) const = default;
};

// A run as the shaper sees it: a length and a face.
struct FontRun {
  std::size_t len = 0;
  FontId font_id{};
  bool operator==(const FontRun&) const = default;
};

struct ShapedGlyph {
  uint32_t id = 0;
  Point<Pixels> position{}; // from the line's start on the baseline
  std::size_t index = 0;    // byte offset of the character the glyph draws
};

// Glyphs of one face, in visual order.
struct ShapedRun {
  FontId font_id{};
  std::vector<ShapedGlyph> glyphs;
};

// The shaped form of one line of text, without its colours.
struct LineLayout {
  Pixels font_size{};
  Pixels width{};
  Pixels ascent{};
  Pixels descent{};
  std::size_t len = 0;
  std::vector<ShapedRun> runs;
  // The caret x at each character boundary: (byte offset, x), ascending, from (0, 0) to
  // (len, width).
  std::vector<std::pair<std::size_t, Pixels>> carets;

  // x of the first character boundary at or after `index`; the width past the end.
  Pixels x_for_index(std::size_t index) const;
  // The character whose extent holds x; none left of the line or at or past its width.
  std::optional<std::size_t> index_for_x(Pixels x) const;
  // The character boundary nearest to x (0 left of the line, len right of it).
  std::size_t closest_index_for_x(Pixels x) const;
  // The face drawing the character at `index` (the last run's past the end).
  std::optional<FontId> font_id_for_index(std::size_t index) const;
};

// What a run paints besides its glyphs.
struct DecorationRun {
  std::size_t len = 0;
  Hsla color{};
  std::optional<Hsla> background_color;
  std::optional<UnderlineStyle> underline;
  std::optional<StrikethroughStyle> strikethrough;
};

// A shaped line with its text and decorations, ready to paint. Cheap to copy.
class ShapedLine {
public:
  ShapedLine() = default;
  ShapedLine(std::shared_ptr<const LineLayout> layout, std::string text,
             std::vector<DecorationRun> decorations);

  const LineLayout& layout() const { return *layout_; }
  const std::string& text() const { return text_; }
  const std::vector<DecorationRun>& decorations() const { return decorations_; }
  std::size_t len() const { return layout_->len; }
  Pixels width() const { return layout_->width; }
  Pixels ascent() const { return layout_->ascent; }
  Pixels descent() const { return layout_->descent; }
  Pixels x_for_index(std::size_t index) const { return layout_->x_for_index(index); }
  std::optional<std::size_t> index_for_x(Pixels x) const { return layout_->index_for_x(x); }
  std::size_t closest_index_for_x(Pixels x) const { return layout_->closest_index_for_x(x); }

  // Paints the glyphs, underlines and strikethroughs in a line box of `line_height` whose top
  // left is `origin`; with an alignment width, the line is aligned within it.
  void paint(Point<Pixels> origin, Pixels line_height, Window& window,
             TextAlign align = TextAlign::Left,
             std::optional<Pixels> align_width = std::nullopt) const;
  // Paints only the run backgrounds (a pass of its own, below everything else).
  void paint_background(Point<Pixels> origin, Pixels line_height, Window& window,
                        TextAlign align = TextAlign::Left,
                        std::optional<Pixels> align_width = std::nullopt) const;

private:
  std::shared_ptr<const LineLayout> layout_ = std::make_shared<LineLayout>();
  std::string text_;
  std::vector<DecorationRun> decorations_;
};

// A logical line shaped once and broken into rows at its wrap boundaries.
class WrappedLine {
public:
  WrappedLine(ShapedLine line, std::vector<std::size_t> wrap_boundaries);

  const ShapedLine& unwrapped() const { return line_; }
  // Byte offsets where a new row starts, ascending.
  const std::vector<std::size_t>& wrap_boundaries() const { return boundaries_; }
  std::size_t row_count() const { return boundaries_.size() + 1; }
  std::size_t len() const { return line_.len(); }
  // The byte range [start, end) of row `row`.
  std::pair<std::size_t, std::size_t> row_range(std::size_t row) const;
  // Width of the widest row (without the spaces a wrapped row ends in) and height of all rows.
  Size<Pixels> size(Pixels line_height) const;
  // Where the caret before `index` is drawn, relative to the line's top left; an index at a
  // wrap boundary is drawn at the start of the lower row.
  Point<Pixels> position_for_index(std::size_t index, Pixels line_height) const;
  // The character under `point` (relative to the line's top left); none outside the rows.
  std::optional<std::size_t> index_for_position(Point<Pixels> point, Pixels line_height) const;
  // The character boundary nearest to `point` on the row at its y (the last row below them).
  std::size_t closest_index_for_position(Point<Pixels> point, Pixels line_height) const;

  void paint(Point<Pixels> origin, Pixels line_height, Window& window,
             TextAlign align = TextAlign::Left,
             std::optional<Pixels> align_width = std::nullopt) const;
  void paint_background(Point<Pixels> origin, Pixels line_height, Window& window,
                        TextAlign align = TextAlign::Left,
                        std::optional<Pixels> align_width = std::nullopt) const;

private:
  Pixels row_start_x(std::size_t row) const;
  Pixels row_width(std::size_t row) const;
  template <class F>
  void paint_rows(Point<Pixels> origin, Pixels line_height, TextAlign align,
                  std::optional<Pixels> align_width, F&& paint_row) const;

  ShapedLine line_;
  std::vector<std::size_t> boundaries_;
};

// What the platform's font machinery provides.
class PlatformTextSystem {
public:
  virtual ~PlatformTextSystem() = default;
  virtual std::vector<std::string> all_font_names() = 0;
  // The face used for `font`, with the family resolved.
  virtual FontId font_id(const Font& font) = 0;
  // The family of a face.
  virtual std::string family_name(FontId id) = 0;
  // Ascent and descent at `size`.
  virtual std::pair<Pixels, Pixels> metrics(FontId id, Pixels size) = 0;
  // The height of the face's capital letters above the baseline at `size`.
  virtual Pixels cap_height(FontId id, Pixels size) = 0;
  // The advance of `c` at `size`, from the face or, when it lacks the character, from the
  // first fallback that has it.
  virtual Pixels advance(FontId id, Pixels size, char32_t c) = 0;
  // Shapes one line (no line breaks) whose runs cover the text.
  virtual LineLayout layout_line(std::string_view text, Pixels font_size,
                                 std::span<const FontRun> runs) = 0;
};

// The platform text system of this build (Qt).
std::unique_ptr<PlatformTextSystem> make_platform_text_system();

class LineWrapper;

// The application's text system: fonts, faces and advances; shapes without caching (a window's
// WindowTextSystem caches).
class TextSystem {
public:
  // The platform's is made on first use.
  TextSystem();
  explicit TextSystem(std::unique_ptr<PlatformTextSystem> platform);
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  std::vector<std::string> all_font_names();
  FontId font_id(const Font& font);
  // The family that draws `font` on this machine.
  std::string resolved_family(const Font& font);
  std::string family_name(FontId id);
  Pixels ascent(FontId id, Pixels size);
  Pixels descent(FontId id, Pixels size);
  Pixels cap_height(FontId id, Pixels size);
  // Cached per (face, size, character).
  Pixels advance(FontId id, Pixels size, char32_t c);
  // Shapes `text` (one line) with `runs` covering it.
  ShapedLine shape_line(std::string text, Pixels font_size, std::span<const TextRun> runs);
  // Shapes `text` with every character placed on a grid of cells `cell_width` wide: each
  // character starts at its cell's x whatever its advance, an East Asian wide character takes
  // two cells, combining marks and other zero-width characters stay on their base's cell. The
  // line is as wide as its cells; carets stand on cell edges.
  ShapedLine shape_grid_line(std::string text, Pixels font_size, std::span<const TextRun> runs,
                             Pixels cell_width);
  LineWrapper line_wrapper(const Font& font, Pixels font_size);
  // Lines shaped by the platform since the start (cache hits of windows excluded).
  uint64_t shape_count() const { return shapes_; }

  PlatformTextSystem& platform();
  std::shared_ptr<const LineLayout> layout_line(std::string_view text, Pixels font_size,
                                                std::span<const TextRun> runs);
  // layout_line with the characters set on cells (shape_grid_line).
  std::shared_ptr<const LineLayout> layout_grid_line(std::string_view text, Pixels font_size,
                                                     std::span<const TextRun> runs,
                                                     Pixels cell_width);

private:
  struct AdvanceKey {
    FontId font;
    float size;
    char32_t c;
    bool operator==(const AdvanceKey&) const = default;
  };
  struct AdvanceKeyHash {
    std::size_t operator()(const AdvanceKey& k) const noexcept;
  };
  friend class LineWrapper;
  // ICU's line and character break iterators, made once (making one is costly).
  struct Segmenters;
  Segmenters& segmenters();

  std::unique_ptr<PlatformTextSystem> platform_;
  std::unique_ptr<Segmenters> segmenters_;
  std::vector<std::pair<Font, FontId>> font_ids_;
  std::unique_ptr<std::unordered_map<AdvanceKey, Pixels, AdvanceKeyHash>> advances_;
  uint64_t shapes_ = 0;
};

// A window's view of the text system: shaped lines are cached by (text, runs, size), wrap
// boundaries by (text, font, size, width) and whole texts' laid-out lines by their callers' key
// and width across frames. A frame's end drops the wrap boundaries and laid-out texts that frame
// did not use; the lines it did not use are kept within a budget, the least recently used going
// first (terminal grid lines in a table and budget of their own).
class WindowTextSystem {
public:
  explicit WindowTextSystem(std::shared_ptr<TextSystem> text_system);
  ~WindowTextSystem();

  TextSystem& text_system() { return *text_system_; }
  const std::shared_ptr<TextSystem>& shared_text_system() const { return text_system_; }
  ShapedLine shape_line(std::string text, Pixels font_size, std::span<const TextRun> runs);
  // TextSystem::shape_grid_line, cached like shape_line.
  ShapedLine shape_grid_line(std::string text, Pixels font_size, std::span<const TextRun> runs,
                             Pixels cell_width);
  // Splits `text` at line feeds and shapes each line with its share of `runs`; with a wrap
  // width, each line gets wrap boundaries from the line wrapper of the first run's font.
  std::vector<WrappedLine> shape_text(std::string_view text, Pixels font_size,
                                      std::span<const TextRun> runs,
                                      std::optional<Pixels> wrap_width);
  // A text's lines laid out at a width (shape_text's, or lines made from them), kept across
  // frames: `key` names everything they depend on but the width (the text, its runs with their
  // colours, the size, wrapping and cutting). None when not kept since the last frame.
  std::shared_ptr<const std::vector<WrappedLine>> laid_out_lines(std::string_view key,
                                                                std::optional<Pixels> width);
  void keep_laid_out_lines(std::string key, std::optional<Pixels> width,
                           std::shared_ptr<const std::vector<WrappedLine>> lines);
  // Ends a frame: wrap boundaries and laid-out lines not used since the last call are dropped,
  // shaped lines not used since then join the kept ones.
  void finish_frame();
  std::size_t cached_layouts() const;

private:
  struct Cache;
  // The cached layout; `cell_width` 0 shapes freely, else on a grid of such cells.
  std::shared_ptr<const LineLayout> cached_layout(const std::string& text, Pixels font_size,
                                                  std::span<const TextRun> runs, float cell_width);
  std::shared_ptr<TextSystem> text_system_;
  std::unique_ptr<Cache> cache_;
};

// A piece of a line to wrap: text, or something of fixed width (an inline chip) that stands
// for `len` bytes.
struct LineFragment {
  std::string_view text;
  Pixels width{};
  std::size_t len = 0;
  bool is_text = true;
  static LineFragment of_text(std::string_view t) { return {t, {}, t.size(), true}; }
  static LineFragment element(Pixels width, std::size_t len) { return {{}, width, len, false}; }
};

// Where a new row starts (a byte offset into the fragments laid end to end), and the indent of
// the rows from there on (the leading spaces of the line).
struct WrapBoundary {
  std::size_t ix = 0;
  uint32_t next_indent = 0;
  bool operator==(const WrapBoundary&) const = default;
};

// Breaks lines of one font and size into rows at line-break opportunities (UAX #14); a word
// wider than a row is broken between characters. wrap_line's widths are sums of cached advances.
class LineWrapper {
public:
  LineWrapper(TextSystem& text_system, FontId font_id, Pixels font_size);

  std::vector<WrapBoundary> wrap_line(std::span<const LineFragment> fragments, Pixels wrap_width);
  std::vector<WrapBoundary> wrap_line(std::string_view line, Pixels wrap_width) {
    LineFragment f = LineFragment::of_text(line);
    return wrap_line(std::span(&f, 1), wrap_width);
  }
  // Breaks a shaped line where its rows fit `wrap_width` as they were shaped, kerning and every
  // run's font included: the widths a wrapped line reports, so a box as wide as the widest row
  // gets the same rows back.
  std::vector<WrapBoundary> wrap_shaped_line(const ShapedLine& line, Pixels wrap_width);
  Pixels width_of(std::string_view text);
  // `line` cut so that it and `ellipsis` fit in `width`, with the ellipsis appended; the line
  // itself when it fits. `runs` (covering the line) are cut to match, the ellipsis taking the
  // style of the last run kept.
  std::string truncate_line(std::string_view line, Pixels width, std::string_view ellipsis,
                            std::vector<TextRun>* runs = nullptr);
  // `line` cut so that it and `ellipsis` fit in `width`, with the ellipsis appended also when
  // the whole line fits (the line goes on beyond what is shown); `runs` as above.
  std::string end_line_with(std::string_view line, Pixels width, std::string_view ellipsis,
                            std::vector<TextRun>* runs = nullptr);

private:
  // Row widths come from `shaped`'s caret positions when given, else from summed advances.
  std::vector<WrapBoundary> wrap(std::span<const LineFragment> fragments, Pixels wrap_width,
                                 const LineLayout* shaped);

  TextSystem* text_system_;
  FontId font_id_;
  Pixels font_size_;
};

// ---- Highlights and styled text

// A partial text style laid over runs.
struct HighlightStyle {
  std::optional<Hsla> color;
  std::optional<FontWeight> font_weight;
  std::optional<FontStyle> font_style;
  std::optional<Hsla> background_color;
  std::optional<UnderlineStyle> underline;
  std::optional<StrikethroughStyle> strikethrough;
  std::optional<float> fade_out;
  bool operator==(const HighlightStyle&) const = default;
  // Members set in `top` win; colours set in both are blended, fade-outs combined.
  void highlight(const HighlightStyle& top);
};

struct Highlight {
  std::size_t start = 0;
  std::size_t end = 0;
  HighlightStyle style;
  bool operator==(const Highlight&) const = default;
};

// Flattens ranges that may overlap into ascending, non-overlapping ones; where ranges overlap a
// later range's members win over an earlier one's.
std::vector<Highlight> merge_highlights(std::span<const Highlight> highlights);

// The runs of `text` in `base` with the highlights applied (highlights ascending and disjoint);
// one empty run in `base` for an empty text.
std::vector<TextRun> runs_with_highlights(std::size_t text_len, const TextStyle& base,
                                          std::span<const Highlight> highlights);

} // namespace uifw
