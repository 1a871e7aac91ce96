// "placement": overlays placed by the kit's Positioner. An anchor with a panel on each of its
// four sides; eight points each with a panel attached by one anchor corner; a crowded corner of
// the window where panels flip to the side with room or are pushed back inside; and a popup
// under its trigger, opened by the script's click.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/popup.h"
#include "plume_base/positioner.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::popup::popup;
using plume_base::positioner::OverlayAlign;
using plume_base::positioner::OverlaySide;
using plume_base::positioner::Positioner;
using plume_component::theme::Theme;
namespace styled = plume_component::styled;

// Builds one page out of four independent groups of overlays. PlacementPage::render() makes the
// surface and passes it by reference to four_sides(), corners(), crowded_corner() and menu(),
// which append their pieces to it. Fixed pieces go through rect() and at(), while floating panels
// are handed to a Positioner together with an anchor or a point. The only state that changes is
// menu_open: a click on the trigger flips it and asks for a new render, which then adds or leaves
// out the popup's content. The names from side_name() and corner_name() serve both as visible text
// and as parts of element ids.
Bounds<Pixels> rect(float x, float y, float w, float h) {
  return {{px(x), px(y)}, {px(w), px(h)}};
}

// Pieces are placed at fixed window coordinates (the page surface starts at the window's
// origin), so the Positioners can be given their anchors while the page renders.
Div at(Bounds<Pixels> r, Div d) {
  // Position and size both come from `r`, so a size set on `d` beforehand is replaced.
  return std::move(d).absolute().left(r.origin.x).top(r.origin.y).w(r.size.width).h(r.size.height);
}

// Draws the box at the same rectangle that the caller gives to the Positioner; the two must agree,
// or the panel will seem to hang beside nothing. The label is copied, so the view need not outlive
// the call.
Div anchor_box(const Theme& theme, std::string id, Bounds<Pixels> r, std::string_view label) {
  return at(r, div()
                   .id(std::move(id))
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .whitespace_nowrap()
                   .rounded(px(theme.radius))
                   .bg(theme.colors.primary_background)
                   .text_color(theme.colors.primary_foreground)
                   .child(text(std::string(label))));
}

// A floating panel in the popover look: a small caption (if any) over a text.
Div panel(const Theme& theme, App& cx, std::string id, std::string_view title,
          std::string_view body) {
  // The panel sets no width or height: its texts, kept on one line, and the padding decide the
  // size the Positioner has to place.
  Div d = div().id(std::move(id)).flex_col().gap(px(2)).px(px(10)).py(px(6)).whitespace_nowrap();
  // Without a title the caption row is left out altogether, so no gap remains above the body;
  // corners() uses it that way.
  if (!title.empty())
    d.child(div()
                .text_size(px(11))
                .text_color(theme.colors.muted_foreground)
                .child(text(std::string(title))));
  d.child(text(std::string(body)));
  // The border is set after popover_style(), on top of whatever look that gives.
  return styled::popover_style(std::move(d), cx).border_1().border_color(theme.colors.border);
}

// The results are string literals, so views of them stay valid for good. They also end up in ids
// such as "side-Top".
const char* side_name(OverlaySide side) {
  switch (side) {
  case OverlaySide::Top:
    return "Top";
  case OverlaySide::Bottom:
    return "Bottom";
  case OverlaySide::Left:
    return "Left";
  case OverlaySide::Right:
    return "Right";
  }
  // Reached only by a value that matches none of the cases; with no default label, a compiler can
  // warn when a new side is not handled.
  return "";
}

// These texts are part of the ids too: kit_placement() probes "point-TopLeft" and
// "point-RightCenter", so a change of wording here has to be made there as well.
const char* corner_name(AnchorCorner corner) {
  switch (corner) {
  case AnchorCorner::TopLeft:
    return "TopLeft";
  case AnchorCorner::TopRight:
    return "TopRight";
  case AnchorCorner::BottomLeft:
    return "BottomLeft";
  case AnchorCorner::BottomRight:
    return "BottomRight";
  case AnchorCorner::TopCenter:
    return "TopCenter";
  case AnchorCorner::BottomCenter:
    return "BottomCenter";
  case AnchorCorner::LeftCenter:
    return "LeftCenter";
  case AnchorCorner::RightCenter:
    return "RightCenter";
  }
  return "";
}

