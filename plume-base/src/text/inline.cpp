/*
 * Lays out and paints one stretch of styled text with links, and lets it take part in its view's
 * selection. Highlight lists are cut into ordered, disjoint ranges and then into shaping runs. The
 * element goes through request_layout, prepaint and paint in that order, and in between its shaped
 * layout rests in a per-thread cache keyed by the address of the shared inline state. Paint
 * bundles text, layout, links and state into a TextPiece, from which the free functions work out
 * the selection, draw it, report its rows to the view and answer mouse events.
 */
#include "plume_base/text/inline.h"

#include "plume_base/global_state.h"
#include "plume_base/text/selection_adapter.h"
#include "plume_base/text/state.h"
#include "plume_base/text_selection.h"
#include "plume_base/theme.h"
#include "plume_base/utf8.h"
#include "uifw/check.h"
#include "uifw/window.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace plume_base::text::inline_ {

namespace {

using uifw::Bounds;
using uifw::px;
using uifw::Window;

// ---- highlights

void fold_into(InlineHighlight& acc, const InlineHighlight& top) {
  // Lays top over what is gathered so far. Colours blend and other set fields replace the earlier
  // value, so the order of calls matters. Fades compound: 0.4 under 0.5 gives 1.5 * 0.4 = 0.6,
  // held between 0 and 1.
  auto& o = acc.style;
  const auto& n = top.style;
  if (n.color)
    o.color = o.color ? o.color->blend(*n.color) : *n.color;
  if (n.font_weight)
    o.font_weight = n.font_weight;
  if (n.font_style)
    o.font_style = n.font_style;
  if (n.background_color)
    o.background_color = n.background_color;
  if (n.underline)
    o.underline = n.underline;
  if (n.strikethrough)
    o.strikethrough = n.strikethrough;
  if (n.fade_out)
    o.fade_out =
        o.fade_out ? std::clamp((*n.fade_out + 1.0f) * *o.fade_out, 0.0f, 1.0f) : *n.fade_out;
  if (top.text_scale)
    acc.text_scale = top.text_scale;
  if (top.font_family)
    acc.font_family = top.font_family;
}

// ---- retained layouts

struct RetainedLayout {
  uifw::TextStyle style;
  std::vector<uifw::TextRun> runs;
  uifw::StyledText styled_text;
  std::string text;
  std::weak_ptr<Locked<node::InlineState>> owner;
};

constexpr size_t kRetainedPruneAt = 4096;

struct RetainedLayouts {
  std::unordered_map<uintptr_t, RetainedLayout> map;
  // The next prune runs at this size: twice what the last one left, so that a document whose
  // runs all stay alive does not scan the whole map on every insert.
  size_t prune_at = kRetainedPruneAt;
  bool busy = false;
  uint64_t built = 0;
};

// One store for each thread, so no lock is needed, but a layout retained on one thread is not
// found from another.
RetainedLayouts& retained_store() {
  thread_local RetainedLayouts store;
  return store;
}

// Exclusive access to this thread's cache: a nested access is a programming error.
template <class F> decltype(auto) with_retained(F&& f) {
  auto& store = retained_store();
  uifw::check(!store.busy, "nested access to the retained text layouts");
  store.busy = true;
  // Clears the flag on every way out, including an exception from f, which would otherwise make
  // each later access fail the check.
  struct Release {
    RetainedLayouts& s;
    ~Release() { s.busy = false; }
  } release{store};
  return f(store);
}

uintptr_t key_of(const node::SharedInlineState& state) {
  return reinterpret_cast<uintptr_t>(state.get());
}

void retain_layout(const node::SharedInlineState& state, RetainedLayout entry) {
  with_retained([&](RetainedLayouts& s) {
    if (s.map.size() >= s.prune_at) {
      std::erase_if(s.map, [](const auto& kv) { return kv.second.owner.expired(); });
      // With 5000 live entries left the next prune waits for 10000; with 1000 left the floor of
      // 4096 applies.
      s.prune_at = std::max(kRetainedPruneAt, 2 * s.map.size());
    }
    // Replaces an entry under the same key, which may be a leftover of an earlier state at this
    // address.
    s.map.insert_or_assign(key_of(state), std::move(entry));
  });
}

std::optional<RetainedLayout> take_retained_layout(const node::SharedInlineState& state) {
  return with_retained([&](RetainedLayouts& s) -> std::optional<RetainedLayout> {
    const auto it = s.map.find(key_of(state));
    if (it == s.map.end())
      return std::nullopt;
    RetainedLayout entry = std::move(it->second);
    // The entry leaves the map before its owner is checked, so a stale one is dropped here as
    // well. A caller that wants the layout kept must retain it again.
    s.map.erase(it);
    // An address can be reused after a state is gone, so a matching key alone does not prove that
    // the entry belongs to this state.
    const auto owner = entry.owner.lock();
    if (!owner || owner.get() != state.get())
      return std::nullopt;
    return entry;
  });
}

bool has_retained_layout(const node::SharedInlineState& state) {
  // Looks at the key alone and does not check that the owner is still alive.
  return with_retained([&](RetainedLayouts& s) { return s.map.contains(key_of(state)); });
}

Pixels window_line_height(const Window& window) {
  return window.text_style().line_height_in_pixels(window.rem_size());
}

// The byte offsets at which a character starts, in text order, with the one past the end.
template <class F> void for_each_char(std::string_view text, F&& f) {
  // Passes f each character's start and the start of the next, found by stepping over UTF-8
  // continuation bytes; for a two-byte character at 3 that is (3, 5). The last call's second value
  // is the text's size.
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i + 1;
    while (next < text.size() && utf8::is_continuation(text[next]))
      ++next;
    f(i, next);
    i = next;
  }
}

} // namespace

