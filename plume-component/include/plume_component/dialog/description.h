// A dialog's explanatory line under its title: the base title container in the muted colour.
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"

#include <utility>
#include <vector>

namespace plume_component::dialog::description {

class DialogDescription : public uifw::Styled<DialogDescription> {
public:
  template <uifw::IntoElement E> DialogDescription&& child(E&& element) && {
    children_.emplace_back(std::forward<E>(element));
    return std::move(*this);
  }
  uifw::StyleRefinement& style() { return style_; }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  std::vector<uifw::AnyElement> children_;
};

} // namespace plume_component::dialog::description
