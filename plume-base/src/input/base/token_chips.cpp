// Inline token chips in the text element: each frame the chips on the visible lines (and those
// whose width is not known yet) are laid out first, their widths handed to the display map so
// that soft wrapping keeps room for them; the lines holding chips are laid out as text pieces
// around gaps of the chips' widths; the chips laid out for measuring are then placed over their
// gaps. A chip without a renderer is only its label: those are drawn by one element for all of
// them, under one hitbox, rather than each by an element of its own (a field of mentions shows
// hundreds). A single click on a chip selects its token and activates it; a double click selects
// it and focuses the field; the pointer entering and leaving a chip is reported to the owner.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <variant>

#include "plume_base/input/element.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/check.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

namespace plume_base::input::element {

using inline_tokens::InlineTokenSpan;
using line_layout::InlineFragment;
using line_layout::InputLine;
using line_layout::LineLayout;
using token_presentation::InlineTokenContext;
using token_presentation::TokenLayoutCache;
using token_presentation::TokenMeasureKey;
using uifw::Bounds;
using uifw::Point;
using uifw::px;

namespace {

constexpr float kClickSlop = 4.0f;

template <class S> bool chips_shown(const S& s) {
  return !s.masked && !s.token_presentation.plain_text && s.mask_pattern.is_none() &&
         s.inline_tokens && !s.inline_tokens->spans().empty();
}

// The first span ending after `offset`.
std::vector<InlineTokenSpan>::const_iterator
first_ending_after(const std::vector<InlineTokenSpan>& spans, size_t offset) {
  return std::upper_bound(spans.begin(), spans.end(), offset,
                          [](size_t v, const InlineTokenSpan& s) { return v < s.range.end; });
}

template <class S> const InlineTokenSpan* span_starting_at(const S& s, size_t start) {
  if (!s.inline_tokens)
    return nullptr;
  const auto& spans = s.inline_tokens->spans();
  auto it = first_ending_after(spans, start);
  return it != spans.end() && it->range.start == start ? &*it : nullptr;
}

// The owner's hover callbacks the field owes after its chips changed, called once the update
// that found them has ended.
template <class M>
void settle_hover(const uifw::Entity<state::InputBaseState<M>>& field, uifw::Window& window,
                  uifw::App& cx, std::unordered_map<size_t, Bounds<Pixels>> bounds) {
  std::vector<token_presentation::TokenHoverCall> calls;
  field.update(cx, [&](state::InputBaseState<M>& s, auto&) {
    s.chip_bounds = std::move(bounds);
    while (auto call = s.reconcile_token_hover())
      calls.push_back(std::move(*call));
  });
  for (const auto& call : calls)
    call(window, cx);
}

// The chip's bounds in window pixels from the positions of its span's ends; none when either
// was not laid out. The positions already hold the scroll offset, so they are taken from the
// element's own bounds, not from the scrolled text's.
template <class S> std::optional<Bounds<Pixels>> chip_bounds_of(const S& s, ByteRange range) {
  if (!s.last_layout || !s.last_bounds)
    return std::nullopt;
  auto a = s.line_and_position_for_offset(range.start);
  auto b = s.line_and_position_for_offset(range.end);
  if (!a || !b)
    return std::nullopt;
  const Point<Pixels> origin{s.last_bounds->left() + a->position.x,
                             s.last_bounds->top() + a->position.y};
  return Bounds<Pixels>{
      origin,
      {b->position.x - a->position.x, b->position.y + s.last_layout->line_height - a->position.y}};
}

// A left press on the chip of the token at `start`: a single one waits for its release (a
// click), the second of a double click selects the token and focuses the field.
template <class M>
void press_chip(const uifw::WeakEntity<state::InputBaseState<M>>& field, size_t start,
                const uifw::MouseDownEvent& e, uifw::Window& w, uifw::App& app) {
  using State = state::InputBaseState<M>;
  field.update(app, [&](State& st, uifw::Context<State>& scx) {
    if (!st.token_layout_cache || st.disabled)
      return;
    TokenLayoutCache& cache = *st.token_layout_cache;
    cache.pending_press.reset();
    if (e.click_count == 1 && !e.modifiers.shift && !e.modifiers.alt) {
      cache.pending_press = token_presentation::TokenPress{start, st.edit_revision, e.position};
    } else if (e.click_count == 2) {
      if (const InlineTokenSpan* span = span_starting_at(st, start)) {
        st.set_selected_range(span->range, scx);
        st.focus(w, scx);
        w.prevent_default();
      }
    }
  });
}

// The pointer moved more than 4 px from a pending press: that press is no click.
template <class M>
void move_from_press(const uifw::WeakEntity<state::InputBaseState<M>>& field,
                     const uifw::MouseMoveEvent& e, uifw::App& app) {
  using State = state::InputBaseState<M>;
  std::optional<uifw::Entity<State>> f = field.upgrade();
  if (!f)
    return;
  const auto& cache = f->read(app).token_layout_cache;
  const auto& press = cache ? cache->pending_press : std::nullopt;
  if (!press)
    return;
  const float d = std::fabs((e.position.x - press->position.x).value) +
                  std::fabs((e.position.y - press->position.y).value);
  if (d > kClickSlop)
    f->update(app, [](State& st, auto&) { st.token_layout_cache->pending_press.reset(); });
}

// The release ending the chip's pending press selects its token and activates it (the owner
// called once the field's update is over).
template <class M>
void click_chip(const uifw::WeakEntity<state::InputBaseState<M>>& field, size_t start,
                const uifw::ClickEvent& e, uifw::Window& w, uifw::App& app) {
  using State = state::InputBaseState<M>;
  std::optional<token_presentation::TokenClickCall> call;
  field.update(app, [&](State& st, uifw::Context<State>& scx) {
    if (!st.token_layout_cache || st.disabled)
      return;
    const auto press = std::exchange(st.token_layout_cache->pending_press, std::nullopt);
    if (!press || press->start != start || press->revision != st.edit_revision)
      return;
    if (const auto* m = std::get_if<uifw::ClickEvent::Mouse>(&e.kind))
      if (m->down.modifiers.shift || m->down.modifiers.alt)
        return;
    const InlineTokenSpan* span = span_starting_at(st, start);
    if (!span)
      return;
    const ByteRange range = span->range;
    st.set_selected_range(range, scx);
    if (auto bounds = chip_bounds_of(st, range))
      call = st.token_activation(start, *bounds, e);
  });
  if (call)
    (*call)(w, app);
}

// The pointer entered or left the chip: the owner hears of it.
template <class M>
void hover_chip(const uifw::WeakEntity<state::InputBaseState<M>>& field, size_t start, bool entered,
                uifw::Window& w, uifw::App& app) {
  using State = state::InputBaseState<M>;
  std::optional<token_presentation::TokenHoverCall> call;
  field.update(app, [&](State& st, auto&) {
    if (!entered) {
      call = st.token_hover(start, {}, false);
      return;
    }
    auto it = st.chip_bounds.find(start);
    if (it != st.chip_bounds.end())
      call = st.token_hover(start, it->second, true);
  });
  if (call)
    (*call)(w, app);
}

// The label of a chip without a renderer, shaped in the inherited text style as a text element
// in the chip's box would shape it; none when that element would not show it on one line
// within the chip's widest box (it then wraps or is cut, and the chip stays an element).
std::optional<uifw::ShapedLine> plain_label(const std::string& label, Pixels max_width,
                                            uifw::Window& window) {
  if (label.find('\n') != std::string::npos)
    return std::nullopt;
  const uifw::TextStyle& ts = window.text_style();
  const std::vector<uifw::TextRun> runs = uifw::runs_with_highlights(label.size(), ts, {});
  uifw::ShapedLine line =
      window.text_system().shape_line(label, ts.font_size_in_pixels(window.rem_size()), runs);
  if (line.width() > max_width)
    return std::nullopt;
  return line;
}

// The chips without a renderer on the visible lines, drawn by one element: each label in its
// chip's box, one hitbox over all of them, and the press, click, double click and hover of the
// chip under the pointer taken as each chip's own element took them.
template <class M> class PlainChips {
public:
  using State = state::InputBaseState<M>;
  struct Chip {
    size_t start = 0;
    Bounds<Pixels> bounds{};
    uifw::ShapedLine label;
  };
  struct RequestLayoutState {};
  struct PrepaintState {
    uifw::Hitbox hitbox;
  };

  PlainChips(uifw::WeakEntity<State> field, std::vector<Chip> chips, Pixels line_height)
      : field_(std::move(field)),
        chips_(std::make_shared<const std::vector<Chip>>(std::move(chips))),
        line_height_(line_height) {}

  // The box around all the chips, in window pixels.
  Bounds<Pixels> extent() const {
    if (chips_->empty())
      return {};
    float left = chips_->front().bounds.left().value, top = chips_->front().bounds.top().value;
    float right = left, bottom = top;
    for (const Chip& c : *chips_) {
      left = std::min(left, c.bounds.left().value);
      top = std::min(top, c.bounds.top().value);
      right = std::max(right, c.bounds.left().value + c.bounds.size.width.value);
      bottom = std::max(bottom, c.bounds.top().value + c.bounds.size.height.value);
    }
    return {{px(left), px(top)}, {px(right - left), px(bottom - top)}};
  }

  // An id keeps the hitbox's press across the frames between a press and its release.
  std::optional<uifw::ElementId> id() const { return uifw::ElementId("inline-token-chips"); }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId*,
                                                               uifw::Window& window, uifw::App&) {
    const Bounds<Pixels> all = extent();
    uifw::Style style;
    style.size.width = all.size.width;
    style.size.height = all.size.height;
    return {window.request_layout(style, {}), {}};
  }
  PrepaintState prepaint(const uifw::GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState&,
                         uifw::Window& window, uifw::App&) {
    return {window.insert_hitbox(bounds)};
  }
  void paint(const uifw::GlobalElementId*, Bounds<Pixels>, RequestLayoutState&, PrepaintState& pre,
             uifw::Window& window, uifw::App&) {
    for (const Chip& c : *chips_)
      window.with_content_mask(c.bounds, [&] {
        c.label.paint_background(c.bounds.origin, line_height_, window);
        c.label.paint(c.bounds.origin, line_height_, window);
      });
    listen(pre.hitbox, window);
  }

private:
  using Chips = std::shared_ptr<const std::vector<Chip>>;

