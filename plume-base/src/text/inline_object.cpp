/*
 * Turns a piece of inline content, either plain text or a custom element, into a fixed-size box
 * that sits on a text line and takes part in text selection. Measuring comes first and yields
 * size, baseline and perhaps a laid-out element; the constructor then takes that element or builds
 * a text box of the same size. Layout reserves the measured size, prepaint places the content and
 * registers a hitbox, and paint decides whether the box is selected before drawing it. The
 * selected flag is shared between paint and the mouse handlers, so it carries the last decision
 * from one frame to the next.
 */
#include "plume_base/text/inline_object.h"

#include "plume_base/global_state.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/selection_adapter.h"
#include "plume_base/text/state.h"
#include "plume_base/text_selection.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <cmath>

namespace plume_base::text::inline_object {

namespace {

using uifw::Point;
using uifw::px;

bool finite(Pixels v) {
  return std::isfinite(v.value);
}

} // namespace

MeasuredInlineObject
MeasuredInlineObject::measure(std::string_view text,
                              std::unique_ptr<inline_element::InlineElement> element,
                              const uifw::TextStyle& style, uifw::Window& window, uifw::App& cx) {
  MeasuredInlineObject out;
  out.style = style;
  out.font_size = style.font_size_in_pixels(window.rem_size());
  out.text.assign(text);
  // The text is shaped as a single line, so each line break becomes one space; the byte length
  // stays the same, and the run below must cover exactly that length.
  for (char& c : out.text)
    if (c == '\r' || c == '\n')
      c = ' ';

  const uifw::TextRun run{out.text.size(), uifw::font_of(style), style.color, {}, {}, {}};
  const uifw::ShapedLine line =
      window.text_system().shape_line(out.text, out.font_size, std::span(&run, 1));
  const Pixels ascent = line.ascent();
  const Pixels descent = line.descent();
  const Pixels line_height = px(std::round(style.line_height_in_pixels(window.rem_size()).value));
  // The box is at least one line high, and spare height is split evenly above and below the
  // glyphs. With ascent 12, descent 4 and line height 24, the height is 24 and the baseline is 12
  // + (24 - 16) * 0.5 = 16.
  out.height = (ascent + descent).max(line_height);
  out.width = line.width().max(px(1.0f));
  out.baseline = ascent + (out.height - ascent - descent) * 0.5f;

  if (element) {
    uifw::StyleRefinement look;
    look.text = inline_::as_refinement(style);
    uifw::Div container = uifw::div().refine_style(look);
    container.child(std::move(element->element));
    uifw::AnyElement laid(std::move(container));
    const uifw::Size<Pixels> size = laid.layout_as_root(
        {uifw::AvailableSpace::max_content(), uifw::AvailableSpace::max_content()}, window, cx);
    // Without a baseline of its own, the element gets the same space below the baseline as the
    // text box. With 24 - 16 = 8 below, an element 30 high gets baseline 22, while one 5 high is
    // clamped to 0.
    const Pixels baseline = element->baseline
                                ? *element->baseline
                                : (size.height - (out.height - out.baseline)).max(px(0.0f));
    // An element with an empty or non-finite size, or a baseline outside its own height, is
    // dropped, and the text measurements already in out stay in force.
    const bool usable = size.width > px(0.0f) && size.height > px(0.0f) && finite(size.width) &&
                        finite(size.height) && finite(baseline) && baseline >= px(0.0f) &&
                        baseline <= size.height;
    if (usable) {
      // The shared optional lets copies of this measurement refer to one move-only element, and
      // lets whoever takes it leave the slot visibly empty for the others.
      out.element = std::make_shared<std::optional<uifw::AnyElement>>(std::move(laid));
      out.width = size.width;
      out.height = size.height;
      out.baseline = baseline;
    }
  }
  return out;
}

// Scales box, baseline and font size by the same factor so that their proportions hold: with k =
// 0.5, height 24 and baseline 16 become 12 and 8.
void MeasuredInlineObject::scale(float k) {
  width = width * k;
  height = height * k;
  baseline = baseline * k;
  font_size = font_size * k;
}

InlineObject::InlineObject(uifw::ElementId id, SharedString text, SharedString alternate_text,
                           MeasuredInlineObject measured, node::SharedFlag selected,
                           Bounds<Pixels> line_slot, Bounds<Pixels> line_bounds)
    : id_(std::move(id)), text_(std::move(text)), alternate_text_(std::move(alternate_text)),
      measured_(std::move(measured)), selected_(std::move(selected)), line_slot_(line_slot),
      line_bounds_(line_bounds), element_(uifw::div()) {
  if (measured_.element) {
    // Taking the element empties the slot for all copies of the measurement, so a second object
    // built from the same one fails this check.
    uifw::check(measured_.element->has_value(), "inline element painted once per frame");
    element_ = std::move(**measured_.element);
    measured_.element->reset();
    element_is_measured_ = true;
    return;
  }
  const auto& m = measured_;
  std::vector<uifw::TextRun> runs{
      {m.text.size(), uifw::font_of(m.style), m.style.color, {}, {}, {}}};
  // The line height equals the box height, so the one line of text fills the box; nowrap and
  // hidden overflow keep it inside the measured width.
  element_ = uifw::AnyElement(uifw::div()
                                  .w(m.width)
                                  .h(m.height)
                                  .text_size(m.font_size)
                                  .line_height(m.height)
                                  .whitespace_nowrap()
                                  .overflow_hidden()
                                  .child(uifw::StyledText(m.text).with_runs(std::move(runs))));
}

InlineObject&& InlineObject::link(std::optional<node::LinkMark> link,
                                  text_view::SharedLinkHandler handler) && {
  link_ = std::move(link);
  link_handler_ = std::move(handler);
  return std::move(*this);
}

std::pair<uifw::LayoutId, InlineObject::RequestLayoutState>
InlineObject::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
  // Only a leaf of the measured size enters the layout tree; the content is not its child and is
  // positioned separately in prepaint.
  uifw::Style style;
  style.size.width = uifw::Length(measured_.width);
  style.size.height = uifw::Length(measured_.height);
  return {window.request_layout(style, {}), {}};
}

