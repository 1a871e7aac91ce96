/*
 * Renders the top element of a window: a text selection layer, the main view and an overlay of
 * plug-in views, with handlers for moving the focus and copying. The constructor runs the
 * registered plug-in factories once, so a factory must be registered before the window opens to
 * take part. Render then takes the plug-ins through three passes: before_render, style on the
 * unfinished Div, and wrap on the finished element. init registers the Tab actions and binds the
 * keys that trigger the handlers.
 */
#include "plume_base/root.h"

#include "keel/text.h"
#include "plume_base/focus_trap.h"
#include "plume_base/input/state.h"
#include "plume_base/text_selection.h"
#include "uifw/keymap.h"
#include "uifw/platform.h"

namespace plume_base::root {

namespace {

// One Tab or Shift-Tab press. Inside an active trap the focus is carried on through the
// window's tab order until it is inside the trap again: at most 100 further moves, and no
// further than back to where it started.
void cycle_focus(uifw::Window& window, const uifw::App& cx, bool forward) {
  const auto step = [&] { forward ? window.focus_next() : window.focus_prev(); };
  std::optional<uifw::FocusHandle> trap = focus_trap::active_focus_trap(window, cx);
  if (!trap) {
    step();
    return;
  }
  // Read before the first step, so that the loop can tell when the tab order has come full circle.
  const std::optional<uifw::FocusId> start = window.focused_id();
  step();
  // With a trap around a single focusable element, the first step leaves it and the loop walks
  // round the window until the focus is back on it.
  for (int n = 0; n <= 99 && !trap->contains_focused(window); ++n) {
    step();
    if (window.focused_id() == start)
      break;
  }
}

} // namespace

void RootPlugin::before_render(uifw::Window&, uifw::App&) {}

void RootPlugin::style(uifw::Div&, uifw::Window&, uifw::App&) {}

// Handing the element back unchanged lets a plug-in without a wrapper of its own take part in the
// chain in render.
uifw::AnyElement RootPlugin::wrap_root(uifw::AnyElement root_element, Root&, uifw::Window&,
                                       uifw::App&) {
  return root_element;
}

Root::Root(uifw::AnyView main_view, uifw::Window& window, uifw::Context<Root>& cx)
    : main_view_(std::move(main_view)) {
  // With nothing focused, keys and menu commands still reach the main view's handlers.
  window.set_unfocused_dispatch_view(main_view_.entity_id());
  // A copy: a factory may register plug-ins itself.
  if (const PluginRegistry* registry = cx.try_global<PluginRegistry>()) {
    std::vector<PluginRegistry::Entry> entries = registry->entries;
    plugins_.reserve(entries.size());
    // The plug-ins keep the registry's order, which is then the order of each pass in render.
    for (PluginRegistry::Entry& entry : entries)
      plugins_.push_back(entry.factory(window, cx));
  }
}

void Root::register_factory(uifw::App& cx, std::type_index type, PluginRegistry::Factory f) {
  cx.update_global<PluginRegistry>([&](PluginRegistry& registry, uifw::App&) {
    // Registering a type again swaps its factory but keeps its place in the order; roots already
    // built keep the plug-ins they have.
    for (PluginRegistry::Entry& entry : registry.entries) {
      if (entry.type == type) {
        entry.factory = std::move(f);
        return;
      }
    }
    registry.entries.push_back({type, std::move(f)});
  });
}

uifw::AnyElement Root::render(uifw::Window& window, uifw::Context<Root>& cx) {
  for (Plugin& plugin : plugins_)
    plugin.before_render(window, cx);

  // Weak, so that the handlers stored in the element do not keep alive the Root that made them.
  uifw::WeakEntity<Root> self = cx.weak_entity();
  // The root is relative, so this absolute box spans it edge to edge.
  uifw::Div overlay = uifw::div().absolute().inset_0();
  for (const Plugin& plugin : plugins_)
    overlay.child(plugin.view);
  uifw::Div root =
      uifw::div()
          .id("root")
          .key_context("Root")
          .on_action<Tab>([self](const Tab&, uifw::Window& w, uifw::App& app) {
            self.update(app, [&](Root& r, uifw::Context<Root>& c) { r.on_action_tab(w, c); });
          })
          .on_action<TabPrev>([self](const TabPrev&, uifw::Window& w, uifw::App& app) {
            self.update(app, [&](Root& r, uifw::Context<Root>& c) { r.on_action_tab_prev(w, c); });
          })
          .on_action<input::state::Copy>(
              [self](const input::state::Copy&, uifw::Window& w, uifw::App& app) {
                self.update(app, [&](Root& r, uifw::Context<Root>& c) { r.on_action_copy(w, c); });
              })
          .relative()
          .size_full()
          .child(text_selection::TextSelectionLayer{})
          .child(main_view_)
          .child(std::move(overlay));

  for (Plugin& plugin : plugins_)
    plugin.style(root, window, cx);
  uifw::AnyElement element(std::move(root));
  // Each wrap receives the previous result, so the last plug-in ends up outermost: plug-ins A and
  // B give B around A around the root.
  for (Plugin& plugin : plugins_)
    element = plugin.wrap(std::move(element), *this, window, cx);
  return element;
}

void Root::on_action_tab(uifw::Window& window, uifw::App& cx) {
  cycle_focus(window, cx, true);
}

void Root::on_action_tab_prev(uifw::Window& window, uifw::App& cx) {
  cycle_focus(window, cx, false);
}

void Root::on_action_copy(uifw::Window& window, uifw::App& cx) {
  const std::string selection = text_selection::TextSelection::selected_text(window, cx);
  // A view into selection, which must therefore outlive it.
  const std::string_view text = text_to_copy(selection);
  // A selection of nothing but white space leaves the clipboard as it was and lets the action
  // travel on to other handlers.
  if (text.empty()) {
    window.propagate();
    return;
  }
  uifw::platform(cx).write_to_clipboard(uifw::ClipboardItem{std::string(text), std::nullopt});
}

std::string_view text_to_copy(std::string_view selection) {
  return keel::text::trim(selection);
}

void init(uifw::App& cx) {
  uifw::register_action<Tab>();
  uifw::register_action<TabPrev>();
  uifw::bind_keys(cx, {
                          {"tab", Tab{}, "Root"},
                          {"shift-tab", TabPrev{}, "Root"},
                          {"cmd-c", input::state::Copy{}, "Root"},
                      });
}

uifw::WindowHandle
open_window(uifw::App& cx, const uifw::WindowOptions& options,
            const std::function<uifw::AnyView(uifw::Window&, uifw::App&)>& build_main_view) {
  return cx.open_window(options, [&](uifw::Window& window, uifw::App& acx) {
    uifw::AnyView main_view = build_main_view(window, acx);
    return acx.new_entity<Root>(
        [&](uifw::Context<Root>& rcx) { return Root(main_view, window, rcx); });
  });
}

} // namespace plume_base::root