  // The index of the chip under `at`, if any.
  static std::optional<size_t> chip_at(const std::vector<Chip>& chips, Point<Pixels> at) {
    for (size_t i = 0; i < chips.size(); ++i)
      if (chips[i].bounds.contains(at))
        return i;
    return std::nullopt;
  }
  static std::optional<size_t> hovered(const std::vector<Chip>& chips, const uifw::Hitbox& hitbox,
                                       const uifw::Window& w) {
    return hitbox.is_hovered(w) ? chip_at(chips, w.mouse_position()) : std::nullopt;
  }

  void listen(const uifw::Hitbox& hitbox, uifw::Window& window) const {
    using uifw::DispatchPhase;
    const uifw::WeakEntity<State> weak = field_;
    const Chips chips = chips_;
    window.on_mouse_event<uifw::MouseDownEvent>(
        [weak, chips, hitbox](const uifw::MouseDownEvent& e, DispatchPhase phase, uifw::Window& w,
                              uifw::App& app) {
          if (phase != DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
              !hitbox.is_hovered(w))
            return;
          if (const std::optional<size_t> i = chip_at(*chips, e.position))
            press_chip(weak, (*chips)[*i].start, e, w, app);
        });
    window.on_mouse_event<uifw::MouseMoveEvent>([weak, hitbox](const uifw::MouseMoveEvent& e,
                                                               DispatchPhase phase, uifw::Window& w,
                                                               uifw::App& app) {
      if (phase == DispatchPhase::Bubble && (hitbox.is_hovered(w) || hitbox.is_pressed(w)))
        move_from_press(weak, e, app);
    });
    window.on_mouse_event<uifw::MouseUpEvent>(
        [weak, chips, hitbox](const uifw::MouseUpEvent& e, DispatchPhase phase, uifw::Window& w,
                              uifw::App& app) {
          // A press that became a drag is no click; nor is a release over another chip than the
          // one pressed.
          if (phase != DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
              !hitbox.is_pressed(w) || !hitbox.is_hovered(w) || w.has_active_drag())
            return;
          const std::optional<uifw::MouseDownEvent> down = w.pointer_press();
          if (!down)
            return;
          const std::optional<size_t> i = chip_at(*chips, e.position);
          if (i && chip_at(*chips, down->position) == i)
            click_chip(weak, (*chips)[*i].start,
                       uifw::ClickEvent{uifw::ClickEvent::Mouse{*down, e}}, w, app);
        });
    // Passing from one chip to another reports both in the order the chips stand, as their own
    // listeners did.
    auto last = std::make_shared<std::optional<size_t>>(hovered(*chips, hitbox, window));
    auto report = [weak, chips, hitbox, last](uifw::Window& w, uifw::App& app) {
      const std::optional<size_t> now = hovered(*chips, hitbox, w);
      const std::optional<size_t> before = std::exchange(*last, now);
      if (now == before)
        return;
      if (now && before && *now < *before) {
        hover_chip(weak, (*chips)[*now].start, true, w, app);
        hover_chip(weak, (*chips)[*before].start, false, w, app);
        return;
      }
      if (before)
        hover_chip(weak, (*chips)[*before].start, false, w, app);
      if (now)
        hover_chip(weak, (*chips)[*now].start, true, w, app);
    };
    window.on_mouse_event<uifw::MouseMoveEvent>([report](const uifw::MouseMoveEvent&,
                                                         DispatchPhase phase, uifw::Window& w,
                                                         uifw::App& app) {
      if (phase == DispatchPhase::Capture)
        report(w, app);
    });
    window.on_mouse_event<uifw::MouseExitEvent>([report](const uifw::MouseExitEvent&,
                                                         DispatchPhase phase, uifw::Window& w,
                                                         uifw::App& app) {
      if (phase == DispatchPhase::Capture)
        report(w, app);
    });
  }

