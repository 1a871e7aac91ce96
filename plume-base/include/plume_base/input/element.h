// The element that draws one text field, in each of its three modes: every frame it lays out only
// the visible lines (shaping each wrap row with its highlight runs), the gutter with its line
// numbers and indent guides, the carets, the selection and search-match shapes and the ghost text
// of an inline completion, then paints them in a fixed order of layers and records on the field
// the geometry (last layout, bounds, scroll offset) that hit testing, caret motion and the input
// method read until the next frame. Also the pure pieces of that pass: the run functions that
// cut the frame's styled runs down to one line piece, and the outlines of byte ranges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/display_map/text_wrapper.h"
#include "plume_base/input/inline_tokens.h"
#include "plume_base/input/layout.h"
#include "plume_base/input/token_presentation.h"
#include "plume_base/rope.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/geometry.h"
#include "uifw/input.h"
#include "uifw/scene.h"
#include "uifw/text.h"

namespace plume_base::input::state {
template <class M> class InputBaseState;
}

namespace plume_base::input::token_presentation {

// The conditions chip widths were measured under; widths measured under others are dropped.
struct TokenMeasureKey {
  uifw::Font font;
  uifw::Pixels font_size{0};
  uifw::Pixels max_width{0};
  uifw::Pixels line_height{0};
  bool no_wrap = false;
  bool operator==(const TokenMeasureKey&) const = default;
};

// A single left press on a chip, which its release on the same chip turns into an activation
// while the pointer stays within 4 px (|dx| + |dy|) and the tokens stay as they were.
struct TokenPress {
  size_t start = 0;
  uint64_t revision = 0;
  uifw::Point<uifw::Pixels> position{};
};

struct InlineTokenHash {
  size_t operator()(const inline_tokens::InlineToken& t) const { return t.hash(); }
};

// What a field keeps of its chips between frames: each token's chip width (tokens equal in
// their three strings share one), the spans' widths as the display map wraps with them, the
// token revision they were built at, the widest line holding chips, and a pending press.
struct TokenLayoutCache {
  std::unordered_map<inline_tokens::InlineToken, uifw::Pixels, InlineTokenHash> widths;
  display_map::text_wrapper::InlineMetrics span_widths;
  uint64_t revision = 0;
  std::optional<TokenMeasureKey> key;
  uifw::Pixels widest_line_width{0};
  std::optional<TokenPress> pending_press;
  uint64_t measured_off_screen = 0; // chips laid out only to learn their width, ever
};

} // namespace plume_base::input::token_presentation

namespace plume_base::input::element {

using uifw::Pixels;

// One caret: its top-left corner in window pixels (x after the horizontal scroll, y before the
// vertical one, which paint adds), 1.5 px wide and 0.85 line heights tall.
struct CursorRenderInfo {
  uifw::Point<Pixels> origin{};
  Pixels width{1.5f};
  Pixels height{0};
  bool primary = false;
  bool operator==(const CursorRenderInfo&) const = default;
};

// What the width of the longest line was measured for: shaped again only when it changes.
struct LongestLineKey {
  std::optional<Pixels> wrap_width;
  uifw::Font font;
  uint64_t token_revision = 0;
  size_t line = 0;
  size_t line_len = 0;
  Pixels font_size{0};
  bool operator==(const LongestLineKey&) const = default;
};

// What the editor's scrollbar reads of the last layout: the viewport, the content and the offset.
struct ScrollGeometry {
  uifw::Bounds<Pixels> viewport{};
  uifw::Size<Pixels> content{};
  uifw::Point<Pixels> offset{};
  bool soft_wrap = false;
  bool operator==(const ScrollGeometry&) const = default;
};

// The lines a scroll offset shows: buffer lines (those hidden by folds left out), the buffer
// lines start..end they come from, and the content y of the first one's first row.
struct VisibleRange {
  std::vector<size_t> lines;
  size_t start = 0;
  size_t end = 0;
  Pixels top{0};
  bool operator==(const VisibleRange&) const = default;
};

// ---- Lines too long to shape whole

// Lines longer than this (a minified file's one line) are shaped only where they show.
inline constexpr size_t kLineShapedWhole = 16 * 1024;

// The widths along one such line: the line cut into pieces of about 1 KB, each measured once
// from its characters' advances, so that a frame shapes only the pieces in view and those
// around the carets, each placed at its x. After an edit only the pieces it touched are
// measured again.
struct LongLineWidths {
  size_t line = 0;
  uint64_t revision = 0;
  uifw::Font font;
  Pixels font_size{0};
  rope::Rope text;            // the line as measured, sharing the field's chunks
  std::vector<size_t> starts; // each piece's first byte, then the line's length
  std::vector<Pixels> x;      // each piece's x from the line's start, then the line's width