// The view being drawn is the innermost one on the global stack. Null when there is no global
// state, the stack is empty or its top is not a text view, and callers treat null as text outside
// a view.
ViewHandle current_view(uifw::App& cx) {
  if (!cx.has_global<global_state::GlobalState>())
    return nullptr;
  const auto& stack = cx.global<global_state::GlobalState>().text_view_stack;
  if (stack.empty())
    return nullptr;
  auto view = stack.back().downcast<state::TextViewState>();
  return view ? std::make_shared<const uifw::Entity<state::TextViewState>>(std::move(*view))
              : nullptr;
}

void record_line_span(const ViewHandle& view, text_view::LineSpan span, uifw::App& cx) {
  if (!view)
    return;
  const auto& v = view->read(cx);
  // Spans are gathered only for a view that clamps its lines.
  if (v.line_clamp)
    v.line_spans->with([&](std::vector<text_view::LineSpan>& spans) { spans.push_back(span); });
}

bool view_is_selecting(const ViewHandle& view, uifw::App& cx) {
  if (!view)
    return false;
  const auto& v = view->read(cx);
  return v.all_selected() || v.multi_click || v.multi_click_text ||
         (v.selectable && v.adapter().participant().state().read(cx).published);
}

uifw::ClickEvent click_of_release(const uifw::MouseUpEvent& e) {
  // Builds the press half of the click out of the release, so both halves carry the release's
  // position, modifiers and click count.
  return uifw::ClickEvent{uifw::ClickEvent::Mouse{
      uifw::MouseDownEvent{e.button, e.position, e.modifiers, e.click_count, e.from_touch}, e}};
}

uifw::TextStyleRefinement as_refinement(const uifw::TextStyle& style) {
  uifw::TextStyleRefinement r;
// Expanded once for each field in the framework's list, so the refinement sets them all and none
// is inherited from the surrounding style.
#define PLUME_INLINE_FIELD_(type, name, value) r.name = style.name;
  UIFW_TEXT_FIELDS(PLUME_INLINE_FIELD_)
#undef PLUME_INLINE_FIELD_
  return r;
}

bool InlineHighlight::operator==(const InlineHighlight& other) const {
  if (style != other.style || text_scale != other.text_scale)
    return false;
  if (font_family.has_value() != other.font_family.has_value())
    return false;
  // Families are compared by their characters, not by the objects that hold them.
  return !font_family || view(*font_family) == view(*other.font_family);
}

std::vector<HighlightRange> combine_highlights(std::span<const HighlightRange> a,
                                               std::span<const HighlightRange> b) {
  struct Boundary {
    size_t offset;
    uint32_t id;
    bool opening;
  };
  std::vector<const InlineHighlight*> kept;
  kept.reserve(a.size() + b.size());
  std::vector<Boundary> boundaries;
  boundaries.reserve(2 * (a.size() + b.size()));
  for (const auto list : {a, b})
    for (const auto& [range, h] : list) {
      // Empty and reversed ranges are left out; a reversed one would close before it opens and
      // then stay active to the end.
      if (range.start >= range.end)
        continue;
      const auto id = static_cast<uint32_t>(kept.size());
      kept.push_back(&h);
      boundaries.push_back({range.start, id, true});
      boundaries.push_back({range.end, id, false});
    }
  // Boundaries at one offset keep their recording order.
  std::stable_sort(boundaries.begin(), boundaries.end(),
                   [](const Boundary& x, const Boundary& y) { return x.offset < y.offset; });

  // Each piece lies between two boundaries: room for all of them at once, instead of the list
  // growing by doubling, copies and all, to a few hundred kilobytes for a thousand ranges.
  std::vector<HighlightRange> out;
  out.reserve(boundaries.empty() ? 0 : boundaries.size() - 1);
  // Kept in order of opening, which is also the folding order: the range that opened later wins,
  // and at equal starts one from a comes before one from b.
  std::vector<uint32_t> active;
  size_t prev = 0;
  for (const Boundary& edge : boundaries) {
    // Several boundaries at one offset produce no empty piece, because nothing is emitted until
    // the offset moves on.
    if (edge.offset > prev && !active.empty()) {
      InlineHighlight merged;
      for (const uint32_t id : active)
        fold_into(merged, *kept[id]);
      out.emplace_back(ByteRange{prev, edge.offset}, std::move(merged));
    }
    if (edge.opening)
      active.push_back(edge.id);
    else
      std::erase(active, edge.id);
    prev = edge.offset;
  }
  return out;
}

