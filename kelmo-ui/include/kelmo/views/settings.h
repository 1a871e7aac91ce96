// The settings panel, as the start-up and the main window reach it. Until the panel's views are
// built there is no panel: both do nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace kelmo::views::settings {

// The section KELMO_OPEN_SETTINGS names: "claude" 1, "team" 2, "uninstall" 4, anything else 0
// (the top).
size_t section_of(std::string_view name);
// Opens the panel in `window` at `section`.
void open_at(size_t section, uifw::Window& window, uifw::App& cx);

} // namespace kelmo::views::settings
