// The text element's layout pass: the visible lines of a field shaped row by row with their runs,
// the gutter, the carets and the scroll rules that keep the caret in view, the selection,
// search-match and hover shapes, line numbers, indent guides and the ghost text of an inline
// completion. One implementation serves the three modes; what a mode lacks is skipped at compile
// time, what depends on the field's layout (the code editor's gutter) at run time.
#include "plume_base/input/element.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "plume_base/input/decorations.h"
#include "plume_base/input/field_listeners.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "plume_base/theme.h"
#include "uifw/app.h"
#include "uifw/check.h"
#include "uifw/text_input.h"
#include "uifw/window.h"

namespace plume_base::input::element {

using line_layout::LineLayout;
using uifw::Bounds;
using uifw::Hsla;
using uifw::Point;
using uifw::px;
using uifw::ShapedLine;
using uifw::TextRun;

// Gutter, scroll and padding constants.
namespace {
constexpr float kGutterMargin = 6.0f;
constexpr float kFoldColumn = 18.0f;
// Kept free to the right of the text. The wrap width and the caret's right limit in prepaint both
// subtract it (the latter as a literal 10), so a caret at the end of a full row does not scroll
// the field sideways.
constexpr float kWrapMargin = 10.0f;
// In bytes. Longer lines are not handed to the highlighter and get one unstyled run instead.
constexpr size_t kLongLine = 10000;
// Seven digits, the widest label gutter_digits makes room for.
constexpr size_t kMaxLineNumber = 9999999;
constexpr float kCaretWidth = 1.5f;
// A share of the line height, unlike the pixel values above.
constexpr float kCaretHeight = 0.85f;
} // namespace

// The digits of the line count, held between three and seven so that the gutter does not change
// width in short files. The logarithm gives one less than the digit count: 1 line gives 0, raised
// to 2, so 3 digits; 1500 lines give 3, so 4 digits. An empty count is taken as 1, because the
// logarithm of zero is not finite.
size_t gutter_digits(size_t line_count) {
  const double n = static_cast<double>(std::max<size_t>(line_count, 1));
  const int d = static_cast<int>(std::floor(std::log10(n)));
  return static_cast<size_t>(std::clamp(d, 2, 6)) + 1;
}

std::string line_number_label(size_t buffer_line, size_t digits) {
  return fmt::format("{:>{}}", std::min(buffer_line + 1, kMaxLineNumber), digits);
}

VisibleRange visible_range_for(const RowSource& rows, Pixels scroll_y, Pixels line_height,
                               Pixels element_height) {
  VisibleRange out;
  // Leaves early before the division by the line height and before row_count - 1, which would wrap
  // around at zero. The negated comparison also catches a height that is not a number.
  if (rows.row_count == 0 || rows.line_count == 0 || !(line_height.value > 0))
    return out;
  const float top = std::max(-scroll_y.value, 0.0f);
  const size_t cap = rows.row_count - 1;
  const size_t first = std::min(cap, static_cast<size_t>(std::floor(top / line_height.value)));
  const float last_f = std::ceil((std::max(element_height.value, 0.0f) + top) / line_height.value);
  const size_t last = std::min(cap, static_cast<size_t>(std::max(last_f, 0.0f)));
  out.start = rows.line_of_row(first);
  // The end is exclusive, so adding two keeps the line of the last row and one spare line after
  // it, as far as the text goes.
  out.end = std::min(rows.line_count, rows.line_of_row(last) + 2);
  const std::optional<size_t> first_row = rows.first_row_of(out.start);
  // The first row in view can lie in the middle of a wrapped line. The top is therefore that of
  // the line's first row, which may stand above the view, since each line is laid out from its
  // start.
  out.top = line_height * static_cast<float>(first_row ? *first_row : first);
  // A line without a display row is hidden by a fold and left out. The list is ascending but can
  // have gaps, so end - start is not its length, and callers must go through the list instead of
  // counting from start.
  for (size_t line = out.start; line < out.end; ++line)
    if (rows.first_row_of(line))
      out.lines.push_back(line);
  return out;
}

namespace {

// Whether something outside the element is placed from the last layout: a menu or popover at
// the caret or at a hovered range, the composition's candidate window, touch-selection handles.
// Only then does a caret that moved or a layout that scrolled ask for another frame to take it
// along; otherwise every keystroke would draw its frame twice.
template <class M> bool layout_followed(const state::InputBaseState<M>& st) {
  if (st.marked_range || st.touch_range)
    return true;
  if constexpr (M::kCodeEditor) {
    const auto& menu = st.mode_state.context_menu;
    return menu.completion_shown || menu.code_action_shown || st.mode_state.hover_popover ||
           st.hovered_diagnostic;
  }
  return false;
}

// The rows [first, end) of a line whose first row's top is `top` that meet the mask's height.
std::pair<size_t, size_t> rows_in_mask(size_t rows, Bounds<Pixels> mask, Pixels top, Pixels lh) {
  if (!(lh.value > 0))
    return {0, rows};
  // Rounding down at the top and up at the bottom keeps rows that are only partly in view. With
  // rows 20 high from a top of 100 and a mask from 150 to 250, this gives 2 and 8, so the rows 2
  // to 7. The clamp comes before the conversion because a negative float cannot be converted to an
  // unsigned number.
  const float from = std::floor((mask.top().value - top.value) / lh.value);
  const float to = std::ceil((mask.top().value + mask.size.height.value - top.value) / lh.value);
  const auto clamp = [&](float v) { return static_cast<size_t>(std::clamp(v, 0.0f, float(rows))); };
  return {clamp(from), clamp(to)};
}

uifw::Quad solid_quad(Bounds<Pixels> b, Hsla color) {
  uifw::Quad q;
  q.bounds = b;
  q.background = uifw::Fill(color);
  return q;
}

Hsla dimmed(Hsla c, bool disabled) {
  if (disabled)
    c.a *= 0.5f;
  return c;
}

// The field as the window's text input: every question and edit goes to the field.
template <class M> class ElementInputHandler final : public uifw::InputHandler {
public:
  using State = state::InputBaseState<M>;
  ElementInputHandler(uifw::WeakEntity<State> field, Bounds<Pixels> bounds)
      : field_(std::move(field)), bounds_(bounds) {}

  std::optional<std::string> text_for_range(uifw::Utf16Range range, uifw::Utf16Range* adjusted,
                                            uifw::Window&, uifw::App& cx) override {
    return read(cx, [&](const State& s) { return s.text_for_range(range, adjusted); });
  }
  std::optional<uifw::Utf16Selection> selected_text_range(uifw::Window&, uifw::App& cx) override {
    return read(cx, [](const State& s) { return std::optional(s.selected_text_range()); });
  }
  std::optional<uifw::Utf16Range> marked_text_range(uifw::Window&, uifw::App& cx) override {
    return read(cx, [](const State& s) { return s.marked_text_range(); });
  }
  void unmark_text(uifw::Window&, uifw::App& cx) override {
    field_.update(cx, [&](State& s, uifw::Context<State>& fcx) { s.unmark_text(fcx); });
  }
  void replace_text_in_range(std::optional<uifw::Utf16Range> range, std::string_view text,
                             uifw::Window& window, uifw::App& cx) override {
    field_.update(cx, [&](State& s, uifw::Context<State>& fcx) {
      s.replace_text_in_range(range, text, window, fcx);
    });
  }
  void replace_and_mark_text_in_range(std::optional<uifw::Utf16Range> range, std::string_view text,
                                      std::optional<uifw::Utf16Range> selected,
                                      uifw::Window& window, uifw::App& cx) override {
    field_.update(cx, [&](State& s, uifw::Context<State>& fcx) {
      s.replace_and_mark_text_in_range(range, text, selected, window, fcx);
    });
  }
  std::optional<Bounds<Pixels>> bounds_for_range(uifw::Utf16Range range, uifw::Window&,
                                                 uifw::App& cx) override {
    return read(cx, [&](const State& s) { return s.bounds_for_range(range, bounds_); });
  }
  std::optional<std::size_t> character_index_for_point(Point<Pixels> point, uifw::Window&,
                                                       uifw::App& cx) override {
    return read(cx, [&](const State& s) { return s.character_index_for_point(point); });
  }
  uifw::InputContentType content_type(uifw::Window& window, uifw::App& cx) override {
    std::optional<uifw::Entity<State>> field = field_.upgrade();
    return field ? field->read(cx).content_type(window, cx) : uifw::InputContentType::Text;
  }

private:
  // Runs f on the field if it still exists. The result type is that of f, and a field that is gone
  // answers with nullopt, so f has to return an optional. That is why selected_text_range wraps
  // its plain value, and why content_type, whose answer is not optional, upgrades the field itself
  // and falls back to plain text.
  template <class F> auto read(uifw::App& cx, F&& f) -> decltype(f(std::declval<const State&>())) {
    std::optional<uifw::Entity<State>> field = field_.upgrade();
    if (!field)
      return std::nullopt;
    return f(field->read(cx));
  }

  // Weak, so that a handler the window still holds does not keep the field alive.
  uifw::WeakEntity<State> field_;
  Bounds<Pixels> bounds_;
};

// A display-text offset of a buffer offset: a masked field shows one bullet (3 bytes) per
// character.
template <class M> size_t shown_offset(const state::InputBaseState<M>& s, size_t offset) {
  // Counts characters, not bytes: in a masked text of one-byte h followed by two-byte é, the
  // buffer offset 3 is the character index 2 and so the display offset 6. In an unmasked field
  // both kinds of offset are the same.
  return s.masked ? rope_ext::offset_to_char_index(s.text, offset) * 3 : offset;
}

// Has to write the same three-byte character that shown_offset counts with, or carets and
// selections of a masked field would no longer match its text.
std::string bullets(size_t chars) {
  std::string out;
  out.reserve(chars * 3);
  for (size_t i = 0; i < chars; ++i)
    out += "\u2022";
  return out;
}

const display_map::text_wrapper::LineItem& line_item(const display_map::TextWrapper& wrapper,
                                                     size_t line) {
  uifw::check(line < wrapper.lines().summary().buffer_rows, "line should exists in wrapper");
  auto found = wrapper.lines().find(
      [&](const display_map::text_wrapper::LineSummary& s) { return s.buffer_rows > line; });
  uifw::check(found.item != nullptr, "line should exists in wrapper");
  return *found.item;
}

// The frame's styled runs over the visible lines laid end to end (each followed by its line
// break), from the first visible line's start.
template <class M>
std::vector<TextRun> frame_runs(const state::InputBaseState<M>& s,
                                const std::optional<std::vector<HighlightRun>>& highlights,
                                bool placeholder, ByteRange visible, size_t display_len,
                                const uifw::Font& font, Hsla color,
                                std::optional<ByteRange> marked) {
  std::vector<TextRun> runs;
  const uifw::UnderlineStyle ime{px(1), color, false};
  if (!highlights || placeholder) {
    // One run from the first visible byte to the end of the display text, not just to the end of
    // the view. The line layouts cut their own pieces out of it later.
    const TextRun run{display_len - visible.start, font, color, {}, {}, {}};
    for (const TextRun& r :
         split_run_for_ime_underline(run, visible.start, display_len, marked, ime).view())
      runs.push_back(r);
    return runs;
  }
  // Splitting at the composition adds at most two runs, one at its start and one at its end.
  runs.reserve(highlights->size() + 2);
  // The ranges are buffer offsets, while the composition comes in display offsets. They can be
  // compared because a masked field, the only one where the two differ, never gets highlights. The
  // order of the steps matters: the style's colour is blended in first and the fade then acts on
  // the result.
  for (const auto& [range, style] : *highlights) {
    TextRun run{range.end > range.start ? range.end - range.start : 0, font, color, {}, {}, {}};
    if (style.font_weight)
      run.font.weight = *style.font_weight;
    if (style.font_style)
      run.font.style = *style.font_style;
    if (style.color)
      run.color = color.blend(*style.color);
    if (style.fade_out)
      run.color = run.color.fade_out(*style.fade_out);
    if (style.background_color)
      run.background_color = style.background_color;
    if (style.underline)
      run.underline = style.underline;
    if (style.strikethrough)
      run.strikethrough = style.strikethrough;
    run.color = dimmed(run.color, s.disabled);
    for (const TextRun& r :
         split_run_for_ime_underline(run, range.start, range.end, marked, ime).view())
      runs.push_back(r);
  }
  return runs;
}

template <class M> bool is_code_editor_layout(const state::InputBaseState<M>& s) {
  return std::holds_alternative<state::CodeEditorLayout>(s.layout);
}

// The syntax layer of the visible lines: one highlighter call per run of consecutive lines,
// lines over 10,000 bytes left plain; the ranges it covered.
template <class M>
std::optional<std::pair<std::vector<HighlightRun>, std::vector<ByteRange>>>
highlight_lines(const state::InputBaseState<M>& s, const std::vector<size_t>& lines,
                const highlighting::HighlightStyleResolver& resolver) {
  // None means that there is no syntax layer at all, which is different from an empty list:
  // prepaint then goes on to try the text decorations alone. A masked field has none, as its shown
  // bytes are not those of the buffer.
  const auto* code = std::get_if<state::CodeEditorLayout>(&s.layout);
  if (!code || !code->highlighter || s.masked)
    return std::nullopt;
  return code->highlighter->borrow_mut(
      [&](std::unique_ptr<highlighting::InputHighlighter>& h)
          -> std::optional<std::pair<std::vector<HighlightRun>, std::vector<ByteRange>>> {
        if (!h)
          return std::nullopt;
        std::vector<HighlightRun> styles;
        std::vector<ByteRange> ranges;
        const size_t line_count = s.text.line_count();
        auto start_of = [&](size_t line) {
          return line >= line_count ? s.text.len() : s.text.line_start(line);
        };
        // A group reaches over the line break of its last line where there can be one, because
        // frame_runs expects each visible line to be followed by its break.
        auto group_end = [&](size_t last) {
          if constexpr (M::kMultiLine)
            return last + 1 >= line_count ? s.text.len() : s.text.line_start(last + 1);
          else
            return s.text.line_end(last);
        };
        // Records the range next to its styles. prepaint later clips all layers to these ranges,
        // so every group has to be listed here, and in text order.
        auto flush = [&](size_t first, size_t last) {
          const ByteRange r{start_of(first), group_end(last)};
          ranges.push_back(r);
          for (auto& run : h->styles(r, resolver))
            styles.push_back(std::move(run));
        };
        std::optional<std::pair<size_t, size_t>> open;
        for (size_t line : lines) {
          const size_t len = s.text.line_end(line) - start_of(line);
          if (len > kLongLine) {
            // The open group goes out first, so that the runs stay in text order. The long line
            // then gets a run of its full length without a style; leaving it out would shift the
            // styles of all lines after it.
            if (open)
              flush(open->first, open->second);
            open.reset();
            const ByteRange r{start_of(line), group_end(line)};
            ranges.push_back(r);
            styles.push_back({r, {}});
            continue;
          }
          if (open && open->second + 1 == line)
            open->second = line;
          else {
            if (open)
              flush(open->first, open->second);
            open = std::pair(line, line);
          }
        }
        if (open)
          flush(open->first, open->second);
        return std::pair(std::move(styles), std::move(ranges));
      });
}

// The wavy underlines of the diagnostics meeting the visible bytes, in the severity's colour;
// where two overlap, the earlier one's shows.
std::vector<HighlightRun> diagnostic_runs(const diagnostics::DiagnosticSet& set, ByteRange visible,
                                          const highlighting::InputEditorStyle& style) {
  std::vector<HighlightRun> out;
  if (set.empty())
    return out;
  for (const diagnostics::DiagnosticSet::Entry& e : set.entries_in(visible)) {
    Hsla color = style.error;
    switch (e->diagnostic.severity) {
    case diagnostics::Severity::Error:
      break;
    case diagnostics::Severity::Warning:
      color = style.warning;
      break;
    case diagnostics::Severity::Information:
      color = style.info;
      break;
    case diagnostics::Severity::Hint:
      color = style.hint;
      break;
    }
    uifw::HighlightStyle underline;
    underline.underline = uifw::UnderlineStyle{px(1), color, true};
    // The range is passed on uncut, even where it begins above the view; prepaint clips it
    // together with the other layers.
    out.push_back({e->range, std::move(underline)});
  }
  return out;
}

// The Ctrl-hovered symbol in the theme's "link_text" style with a plain underline in the text
// colour; none without a link or that style.
template <class M>
std::optional<HighlightRun>
definition_link_run(const state::InputBaseState<M>& s,
                    const highlighting::HighlightStyleResolver& styles) {
  const lsp::definitions::HoverDefinition& link = s.mode_state.hover_definition;
  if (link.is_empty() || link.range.empty())
    return std::nullopt;
  std::optional<uifw::HighlightStyle> look = styles.style("link_text");
  if (!look)
    return std::nullopt;
  look->underline = uifw::UnderlineStyle{px(1), std::nullopt, false};
  return HighlightRun{link.range, std::move(*look)};
}

// The byte ranges of the runs of consecutive shown lines, each with its line break.
template <class M>
std::vector<ByteRange> shown_line_groups(const state::InputBaseState<M>& s,
                                         const VisibleRange& visible) {
  std::vector<ByteRange> out;
  const size_t line_count = s.text.line_count();
  auto end_of = [&](size_t line) {
    return line + 1 >= line_count ? s.text.len() : s.text.line_start(line + 1);
  };
  for (size_t line : visible.lines) {
    if (line >= line_count)
      break;
    const size_t start = s.text.line_start(line);
    // Two lines belong together when the one ends at the byte where the other starts, which holds
    // only if no hidden line lies between them.
    if (!out.empty() && out.back().end == start)
      out.back().end = end_of(line);
    else
      out.push_back({start, end_of(line)});
  }
  return out;
}

// The x of the caret before `index` in a line, or none when the line does not hold it.
std::optional<Point<Pixels>> position_in(const LineLayout& line, size_t index,
                                         const line_layout::LayoutParams& p, bool upstream) {
  return line.position_for_index(index, p, upstream);
}

} // namespace

// What the runs and line layouts of a frame are made of, where each part can be told from values
// kept between frames (the text by its rope, which an unchanged field hands over as the same
// tree; the highlighter by its output's revision).
struct LayoutReuseKey {
  rope::Rope text;
  // The field's edit count, compared along with the text itself.
  uint64_t revision = 0;
  std::vector<size_t> lines;
  bool placeholder = false;
  std::string placeholder_text;
  uifw::Font font;
  Pixels font_size{0};
  Hsla text_color{};
  bool disabled = false;
  bool masked = false;
  std::optional<ByteRange> marked;
  // Only the address is kept, for comparison, and never followed. It goes with the revision below,
  // since two highlighters can stand at the same count.
  const void* highlighter = nullptr;
  uint64_t highlights = 0;
  // The address of the highlight style set, so that a change of theme that brings another set
  // gives another key.
  const void* styles = nullptr;
  std::optional<Hsla> whitespace; // the markers' colour, while shown
  std::optional<Pixels> wrap_width;
  bool wrapping_indent = false;
  // The two row counts stand for the state of wraps and folds, which would be dear to compare line
  // by line.
  size_t wrap_rows = 0;
  size_t display_rows = 0;
  bool chips = false;
  const void* chip_widths = nullptr;
  float scale = 1;
  // Compares every field, so a new one takes part by itself. Whatever else comes to influence the
  // runs or the line layouts has to be added here and filled in by layout_reuse_key; otherwise a
  // frame keeps showing layouts made from the old value. The scroll offset is left out on purpose:
  // lines whose shaping depends on it get no key.
  bool operator==(const LayoutReuseKey&) const = default;
};

struct LayoutReuse {
  LayoutReuseKey key;
  // Shared with the last layout of the frames that use it, so the line layouts must not be changed
  // once they are stored here.
  std::shared_ptr<std::vector<LineLayout>> layouts;
};

namespace {

// The key of this frame's runs and layouts; none when a part of them keeps no count of its
// changes (language-server layers, text decorations, diagnostics, a highlighter that cannot
// tell) or a visible line is too long to shape whole (shaped where the view and carets are).
template <class M>
std::optional<LayoutReuseKey>
layout_reuse_key(const state::InputBaseState<M>& s, const VisibleRange& visible, bool placeholder,
                 const std::string& placeholder_text, const uifw::Font& font, Pixels font_size,
                 Hsla text_color, const highlighting::InputEditorStyle& style,
                 std::optional<Pixels> wrap_width, bool wrapping_indent, bool chips,
                 const uifw::Window& window) {
  LayoutReuseKey key;
  if constexpr (M::kCodeEditor) {
    const auto& ms = s.mode_state;
    if (!ms.lsp.semantic_tokens().empty() || !ms.lsp.document_colors().empty() ||
        !ms.hover_definition.is_empty() || !ms.text_decorations.collections().empty())
      return std::nullopt;
  }
  if (const auto* code = std::get_if<state::CodeEditorLayout>(&s.layout)) {
    if (!code->diagnostics.empty())
      return std::nullopt;
    // A field whose highlighter is not there yet still gets a key, with a null address. Once a
    // highlighter appears, the address differs and the lines are built anew.
    if (code->highlighter &&
        !code->highlighter->borrow_mut([&](std::unique_ptr<highlighting::InputHighlighter>& h) {
          if (!h)
            return true;
          const std::optional<uint64_t> revision = h->output_revision();
          key.highlighter = h.get();
          key.highlights = revision.value_or(0);
          return revision.has_value();
        }))
      return std::nullopt;
  }
  // The limit concerns only text that goes through the piecewise shaping in prepaint. Placeholder
  // and masked text are shaped whole at any length, so their layouts do not depend on the scroll
  // position and can be kept.
  if (!placeholder && !s.masked) {
    if (!M::kMultiLine && s.text.len() > kLineShapedWhole)
      return std::nullopt;
    for (size_t line : visible.lines)
      if (line < s.text.line_count() &&
          s.text.line_end(line) - s.text.line_start(line) > kLineShapedWhole)
        return std::nullopt;
  }
  key.text = s.text;
  key.revision = s.edit_revision;
  key.lines = visible.lines;
  key.placeholder = placeholder;
  if (placeholder)
    key.placeholder_text = placeholder_text;
  key.font = font;
  key.font_size = font_size;
  key.text_color = text_color;
  key.disabled = s.disabled;
  key.masked = s.masked;
  key.marked = s.marked_range;
  key.styles = style.highlight_styles.get();
  // The same choice of colour as for the markers in prepaint; the two have to stay alike.
  if (s.show_whitespace)
    key.whitespace = style.invisible.value_or(style.muted_foreground);
  key.wrap_width = wrap_width;
  key.wrapping_indent = wrapping_indent;
  key.wrap_rows = s.display_map.wrapper().wrap_row_count();
  key.display_rows = s.display_map.display_row_count();
  key.chips = chips;
  // The measured widths are compared by address, so a new measurement counts as a change even if
  // its values are the same.
  if (chips && s.token_layout_cache)
    key.chip_widths = s.token_layout_cache->span_widths.get();
  key.scale = window.scale_factor();
  return key;
}

} // namespace

// Reads the scroll position, ties the display map's row lookups to visible_range_for and lets it
// pick the lines. The display map must already have this frame's font and wrap width, since both
// decide how many rows a line takes.
template <class M>
VisibleRange TextElement<M>::calculate_visible_range(const State& s, Pixels line_height,
                                                     Pixels element_height) {
  const auto& dm = s.display_map;
  // A pending scroll is the offset this frame will be drawn at, so the lines have to be chosen for
  // it and not for the handle's present one.
  Pixels offset = s.pending_scroll ? s.pending_scroll->y : s.scroll_handle.offset().y;
  // The handle may still hold an offset from when the text was longer. With a height of 100 and 8
  // rows of 20 the lowest offset is 100 - 160 = -60, so -100 becomes -60; with 3 rows the lowest
  // is 0 and the text stands at the top.
  if (std::holds_alternative<state::AutoGrowLayout>(s.layout)) {
    const float lowest =
        std::min(element_height.value -
                     line_height.value * static_cast<float>(dm.wrapper().wrap_row_count()),
                 0.0f);
    offset = px(std::clamp(offset.value, lowest, 0.0f));
  }
  RowSource rows;
  rows.row_count = dm.display_row_count();
  rows.line_count = dm.wrapper().lines().summary().buffer_rows;
  rows.line_of_row = [&](size_t row) { return dm.display_row_to_buffer_line(row); };
  rows.first_row_of = [&](size_t line) -> std::optional<size_t> {
    // A line inside a fold has either no row range or an empty one, and both are reported as
    // having no first row.
    auto r = dm.buffer_line_to_display_row_range(line);
    if (!r || r->len() == 0)
      return std::nullopt;
    return r->start;
  };
  return visible_range_for(rows, offset, line_height, element_height);
}

// A single-line field is exactly one line high. The others fill the room they are given and ask
// for a least height in rows: an auto-growing field with 12 rows of 20 and a maximum of 8 asks for
// 160. Zero rows, or a maximum of zero, still count as one.
template <class M>
std::pair<uifw::LayoutId, uifw::NoState>
TextElement<M>::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App& cx) {
  const Pixels lh = window.text_style().line_height_in_pixels(window.rem_size());
  uifw::Style style;
  style.size.width = uifw::relative(1.0f);
  if constexpr (!M::kMultiLine) {
    style.size.height = lh;
  } else {
    const State& s = state_.read(cx);
    size_t rows = std::visit([](const auto& l) { return l.rows; }, s.layout);
    rows = std::max<size_t>(rows, 1);
    if (const auto* grow = std::get_if<state::AutoGrowLayout>(&s.layout))
      rows = std::min(rows, std::max<size_t>(grow->max_rows, 1));
    style.size.height = uifw::relative(1.0f);
    style.flex_grow = 1.0f;
    style.min_size.height = lh * static_cast<float>(rows);
  }
  return {window.request_layout(style, {}), {}};
}

