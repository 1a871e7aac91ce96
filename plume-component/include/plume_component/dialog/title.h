// A dialog's heading: the base title in the kit's heading type (1 rem, semibold).
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"

#include <utility>
#include <vector>

namespace plume_component::dialog::title {

class DialogTitle : public uifw::Styled<DialogTitle> {
public:
  template <uifw::IntoElement E> DialogTitle&& child(E&& element) && {
    children_.emplace_back(std::forward<E>(element));
    return std::move(*this);
  }
  uifw::StyleRefinement& style() { return style_; }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  std::vector<uifw::AnyElement> children_;
};

} // namespace plume_component::dialog::title
