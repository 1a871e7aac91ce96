// A dialog's heading: the base title in the kit's heading type (1 rem, semibold).
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"

#include <utility>
#include <vector>

namespace plume_component::dialog::title {

class DialogTitle : public uifw::Styled<DialogTitle>, public uifw::ParentElement<DialogTitle> {
public:
  uifw::StyleRefinement& style() { return style_; }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
};

} // namespace plume_component::dialog::title