InlineObject::PrepaintState InlineObject::prepaint(const uifw::GlobalElementId*,
                                                   Bounds<Pixels> bounds, RequestLayoutState&,
                                                   uifw::Window& window, uifw::App& cx) {
  uifw::Hitbox hitbox = window.insert_hitbox(bounds);
  inline_::record_line_span(inline_::current_view(cx),
                            {bounds.top().value, bounds.bottom().value, bounds.size.height.value},
                            cx);
  // A measured element was already laid out as a root in measure and needs only an origin, whereas
  // the text box has had no layout yet and gets one here at the exact bounds.
  if (element_is_measured_)
    element_.prepaint_at(bounds.origin, window, cx);
  else
    element_.prepaint_as_root(bounds.origin,
                              {uifw::AvailableSpace::definite(bounds.size.width),
                               uifw::AvailableSpace::definite(bounds.size.height)},
                              window, cx);
  return hitbox;
}

void InlineObject::paint(const uifw::GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState&,
                         PrepaintState& hitbox, uifw::Window& window, uifw::App& cx) {
  const inline_::ViewHandle tv = inline_::current_view(cx);
  const state::TextViewState* v = tv ? &tv->read(cx) : nullptr;
  const bool selectable = v && v->selectable;

  bool selected = false;
  if (selectable) {
    // While the selection is stale, the flag from the previous decision is kept instead of being
    // worked out again from positions.
    if (v->selection_stale) {
      selected = v->all_selected() || selected_->get();
    } else if (v->all_selected()) {
      selected = true;
    } else {
      bool decided = false;
      if (v->multi_click) {
        // Multi-click positions are stored relative to the view, so origin and scroll offset bring
        // them into window coordinates. With origin (10, 100), scroll offset (0, -40) and stored
        // point (5, 60), the window point is (15, 120).
        Point<Pixels> shift = v->bounds() ? v->bounds()->origin : Point<Pixels>{};
        if (v->scrollable)
          shift = shift + v->list().scroll_px_offset_for_scrollbar();
        if (v->multi_click->line) {
          const Bounds<Pixels> line{v->multi_click->line->origin + shift,
                                    v->multi_click->line->size};
          decided = line.contains(bounds.center());
        } else {
          decided = bounds.contains(v->multi_click->point + shift);
        }
        selected = decided;
      }
      // A multi-click that misses this box does not settle the matter; a published anchor and
      // focus can still select it, tested against the whole line slot.
      if (!decided)
        if (const auto& published = v->adapter().participant().state().read(cx).published)
          selected = inline_::point_in_text_selection(
              line_slot_.left(), line_slot_.top(), line_slot_.size.width, published->anchor_window,
              published->focus_window, line_slot_.size.height);
    }
  }
  selected_->set(selected);

  // The highlight goes down before the content so that it lies beneath it.
  if (selected && v && v->style())
    window.paint_quad(uifw::Quad{bounds, {}, v->style()->selection});

  if (link_) {
    window.set_cursor_style(uifw::CursorStyle::PointingHand, hitbox);
    window.on_mouse_event<uifw::MouseUpEvent>(
        [hitbox, url = link_->url, handler = link_handler_, tv](const uifw::MouseUpEvent& e,
                                                                uifw::DispatchPhase phase,
                                                                uifw::Window& w, uifw::App& app) {
          if (phase != uifw::DispatchPhase::Bubble || !hitbox.is_hovered(w))
            return;
          // A release that ends a selection drag over the link must not open it.
          if (inline_::view_is_selecting(tv, app))
            return;
          text_selection::TextSelection::end(w, app);
          w.stop_propagation();
          text_view::handle_link_click(handler, url, inline_::click_of_release(e), w, app);
        });
  }

  // Past this return selectable is true, which implies that tv holds a view, so it is dereferenced
  // without another test.
  if (!selectable) {
    element_.paint(window, cx);
    return;
  }
  if (!link_)
    window.set_cursor_style(uifw::CursorStyle::IBeam, hitbox);
  const Bounds<Pixels> visible = bounds.intersect(window.content_mask());
  if (visible.size.width > px(0.0f) && visible.size.height > px(0.0f))
    tv->update(cx, [&](state::TextViewState& s, uifw::Context<state::TextViewState>&) {
      s.adapter().rects.push_back(visible);
    });
  window.on_mouse_event<uifw::MouseDownEvent>(
      [hitbox, text = text_, selected = selected_, line = line_bounds_,
       tv](const uifw::MouseDownEvent& e, uifw::DispatchPhase phase, uifw::Window& w,
           uifw::App& app) {
        // Single clicks pass through untouched; a double click selects the object's whole text
        // from offset 0, and a triple click selects the line.
        if (phase != uifw::DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
            !hitbox.is_hovered(w) || (e.click_count != 2 && e.click_count != 3))
          return;
        global_state::GlobalState::suppress_text_selection(app);
        selected->set(true);
        tv->update(app, [&](state::TextViewState& s, auto&) {
          if (e.click_count == 3)
            s.set_multi_click_line(line, app);
          else
            s.set_multi_click_selection(0, std::string(view(text)), e.position, app);
        });
        app.notify(tv->entity_id());
      });
  element_.paint(window, cx);
}

} // namespace plume_base::text::inline_object
