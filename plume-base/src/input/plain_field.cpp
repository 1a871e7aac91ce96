#include "plume_base/input/plain_field.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <variant>

#include "plume_base/input/field_listeners.h"
#include "plume_base/input/kind.h"
#include "plume_base/input/layout.h"
#include "plume_base/input/line_layout.h"
#include "plume_base/input/rope_ext.h"
#include "uifw/elements/div.h"
#include "uifw/scene.h"
#include "uifw/text.h"
#include "uifw/text_input.h"
#include "uifw/window.h"

namespace plume_base::input::plain_field {

using namespace uifw;
using line_layout::LayoutParams;
using line_layout::LineLayout;

namespace {

constexpr float kCaretWidth = 2.0f;

// The field as the window's text input: every question and edit goes to the field.
template <class M> class FieldInputHandler final : public InputHandler {
public:
  using State = state::InputBaseState<M>;
  FieldInputHandler(WeakEntity<State> field, Bounds<Pixels> bounds)
      : field_(std::move(field)), bounds_(bounds) {}

  std::optional<std::string> text_for_range(Utf16Range range, Utf16Range* adjusted, Window&,
                                            App& cx) override {
    return read(cx, [&](const State& s) { return s.text_for_range(range, adjusted); });
  }
  std::optional<Utf16Selection> selected_text_range(Window&, App& cx) override {
    return read(cx, [](const State& s) { return std::optional(s.selected_text_range()); });
  }
  std::optional<Utf16Range> marked_text_range(Window&, App& cx) override {
    return read(cx, [](const State& s) { return s.marked_text_range(); });
  }
  void unmark_text(Window&, App& cx) override {
    field_.update(cx, [&](State& s, Context<State>& fcx) { s.unmark_text(fcx); });
  }
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& window,
                             App& cx) override {
    field_.update(cx, [&](State& s, Context<State>& fcx) {
      s.replace_text_in_range(range, text, window, fcx);
    });
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> selected, Window& window,
                                      App& cx) override {
    field_.update(cx, [&](State& s, Context<State>& fcx) {
      s.replace_and_mark_text_in_range(range, text, selected, window, fcx);
    });
  }
  std::optional<Bounds<Pixels>> bounds_for_range(Utf16Range range, Window&, App& cx) override {
    return read(cx, [&](const State& s) { return s.bounds_for_range(range, bounds_); });
  }
  std::optional<std::size_t> character_index_for_point(Point<Pixels> point, Window&,
                                                       App& cx) override {
    return read(cx, [&](const State& s) { return s.character_index_for_point(point); });
  }

  InputContentType content_type(Window& window, App& cx) override {
    std::optional<Entity<State>> field = field_.upgrade();
    return field ? field->read(cx).content_type(window, cx) : InputContentType::Text;
  }

private:
  // f(const State&) while the field exists; none once it is gone.
  template <class F> auto read(App& cx, F&& f) -> decltype(f(std::declval<const State&>())) {
    std::optional<Entity<State>> field = field_.upgrade();
    if (!field)
      return std::nullopt;
    return f(field->read(cx));
  }

  WeakEntity<State> field_;
  Bounds<Pixels> bounds_;
};

// Where a text offset stands in the drawn text: a masked field draws one bullet (three bytes)
// per character, as the field's hit test expects.
template <class M> size_t shown(const state::InputBaseState<M>& s, size_t offset) {
  return s.masked ? rope_ext::offset_to_char_index(s.text, offset) * 3 : offset;
}

template <class M> size_t layout_rows(const state::InputBaseState<M>& s) {
  if constexpr (!M::kMultiLine)
    return 1;
  return std::visit([](const auto& l) { return l.rows; }, s.layout);
}

// The visible lines of one frame, laid out.
struct FieldFrame {
  std::vector<size_t> lines;
  std::vector<size_t> line_starts;
  std::vector<Pixels> line_tops; // window y of each line's first row
  std::shared_ptr<std::vector<LineLayout>> layouts = std::make_shared<std::vector<LineLayout>>();
};

template <class M> class FieldElement {
public:
  using State = state::InputBaseState<M>;
  FieldElement(Entity<State> field, size_t rows) : field_(std::move(field)), rows_(rows) {}

  using RequestLayoutState = NoState;
  using PrepaintState = Hitbox;
  std::optional<ElementId> id() const { return std::nullopt; }

  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& window, App&) {
    Style style;
    style.size.width = relative(1.0f);
    style.size.height = window.text_style().line_height_in_pixels(window.rem_size()) *
                        static_cast<float>(std::max<size_t>(rows_, 1));
    return {window.request_layout(style, {}), {}};
  }
  Hitbox prepaint(const GlobalElementId*, Bounds<Pixels> bounds, NoState&, Window& window, App&) {
    return window.insert_hitbox(bounds);
  }

