// A dialog's explanatory line under its title: the base title container in the muted colour.
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"

#include <utility>
#include <vector>

namespace plume_component::dialog::description {

class DialogDescription : public uifw::Styled<DialogDescription>,
                          public uifw::ParentElement<DialogDescription> {
public:
  uifw::StyleRefinement& style() { return style_; }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
};

} // namespace plume_component::dialog::description
