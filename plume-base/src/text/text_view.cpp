/*
 * Shows a Markdown or HTML document as an element whose parsed text and selection live in a
 * TextViewState entity that outlasts the frame. On each frame request_layout finds or makes that
 * state, copies the element's settings into it and builds a new root div around it. Prepaint then
 * places the root and, under a line clamp, picks the height at which to cut; paint draws down to
 * that cut and registers the view for selection. The layout and prepaint states carry the entity,
 * root and cut forward, so the phases must run in that order.
 */
#include "plume_base/text/text_view.h"

#include "plume_base/global_state.h"
#include "plume_base/input/state.h"
#include "plume_base/root.h"
#include "plume_base/scrollbar.h"
#include "plume_base/text/state.h"
#include "plume_base/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/platform.h"
#include "uifw/window.h"

#include <cmath>
#include <variant>

namespace plume_base::text::text_view {

using state::TextViewState;
using uifw::Bounds;
using uifw::Context;
using uifw::Hsla;
using uifw::Pixels;

// A handler replaces the default wholly, so it also receives right clicks. Without one, a mouse
// click opens the address only for the left or middle button, while a click of another kind skips
// the button check and opens it.
void handle_link_click(const SharedLinkHandler& handler, const SharedString& url,
                       const uifw::ClickEvent& event, uifw::Window& window, uifw::App& cx) {
  if (handler) {
    (*handler)(url, event, window, cx);
    return;
  }
  if (const auto* mouse = std::get_if<uifw::ClickEvent::Mouse>(&event.kind)) {
    const auto button = mouse->up.button;
    if (button != uifw::MouseButton::Left && button != uifw::MouseButton::Middle)
      return;
  }
  uifw::open_url(cx, view(url));
}

// While f runs, view is the top of text_view_stack, so nested calls see the innermost view last.
// Push and pop must stay paired, or later elements would be taken as part of this view.
void with_view_pushed(const uifw::AnyEntity& view, uifw::App& cx, const std::function<void()>& f) {
  global_state::GlobalState::init(cx);
  cx.global_mut<global_state::GlobalState>().text_view_stack.push_back(view);
  f();
  cx.global_mut<global_state::GlobalState>().text_view_stack.pop_back();
}

std::pair<uifw::LayoutId, uifw::NoState>
TextViewScope::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App& cx) {
  // Layout runs without the view on the stack; only prepaint and paint push it.
  return {child_.request_layout(window, cx), {}};
}

uifw::NoState TextViewScope::prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                                      uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  with_view_pushed(view_, cx, [&] { child_.prepaint(window, cx); });
  return {};
}

void TextViewScope::paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>, uifw::NoState&,
                          uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  with_view_pushed(view_, cx, [&] { child_.paint(window, cx); });
}

// ---- Defaults and the look

TextViewDefaults TextViewDefaults::with_style(TextViewStyle s) && {
  style = std::move(s);
  return std::move(*this);
}

TextViewDefaults TextViewDefaults::with_code_block_highlighter(block::CodeBlockHighlighter h) && {
  code_block_highlighter = std::make_shared<const block::CodeBlockHighlighter>(std::move(h));
  return std::move(*this);
}

// request_layout looks this global up on each pass, so new defaults take effect at a view's next
// layout.
void TextViewDefaults::install(uifw::App& cx) && {
  cx.set_global(std::move(*this));
}

// The element's own style wins and is never adapted. Otherwise the default style, or failing that
// the theme's, is the base, and it changes only if adapting is on and the inherited colour differs
// from the base foreground.
ResolvedStyle resolve_style(const std::optional<TextViewStyle>& own,
                            const TextViewDefaults* defaults, const TextViewStyle& base_theme,
                            Hsla inherited) {
  if (own)
    return {*own, false};
  const TextViewStyle& base = defaults && defaults->style ? *defaults->style : base_theme;
  if (!defaults || !defaults->adapt_to_text_color || inherited == base.foreground)
    return {base, false};
  ResolvedStyle out{base, false};
  TextViewStyle& s = out.style;
  s.foreground = inherited;
  // A moderate change of lightness, such as 0.2 to 0.7, replaces the foreground alone. From 0.2 to
  // 0.95 the difference is 0.75, above 0.6, and the whole palette is rebuilt below.
  if (std::abs(style::oklab_lightness(inherited) - style::oklab_lightness(base.foreground)) <= 0.6f)
    return out;
  // An inverted backdrop (light text in a light look, or the reverse): every colour becomes a
  // tint of the text's own.
  const Hsla c = inherited;
  s.muted_foreground = c.opacity(0.7f);
  s.link = c;
  s.selection = c.opacity(0.25f);
  s.muted_background = c.opacity(0.12f);
  s.border = c.opacity(0.2f);
  s.inline_code.background_color = c.opacity(0.12f);
  s.table_head.background = uifw::Fill(c.opacity(0.12f));
  s.table_head.text.color = c;
  s.table_background = Hsla{0, 0, 0, 0};
  s.is_dark = !base.is_dark;
  // Tells request_layout to leave out the default code highlighter.
  out.inverted = true;
  return out;
}