// Holds a bare pointer to the messages it was built with, so they have to outlive the page.
struct PlacementPage {
  const kelmo::i18n::Messages* messages;
  bool menu_open = false;

  // An anchor in the middle of room on every side, with a panel on each.
  void four_sides(Div& page, const Theme& theme, App& cx) const {
    const kelmo::i18n::Messages& m = *messages;
    // Covers 150 to 290 across and 240 to 280 down. With the gap of 8, the right panel should
    // start at x = 298 and the lower one at y = 288.
    const Bounds<Pixels> anchor = rect(150, 240, 140, 40);
    page.child(at(rect(24, 80, 360, 20), caption(theme, "Beside an anchor, gap 8")));
    page.child(anchor_box(theme, "anchor-sides", anchor, m.common.workbench));
    const std::array<std::pair<OverlaySide, std::string_view>, 4> sides = {{
        {OverlaySide::Top, m.common.history},
        {OverlaySide::Bottom, m.common.compare},
        {OverlaySide::Left, m.common.inbox},
        {OverlaySide::Right, m.common.ai},
    }};
    // The side's name is the panel's small caption and the translated text its body, so each panel
    // shows which side it was asked to take.
    for (const auto& [side, label] : sides)
      page.child(Positioner::anchored(anchor).side(side).gap(px(8)).child(
          panel(theme, cx, fmt::format("side-{}", side_name(side)), side_name(side), label)));
  }

  // Eight points, each with a panel attached by one corner.
  void corners(Div& page, const Theme& theme, App& cx) const {
    page.child(at(rect(440, 80, 560, 20), caption(theme, "At a point, by each anchor corner")));
    // Four columns of 200 and two rows of 150 take up 440 to 1240 across and 110 to 410 down.
    constexpr float kCellW = 200, kCellH = 150, kLeft = 440, kTop = 110;
    // The cast below relies on the eight enumerators having the values 0 to 7; another corner
    // would need a higher limit and a place in the grid.
    for (uint8_t i = 0; i < 8; ++i) {
      const auto corner = static_cast<AnchorCorner>(i);
      // The remainder picks the column and the quotient the row: i = 5 gives column 1, row 1, so
      // the cell starts at (640, 260) and its centre is (740, 335).
      const Bounds<Pixels> cell =
          rect(kLeft + kCellW * (i % 4), kTop + kCellH * (i / 4), kCellW, kCellH);
      const Point<Pixels> point = cell.center();
      // The outline is drawn 4 pixels inside the cell, which leaves 8 between neighbours. The
      // point is still the centre of the full cell, and the inset does not move it.
      page.child(at(cell.inset(Edges<Pixels>::all(px(4))),
                    div().rounded(px(theme.radius)).border_1().border_color(theme.colors.border)));
      page.child(Positioner::at_point(point, corner)
                     .child(panel(theme, cx, fmt::format("corner-{}", corner_name(corner)), "",
                                  corner_name(corner))));
      // The point, drawn over the panel's attached corner.
      page.child(at(Bounds<Pixels>::centered_at(point, {px(7), px(7)}),
                    div()
                        .id(fmt::format("point-{}", corner_name(corner)))
                        .rounded_full()
                        .bg(theme.colors.primary_background)));
    }
  }

  // The window's bottom-right corner: below has no room (flipped above), right has no room
  // (flipped left), and a wide panel centred over its anchor is pushed back inside.
  void crowded_corner(Div& page, const Theme& theme, App& cx, Size<Pixels> window) const {
    const kelmo::i18n::Messages& m = *messages;
    // Everything in this group is measured back from the window's far edges, so it follows the
    // window's size, while the other groups stay at fixed coordinates.
    const float right = window.width.value, bottom = window.height.value;
    page.child(at(rect(right - 420, bottom - 320, 400, 20),
                  caption(theme, "A crowded corner: flipped, then pushed inside")));
    // `id` names the panel, and with "anchor-" in front also its anchor box. `side` is the side
    // asked for, not necessarily the one the panel ends up on.
    struct Crowded {
      const char* id;
      Bounds<Pixels> anchor;
      OverlaySide side;
      std::string_view body;
    };
    // The first anchor ends 8 pixels above the window's bottom and the second 8 pixels before its
    // right edge, so the gap alone uses up the room on the wanted side. The third is centred 70
    // pixels from the right edge, so a centred panel wider than 140 would stick out.
    const Crowded crowded[] = {
        {"flip-below", rect(right - 300, bottom - 40, 120, 32), OverlaySide::Bottom,
         m.settings.notifications},
        {"flip-right", rect(right - 48, bottom - 150, 40, 32), OverlaySide::Right,
         m.settings.privacy},
        {"clamp-top", rect(right - 120, bottom - 250, 100, 32), OverlaySide::Top,
         m.common.click_to_open_in_browser},
    };
    // Box and Positioner take the same anchor. The panel's caption, such as "Bottom wanted", keeps
    // the requested side readable after a flip.
    for (const Crowded& c : crowded) {
      page.child(anchor_box(theme, std::string("anchor-") + c.id, c.anchor, side_name(c.side)));
      page.child(
          Positioner::anchored(c.anchor)
              .side(c.side)
              .align(OverlayAlign::Center)
              .gap(px(8))
              .child(panel(theme, cx, c.id, fmt::format("{} wanted", side_name(c.side)), c.body)));
    }
  }

