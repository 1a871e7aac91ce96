/*
 * Turns menu descriptions into drawn popup menus and works out the bytes and image format behind
 * an icon. The builder methods append to a NativeMenu; show then notes the focused field and
 * starts a window task, which has fill turn the items into a PopupMenu and hands the result to the
 * window's fallback overlay. Icons are resolved while the menu is filled: bytes come from memory,
 * a file or the asset source, and the format from the path's extension or, failing one, from the
 * leading bytes.
 */
#include "plume_component/native_menu.h"

#include "keel/text.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/native_menu/fallback.h"
#include "plume_component/root.h"
#include "uifw/assets.h"
#include "uifw/elements/img.h"
#include "uifw/window.h"

#include <fstream>
#include <iterator>
#include <utility>
#include <variant>

namespace plume_component::native_menu {

namespace {

using menu::popup_menu::PopupMenu;
using menu::popup_menu::PopupMenuItem;

// Icons are drawn 0.75 rem square: a larger raster is not worth decoding for a menu row.
constexpr uint32_t kMaxIconSide = 256;

// A file that cannot be opened gives null, but an empty file gives a non-null pointer to an empty
// string, so with_icon tests for emptiness separately.
std::shared_ptr<const std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return nullptr;
  return std::make_shared<const std::string>(std::move(bytes));
}

// The text after the last dot of the path's file name; none without a dot, or for a name whose
// only dot begins it (".hidden").
std::optional<std::string_view> extension(std::string_view path) {
  // The directory part goes first, so that a dot in "icons.d/menu" is not taken for an extension.
  // "a/b.tar.GZ" gives "GZ", and "name." gives an empty extension, which still counts as present.
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return std::nullopt;
  return name.substr(dot + 1);
}

// Lower-casing makes "PNG" match "png". An extension outside the table gives none, and
// resolve_icon_image then drops the icon rather than looking at its bytes.
std::optional<ImageFormat> format_of_extension(std::string_view ext) {
  const std::string lower = keel::text::ascii_lower(ext);
  static constexpr std::pair<std::string_view, ImageFormat> kTable[] = {
      {"png", ImageFormat::Png},   {"jpg", ImageFormat::Jpeg}, {"jpeg", ImageFormat::Jpeg},
      {"webp", ImageFormat::Webp}, {"gif", ImageFormat::Gif},  {"svg", ImageFormat::Svg},
      {"bmp", ImageFormat::Bmp},   {"tif", ImageFormat::Tiff}, {"tiff", ImageFormat::Tiff},
      {"ico", ImageFormat::Ico},   {"pbm", ImageFormat::Pnm},  {"pgm", ImageFormat::Pnm},
      {"ppm", ImageFormat::Pnm},   {"pnm", ImageFormat::Pnm},
  };
  for (const auto& [name, format] : kTable)
    if (lower == name)
      return format;
  return std::nullopt;
}

// substr shortens its count to what is there, so input shorter than the prefix compares unequal
// without a length check.
bool starts(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// The text-like formats, which sniff tries once the binary signatures have failed. For PNM the
// second byte must be '1' to '6': "P6" passes, "P7" does not.
std::optional<ImageFormat> svg_or_pnm(std::string_view b) {
  if (is_svg_bytes(b))
    return ImageFormat::Svg;
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6')
    return ImageFormat::Pnm;
  return std::nullopt;
}

// The sv literals carry their length, which the signatures with zero bytes depend on: read as a C
// string, "\0\0\1\0" would be empty and match every input.
std::optional<ImageFormat> sniff(std::string_view b) {
  using namespace std::string_view_literals;
  // A UTF-8 byte order mark is cut off so that the comparisons below start at the first real byte.
  if (b.size() >= 3 && starts(b, "\xEF\xBB\xBF"sv))
    b.remove_prefix(3);
  // With fewer than three bytes left, just an exact "BM" or a two-byte PNM mark such as "P6" can
  // still match.
  if (b.size() < 3)
    return b == "BM"sv ? std::optional(ImageFormat::Bmp) : svg_or_pnm(b);
  if (b.size() >= 8 && starts(b, "\x89PNG\r\n\x1A\n"sv))
    return ImageFormat::Png;
  if (starts(b, "\xFF\xD8\xFF"sv))
    return ImageFormat::Jpeg;
  if (b.size() >= 6 && (starts(b, "GIF87a"sv) || starts(b, "GIF89a"sv)))
    return ImageFormat::Gif;
  if (starts(b, "BM"sv))
    return ImageFormat::Bmp;
  if (b.size() < 4)
    return svg_or_pnm(b);
  // RIFF is a container shared with other kinds of file; the four bytes after it hold a size, so
  // the actual type is read at offset 8.
  if (b.size() >= 12 && starts(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv)
    return ImageFormat::Webp;
  // Little-endian and big-endian TIFF headers.
  if (starts(b, "II*\0"sv) || starts(b, "MM\0*"sv))
    return ImageFormat::Tiff;
  if (starts(b, "\0\0\1\0"sv) || starts(b, "\0\0\2\0"sv))
    return ImageFormat::Ico;
  return svg_or_pnm(b);
}

// The entry's icon as the drawn menu shows it: SVG as a mask in the text colour, any other
// format decoded; an image that does not decode leaves the entry without one.
PopupMenuItem with_icon(PopupMenuItem entry, const icon::Icon& icon, uifw::AssetSource* assets) {
  std::optional<IconImage> image = resolve_icon_image(icon, assets);
  // The bytes pointer can be followed without a check, because resolve_icon_image returns an image
  // only with non-null bytes.
  if (!image || image->bytes->empty())
    return entry;
  if (image->format == ImageFormat::Svg)
    return std::move(entry).icon(icon::Icon().data(image->bytes));
  // decode_image fills this in, but the text is dropped: on failure the entry is simply shown
  // without a picture.
  std::string error;
  if (std::shared_ptr<const uifw::RenderImage> decoded =
          uifw::decode_image(*image->bytes, &error, kMaxIconSide))
    return std::move(entry).image(std::move(decoded));
  return entry;
}

// Appends the items in order and calls itself for submenus. The builder calls change the menu in
// place, which is why their results can be ignored and the same object is returned at the end.
PopupMenu fill(PopupMenu menu, const std::vector<NativeMenuItem>& items,
               const std::optional<uifw::FocusHandle>& action_focus, uifw::AssetSource* assets,
               uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  // Submenus receive the same handle through the recursion, so an action starts from the same
  // field at whatever depth it is chosen.
  if (action_focus)
    std::move(menu).action_focus(*action_focus);
  for (const NativeMenuItem& item : items) {
    switch (item.kind) {
    case NativeMenuItem::Kind::Separator:
      std::move(menu).separator();
      break;
    case NativeMenuItem::Kind::Item: {
      PopupMenuItem entry =
          PopupMenuItem::item(item.label).disabled(item.disabled).checked(item.checked);
      // In place: assigning the builder's result back to `entry` would be a self-move, which
      // empties the label.
      if (item.action)
        std::move(entry).action(*item.action);
      // This assignment is no self-move: with_icon takes the entry by value and returns a separate
      // object.
      if (item.icon)
        entry = with_icon(std::move(entry), *item.icon, assets);
      std::move(menu).item(std::move(entry));
      break;
    }
    case NativeMenuItem::Kind::Submenu: {
      // The child menu is filled by its own builder before the entry pointing to it is added. Of a
      // submenu item only the label, the items and the disabled flag are used here.
      uifw::Entity<PopupMenu> child = PopupMenu::build(
          window, cx, [&](PopupMenu m, uifw::Window& w, uifw::Context<PopupMenu>& ccx) {
            return fill(std::move(m), item.items, action_focus, assets, w, ccx);
          });
      std::move(menu).item(
          PopupMenuItem::submenu(item.label, std::move(child)).disabled(item.disabled));
      break;
    }
    }
  }
  return menu;
}

} // namespace

NativeMenuItem NativeMenuItem::submenu(std::string label, std::vector<NativeMenuItem> items,
                                       bool disabled) {
  NativeMenuItem entry;
  entry.kind = Kind::Submenu;
  entry.label = std::move(label);
  entry.items = std::move(items);
  entry.disabled = disabled;
  return entry;
}

// Works on the expiring menu and returns a reference to that same object, so calls can be chained;
// the label is copied, since the view need not outlive the call.
NativeMenu&& NativeMenu::menu_with(std::string_view label, bool disabled, bool checked,
                                   std::optional<icon::Icon> icon,
                                   std::optional<uifw::AnyAction> action) && {
  NativeMenuItem entry;
  entry.kind = NativeMenuItem::Kind::Item;
  entry.label = std::string(label);
  entry.icon = std::move(icon);
  entry.action = std::move(action);
  entry.disabled = disabled;
  entry.checked = checked;
  items.push_back(std::move(entry));
  return std::move(*this);
}

NativeMenu&& NativeMenu::separator() && {
  items.push_back(NativeMenuItem::separator());
  return std::move(*this);
}

void show(NativeMenu menu, std::shared_ptr<uifw::AssetSource> assets, uifw::Window& window,
          uifw::App& cx, uifw::Point<uifw::Pixels> position) {
  // An empty menu changes nothing, so a menu already open stays as it is.
  if (menu.empty())
    return;
  // The field that asked for the menu: its actions start there and the focus comes back to it.
  std::optional<uifw::FocusHandle> focused = window.focused();
  // The task owns the items and a share of the asset source, because it may run after this
  // function has returned; fill itself gets just a raw pointer to the assets.
  window
      .spawn(cx,
             [items = std::move(menu.items), assets = std::move(assets), focused,
              position](uifw::AsyncWindowContext acx) -> uifw::Async<void> {
               acx.update([&](uifw::Window& w, uifw::App& app) {
                 std::optional<uifw::Entity<fallback::FallbackMenuOverlay>> overlay =
                     root::WindowState::fallback_menu_overlay(w, app);
                 if (!overlay)
                   return;
                 uifw::Entity<PopupMenu> shown = PopupMenu::build(
                     w, app, [&](PopupMenu m, uifw::Window& mw, uifw::Context<PopupMenu>& mcx) {
                       return fill(std::move(m), items, focused, assets.get(), mw, mcx);
                     });
                 // Must come before the menu takes the focus below, with the handle noted before
                 // the task began.
                 shown.update(app, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
                   m.set_previous_focus(focused, mcx);
                 });
                 overlay->update(app, [&](fallback::FallbackMenuOverlay& o,
                                          uifw::Context<fallback::FallbackMenuOverlay>& ocx) {
                   o.show_menu(shown, position, ocx);
                 });
                 // Comes last, once the overlay holds the menu, so that the keyboard goes to the
                 // menu from here on.
                 shown.read(app).focus_handle().focus(w);
                 w.refresh();
               });
               // The lambda has no co_await, so this statement is what makes it a coroutine
               // returning an Async.
               co_return;
             })
      .detach();
}

// Gives none for a null SVG, an empty path, unreadable bytes or an unknown format, so a caller can
// rely on non-null bytes in a result.
std::optional<IconImage> resolve_icon_image(const icon::Icon& icon, uifw::AssetSource* assets) {
  const icon::IconSource& source = icon.source();
  if (const auto* svg = std::get_if<std::shared_ptr<const std::string>>(&source))
    return *svg ? std::optional(IconImage{ImageFormat::Svg, *svg}) : std::nullopt;
  const std::string& path = std::get<std::string>(source);
  if (path.empty())
    return std::nullopt;
  std::shared_ptr<const std::string> bytes;
  // A leading slash means the file system; other paths are asset names and resolve only when there
  // is an asset source.
  if (path.front() == '/')
    bytes = read_file(path);
  else if (assets)
    bytes = assets->load(path);
  if (!bytes)
    return std::nullopt;
  // The extension outranks the content: "logo" is sniffed, while "logo.dat" is refused even if it
  // holds a PNG. Sniffing also steps in for an extension that is not valid UTF-8.
  const std::optional<std::string_view> ext = extension(path);
  const std::optional<ImageFormat> format =
      ext && keel::text::is_valid_utf8(*ext) ? format_of_extension(*ext) : sniff(*bytes);
  if (!format)
    return std::nullopt;
  return IconImage{*format, std::move(bytes)};
}

// Judges by the first 256 bytes at most. After leading white space, either an svg start tag or an
// XML declaration is enough; the root element behind a declaration is not looked at.
bool is_svg_bytes(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 256);
  if (!keel::text::is_valid_utf8(head))
    return false;
  const std::string_view rest = keel::text::trim_start(head);
  return starts(rest, "<svg") || (rest.size() >= 5 && starts(rest, "<?xml"));
}

} // namespace plume_component::native_menu