Pixels clamp_height(const uifw::TextStyle& style, Pixels rem_size, unsigned lines) {
  // The line is rounded before multiplying, so three lines of 22.4 pixels give 66, not 67.2.
  const float line = std::round(style.line_height_in_pixels(rem_size).value);
  return Pixels(line * static_cast<float>(lines));
}

// Returns the y at which painting should stop so that no line is sliced, or nothing if the bottom
// edge will do. With bottom 100 and a span from 50 to 130 of 20-pixel lines, two lines fit and the
// cut is 50 + 2 * 20 = 90.
std::optional<float> clamp_cut(float bottom, const std::vector<LineSpan>& spans) {
  float cut = bottom;
  for (const LineSpan& s : spans) {
    const float h = s.line_height;
    // Only spans that cross the bottom edge matter here. One ending at 100.5 against a bottom of
    // 100 counts as fitting.
    if (h <= 0 || !(s.top < bottom) || !(s.bottom > bottom + 1))
      continue;
    // If not even the first line fits, the quotient truncates to 0 and the candidate is the span's
    // own top. Among spans side by side, the highest candidate wins.
    const float candidate = s.top + h * std::trunc((bottom - s.top) / h);
    if (candidate < bottom - 1)
      cut = std::min(cut, candidate);
  }
  // The last line boundary at or above the cut, and its span's line height.
  std::optional<std::pair<float, float>> best;
  const auto consider = [&](float boundary, float h) {
    if (boundary <= cut + 1 && (!best || boundary > best->first))
      best = {boundary, h};
  };
  for (const LineSpan& s : spans) {
    const float h = s.line_height;
    if (h <= 0)
      continue;
    for (float b = s.top + h; b <= s.bottom + 1; b += h)
      consider(b, h);
    // The span's end counts too, since its height need not be a whole number of lines.
    consider(s.bottom, h);
  }
  // No line ends above the cut, so trimming would leave no whole line to show; the first pass's
  // cut is dropped as well.
  if (!best)
    return std::nullopt;
  // Closes a leftover strip shorter than a line: with the last line ending at 90, a cut at 100 and
  // 20-pixel lines, the cut moves to 90. A gap of a full line or more is kept.
  const float gap = cut - best->first;
  if (gap > 1 && gap < best->second)
    cut = best->first;
  if (!(cut < bottom - 1))
    return std::nullopt;
  return cut;
}

// ---- The element

TextView TextView::markdown(uifw::ElementId id, SharedString text) {
  return TextView(std::move(id), std::move(text), false);
}

TextView TextView::html(uifw::ElementId id, SharedString text) {
  return TextView(std::move(id), std::move(text), true);
}

