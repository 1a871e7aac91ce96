// The filter drop-down, the navigation button and the panel button, clicked and hovered.
#include <gtest/gtest.h>

#include "gui/kit_scene.h"
#include "kelmo/views/common.h"
#include "uifw/elements/div.h"
#include "window_probe.h"

namespace {

using namespace std::chrono_literals;
using kelmo::views::common::DropdownColours;
using kelmo::views::common::filter_dropdown;
using kelmo::views::common::nav_btn;
using kelmo::views::common::panel_btn;
using plume_component::theme::Theme;
using uifw::ElementId;
using uifw::px;

// The values differ from one another, so a fill or chevron that equals one of them shows which
// entry the drop-down painted with.
const DropdownColours kColours{
    .text = uifw::rgb(0x111111).to_hsla(),
    .chevron = uifw::rgb(0x2255aa).to_hsla(),
    .border = uifw::rgb(0xcccccc).to_hsla(),
    .background = uifw::rgb(0xf0f0f0).to_hsla(),
    .hover_background = uifw::rgb(0xd0e0ff).to_hsla(),
};

// The fill of the last quad painted over `at` (the topmost background there).
std::optional<uifw::Hsla> fill_at(KitScene& s, uifw::Point<uifw::Pixels> at) {
  return kelmo_test::fill_at(*s.window, at);
}

TEST(FilterDropdown, TheChevronSaysWhetherItIsOpenAndAClickReachesTheHandler) {
  bool open = false;
  int clicks = 0;
  // The closure holds `open` by reference and reads it anew at each render, so one scene can show
  // both the closed and the open form.
  KitScene s([&](uifw::Window&, uifw::App&) -> uifw::AnyElement {
    return uifw::div().p(px(20)).flex().child(
        filter_dropdown(ElementId("graph-branch-dd"), "All branches", open, kColours,
                        [&](const uifw::ClickEvent&, uifw::Window&, uifw::App&) {
                          open = !open;
                          ++clicks;
                        }));
  });
  // Looks the sprite up again at each call, because the click below changes which icon is painted.
  auto chevron = [&] { return s.sprites().at(0); };
  EXPECT_EQ(chevron().key, "lucide/chevron-right.svg");
  EXPECT_EQ(chevron().color, kColours.chevron);
  EXPECT_FLOAT_EQ(chevron().bounds.size.width.value, 12.0f);
  // Taken once and used for both fills: first with the pointer not yet moved there, then hovered.
  const auto centre = s.window->center_of(ElementId("graph-branch-dd"));
  EXPECT_EQ(fill_at(s, centre), kColours.background);
  s.move_to(ElementId("graph-branch-dd"));
  EXPECT_EQ(fill_at(s, centre), kColours.hover_background);

  s.click(ElementId("graph-branch-dd"));
  // `open` is a plain local that the scene does not watch, so the notify asks for the new render
  // in which the chevron is chosen again.
  s.scene->update(s.cx(), [](input_test::Scene&, auto& c) { c.notify(); });
  s.window->run_until_parked();
  // The exact count matters: a handler run twice would flip `open` back to false.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(chevron().key, "lucide/chevron-down.svg");
}

TEST(NavBtn, ItsIconInTheGivenColourAndAClickReachesTheHandler) {
  int clicks = 0;
  const uifw::Hsla colour = uifw::rgb(0x445566).to_hsla();
  const uifw::Hsla hover = uifw::rgb(0xe0e0e0).to_hsla();
  KitScene s([&](uifw::Window&, uifw::App&) -> uifw::AnyElement {
    return uifw::div().p(px(20)).flex().child(
        nav_btn(ElementId("graph-next"), "chevron-down", colour, hover,
                [&](const uifw::ClickEvent&, uifw::Window&, uifw::App&) { ++clicks; }));
  });
  // Stops the test here if the icon is missing, since the lines below index the first sprite.
  ASSERT_EQ(s.sprites().size(), 1u);
  EXPECT_EQ(s.sprites()[0].key, "lucide/chevron-down.svg");
  EXPECT_EQ(s.sprites()[0].color, colour);
  EXPECT_FLOAT_EQ(s.sprites()[0].bounds.size.width.value, 14.0f);
  s.move_to(ElementId("graph-next"));
  EXPECT_EQ(fill_at(s, s.window->center_of(ElementId("graph-next"))), hover);
  s.click(ElementId("graph-next"));
  EXPECT_EQ(clicks, 1);
}

TEST(PanelBtn, HoverBrightensItAndOnlyAGivenTextBecomesATooltip) {
  // Each pass builds its own scene and counter, so no hover, tooltip or click carries over from
  // one to the other.
  for (bool with_tooltip : {true, false}) {
    int clicks = 0;
    KitScene s([&](uifw::Window&, uifw::App& cx) -> uifw::AnyElement {
      std::optional<std::string> tip;
      if (with_tooltip)
        tip = "Show files & changes";
      // Unlike the two helpers above, this one takes no handler; it is chained onto the element
      // returned.
      return uifw::div().p(px(40)).flex().child(
          panel_btn(ElementId("files-expand"), "panel-right", tip, cx)
              .on_click([&](const uifw::ClickEvent&, uifw::Window&, uifw::App&) { ++clicks; }));
    });
    const Theme& theme = Theme::global(s.cx());
    const auto centre = s.window->center_of(ElementId("files-expand"));
    ASSERT_EQ(s.sprites().size(), 1u);
    EXPECT_EQ(s.sprites()[0].key, "lucide/panel-right.svg");
    EXPECT_EQ(s.sprites()[0].color, theme.colors.muted_foreground);
    EXPECT_FLOAT_EQ(s.sprites()[0].bounds.size.width.value, 16.0f);

    s.move_to(ElementId("files-expand"));
    EXPECT_EQ(s.sprites()[0].color, theme.colors.foreground);
    EXPECT_EQ(fill_at(s, centre), theme.colors.accent_background);
    s.wait(700ms); // the show delay, then the fade-in
    // The button's own content is an icon, painted as a sprite, so without a tip the expected text
    // is empty.
    EXPECT_TRUE(s.painted_text_is(with_tooltip ? "Show files & changes" : ""));

    // The padding puts the button near the top left corner, far from this point, so the move ends
    // the hover.
    s.window->simulate_mouse_move(input_test::pt(390, 290));
    s.wait(400ms);
    EXPECT_EQ(s.sprites()[0].color, theme.colors.muted_foreground);
    // Checks just that the hover fill is gone, whatever is painted there instead.
    EXPECT_NE(fill_at(s, centre), theme.colors.accent_background);
    s.click(ElementId("files-expand"));
    EXPECT_EQ(clicks, 1);
  }
}

} // namespace
