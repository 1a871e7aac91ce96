// The theme system's shared vocabulary.
#pragma once

#include <cstdint>

namespace plume_component::theme {

// Light or dark; written "light" and "dark" in theme files.
enum class ThemeMode : uint8_t { Light = 0, Dark = 1 };

} // namespace plume_component::theme
