// The tour's clip player in a real X11 window of the desktop platform: the clip loops at its
// own pace, holds its frame while another window has the keyboard and plays on when its own
// window is activated again. Activation comes from the X server here, not from a test switch.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelmo/views/clip_player.h"
#include "kelmo_test/x_window.h"
#include "uifw/animated_image.h"
#include "uifw/desktop.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"

namespace clip_player_window_test {

using namespace kelmo::views::clip_player;
using Clock = std::chrono::steady_clock;

uint8_t shade(std::size_t frame) {
  return static_cast<uint8_t>(40 + 60 * frame);
}

// Three frames of 120 ms, frame i in grey shade(i).
std::shared_ptr<std::string> three_frames() {
  std::vector<uifw::WebpFrame> frames;
  for (std::size_t i = 0; i < 3; ++i) {
    uifw::Pixmap p{16, 8, true, {}};
    for (int k = 0; k < 16 * 8; ++k)
      p.bytes.insert(p.bytes.end(), {shade(i), shade(i), shade(i), 255});
    frames.push_back({uifw::encode_webp(p, true), 0, 0, 120, false, false});
  }
  return std::make_shared<std::string>(
      uifw::assemble_animated_webp(16, 8, true, 1, frames).value());
}

struct Stage {
  std::optional<uifw::Entity<ClipPlayer>> player;
  uifw::AnyElement render(uifw::Window&, uifw::Context<Stage>&) {
    uifw::Div box = uifw::div().w(uifw::px(240)).h(uifw::px(160));
    if (player)
      box.child(*player);
    return box;
  }
};

struct Empty {
  uifw::AnyElement render(uifw::Window&, uifw::Context<Empty>&) { return uifw::div().size_full(); }
};

TEST(ClipPlayerX11, TheClipLoopsInARealWindowAndHoldsItsFrameWhileAnotherWindowIsActive) {
  if (auto reason = kelmo_test::XWindow::unavailable())
    GTEST_SKIP() << *reason;
  uifw::DesktopApp desktop(
      uifw::DesktopOptions{false, std::make_shared<uifw::RecordingPlatform>()});
  uifw::App& cx = desktop.app();
  const std::shared_ptr<std::string> clip = three_frames();
  std::optional<uifw::Entity<Stage>> stage;
  const uifw::WindowHandle own =
      cx.open_window(uifw::WindowOptions{{uifw::px(320), uifw::px(200)}, "clip"},
                     [&](uifw::Window&, uifw::App& app) {
                       stage = app.new_entity<Stage>(Stage{});
                       return *stage;
                     });
  ASSERT_FALSE(desktop.activate_window(own).has_value());
  own.update(cx, [&](uifw::Window& w, uifw::App& app) {
    auto player = app.new_entity<ClipPlayer>([&](uifw::Context<ClipPlayer>& c) {
      ClipBytes bytes;
      bytes.clip = *clip;
      bytes.keep = clip;
      return ClipPlayer::create_from(bytes, 0, false, false, w, c);
    });
    stage->update(app, [&](Stage& s, uifw::Context<Stage>&) { s.player = player; });
  });
  auto player = [&]() -> const ClipPlayer& { return stage->read(cx).player->read(cx); };
  // The shade on show, or -1 before the first frame.
  auto current = [&] {
    const FrameImage& f = player().frame;
    return f && !f->rgba.empty() ? static_cast<int>(f->rgba[0]) : -1;
  };
  // Runs the event loop until `done` holds or `limit` has passed; whether it held.
  auto run_until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (!done() && Clock::now() < end)
      desktop.run_until_idle(20);
    return done();
  };

  // The server's focus reaches the window and the player plays: every shade in turn, and the
  // first again after the last.
  ASSERT_TRUE(run_until([&] { return player().window_active; }, std::chrono::seconds(10)))
      << "the window never became active";
  std::vector<int> seen;
  ASSERT_TRUE(run_until(
      [&] {
        const int s = current();
        if (s >= 0 && (seen.empty() || seen.back() != s))
          seen.push_back(s);
        return seen.size() >= 5;
      },
      std::chrono::seconds(20)));
  for (std::size_t i = 1; i < seen.size(); ++i) {
    const int before = seen[i - 1], now = seen[i];
    EXPECT_TRUE(now == before + 60 || (before == shade(2) && now == shade(0)))
        << before << " then " << now;
  }

  // Another window takes the keyboard: the frame on show stays while time passes.
  const uifw::WindowHandle other =
      cx.open_window(uifw::WindowOptions{{uifw::px(200), uifw::px(120)}, "other"},
                     [&](uifw::Window&, uifw::App& app) { return app.new_entity<Empty>(Empty{}); });
  ASSERT_FALSE(desktop.activate_window(other).has_value());
  ASSERT_TRUE(run_until([&] { return !player().window_active; }, std::chrono::seconds(10)))
      << "the window was never deactivated";
  // The frame decoded when the focus went is still swapped in, then the loop ends.
  const int at_switch = current();
  ASSERT_TRUE(run_until([&] { return !player().playing; }, std::chrono::seconds(10)))
      << "the clip played on in an inactive window";
  const int held = current();
  const FrameImage held_frame = player().frame;
  EXPECT_TRUE(held == at_switch || held == at_switch + 60 ||
              (at_switch == shade(2) && held == shade(0)))
      << at_switch << " then " << held;
  run_until([] { return false; }, std::chrono::milliseconds(800));
  EXPECT_EQ(current(), held);
  EXPECT_EQ(player().frame, held_frame);

  // Back to the player's window: it plays on.
  ASSERT_FALSE(desktop.activate_window(own).has_value());
  EXPECT_TRUE(run_until([&] { return player().window_active && current() != held; },
                        std::chrono::seconds(10)))
      << "the clip did not play on after the window was activated again";
  own.update(cx, [&](uifw::Window&, uifw::App& app) {
    stage->read(app).player->update(
        app, [](ClipPlayer& p, uifw::Context<ClipPlayer>& c) { p.release(c); });
  });
}

} // namespace clip_player_window_test
