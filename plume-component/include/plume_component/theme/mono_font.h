// The monospace font: the base layer's default family on the theme becomes the first installed
// monospace candidate of this machine.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace uifw {
class App;
}

namespace plume_component::theme::mono_font {

// Tried in order after the base layer's default monospace family. Code text must stay
// monospaced, so the families found on Linux desktops follow before any proportional fallback.
inline constexpr std::string_view kMonoCandidates[] = {
    "Monaco", "Courier New", "JetBrains Mono", "DejaVu Sans Mono", "Noto Sans Mono",
};

// Replaces the theme's monospace family with this machine's when the theme holds the base
// layer's default family; any other family is left alone.
void resolve_default_mono_font(uifw::App& cx);

// The monospace family chosen for this machine, once per process; logs a warning when it is
// not the base layer's default.
const std::string& installed_default_mono_font_family(uifw::App& cx);

// `preferred` when installed, else the first installed candidate, else ".SystemUIFont" (also
// when nothing is installed). Names compare byte for byte.
std::string first_installed(std::optional<std::string_view> preferred,
                            std::span<const std::string_view> candidates,
                            std::span<const std::string> installed);

} // namespace plume_component::theme::mono_font