  void paint(const GlobalElementId*, Bounds<Pixels> bounds, NoState&, Hitbox& hitbox,
             Window& window, App& cx) {
    const TextStyle ts = window.text_style();
    const Font font = font_of(ts);
    const Pixels font_size = ts.font_size_in_pixels(window.rem_size());
    const Pixels lh = ts.line_height_in_pixels(window.rem_size());
    const bool caret_shown = field_.read(cx).blink_cursor.read(cx).showing();
    FocusHandle handle;
    field_.update(cx, [&](State& s, Context<State>& fcx) {
      handle = s.focus_handle;
      auto& dm = s.display_map;
      dm.set_font(font, font_size, s.text_measurer());
      std::optional<Pixels> wrap;
      if (M::kMultiLine && s.soft_wrap)
        wrap = bounds.size.width;
      dm.on_layout_changed(wrap, s.text_measurer());

      const size_t total_rows = std::max<size_t>(dm.display_row_count(), 1);
      if (s.pending_scroll) {
        s.scroll_handle.set_offset(*s.pending_scroll);
        s.pending_scroll.reset();
      }
      // The widest line of the last frame: a single-line field scrolls sideways.
      Size<Pixels> content{std::max(bounds.size.width, s.scroll_size.width),
                           lh * static_cast<float>(total_rows)};
      const Point<Pixels> offset =
          s.scroll_handle.apply_layout(bounds, bounds, content, !M::kMultiLine, M::kMultiLine, {});

      const FieldFrame frame = lay_out(s, window, bounds, offset, font, font_size, lh, ts.color);
      const LayoutParams params{lh, TextAlign::Left, bounds.size.width, px(0)};
      const Pixels left = bounds.left() + offset.x;
      window.with_content_mask(bounds, [&] {
        paint_selections(s, frame, params, left, window, ts.color);
        for (size_t i = 0; i < frame.lines.size(); ++i)
          (*frame.layouts)[i].paint(TextAlign::Left, std::nullopt, window,
                                    {left, frame.line_tops[i]}, lh);
        if (s.text.empty() && !s.marked_range && s.placeholder && !s.placeholder->empty())
          paint_placeholder(*s.placeholder, window, {left, frame.line_tops.front()}, font,
                            font_size, lh, ts.color);
        paint_marked(s, frame, params, left, window, ts.color);
        if (caret_shown)
          paint_carets(s, frame, params, left, window, ts.color);
      });

      Pixels widest = px(0);
      for (const LineLayout& l : *frame.layouts)
        widest = std::max(widest, l.size(lh).width);
      layout::LastLayout last;
      last.lines = frame.lines;
      last.line_starts = frame.line_starts;
      last.layouts = frame.layouts;
      last.visible_range = {frame.line_starts.front(), s.text.line_end(frame.lines.back())};
      last.content_origin = {offset.x, frame.line_tops.front() - bounds.top()};
      last.line_height = lh;
      last.width = bounds.size.width;
      last.wrap_width = wrap;
      s.last_layout = std::move(last);
      s.last_bounds = bounds;
      s.scroll_size = {std::max(widest, bounds.size.width), content.height};
      s.last_caret_offset = s.marked_range ? s.marked_range->end : s.selections.active().caret();
      s.set_input_bounds(bounds, fcx);
    });
    window.handle_input(handle, std::make_shared<FieldInputHandler<M>>(field_.downgrade(), bounds));
    state::paint_mouse_listeners(field_, hitbox, window);
  }

private:
  static FieldFrame lay_out(const State& s, Window& window, Bounds<Pixels> bounds,
                            Point<Pixels> offset, const Font& font, Pixels font_size, Pixels lh,
                            Hsla color) {
    const auto& dm = s.display_map;
    const size_t total_rows = std::max<size_t>(dm.display_row_count(), 1);
    const size_t first =
        offset.y.value < 0 ? static_cast<size_t>(std::floor(-offset.y.value / lh.value)) : 0;
    const size_t shown = static_cast<size_t>(std::ceil(bounds.size.height.value / lh.value)) + 1;
    FieldFrame frame;
    for (size_t row = std::min(first, total_rows - 1); row < std::min(total_rows, first + shown);
         ++row) {
      size_t line = dm.display_row_to_buffer_line(row);
      if (frame.lines.empty() || frame.lines.back() != line)
        frame.lines.push_back(line);
    }
    for (size_t line : frame.lines) {
      const size_t start = s.text.line_start(line), end = s.text.line_end(line);
      const auto rows = dm.wrap_map().buffer_line_to_wrap_row_range(line);
      std::vector<size_t> row_starts;
      for (size_t r = rows.start; r < rows.end; ++r)
        row_starts.push_back(dm.wrapper().display_point_to_offset({r, r - rows.start, 0}));
      if (row_starts.empty())
        row_starts.push_back(start);
      std::vector<ShapedLine> shaped;
      for (size_t i = 0; i < row_starts.size(); ++i) {
        const size_t row_end = i + 1 < row_starts.size() ? row_starts[i + 1] : end;
        std::string text = s.text.text_in({row_starts[i], row_end});
        if (s.masked) {
          std::string bullets;
          for (size_t k = rope_ext::offset_to_char_index(s.text, row_starts[i]);
               k < rope_ext::offset_to_char_index(s.text, row_end); ++k)
            bullets += "\u2022";
          text = std::move(bullets);
        }
        TextRun run{text.size(), font, color, {}, {}, {}};
        shaped.push_back(window.text_system().shape_line(std::move(text), font_size, {&run, 1}));
      }
      LineLayout layout;
      layout.lines(std::move(shaped));
      frame.layouts->push_back(std::move(layout));
      frame.line_starts.push_back(start);
      frame.line_tops.push_back(bounds.top() + offset.y +
                                lh * static_cast<float>(dm.buffer_line_to_display_row(line)));
    }
    return frame;
  }

