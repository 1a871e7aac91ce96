// Assets compiled into the program: loading and listing through the application's source, and
// an SVG element drawing the document its path names.
#include "kelmo_test/input_harness.h"
#include "test_assets.h"
#include "uifw/assets.h"
#include "uifw/elements/svg.h"

#include <gtest/gtest.h>

using namespace uifw;

namespace {

// The source is built from two functions, one finding a file by path and one giving the known
// paths.
std::shared_ptr<AssetSource> test_assets() {
  return std::make_shared<EmbeddedAssets>(&uifw_test_assets::find, &uifw_test_assets::paths);
}

TEST(Assets, EmbeddedFilesLoadAndListByPrefix) {
  auto assets = test_assets();
  auto square = assets->load("icons/square.svg");
  ASSERT_TRUE(square);
  EXPECT_TRUE(square->starts_with("<svg"));
  EXPECT_EQ(assets->load("icons/missing.svg"), nullptr);
  EXPECT_EQ(assets->list("icons/"),
            (std::vector<std::string>{"icons/dot.svg", "icons/square.svg"}));
  // The prefix is matched as plain text, not as a folder name, so "icons/s" selects square.svg and
  // leaves out dot.svg.
  EXPECT_EQ(assets->list("icons/s"), std::vector<std::string>{"icons/square.svg"});
  EXPECT_TRUE(assets->list("images/").empty());
}

TEST(Assets, AnSvgPathIsLoadedFromTheApplicationsSource) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "with a source" : "without a source");
    // The 16px icon sits in a 32px window, and the pixel sampled below at (8, 8) is meant to fall
    // in its middle.
    input_test::Harness h(
        [](Window&, App&) {
          return div().size_full().child(
              svg().path("icons/square.svg").size(px(16)).text_color(rgb(0x0000FF)));
        },
        {px(32), px(32)});
    if (installed)
      set_asset_source(h.cx(), test_assets());
    // The source is installed after the harness exists, so a fresh draw is needed before
    // capturing.
    h.redraw();
    Image image = h.window.update([](Window& w, App&) { return w.capture_image(); });
    Rgba inside = image.pixel(8, 8);
    if (installed) {
      // The blue comes from text_color, which tints the SVG.
      EXPECT_NEAR(inside.b, 1.0f, 0.01f);
      EXPECT_NEAR(inside.a, 1.0f, 0.01f);
    } else {
      // Zero alpha means nothing was painted: a path without a source draws nothing and raises no
      // error.
      EXPECT_EQ(inside.a, 0.0f);
    }
  }
}

} // namespace
