// The application's own assets: its icons answered by path before the kit's store, the icon of
// its windows, and the theme sync that keeps the colour tokens in step with the appearance.
#include <gtest/gtest.h>

#include "kelmo/app/assets.h"
#include "kelmo/app/theme.h"
#include "kelmo/views/tokens.h"
#include "kelmo_test/input_harness.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "plume_kit_assets/native_assets.h"
#include "uifw/platform.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using kelmo::app::KelmoAssets;
using plume_component::theme::Theme;
using plume_component::theme::ThemeMode;

// The two fields are kept apart because a missing asset does not always come with a message: an
// empty path gives neither bytes nor an error.
struct Loaded {
  std::shared_ptr<const std::string> bytes;
  std::string error;
};

Loaded load(std::string_view path) {
  Loaded out;
  // A new source for each call, so no result can depend on an earlier load.
  out.bytes = KelmoAssets().load(path, &out.error);
  return out;
}

TEST(KelmoAssets, OwnIconsByExactPathEverythingElseFromTheKit) {
  Loaded x = load("lucide/x.svg");
  ASSERT_TRUE(x.bytes);
  // The closing quote is part of the search, so an icon whose name merely starts with "x" does not
  // match.
  EXPECT_NE(x.bytes->find("lucide-x\""), std::string::npos);
  EXPECT_EQ(x.error, "");

  // The kit's own close icon is a different file; its paths still reach the kit.
  Loaded folder = load("icons/folder.svg");
  ASSERT_TRUE(folder.bytes);
  // Compared byte for byte with the kit's copy, which shows that the path was passed on and the
  // content left alone.
  EXPECT_EQ(*folder.bytes, plume_kit_assets::native_assets::Assets::get("icons/folder.svg")->data);

  // Near misses of an own path, and the logo (not an icon), go to the kit and fail there.
  for (std::string_view path :
       {"lucide/X.svg", "lucide/x.svg ", "lucide/x", "logo.svg", "lucide/LICENSE"}) {
    // Paths are matched exactly: another case, a trailing space or a missing extension is a miss.
    // The message repeats the path as it was given, space included.
    Loaded miss = load(path);
    EXPECT_FALSE(miss.bytes) << path;
    EXPECT_EQ(miss.error, "could not find asset at path \"" + std::string(path) + "\"") << path;
  }
  Loaded empty = load("");
  EXPECT_FALSE(empty.bytes);
  EXPECT_EQ(empty.error, "");

  // The application's own icons can be loaded but are not listed; a listing holds what the kit
  // has.
  EXPECT_TRUE(KelmoAssets().list("lucide/").empty());
  EXPECT_EQ(KelmoAssets().list("icons/"), plume_kit_assets::native_assets::Assets().list("icons/"));
}

TEST(KelmoAssets, SeventyEightLineIconsShortestNameFirst) {
  auto names = kelmo::app::icon_names();
  // An assertion, because the lines below read the first, second and last name.
  ASSERT_EQ(names.size(), 78u);
  EXPECT_EQ(names.front(), "x");
  EXPECT_EQ(names[1], "bot");
  EXPECT_EQ(names.back(), "message-circle-question-mark");
  for (std::string_view name : names) {
    // Each name must also work as a path, so the list of names and the stored files cannot drift
    // apart unnoticed.
    Loaded icon = load("lucide/" + std::string(name) + ".svg");
    ASSERT_TRUE(icon.bytes) << name;
    // Line icons in the colour of the text around them.
    for (std::string_view attribute :
         {"viewBox=\"0 0 24 24\"", "fill=\"none\"", "stroke=\"currentColor\"", "stroke-width=\"2\"",
          "stroke-linecap=\"round\"", "stroke-linejoin=\"round\""})
      EXPECT_NE(icon.bytes->find(attribute), std::string::npos) << name << " " << attribute;
  }
}

// Reads four bytes, the highest first; the caller makes sure they exist. The cast matters where
// char is signed: a byte of 0x80 or more would otherwise be sign-extended and overwrite the higher
// bits. The bytes 0, 0, 2, 0 give 2 * 256 = 512.
uint32_t big_endian(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

TEST(DockIcon, TheLogoAsA512PixelRgbaPngBecomesTheWindowsIcon) {
  std::string_view png = kelmo::app::logo_png();
  // A PNG starts with 8 bytes of signature and a header chunk of 25 (length 4, type 4, data 13,
  // checksum 4), 33 in all, so the reads below stay in range.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // Width and height are the first two fields of the header data, which begins at 8 + 4 + 4 = 16.
  EXPECT_EQ(big_endian(png, 16), 512u);
  EXPECT_EQ(big_endian(png, 20), 512u);
  EXPECT_EQ(png[24], 8); // bits per channel
  EXPECT_EQ(png[25], 6); // RGBA

  const std::string size = std::to_string(png.size());
  input_test::Harness h([](uifw::Window&, uifw::App&) -> uifw::AnyElement { return uifw::div(); });
  // No desktop to take it: said, and nothing else happens.
  testing::internal::CaptureStderr();
  kelmo::app::set_dock_icon(h.cx());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dock-icon] NSImage 创建失败(" + size + " bytes)\n");

  // The same application gets a platform now, so the second call also shows that the earlier
  // failure is not remembered.
  auto platform = std::make_shared<uifw::RecordingPlatform>();
  uifw::install_platform(h.cx(), platform);
  testing::internal::CaptureStderr();
  kelmo::app::set_dock_icon(h.cx());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dock-icon] 已设置 Dock 图标(" + size + " bytes)\n");
  // The view carries its length, so the copy keeps the zero bytes of the image and the comparison
  // covers all of it.
  EXPECT_EQ(platform->app_icon, std::string(png));
}

