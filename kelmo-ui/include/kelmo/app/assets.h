// The application's own pictures: its line icons by name, its logo, and the application icon
// the desktop shows for its windows.
#pragma once

#include "uifw/assets.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {
class App;
}

namespace kelmo::app {

// The logo's PNG as an asset: an image drawn from this path is decoded off the UI thread.
inline constexpr std::string_view kLogoPngAsset = "kelmo/logo.png";

// The asset source the application is created with: the icons "lucide/<name>.svg" it ships
// itself and the logo's PNG (kLogoPngAsset), every other path answered by the kit's icon store
// (including its errors).
class KelmoAssets final : public uifw::AssetSource {
public:
  std::shared_ptr<const std::string> load(std::string_view path,
                                          std::string* error = nullptr) override;
  // What the kit lists for `prefix`: the application's own icons are not listed.
  std::vector<std::string> list(std::string_view prefix) override;
};

// The names of the application's own icons, shortest first.
std::span<const std::string_view> icon_names();

// The logo as a drawing, and as the 512 x 512 RGBA PNG the build renders from it.
std::string_view logo_svg();
std::string_view logo_png();

// Makes the logo the icon of the application's windows; says on standard error what became of
// it ("[dock-icon] ..."). UI thread only, like every use of the application.
void set_dock_icon(uifw::App& cx);

} // namespace kelmo::app
