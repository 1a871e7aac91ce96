// "icons": every icon of the kit in its order, drawn at 1.5 rem in the page's text colour with
// its file name below.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_component/icon.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_component::icon::all_icon_names;
using plume_component::icon::Icon;
using KitSize = plume_component::sizing::Size;
using plume_component::theme::Theme;

// The file name of the icon: its path without "icons/" and ".svg".
std::string file_name(plume_component::icon::IconName name) {
  std::string_view p = path(name);
  // "icons/" has six characters and ".svg" has four, so `icons/search.svg` becomes `search`. Both
  // cuts are made blind: `remove_prefix` and `remove_suffix` are undefined on a view shorter than
  // the cut, so each icon path has to carry both parts.
  p.remove_prefix(6);
  p.remove_suffix(4);
  return std::string(p);
}

// Holds no state: the grid is built anew from the kit's icon table on each render, so an icon
// added to `all_icon_names` appears here without a change to this page.
struct IconsPage {
  AnyElement render(Window&, Context<IconsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // The cells have a fixed width, so the wrapping alone decides how many fit in a row; with 58
    // px cells and the 4 px vertical gap, rows follow each other every 62 px.
    Div grid = div().flex_row().flex_wrap().gap_y(px(4));
    int i = 0;
    for (auto name : all_icon_names()) {
      // The counter gives each cell its own id ("icon" with 0, 1, 2 and so on) in the table's
      // order. The icon sets no colour and so takes the one around it, while the name below sets
      // the muted colour for itself.
      grid.child(div()
                     .id(ElementId("icon", i++))
                     .w(px(123))
                     .h(px(58))
                     .flex_col()
                     .items_center()
                     .gap(px(6))
                     .child(Icon::build(name).with_size(KitSize::Large))
                     .child(div()
                                .whitespace_nowrap()
                                .text_size(px(11))
                                .text_color(theme.colors.muted_foreground)
                                .child(text(file_name(name)))));
    }
    return surface(theme, "icons-page")
        .child(heading(theme, "Icons", "106 icons drawn in the colour of the text around them"))
        .child(std::move(grid));
  }
};

} // namespace

Page kit_icons() {
  return Page{
      .name = "icons",
      .description = "every icon of the kit, in the text colour, with its name",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return cx.new_entity<IconsPage>(IconsPage{});
      },
      .script = {},
      .probes = {{"icons-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
