// One run of styled text of a rich text view, and the highlight algebra every renderer of the
// view shares. `Inline` turns highlights into text runs, lays the text out (reusing the layout
// of the same unchanged text from the last frame), paints range backgrounds and the selection,
// takes part in the view's selection (drag, double and triple click, select-all), shows link
// cursors, follows link clicks and reports where a reveal target lies.
//
// The module is `inline` in the view's layout; `inline` being a C++ keyword, its namespace is
// `inline_`.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text/node.h"
#include "plume_base/text/range_highlight.h"
#include "plume_base/text/shared.h"
#include "plume_base/text/text_view_hooks.h"
#include "uifw/element.h"
#include "uifw/elements/text.h"
#include "uifw/entity.h"
#include "uifw/geometry.h"
#include "uifw/style.h"
#include "uifw/text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plume_base::text::state {
class TextViewState;
} // namespace plume_base::text::state

namespace plume_base::text::inline_ {

using uifw::Pixels;
using uifw::Point;

// The highlight of one byte range: the framework's partial style, a relative text size and a
// font family replacing the run's (inline code takes the monospace family).
struct InlineHighlight {
  uifw::HighlightStyle style;
  std::optional<float> text_scale;
  std::optional<SharedString> font_family;
  // Font families compare by their text.
  bool operator==(const InlineHighlight& other) const;
};
using HighlightRange = std::pair<ByteRange, InlineHighlight>;
using FadeRange = std::pair<ByteRange, float>;

// Merges two lists whose ranges may overlap into one sorted list of non-empty, non-overlapping
// ranges. Where ranges overlap their highlights fold in the order they opened: colours blend,
// the later set member wins, fade-outs combine as clamp((later + 1) x earlier, 0, 1). Gaps give
// no entry; adjacent equal pieces are not joined.
std::vector<HighlightRange> combine_highlights(std::span<const HighlightRange> a,
                                               std::span<const HighlightRange> b);

// The framework's runs covering a text of `len` bytes: `base` where no highlight lies, refined
// by each highlight elsewhere (`highlights` sorted and disjoint, as combined).
std::vector<uifw::TextRun> text_runs(size_t len, const uifw::TextStyle& base,
                                     std::span<const HighlightRange> highlights);

// (range, text scale) pieces covering 0..len; neighbours of equal scale are joined.
std::vector<std::pair<ByteRange, float>>
text_size_ranges(size_t len, std::span<const HighlightRange> highlights);

// The highlights with the fade amounts of a streamed append merged in as fade-outs; unchanged
// (not even re-combined) without fades.
std::vector<HighlightRange> fade_highlights(std::vector<HighlightRange> highlights,
                                            std::span<const FadeRange> fades);

// One glyph of laid-out text: its bytes (to the next glyph in text order, or the end of its hard
// line), its visual row over all hard lines and its extent from the text's left edge.
struct GlyphBox {
  size_t start = 0;
  size_t end = 0;
  uint32_t row = 0;
  Pixels left{};
  Pixels right{};
  bool operator==(const GlyphBox&) const = default;
};

// The glyph boxes of laid-out `lines`, rows aligned within `width`; sorted by `start`.
std::vector<GlyphBox> glyph_boxes(std::span<const uifw::WrappedLine> lines, uifw::TextAlign align,
                                  Pixels width);

struct RowExtent {
  uint32_t row = 0;
  Pixels left{};
  Pixels right{};
  bool operator==(const RowExtent&) const = default;
};
// The row pieces that bytes `range` cover, by row then left, touching pieces of a row merged.
std::vector<RowExtent> range_boxes(std::span<const GlyphBox> boxes, ByteRange range);

// Whether the character cell x..x+width on the row top..top+height lies inside the selection
// spanned by window points `a` and `b` in reading order.
bool point_in_text_selection(Pixels x, Pixels top, Pixels width, Point<Pixels> a, Point<Pixels> b,
                             Pixels height);

// The text view whose prepaint or paint is in progress, held where handlers keep it; null when
// none is.
using ViewHandle = std::shared_ptr<const uifw::Entity<state::TextViewState>>;
ViewHandle current_view(uifw::App& cx);

// Records a piece of laid-out text into the view's line spans while it is clamped.
void record_line_span(const ViewHandle& view, text_view::LineSpan span, uifw::App& cx);

// Whether the view holds a selection the user is making or made (select-all, a double or triple
// click, a drag): a release then ends that selection and follows no link.
bool view_is_selecting(const ViewHandle& view, uifw::App& cx);
// The click a button release completes, pressed where it was released.
uifw::ClickEvent click_of_release(const uifw::MouseUpEvent& e);

// Every field of `style` as a refinement: applied, it makes the window's text style `style`.
uifw::TextStyleRefinement as_refinement(const uifw::TextStyle& style);

using LinkRanges = std::vector<std::pair<ByteRange, node::LinkMark>>;
using SharedLinkRanges = std::shared_ptr<const LinkRanges>;

// ---- Pieces of laid-out text
// What one run of text does in a view besides drawing its glyphs: range backgrounds, its part in
// the selection (drag, double and triple click, select-all), link hovering and the reveal target.
// `Inline` does it for its one run; a flow does it for each of its text fragments within its own
// element, so that a paragraph costs one element however many fragments its lines hold.

// A piece of text laid out on the window.
struct TextPiece {
  std::shared_ptr<const std::string> text;
  uifw::TextLayout layout;
  uifw::TextAlign align = uifw::TextAlign::Left;
  SharedLinkRanges links;
  // Its own selection, and, for a fragment of a longer text item, the item's (in the item's
  // offsets) with where the piece lies in it.
  node::SharedInlineState state;
  node::SharedInlineState shared_selection;
  ByteRange shared_range{};
  // The visual line box the piece sits in, for a fragment of a flow.
  std::optional<uifw::Bounds<Pixels>> line_bounds;
};

// The piece's selection in this frame.
struct PieceSelection {
  std::optional<ByteRange> range;
  bool in_selectable_view = false;
  // The view's selection is being made or shown: a release selects, it follows no link.
  bool active = false;
};
// `view` is the view's state when the piece is drawn inside a text view, else null.
PieceSelection piece_selection(const TextPiece& piece, uifw::Bounds<Pixels> bounds,
                               const state::TextViewState* view, uifw::Window& window,
                               uifw::App& cx);
// Keeps `range` as the piece's selection and widens the item's to hold it.
void keep_piece_selection(const TextPiece& piece, std::optional<ByteRange> range);
// The selection's translucent boxes over the piece drawn at `bounds`.
void paint_piece_selection(const TextPiece& piece, ByteRange range, uifw::Bounds<Pixels> bounds,
                           const state::TextViewState* view, uifw::Window& window, uifw::App& cx);
// Range backgrounds behind the glyphs.
void paint_backgrounds(const TextPiece& piece,
                       std::span<const std::pair<ByteRange, uifw::Hsla>> backgrounds,
                       uifw::Window& window);
// Adds the piece's visible rows and its hit-test run (`hit` is where it takes the pointer) to the
// view's selection adapter.
void add_selection_rows(state::TextViewState& view, const TextPiece& piece,
                        uifw::Bounds<Pixels> hit, const uifw::Window& window);
// A primary press on the piece, which takes the pointer at `hit`: a double click selects the word
// under it, a triple click the piece's line (a fragment of a flow) or its whole text.
void press_piece(const uifw::MouseDownEvent& e, const TextPiece& piece, uifw::Bounds<Pixels> hit,
                 const ViewHandle& view, uifw::Window& window, uifw::App& cx);
// The index in `piece.links` of the link holding the character exactly under `point`.
std::optional<size_t> link_at(const TextPiece& piece, Point<Pixels> point);
// Tells the reveal slot where the character at `at.offset` of the piece lies and whether it is
// inside the content mask.
void report_reveal(const TextPiece& piece, const range_highlight::RevealAt& at,
                   const uifw::Window& window);
// Redraws the view holding a piece (the window when there is none).
void notify_view(const ViewHandle& view, uifw::Window& window, uifw::App& cx);
// Counts a text layout built for a piece drawn outside `Inline` (see `layouts_built`).
void count_layout_built();

// The element drawing one run of text. Built anew every frame by its owner; `state` carries the
// text and the selection across frames, and its address keys the retained layout.
class Inline {
public:
  Inline(node::SharedInlineState state, LinkRanges links, std::vector<HighlightRange> highlights,
         text_view::SharedLinkHandler link_handler = nullptr);
  Inline&& reveal(std::optional<range_highlight::RevealAt> at) &&;

