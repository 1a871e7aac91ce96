// The per-window component state as a window meets it: present in windows opened after the
// kit's start-up and absent before, the rem size following the theme's font size, the theme's
// background and text colour on the root, and the client-side border around the whole window.
#include "kit_window.h"
#include "plume_component/plume_component.h"
#include "plume_component/root.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"
#include "uifw/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace uifw;
using plume_component::root::WindowState;
using plume_component::text::Text;
using plume_component::theme::Theme;
using plume_component::theme::ThemeMode;

namespace {

const Size<Pixels> kStateWindow{px(400), px(300)};

using Build = std::function<AnyElement(Window&, App&)>;

// The test platform with a recording platform; the kit is started when asked.
struct StartedKit {
  TestApp t;
  explicit StartedKit(bool start = true) {
    install_platform(t.app(), std::make_shared<RecordingPlatform>());
    if (start)
      plume_component::init(t.app());
  }
  App& cx() { return t.app(); }

  TestWindow open(Build build, std::optional<WindowDecorations> decorations = std::nullopt) {
    return open_root_window(t, std::move(build), kStateWindow, decorations);
  }
  std::optional<Entity<WindowState>> state_of(TestWindow& window) {
    return window.update([](Window& w, App& acx) { return WindowState::entity(w, acx); });
  }
};

AnyElement empty(Window&, App&) {
  return div().size_full();
}

bool same(const Rgba& a, const Rgba& b) {
  return std::abs(a.r - b.r) < 0.01f && std::abs(a.g - b.g) < 0.01f &&
         std::abs(a.b - b.b) < 0.01f && std::abs(a.a - b.a) < 0.01f;
}

TEST(WindowState, WindowsOpenedAfterTheKitStartsHaveOneEachAndOthersNone) {
  StartedKit kit(false);
  TestWindow before = kit.open(empty);
  plume_component::init(kit.cx());
  TestWindow after = kit.open(empty), second = kit.open(empty);

  EXPECT_FALSE(kit.state_of(before));
  ASSERT_TRUE(kit.state_of(after));
  ASSERT_TRUE(kit.state_of(second));
  EXPECT_NE(kit.state_of(after)->entity_id(), kit.state_of(second)->entity_id());

  // A plain window (not a kit root) has none either.
  TestWindow plain(
      kit.t, kit.cx().open_window(WindowOptions{kStateWindow, "plain"}, [](Window&, App& acx) {
        return acx.new_entity<input_test::Scene>(input_test::Scene{empty});
      }));
  EXPECT_FALSE(kit.state_of(plain));

  int updates = 0;
  const auto count = [&](WindowState&, Window&, Context<WindowState>&) { ++updates; };
  before.update([&](Window& w, App& acx) { WindowState::try_update(w, acx, count); });
  EXPECT_EQ(updates, 0);
  after.update([&](Window& w, App& acx) { WindowState::try_update(w, acx, count); });
  after.update([&](Window& w, App& acx) { WindowState::update(w, acx, count); });
  EXPECT_EQ(updates, 2);
}

TEST(WindowStateDeathTest, ReadingOrUpdatingAWindowWithoutStateStopsWithTheMessage) {
  const char* message = "component window state is missing; call plume_component::init before "
                        "plume_kit::open_window";
  EXPECT_DEATH(
      {
        StartedKit kit(false);
        TestWindow window = kit.open(empty);
        window.update([](Window& w, App& acx) { (void)WindowState::read(w, acx); });
      },
      message);
  EXPECT_DEATH(
      {
        StartedKit kit(false);
        TestWindow window = kit.open(empty);
        window.update([](Window& w, App& acx) {
          WindowState::update(w, acx, [](WindowState&, Window&, Context<WindowState>&) {});
        });
      },
      message);
}

TEST(WindowState, TheRemSizeFollowsTheThemesFontSizeFromTheNextFrame) {
  StartedKit kit;
  TestWindow window =
      kit.open([](Window&, App&) -> AnyElement { return div().id("box").w(rems(2)).h(rems(1)); });
  auto box_width = [&] {
    return window.update([](Window& w, App&) { return w.element_bounds_by_id("box")->size.width; });
  };
  EXPECT_EQ(box_width(), px(32));

  Theme::global_mut(kit.cx()).font_size = 20;
  window.update([](Window& w, App&) { w.refresh(); });
  window.run_until_parked();
  EXPECT_EQ(window.update([](Window& w, App&) { return w.rem_size(); }), px(20));
  EXPECT_EQ(box_width(), px(40));
}

// The root paints the theme's background behind a main view that paints nothing, and text in
// the main view takes the theme's text colour, in both themes.
TEST(WindowState, TheRootTakesTheThemesBackgroundAndTextColour) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    SCOPED_TRACE(mode == ThemeMode::Light ? "light" : "dark");
    StartedKit kit;
    Theme::change(mode, nullptr, kit.cx());
    TestWindow window = kit.open([](Window&, App&) -> AnyElement {
      return div().size_full().p(px(8)).child(Text("Workbench"));
    });
    const Theme& theme = Theme::global(kit.cx());
    Image image = window.update([](Window& w, App&) { return w.capture_image(); });
    EXPECT_TRUE(same(image.pixel(300, 200), theme.colors.background.to_rgba()));

    std::vector<GlyphRun> runs = window.update([](Window& w, App&) {
      std::vector<GlyphRun> out;
      for (const GlyphRun* run : w.scene().primitives<GlyphRun>())
        out.push_back(*run);
      return out;
    });
    ASSERT_FALSE(runs.empty());
    for (const GlyphRun& run : runs)
      EXPECT_EQ(run.color, theme.colors.foreground);
    window.update([&](Window& w, App&) {
      TextSystem& fonts = w.text_system().text_system();
      Font font;
      font.family = theme.font_family;
      EXPECT_EQ(fonts.family_name(runs.front().font_id), fonts.resolved_family(font));
    });
  }
}

// The border wraps the whole root: under the window's own decorations its resize zones lie
// over the content; under the desktop's there are none.
TEST(WindowState, TheClientSideBorderWrapsTheRoot) {
  StartedKit kit;
  WindowDecorations client;
  client.kind = WindowDecorations::Kind::Client;
  TestWindow drawn_by_us = kit.open(empty, client), drawn_by_desktop = kit.open(empty);
  auto zone = [](TestWindow& window) {
    return window.update([](Window& w, App&) { return w.element_bounds_by_id("resize-left"); });
  };
  ASSERT_TRUE(zone(drawn_by_us));
  EXPECT_EQ(zone(drawn_by_us)->size.width, px(8));
  EXPECT_FALSE(zone(drawn_by_desktop));
}

} // namespace
