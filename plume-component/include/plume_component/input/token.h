// The chip a text field draws by default for an inline token: a rounded box with the token's
// label, cut with an ellipsis where it is wider than the field allows; in the selection's colour
// while the selection overlaps it, at half opacity in a disabled field.
#pragma once

#include "plume_base/input/token_presentation.h"
#include "uifw/element.h"
#include "uifw/style.h"

namespace plume_component::input::token {

class InputToken : public uifw::Styled<InputToken> {
public:
  explicit InputToken(plume_base::input::token_presentation::InlineTokenContext context)
      : context_(std::move(context)) {}

  // Applied over the chip's own style.
  uifw::StyleRefinement& style() { return style_; }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  plume_base::input::token_presentation::InlineTokenContext context_;
  uifw::StyleRefinement style_;
};

} // namespace plume_component::input::token