// KELMO_THEME for the length of a test.
class ThemeVariable {
public:
  explicit ThemeVariable(const char* value) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("KELMO_THEME"))
      old_ = old;
    setenv("KELMO_THEME", value, 1);
  }
  ~ThemeVariable() {
    // A variable that was unset is removed again and not left empty; the optional keeps the two
    // cases apart.
    if (old_)
      setenv("KELMO_THEME", old_->c_str(), 1);
    else
      unsetenv("KELMO_THEME");
  }

private:
  std::optional<std::string> old_;
};

struct ThemedApp {
  std::shared_ptr<uifw::RecordingPlatform> platform = std::make_shared<uifw::RecordingPlatform>();
  std::optional<uifw::Hsla> drawn_ai;
  // Records the colour that a frame really used, so a test can tell a redraw with new tokens from
  // a flag that merely changed.
  input_test::Harness h{[this](uifw::Window&, uifw::App&) -> uifw::AnyElement {
    drawn_ai = kelmo::views::tokens::ai();
    return uifw::div();
  }};

  ThemedApp() {
    plume_component::init(h.cx());
    uifw::install_platform(h.cx(), platform);
  }
  // The flag is global to the process; left on, it would make the next test start dark.
  ~ThemedApp() { kelmo::views::tokens::DARK = false; }
  void desktop(uifw::WindowAppearance appearance) {
    platform->change_settings({.appearance = appearance});
  }
  // The parking lets the frame that follows the sync be drawn, so drawn_ai is up to date on
  // return.
  void sync() {
    kelmo::app::sync_theme(nullptr, h.cx());
    h.window.run_until_parked();
  }
  ThemeMode mode() { return Theme::global(h.cx()).mode; }
};

TEST(SyncTheme, AFixedDarkHoldsOnALightDesktopAndTheTokensFlipOnTheNextFrame) {
  ThemeVariable fixed("dark");
  ThemedApp app;
  EXPECT_EQ(app.drawn_ai, uifw::rgb(0x7c3aed).to_hsla()); // light before the first sync
  app.sync();
  EXPECT_EQ(app.mode(), ThemeMode::Dark);
  EXPECT_TRUE(kelmo::views::tokens::DARK);
  EXPECT_EQ(app.drawn_ai, uifw::rgb(0xa78bfa).to_hsla());

  // The desktop goes dark and back to light, so the sync has real changes behind it and must still
  // keep the fixed mode.
  app.desktop(uifw::WindowAppearance::Dark);
  app.desktop(uifw::WindowAppearance::Light);
  app.sync();
  EXPECT_EQ(app.mode(), ThemeMode::Dark);
}

TEST(SyncTheme, AnyOtherValueFollowsTheDesktop) {
  // Only the exact lower-case words fix the mode; another case, a trailing space or an empty value
  // leaves it to the desktop. Both directions are tried for each value, since one alone could
  // match by chance.
  for (const char* value : {"Dark", "LIGHT", "dark ", ""}) {
    ThemeVariable other(value);
    ThemedApp app;
    app.desktop(uifw::WindowAppearance::Dark);
    app.sync();
    EXPECT_EQ(app.mode(), ThemeMode::Dark) << value;
    EXPECT_TRUE(kelmo::views::tokens::DARK) << value;
    app.desktop(uifw::WindowAppearance::Light);
    app.sync();
    EXPECT_EQ(app.mode(), ThemeMode::Light) << value;
    EXPECT_FALSE(kelmo::views::tokens::DARK) << value;
    EXPECT_EQ(app.drawn_ai, uifw::rgb(0x7c3aed).to_hsla()) << value;
  }
  // The counterpart: the exact word "light" holds against a dark desktop.
  ThemeVariable fixed("light");
  ThemedApp app;
  app.desktop(uifw::WindowAppearance::Dark);
  app.sync();
  EXPECT_EQ(app.mode(), ThemeMode::Light);
}

} // namespace
