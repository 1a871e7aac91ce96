// Unstyled modal-dialog building blocks: the host `Dialog` with its keyboard and outside-click
// behaviour, the shared open state `DialogHandle`, the opener `DialogTrigger`, the closer
// `DialogClose` and the heading container `DialogTitle`. They draw nothing but layout; the
// component dialog styles and animates them. A dialog never removes itself: it decides to
// close and calls its owner's request_close.
#pragma once

#include "uifw/accessibility.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/focus.h"
#include "uifw/input.h"
#include "uifw/style.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::dialog {

// Why the open state changed.
enum class DialogChangeReason : uint8_t { Trigger, OutsideClick, Cancel, Confirm };

using OpenChangeHandler =
    std::function<void(bool open, DialogChangeReason reason, uifw::Window&, uifw::App&)>;
// Answers whether the dialog may close.
using CloseGuard = std::function<bool(const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;
using CloseHandler = std::function<void(const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;
using RequestClose = std::function<void(bool confirmed, uifw::Window&, uifw::App&)>;

// A dialog's open state shared by its clones.
class DialogHandle {
public:
  DialogHandle();
  bool is_open() const { return *open_; }
  // Replaces the callback told of every change.
  void on_change(OpenChangeHandler handler) const { *on_change_ = std::move(handler); }
  // Stores `open`, tells the callback and refreshes the window; nothing when it is the same.
  void set_open(bool open, DialogChangeReason reason, uifw::Window& window, uifw::App& cx) const;

private:
  std::shared_ptr<bool> open_;
  std::shared_ptr<OpenChangeHandler> on_change_;
};

// The dialog host, built anew each frame. Escape (Cancel) and Enter (Confirm) in key context
// "Dialog" and a left click on the overlay ask on_cancel or on_ok; when it agrees the open
// state changes, request_close runs (confirmed only for Confirm), then on_close.
class Dialog : public uifw::Styled<Dialog> {
public:
  explicit Dialog(uifw::App& cx);

  Dialog&& on_ok(CloseGuard f) &&;
  Dialog&& on_cancel(CloseGuard f) &&;
  Dialog&& on_close(CloseHandler f) &&;
  Dialog&& request_close(RequestClose f) &&;
  Dialog&& focus_handle(uifw::FocusHandle handle) &&;
  const uifw::FocusHandle& focus() const { return focus_handle_; }
  uifw::StyleRefinement& style() { return style_; }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

  // Filled by the owner directly.
  uint64_t id = 0; // the layer index: dialogs with a higher id paint above
  std::optional<uifw::AnyElement> overlay;
  std::optional<uifw::AnyElement> content;
  std::vector<uifw::AnyElement> children;
  std::optional<DialogHandle> handle;
  OpenChangeHandler on_open_change; // used when there is no handle
  float title_bar_height = 0.0f;    // overlay presses above it stay with the title bar
  bool keyboard = true;
  bool close_on_click_outside = true;
  bool topmost = true;
  bool open = true; // used when there is no handle
  uifw::RoleOverride role = uifw::RoleOverride::of(uifw::Role::Dialog);

private:
  uifw::StyleRefinement style_;
  uifw::FocusHandle focus_handle_;
  CloseGuard on_ok_;
  CloseGuard on_cancel_;
  CloseHandler on_close_;
  RequestClose request_close_;
};

// An element that opens a dialog when pressed with the left button.
class DialogTrigger {
public:
  explicit DialogTrigger(uifw::AnyElement child) : child_(std::move(child)) {}
  DialogTrigger&& on_open(std::function<void(uifw::Window&, uifw::App&)> f) && {
    on_open_ = std::move(f);
    return std::move(*this);
  }
  DialogTrigger&& handle(DialogHandle h) && {
    handle_ = std::move(h);
    return std::move(*this);
  }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::AnyElement child_;
  std::function<void(uifw::Window&, uifw::App&)> on_open_;
  std::optional<DialogHandle> handle_;
};

// Closes the dialog it sits in by sending Cancel from inside it, so the dialog's guards apply.
class DialogClose : public uifw::Styled<DialogClose>, public uifw::ParentElement<DialogClose> {
public:
  using Anchor = std::shared_ptr<std::optional<uifw::FocusHandle>>;

  DialogClose() : anchor_(std::make_shared<std::optional<uifw::FocusHandle>>()) {}

  // The trigger made by `builder` (a button) closes the dialog when clicked.
  template <class Builder> DialogClose&& trigger(Builder&& builder) && {
    trigger_.emplace(std::forward<Builder>(builder)().on_click(
        [anchor = anchor_](const uifw::ClickEvent&, uifw::Window& w, uifw::App& cx) {
          activate(anchor, w, cx);
        }));
    return std::move(*this);
  }
  uifw::StyleRefinement& style() { return style_; }

  // Cancel from the anchor's element when it was drawn, else to the window's focused element.
  static void activate(const Anchor& anchor, uifw::Window& window, uifw::App& cx);

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  Anchor anchor_;
  std::optional<uifw::AnyElement> trigger_;
};

// The dialog's heading container.
class DialogTitle : public uifw::Styled<DialogTitle>, public uifw::ParentElement<DialogTitle> {
public:
  uifw::StyleRefinement& style() { return style_; }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
};

} // namespace plume_base::dialog