// Fills the gaps between highlights with the base style so that the runs cover the text without
// holes. The highlights must be in order, disjoint and within len: for a length of 10 and a
// highlight on 2..5 the runs are 2, 3 and 5 bytes long.
std::vector<uifw::TextRun> text_runs(size_t len, const uifw::TextStyle& base,
                                     std::span<const HighlightRange> highlights) {
  const uifw::TextRun plain{0, uifw::font_of(base), base.color, {}, {}, {}};
  std::vector<uifw::TextRun> runs;
  runs.reserve(2 * highlights.size() + 1);
  size_t cursor = 0;
  for (const auto& [range, h] : highlights) {
    if (range.start > cursor) {
      runs.push_back(plain);
      runs.back().len = range.start - cursor;
    }
    uifw::TextRun run = plain;
    const auto& s = h.style;
    if (s.font_weight)
      run.font.weight = *s.font_weight;
    if (s.font_style)
      run.font.style = *s.font_style;
    if (s.color)
      run.color = run.color.blend(*s.color);
    // Comes after the blend, so it thins the final colour: a fade of 0.25 leaves three quarters of
    // its alpha.
    if (s.fade_out)
      run.color.a *= 1.0f - std::clamp(*s.fade_out, 0.0f, 1.0f);
    if (s.background_color)
      run.background_color = s.background_color;
    if (s.underline)
      run.underline = s.underline;
    if (s.strikethrough)
      run.strikethrough = s.strikethrough;
    if (h.font_family)
      run.font.family = std::string(view(*h.font_family));
    run.len = range.end > range.start ? range.end - range.start : 0;
    runs.push_back(std::move(run));
    cursor = range.end;
  }
  if (len > cursor) {
    runs.push_back(plain);
    runs.back().len = len - cursor;
  }
  return runs;
}

// Covers the whole text with scale factors, 1 where none is set. Touching ranges with the same
// factor are joined, so highlights that change only colour leave no seams. It needs the same
// ordered, disjoint input as text_runs.
std::vector<std::pair<ByteRange, float>>
text_size_ranges(size_t len, std::span<const HighlightRange> highlights) {
  std::vector<std::pair<ByteRange, float>> out;
  auto add = [&](size_t s, size_t e, float k) {
    if (!out.empty() && out.back().second == k && out.back().first.end == s) {
      out.back().first.end = e;
      return;
    }
    out.emplace_back(ByteRange{s, e}, k);
  };
  size_t cursor = 0;
  for (const auto& [range, h] : highlights) {
    if (range.start > cursor)
      add(cursor, range.start, 1.0f);
    if (range.end > range.start)
      add(range.start, range.end, h.text_scale.value_or(1.0f));
    cursor = range.end;
  }
  if (len > cursor)
    add(cursor, len, 1.0f);
  return out;
}

std::vector<HighlightRange> fade_highlights(std::vector<HighlightRange> highlights,
                                            std::span<const FadeRange> fades) {
  if (fades.empty())
    return highlights;
  std::vector<HighlightRange> faded;
  faded.reserve(fades.size());
  for (const auto& [range, amount] : fades) {
    InlineHighlight h;
    h.style.fade_out = amount;
    faded.emplace_back(range, std::move(h));
  }
  // The fades go in as the second list, so the result is cut at their edges as well and stays
  // ordered and disjoint.
  return combine_highlights(highlights, faded);
}

// Gives each glyph its byte range, visual row and horizontal extent. The layout is one long
// unwrapped line, so the x of a row's first glyph is subtracted and the alignment shift added: a
// row 60 wide in a width of 100 moves by 40 when right-aligned and by 20 when centred.
std::vector<GlyphBox> glyph_boxes(std::span<const uifw::WrappedLine> lines, uifw::TextAlign align,
                                  Pixels width) {
  std::vector<GlyphBox> out;
  size_t offset = 0;
  uint32_t row0 = 0;
  for (const uifw::WrappedLine& line : lines) {
    const uifw::LineLayout& layout = line.unwrapped().layout();
    std::vector<const uifw::ShapedGlyph*> glyphs;
    for (const auto& run : layout.runs)
      for (const auto& g : run.glyphs)
        glyphs.push_back(&g);
    const auto& boundaries = line.wrap_boundaries();
    // The flat glyph index at which each visual row starts.
    std::vector<size_t> row_starts{0};
    for (const size_t b : boundaries) {
      // A wrap boundary is a byte index; the row starts at the first glyph at or past it, searched
      // from the previous row's start.
      size_t g = row_starts.back();
      while (g < glyphs.size() && glyphs[g]->index < b)
        ++g;
      row_starts.push_back(g);
    }
    row_starts.push_back(glyphs.size());
    const size_t first = out.size();
    for (size_t r = 0; r + 1 < row_starts.size(); ++r) {
      const size_t g0 = row_starts[r];
      const size_t g1 = row_starts[r + 1];
      const Pixels x0 = r == 0 || g0 >= glyphs.size() ? px(0.0f) : glyphs[g0]->position.x;
      const Pixels xe = g1 < glyphs.size() ? glyphs[g1]->position.x : layout.width;
      Pixels shift{};
      if (align == uifw::TextAlign::Right)
        shift = width - (xe - x0);
      else if (align == uifw::TextAlign::Center)
        shift = (width - (xe - x0)) * 0.5f;
      for (size_t g = g0; g < g1; ++g) {
        // A glyph reaches to the next one on its row, and the last one to the row's end, so
        // neighbouring boxes touch.
        const Pixels next = g + 1 < g1 ? glyphs[g + 1]->position.x : xe;
        const size_t at = glyphs[g]->index + offset;
        out.push_back({at, at, static_cast<uint32_t>(row0 + r), shift + glyphs[g]->position.x - x0,
                       shift + next - x0});
      }
    }
    // Runs may lie in visual order, which differs from text order in right-to-left text. Only this
    // line's boxes are sorted, as earlier lines have smaller offsets.
    std::stable_sort(out.begin() + static_cast<ptrdiff_t>(first), out.end(),
                     [](const GlyphBox& x, const GlyphBox& y) { return x.start < y.start; });
    for (size_t i = first; i < out.size(); ++i) {
      // Glyphs with the same start get the same end, the next greater start: starts 0, 0 and 3 in
      // a line of 4 bytes end at 3, 3 and 4.
      size_t j = i + 1;
      while (j < out.size() && out[j].start <= out[i].start)
        ++j;
      out[i].end = j < out.size() ? out[j].start : line.len() + offset;
    }
    row0 += static_cast<uint32_t>(boundaries.size() + 1);
    // The extra byte is the line break between two lines, which no layout contains.
    offset += line.len() + 1;
  }
  return out;
}