  size_t pieces() const { return starts.empty() ? 0 : starts.size() - 1; }
  Pixels width() const { return x.empty() ? Pixels{0} : x.back(); }
  // The piece holding byte `offset` (the last piece for the line's end).
  size_t piece_at(size_t offset) const;
  // The piece under `x` (the first or last one outside the line).
  size_t piece_at_x(Pixels at) const;
};

// The widths of buffer line `line` of `text`, measured again where the line changed since they
// were (looked at again only when `revision` moved on; the line's unchanged ends are found by
// passing over the chunks it still shares with the text); `cache` keeps a few lines.
const LongLineWidths& long_line_widths(std::vector<LongLineWidths>& cache, const rope::Rope& text,
                                       size_t line, uint64_t revision, const uifw::Font& font,
                                       Pixels font_size, uifw::TextSystem& system);

// What a frame in which nothing but the carets changed (a blink) takes over from the frame
// before it, with what that was built from; kept on the field, defined by the layout pass.
struct LayoutReuse;

// ---- Gutter and scrolling

// Digits reserved for line numbers: those of the line count, at least 3 and at most 7.
size_t gutter_digits(size_t line_count);
// The number drawn for a buffer line, right-aligned in `digits` columns (at most 9999999).
std::string line_number_label(size_t buffer_line, size_t digits);
// The visible range for a vertical scroll offset (0 or negative) over `row_count` display rows,
// each buffer line's first display row and row count given by the callbacks.
struct RowSource {
  size_t row_count = 0;                                      // display rows, folds applied
  size_t line_count = 0;                                     // buffer lines
  std::function<size_t(size_t)> line_of_row;                 // display row -> buffer line
  std::function<std::optional<size_t>(size_t)> first_row_of; // buffer line -> first shown row
};
VisibleRange visible_range_for(const RowSource& rows, Pixels scroll_y, Pixels line_height,
                               Pixels element_height);

// ---- Runs of one line piece. Offsets count in the display text.

using HighlightRun = std::pair<ByteRange, uifw::HighlightStyle>;
using ColorSegment = std::pair<ByteRange, uifw::Hsla>;

// The runs covering offset+range of the text the runs describe, each cut to the covered part.
std::vector<uifw::TextRun> runs_for_range(std::span<const uifw::TextRun> runs, size_t offset,
                                          ByteRange range);
// `top` laid over `base`, both sorted by start and disjoint: where they meet, top's members win
// over base's (colours blend); where a top run overlaps the one before it, the earlier holds.
// Sorted and disjoint; O(|base| + |top|).
std::vector<HighlightRun> layer_highlights(std::span<const HighlightRun> base,
                                           std::span<const HighlightRun> top);
// The highlight runs cut to the sorted, disjoint ranges.
std::vector<HighlightRun> clip_styles_to_ranges(std::vector<HighlightRun> styles,
                                                std::span<const ByteRange> ranges);
// Each line of the placeholder with its share of the runs.
std::vector<std::pair<std::string, std::vector<uifw::TextRun>>>
placeholder_line_runs(std::string_view text, std::span<const uifw::TextRun> runs);
// The runs (the first starting at `start`) cut at the segments' edges, the parts inside a
// segment drawn white over a dark colour and black over a light one.
std::vector<uifw::TextRun> split_runs_by_bg_segments(size_t start,
                                                     std::span<const uifw::TextRun> runs,
                                                     std::span<const ColorSegment> segments);
// Up to three runs: a run covering start..end cut at the composing range, the composed part
// underlined.
struct ImeSplit {
  std::array<uifw::TextRun, 3> runs;
  size_t count = 0;
  std::span<const uifw::TextRun> view() const { return {runs.data(), count}; }
};
ImeSplit split_run_for_ime_underline(const uifw::TextRun& run, size_t start, size_t end,
                                     std::optional<ByteRange> marked,
                                     const uifw::UnderlineStyle& underline);
// None when every run boundary lies on a character boundary inside the text; else the runs
// moved onto character boundaries (and cut at the text's end).
std::optional<std::vector<uifw::TextRun>>
align_runs_to_char_boundaries(std::string_view text, std::span<const uifw::TextRun> runs);

// ---- Outlines of byte ranges

// Top-left, top-right, bottom-right, bottom-left, in text coordinates (x right of the gutter,
// y from the top of the text).
using RowRect = std::array<uifw::Point<Pixels>, 4>;
// One rectangle per display row the range touches among the laid-out lines, a selected line
// break one space wide; none when the range shows nowhere.
std::optional<std::vector<RowRect>> layout_range_corners(ByteRange range,
                                                         const layout::LastLayout& layout);
// The closed staircase around rectangles stacked top to bottom (at least one).
std::vector<uifw::Point<Pixels>> frame_outline_points(std::span<const RowRect> rects);
// The range filled, in window coordinates, from the text origin (element origin + scroll).
std::optional<uifw::Path> layout_match_range(ByteRange range, const layout::LastLayout& layout,
                                             uifw::Point<Pixels> origin);
// A frame around the range, 1 px outside its rows, stroked on whole device pixels at `scale`
// and kept inside `mask`: the path and its stroke width.
std::optional<std::pair<uifw::Path, Pixels>>
layout_range_frame(ByteRange range, const layout::LastLayout& layout, uifw::Point<Pixels> origin,
                   float scale, uifw::Bounds<Pixels> mask);

// ---- The element

// A frame drawn around a range decoration: its path, stroke width and colour.
struct RangeOutline {
  uifw::Path path;
  Pixels width{1};
  uifw::Hsla color{};
};

// The code editor's fold markers of one frame: one per visible line starting a foldable range
// (its buffer line, whether the range is folded, its laid-out box), and the gutter's hitbox,
// whose hover shows the markers of open ranges.
struct FoldMarker {
  size_t line = 0;
  bool folded = false;
  uifw::AnyElement element;
};
struct FoldIcons {
  std::vector<FoldMarker> markers;
  uifw::Hitbox hitbox;
};

// Everything the layout pass hands to paint.
struct PrepaintState {
  std::optional<size_t> active_line;
  layout::LastLayout last_layout;
  std::vector<CursorRenderInfo> cursors;
  std::vector<uifw::Path> selection_paths;
  std::vector<std::pair<uifw::Path, bool>> search_match_paths; // flagged: the current match
  std::vector<uifw::ShapedLine> completion_lines;
  std::optional<std::vector<std::vector<uifw::ShapedLine>>> line_numbers;
  std::optional<uifw::Path> hover_range_path;
  std::vector<std::pair<uifw::Path, uifw::Hsla>> range_decoration_fills;
  std::vector<std::pair<uifw::Path, uifw::Hsla>> document_color_paths; // colour swatches
  std::optional<uifw::Hitbox> hover_definition_hitbox;                 // the Ctrl-hovered link
  std::vector<RangeOutline> range_decoration_outlines;
  FoldIcons fold_icons;
  std::vector<uifw::AnyElement> token_chips;
  std::optional<uifw::Path> indent_guides;
  uifw::Hitbox text_hitbox;
  std::optional<uifw::ShapedLine> completion_first_line;
  uifw::Size<Pixels> scroll_size{};
  uifw::Point<Pixels> scroll_offset{};
  uifw::Bounds<Pixels> input_bounds{};
  Pixels completion_height{0};
};

template <class M> class TextElement {
public:
  using State = state::InputBaseState<M>;
  using RequestLayoutState = uifw::NoState;
  using PrepaintState = element::PrepaintState;

  TextElement(uifw::Entity<State> state, std::shared_ptr<const std::string> placeholder)
      : state_(std::move(state)), placeholder_(std::move(placeholder)) {}

  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds, uifw::NoState&,
                         uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds, uifw::NoState&,
             PrepaintState& prepaint, uifw::Window& window, uifw::App& cx);

