#include "plume_component/root.h"

#include "plume_base/text_selection.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "plume_component/tooltip.h"
#include "plume_component/window_border.h"
#include "uifw/elements/div.h"

#include <cstdio>
#include <cstdlib>

namespace plume_component::root {

namespace {

using plume_base::text_selection::TextSelection;
using plume_base::text_selection::TextSelectionScopeId;
using plume_base::tooltip::TooltipOverlay;

} // namespace

WindowState::WindowState(uifw::Window&, uifw::Context<WindowState>& cx)
    : tooltip_overlay_(
          cx.new_entity<TooltipOverlay>(TooltipOverlay().render_with(tooltip::render_tooltip))) {}

std::optional<uifw::Entity<WindowState>> WindowState::entity(const uifw::Window& window,
                                                             const uifw::App& cx) {
  const std::optional<uifw::AnyView>& view = window.root_view();
  if (!view)
    return std::nullopt;
  std::optional<uifw::Entity<plume_base::root::Root>> root =
      view->downcast<plume_base::root::Root>();
  if (!root)
    return std::nullopt;
  return root->read(cx).plugin<WindowState>();
}

uifw::Entity<WindowState> WindowState::expect(const uifw::Window& window, const uifw::App& cx) {
  std::optional<uifw::Entity<WindowState>> state = entity(window, cx);
  if (!state) {
    std::fprintf(stderr, "%s\n", kMissingWindowState);
    std::abort();
  }
  return *state;
}

std::optional<uifw::Entity<TooltipOverlay>> WindowState::tooltip_overlay(const uifw::Window& window,
                                                                         const uifw::App& cx) {
  std::optional<uifw::Entity<WindowState>> state = entity(window, cx);
  if (!state)
    return std::nullopt;
  return state->read(cx).tooltip_overlay_;
}

const WindowState& WindowState::read(const uifw::Window& window, const uifw::App& cx) {
  return expect(window, cx).read(cx);
}

void WindowState::before_render(uifw::Window& window, uifw::App& cx) {
  window.set_rem_size(uifw::px(theme::Theme::global(cx).font_size));
  // No dialog or sheet is ever open here, so the main content keeps the selection.
  const std::optional<TextSelectionScopeId> scope;
  if (TextSelection::active_scope(window, cx) != scope)
    TextSelection::activate_scope(scope, window, cx);
}

void WindowState::style(uifw::Div& root, uifw::Window&, uifw::App& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  root.font_family(theme.font_family)
      .bg(theme::color::to_fill(theme.tokens.background.fill))
      .text_color(theme.colors.foreground);
}

uifw::AnyElement WindowState::wrap_root(uifw::AnyElement root_element, plume_base::root::Root&,
                                        uifw::Window&, uifw::App&) {
  return window_border::WindowBorder(uifw::px(0), uifw::px(4)).child(std::move(root_element));
}

uifw::AnyElement WindowState::render(uifw::Window&, uifw::Context<WindowState>& cx) {
  return uifw::div()
      .absolute()
      .inset_0()
      .child(WindowStateLayers(cx.entity()))
      .child(tooltip_overlay_);
}

uifw::AnyElement WindowStateLayers::render(uifw::Window&, uifw::App&) && {
  // Dialogs and notifications join here, bottom to top, once the window can open them.
  return uifw::div().absolute().inset_0();
}

} // namespace plume_component::root