std::vector<RowExtent> range_boxes(std::span<const GlyphBox> boxes, ByteRange range) {
  // The binary search relies on the ends never decreasing, which holds for the output of
  // glyph_boxes.
  auto it = std::partition_point(boxes.begin(), boxes.end(),
                                 [&](const GlyphBox& b) { return b.end <= range.start; });
  std::vector<RowExtent> pieces;
  for (; it != boxes.end() && it->start < range.end; ++it)
    pieces.push_back({it->row, it->left, it->right});
  // Boxes come in text order; sorting by row and left edge lets touching ones be joined below. A
  // range that is split visually, as in mixed-direction text, keeps separate extents on one row.
  std::sort(pieces.begin(), pieces.end(), [](const RowExtent& x, const RowExtent& y) {
    return x.row != y.row ? x.row < y.row : x.left < y.left;
  });
  std::vector<RowExtent> out;
  for (const RowExtent& p : pieces) {
    if (!out.empty() && out.back().row == p.row && p.left <= out.back().right) {
      out.back().right = out.back().right.max(p.right);
      continue;
    }
    out.push_back(p);
  }
  return out;
}

// Tests the middle of a character's box, so a character is selected once the pointer passes its
// half. Both points on the row select between them; a selection from above runs up to the lower
// point, one going on below starts at the upper point, and one that does both takes the whole row.
bool point_in_text_selection(Pixels x, Pixels top, Pixels width, Point<Pixels> a, Point<Pixels> b,
                             Pixels height) {
  const Pixels mid = x + width * 0.5f;
  const Pixels bottom = top + height;
  // The bottom edge is excluded, so a point on the edge between two rows belongs to the lower one
  // only.
  auto on_row = [&](Point<Pixels> p) { return top <= p.y && p.y < bottom; };
  if (a.y.min(b.y) >= bottom || a.y.max(b.y) < top)
    return false;
  if (on_row(a) && on_row(b))
    return a.x.min(b.x) <= mid && mid <= a.x.max(b.x);
  const Point<Pixels> up = b.y <= a.y ? b : a;
  const Point<Pixels> down = b.y <= a.y ? a : b;
  // The lower point cannot be above the row here, since that case returned earlier; it is on the
  // row or below it.
  if (up.y < top)
    return down.y >= bottom || mid <= down.x;
  return on_row(up) && down.y >= bottom && up.x <= mid;
}

uint64_t layouts_built() {
  return retained_store().built;
}

size_t retained_layouts() {
  return retained_store().map.size();
}

// ---- pieces of laid-out text