  static void paint_selections(const State& s, const FieldFrame& frame, const LayoutParams& params,
                               Pixels left, Window& window, Hsla color) {
    Hsla fill = color;
    fill.a = 0.2f;
    for (const cursor::CursorSelection& sel : s.selections) {
      if (sel.empty())
        continue;
      for (size_t i = 0; i < frame.lines.size(); ++i) {
        const LineLayout& layout = (*frame.layouts)[i];
        size_t row_start = shown(s, frame.line_starts[i]);
        for (size_t r = 0; r < layout.rows().size(); ++r) {
          const size_t row_end = row_start + layout.rows()[r].len();
          const size_t a = std::max(shown(s, sel.range.start), row_start);
          const size_t b = std::min(shown(s, sel.range.end), row_end);
          const bool last_row = r + 1 == layout.rows().size();
          // A selection running on past the line's end also covers its line break.
          const bool past_end = last_row && shown(s, sel.range.end) > row_end;
          if (a < b || (past_end && a <= b)) {
            Pixels x0 = layout.rows()[r].x_for_index(a - row_start);
            Pixels x1 = layout.rows()[r].x_for_index(b - row_start);
            if (past_end)
              x1 = x1 + params.line_height * 0.3f;
            window.paint_quad(
                Quad{{{left + x0, frame.line_tops[i] + params.line_height * static_cast<float>(r)},
                      {x1 - x0, params.line_height}},
                     {},
                     Fill(fill),
                     {},
                     {}});
          }
          row_start = row_end;
        }
      }
    }
  }

  // An empty field's placeholder, fainter than its text.
  static void paint_placeholder(const std::string& placeholder, Window& window,
                                Point<Pixels> origin, const Font& font, Pixels font_size, Pixels lh,
                                Hsla color) {
    color.a *= 0.5f;
    TextRun run{placeholder.size(), font, color, {}, {}, {}};
    ShapedLine shaped = window.text_system().shape_line(placeholder, font_size, {&run, 1});
    std::vector<ShapedLine> rows;
    rows.push_back(std::move(shaped));
    LineLayout layout;
    layout.lines(std::move(rows));
    layout.paint(TextAlign::Left, std::nullopt, window, origin, lh);
  }

