/*
 * Maps icon names to asset paths and turns an icon into an SVG element. The enum value is the link
 * between the two tables: it is the index into the paths, and the list of names is generated by
 * counting over the same range. Rendering takes the text style and rem size from the window, then
 * fills in whatever the icon's own style left open, so an icon without settings takes the colour
 * and font size of the text around it. Both rendering methods consume the icon.
 */
#include "plume_component/icon.h"

#include "uifw/window.h"

#include <array>

namespace plume_component::icon {
namespace {

// The position of a path is the numeric value of its IconName: value 0 gives
// "icons/a-large-small.svg", value 4 "icons/arrow-up.svg" and value 105
// "icons/window-restore.svg". A new entry must therefore go in at the same place here and in the
// enum, since one put in the middle shifts the paths after it by one. The size is written out by
// hand: too many entries fail to compile, but too few compile and leave empty paths at the end.
constexpr std::array<std::string_view, 106> kPaths = {"icons/a-large-small.svg",
                                                      "icons/arrow-down.svg",
                                                      "icons/arrow-left.svg",
                                                      "icons/arrow-right.svg",
                                                      "icons/arrow-up.svg",
                                                      "icons/asterisk.svg",
                                                      "icons/ban.svg",
                                                      "icons/battery.svg",
                                                      "icons/battery-charging.svg",
                                                      "icons/battery-full.svg",
                                                      "icons/battery-low.svg",
                                                      "icons/battery-medium.svg",
                                                      "icons/battery-warning.svg",
                                                      "icons/bell.svg",
                                                      "icons/book-open.svg",
                                                      "icons/bot.svg",
                                                      "icons/building-2.svg",
                                                      "icons/calendar.svg",
                                                      "icons/case-sensitive.svg",
                                                      "icons/chart-pie.svg",
                                                      "icons/check.svg",
                                                      "icons/chevron-down.svg",
                                                      "icons/chevron-left.svg",
                                                      "icons/chevron-right.svg",
                                                      "icons/chevron-up.svg",
                                                      "icons/chevrons-up-down.svg",
                                                      "icons/circle-alert.svg",
                                                      "icons/circle-check.svg",
                                                      "icons/circle-user.svg",
                                                      "icons/circle-x.svg",
                                                      "icons/close.svg",
                                                      "icons/copy.svg",
                                                      "icons/cpu.svg",
                                                      "icons/dash.svg",
                                                      "icons/delete.svg",
                                                      "icons/ellipsis.svg",
                                                      "icons/ellipsis-vertical.svg",
                                                      "icons/external-link.svg",
                                                      "icons/eye.svg",
                                                      "icons/eye-off.svg",
                                                      "icons/file.svg",
                                                      "icons/file-text.svg",
                                                      "icons/folder.svg",
                                                      "icons/folder-closed.svg",
                                                      "icons/folder-open.svg",
                                                      "icons/frame.svg",
                                                      "icons/gallery-vertical-end.svg",
                                                      "icons/github.svg",
                                                      "icons/globe.svg",
                                                      "icons/hard-drive.svg",
                                                      "icons/heart.svg",
                                                      "icons/heart-off.svg",
                                                      "icons/inbox.svg",
                                                      "icons/info.svg",
                                                      "icons/inspector.svg",
                                                      "icons/layout-dashboard.svg",
                                                      "icons/loader.svg",
                                                      "icons/loader-circle.svg",
                                                      "icons/map.svg",
                                                      "icons/maximize.svg",
                                                      "icons/memory-stick.svg",
                                                      "icons/menu.svg",
                                                      "icons/mic.svg",
                                                      "icons/minimize.svg",
                                                      "icons/minus.svg",
                                                      "icons/moon.svg",
                                                      "icons/network.svg",
                                                      "icons/palette.svg",
                                                      "icons/panel-bottom.svg",
                                                      "icons/panel-bottom-open.svg",
                                                      "icons/panel-left.svg",
                                                      "icons/panel-left-close.svg",
                                                      "icons/panel-left-open.svg",
                                                      "icons/panel-right.svg",
                                                      "icons/panel-right-close.svg",
                                                      "icons/panel-right-open.svg",
                                                      "icons/pause.svg",
                                                      "icons/play.svg",
                                                      "icons/plus.svg",
                                                      "icons/redo.svg",
                                                      "icons/redo-2.svg",
                                                      "icons/refresh-cw.svg",
                                                      "icons/replace.svg",
                                                      "icons/resize-corner.svg",
                                                      "icons/rotate-cw.svg",
                                                      "icons/search.svg",
                                                      "icons/settings.svg",
                                                      "icons/settings-2.svg",
                                                      "icons/sort-ascending.svg",
                                                      "icons/sort-descending.svg",
                                                      "icons/square.svg",
                                                      "icons/square-terminal.svg",
                                                      "icons/star.svg",
                                                      "icons/star-fill.svg",
                                                      "icons/star-off.svg",
                                                      "icons/sun.svg",
                                                      "icons/thumbs-down.svg",
                                                      "icons/thumbs-up.svg",
                                                      "icons/triangle-alert.svg",
                                                      "icons/undo.svg",
                                                      "icons/undo-2.svg",
                                                      "icons/user.svg",
                                                      "icons/window-close.svg",
                                                      "icons/window-maximize.svg",
                                                      "icons/window-minimize.svg",
                                                      "icons/window-restore.svg"};

// Built at compile time by casting 0 to 105, so the enumerators must run from zero without gaps
// for each element to be a named icon. The size has to stay equal to that of kPaths, or path()
// would be asked for an index past its end or some icons would be left out of the list.
constexpr std::array<IconName, 106> kNames = [] {
  std::array<IconName, 106> names{};
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = static_cast<IconName>(i);
  return names;
}();

} // namespace

// The span points at a constant with static storage, so it stays valid for the whole run. Names
// come in the order of their values, which is also the order of the paths.
std::span<const IconName> all_icon_names() {
  return kNames;
}

// The index is not checked, so `name` must be a value from 0 to 105; a number cast to IconName
// from elsewhere has to be tested first. The view refers to a string literal and does not expire.
std::string_view path(IconName name) {
  return kPaths[static_cast<std::size_t>(name)];
}

// Settles the size in three steps, the later ones winning: the icon's style, the font size if that
// style names neither side, then size_. With a 14 pixel font and nothing set the icon is 14 by 14;
// if size_ comes to 20 pixels it is 20 by 20, whatever the style said.
uifw::Svg Icon::into_svg(const uifw::TextStyle& text_style, uifw::Pixels rem_size) && {
  uifw::Svg svg = uifw::svg().flex_shrink_0();
  // Must come before the tests below, which look at the merged style to see what is still unset.
  // Done later, the colour and size taken from the text would be filled in even where the icon has
  // its own.
  svg.style().refine(style_);
  // A reference into `svg`, so the assignments below change the element itself.
  uifw::StyleRefinement& s = svg.style();
  if (!s.text.color)
    s.text.color = text_style.color;
  // A style that sets just one side is left alone: a width of 30 pixels keeps its height unset
  // instead of being paired with the font size.
  if (!s.size.width && !s.size.height)
    s.size.width = s.size.height = uifw::Length(text_style.font_size_in_pixels(rem_size));
  // This overwrites both sides, including any set through the style, and so always gives a square.
  if (size_) {
    uifw::Pixels side = size_->to_pixels(rem_size);
    s.size.width = s.size.height = uifw::Length(side);
  }
  // A plain string is an asset path; the other alternative is the SVG content itself, held by a
  // shared pointer. Either is moved out, which leaves the icon without a usable source and is why
  // the method can only be called on an rvalue.
  if (auto* asset = std::get_if<std::string>(&source_))
    svg.path(std::move(*asset));
  else
    svg.data(std::move(std::get<std::shared_ptr<const std::string>>(source_)));
  if (transformation_)
    svg.with_transformation(*transformation_);
  return svg;
}

// The text style and rem size are read from the window at the time of the call, so the icon
// follows the text it is rendered in. Inside the method `*this` is an lvalue, so the explicit move
// is needed to call into_svg().
uifw::AnyElement Icon::render(uifw::Window& window, uifw::App&) && {
  return std::move(*this).into_svg(window.text_style(), window.rem_size());
}

} // namespace plume_component::icon