PieceSelection piece_selection(const TextPiece& piece, Bounds<Pixels> bounds,
                               const state::TextViewState* view, Window& window, uifw::App& cx) {
  // The sources are tried in a fixed order: select all, the stored range while the view's
  // selection is stale, a multi-click, then the published drag. An active frame without a range
  // means that the view has a selection but this piece has no part in it.
  PieceSelection frame;
  if (!view || !view->selectable)
    return frame;
  const auto& v = *view;
  const std::string& text = *piece.text;
  const uifw::TextLayout& layout = piece.layout;
  const Pixels window_line = window_line_height(window);
  frame.in_selectable_view = true;
  if (v.all_selected()) {
    frame.range = ByteRange{0, text.size()};
    frame.active = true;
  } else if (v.selection_stale) {
    if (piece.shared_selection) {
      const auto shared =
          piece.shared_selection->with([](const node::InlineState& s) { return s.selection; });
      if (shared) {
        // The shared range counts in the whole item's bytes. It is cut to this piece's part and
        // shifted: 5..12 shared with a piece at 8..20 becomes 0..4 here.
        const size_t s = std::max(shared->start, piece.shared_range.start);
        const size_t e = std::min(shared->end, piece.shared_range.end);
        if (s < e)
          frame.range = ByteRange{s - piece.shared_range.start, e - piece.shared_range.start};
      }
    } else {
      frame.range = piece.state->with([](const node::InlineState& s) { return s.selection; });
    }
    frame.active = frame.range.has_value();
  } else if (v.multi_click) {
    frame.active = true;
    // The click is stored relative to the view's content, so the view's origin and, if it scrolls,
    // the scroll offset are added to get window coordinates for this frame.
    Point<Pixels> shift = v.bounds() ? v.bounds()->origin : Point<Pixels>{};
    if (v.scrollable)
      shift = shift + v.list().scroll_px_offset_for_scrollbar();
    const Point<Pixels> point = v.multi_click->point + shift;
    const unsigned granularity = v.multi_click->granularity;
    if (granularity == 0 || granularity == 1) {
      if (bounds.contains(point))
        if (const auto index = layout.index_for_position(point)) {
          if (granularity == 0)
            frame.range = selection::word_range_at(text, *index);
          else if (!text.empty())
            frame.range = ByteRange{0, text.size()};
        }
    } else if (granularity == 2 && v.multi_click->line) {
      // A line click takes in each piece whose centre lies within the clicked line, which lets
      // several pieces on one line be selected together.
      const Bounds<Pixels> line{v.multi_click->line->origin + shift, v.multi_click->line->size};
      if (line.contains(bounds.center()))
        frame.range = ByteRange{0, text.size()};
    }
  } else if (const auto& published = v.adapter().participant().state().read(cx).published) {
    frame.active = true;
    const Point<Pixels> a = published->anchor_window;
    const Point<Pixels> b = published->focus_window;
    Pixels top, bottom;
    // Where the piece is part of a line shared with others, the line's height decides and not the
    // piece's own rows, so pieces of different heights on it are selected alike.
    if (piece.line_bounds) {
      top = piece.line_bounds->top();
      bottom = piece.line_bounds->bottom();
    } else {
      std::tie(top, bottom) = text_selection::text_rows_extent(layout, window_line);
    }
    if (!text.empty() && a.y.min(b.y) < bottom && a.y.max(b.y) >= top) {
      // Shortcut for a piece lying wholly between the two points: no character has to be tested.
      // It is taken only when the layout covers the whole text.
      if (a.y.max(b.y) >= bottom && a.y.min(b.y) < top && layout.len() == text.size()) {
        frame.range = ByteRange{0, text.size()};
      } else {
        std::optional<size_t> first, last_end;
        for_each_char(text, [&](size_t i, size_t next) {
          const auto p = layout.position_for_index(i);
          if (!p)
            return;
          // Used when no next character stands on the same row, as at a row's end, where there is
          // no position to measure the width from.
          Pixels width = window_line * 0.5f;
          if (next < text.size())
            if (const auto q = layout.position_for_index(next); q && q->y == p->y)
              width = q->x - p->x;
          const Pixels row_top = piece.line_bounds ? piece.line_bounds->top() : p->y;
          const Pixels row_height =
              piece.line_bounds ? piece.line_bounds->size.height : window_line;
          if (point_in_text_selection(p->x, row_top, width, a, b, row_height)) {
            if (!first)
              first = i;
            last_end = next;
          }
        });
        // The result is one stretch from the first to the last character hit, including any in
        // between that were not hit themselves.
        if (first)
          frame.range = ByteRange{*first, *last_end};
      }
    }
  }
  return frame;
}

void keep_piece_selection(const TextPiece& piece, std::optional<ByteRange> range) {
  piece.state->with([&](node::InlineState& s) {
    // Also stores an empty result, which clears an old selection of the piece.
    s.selection = range;
    if (range && piece.shared_selection)
      piece.shared_selection->with([&](node::InlineState& item) {
        auto& shared = item.selection;
        const ByteRange mine{range->start + piece.shared_range.start,
                             range->end + piece.shared_range.start};
        // The shared range only grows here: a piece at 8 with 0..4 selected adds 8..12, and an
        // earlier 2..8 becomes 2..12. A piece without a selection leaves it as it is.
        shared =
            shared ? ByteRange{std::min(shared->start, mine.start), std::max(shared->end, mine.end)}
                   : mine;
      });
  });
}

void paint_piece_selection(const TextPiece& piece, ByteRange range, Bounds<Pixels> bounds,
                           const state::TextViewState* view, Window& window, uifw::App& cx) {
  const uifw::TextLayout& layout = piece.layout;
  // The ends are put in order first, so a reversed range paints the same area.
  const auto p = layout.position_for_index(std::min(range.start, range.end));
  const auto q = layout.position_for_index(std::max(range.start, range.end));
  if (!p || !q)
    return;
  const uifw::Hsla color = view && view->style() ? view->style()->selection
                                                 : theme::Theme::global(cx).tokens.colors.selection;
  const Pixels line = layout.line_height();
  const Pixels x0 = bounds.left();
  const Pixels x1 = bounds.right();
  auto quad = [&](Pixels x, Pixels y, Pixels w, Pixels h) {
    window.paint_quad(uifw::Quad{{{x, y}, {w, h}}, {}, color});
  };
  if (p->y == q->y) {
    quad(p->x, p->y, q->x - p->x, line);
  } else {
    // Over several rows: the first from its start to the right edge, the full-width block between,
    // and the last from the left edge. With a line of 20 and rows at 0 and 60 the middle block
    // starts at 20 and is 40 high; for adjacent rows it is left out.
    quad(p->x, p->y, x1 - p->x, line);
    if (p->y + line < q->y)
      quad(x0, p->y + line, x1 - x0, q->y - p->y - line);
    quad(x0, q->y, q->x - x0, line);
  }
}

