// The UI font: ".SystemUIFont" on the theme becomes the installed family it stands for.
#pragma once

#include <string>
#include <vector>

namespace uifw {
class App;
}

namespace plume_component::theme::system_font {

// The name the theme uses for the system UI font until it is resolved.
inline constexpr const char* kSystemUiFont = ".SystemUIFont";

// Renames the theme's font family when it is ".SystemUIFont" and the text system draws that
// name with an installed family; any other family is left alone.
void resolve_default_font(uifw::App& cx);

// Every installed font family, read from the text system once per process.
const std::vector<std::string>& installed_font_names(uifw::App& cx);

} // namespace plume_component::theme::system_font
