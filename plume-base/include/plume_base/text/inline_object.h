// The custom inline objects of markdown extensions inside a paragraph: measured into a box with
// a baseline (the rendered element, or a one-line fallback text when the renderer gives nothing
// usable) and drawn by `InlineObject`, which shows the object selected, follows its link and
// takes part in double- and triple-click selection.
#pragma once

#include "plume_base/text/inline_element.h"
#include "plume_base/text/node.h"
#include "plume_base/text/text_view_hooks.h"
#include "uifw/element.h"
#include "uifw/geometry.h"
#include "uifw/style.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plume_base::text::inline_object {

using uifw::Bounds;
using uifw::Pixels;

// Holds a rendered element, laid out while measuring, until it is drawn.
using ElementSlot = std::shared_ptr<std::optional<uifw::AnyElement>>;

// An object's box: copies share the element slot.
struct MeasuredInlineObject {
  uifw::TextStyle style;
  std::string text;    // on one line: each carriage return and line feed a space
  ElementSlot element; // null when the fallback text is shown
  Pixels width{};
  Pixels height{};
  Pixels baseline{}; // from the top of the box
  Pixels font_size{};

  // Measures the object's text in `style` as one line (its box when `element` is missing or
  // unusable: no size, a non-finite one, or a baseline outside its height), and lays out the
  // rendered element, which takes the box when usable.
  static MeasuredInlineObject measure(std::string_view text,
                                      std::unique_ptr<inline_element::InlineElement> element,
                                      const uifw::TextStyle& style, uifw::Window& window,
                                      uifw::App& cx);
  // Scales the box and the font size by k.
  void scale(float k);
};

// The element of one placed object, for one frame.
class InlineObject {
public:
  // `line_slot` is the object's column of its line, `line_bounds` the whole line, in window
  // coordinates.
  InlineObject(uifw::ElementId id, SharedString text, SharedString alternate_text,
               MeasuredInlineObject measured, node::SharedFlag selected, Bounds<Pixels> line_slot,
               Bounds<Pixels> line_bounds);
  InlineObject&& link(std::optional<node::LinkMark> link, text_view::SharedLinkHandler handler) &&;

  struct RequestLayoutState {};
  using PrepaintState = uifw::Hitbox;
  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId* id,
                                                               uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId* id, Bounds<Pixels> bounds,
                         RequestLayoutState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& hitbox, uifw::Window& window, uifw::App& cx);

private:
  uifw::ElementId id_;
  SharedString text_;
  SharedString alternate_text_;
  MeasuredInlineObject measured_;
  node::SharedFlag selected_;
  Bounds<Pixels> line_slot_;
  Bounds<Pixels> line_bounds_;
  std::optional<node::LinkMark> link_;
  text_view::SharedLinkHandler link_handler_;
  uifw::AnyElement element_;
  bool element_is_measured_ = false;
};

} // namespace plume_base::text::inline_object