void paint_backgrounds(const TextPiece& piece,
                       std::span<const std::pair<ByteRange, uifw::Hsla>> backgrounds,
                       Window& window) {
  if (backgrounds.empty())
    return;
  const uifw::TextLayout& layout = piece.layout;
  const Bounds<Pixels> at = layout.bounds();
  const Pixels line = layout.line_height();
  // Uses glyph extents instead of the two end positions, so a background covers just the glyphs of
  // its range on each wrapped row.
  const auto boxes = glyph_boxes(layout.lines(), piece.align, at.size.width);
  for (const auto& [range, color] : backgrounds)
    for (const RowExtent& r : range_boxes(boxes, range))
      window.paint_quad(
          uifw::Quad{{{at.left() + r.left, at.top() + line * static_cast<float>(r.row)},
                      {r.right - r.left, line}},
                     {},
                     color});
}

void add_selection_rows(state::TextViewState& view, const TextPiece& piece, Bounds<Pixels> hit,
                        const Window& window) {
  const uifw::TextLayout& layout = piece.layout;
  const Bounds<Pixels> at = layout.bounds();
  const Pixels line = layout.line_height();
  const Bounds<Pixels> mask = window.content_mask();
  auto& adapter = view.adapter();
  Pixels y = at.top();
  const auto& lines = layout.lines();
  for (size_t l = 0; l < lines.size(); ++l) {
    const uifw::WrappedLine& wrapped = lines[l];
    for (size_t r = 0; r < wrapped.row_count(); ++r) {
      const bool last = l + 1 == lines.size() && r + 1 == wrapped.row_count();
      const auto [row_start, row_end] = wrapped.row_range(r);
      // A difference of two positions, because the unwrapped line runs on across its rows.
      Pixels width =
          wrapped.unwrapped().x_for_index(row_end) - wrapped.unwrapped().x_for_index(row_start);
      // Every row but the last gets half a line height more, which stands for the line break or
      // wrap at its end.
      if (!last)
        width += line * 0.5f;
      const Pixels left = at.left().max(mask.left());
      // The right edge is held at or beyond the left one, so a row outside the mask gets zero
      // width and is skipped. The step down to the next row still happens for it.
      const Pixels right = (at.left() + width).min(mask.right()).max(left);
      const Pixels top = y.max(mask.top());
      const Pixels bottom = (y + line).min(mask.bottom()).max(top);
      if (right > left && bottom > top)
        adapter.rects.push_back({{left, top}, {right - left, bottom - top}});
      y += line;
    }
  }
  // Added once for each piece even when every row is clipped, so the view also knows about text
  // that is not visible.
  adapter.runs.push_back(text_selection::TextSelectionRun{piece.text, layout, 0, hit});
}

void press_piece(const uifw::MouseDownEvent& e, const TextPiece& piece, Bounds<Pixels> hit,
                 const ViewHandle& view, Window& window, uifw::App& cx) {
  unsigned granularity;
  // A triple click on a piece with line bounds selects the line through the view, which each piece
  // then reads in piece_selection, so nothing is stored in this piece here.
  if (e.click_count == 3 && piece.line_bounds) {
    global_state::GlobalState::suppress_text_selection(cx);
    if (view)
      view->update(cx, [&](state::TextViewState& v, auto&) {
        v.set_multi_click_line(*piece.line_bounds, cx);
      });
    notify_view(view, window, cx);
    return;
  }
  if (e.click_count == 2) {
    // A double tap suppresses the drag selection but selects no word.
    if (global_state::GlobalState::is_touch_press(cx)) {
      global_state::GlobalState::suppress_text_selection(cx);
      return;
    }
    granularity = 0;
  } else if (e.click_count == 3) {
    granularity = 1;
  } else {
    return;
  }
  if (!hit.contains(e.position))
    return;
  const auto index = piece.layout.index_for_position(e.position);
  if (!index)
    return;
  const std::string& text = *piece.text;
  std::optional<ByteRange> range;
  if (granularity == 0)
    range = selection::word_range_at(text, *index);
  else if (!text.empty())
    range = ByteRange{0, text.size()};
  // Returning before the suppression leaves a press that finds nothing to select to the ordinary
  // drag selection.
  if (!range)
    return;
  global_state::GlobalState::suppress_text_selection(cx);
  // The piece keeps the range and the view gets the selected text with the click's point and
  // granularity, from which piece_selection finds the range again at the next paint.
  piece.state->with([&](node::InlineState& s) { s.selection = range; });
  if (view)
    view->update(cx, [&](state::TextViewState& v, auto&) {
      v.set_multi_click_selection(granularity, text.substr(range->start, range->end - range->start),
                                  e.position, cx);
    });
  notify_view(view, window, cx);
}

std::optional<size_t> link_at(const TextPiece& piece, Point<Pixels> point) {
  if (!piece.links || piece.links->empty())
    return std::nullopt;
  const auto index = piece.layout.index_for_position(point);
  if (!index)
    return std::nullopt;
  const LinkRanges& links = *piece.links;
  // Link ranges exclude their end, so the byte after a link is not part of it. The first match
  // wins, and its index serves for both range and target.
  for (size_t i = 0; i < links.size(); ++i)
    if (links[i].first.start <= *index && *index < links[i].first.end)
      return i;
  return std::nullopt;
}

