// The dock's vocabulary: its two actions, registered so that a key map may name them, and the
// application's registry of panel builders. No dock is drawn in this program: nothing binds or
// handles the actions and nothing registers a builder.
#pragma once

#include "uifw/element.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_component::dock {

struct ToggleZoom {
  static constexpr std::string_view kName = "dock::ToggleZoom";
  bool operator==(const ToggleZoom&) const = default;
};

struct ClosePanel {
  static constexpr std::string_view kName = "dock::ClosePanel";
  bool operator==(const ClosePanel&) const = default;
};

// Registers both actions with the framework.
void register_actions();

// What a panel builder is handed; the dock that would fill it is not part of this program.
struct PanelBuildContext {};

// A panel as the dock draws it.
using PanelView = uifw::AnyView;

using PanelBuilder =
    std::function<std::shared_ptr<PanelView>(const PanelBuildContext&, uifw::Window&, uifw::App&)>;

// The application's panel builders by panel name, an application global; empty when made.
struct PanelRegistry {
  std::map<std::string, std::shared_ptr<const PanelBuilder>> builders;
};

} // namespace plume_component::dock