  uifw::WeakEntity<State> field_;
  Chips chips_;
  Pixels line_height_;
};

// A chip laid out at its natural width in a box one line tall: a plain one as its label, any
// other as the element `element_of` makes (the text element's own chip element).
template <class LaidOut, class M, class ElementOf>
LaidOut lay_out_chip(const uifw::Entity<state::InputBaseState<M>>& field,
                     const InlineTokenContext& c, ElementOf element_of, uifw::Window& window,
                     uifw::App& cx) {
  if (!field.read(cx).token_presentation.renderer && !c.disabled && !window.accessibility_active())
    if (std::optional<uifw::ShapedLine> label = plain_label(c.token.label(), c.max_width, window)) {
      const Pixels width = label->width();
      return LaidOut{std::nullopt, std::move(label), {width, c.line_height}};
    }
  uifw::AnyElement chip = element_of(field, c, window, cx);
  const uifw::Size<Pixels> size = chip.layout_as_root(
      {uifw::AvailableSpace::max_content(), uifw::AvailableSpace::definite(c.line_height)}, window,
      cx);
  return LaidOut{std::move(chip), std::nullopt, size};
}

// The width of the widest line holding chips (or the longest line, which may hold none), its
// text pieces shaped and its chips taken at their cached widths: the content width of a field
// that does not wrap, whether or not those lines are on screen.
template <class S>
Pixels widest_token_line(const S& s, const TokenLayoutCache& cache, const TokenMeasureKey& key,
                         uifw::Window& window) {
  const auto& spans = s.inline_tokens->spans();
  std::vector<size_t> lines;
  lines.reserve(spans.size() + 1);
  for (const InlineTokenSpan& span : spans)
    lines.push_back(s.text.offset_to_point(std::min(span.range.start, s.text.len())).row);
  lines.push_back(s.display_map.wrapper().lines().summary().longest_row);
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  auto shaped_width = [&](size_t a, size_t b) {
    if (b <= a)
      return px(0);
    std::string piece = s.text.text_in({a, b});
    const uifw::TextRun run{piece.size(), key.font, uifw::Hsla{}, {}, {}, {}};
    return window.text_system().shape_line(std::move(piece), key.font_size, {&run, 1}).width();
  };
  Pixels widest{0};
  for (size_t line : lines) {
    if (line >= s.text.line_count())
      continue;
    const size_t start = s.text.line_start(line), end = s.text.line_end(line);
    Pixels w{0};
    size_t pos = start;
    for (auto it = first_ending_after(spans, start); it != spans.end() && it->range.start < end;
         ++it) {
      if (it->range.start < start)
        continue;
      w += shaped_width(pos, it->range.start);
      if (auto found = cache.widths.find(it->token); found != cache.widths.end())
        w += found->second;
      pos = std::max(pos, std::min(it->range.end, end));
    }
    w += shaped_width(pos, end);
    widest = std::max(widest, w);
  }
  return widest;
}

} // namespace