  // The lines the field's scroll offset shows in an element `element_height` tall.
  static VisibleRange calculate_visible_range(const State& state, Pixels line_height,
                                              Pixels element_height);

private:
  // The fold markers of the visible lines, laid out in the gutter's fold column (`top`: the
  // first visible row's top in content coordinates), and the gutter's hitbox.
  FoldIcons layout_fold_icons(const State& s, const layout::LastLayout& last,
                              uifw::Bounds<Pixels> bounds, uifw::Point<Pixels> scroll,
                              uifw::Window& window, uifw::App& cx) const;
  // Every marker while the gutter is hovered, else those of folded ranges and the one on the
  // caret's line; redraws when the pointer enters or leaves the gutter.
  void paint_fold_icons(FoldIcons& icons, std::optional<size_t> active_line, uifw::Window& window,
                        uifw::App& cx) const;

  // ---- Inline token chips
  // A chip as the frame lays it out: the element of the presentation's renderer (also for a
  // plain chip while an assistive client reads the chips' records or the field is disabled),
  // else only its label, which the text element draws itself.
  struct LaidOutChip {
    std::optional<uifw::AnyElement> element;
    std::optional<uifw::ShapedLine> label;
    uifw::Size<Pixels> size{};
  };
  using ChipMap = std::unordered_map<size_t, LaidOutChip>; // by span start
  // Lays out the chips on the visible lines and those without a width yet, stores the widths
  // and hands the spans' widths to the display map (which re-wraps the lines whose chips
  // changed); without chips shown, clears what the last frame's chips left.
  // None when the field shows no chips.
  std::optional<ChipMap> measure_tokens(const token_presentation::TokenMeasureKey& key,
                                        Pixels element_height, uifw::Window& window, uifw::App& cx);
  // The visible lines as rows of text pieces and gaps as wide as their chips.
  std::shared_ptr<std::vector<line_layout::LineLayout>> layout_token_lines(
      const State& s, const VisibleRange& visible, std::span<const uifw::TextRun> runs,
      const std::function<uifw::ShapedLine(std::string, std::vector<uifw::TextRun>)>& shape) const;
  // Places the chips over their gaps (the plain ones drawn by one element under one hitbox),
  // records their bounds on the field and settles its hover.
  std::vector<uifw::AnyElement> prepaint_tokens(ChipMap chips, const layout::LastLayout& last,
                                                uifw::Point<Pixels> text_origin,
                                                uifw::Window& window, uifw::App& cx);
  // The chip of one token: the presentation's content in a box one line tall, which selects,
  // activates and reports hover as the field's token operations.
  static uifw::AnyElement token_element(const uifw::Entity<State>& field,
                                        const token_presentation::InlineTokenContext& context,
                                        uifw::Window& window, uifw::App& cx);

  uifw::Entity<State> state_;
  std::shared_ptr<const std::string> placeholder_;
};

} // namespace plume_base::input::element
