// The kit's sheet: a panel that slides in from one edge of the window over a backdrop, with a
// header (title and close button), a scrolling body and an optional footer. Escape, the close
// button and a press on the backdrop close it through WindowExt::close_sheet.
#pragma once

#include "plume_base/dialog.h"
#include "plume_base/text_selection.h"
#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/style.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace plume_component::sheet {

// The window edge the sheet comes from.
enum class SheetPlacement : uint8_t { Top, Bottom, Left, Right };

class Sheet : public uifw::Styled<Sheet>, public uifw::ParentElement<Sheet> {
public:
  explicit Sheet(uifw::App& cx);

  // Its left and right paddings are the body's (16 px each when unset).
  uifw::StyleRefinement& style() { return style_; }
  Sheet&& title(uifw::AnyElement e) && {
    title_ = std::move(e);
    return std::move(*this);
  }
  Sheet&& footer(uifw::AnyElement e) && {
    footer_ = std::move(e);
    return std::move(*this);
  }
  Sheet&& on_close(plume_base::dialog::CloseHandler f) && {
    on_close_ = std::move(f);
    return std::move(*this);
  }
  Sheet&& focus_handle(uifw::FocusHandle handle) && {
    focus_handle_ = std::move(handle);
    return std::move(*this);
  }
  Sheet&& selection_scope(plume_base::text_selection::TextSelectionScopeId scope) && {
    selection_scope_ = scope;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

  // The panel's extent across its edge.
  uifw::DefiniteLength size = uifw::px(350.0f);
  SheetPlacement placement = SheetPlacement::Right;
  bool overlay = true; // a coloured backdrop that swallows presses
  bool overlay_closable = true;

private:
  uifw::StyleRefinement style_;
  uifw::FocusHandle focus_handle_;
  plume_base::dialog::CloseHandler on_close_;
  plume_base::text_selection::TextSelectionScopeId selection_scope_;
  std::optional<uifw::AnyElement> title_;
  std::optional<uifw::AnyElement> footer_;
};

} // namespace plume_component::sheet
