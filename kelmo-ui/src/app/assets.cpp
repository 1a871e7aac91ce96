/*
 * Serves the application's embedded icons and logo, and leaves other paths to the component kit's
 * assets. Loading copies the bytes into a string of its own, while the icon names and logos are
 * views into the embedded data.
 */
#include "kelmo/app/assets.h"

#include "app_assets.h"
#include "app_icon.h"
#include "plume_kit_assets/native_assets.h"
#include "uifw/platform.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kelmo::app {

namespace {

constexpr std::string_view kIconPrefix = "lucide/";
constexpr std::string_view kIconSuffix = ".svg";

// Built on first use and shared by load and list.
plume_kit_assets::native_assets::Assets& kit_assets() {
  static plume_kit_assets::native_assets::Assets assets;
  return assets;
}

bool is_icon_path(std::string_view path) {
  return path.starts_with(kIconPrefix) && path.ends_with(kIconSuffix);
}

} // namespace

std::shared_ptr<const std::string> KelmoAssets::load(std::string_view path, std::string* error) {
  // An embedded icon wins over the kit's at the same path; one not embedded falls through to the
  // kit.
  if (is_icon_path(path))
    if (std::optional<std::string_view> bytes = embedded::find(path))
      return std::make_shared<const std::string>(*bytes);
  if (path == kLogoPngAsset)
    return std::make_shared<const std::string>(logo_png());
  return kit_assets().load(path, error);
}

std::vector<std::string> KelmoAssets::list(std::string_view prefix) {
  return kit_assets().list(prefix);
}

std::span<const std::string_view> icon_names() {
  // Computed once. "lucide/check.svg" has 16 characters, less 7 and 4, which leaves "check".
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (std::string_view path : embedded::paths())
      if (is_icon_path(path))
        out.push_back(
            path.substr(kIconPrefix.size(), path.size() - kIconPrefix.size() - kIconSuffix.size()));
    // Shorter names come first; names of equal length keep their embedded order.
    std::stable_sort(out.begin(), out.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
    return out;
  }();
  return names;
}

std::string_view logo_svg() {
  // Dereferenced unchecked, so logo.svg must be embedded.
  return *embedded::find("logo.svg");
}

std::string_view logo_png() {
  return *embedded_icon::find("logo.png");
}

void set_dock_icon(uifw::App& cx) {
  const std::string_view png = logo_png();
  uifw::Platform* platform = uifw::try_platform(cx);
  if (platform && platform->set_app_icon(png))
    std::fputs(fmt::format("[dock-icon] 已设置 Dock 图标({} bytes)\n", png.size()).c_str(), stderr);
  else
    std::fputs(fmt::format("[dock-icon] NSImage 创建失败({} bytes)\n", png.size()).c_str(), stderr);
}

} // namespace kelmo::app
