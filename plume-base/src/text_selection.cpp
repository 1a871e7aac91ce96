/*
 * Keeps the active selection scope of each window and selects no text. activate_scope writes the
 * scope to an app-wide global and active_scope reads it back, while the selected text is always
 * empty and clearing does nothing. The scope marker passes each phase straight to its child
 * element, and the layer renders an empty, absolutely positioned div.
 */
#include "plume_base/text_selection.h"

#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <atomic>
#include <unordered_map>

namespace plume_base::text_selection {

namespace {

// The scope each window was last asked to activate.
struct RequestedScopes {
  std::unordered_map<uifw::WindowId, std::optional<TextSelectionScopeId>> by_window;
};

} // namespace

TextSelectionScopeId TextSelectionScopeId::unique() {
  static std::atomic<uint64_t> next{1};
  // Relaxed order is enough: the ids need only be distinct, and no other data is published through
  // the counter.
  return TextSelectionScopeId(next.fetch_add(1, std::memory_order_relaxed));
}

std::string TextSelection::selected_text(uifw::Window&, uifw::App&) {
  return {};
}

void TextSelection::clear(uifw::Window&, uifw::App&) {}

void TextSelection::activate_scope(std::optional<TextSelectionScopeId> scope, uifw::Window& window,
                                   uifw::App& cx) {
  // Passing no scope still stores an entry, which replaces the window's earlier scope.
  cx.global_mut<RequestedScopes>().by_window.insert_or_assign(window.window_id(), scope);
}

std::optional<TextSelectionScopeId> TextSelection::active_scope(const uifw::Window& window,
                                                                const uifw::App& cx) {
  // The global may not exist yet when no scope has been activated.
  const RequestedScopes* scopes = cx.try_global<RequestedScopes>();
  if (!scopes)
    return std::nullopt;
  auto it = scopes->by_window.find(window.window_id());
  // A window without an entry and one whose entry holds no scope give the same answer.
  return it == scopes->by_window.end() ? std::nullopt : it->second;
}

std::pair<uifw::LayoutId, uifw::NoState>
TextSelectionScopeMarker::request_layout(const uifw::GlobalElementId*, uifw::Window& window,
                                         uifw::App& cx) {
  return {element_.request_layout(window, cx), {}};
}

uifw::NoState TextSelectionScopeMarker::prepaint(const uifw::GlobalElementId*,
                                                 uifw::Bounds<uifw::Pixels>, uifw::NoState&,
                                                 uifw::Window& window, uifw::App& cx) {
  element_.prepaint(window, cx);
  return {};
}

void TextSelectionScopeMarker::paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                                     uifw::NoState&, uifw::NoState&, uifw::Window& window,
                                     uifw::App& cx) {
  element_.paint(window, cx);
}

uifw::AnyElement TextSelectionLayer::render(uifw::Window&, uifw::App&) && {
  return uifw::div().absolute().inset_0();
}

} // namespace plume_base::text_selection