void report_reveal(const TextPiece& piece, const range_highlight::RevealAt& at,
                   const Window& window) {
  const uifw::TextLayout& layout = piece.layout;
  const Bounds<Pixels> bounds = layout.bounds();
  const Pixels line = layout.line_height();
  const auto boxes = glyph_boxes(layout.lines(), piece.align, bounds.size.width);
  // Looks for the glyph that covers the byte at the offset. Without one the next glyph in text
  // order is taken, then the last; text without glyphs leaves an empty box at the layout's origin.
  const auto hit = range_boxes(boxes, {at.offset, at.offset + 1});
  RowExtent box{};
  if (!hit.empty()) {
    box = hit.front();
  } else {
    const auto after = std::find_if(boxes.begin(), boxes.end(),
                                    [&](const GlyphBox& g) { return g.start >= at.offset; });
    if (after != boxes.end())
      box = {after->row, after->left, after->right};
    else if (!boxes.empty())
      box = {boxes.back().row, boxes.back().left, boxes.back().right};
  }
  // At least one pixel wide, so that the target is never empty.
  box.right = box.right.max(box.left + px(1.0f));
  const Bounds<Pixels> target{
      {bounds.left() + box.left, bounds.top() + line * static_cast<float>(box.row)},
      {box.right - box.left, line}};
  const Bounds<Pixels> mask = window.content_mask();
  // The flag says whether the row is wholly visible from top to bottom, with half a pixel of
  // tolerance for rounding; the horizontal position is not considered.
  at.report(target,
            target.top() >= mask.top() - px(0.5f) && target.bottom() <= mask.bottom() + px(0.5f));
}

void notify_view(const ViewHandle& view, Window& window, uifw::App& cx) {
  if (view)
    cx.notify(view->entity_id());
  else
    window.refresh();
}

void count_layout_built() {
  ++retained_store().built;
}

// ---- Inline

Inline::Inline(node::SharedInlineState state, LinkRanges links,
               std::vector<HighlightRange> highlights, text_view::SharedLinkHandler link_handler)
    : state_(std::move(state)), text_(state_->with([](const node::InlineState& s) {
        // Reads the member and not the parameter, which has been moved from by now. The text is
        // copied once into a shared string that pieces and event listeners can keep.
        return std::make_shared<const std::string>(view(s.text));
      })),
      links_(std::make_shared<const LinkRanges>(std::move(links))),
      highlights_(std::move(highlights)), link_handler_(std::move(link_handler)),
      styled_text_(*text_) {}

Inline&& Inline::reveal(std::optional<range_highlight::RevealAt> at) && {
  reveal_ = std::move(at);
  return std::move(*this);
}

std::optional<node::LinkMark> Inline::link_for_position(const uifw::TextLayout& layout,
                                                        Point<Pixels> point,
                                                        const LinkRanges& links) {
  const auto index = layout.index_for_position(point);
  if (!index)
    return std::nullopt;
  for (const auto& [range, link] : links)
    if (range.start <= *index && *index < range.end)
      return link;
  return std::nullopt;
}

std::pair<uifw::LayoutId, Inline::RequestLayoutState>
Inline::request_layout(const uifw::GlobalElementId* id, Window& window, uifw::App& cx) {
  uifw::TextStyle style = text_style ? *text_style : window.text_style();
  std::vector<uifw::TextRun> runs = text_runs(text_->size(), style, highlights_);
  // Taking the entry removes it from the cache, so a layout shaped from other text, runs or style
  // is simply dropped below and shaped anew.
  auto entry = take_retained_layout(state_);
  if (entry && entry->text == *text_ && entry->runs == runs && entry->style == style) {
    // The same text in the same runs: its layout handle already holds the shaped lines.
    styled_text_ = std::move(entry->styled_text).with_runs(runs);
  } else {
    styled_text_ = std::move(uifw::StyledText(*text_).with_runs(runs));
    ++retained_store().built;
  }
  // Kept because retain_styled_text needs the inputs to store beside the layout, and piece() reads
  // the alignment from them.
  layout_input_ = LayoutInput{std::move(runs), style};
  const uifw::LayoutId layout = window.with_text_style(
      as_refinement(style), [&] { return styled_text_.request_layout(id, window, cx).first; });
  return {layout, {}};
}

// Valid only while this element holds its layout: after retain_styled_text both the styled text
// and its inputs are gone, and the piece would describe empty text with left alignment.
TextPiece Inline::piece() const {
  return TextPiece{text_,
                   styled_text_.layout(),
                   layout_input_ ? layout_input_->style.text_align : uifw::TextAlign::Left,
                   links_,
                   state_,
                   shared_selection,
                   shared_range,
                   line_bounds};
}

Inline::PrepaintState Inline::prepaint(const uifw::GlobalElementId* id, Bounds<Pixels> bounds,
                                       RequestLayoutState&, Window& window, uifw::App& cx) {
  if (origin)
    bounds.origin = *origin;
  uifw::StyledText::RequestLayoutState text_state;
  styled_text_.prepaint(id, bounds, text_state, window, cx);
  record_line_span(current_view(cx),
                   {bounds.top().value, bounds.bottom().value, window_line_height(window).value},
                   cx);
  if (reveal_)
    report_reveal(piece(), *reveal_, window);
  uifw::Hitbox hitbox = window.insert_hitbox(bounds);
  retain_styled_text();
  return hitbox;
}

