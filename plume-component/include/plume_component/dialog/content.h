// The area a dialog's content callback fills: a growing column with the theme's large radius.
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"

#include <utility>
#include <vector>

namespace plume_component::dialog::content {

class DialogContent : public uifw::Styled<DialogContent> {
public:
  template <uifw::IntoElement E> DialogContent&& child(E&& element) && {
    children_.emplace_back(std::forward<E>(element));
    return std::move(*this);
  }
  uifw::StyleRefinement& style() { return style_; }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  std::vector<uifw::AnyElement> children_;
};

} // namespace plume_component::dialog::content