  // The text an input method is composing, underlined.
  static void paint_marked(const State& s, const FieldFrame& frame, const LayoutParams& params,
                           Pixels left, Window& window, Hsla color) {
    if (!s.marked_range)
      return;
    const ByteRange marked = *s.marked_range;
    for (size_t i = 0; i < frame.lines.size(); ++i) {
      const LineLayout& layout = (*frame.layouts)[i];
      size_t row_start = frame.line_starts[i];
      for (size_t r = 0; r < layout.rows().size(); ++r) {
        const size_t row_end = row_start + layout.rows()[r].len();
        const size_t a = std::max(marked.start, row_start);
        const size_t b = std::min(marked.end, row_end);
        if (a < b) {
          Pixels x0 = layout.rows()[r].x_for_index(a - row_start);
          Pixels x1 = layout.rows()[r].x_for_index(b - row_start);
          Pixels bottom = frame.line_tops[i] + params.line_height * static_cast<float>(r + 1);
          window.paint_quad(
              Quad{{{left + x0, bottom - px(2)}, {x1 - x0, px(1)}}, {}, Fill(color), {}, {}});
        }
        row_start = row_end;
      }
    }
  }

  static void paint_carets(const State& s, const FieldFrame& frame, const LayoutParams& params,
                           Pixels left, Window& window, Hsla color) {
    for (const cursor::CursorSelection& sel : s.selections) {
      const size_t caret = sel.caret();
      const size_t line = s.text.offset_to_point(caret).row;
      auto it = std::lower_bound(frame.lines.begin(), frame.lines.end(), line);
      if (it == frame.lines.end() || *it != line)
        continue;
      const size_t i = static_cast<size_t>(it - frame.lines.begin());
      auto at = (*frame.layouts)[i].position_for_index(
          shown(s, caret) - shown(s, frame.line_starts[i]), params, false);
      if (!at)
        continue;
      window.paint_quad(
          Quad{{{left + at->x, frame.line_tops[i] + at->y}, {px(kCaretWidth), params.line_height}},
               {},
               Fill(color),
               {},
               {}});
    }
  }

  Entity<State> field_;
  size_t rows_;
};

} // namespace

template <class M>
PlainFieldView<M>::PlainFieldView(Entity<State> field_in, Cx& cx) : field(std::move(field_in)) {
  subscriptions_.push_back(
      cx.observe(field, [](PlainFieldView&, Entity<State>, Cx& vcx) { vcx.notify(); }));
  subscriptions_.push_back(cx.observe(field.read(cx).blink_cursor,
                                      [](PlainFieldView&, auto, Cx& vcx) { vcx.notify(); }));
}

template <class M> AnyElement PlainFieldView<M>::render(Window&, Cx& cx) {
  const State& s = field.read(cx);
  Div d = div().key_context("Input").track_focus(s.focus_handle).w_full();
  d = state::on_field_actions(std::move(d), field, cx);
  // A press focuses the field before the field places its caret.
  auto focus = [handle = s.focus_handle](const MouseDownEvent&, Window& w, App&) {
    if (!w.default_prevented())
      handle.focus(w);
  };
  d.on_mouse_down(MouseButton::Left, focus).on_mouse_down(MouseButton::Right, focus);
  d = state::on_field_pointer(std::move(d), field);
  d.child(FieldElement<M>(field, rows.value_or(layout_rows(s))));
  return kind::InputModeKind<M>::register_actions(std::move(d), field.downgrade());
}

template <class M> void PlainFieldView<M>::focus(Window& window, Cx& cx) {
  const State& s = field.read(cx);
  s.focus_handle.focus(window);
  s.blink_cursor.update(
      cx, [](blink_cursor::BlinkCursor& b, blink_cursor::BlinkCursor::Cx& bcx) { b.start(bcx); });
}

template class PlainFieldView<mode::InputMode>;
template class PlainFieldView<mode::TextareaMode>;
template class PlainFieldView<mode::EditorMode>;

} // namespace plume_base::input::plain_field