void Inline::retain_styled_text() {
  // Does nothing if the layout is already handed over, was never requested, or if another element
  // with the same state has stored its own; in the last case this element goes on using the one it
  // holds.
  if (retained_ || !layout_input_ || has_retained_layout(state_))
    return;
  LayoutInput input = std::move(*layout_input_);
  layout_input_.reset();
  // An empty text takes the layout's place, so the element stays valid until paint fetches the
  // layout back.
  RetainedLayout entry{std::move(input.style), std::move(input.runs),
                       std::exchange(styled_text_, uifw::StyledText(std::string())), *text_,
                       state_};
  retain_layout(state_, std::move(entry));
  retained_ = true;
}

void Inline::paint(const uifw::GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState&,
                   PrepaintState& hitbox, Window& window, uifw::App& cx) {
  if (origin)
    bounds.origin = *origin;
  const auto view_entity = current_view(cx);

  if (retained_) {
    auto entry = take_retained_layout(state_);
    // Another element with the same state may have taken the entry since prepaint; without a
    // layout there is nothing to paint.
    if (!entry)
      return;
    styled_text_ = std::move(entry->styled_text);
    layout_input_ = LayoutInput{std::move(entry->runs), std::move(entry->style)};
    retained_ = false;
  }
  const TextPiece piece = this->piece();
  // Rows a scrolling view keeps ready above and below what it shows are wholly clipped: their
  // glyphs are not drawn (prepaint has placed the layout, which selection reads below).
  if (bounds.intersects(window.content_mask())) {
    // Painted before the glyphs so that the text stays on top.
    paint_backgrounds(piece, backgrounds, window);
    uifw::StyledText::RequestLayoutState text_layout_state;
    uifw::StyledText::PrepaintState text_prepaint_state;
    styled_text_.paint(id, bounds, text_layout_state, text_prepaint_state, window, cx);
  }

  // Read after the layout is back and before the view is updated further down; the selection is
  // worked out even for a clipped piece, since a drag may span it.
  const state::TextViewState* view_state = view_entity ? &view_entity->read(cx) : nullptr;
  const PieceSelection frame = piece_selection(piece, bounds, view_state, window, cx);

  // The link under the pointer and the cursors.
  std::optional<ByteRange> hovered_link;
  if (const auto link = link_at(piece, window.mouse_position()))
    hovered_link = (*links_)[*link].first;
  // A window keeps the first cursor asked for a hitbox: the link's hand comes before the I-beam.
  if (hovered_link)
    window.set_cursor_style(uifw::CursorStyle::PointingHand, hitbox);
  else if (frame.in_selectable_view)
    window.set_cursor_style(uifw::CursorStyle::IBeam, hitbox);

  // Stored in every frame, with or without a range, so that the state can stand in for it while
  // the view's selection is stale.
  keep_piece_selection(piece, frame.range);
  if (frame.range)
    paint_piece_selection(piece, *frame.range, bounds, view_state, window, cx);

  if (frame.in_selectable_view && view_entity)
    view_entity->update(cx, [&](state::TextViewState& v, uifw::Context<state::TextViewState>&) {
      add_selection_rows(v, piece, hitbox.bounds, window);
    });

  if (frame.in_selectable_view)
    window.on_mouse_event<uifw::MouseDownEvent>(
        [hitbox, piece, view_entity](const uifw::MouseDownEvent& e, uifw::DispatchPhase phase,
                                     Window& w, uifw::App& app) {
          if (phase != uifw::DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
              !hitbox.is_hovered(w))
            return;
          press_piece(e, piece, hitbox.bounds, view_entity, w, app);
        });

  if (!links_->empty()) {
    // Shared and mutable, because the listener has to remember the link last under the pointer. It
    // then asks for a redraw only when that changes, not on each move.
    auto hovered = std::make_shared<std::optional<ByteRange>>(hovered_link);
    window.on_mouse_event<uifw::MouseMoveEvent>(
        [hitbox, piece, hovered, view_entity](
            const uifw::MouseMoveEvent& e, uifw::DispatchPhase phase, Window& w, uifw::App& app) {
          if (phase != uifw::DispatchPhase::Bubble || !hitbox.is_hovered(w))
            return;
          std::optional<ByteRange> now;
          if (const auto link = link_at(piece, e.position))
            now = (*piece.links)[*link].first;
          if (now != *hovered) {
            *hovered = now;
            notify_view(view_entity, w, app);
          }
        });
  }

  // With an active selection no link listener is set for this frame, so a release that ends a
  // selection does not open a link.
  if (!frame.active && !links_->empty()) {
    window.on_mouse_event<uifw::MouseUpEvent>(
        [hitbox, piece, handler = link_handler_, view_entity](
            const uifw::MouseUpEvent& e, uifw::DispatchPhase phase, Window& w, uifw::App& app) {
          if (phase != uifw::DispatchPhase::Bubble || !hitbox.is_hovered(w))
            return;
          // Asked again at the release, because a selection may have begun after this frame was
          // painted.
          if (view_is_selecting(view_entity, app))
            return;
          const auto link = link_at(piece, e.position);
          if (!link)
            return;
          // The pending text selection is ended and the event stopped before the handler runs, so
          // neither acts on the same release.
          text_selection::TextSelection::end(w, app);
          w.stop_propagation();
          text_view::handle_link_click(handler, (*piece.links)[*link].second.url,
                                       click_of_release(e), w, app);
        });
  }

  // Hands the layout back to the cache, where the next frame's request_layout looks for it;
  // without this every frame would shape the text again.
  retain_styled_text();
}

} // namespace plume_base::text::inline_
