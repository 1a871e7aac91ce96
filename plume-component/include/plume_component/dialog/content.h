// The area a dialog's content callback fills: a growing column with the theme's large radius.
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"

#include <utility>
#include <vector>

namespace plume_component::dialog::content {

class DialogContent : public uifw::Styled<DialogContent>,
                      public uifw::ParentElement<DialogContent> {
public:
  uifw::StyleRefinement& style() { return style_; }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
};

} // namespace plume_component::dialog::content