std::pair<uifw::LayoutId, TextView::RequestLayoutState>
TextView::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App& cx) {
  if (!state) {
    // The format goes only to the state's constructor; later frames pass on new text but not the
    // format.
    const bool html = is_html_;
    // The text is copied only for a state made now: a long document is not copied every frame.
    state = window.use_keyed_state<TextViewState>(
        uifw::ElementId(id_.to_string() + "/state"), cx,
        [&](uifw::Window&, Context<TextViewState>& scx) {
          return TextViewState(html, text_ ? std::string(view(*text_)) : std::string(), scx);
        });
  }
  const uifw::Entity<TextViewState> entity = *state;

  // The look and the highlighter.
  const TextViewDefaults* defaults =
      cx.has_global<TextViewDefaults>() ? &cx.global<TextViewDefaults>() : nullptr;
  // A text colour set on the element itself comes before the one inherited from the window.
  const Hsla inherited = element_style_.text.color.value_or(window.text_style().color);
  const theme::Theme kit = theme::Theme::global(cx);
  ResolvedStyle resolved = resolve_style(
      style_, defaults, TextViewStyle::from_colors(kit.tokens.colors, kit.mode == 1), inherited);
  // A highlighter set on this element is kept even in an inverted look; only the default one is
  // dropped there.
  std::shared_ptr<const block::CodeBlockHighlighter> highlighter = code_block_highlighter;
  if (!highlighter && defaults && !resolved.inverted)
    highlighter = defaults->code_block_highlighter;

  // Copied out now because the update below may move resolved.style away.
  const Hsla foreground = resolved.style.foreground;
  entity.update(cx, [&](TextViewState& s, Context<TextViewState>& scx) {
    s.code_block_actions = code_block_actions;
    s.code_block_highlighter = std::move(highlighter);
    s.table_actions = table_actions;
    s.link_handler = link_handler;
    s.set_markdown_extensions(extensions, scx);
    if (motion_)
      s.set_motion(*motion_);
    s.selectable = selectable;
    s.copy_as_markdown = copy_as_markdown;
    s.scrollable = scrollable;
    // Scrolling overrides the clamp, so prepaint never cuts a scrollable view.
    s.line_clamp = scrollable ? std::nullopt : line_clamp;
    // Compared by value, so the shared style pointer stays the same while the look does.
    if (!(*s.style() == resolved.style))
      s.set_style(std::make_shared<const TextViewStyle>(std::move(resolved.style)));
    if (text_)
      s.set_element_text(*text_, scx);
  });

  const TextViewState& s = entity.read(cx);
  const uint64_t entity_id = static_cast<uint64_t>(entity.entity_id());
  uifw::Div root = uifw::div()
                       .id(uifw::ElementId("text-view-scroll", entity_id))
                       .key_context("TextView")
                       .track_focus(s.focus_handle)
                       .relative()
                       // Free to be narrower than its widest table or code line, which then
                       // scroll or are cut inside it, rather than pushing the view out of the
                       // box it sits in.
                       .min_w(uifw::px(0))
                       .text_color(foreground);
  if (scrollable)
    root.size_full();
  if (s.line_clamp) {
    // The element's own text style is merged in first, so a line height set on it also changes the
    // clamp.
    uifw::TextStyle text_style = window.text_style();
    text_style.refine(element_style_.text);
    root.flex()
        .flex_col()
        .max_h(clamp_height(text_style, window.rem_size(), *s.line_clamp))
        .overflow_hidden();
  }
  root.on_action<input::state::Copy>(
          [](const input::state::Copy&, uifw::Window& w, uifw::App& app) {
            const std::string selection = text_selection::TextSelection::selected_text(w, app);
            const std::string_view text = root::text_to_copy(selection);
            // With nothing to copy, the action passes on and the clipboard keeps its content.
            if (text.empty()) {
              w.propagate();
              return;
            }
            uifw::platform(app).write_to_clipboard(
                uifw::ClipboardItem{std::string(text), std::nullopt});
          })
      .on_action<input::state::SelectAll>([entity](const input::state::SelectAll&, uifw::Window& w,
                                                   uifw::App& app) {
        const bool taken = entity.update(app, [](TextViewState& st, Context<TextViewState>& scx) {
          return st.on_action_select_all(scx);
        });
        if (!taken)
          w.propagate();
      })
      .child(entity);
  if (scrollable)
    root.child(uifw::div().absolute().inset_0().child(
        scrollbar::Scrollbar(scrollbar::scrollbar_handle(s.list()))
            .id(uifw::ElementId("text-view-scrollbar", entity_id))));
  // Applied last, so the caller's style wins over the settings above.
  root.style().refine(element_style_);

  RequestLayoutState layout{entity, uifw::AnyElement(std::move(root))};
  const uifw::LayoutId id = layout.root->request_layout(window, cx);
  return {id, std::move(layout)};
}

