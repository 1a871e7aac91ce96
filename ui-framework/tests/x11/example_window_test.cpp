// The example program in a real X11 window, driven from outside as a user drives it: pointer,
// keyboard and a resize through the X server, read back from the server's pixels.
#include "kelmo_test/x_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using kelmo_test::WindowShot;
using kelmo_test::XWindow;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kToolbar = 0x2B2D31;
constexpr uint32_t kCard = 0xFFFFFF;

// The cards side by side in the first row: runs of card white across the row at `y`.
int cards_across(const WindowShot& shot, int y) {
  int runs = 0;
  bool in_card = false;
  for (int x = 0; x < shot.width; ++x) {
    bool card = shot.rgb(x, y) == kCard;
    if (card && !in_card)
      ++runs;
    in_card = card;
  }
  return runs;
}

// Reads the window until `done` holds for what it shows; the last shot either way.
template <class Pred> WindowShot shot_when(XWindow& window, Pred done) {
  WindowShot shot;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    auto taken = window.shot();
    if (!taken)
      continue;
    shot = std::move(*taken);
    if (done(shot))
      break;
  }
  return shot;
}

TEST(ExampleWindow, ClicksKeysAndAResizeReachTheRealWindow) {
  if (auto reason = XWindow::unavailable())
    GTEST_SKIP() << *reason;
  auto window =
      XWindow::open({.program = UIFW_EXAMPLE_BIN, .args = {"--print-state"}}, "uifw example");
  ASSERT_TRUE(window) << window.error().to_string();

  // Drawn at the size it asked for: the toolbar across the top, five cards in the first row.
  WindowShot first = shot_when(*window, [](const WindowShot& s) {
    return s.width == 1280 && s.rgb(1270, 20) == kToolbar && cards_across(s, 170) == 5;
  });
  ASSERT_EQ(first.width, 1280);
  ASSERT_EQ(first.height, 800);
  EXPECT_EQ(first.rgb(1270, 20), kToolbar);
  EXPECT_EQ(cards_across(first, 170), 5);

  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(window->click(600, 20));
  ASSERT_TRUE(window->key("a"));
  EXPECT_TRUE(window->wait_for_line("clicks 3 key a", 20s)) << window->output();

  // Narrower and shorter: the toolbar follows the new width and the cards wrap to two a row.
  ASSERT_TRUE(window->resize(600, 500));
  WindowShot resized = shot_when(*window, [](const WindowShot& s) {
    return s.width == 600 && s.rgb(590, 20) == kToolbar && cards_across(s, 170) == 2;
  });
  ASSERT_EQ(resized.width, 600);
  ASSERT_EQ(resized.height, 500);
  EXPECT_EQ(resized.rgb(590, 20), kToolbar);
  EXPECT_EQ(cards_across(resized, 170), 2);
}

} // namespace
