// How a field shows its inline tokens and tells its owner about them: the chip renderer, the
// click and hover callbacks, and the records they are handed. The field keeps the presentation
// and its hover bookkeeping; the element draws the chips.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "plume_base/byte_range.h"
#include "plume_base/input/inline_tokens.h"
#include "uifw/geometry.h"
#include "uifw/input.h"
#include "uifw/text_input.h"

namespace uifw {
class AnyElement;
class App;
class Window;
} // namespace uifw

namespace plume_base::input::token_presentation {

using inline_tokens::InlineToken;

// What the chip renderer is given for one chip.
struct InlineTokenContext {
  InlineToken token;
  ByteRange range;
  bool selected = false; // the active selection overlaps the token
  bool disabled = false;
  bool readonly = false;
  uifw::Pixels line_height{0};
  uifw::Pixels max_width{0}; // the width available to the chip
};

struct InlineTokenHoverEvent {
  InlineToken token;
  ByteRange range;
  uifw::Bounds<uifw::Pixels> bounds{};
  uifw::Utf16Range utf16_range;
  bool entered = false; // else left
};

struct InlineTokenClickEvent {
  InlineToken token;
  ByteRange range;
  uifw::Bounds<uifw::Pixels> bounds{};
  std::optional<uifw::ClickEvent> click; // none when an action activated the token
};

// The token under the pointer, as its enter was reported.
struct HoverSnapshot {
  InlineToken token;
  ByteRange range;
  uifw::Bounds<uifw::Pixels> bounds{};
  uifw::Utf16Range utf16_range;
};

struct InlineTokenPresentation {
  std::shared_ptr<
      const std::function<uifw::AnyElement(const InlineTokenContext&, uifw::Window&, uifw::App&)>>
      renderer;
  std::shared_ptr<
      const std::function<void(const InlineTokenClickEvent&, uifw::Window&, uifw::App&)>>
      on_click;
  std::shared_ptr<
      const std::function<void(const InlineTokenHoverEvent&, uifw::Window&, uifw::App&)>>
      on_hover;
  bool plain_text = false; // tokens drawn as plain text, taking no hover or activation
};

// The owner's callback with the event it is to be called with. A field hands it out instead of
// calling it, so the caller runs it after the field's update, when the owner may update the
// field.
template <class Event> struct TokenCallback {
  std::shared_ptr<const std::function<void(const Event&, uifw::Window&, uifw::App&)>> callback;
  Event event;
  void operator()(uifw::Window& window, uifw::App& cx) const { (*callback)(event, window, cx); }
};
using TokenHoverCall = TokenCallback<InlineTokenHoverEvent>;
using TokenClickCall = TokenCallback<InlineTokenClickEvent>;

// The element's measured chip layouts, kept between frames.
struct TokenLayoutCache;

} // namespace plume_base::input::token_presentation
