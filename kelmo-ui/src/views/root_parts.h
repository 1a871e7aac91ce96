// Pieces the root view's frame and its dialogs share: the modal backdrop, the dialog buttons and
// the click handler that reaches the view.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "kelmo/views/root.h"
#include "uifw/elements/div.h"

namespace kelmo::views::root::parts {

// The open sidebar's width.
inline constexpr float kSidebarWidth = 240.0f;

// A control inside a window drag region: its press is its own, so a pointer that jitters between
// press and release clicks it instead of moving the window.
uifw::Div keep_press(uifw::Div element);

// The modal backdrop of the window's prompts: black at 40 %, over everything, taking the
// pointer, centring its child.
uifw::Div modal_backdrop(std::string_view id);

// An outline (cancel) or filled (confirm) button of the dialogs, without its colours.
uifw::Div dialog_button(std::string_view id);

// The reveal of the start page's banner of shared files, for `RootView::slide_to`.
ListReveal& overlap_reveal(RootView& v);

// Laid over its (positioned) parent, it writes the parent's height into `cell` at every
// prepaint and asks for one more frame when that moved by more than half a pixel.
uifw::AnyElement measure_height(std::shared_ptr<float> cell);

// The folder of the project's current worktree; none beyond its list.
std::optional<std::filesystem::path> current_folder(const WorkspaceState& ws);

// Runs f(RootView&, Window&, Cx&) on the view `weak` from a click in its window.
template <class F> auto on_view(uifw::WeakEntity<RootView> weak, F f) {
  return [weak = std::move(weak), f = std::move(f)](const uifw::ClickEvent&, uifw::Window& w,
                                                    uifw::App& cx) {
    weak.update(cx, [&](RootView& v, uifw::Context<RootView>& c) { f(v, w, c); });
  };
}

} // namespace kelmo::views::root::parts