template <class M>
uifw::AnyElement TextElement<M>::token_element(const uifw::Entity<State>& field,
                                               const InlineTokenContext& c, uifw::Window& window,
                                               uifw::App& cx) {
  const State& s = field.read(cx);
  const auto& p = s.token_presentation;
  // Without a renderer the label stands in the chip's box itself (such a chip is an element
  // only while an assistive client reads its record, in a disabled field, or when its label
  // does not fit on one line).
  uifw::AnyElement content =
      p.renderer ? (*p.renderer)(c, window, cx) : uifw::AnyElement(uifw::text(c.token.label()));
  const bool hover = !c.disabled && p.on_hover;
  const bool click = !c.disabled && p.on_click;
  // The chip follows its token across frames (press, hover) under one id of the token's
  // place, its three strings and whether it reports hover.
  std::string key;
  key.reserve(c.token.first().size() + c.token.second().size() + c.token.label().size() + 4);
  for (const std::string* part : {&c.token.first(), &c.token.second(), &c.token.label()}) {
    key += *part;
    key += '\0';
  }
  key += hover ? 'h' : '-';
  uifw::ElementId id =
      uifw::ElementId::named_child(uifw::ElementId("inline-token", c.range.start), std::move(key));
  const size_t start = c.range.start;
  const uifw::WeakEntity<State> weak = field.downgrade();
  auto chip = uifw::div()
                  .id(std::move(id))
                  .flex()
                  .items_center()
                  .overflow_hidden()
                  .h(c.line_height)
                  .max_w(c.max_width)
                  .child(std::move(content));
  if (c.disabled) {
    // Presses and keys over a disabled field's chip reach neither the chip nor the field.
    chip.occlude().capture_key_down(
        [](const uifw::KeyDownEvent&, uifw::Window& w, uifw::App&) { w.stop_propagation(); });
  }
  // In place: assigning the builder's result back to `chip` would move it onto itself. Only an
  // assistive client reads a chip's record.
  if (click && window.accessibility_active())
    chip.role(uifw::Role::Button)
        .accessibility_label(c.token.label())
        .on_accessibility_click([weak, start](uifw::Window& w, uifw::App& app) {
          std::optional<token_presentation::TokenClickCall> call;
          std::optional<uifw::Entity<State>> f = weak.upgrade();
          if (!f)
            return;
          f->update(app, [&](State& st, auto&) {
            const InlineTokenSpan* span = span_starting_at(st, start);
            if (!span)
              return;
            auto bounds = chip_bounds_of(st, span->range);
            if (!bounds)
              return;
            uifw::ClickEvent e{uifw::ClickEvent::Keyboard{uifw::ClickKey::Enter, *bounds}};
            call = st.token_activation(start, *bounds, e);
          });
          if (call)
            (*call)(w, app);
        });
  return uifw::AnyElement(
      std::move(chip)
          .on_mouse_down(uifw::MouseButton::Left,
                         [weak, start](const uifw::MouseDownEvent& e, uifw::Window& w,
                                       uifw::App& app) { press_chip(weak, start, e, w, app); })
          .on_mouse_move([weak](const uifw::MouseMoveEvent& e, uifw::Window&, uifw::App& app) {
            move_from_press(weak, e, app);
          })
          .on_click([weak, start](const uifw::ClickEvent& e, uifw::Window& w, uifw::App& app) {
            click_chip(weak, start, e, w, app);
          })
          .on_hover([weak, start](bool entered, uifw::Window& w, uifw::App& app) {
            hover_chip(weak, start, entered, w, app);
          }));
}