TextView::PrepaintState TextView::prepaint(const uifw::GlobalElementId*, Bounds<Pixels> bounds,
                                           RequestLayoutState& layout, uifw::Window& window,
                                           uifw::App& cx) {
  PrepaintState out;
  const uifw::Entity<TextViewState>& entity = layout.state;
  const bool clamped = entity.read(cx).line_clamp.has_value();
  if (clamped) {
    // Emptied before the root's prepaint and read after it, so clamp_cut does not see lines from
    // an earlier pass.
    const auto spans = entity.read(cx).line_spans;
    spans->with([](std::vector<LineSpan>& v) { v.clear(); });
    with_view_pushed(entity.as_any(), cx, [&] { layout.root->prepaint(window, cx); });
    const float bottom = bounds.bottom().value;
    const auto content = entity.read(cx).bounds();
    const bool overflowing = content && content->bottom().value > bottom + 1;
    // Notifies only when the answer changes; otherwise a clamped view would notify on each
    // prepaint.
    if (overflowing != entity.read(cx).clamped)
      entity.update(cx, [&](TextViewState& s, Context<TextViewState>& scx) {
        s.clamped = overflowing;
        scx.notify();
      });
    if (overflowing)
      out.cut_y = clamp_cut(bottom, spans->get());
  } else {
    layout.root->prepaint(window, cx);
  }
  out.hitbox = window.insert_hitbox(bounds);
  if (entity.read(cx).selectable)
    out.touch_handles = entity.read(cx).adapter().participant().prepaint_touch_handles(window, cx);
  return out;
}

void TextView::paint(const uifw::GlobalElementId*, Bounds<Pixels> bounds,
                     RequestLayoutState& layout, PrepaintState& prepaint, uifw::Window& window,
                     uifw::App& cx) {
  const uifw::Entity<TextViewState>& entity = layout.state;
  std::optional<Bounds<Pixels>> mask;
  // The cut is a window coordinate, so the top is subtracted to get a height: top 40 and cut 90
  // give 50.
  if (prepaint.cut_y)
    mask =
        Bounds<Pixels>{bounds.origin, {bounds.size.width, Pixels(*prepaint.cut_y) - bounds.top()}};
  with_view_pushed(entity.as_any(), cx, [&] {
    window.with_content_mask(mask, [&] { layout.root->paint(window, cx); });
  });

  const TextViewState& s = entity.read(cx);
  if (!s.selectable || !prepaint.hitbox)
    return;
  global_state::GlobalState::init(cx);
  // Taken after the content is painted, so a selectable view nested in this one already holds a
  // lower number.
  const uint64_t order = cx.global_mut<global_state::GlobalState>().paint_order++;
  s.adapter().register_participant(
      *prepaint.hitbox, s.bounds().value_or(bounds), order, s.scrollable,
      s.scrollable ? s.list().scroll_px_offset_for_scrollbar() : uifw::Point<Pixels>{}, window, cx);
  // The handles use the selection colour at full alpha, as the selection itself may be a faint
  // tint.
  s.adapter().participant().paint_touch_handles(prepaint.touch_handles,
                                                s.style()->selection.alpha(1), window, cx);
}

// Empty until the view has a state, whether given to it or set by its own request_layout. The text
// is the parsed document's source, not the element's text_.
std::string TextView::shown_source(const uifw::App& cx) const {
  if (!state)
    return std::string();
  return std::string(view(state->read(cx).parsed().document.source));
}

// ---- Text

std::string Text::get_text(const uifw::App& cx) const {
  // The qualifier is needed because the member view() hides the free function of that name.
  if (const auto* plain = std::get_if<SharedString>(&v_))
    return std::string(text::view(*plain));
  return std::get<std::shared_ptr<const TextView>>(v_)->shown_source(cx);
}

// Null for plain text. The pointer is not an owning one, so it must not outlive the shared view.
const TextView* Text::view() const {
  const auto* tv = std::get_if<std::shared_ptr<const TextView>>(&v_);
  return tv ? tv->get() : nullptr;
}

uifw::AnyElement Text::render(uifw::Window&, uifw::App&) const {
  if (const auto* plain = std::get_if<SharedString>(&v_))
    return uifw::text(std::string(text::view(*plain)));
  // Renders a copy, since request_layout writes to the element's state and the shared view is
  // const.
  return uifw::AnyElement(TextView(*std::get<std::shared_ptr<const TextView>>(v_)));
}

} // namespace plume_base::text::text_view
