// The pop-up menu a caller describes as a plain list (labels, icons, disabled and checked flags,
// actions) and hands to `show` at a point of a window. There is no menu of the desktop to pop up
// from a window here, so `show` draws it: the list becomes a kit PopupMenu shown in the window's
// FallbackMenuOverlay, and a chosen entry's action is dispatched from the element that had the
// focus when `show` was called, as its key binding would be.
#pragma once

#include "plume_component/icon.h"
#include "uifw/action.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {
class App;
class AssetSource;
class Window;
} // namespace uifw

namespace plume_component::native_menu {

// One entry: a separator, an item or a submenu (a labelled list of entries; no icon, no check).
struct NativeMenuItem {
  enum class Kind : uint8_t { Separator, Item, Submenu };

  Kind kind = Kind::Separator;
  std::string label;
  std::optional<icon::Icon> icon; // items only; only its source is used
  std::optional<uifw::AnyAction> action;
  bool disabled = false;
  bool checked = false;
  std::vector<NativeMenuItem> items; // submenus only

  static NativeMenuItem separator() { return NativeMenuItem{}; }
  static NativeMenuItem submenu(std::string label, std::vector<NativeMenuItem> items,
                                bool disabled);
};

struct NativeMenu {
  std::vector<NativeMenuItem> items;

  // Appends an item; an enabled item without an action closes the menu and dispatches nothing.
  NativeMenu&& menu_with(std::string_view label, bool disabled, bool checked,
                         std::optional<icon::Icon> icon, std::optional<uifw::AnyAction> action) &&;
  NativeMenu&& separator() &&;
  bool empty() const { return items.empty(); }
};

// Shows `menu` with its top-left corner at `position` (window coordinates), kept 8 px inside the
// window, replacing a menu `show` opened before in the same window. Returns at once: a task on
// the UI thread opens it, and drops it when the window is gone by then. An empty menu shows
// nothing. Icons are read through `assets` (see resolve_icon_image).
void show(NativeMenu menu, std::shared_ptr<uifw::AssetSource> assets, uifw::Window& window,
          uifw::App& cx, uifw::Point<uifw::Pixels> position);

enum class ImageFormat : uint8_t { Png, Jpeg, Webp, Gif, Svg, Bmp, Tiff, Ico, Pnm };

// An icon's encoded image and its format.
struct IconImage {
  ImageFormat format;
  std::shared_ptr<const std::string> bytes;
};

// The image of an icon's source: SVG bytes as they are; an absolute path read from the disk,
// another one loaded through `assets`; the format from the path's extension (in any case), or
// sniffed from the bytes when the path has none. None for an empty path, a file that cannot be
// read, an unknown extension or bytes of no known format.
std::optional<IconImage> resolve_icon_image(const icon::Icon& icon, uifw::AssetSource* assets);

// Whether the bytes begin like an SVG document: their first 256 bytes are UTF-8 and, after
// leading white space, start with "<svg" or "<?xml".
bool is_svg_bytes(std::string_view bytes);

} // namespace plume_component::native_menu
