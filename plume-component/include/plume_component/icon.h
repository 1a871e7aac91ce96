// Icons: `IconName` names each of the kit's embedded icons, `Icon` draws one (or any SVG) as a
// mask in the colour of the text around it, as large as that text unless sized otherwise.
#pragma once

#include "plume_component/sizing.h"
#include "uifw/element.h"
#include "uifw/elements/svg.h"
#include "uifw/scene.h"
#include "uifw/style.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace uifw {
class Window;
class App;
struct TextStyle;
} // namespace uifw

namespace plume_component::icon {

using sizing::Size;

// One per embedded icon file, in the kit's order (not the files' byte order).
enum class IconName : uint8_t {
  ALargeSmall,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  Asterisk,
  Ban,
  Battery,
  BatteryCharging,
  BatteryFull,
  BatteryLow,
  BatteryMedium,
  BatteryWarning,
  Bell,
  BookOpen,
  Bot,
  Building2,
  Calendar,
  CaseSensitive,
  ChartPie,
  Check,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  ChevronUp,
  ChevronsUpDown,
  CircleAlert,
  CircleCheck,
  CircleUser,
  CircleX,
  Close,
  Copy,
  Cpu,
  Dash,
  Delete,
  Ellipsis,
  EllipsisVertical,
  ExternalLink,
  Eye,
  EyeOff,
  File,
  FileText,
  Folder,
  FolderClosed,
  FolderOpen,
  Frame,
  GalleryVerticalEnd,
  Github,
  Globe,
  HardDrive,
  Heart,
  HeartOff,
  Inbox,
  Info,
  Inspector,
  LayoutDashboard,
  Loader,
  LoaderCircle,
  Map,
  Maximize,
  MemoryStick,
  Menu,
  Mic,
  Minimize,
  Minus,
  Moon,
  Network,
  Palette,
  PanelBottom,
  PanelBottomOpen,
  PanelLeft,
  PanelLeftClose,
  PanelLeftOpen,
  PanelRight,
  PanelRightClose,
  PanelRightOpen,
  Pause,
  Play,
  Plus,
  Redo,
  Redo2,
  RefreshCw,
  Replace,
  ResizeCorner,
  RotateCw,
  Search,
  Settings,
  Settings2,
  SortAscending,
  SortDescending,
  Square,
  SquareTerminal,
  Star,
  StarFill,
  StarOff,
  Sun,
  ThumbsDown,
  ThumbsUp,
  TriangleAlert,
  Undo,
  Undo2,
  User,
  WindowClose,
  WindowMaximize,
  WindowMinimize,
  WindowRestore
};

// Every name, in declaration order.
std::span<const IconName> all_icon_names();

// The asset path of the icon: "icons/" + file name + ".svg".
std::string_view path(IconName name);

// Anything that names an icon: path(x) gives its asset path.
template <class T>
concept IconNamed = requires(const T& named) {
  { path(named) } -> std::convertible_to<std::string_view>;
};

// Where an icon's SVG comes from: an asset path (loaded through the application's asset source)
// or the document's bytes in memory.
using IconSource = std::variant<std::string, std::shared_ptr<const std::string>>;

class Icon : public uifw::Styled<Icon> {
public:
  // No source (the empty path), no size, no colour of its own, no transformation.
  Icon() = default;
  // An icon drawing `named`.
  template <IconNamed N> static Icon build(const N& named) {
    return Icon().path(std::string(plume_component::icon::path(named)));
  }

  uifw::StyleRefinement& style() { return style_; }
  // The source becomes the asset at `asset_path`.
  Icon&& path(std::string asset_path) {
    source_ = std::move(asset_path);
    return std::move(*this);
  }
  // The source becomes these SVG bytes.
  Icon&& data(std::shared_ptr<const std::string> svg) {
    source_ = std::move(svg);
    return std::move(*this);
  }
  // Overrides width and height with the kit size (`Size::Large` is 1.5 rem).
  Icon&& with_size(Size size) {
    size_ = size;
    return std::move(*this);
  }
  // Rotation, scale and translation about the icon's centre.
  Icon&& transform(uifw::Transformation t) {
    transformation_ = t;
    return std::move(*this);
  }
  // The icon's own colour (the text colour around it when unset) is the style's text colour.

  const IconSource& source() const { return source_; }

  // The SVG element drawn for the icon inside text of `text_style` in a window of `rem_size`.
  uifw::Svg into_svg(const uifw::TextStyle& text_style, uifw::Pixels rem_size) &&;
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  IconSource source_ = std::string();
  std::optional<Size> size_;
  std::optional<uifw::Transformation> transformation_;
};

} // namespace plume_component::icon
