// The kit's styled modal dialog: a backdrop and a centred panel with optional header, title,
// content, scrolling body, footer and close button, sliding down and fading in when it first
// shows. Views open one with WindowExt::open_dialog; the window state rebuilds it every frame
// through the builder and gives it its focus handle, layer index and selection scope.
#pragma once

#include "plume_base/alert_dialog.h"
#include "plume_base/dialog.h"
#include "plume_base/text_selection.h"
#include "plume_component/button/button.h"
#include "plume_component/dialog/content.h"
#include "uifw/element.h"
#include "uifw/executor.h"
#include "uifw/focus.h"
#include "uifw/style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plume_component::dialog::dialog {

// How long a dialog takes to appear, and how long a confirmed close waits before the focus
// goes back.
inline constexpr uifw::Duration ANIMATION_DURATION = std::chrono::milliseconds(250);

// Texts, variants and handlers of the dialog's buttons, carried for footers that callers build;
// only the handlers act.
struct DialogButtonProps {
  std::optional<std::string> ok_text;
  std::optional<std::string> cancel_text;
  std::optional<plume_base::dialog::CloseGuard> on_ok;
  std::optional<plume_base::dialog::CloseGuard> on_cancel;
  std::optional<plume_base::dialog::CloseHandler> on_close;
  std::optional<button::button::ButtonVariant> ok_variant;
  std::optional<button::button::ButtonVariant> cancel_variant;
  std::optional<bool> show_cancel;

  // The effective handlers: an unset guard agrees, an unset on_close does nothing.
  plume_base::dialog::CloseGuard ok_handler() const;
  plume_base::dialog::CloseGuard cancel_handler() const;
  plume_base::dialog::CloseHandler close_handler() const;
};

class Dialog : public uifw::Styled<Dialog>, public uifw::ParentElement<Dialog> {
public:
  using Base = std::variant<plume_base::dialog::Dialog, plume_base::alert_dialog::AlertDialog>;
  using ContentBuilder =
      std::function<content::DialogContent(content::DialogContent, uifw::Window&, uifw::App&)>;

  explicit Dialog(uifw::App& cx);

  uifw::StyleRefinement& style() { return style_; }
  // Each handler and text `props` sets replaces the dialog's one; the others stay.
  Dialog&& button_props(DialogButtonProps props) &&;
  const DialogButtonProps& buttons() const { return button_props_; }
  Dialog&& content(ContentBuilder builder) &&;
  Dialog&& title(uifw::AnyElement e) &&;
  Dialog&& header(uifw::AnyElement e) &&;
  Dialog&& footer(uifw::AnyElement e) &&;
  Dialog&& trigger(uifw::AnyElement e) &&;
  // The base host becomes an alert dialog (it keeps its own close_on_click_outside).
  Dialog&& alert(uifw::App& cx) &&;
  Dialog&& focus_handle(uifw::FocusHandle handle) &&;
  Dialog&& layer_index(size_t index) && {
    layer_index_ = index;
    return std::move(*this);
  }
  Dialog&& selection_scope(plume_base::text_selection::TextSelectionScopeId scope) && {
    selection_scope_ = scope;
    return std::move(*this);
  }

  std::optional<float> max_width;
  std::optional<float> margin_top;
  float width = 448.0f;
  bool show_close = true;
  bool overlay = true;
  bool overlay_closable = true;
  bool overlay_visible = false; // the window state sets it on the top dialog with an overlay
  bool keyboard = true;

  // Closes the window's top dialog, giving the focus back once the animation time has passed.
  static void defer_close_dialog(uifw::Window& window, uifw::App& cx);

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  std::optional<Base> base_;
  uifw::FocusHandle focus_handle_;
  DialogButtonProps button_props_;
  std::optional<uifw::AnyElement> trigger_;
  std::optional<uifw::AnyElement> title_;
  std::optional<uifw::AnyElement> header_;
  std::optional<uifw::AnyElement> footer_;
  ContentBuilder content_;
  size_t layer_index_ = 0;
  plume_base::text_selection::TextSelectionScopeId selection_scope_;

  uifw::AnyElement render_trigger(uifw::Window& window, uifw::App& cx) &&;
};

} // namespace plume_component::dialog::dialog