template <class M>
std::optional<typename TextElement<M>::ChipMap>
TextElement<M>::measure_tokens(const TokenMeasureKey& key, Pixels element_height,
                               uifw::Window& window, uifw::App& cx) {
  const State& s = state_.read(cx);
  if (!chips_shown(s)) {
    if (!s.token_layout_cache)
      return std::nullopt;
    state_.update(cx, [&](State& st, uifw::Context<State>&) {
      st.display_map.set_inline_metrics(nullptr, st.text_measurer());
    });
    settle_hover(state_, window, cx, {});
    return std::nullopt;
  }
  ChipMap chips;
  const auto& spans = s.inline_tokens->spans();
  const TokenLayoutCache* cache = s.token_layout_cache.get();
  const bool same_key = cache && cache->key && *cache->key == key;
  // Every chip is laid out when the conditions changed or a token has no width; otherwise only
  // the visible ones, which are placed from the same layout.
  bool all = !same_key;
  // Every token had its width when the cache took the spans' widths, and no edit came since:
  // none needs looking up (a thousand tokens hashed every frame).
  const bool settled = same_key && cache->revision == s.edit_revision && cache->span_widths &&
                       cache->span_widths->size() == spans.size();
  if (!all && !settled)
    for (const InlineTokenSpan& span : spans)
      if (!cache->widths.contains(span.token)) {
        all = true;
        break;
      }
  auto known = [&](const InlineTokenSpan& span) {
    return same_key && cache->widths.contains(span.token);
  };

  // The visible bytes, with the wrap as it stands.
  ByteRange visible{0, 0};
  if constexpr (M::kMultiLine) {
    const VisibleRange v = calculate_visible_range(s, key.line_height, element_height);
    if (!v.lines.empty()) {
      const size_t last = std::min(v.lines.back(), s.text.line_count() - 1);
      visible = {s.text.line_start(std::min(v.lines.front(), s.text.line_count() - 1)),
                 s.text.line_end(last)};
    }
  } else {
    visible = {0, s.text.len()};
  }

  // By index into the spans, which stay as they are until the update below reads them.
  std::vector<std::pair<size_t, Pixels>> measured;
  uint64_t off_screen = 0;
  auto it = all ? spans.begin() : first_ending_after(spans, visible.start);
  for (; it != spans.end(); ++it) {
    if (!all && it->range.start > visible.end)
      break;
    const bool touches = it->range.start <= visible.end && it->range.end >= visible.start;
    if (!touches && known(*it))
      continue;
    LaidOutChip chip =
        lay_out_chip<LaidOutChip>(state_, s.token_context(*it, key.line_height, key.max_width),
                                  &TextElement::token_element, window, cx);
    Pixels w = std::min(chip.size.width, key.max_width);
    if (w.value <= 1.0f)
      w = px(1);
    measured.push_back({static_cast<size_t>(it - spans.begin()), w});
    if (!touches)
      ++off_screen;
    else
      chips.emplace(it->range.start, std::move(chip));
  }

  state_.update(cx, [&](State& st, uifw::Context<State>& scx) {
    if (!st.token_layout_cache)
      st.token_layout_cache = std::make_shared<TokenLayoutCache>();
    TokenLayoutCache& c = *st.token_layout_cache;
    bool changed = false;
    if (!c.key || *c.key != key) {
      c.widths.clear();
      changed = true;
    } else if (c.revision != st.edit_revision) {
      changed = true;
    }
    const auto& now = st.inline_tokens->spans();
    for (const auto& [index, w] : measured) {
      const inline_tokens::InlineToken& token = now[index].token;
      auto found = c.widths.find(token);
      if (found == c.widths.end() || found->second != w) {
        changed = true;
        c.widths.insert_or_assign(token, w);
      }
    }
    c.key = key;
    c.measured_off_screen += off_screen;
    if (changed) {
      std::unordered_set<inline_tokens::InlineToken, token_presentation::InlineTokenHash> present;
      for (const InlineTokenSpan& span : now)
        present.insert(span.token);
      std::erase_if(c.widths, [&](const auto& entry) { return !present.contains(entry.first); });
      auto widths = std::make_shared<std::vector<display_map::text_wrapper::InlineMetric>>();
      widths->reserve(now.size());
      for (const InlineTokenSpan& span : now)
        if (auto w = c.widths.find(span.token); w != c.widths.end())
          widths->push_back({span.range, w->second});
      c.span_widths = std::move(widths);
      c.revision = st.edit_revision;
      if (key.no_wrap)
        c.widest_line_width = widest_token_line(st, c, key, window);
    }
    st.display_map.set_inline_metrics(c.span_widths, st.text_measurer());
    // A field that grows with its text takes the rows the chips' widths wrapped it into now,
    // not at its next edit.
    if (auto* grow = std::get_if<state::AutoGrowLayout>(&st.layout)) {
      const size_t rows = std::max<size_t>(
          std::clamp(st.display_map.display_row_count(), grow->min_rows, grow->max_rows), 1);
      if (rows != grow->rows) {
        grow->rows = rows;
        scx.notify();
      }
    }
  });
  return chips;
}

