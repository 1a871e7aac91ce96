// Icons as a user sees them: every named icon found in the kit's store and drawn, sized from the
// text around it or from the kit's size scale, and tinted with the text colour in both themes.
#include "kit_window.h"
#include "plume_component/icon.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>

using namespace uifw;
using plume_component::icon::all_icon_names;
using plume_component::icon::Icon;
using plume_component::icon::IconName;
using KitSize = plume_component::sizing::Size;
using plume_component::theme::Theme;
using plume_component::theme::ThemeMode;
using plume_kit_assets::native_assets::Assets;

namespace {

// A missing element is recorded as a failure but does not stop the test: the caller goes on with
// an empty rectangle. Both loops below that use this therefore still report on the remaining
// cases.
Bounds<Pixels> bounds_of(KitWindow& w, const ElementId& id) {
  auto b = w.update([&](Window& win, App&) { return win.element_bounds_by_id(id); });
  EXPECT_TRUE(b.has_value()) << id.to_string();
  return b.value_or(Bounds<Pixels>{});
}

// The brightest pixel (mean of r, g, b) and how many pixels differ from the corner's colour.
struct Ink {
  // Mean of r, g and b, taken over the whole box, ground included. On a light ground it is high
  // whatever the icon's colour.
  float brightest = 0;
  int marked = 0;
};
// The pixel in the box's top left corner is taken as the ground, so the box needs a margin there
// that the drawing does not reach. The theme test below gives its boxes 4 px of padding for this.
Ink ink_in(const Image& image, Bounds<Pixels> b) {
  Ink ink;
  Rgba ground =
      image.pixel(static_cast<uint32_t>(b.left().value), static_cast<uint32_t>(b.top().value));
  // The start is cut to a whole pixel and the end is compared as a fraction, so a box from 4.5 to
  // 8.5 covers pixels 4 to 8.
  for (auto y = static_cast<uint32_t>(b.top().value); y < b.bottom().value; ++y)
    for (auto x = static_cast<uint32_t>(b.left().value); x < b.right().value; ++x) {
      Rgba p = image.pixel(x, y);
      ink.brightest = std::max(ink.brightest, (p.r + p.g + p.b) / 3);
      // The three channel differences are summed: a grey 0.2 away from the ground adds up to 0.6
      // and is marked, one 0.05 away adds up to 0.15 and is not.
      if (std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 0.3f)
        ++ink.marked;
    }
  return ink;
}

} // namespace

TEST(IconName, NamesFilesInUpperCamelCaseEachPathInTheStore) {
  EXPECT_EQ(path(IconName::ALargeSmall), "icons/a-large-small.svg");
  EXPECT_EQ(path(IconName::Building2), "icons/building-2.svg");
  EXPECT_EQ(path(IconName::Redo2), "icons/redo-2.svg");
  EXPECT_EQ(path(IconName::WindowRestore), "icons/window-restore.svg");
  // A set, so two names that share a file collapse into one entry and the count at the end comes
  // out short.
  std::set<std::string> paths;
  for (IconName name : all_icon_names()) {
    EXPECT_TRUE(Assets::get(path(name))) << path(name);
    paths.emplace(path(name));
  }
  // Has to change together with the list of names: one more icon makes it 107.
  EXPECT_EQ(paths.size(), 106u);
}

TEST(Icon, TakesItsSizeFromTheTextOrTheSizeScaleOrItsOwnStyle) {
  struct Case {
    const char* what;
    // A function rather than an icon, so each run of the window's builder makes its own element.
    std::function<Icon()> icon;
    float text_px;
    float width, height;
  };
  const std::vector<Case> cases = {
      {"no size in 14 px text", [] { return Icon::build(IconName::Check); }, 14, 14, 14},
      {"Large at rem 16", [] { return Icon::build(IconName::Check).with_size(KitSize::Large); }, 14,
       24, 24},
      {"XSmall at rem 16", [] { return Icon::build(IconName::Check).with_size(KitSize::XSmall); },
       14, 12, 12},
      {"20 px", [] { return Icon::build(IconName::Check).with_size(KitSize::px(20)); }, 14, 20, 20},
      {"own width, no size", [] { return Icon::build(IconName::Check).w(px(30)); }, 14, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The box has no padding and a single child, and both divs align to the start so that nothing
    // is stretched. The size measured on the box is thus the icon's own.
    KitWindow w([&](Window&, App&) -> AnyElement {
      return div().items_start().child(
          div().id("box").flex().items_start().text_size(px(c.text_px)).child(c.icon()));
    });
    EXPECT_EQ(bounds_of(w, "box").size, (uifw::Size<Pixels>{px(c.width), px(c.height)}));
  }
}

// At 24 px plus 4 px of padding on both sides an icon takes 32 px, so 20 fit in a row of 640 px
// and the 106 icons need six rows, 192 of the 400 px. A much longer list would need a taller
// window, since the check reads captured pixels.
TEST(Icon, EveryNamedIconDrawsInTheTextColourInBothThemes) {
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    SCOPED_TRACE(mode == ThemeMode::Light ? "light" : "dark");
    KitWindow w(
        [](Window&, App& cx) -> AnyElement {
          const Theme& theme = Theme::global(cx);
          Div grid = div()
                         .size_full()
                         .flex_row()
                         .flex_wrap()
                         .content_start()
                         .bg(theme.colors.background)
                         .text_color(theme.colors.foreground)
                         .text_size(px(24));
          int i = 0;
          // The ids number the icons in list order; the checking loop below counts the same list
          // from 0 again to find each box.
          for (IconName name : all_icon_names())
            grid.child(div().id(ElementId("icon", i++)).p(px(4)).child(Icon::build(name)));
          return grid;
        },
        mode, {px(640), px(400)});
    Image image = w.update([](Window& win, App&) { return win.capture_image(); });
    const bool dark = mode == ThemeMode::Dark;
    int i = 0;
    for (IconName name : all_icon_names()) {
      Ink ink = ink_in(image, bounds_of(w, ElementId("icon", i++)));
      EXPECT_GT(ink.marked, 8) << path(name) << " draws something";
      // "dash" and the window glyphs once drew black on black here.
      if (dark) {
        // Checked in the dark theme alone, because in the light one the background itself would
        // pass.
        EXPECT_GT(ink.brightest, 0.7f) << path(name) << " is light on the dark background";
      }
    }
  }
}