  // Set by owners after building.
  std::optional<uifw::TextStyle> text_style;
  std::vector<std::pair<ByteRange, uifw::Hsla>> backgrounds;
  // The state whose selection every fragment of one text item shares, in the item's offsets,
  // and where this element's text lies in it.
  node::SharedInlineState shared_selection;
  ByteRange shared_range{};
  // Replaces the origin of the laid-out bounds (fragments placed by the inline flow).
  std::optional<Point<Pixels>> origin;
  // The visual line box the element sits in.
  std::optional<uifw::Bounds<Pixels>> line_bounds;

  const std::string& text() const { return *text_; }
  const LinkRanges& links() const { return *links_; }
  const std::vector<HighlightRange>& highlights() const { return highlights_; }
  // The link whose range holds the character exactly under `point`.
  static std::optional<node::LinkMark>
  link_for_position(const uifw::TextLayout& layout, Point<Pixels> point, const LinkRanges& links);

  struct RequestLayoutState {};
  using PrepaintState = uifw::Hitbox;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId* id,
                                                               uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<Pixels> bounds,
                         RequestLayoutState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<Pixels> bounds,
             RequestLayoutState& state, PrepaintState& hitbox, uifw::Window& window, uifw::App& cx);

private:
  struct LayoutInput {
    std::vector<uifw::TextRun> runs;
    uifw::TextStyle style;
  };
  void retain_styled_text();
  TextPiece piece() const;

  node::SharedInlineState state_;
  std::shared_ptr<const std::string> text_;
  SharedLinkRanges links_;
  std::vector<HighlightRange> highlights_;
  text_view::SharedLinkHandler link_handler_;
  std::optional<range_highlight::RevealAt> reveal_;
  uifw::StyledText styled_text_;
  std::optional<LayoutInput> layout_input_;
  bool retained_ = false;
};

// Text layouts built because no unchanged one was retained from the last frame, on this thread.
uint64_t layouts_built();
// Entries of this thread's retained layouts.
size_t retained_layouts();

} // namespace plume_base::text::inline_