// Prepares everything that paint draws. The order of the steps is binding: font and wrap width
// decide the rows, the rows decide the visible lines, the shaped lines give the caret's place, and
// that gives the scroll offset. Selections, matches and decorations come after it because their
// paths contain the final offset. References into the field are read again after updates that can
// change what they point at.
template <class M>
PrepaintState TextElement<M>::prepaint(const uifw::GlobalElementId*, Bounds<Pixels> bounds,
                                       uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  // 1. Font.
  const uifw::TextStyle ts = window.text_style();
  const uifw::Font font = uifw::font_of(ts);
  const Pixels font_size = ts.font_size_in_pixels(window.rem_size());
  const Pixels lh = ts.line_height_in_pixels(window.rem_size());
  uifw::TextSystem& system = window.text_system().text_system();
  const Pixels space_width = system.advance(system.font_id(font), font_size, U' ');
  const Pixels width = bounds.size.width, height = bounds.size.height;

  // 2. The display map's font.
  state_.update(cx, [&](State& s, uifw::Context<State>&) {
    s.display_map.set_font(font, font_size, s.text_measurer());
  });

  // 3.-4. Colour, display text, gutter.
  const State* sp = &state_.read(cx);
  const bool placeholder = sp->text.len() == 0;
  const bool code_layout = M::kCodeEditor && is_code_editor_layout(*sp);
  const state::CodeEditorLayout* code =
      code_layout ? std::get_if<state::CodeEditorLayout>(&sp->layout) : nullptr;
  const highlighting::InputEditorStyle style =
      sp->resolved_style.resolved(theme::Theme::global(cx).tokens.colors);
  const Hsla text_color = dimmed(placeholder ? style.muted_foreground : ts.color, sp->disabled);
  const std::string placeholder_text = placeholder_ ? *placeholder_ : std::string();
  // The length in display bytes, the unit of shown_offset: three for each character of a masked
  // text.
  const size_t display_len = placeholder  ? placeholder_text.size()
                             : sp->masked ? sp->text.len_chars() * 3
                                          : sp->text.len();
  const size_t line_count = placeholder ? 1 : sp->text.line_count();
  const size_t digits = gutter_digits(line_count);
  Pixels gutter = px(M::kCodeEditor ? kGutterMargin : 0.0f);
  // Measured on a row of plus signs, one for each digit, so the width depends on the digit count
  // and not on the numbers in view, and the text does not shift while scrolling. If three signs
  // measure 24, the gutter is 24 + 6 = 30 wide, and 48 with the fold column.
  if (code && code->line_number) {
    const std::string plus(digits, '+');
    const TextRun run{plus.size(), font, text_color, {}, {}, {}};
    gutter =
        window.text_system().shape_line(plus, font_size, {&run, 1}).width() + px(kGutterMargin);
  }
  if (code && code->folding)
    gutter += px(kFoldColumn);

  // 5. Wrap width.
  std::optional<Pixels> wrap_width;
  // Example: a field 500 wide with a gutter of 30 wraps at 460. The caret's limit in step 19 is
  // 460 as well, so a caret behind a full row stays where it is. Without soft wrap the value stays
  // empty, which means no wrapping.
  if constexpr (M::kMultiLine)
    if (sp->soft_wrap)
      wrap_width = width - gutter - px(kWrapMargin);
  const bool wrapping_indent = sp->display_map.wrapper().wrapping_indent();
  // Wraps again only on a change. The wrapper's own width is checked besides the last layout's,
  // because the wrapper can have been given another width since that layout was painted.
  if (!sp->last_layout || sp->last_layout->wrap_width != wrap_width ||
      sp->last_layout->wrapping_indent != wrapping_indent ||
      sp->display_map.wrapper().wrap_width() != wrap_width) {
    state_.update(cx, [&](State& s, uifw::Context<State>&) {
      s.display_map.on_layout_changed(wrap_width, s.text_measurer());
    });
    sp = &state_.read(cx);
  }
  // 6. Inline token chips, measured before any line is shaped so that the wrap keeps room.
  std::optional<ChipMap> chips =
      measure_tokens({font, font_size, px(std::max(width.value - gutter.value - kWrapMargin, 1.0f)),
                      lh, !M::kMultiLine || !sp->soft_wrap},
                     height, window, cx);
  sp = &state_.read(cx);
  const State& s = *sp;
  const auto& dm = s.display_map;

  // 7.-8. Visible lines and bytes.
  VisibleRange visible;
  if constexpr (M::kMultiLine) {
    visible = calculate_visible_range(s, lh, height);
  } else {
    visible.lines = {0};
    visible.start = 0;
    visible.end = 1;
  }
  const size_t last_line = visible.end > 0 ? visible.end - 1 : 0;
  ByteRange visible_bytes{0, 0};
  if (!placeholder) {
    const size_t first = visible.lines.empty() ? 0 : visible.lines.front();
    // The line numbers are held to the last line of the text, as line_start and line_end are to be
    // called only for lines that exist.
    visible_bytes = {s.text.line_start(std::min(first, s.text.line_count() - 1)),
                     s.text.line_end(std::min(last_line, s.text.line_count() - 1))};
  } else {
    visible_bytes = {0, placeholder_text.size()};
  }

  // 10. Line starts in the display text.
  std::vector<size_t> line_starts;
  // Runs parallel to visible.lines: the same index gives a line, its start and its layout, here as
  // well as in the last layout.
  line_starts.reserve(visible.lines.size());
  for (size_t line : visible.lines)
    line_starts.push_back(placeholder                   ? 0
                          : line >= s.text.line_count() ? display_len
                                                        : shown_offset(s, s.text.line_start(line)));
  // The same span twice: visible_bytes in buffer offsets, for the highlighter, the decorations and
  // the search, and shown_visible in display offsets, for runs and paths. For a masked text of
  // three one-byte letters they are 0 to 3 and 0 to 9.
  const ByteRange shown_visible = placeholder ? visible_bytes
                                              : ByteRange{shown_offset(s, visible_bytes.start),
                                                          shown_offset(s, visible_bytes.end)};

  // 9., 11.-14. The runs and line layouts of the visible lines, taken over from the last frame when
  // nothing they are made of changed (a blink, a caret moved without scrolling).
  std::shared_ptr<std::vector<LineLayout>> layouts;
  std::vector<ColorSegment> segments;
  std::optional<LayoutReuseKey> reuse_key =
      layout_reuse_key(s, visible, placeholder, placeholder_text, font, font_size, text_color,
                       style, wrap_width, wrapping_indent, chips.has_value(), window);
  // On reuse the list of colour segments stays empty. That loses nothing, as a field with document
  // colours gets no key and always takes the other branch.
  if (reuse_key && s.layout_reuse && s.layout_reuse->key == *reuse_key) {
    layouts = s.layout_reuse->layouts;
  } else {
    // 9. Highlights: the syntax layer, in the code editor's layout only, then the text
    // decorations of a code editor that is not masked.
    std::optional<std::vector<HighlightRun>> highlights;
    if (code_layout && !placeholder) {
      // The layers are laid over one another in a fixed order: syntax, semantic tokens, the link,
      // text decorations and diagnostics. Clipping comes last, for the whole stack.
      if (auto layer = highlight_lines(s, visible.lines, *style.highlight_styles)) {
        std::vector<uifw::Highlight> merged_in;
        merged_in.reserve(layer->first.size());
        for (auto& [r, st] : layer->first)
          merged_in.push_back({r.start, r.end, st});
        std::vector<uifw::Highlight> merged = uifw::merge_highlights(merged_in);
        std::vector<HighlightRun> list;
        list.reserve(merged.size());
        for (uifw::Highlight& h : merged)
          list.push_back({{h.start, h.end}, std::move(h.style)});
        if constexpr (M::kCodeEditor) {
          // Semantic tokens over the syntax colours, the link over both.
          const std::vector<HighlightRun> tokens = s.mode_state.lsp.semantic_tokens_for_range(
              s.text, visible_bytes, *style.highlight_styles);
          if (!tokens.empty())
            list = layer_highlights(list, tokens);
          if (std::optional<HighlightRun> link = definition_link_run(s, *style.highlight_styles))
            list = layer_highlights(list, {&*link, 1});
          list = decorations::compose_decoration_collections(std::move(list),
                                                             s.mode_state.text_decorations,
                                                             visible_bytes.start, visible_bytes.end)
                     .value_or(std::vector<HighlightRun>{});
        }
        const std::vector<HighlightRun> marks =
            diagnostic_runs(code->diagnostics, visible_bytes, style);
        if (!marks.empty())
          list = layer_highlights(list, marks);
        // The line layouts find their runs by adding up lengths, so a run that reaches out of the
        // covered ranges would shift the styling of everything after it.
        highlights = clip_styles_to_ranges(std::move(list), layer->second);
      }
    }
    if constexpr (M::kCodeEditor)
      if (!highlights && !placeholder && !s.masked)
        if (auto decorated = decorations::compose_decoration_collections(
                {}, s.mode_state.text_decorations, visible_bytes.start, visible_bytes.end))
          // Cut to the shown lines, so that the runs of lines hidden by a fold do not shift
          // the runs of those after it.
          highlights = clip_styles_to_ranges(std::move(*decorated), shown_line_groups(s, visible));

    // 11. Runs of the visible text, split at the composition.
    std::optional<ByteRange> marked;
    if (s.marked_range && !placeholder)
      marked =
          ByteRange{shown_offset(s, s.marked_range->start), shown_offset(s, s.marked_range->end)};
    const std::vector<TextRun> runs = frame_runs(s, highlights, placeholder, shown_visible,
                                                 display_len, font, text_color, marked);

    // 12. Colour swatches of the visible lines.
    if constexpr (M::kCodeEditor)
      if (code_layout && !placeholder && !s.masked && !visible.lines.empty())
        segments = s.mode_state.lsp.document_colors_for_range(
            s.text, static_cast<uint32_t>(visible.lines.front()), static_cast<uint32_t>(last_line));

    // 13. Whitespace markers.
    std::optional<std::pair<ShapedLine, ShapedLine>> markers;
    // Both marker characters take three bytes in UTF-8, so the one run of length 3 fits either.
    // The bullet is shaped at half the font size to serve as a dot.
    if (s.show_whitespace) {
      const Hsla c = style.invisible.value_or(style.muted_foreground);
      const TextRun dot{3, font, c, {}, {}, {}};
      markers = std::pair(window.text_system().shape_line("\u2022", font_size * 0.5f, {&dot, 1}),
                          window.text_system().shape_line("\u2192", font_size, {&dot, 1}));
    }

    // 14. Line layouts.
    auto shape_piece = [&](std::string text, std::vector<TextRun> piece_runs) {
      if (auto aligned = align_runs_to_char_boundaries(text, piece_runs))
        piece_runs = std::move(*aligned);
      if (piece_runs.empty() && !text.empty())
        piece_runs.push_back({text.size(), font, text_color, {}, {}, {}});
      return window.text_system().shape_line(std::move(text), font_size, piece_runs);
    };
    // A line too long to shape whole: only its rows in view and those around the carets are
    // shaped (the others stand as empty rows of their length), and a row too long itself (no
    // soft wrap) is shaped only in the pieces in view and around the carets, each at its x.
    const Point<Pixels> seen = s.pending_scroll ? *s.pending_scroll : s.scroll_handle.offset();
    // `ranges` are the line's wrap rows, read where the wrapper keeps them: a soft-wrapped line of
    // megabytes has tens of thousands.
    auto long_line = [&](size_t line, size_t start, size_t len,
                         const display_map::text_wrapper::RowRanges& ranges, uint32_t indent,
                         size_t p, Pixels line_y) {
      std::vector<size_t> carets; // columns in the line
      // Both ends of each selection count as carets too: step 19 asks for their positions when it
      // scrolls, and a place inside an unshaped piece has no glyphs to measure.
      for (const cursor::CursorSelection& sel : s.selections.all())
        for (size_t at : {sel.caret(), sel.range.start, sel.range.end})
          if (at >= start && at <= start + len)
            carets.push_back(at - start);
      if (s.marked_range && s.marked_range->end >= start && s.marked_range->end <= start + len)
        carets.push_back(s.marked_range->end - start);
      // Content coordinates, with two rows to spare on either side. At a scroll of -1000, a height
      // of 400 and rows of 20, the rows between 960 and 1440 are shaped.
      const float top = -seen.y.value - 2 * lh.value;
      const float bottom = -seen.y.value + height.value + 2 * lh.value;
      // As many rows as fit the view, plus two: 400 / 20 + 2 = 22. The scroll offset is settled
      // only after shaping, so when the caret is brought into view, the rows that come along with
      // it must already have their glyphs.
      const size_t reach = (lh.value > 0 ? static_cast<size_t>(height / lh) : 0) + 2;
      // The first row ending past `col`, else the last.
      auto row_of = [&](size_t col) {
        // A binary search, which needs at least one row. For rows ending at 100, 200 and 300, the
        // column 100 belongs to the row 1, because a row's end is exclusive, and the column 300
        // falls to the last row.
        size_t lo = 0, hi = ranges.size() - 1;
        while (lo < hi) {
          const size_t mid = (lo + hi) / 2;
          if (ranges[mid].end <= col)
            lo = mid + 1;
          else
            hi = mid;
        }
        return lo;
      };
      std::vector<size_t> caret_rows;
      for (size_t col : carets)
        caret_rows.push_back(row_of(col));
      auto piece_runs = [&](size_t a, size_t b) {
        // Two units meet here: the runs are addressed by the line's place p in the laid-out runs,
        // the colour segments by buffer offsets from the line's start.
        std::vector<TextRun> piece = runs_for_range(runs, p, {a, b});
        if (!segments.empty())
          piece = split_runs_by_bg_segments(start + a, piece, segments);
        return piece;
      };
      std::vector<line_layout::InputLine> rows;
      rows.reserve(ranges.size());
      for (size_t r = 0; r < ranges.size(); ++r) {
        const ByteRange range{std::min(ranges[r].start, len), std::min(ranges[r].end, len)};
        const float y = line_y.value + lh.value * static_cast<float>(r);
        // An indented line's first row is always shaped, even far out of view, since the indent of
        // the rows below is measured on its glyphs.
        bool wanted = (y + lh.value >= top && y <= bottom) || (r == 0 && indent > 0);
        for (size_t cr : caret_rows)
          wanted = wanted || (r + reach >= cr && r <= cr + reach);
        using line_layout::InlineFragment;
        if (!wanted) {
          // A row without pieces: it takes its bytes and no room, and costs no allocation (a
          // soft-wrapped line of megabytes has tens of thousands of them, built every frame).
          rows.emplace_back(std::vector<InlineFragment>{}, range.end - range.start, px(0));
          continue;
        }
        if (range.end - range.start <= kLineShapedWhole) {
          rows.emplace_back(shape_piece(s.text.text_in({start + range.start, start + range.end}),
                                        piece_runs(range.start, range.end)));
          continue;
        }
        // A row this long is the whole line: its widths tell where each piece stands.
        const LongLineWidths* w = nullptr;
        // The widths live in a cache in the field and are filled for this revision and font when
        // needed. The pointer leads into that cache and is used only within this pass of the loop.
        state_.update(cx, [&](State& st, uifw::Context<State>&) {
          w = &long_line_widths(st.long_line_widths, st.text, line, st.edit_revision, font,
                                font_size, system);
        });
        std::vector<bool> shaped(w->pieces(), false);
        auto mark = [&](size_t first, size_t last) {
          for (size_t k = first; k <= last && k < shaped.size(); ++k)
            shaped[k] = true;
        };
        // From one field width left of the view to one right of it. With a width of 500 and a
        // scroll of -2000 that is x from 1500 to 3000, so a short sideways scroll meets pieces
        // already shaped.
        mark(w->piece_at_x(px(-seen.x.value - width.value)),
             w->piece_at_x(px(-seen.x.value + 2 * width.value)));
        // The caret's piece and its neighbours, since a caret on the edge between two pieces can
        // be asked for on either side. mark stops at the last piece by itself.
        for (size_t col : carets) {
          const size_t k = w->piece_at(col);
          mark(k > 0 ? k - 1 : 0, k + 1);
        }
        // Each piece is shaped on its own, also beside another shown one: an edit then shapes
        // only the piece it changed (the others are the same text and come from the shaping
        // cache), and the shaper's cost, which grows with the square of the text's length, stays
        // that of one piece.
        std::vector<InlineFragment> fragments;
        // x and at are the right edge and the end byte of what has been placed so far. Skipped
        // pieces become one gap that holds their bytes and their measured width: with pieces of
        // 100 bytes and only the third shaped, the row is a gap from 0 to 200, text from 200 to
        // 300, and a gap for the rest. The bytes must join without holes for lookups by index to
        // work.
        Pixels x{0};
        size_t at = 0;
        for (size_t k = 0; k < shaped.size(); ++k) {
          if (!shaped[k])
            continue;
          const size_t a = w->starts[k], b = w->starts[k + 1];
          if (a > at)
            fragments.push_back({InlineFragment::Kind::Token, at, a, x,
                                 std::max(w->x[k] - x, px(0)), std::nullopt});
          ShapedLine piece = shape_piece(w->text.text_in({a, b}), piece_runs(a, b));
          const Pixels piece_width = piece.width();
          // Stands at the measured x and not behind the previous fragment, so that small
          // differences between measured and shaped widths do not add up along the line.
          fragments.push_back(
              {InlineFragment::Kind::Text, a, b, w->x[k], piece_width, std::move(piece)});
          x = w->x[k] + piece_width;
          at = b;
        }
        if (at < len)
          fragments.push_back({InlineFragment::Kind::Token, at, len, x,
                               std::max(w->width() - x, px(0)), std::nullopt});
        rows.emplace_back(std::move(fragments), len, std::max(w->width(), x));
      }
      LineLayout layout;
      Pixels indent_x{0};
      // The indent is a number of characters. It is turned into a byte column in the line and then
      // into an x on the first row. A line of a single row has no further rows to indent.
      if (indent > 0 && rows.size() >= 2) {
        const size_t k = s.text.char_to_offset(s.text.offset_to_char(start) + indent) - start;
        indent_x = rows[0].x_for_index(std::min(k, rows[0].len()));
      }
      layout.inline_lines(std::move(rows));
      layout.set_row_indent(indent_x);
      return layout;
    };
    layouts = std::make_shared<std::vector<LineLayout>>();
    layouts->reserve(visible.lines.size());
    if (chips && !placeholder) {
      layouts = layout_token_lines(s, visible, runs, shape_piece);
    } else if (placeholder) {
      std::vector<ShapedLine> rows;
      if constexpr (M::kMultiLine) {
        for (auto& [text, line_runs] : placeholder_line_runs(placeholder_text, runs))
          rows.push_back(shape_piece(std::move(text), std::move(line_runs)));
      } else {
        rows.push_back(shape_piece(placeholder_text, runs));
      }
      LineLayout layout;
      layout.lines(std::move(rows));
      layout.with_whitespaces(markers);
      layouts->push_back(std::move(layout));
    } else if constexpr (!M::kMultiLine) {
      // The whole text is handed over as one row without wraps, so long_line shapes only the
      // pieces in view and around the carets.
      if (!s.masked && s.text.len() > kLineShapedWhole) {
        layouts->push_back(long_line(0, 0, s.text.len(),
                                     display_map::text_wrapper::RowRanges(s.text.len(), {}), 0, 0,
                                     px(0)));
      } else {
        std::string text = s.masked ? bullets(s.text.len_chars()) : s.text.to_string();
        std::vector<ShapedLine> rows;
        rows.push_back(shape_piece(std::move(text), runs));
        LineLayout layout;
        layout.lines(std::move(rows));
        layout.with_whitespaces(markers);
        layouts->push_back(std::move(layout));
      }
    } else {
      // p is the place of the line in the runs, which hold the visible lines end to end, each with
      // its break. Lines of 10 and 5 bytes start at 0 and 11, and the next one at 17. It counts
      // display bytes, so a masked line advances it by the size of its bullets.
      size_t p = 0;
      Pixels line_y = visible.top;
      for (size_t i = 0; i < visible.lines.size(); ++i) {
        const size_t line = visible.lines[i];
        const size_t start = s.text.line_start(line);
        const size_t len = s.text.line_end(line) - start;
        if (!s.masked && len > kLineShapedWhole) {
          const auto& item = line_item(dm.wrapper(), line);
          layouts->push_back(long_line(line, start, len, item.rows, item.indent, p, line_y));
          line_y += lh * static_cast<float>(std::max<size_t>(item.rows.size(), 1));
          p += len + 1;
          continue;
        }
        std::string line_text = s.text.text_in({start, start + len});
        std::vector<ByteRange> row_ranges;
        uint32_t indent = 0;
        // A masked line is one row of bullets. The wrapper's row ranges are offsets into the real
        // text and would cut the bullets in the wrong places.
        if (s.masked) {
          line_text = bullets(rope::Rope(line_text).len_chars());
          row_ranges.push_back({0, line_text.size()});
        } else {
          const auto& item = line_item(dm.wrapper(), line);
          for (size_t r = 0; r < item.rows.size(); ++r)
            row_ranges.push_back(item.rows[r]);
          indent = item.indent;
        }
        std::vector<ShapedLine> rows;
        rows.reserve(row_ranges.size());
        for (ByteRange r : row_ranges) {
          // Holds both ends to the line's text, so that substr never starts past the end and the
          // length cannot wrap around.
          const size_t e = std::min(r.end, line_text.size());
          const size_t b = std::min(r.start, e);
          std::vector<TextRun> piece = runs_for_range(runs, p, {b, e});
          if (!segments.empty())
            piece = split_runs_by_bg_segments(start + b, piece, segments);
          rows.push_back(shape_piece(line_text.substr(b, e - b), std::move(piece)));
        }
        LineLayout layout;
        Pixels indent_x{0};
        if (indent > 0 && rows.size() >= 2) {
          const size_t k = rope::Rope(line_text).char_to_offset(indent);
          // The x of the first glyph at or behind the indent's byte column; the row's width if
          // there is none. With four leading spaces of 8 each, the glyph at byte 4 stands at 32,
          // and the wrapped rows start there. The inner break leaves only the current run, so the
          // smallest x over all runs is taken.
          indent_x = rows[0].width();
          for (const auto& run : rows[0].layout().runs)
            for (const auto& g : run.glyphs)
              if (g.index >= k) {
                indent_x = std::min(indent_x, g.position.x);
                break;
              }
        }
        line_y += lh * static_cast<float>(std::max<size_t>(rows.size(), 1));
        layout.lines(std::move(rows));
        layout.set_row_indent(indent_x);
        layout.with_whitespaces(markers);
        layouts->push_back(std::move(layout));
        p += line_text.size() + 1;
      }
    }

    // Stored only once the layouts are complete. Without a key the older entry is dropped, so that
    // its text and layouts are not kept for nothing.
    state_.update(cx, [&](State& st, uifw::Context<State>&) {
      st.layout_reuse =
          reuse_key ? std::make_shared<LayoutReuse>(LayoutReuse{std::move(*reuse_key), layouts})
                    : nullptr;
    });
  }

  // 15. Content width: the longest line, measured again only when it changes; with chips, the
  // widest line holding them as the chip measurement found it.
  Pixels content_width{0};
  if (wrap_width) {
    content_width = *wrap_width;
  } else if (chips && !placeholder) {
    content_width = s.token_layout_cache ? s.token_layout_cache->widest_line_width : px(0);
  } else if constexpr (!M::kMultiLine) {
    content_width = layouts->front().width();
  } else {
    const auto summary = dm.wrapper().lines().summary();
    LongestLineKey key{std::nullopt,        font,     s.edit_revision, summary.longest_row,
                       summary.longest_len, font_size};
    if (placeholder) {
      content_width = layouts->front().width();
    } else if (s.longest_line && s.longest_line->first == key) {
      // A blink or a caret move leaves the key as it is, so the longest line is not shaped again
      // for them.
      content_width = s.longest_line->second;
    } else if (summary.longest_len > kLineShapedWhole && !s.masked) {
      // A line this long is not shaped whole. Its width comes from the same cached piece widths
      // that long_line uses.
      state_.update(cx, [&](State& st, uifw::Context<State>&) {
        content_width = long_line_widths(st.long_line_widths, st.text, summary.longest_row,
                                         st.edit_revision, font, font_size, system)
                            .width();
        st.longest_line = std::pair(key, content_width);
      });
    } else {
      std::string longest = s.text.text_in(
          {s.text.line_start(summary.longest_row), s.text.line_end(summary.longest_row)});
      const TextRun run{longest.size(), font, text_color, {}, {}, {}};
      content_width = longest.empty()
                          ? px(0)
                          : window.text_system().shape_line(longest, font_size, {&run, 1}).width();
      state_.update(cx, [&](State& st, uifw::Context<State>&) {
        st.longest_line = std::pair(key, content_width);
      });
    }
  }
  // Everything below goes by this reference, taken after the updates above.
  const State& s2 = state_.read(cx);

  // 16.-17. The last layout and the inline completion.
  PrepaintState out;
  layout::LastLayout& last = out.last_layout;
  last.lines = visible.lines;
  last.line_starts = line_starts;
  last.layouts = layouts;
  last.visible_range = shown_visible;
  last.line_height = lh;
  last.width = width;
  last.wrap_width = wrap_width;
  // The field keeps its alignment as a number: 1 is centre, 2 is right, and everything else is
  // left.
  last.align = s2.text_align == 1   ? uifw::TextAlign::Center
               : s2.text_align == 2 ? uifw::TextAlign::Right
                                    : uifw::TextAlign::Left;
  last.first_line = visible.start;
  last.end_line = visible.end;
  last.visible_top = visible.top;
  last.gutter_width = gutter;
  last.space_width = space_width;
  last.wrapping_indent = wrapping_indent;

  const bool focused = s2.focus_handle.is_focused(window);
  // While a composition is going on, the caret stands at its end, whatever the selection says.
  // Steps 18 and 19 and the painting of the caret keep to the same rule.
  const size_t caret_offset =
      s2.marked_range ? s2.marked_range->end : s2.selections.active().caret();
  const size_t caret_line = s2.text.offset_to_point(std::min(caret_offset, s2.text.len())).row;
  out.active_line = caret_line;
  if constexpr (M::kCodeEditor) {
    const auto& completion = s2.mode_state.inline_completion;
    if (focused && completion.text && caret_line >= visible.start && caret_line < visible.end) {
      Hsla c = style.muted_foreground;
      c.a *= 0.5f;
      std::string_view rest = *completion.text;
      bool first = true;
      // Splits the suggestion at its line breaks. Three lines give one first line, drawn behind
      // the caret, and two further lines, which make completion_height two rows. An empty first
      // part yields no shaped line, whereas empty later parts are kept, because each of them takes
      // up a row.
      while (true) {
        const size_t nl = rest.find('\n');
        std::string part(rest.substr(0, nl));
        const TextRun run{part.size(), font, c, {}, {}, {}};
        if (first) {
          if (!part.empty())
            out.completion_first_line =
                window.text_system().shape_line(std::move(part), font_size, {&run, 1});
        } else {
          out.completion_lines.push_back(
              window.text_system().shape_line(std::move(part), font_size, {&run, 1}));
        }
        first = false;
        if (nl == std::string_view::npos)
          break;
        rest = rest.substr(nl + 1);
      }
      out.completion_height = lh * static_cast<float>(out.completion_lines.size());
    }
  }

  // 18. Scroll size.
  Pixels scroll_height = height;
  if constexpr (M::kCodeEditor) {
    // Free room below the last line, so that it can be scrolled up in the view. With 30 rows of 20
    // in a height of 400 the content is 600 + max(60, 200) = 800 high. The completion's further
    // lines use this room and extend it only when they need more.
    const Pixels room = s2.bottom_room_lines ? lh * static_cast<float>(*s2.bottom_room_lines)
                                             : std::max(lh * 3.0f, height / 2);
    scroll_height = std::max(height, lh * static_cast<float>(dm.wrapper().wrap_row_count()) +
                                         std::max(out.completion_height, room));
  } else if constexpr (M::kMultiLine) {
    scroll_height = std::max(height, lh * static_cast<float>(dm.display_row_count()));
  }
  Pixels scroll_width = gutter + content_width;
  // The margin is added only if the text then exceeds the field. At a width of 500 with a gutter
  // of 30, a text of 470 gives 510 and can be scrolled; a text of 300 would give 340, so the plain
  // 300 is kept and nothing scrolls.
  if (last.align == uifw::TextAlign::Left)
    scroll_width =
        scroll_width + px(kWrapMargin) > width ? scroll_width + px(kWrapMargin) : content_width;
  out.scroll_size = {scroll_width, scroll_height};

  // 19. Carets and the scroll offset that keeps the primary one in view.
  const line_layout::LayoutParams params{lh, last.align, width, px(0)};
  // The place of a buffer offset in content coordinates: x from the text's left edge, without the
  // gutter, and y from the first row of the text, both without the scroll offset. None if the line
  // is not laid out, as when it is folded or out of view.
  auto locate = [&](size_t offset, bool upstream) -> std::optional<Point<Pixels>> {
    const size_t at = shown_offset(s2, offset);
    const size_t line =
        placeholder ? 0 : s2.text.offset_to_point(std::min(offset, s2.text.len())).row;
    const LineLayout* l = last.line(line);
    if (!l)
      return std::nullopt;
    // The binary search relies on the lines being in ascending order. The line is known to be
    // there, as its layout was just found.
    const size_t i = static_cast<size_t>(
        std::lower_bound(last.lines.begin(), last.lines.end(), line) - last.lines.begin());
    const size_t start = placeholder ? 0 : line_starts[i];
    auto pos = position_in(*l, at >= start ? at - start : 0, params, upstream);
    if (!pos)
      return std::nullopt;
    Pixels row_top{0};
    if constexpr (M::kMultiLine)
      row_top = lh * static_cast<float>(dm.buffer_line_to_display_row(line));
    return Point<Pixels>{pos->x, row_top + pos->y};
  };
  Point<Pixels> offset = s2.scroll_handle.offset();
  const cursor::CursorSelection& active = s2.selections.active();
  const auto same_selection = [](const cursor::CursorSelection& a,
                                 const cursor::CursorSelection& b) {
    return a.range == b.range && a.reversed == b.reversed && a.id == b.id &&
           a.preferred_column == b.preferred_column;
  };
  // The view follows the caret only if the selection differs from the one painted last. Were it
  // followed in every frame, the wheel could not move the view away from the caret. The first
  // frame has no painted selection and counts as changed.
  const bool changed = !s2.painted_selection || !same_selection(*s2.painted_selection, active);
  // Selecting the entire text does not scroll, so the view stays where it was instead of jumping
  // to the end.
  const bool whole = active.range.end - active.range.start == s2.text.len() && s2.text.len() > 0;
  if (changed && !whole) {
    const size_t caret = s2.marked_range ? s2.marked_range->end : active.caret();
    if (auto c = locate(caret, s2.cursor_affinity)) {
      const float margin = last.align == uifw::TextAlign::Left     ? 10.0f
                           : last.align == uifw::TextAlign::Center ? 1.5f
                                                                   : 0.0f;
      // Example: with a width of 500, a gutter of 30 and a margin of 10 the limit is 460. A caret
      // at x 600 and no scroll so far gives sx = 460 - 600 = -140, which puts it right on the
      // limit.
      const float right = width.value - gutter.value - margin;
      float sx = offset.x.value;
      if (sx + c->x.value > right)
        sx = right - c->x.value;
      else if (sx + c->x.value < 0)
        sx = -c->x.value;
      // The moving end of the selection has the last word: its start if it is reversed, otherwise
      // its end. During a composition that end can differ from the caret used above.
      const auto start_at = locate(active.range.start, false);
      const auto end_at = locate(active.range.end, false);
      if (active.reversed && start_at && sx + start_at->x.value < 0)
        sx = -start_at->x.value;
      else if (!active.reversed && end_at && sx + end_at->x.value <= 0)
        sx = -end_at->x.value;
      offset.x = px(sx);
      if constexpr (M::kMultiLine) {
        // While the auto-scroll has a delta, the vertical offset is left alone, so that the two do
        // not pull against each other.
        if (!s2.auto_scroll.delta()) {
          const bool grow = std::holds_alternative<state::AutoGrowLayout>(s2.layout);
          const size_t visible_rows =
              lh.value > 0 ? static_cast<size_t>(std::floor(height / lh)) : 0;
          Pixels pad = scroll::cursor_surrounding_padding(grow, visible_rows, lh);
          // Held to half the rows in view: 5 lines of 20 with 8 rows visible give min(100, 80) =
          // 80. With more than half, a caret in the middle would be too close to both edges at
          // once and the offset would have no resting place.
          if (!grow && s2.surrounding_lines)
            pad = std::min(lh * static_cast<float>(*s2.surrounding_lines),
                           lh * (static_cast<float>(visible_rows) * 0.5f));
          float t = offset.y.value;
          const float y = c->y.value, h = height.value, p = pad.value;
          // Moves by the least amount that restores the padding. With a height of 400, a padding
          // of 60 and a row at 500, t becomes 400 - 60 - 500 = -160. Towards the top the result is
          // capped at 0, so the first rows, which cannot have the full padding, do not push the
          // text down.
          if (t + y > h - p)
            t = h - p - y;
          else if (t + y < p)
            t = std::min(p - y, 0.0f);
          if (active.reversed && start_at && t + start_at->y.value < 0)
            t = -start_at->y.value;
          else if (!active.reversed && end_at && t + end_at->y.value <= 0)
            t = -end_at->y.value;
          offset.y = px(t);
        }
      }
    }
  }
  // An offset set from outside wins over the caret rule. It is the same one the visible lines were
  // chosen for.
  if (s2.pending_scroll)
    offset = *s2.pending_scroll;
  if constexpr (!M::kMultiLine)
    offset.y = px(0);
  offset.x =
      scroll::clamp_horizontal_scroll_offset(s2.text_align, offset.x, out.scroll_size.width, width);
  // The same limits as in calculate_visible_range, so the offset drawn agrees with the lines that
  // were chosen.
  if (std::holds_alternative<state::AutoGrowLayout>(s2.layout))
    offset.y =
        px(std::clamp(offset.y.value, std::min(height.value - scroll_height.value, 0.0f), 0.0f));
  out.scroll_offset = offset;
  // The scrolled corner of the content, gutter included. All paths are built from it, while
  // content_origin is relative to the element, starts behind the gutter and lies at the top of the
  // first visible line.
  const Point<Pixels> origin{bounds.left() + offset.x, bounds.top() + offset.y};
  out.input_bounds = {origin, bounds.size};
  last.content_origin = {offset.x + gutter, visible.top + offset.y};

  for (size_t i = 0; i < s2.selections.size(); ++i) {
    const cursor::CursorSelection& sel = s2.selections.all()[i];
    // The first selection is the primary one. Only it follows the composition and the caret's
    // affinity, and it is always looked up, while the others are dropped early if they lie more
    // than two lines outside the view.
    const bool primary = i == 0;
    size_t caret = sel.caret();
    if (primary && s2.marked_range)
      caret = s2.marked_range->end;
    if (!primary) {
      const size_t line = s2.text.offset_to_point(std::min(caret, s2.text.len())).row;
      if (line + 2 < visible.start || line > visible.end + 2)
        continue;
    }
    auto at = locate(caret, primary && s2.cursor_affinity);
    if (!at)
      continue;
    Pixels x = bounds.left() + gutter + at->x + offset.x;
    // A caret at the end of right-aligned text would stand just outside the field and be cut off,
    // so it is moved in by its own width.
    if (last.align == uifw::TextAlign::Right)
      x = std::min(x, bounds.left() + width - px(kCaretWidth));
    // Contains the horizontal scroll offset but not the vertical one; paint adds that one when it
    // draws the caret and the completion's first line. The caret is centred in its row: at a line
    // height of 20 it is 17 high and begins 1.5 below the row's top.
    const Pixels y = bounds.top() + at->y + (lh - lh * kCaretHeight) / 2;
    out.cursors.push_back({{x, y}, px(kCaretWidth), lh * kCaretHeight, primary});
  }
  for (const CursorRenderInfo& c : out.cursors)
    if (c.primary) {
      last.cursor_bounds = Bounds<Pixels>{c.origin, {c.width, c.height}};
      break;
    }

  // 20. Search matches meeting the visible bytes.
  if (s2.search.active && s2.search.matcher.matches() && !placeholder) {
    const auto& matches = *s2.search.matcher.matches();
    // The matches have to be in text order. The search finds the first one that ends behind the
    // start of the view, so one that begins above it is still included: for the matches 0 to 3, 10
    // to 13 and 50 to 53 and a view from 12 to 40, only 10 to 13 is drawn. The index in the whole
    // list tells which one is current.
    auto it = std::upper_bound(matches.begin(), matches.end(), visible_bytes.start,
                               [](size_t v, const ByteRange& m) { return v < m.end; });
    for (; it != matches.end() && it->start < visible_bytes.end; ++it) {
      const ByteRange r{shown_offset(s2, it->start), shown_offset(s2, it->end)};
      if (auto path = layout_match_range(r, last, origin))
        out.search_match_paths.push_back(
            {std::move(*path),
             s2.search.matcher.current_match_index() == static_cast<size_t>(it - matches.begin())});
    }
  }

  // 21. Selections of the focused field, cut around the chips (which draw themselves); the
  // hover range.
  if (focused && !placeholder) {
    const std::vector<inline_tokens::InlineTokenSpan>* spans =
        chips && s2.inline_tokens ? &s2.inline_tokens->spans() : nullptr;
    auto add = [&](ByteRange r) {
      if (r.empty())
        return;
      if (auto path = layout_match_range(r, last, origin))
        out.selection_paths.push_back(std::move(*path));
    };
    for (size_t i = 0; i < s2.selections.size(); ++i) {
      const cursor::CursorSelection& sel = s2.selections.all()[i];
      // During a composition the primary selection is not drawn, as the marked text has its own
      // underline.
      if (sel.empty() || (i == 0 && s2.marked_range && !s2.marked_range->empty()))
        continue;
      const ByteRange r{shown_offset(s2, sel.range.start), shown_offset(s2, sel.range.end)};
      if (!spans) {
        add(r);
        continue;
      }
      // Example: a selection from 5 to 30 with chips at 10 to 15 and 20 to 25 is drawn as 5 to 10,
      // 15 to 20 and 25 to 30. If it starts inside a chip, the first piece comes out empty, and
      // add drops it.
      size_t at = r.start;
      auto span = std::upper_bound(spans->begin(), spans->end(), r.start,
                                   [](size_t v, const auto& t) { return v < t.range.end; });
      for (; span != spans->end() && span->range.start < r.end; ++span) {
        add({at, std::max(at, span->range.start)});
        at = std::max(at, span->range.end);
      }
      add({at, std::max(at, r.end)});
    }
  }
  if constexpr (M::kCodeEditor)
    if (const auto& hover = s2.mode_state.hover_popover; hover && !placeholder)
      out.hover_range_path = layout_match_range(hover->range, last, origin);
  for (const auto& [range, color] : segments)
    if (auto path = layout_match_range(range, last, origin))
      out.document_color_paths.push_back({std::move(*path), color});

  // 22. Range decorations of the visible lines, looked up with one range per run of
  // contiguous lines and cut to the text.
  if constexpr (M::kCodeEditor) {
    const auto& store = s2.mode_state.range_decorations;
    if (!placeholder && !store.collections().empty()) {
      std::vector<ByteRange> query;
      for (size_t line : visible.lines) {
        if (line >= s2.text.line_count())
          break;
        const size_t start = s2.text.line_start(line);
        // Takes in the line break, so that consecutive lines touch and merge into one range below.
        // The cap at the visible end keeps the last line from reaching past the view or the text.
        const ByteRange r{start, std::min(s2.text.line_end(line) + 1, visible_bytes.end)};
        if (r.empty())
          continue;
        if (!query.empty() && query.back().end == r.start)
          query.back().end = r.end;
        else
          query.push_back(r);
      }
      const size_t len = s2.text.len();
      for (const decorations::RangeDecoration& d : store.intersecting(query)) {
        // A decoration may reach beyond the present end of the text, so both ends are cut to it;
        // one that lies wholly behind the end becomes empty and is skipped.
        const ByteRange r{shown_offset(s2, std::min(d.range.start, len)),
                          shown_offset(s2, std::min(d.range.end, len))};
        if (r.empty())
          continue;
        if (!d.outlined) {
          // Without a colour of its own, a band is the text's foreground at 12 percent of its
          // opacity, so that the text stays readable on it. A given colour is used unchanged, and
          // outlines take the foreground in full.
          Hsla c = d.color.value_or(style.foreground);
          if (!d.color)
            c.a *= 0.12f;
          if (auto path = layout_match_range(r, last, origin))
            out.range_decoration_fills.push_back({std::move(*path), c});
        } else if (auto frame =
                       layout_range_frame(r, last, origin, window.scale_factor(), bounds)) {
          out.range_decoration_outlines.push_back(
              {std::move(frame->first), frame->second, d.color.value_or(style.foreground)});
        }
      }
    }
  }

  // 23. Line numbers.
  if (code && code->line_number) {
    const TextRun muted{digits, font, dimmed(style.muted_foreground, s2.disabled), {}, {}, {}};
    const TextRun bright{digits, font, dimmed(style.foreground, s2.disabled), {}, {}, {}};
    std::vector<std::vector<ShapedLine>> numbers;
    numbers.reserve(visible.lines.size());
    for (size_t i = 0; i < visible.lines.size(); ++i) {
      const size_t line = visible.lines[i];
      std::vector<ShapedLine> rows;
      std::string label = line_number_label(line, digits);
      const TextRun& run = line == caret_line ? bright : muted;
      TextRun sized = run;
      sized.len = label.size();
      // Only the first row is numbered; the rows a wrap adds hold nothing (a soft-wrapped line
      // of megabytes has tens of thousands, and empty lines for them were made every frame).
      rows.push_back(window.text_system().shape_line(std::move(label), font_size, {&sized, 1}));
      numbers.push_back(std::move(rows));
    }
    out.line_numbers = std::move(numbers);
  }

  // 24. The link's hit area, from the last painted frame.
  if constexpr (M::kCodeEditor)
    out.hover_definition_hitbox = s2.hover_definition_hitbox(window);

  // 25. Indent guides.
  if (code && code->indent_guides && !placeholder && !visible.lines.empty()) {
    // At least 1, since the number of guides is found by dividing by it.
    const size_t t = std::max<size_t>(code->tab_size.tab_size, 1);
    const std::string spaces(t, ' ');
    const TextRun run{t, font, text_color, {}, {}, {}};
    const Pixels indent_width =
        window.text_system().shape_line(spaces, font_size, {&run, 1}).width();
    uifw::PathBuilder b;
    bool any = false;
    Pixels y = visible.top;
    size_t guides = 0;
    for (size_t i = 0; i < visible.lines.size(); ++i) {
      const size_t line = visible.lines[i];
      const ByteRange r{s2.text.line_start(line), s2.text.line_end(line)};
      // An empty line keeps the number of guides of the line before it, so the guides run on
      // through blank lines. Only the first 256 bytes are read, which bounds the cost for very
      // long lines. An indent of 6 with a tab size of 4 gives (6 + 3) / 4 = 2 guides, at the
      // columns 0 and 4.
      if (r.end > r.start) {
        const std::string head = s2.text.text_in({r.start, std::min(r.end, r.start + 256)});
        const size_t c = code->tab_size.indent_count(head);
        guides = (c + t - 1) / t;
      }
      for (size_t k = 0; k < guides; ++k) {
        const Pixels x = gutter + indent_width * static_cast<float>(k);
        b.move_to({x, y}).line_to({x, y + lh});
        any = true;
      }
      // Moves on by all rows of the line, wrapped ones included, so that the next line's guides
      // meet its text. The coordinates are those of the content; the finished path is shifted by
      // the origin at the end.
      y += lh * static_cast<float>(std::max<size_t>((*layouts)[i].rows().size(), 1));
    }
    if (any)
      out.indent_guides = b.build().translated(origin);
  }

  // 26. Scroll geometry for the scrollbar, then the text hitbox.
  {
    // The bars start right of the gutter and reach over the field's paddings.
    const uifw::Edges<Pixels> pad = s2.editor_paddings;
    // Without a gutter the bars span the whole width. Otherwise, with a gutter of 30, paddings of
    // 12 on both sides and a width of 500, g is 36 and the viewport is 12 + 500 - 36 = 476 wide.
    // The same g is taken off the content's width, so both are measured from the same left edge.
    const Pixels g = gutter.value == 0 ? px(0) : gutter + pad.left - px(6);
    ScrollGeometry geometry{{{bounds.left() + g, bounds.top() - pad.top},
                             {pad.right + width - g, height + pad.top + pad.bottom}},
                            {pad.right + scroll_width - g + px(10), scroll_height},
                            offset,
                            s2.soft_wrap};
    // Written only on a change. The scrollbar element reads it in its own prepaint and sets the
    // shared handle to this offset.
    if (s2.scroll_geometry != geometry)
      state_.update(cx, [&](State& st, uifw::Context<State>&) { st.scroll_geometry = geometry; });
  }
  if constexpr (M::kCodeEditor)
    out.fold_icons = layout_fold_icons(state_.read(cx), last, bounds, offset, window, cx);
  out.text_hitbox = window.insert_hitbox(bounds);
  // 27. The chips over their gaps.
  if (chips)
    out.token_chips =
        prepaint_tokens(std::move(*chips), last,
                        {bounds.left() + gutter + offset.x, bounds.top() + offset.y}, window, cx);
  return out;
}