  // A trigger whose popup lists a few commands; a click opens and closes it.
  void menu(Div& page, const Theme& theme, Context<PlacementPage>& cx) {
    const kelmo::i18n::Messages& m = *messages;
    page.child(at(rect(24, 430, 360, 20), caption(theme, "A popup under its trigger")));
    // The trigger is built on every render, open or not, so the script can find it by its id.
    auto trigger = div()
                       .id("menu-trigger")
                       .flex_row()
                       .items_center()
                       .h(px(32))
                       .px(px(14))
                       .whitespace_nowrap()
                       .rounded(px(theme.radius))
                       .border_1()
                       .border_color(theme.colors.input_border)
                       .bg(theme.colors.secondary_background)
                       .text_color(theme.colors.secondary_foreground)
                       .cursor_pointer()
                       .child(text(std::string(m.menu.file)))
                       .on_click([page = cx.weak_entity()](const ClickEvent&, Window&, App& app) {
                         // `page` here is the weak handle from the capture, not the Div of the
                         // enclosing method. The change goes through update() because the listener
                         // runs after this render, when `this` is not at hand.
                         page.update(app, [](PlacementPage& p, Context<PlacementPage>& c) {
                           p.menu_open = !p.menu_open;
                           // Asks for a new render; the flag alone would not change what is drawn.
                           c.notify();
                         });
                       });
    auto menu_popup = popup("menu").gap(px(4)).trigger(std::move(trigger));
    // Content is given to the popup only while it is open. The rows are plain text without click
    // handlers, so only the trigger changes the state.
    if (menu_open) {
      Div items = div().id("menu-panel").flex_col().w(px(220)).p(px(4)).whitespace_nowrap();
      for (std::string_view item :
           {m.menu.open_repository, m.menu.clone_repository, m.menu.close_window, m.menu.settings})
        items.child(div().px(px(8)).py(px(5)).rounded(px(4)).child(text(std::string(item))));
      menu_popup.content(
          styled::popover_style(std::move(items), cx).border_1().border_color(theme.colors.border));
    }
    // The box is 32 high like the trigger, and the popup's content is placed from there.
    page.child(at(rect(24, 460, 200, 32), div().child(std::move(menu_popup))));
  }

  AnyElement render(Window& window, Context<PlacementPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div page = surface(theme, "placement-page")
                   .child(heading(theme, "Placement",
                                  "overlays beside an anchor, at a point, and kept inside the "
                                  "window"));
    four_sides(page, theme, cx);
    corners(page, theme, cx);
    // Only this group needs the window's size, read anew on each render.
    crowded_corner(page, theme, cx, window.viewport_size());
    menu(page, theme, cx);
    return page;
  }
};

} // namespace

// The page starts with its popup closed, so the script's single click on the trigger opens it; a
// second click would close it again. The probes name two of the dots drawn by corners(), which
// have the primary background colour.
Page kit_placement() {
  return Page{
      .name = "placement",
      .description = "panels beside an anchor, at a point by each corner, flipped and clamped "
                     "in a crowded corner, and an open popup",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        return cx.new_entity<PlacementPage>(PlacementPage{&messages});
      },
      .script = [](TestWindow& window) { window.simulate_click(window.center_of("menu-trigger")); },
      .probes = {{"point-TopLeft", "primary.background"},
                 {"point-RightCenter", "primary.background"}},
  };
}

} // namespace kelmo_gallery::page
