// The unstyled sheet host: a panel (content) over a backdrop (overlay) that covers the usable
// area, with key context "Sheet" where Escape sends Cancel, and a focus trap. Cancel and a left
// press on the backdrop close it through request_close, with no veto; the component sheet
// styles, places and animates the panel.
#pragma once

#include "plume_base/dialog.h"
#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/style.h"

#include <functional>
#include <optional>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::sheet {

using RequestClose = std::function<void(uifw::Window&, uifw::App&)>;

// Built anew each frame by its owner.
class Sheet : public uifw::Styled<Sheet> {
public:
  explicit Sheet(uifw::App& cx);

  // What removes the sheet.
  Sheet&& request_close(RequestClose f) &&;
  // Run after the sheet asked to be removed.
  Sheet&& on_close(dialog::CloseHandler f) &&;
  Sheet&& focus_handle(uifw::FocusHandle handle) &&;
  const uifw::FocusHandle& focus() const { return focus_handle_; }
  // Refines the host, which covers the window's viewport unless told otherwise.
  uifw::StyleRefinement& style() { return style_; }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

  // Filled by the owner directly.
  std::optional<float> title_bar_height; // backdrop presses above it stay with the title bar
  std::optional<uifw::AnyElement> overlay;
  std::optional<uifw::AnyElement> content;
  bool modal = true; // the backdrop swallows presses
  bool close_on_click_outside = true;

private:
  uifw::StyleRefinement style_;
  uifw::FocusHandle focus_handle_;
  RequestClose request_close_;
  dialog::CloseHandler on_close_;
};

} // namespace plume_base::sheet