// Draws the prepared frame from back to front and shapes nothing. Some paths are moved out of the
// prepaint state, so one state serves for one painting. The state is updated after drawing,
// because that update replaces the values of the previous frame which later frames and events
// compare with.
template <class M>
void TextElement<M>::paint(const uifw::GlobalElementId*, Bounds<Pixels> bounds, uifw::NoState&,
                           PrepaintState& pre, uifw::Window& window, uifw::App& cx) {
  const State& s = state_.read(cx);
  const uifw::FocusHandle handle = s.focus_handle;
  const bool focused = handle.is_focused(window);
  const bool active_window = window.is_window_active();
  // All four must hold: the field has the focus and is enabled, the blink is in its visible phase,
  // and the window is active.
  const bool caret_showing =
      focused && !s.disabled && s.blink_cursor.read(cx).showing() && active_window;
  const highlighting::InputEditorStyle style =
      s.resolved_style.resolved(theme::Theme::global(cx).tokens.colors);
  std::optional<Hsla> active_line_color = style.active_line_background;
  if (active_line_color)
    *active_line_color = dimmed(*active_line_color, s.disabled);
  const Hsla backdrop = dimmed(style.background, s.disabled);
  const layout::LastLayout& last = pre.last_layout;
  const Pixels lh = last.line_height;
  const Bounds<Pixels> I = pre.input_bounds;
  const Pixels text_x = I.left() + last.gutter_width;
  const auto& layouts = *last.layouts;
  // The rows a line takes up, at least one. The passes below each walk down the lines with this
  // height and add completion_height after the caret's line. They have to step alike, or bands,
  // backgrounds, text and line numbers would drift apart.
  auto rows_of = [&](size_t i) {
    return static_cast<float>(std::max<size_t>(layouts[i].rows().size(), 1));
  };

  // 1. The text-input handler. The field's answers add the scroll offset themselves (the last
  // layout's content origin holds it), so it gets the element's own bounds.
  window.handle_input(handle, std::make_shared<ElementInputHandler<M>>(state_.downgrade(), bounds));

  window.with_content_mask(bounds, [&] {
    // 2. The active-line band.
    if (pre.line_numbers && active_line_color && pre.active_line) {
      Pixels y = I.top() + last.visible_top;
      for (size_t i = 0; i < last.lines.size(); ++i) {
        if (last.lines[i] == *pre.active_line)
          window.paint_quad(solid_quad({{bounds.left(), y}, {I.size.width, lh * rows_of(i)}},
                                       *active_line_color));
        y += lh * rows_of(i);
        if (pre.active_line && last.lines[i] == *pre.active_line)
          y += pre.completion_height;
      }
    }
    // 3. Run backgrounds.
    {
      Pixels y = I.top() + last.visible_top;
      for (size_t i = 0; i < layouts.size(); ++i) {
        const LineLayout& l = layouts[i];
        // Limits the work to the rows in view; a long soft-wrapped line can have very many.
        const auto [first_row, end_row] =
            rows_in_mask(l.rows().size(), window.content_mask(), y, lh);
        for (size_t r = first_row; r < end_row; ++r)
          l.rows()[r].paint_pass(
              last.align, last.width, true, window,
              {text_x + (r > 0 ? l.row_indent() : px(0)), y + lh * static_cast<float>(r)}, lh);
        y += lh * rows_of(i);
        if (pre.active_line && i < last.lines.size() && last.lines[i] == *pre.active_line)
          y += pre.completion_height;
      }
    }
    // 4. Indent guides.
    if (pre.indent_guides) {
      Hsla c = style.indent_guide;
      c.a *= 0.85f;
      window.paint_stroke(std::move(*pre.indent_guides), uifw::Fill(c),
                          uifw::StrokeStyle{px(1), {}});
      pre.indent_guides.reset();
    }
    // 5. Range decorations: the bands, then the frames.
    for (const auto& [path, color] : pre.range_decoration_fills)
      window.paint_path(path, uifw::Fill(color));
    for (const RangeOutline& o : pre.range_decoration_outlines)
      window.paint_stroke(o.path, uifw::Fill(o.color), uifw::StrokeStyle{o.width, {}});
    // 6. Search matches, selections and the hover range, in an active window.
    if (active_window) {
      // Matches are painted in a nearly grey form of the selection colour. The current one gets
      // the true selection colour on top, so it is drawn twice.
      Hsla match = style.selection;
      match.s = 0.1f;
      for (const auto& [path, current] : pre.search_match_paths) {
        window.paint_path(path, uifw::Fill(match));
        if (current)
          window.paint_path(path, uifw::Fill(style.selection));
      }
      for (uifw::Path& path : pre.selection_paths)
        window.paint_path(std::move(path), uifw::Fill(style.selection));
      pre.selection_paths.clear();
      if (pre.hover_range_path) {
        window.paint_path(std::move(*pre.hover_range_path), uifw::Fill(match));
        pre.hover_range_path.reset();
      }
    }
    // 7. Colour swatches, behind the text drawn over them in a contrasting colour.
    for (const auto& [path, color] : pre.document_color_paths)
      window.paint_path(path, uifw::Fill(dimmed(color, s.disabled)));
    // 8. Text, with the completion's further lines below the caret's line.
    {
      Pixels y = I.top() + last.visible_top;
      for (size_t i = 0; i < layouts.size(); ++i) {
        layouts[i].paint(last.align, last.width, window, {text_x, y}, lh);
        y += lh * rows_of(i);
        if (pre.active_line && i < last.lines.size() && last.lines[i] == *pre.active_line)
          for (const ShapedLine& c : pre.completion_lines) {
            // The further lines of the suggestion have no place in the layout: they are put in
            // below the caret's line and push the following lines down. The backdrop covers what
            // earlier passes drew in that strip.
            window.paint_quad(
                solid_quad({{text_x, y}, {I.size.width - last.gutter_width, lh}}, backdrop));
            c.paint({text_x, y}, lh, window, last.align, last.width);
            y += lh;
          }
      }
    }
    // 9. Token chips.
    for (uifw::AnyElement& chip : pre.token_chips)
      chip.paint(window, cx);
    // 10. Carets.
    if (caret_showing)
      for (const CursorRenderInfo& c : pre.cursors)
        window.paint_quad(solid_quad(
            {{c.origin.x, c.origin.y + pre.scroll_offset.y}, {c.width, c.height}}, style.cursor));
  });
  // 11. The gutter, over text scrolled sideways under it. Its backdrop and the active line's
  // band reach out over the left, top and bottom padding the field's container keeps around
  // the text, so the gutter reads as one column from the field's edge.
  if (pre.line_numbers) {
    const uifw::Edges<Pixels> pad = s.editor_paddings;
    const Bounds<Pixels> gutter_box{
        {bounds.left() - pad.left, bounds.top() - pad.top},
        {pad.left + last.gutter_width,
         bounds.size.height + pre.completion_height + pad.top + pad.bottom}};
    window.with_content_mask(gutter_box, [&] {
      window.paint_quad(solid_quad(gutter_box, style.gutter_background.value_or(backdrop)));
      Pixels y = I.top() + last.visible_top;
      for (size_t i = 0; i < last.lines.size() && i < pre.line_numbers->size(); ++i) {
        const bool is_active = pre.active_line && last.lines[i] == *pre.active_line;
        // Repeats the active line's band, because the gutter's own background has just covered the
        // part drawn before.
        if (is_active && active_line_color)
          window.paint_quad(
              solid_quad({{gutter_box.left(), y}, {gutter_box.size.width, lh * rows_of(i)}},
                         *active_line_color));
        // The numbers, like the text, stay inside the element.
        window.with_content_mask(bounds, [&] {
          const auto& rows = (*pre.line_numbers)[i];
          for (size_t r = 0; r < rows.size(); ++r)
            rows[r].paint({bounds.left(), y + lh * static_cast<float>(r)}, lh, window);
        });
        y += lh * rows_of(i);
        if (is_active)
          y += pre.completion_height;
      }
    });
  }
  window.with_content_mask(bounds, [&] {
    // 12. Fold markers.
    if constexpr (M::kCodeEditor)
      paint_fold_icons(pre.fold_icons, pre.active_line, window, cx);
    // 15. The completion's first line after the primary caret.
    if (focused && pre.completion_first_line && !pre.cursors.empty())
      for (const CursorRenderInfo& c : pre.cursors)
        if (c.primary) {
          // The caret's origin is centred in its row and lacks the vertical scroll. Adding the
          // offset and taking off half the height difference gives the row's top: 1.5 at a line
          // height of 20 and a caret height of 17. The backdrop hides the text right of the caret,
          // so that the suggestion stays readable.
          const Pixels x = c.origin.x + c.width;
          const Pixels top = c.origin.y + pre.scroll_offset.y - (lh - c.height) / 2;
          window.paint_quad(
              solid_quad({{x, top}, {pre.completion_first_line->width() + px(4), lh}}, backdrop));
          pre.completion_first_line->paint({x, top}, lh, window);
          break;
        }
  });

  // 13. What later events need, in one update.
  state_.update(cx, [&](State& st, uifw::Context<State>& scx) {
    // What this frame drew (its scroll, its caret, the size of its content) is read by later
    // events; the scrollbar takes the frame's geometry in its own prepaint. Only what is placed
    // from the last layout needs another frame when the text scrolled or the caret moved.
    bool again = !st.last_bounds || *st.last_bounds != bounds || !st.last_layout;
    if (!again && layout_followed(st))
      again = !st.painted_input_bounds || *st.painted_input_bounds != I ||
              st.last_layout->cursor_bounds != last.cursor_bounds ||
              st.last_layout->visible_top != last.visible_top;
    // Only now, since the comparisons above need the layout and the bounds of the frame before.
    // For the same reason width_changed is worked out before last_bounds is replaced.
    st.last_layout = last;
    st.painted_input_bounds = I;
    st.last_caret_offset = st.marked_range ? st.marked_range->end : st.selections.active().caret();
    const bool width_changed = !st.last_bounds || st.last_bounds->size.width != bounds.size.width;
    st.last_bounds = bounds;
    st.scroll_size = pre.scroll_size;
    if constexpr (M::kMultiLine) {
      st.set_input_bounds(bounds, scx);
    } else {
      st.input_bounds = bounds;
      // A single-line field never wraps, so its display map is told of a new width with no wrap
      // width.
      if (width_changed && st.last_layout)
        st.display_map.on_layout_changed(std::nullopt, st.text_measurer());
    }
    // prepaint compares the next selection with this one. Setting it here makes the view follow a
    // caret move once and leaves it free to scroll afterwards.
    st.painted_selection = st.selections.active();
    // The handle clamps every later offset (the wheel's, the scrollbar's) to this content.
    st.scroll_handle.apply_layout(bounds, bounds, pre.scroll_size, true, M::kMultiLine, {});
    // The offset this frame was drawn at is the field's now; only a clamp that moves it away from
    // what was drawn asks for another frame (the caret scrolled into view asks for none).
    st.scroll_handle.set_offset(pre.scroll_offset);
    st.update_scroll_offset(pre.scroll_offset, scx);
    again = again || st.scroll_handle.offset() != pre.scroll_offset;
    // The pending scroll has been used by this frame, for the visible lines as well as for the
    // offset. If it stayed, every later frame would be held at it.
    st.pending_scroll.reset();
    if (again)
      scx.notify();
  });

  // 14. The pointing hand over the link, unless Alt asks for the column-selection cross.
  if (pre.hover_definition_hitbox && !window.modifiers().alt)
    window.set_cursor_style(uifw::CursorStyle::PointingHand, *pre.hover_definition_hitbox);

  // 16. Pointer listeners.
  state::paint_mouse_listeners(state_, pre.text_hitbox, window);
}

// The template bodies stand in this source file, so each mode needs its instantiation here; a mode
// without one would fail to link.
template class TextElement<mode::InputMode>;
template class TextElement<mode::TextareaMode>;
template class TextElement<mode::EditorMode>;

} // namespace plume_base::input::element
