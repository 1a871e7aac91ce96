// The window root: the root view of every kit window. It draws the window's text-selection
// layer, the application's main view above it and an overlay layer on top, which holds one
// plug-in view of each type registered with the application (the component layer's per-window
// state is one). It owns the key context "Root": Tab and Shift-Tab move the focus and stay
// inside an active focus trap, and Copy puts the window's selected text on the clipboard.
// While nothing is focused, keys and actions start at the main view.
#pragma once

#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace plume_base::root {

// Focus the next (previous) element of the window's tab order, staying inside an active trap.
struct Tab {
  static constexpr std::string_view kName = "root::Tab";
  bool operator==(const Tab&) const = default;
};
struct TabPrev {
  static constexpr std::string_view kName = "root::TabPrev";
  bool operator==(const TabPrev&) const = default;
};

class Root;

// What a plug-in type implements besides being a view (its `render` draws its overlay
// content). Every hook runs inside an update of the plug-in's entity, `cx` being that update's
// `Context` of the plug-in type.
class RootPlugin {
public:
  virtual ~RootPlugin() = default;
  // Runs before the root builds anything in a frame.
  virtual void before_render(uifw::Window& window, uifw::App& cx);
  // Refines the style of the root element under construction.
  virtual void style(uifw::Div& root, uifw::Window& window, uifw::App& cx);
  // The finished root element, or an element that replaces it (typically wrapping it).
  virtual uifw::AnyElement wrap_root(uifw::AnyElement root_element, Root& root,
                                     uifw::Window& window, uifw::App& cx);
};

// One window's instance of a plug-in type, owned by the window's Root.
struct Plugin {
  uifw::AnyView view;
  std::function<void(uifw::Window&, uifw::App&)> before_render;
  std::function<void(uifw::Div&, uifw::Window&, uifw::App&)> style;
  std::function<uifw::AnyElement(uifw::AnyElement, Root&, uifw::Window&, uifw::App&)> wrap;
  // Re-renders the root on every change notification of the plug-in.
  uifw::Subscription observation;
};

// The registered plug-in types, an application global: at most one entry per type, in the
// order of their first registration.
struct PluginRegistry {
  using Factory = std::function<Plugin(uifw::Window&, uifw::Context<Root>&)>;
  struct Entry {
    std::type_index type;
    Factory factory;
  };
  std::vector<Entry> entries;
};

class Root {
public:
  // The root of `window` around `main_view`, with one plug-in of each type registered by now.
  Root(uifw::AnyView main_view, uifw::Window& window, uifw::Context<Root>& cx);

  // Registers plug-in type P, made for every window opened afterwards by
  // make(Window&, Context<P>&) -> P. Registering P again keeps its place and replaces its
  // constructor; windows already open are not affected.
  template <class P, class Make> static void register_plugin(uifw::App& cx, Make make);

  // The window's plug-in of type P, if it has one.
  template <class P> std::optional<uifw::Entity<P>> plugin() const;

  const uifw::AnyView& main_view() const { return main_view_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }

  uifw::AnyElement render(uifw::Window& window, uifw::Context<Root>& cx);

  void on_action_tab(uifw::Window& window, uifw::App& cx);
  void on_action_tab_prev(uifw::Window& window, uifw::App& cx);
  // Copies the window's selected text; with nothing to copy the action goes on to the handlers
  // after this one (an application-wide fallback).
  void on_action_copy(uifw::Window& window, uifw::App& cx);

private:
  static void register_factory(uifw::App& cx, std::type_index type, PluginRegistry::Factory f);

  uifw::AnyView main_view_;
  std::vector<Plugin> plugins_;
};

// The text Copy puts on the clipboard for a selection: the selection without leading and
// trailing Unicode white space. Empty: nothing to copy.
std::string_view text_to_copy(std::string_view selection);

// Binds "tab", "shift-tab" and "cmd-c" in the context "Root".
void init(uifw::App& cx);

// Opens a window whose root view is a Root around build_main_view(Window&, App&).
uifw::WindowHandle
open_window(uifw::App& cx, const uifw::WindowOptions& options,
            const std::function<uifw::AnyView(uifw::Window&, uifw::App&)>& build_main_view);

// ---------------------------------------------------------------------------------------------
// Template definitions.

template <class P, class Make> void Root::register_plugin(uifw::App& cx, Make make) {
  static_assert(std::is_base_of_v<RootPlugin, P>, "a root plug-in derives from RootPlugin");
  register_factory(
      cx, typeid(P), [make = std::move(make)](uifw::Window& window, uifw::Context<Root>& rcx) {
        uifw::Entity<P> entity =
            rcx.new_entity<P>([&](uifw::Context<P>& pcx) { return make(window, pcx); });
        Plugin plugin{
            uifw::AnyView(entity),
            [entity](uifw::Window& w, uifw::App& cx) {
              entity.update(cx, [&](P& p, uifw::Context<P>& pcx) { p.before_render(w, pcx); });
            },
            [entity](uifw::Div& root, uifw::Window& w, uifw::App& cx) {
              entity.update(cx, [&](P& p, uifw::Context<P>& pcx) { p.style(root, w, pcx); });
            },
            [entity](uifw::AnyElement element, Root& root, uifw::Window& w, uifw::App& cx) {
              return entity.update(cx, [&](P& p, uifw::Context<P>& pcx) {
                return p.wrap_root(std::move(element), root, w, pcx);
              });
            },
            rcx.observe(entity,
                        [](Root&, const uifw::Entity<P>&, uifw::Context<Root>& c) { c.notify(); }),
        };
        return plugin;
      });
}

template <class P> std::optional<uifw::Entity<P>> Root::plugin() const {
  for (const Plugin& p : plugins_)
    if (auto entity = p.view.downcast<P>())
      return entity;
  return std::nullopt;
}

} // namespace plume_base::root