template <class M>
std::shared_ptr<std::vector<LineLayout>> TextElement<M>::layout_token_lines(
    const State& s, const VisibleRange& visible, std::span<const uifw::TextRun> runs,
    const std::function<uifw::ShapedLine(std::string, std::vector<uifw::TextRun>)>& shape) const {
  uifw::check(s.token_layout_cache != nullptr, "tokens measured before shaping");
  const TokenLayoutCache& cache = *s.token_layout_cache;
  const auto& spans = s.inline_tokens->spans();
  auto width_of = [&](const InlineTokenSpan& span) {
    auto w = cache.widths.find(span.token);
    return w != cache.widths.end() ? w->second : px(0);
  };
  auto out = std::make_shared<std::vector<LineLayout>>();
  out->reserve(visible.lines.size());
  const auto& lines = s.display_map.wrapper().lines();
  size_t p = 0; // the line's offset in the runs
  for (size_t line : visible.lines) {
    const size_t start = s.text.line_start(line);
    const std::string text = s.text.text_in({start, s.text.line_end(line)});
    uifw::check(line < lines.summary().buffer_rows, "prepared line");
    auto found = lines.find([&](const auto& sum) { return sum.buffer_rows > line; });
    uifw::check(found.item != nullptr, "prepared line");
    const auto& item = *found.item;
    std::vector<InputLine> rows;
    rows.reserve(item.rows.size());
    for (size_t r = 0; r < item.rows.size(); ++r) {
      const size_t g = std::min(item.rows[r].start, text.size());
      const size_t m = std::min(item.rows[r].end, text.size());
      std::vector<InlineFragment> fragments;
      Pixels x{0};
      size_t pos = g;
      auto add_text = [&](size_t a, size_t b) {
        uifw::ShapedLine shaped = shape(text.substr(a, b - a), runs_for_range(runs, p, {a, b}));
        const Pixels w = shaped.width();
        fragments.push_back({InlineFragment::Kind::Text, a - g, b - g, x, w, std::move(shaped)});
        x += w;
      };
      for (auto it = first_ending_after(spans, start + g);
           it != spans.end() && it->range.start < start + m; ++it) {
        const size_t a = std::max(it->range.start, start + g) - start;
        const size_t b = std::min(it->range.end, start + m) - start;
        if (a > pos)
          add_text(pos, a);
        const Pixels w = it->range.start >= start + g ? width_of(*it) : px(0);
        fragments.push_back({InlineFragment::Kind::Token, a - g, b - g, x, w, std::nullopt});
        x += w;
        pos = std::max(pos, b);
      }
      if (pos < m)
        add_text(pos, m);
      rows.emplace_back(std::move(fragments), m - g, x);
    }
    LineLayout layout;
    Pixels indent_x{0};
    if (item.indent > 0 && rows.size() >= 2) {
      const size_t k = rope::Rope(text).char_to_offset(item.indent);
      indent_x = rows[0].x_for_index(std::min(k, rows[0].len()));
    }
    layout.inline_lines(std::move(rows));
    layout.set_row_indent(indent_x);
    out->push_back(std::move(layout));
    p += text.size() + 1;
  }
  return out;
}

template <class M>
std::vector<uifw::AnyElement>
TextElement<M>::prepaint_tokens(ChipMap chips, const layout::LastLayout& last,
                                Point<Pixels> text_origin, uifw::Window& window, uifw::App& cx) {
  std::vector<uifw::AnyElement> out;
  std::unordered_map<size_t, Bounds<Pixels>> bounds;
  const State& s = state_.read(cx);
  if (chips_shown(s) && s.token_layout_cache) {
    const Pixels max_width =
        s.token_layout_cache->key ? s.token_layout_cache->key->max_width : px(1);
    const line_layout::LayoutParams params{last.line_height, last.align, last.width, px(0)};
    const auto& spans = s.inline_tokens->spans();
    std::vector<std::pair<const InlineTokenSpan*, Point<Pixels>>> placed;
    Pixels y = last.visible_top;
    for (size_t i = 0; i < last.lines.size() && i < last.layouts->size(); ++i) {
      const LineLayout& l = (*last.layouts)[i];
      const size_t start = s.text.line_start(last.lines[i]);
      const size_t end = s.text.line_end(last.lines[i]);
      for (auto it = first_ending_after(spans, start); it != spans.end() && it->range.start < end;
           ++it) {
        if (it->range.start < start)
          continue;
        if (auto at = l.position_for_index(it->range.start - start, params, false))
          placed.push_back({&*it, {text_origin.x + at->x, text_origin.y + y + at->y}});
      }
      y += last.line_height * static_cast<float>(std::max<size_t>(l.rows().size(), 1));
    }
    bounds.reserve(placed.size());
    std::vector<typename PlainChips<M>::Chip> plain;
    plain.reserve(placed.size());
    for (const auto& [span, origin] : placed) {
      const size_t start = span->range.start;
      auto found = chips.find(start);
      LaidOutChip chip = found != chips.end()
                             ? std::move(found->second)
                             : lay_out_chip<LaidOutChip>(
                                   state_, s.token_context(*span, last.line_height, max_width),
                                   &TextElement::token_element, window, cx);
      if (found != chips.end())
        chips.erase(found);
      const Bounds<Pixels> box{origin, chip.size};
      bounds.emplace(start, box);
      if (chip.element) {
        chip.element->prepaint_at(origin, window, cx);
        out.push_back(std::move(*chip.element));
      } else {
        plain.push_back({start, box, std::move(*chip.label)});
      }
    }
    if (!plain.empty()) {
      PlainChips<M> layer(state_.downgrade(), std::move(plain), last.line_height);
      const Bounds<Pixels> all = layer.extent();
      uifw::AnyElement element(std::move(layer));
      element.layout_as_root({uifw::AvailableSpace::definite(all.size.width),
                              uifw::AvailableSpace::definite(all.size.height)},
                             window, cx);
      element.prepaint_at(all.origin, window, cx);
      out.push_back(std::move(element));
    }
  }
  settle_hover(state_, window, cx, std::move(bounds));
  return out;
}

#define PLUME_TOKEN_CHIPS_INSTANTIATE(M)                                                           \
  template uifw::AnyElement TextElement<M>::token_element(                                         \
      const uifw::Entity<State>&, const InlineTokenContext&, uifw::Window&, uifw::App&);           \
  template std::optional<TextElement<M>::ChipMap> TextElement<M>::measure_tokens(                  \
      const TokenMeasureKey&, Pixels, uifw::Window&, uifw::App&);                                  \
  template std::shared_ptr<std::vector<LineLayout>> TextElement<M>::layout_token_lines(            \
      const State&, const VisibleRange&, std::span<const uifw::TextRun>,                           \
      const std::function<uifw::ShapedLine(std::string, std::vector<uifw::TextRun>)>&) const;      \
  template std::vector<uifw::AnyElement> TextElement<M>::prepaint_tokens(                          \
      ChipMap, const layout::LastLayout&, Point<Pixels>, uifw::Window&, uifw::App&);
PLUME_TOKEN_CHIPS_INSTANTIATE(mode::InputMode)
PLUME_TOKEN_CHIPS_INSTANTIATE(mode::TextareaMode)
PLUME_TOKEN_CHIPS_INSTANTIATE(mode::EditorMode)
#undef PLUME_TOKEN_CHIPS_INSTANTIATE

} // namespace plume_base::input::element
