// The first-run tour: the start-up decision in a home of the test's own, the picture behind the
// card, and the tour in a kit window of the test platform driven by keys on the fake clock.
#include "app/live_app.h"
#include "app_home.h"
#include "claude_sandbox.h"
#include "gui/kit_scene.h"
#include "keel/json.h"
#include "kelmo/prefs.h"
#include "kelmo/views/chrome.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/onboarding.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"
#include "uifw/scene.h"
#include "window_probe.h"
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace onboarding_test {

namespace ob = kelmo::views::onboarding;
using kelmo_test::ScopedEnv;
using kelmo_test::TempHome;
using std::chrono::milliseconds;

std::optional<int64_t> stored() {
  return kelmo::prefs::get_i64("onboarding");
}

TEST(FirstRun, TheDecisionFollowsThePreferenceTheMarksAndTheEnvironment) {
  struct Case {
    const char* what;
    std::optional<int64_t> preference;
    const char* mark; // a file in ~/.kelmo, or none
    std::vector<std::pair<const char*, const char*>> env;
    bool shown;
    std::optional<int64_t> after;
  };
  const Case cases[] = {
      {"a new user", std::nullopt, nullptr, {}, true, 0},
      {"recent projects", std::nullopt, "recent.json", {}, false, 1},
      {"the statistics notice seen", std::nullopt, "telemetry-notice-shown", {}, false, 1},
      {"seen", 1, nullptr, {}, false, 1},
      {"still due", 0, nullptr, {}, true, 0},
      {"forced over suppressed",
       std::nullopt,
       nullptr,
       {{"KELMO_FORCE_ONBOARDING", "1"}, {"KELMO_NO_ONBOARDING", "1"}},
       true,
       std::nullopt},
      {"suppressed", std::nullopt, nullptr, {{"KELMO_NO_ONBOARDING", "1"}}, false, std::nullopt},
      {"\"0\" is unset", std::nullopt, nullptr, {{"KELMO_NO_ONBOARDING", "0"}}, true, 0},
      {"\"\" is unset", std::nullopt, nullptr, {{"KELMO_NO_ONBOARDING", ""}}, true, 0},
      {"\"00\" is set",
       std::nullopt,
       nullptr,
       {{"KELMO_NO_ONBOARDING", "00"}},
       false,
       std::nullopt},
      {"forced with \"0\" is not forced", 1, nullptr, {{"KELMO_FORCE_ONBOARDING", "0"}}, false, 1},
  };
  for (const Case& c : cases) {
    TempHome home;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const char* name : {"KELMO_FORCE_ONBOARDING", "KELMO_NO_ONBOARDING"})
      env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    for (auto [name, value] : c.env)
      env.push_back(std::make_unique<ScopedEnv>(name, value));
    std::filesystem::create_directories(home.data());
    if (c.preference) {
      ASSERT_TRUE(kelmo::prefs::set("onboarding", keel::json::Json(*c.preference)));
    }
    if (c.mark)
      std::ofstream(home.data() / c.mark) << "x";
    uifw::TestApp t;
    ob::init_first_run(t.app());
    EXPECT_EQ(ob::current(t.app()) != nullptr, c.shown) << c.what;
    EXPECT_EQ(stored(), c.after) << c.what;
    if (const ob::Onboarding* o = ob::current(t.app())) {
      EXPECT_EQ(o->phase, ob::Phase::Idle) << c.what;
      EXPECT_EQ(o->mark_seen,
                c.env.empty() || c.env[0].first != std::string("KELMO_FORCE_ONBOARDING"))
          << c.what;
    }
    // Decided once per application.
    ASSERT_TRUE(kelmo::prefs::set("onboarding", keel::json::Json(7)));
    ob::init_first_run(t.app());
    EXPECT_EQ(stored(), 7) << c.what;
  }
}

TEST(FirstRun, TheStartPageComesFromTheEnvironmentAsAPlainNumber) {
  const std::pair<std::optional<std::string_view>, std::size_t> cases[] = {
      {" 3 ", 2},
      {"+3", 2},
      {"1", 0},
      {"6", 5},
      {"0", 0},
      {"-2", 0},
      {"x", 0},
      {"3x", 0},
      {"9", 5},
      {"+", 0},
      {"", 0},
      {std::nullopt, 0},
      {"99999999999999999999999", 0},
      {"18446744073709551615", 5}};
  for (const auto& [text, page] : cases)
    EXPECT_EQ(ob::page_from_text(text), page) << text.value_or("(none)");
  TempHome home;
  ScopedEnv force("KELMO_FORCE_ONBOARDING", "1");
  ScopedEnv page("KELMO_ONBOARDING_PAGE", " 4 ");
  uifw::TestApp t;
  ob::init_first_run(t.app());
  ASSERT_TRUE(ob::current(t.app()));
  EXPECT_EQ(ob::current(t.app())->page, 3u);
  EXPECT_FALSE(ob::current(t.app())->mark_seen);
}

// w x h RGBA pixels of f(x, y).
std::vector<uint8_t> picture(uint32_t w, uint32_t h,
                             const std::function<std::array<uint8_t, 3>(uint32_t, uint32_t)>& f) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const auto c = f(x, y);
      out.insert(out.end(), {c[0], c[1], c[2], 255});
    }
  return out;
}

// A plain separable Gaussian of deviation 8 over one channel, edges clamped.
std::vector<double> gaussian(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, int c) {
  const int r = 32;
  std::vector<double> k(2 * r + 1);
  double total = 0;
  for (int i = -r; i <= r; ++i)
    total += k[static_cast<std::size_t>(i + r)] = std::exp(-(i * i) / (2.0 * 64.0));
  for (double& v : k)
    v /= total;
  auto clampi = [](int v, int hi) { return std::clamp(v, 0, hi - 1); };
  std::vector<double> rows(static_cast<std::size_t>(w) * h), out(rows.size());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i)
        s += k[static_cast<std::size_t>(i + r)] *
             rgba[(y * w + static_cast<uint32_t>(clampi(static_cast<int>(x) + i, w))) * 4 + c];
      rows[y * w + x] = s;
    }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i)
        s += k[static_cast<std::size_t>(i + r)] *
             rows[static_cast<uint32_t>(clampi(static_cast<int>(y) + i, h)) * w + x];
      out[y * w + x] = s;
    }
  return out;
}

TEST(TourBackdrop, UnusablePicturesAreRejectedAndOthersBlurredAndEnriched) {
  EXPECT_EQ(ob::box_sizes(8.0f), (std::array<int, 3>{15, 15, 17}));
  const std::pair<std::optional<float>, uint32_t> limits[] = {
      {1280.0f, 320}, {1000.0f, 250}, {50.0f, 16}, {std::nullopt, 320}};
  for (auto [width, limit] : limits)
    EXPECT_EQ(ob::width_limit(width), limit);

  auto grey = [](uint8_t v) {
    return [v](uint32_t, uint32_t) { return std::array<uint8_t, 3>{v, v, v}; };
  };
  // Bright with some variation: mean about 200.
  auto bright = [](uint32_t x, uint32_t) {
    const uint8_t v = x % 2 ? 190 : 210;
    return std::array<uint8_t, 3>{v, v, v};
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> rgba;
    uint32_t w, h;
    bool dark;
    bool kept;
  };
  const Case cases[] = {
      {"8 x 8", picture(8, 8, grey(90)), 8, 8, false, false},
      {"uniform", picture(64, 40, grey(90)), 64, 40, false, false},
      {"15 high", picture(64, 15, bright), 64, 15, false, false},
      {"too short", std::vector<uint8_t>(64 * 40 * 4 - 1, 7), 64, 40, false, false},
      {"bright under a dark theme", picture(64, 40, bright), 64, 40, true, false},
      {"bright under a light theme", picture(64, 40, bright), 64, 40, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(ob::process_picture(c.rgba, c.w, c.h, c.dark)), c.kept) << c.what;

  // A checkerboard of two colours in 8-pixel squares. The probes keep three deviations from the
  // edges, where the passes' clamping differs from the plain Gaussian's.
  const uint32_t w = 128, h = 96;
  const std::vector<uint8_t> board = picture(w, h, [](uint32_t x, uint32_t y) {
    return (x / 8 + y / 8) % 2 ? std::array<uint8_t, 3>{220, 90, 40}
                               : std::array<uint8_t, 3>{30, 70, 160};
  });
  const ob::Brightness b = ob::brightness(board, w, h);
  EXPECT_GT(b.deviation, 2.5f);
  const auto result = ob::process_picture(board, w, h, true);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->width, w);
  std::array<std::vector<double>, 3> blurred;
  for (int c = 0; c < 3; ++c)
    blurred[static_cast<std::size_t>(c)] = gaussian(board, w, h, c);
  for (auto [x, y] :
       {std::pair{24u, 24u}, {40u, 30u}, {47u, 33u}, {64u, 48u}, {100u, 70u}, {31u, 71u}}) {
    const std::size_t i = y * w + x;
    const double r = blurred[0][i], g = blurred[1][i], bl = blurred[2][i];
    const double l = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    const double want[3] = {l + (r - l) * 1.25, l + (g - l) * 1.25, l + (bl - l) * 1.25};
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(result->rgba[i * 4 + static_cast<std::size_t>(c)],
                  std::clamp(want[c], 0.0, 255.0), 2.0)
          << x << "," << y << " channel " << c;
    EXPECT_EQ(result->rgba[i * 4 + 3], 255);
  }
}

// A dark kit window of stripes with the tour drawn over them.
struct TourWindow {
  KitScene s{[](uifw::Window& w, uifw::App& cx) -> uifw::AnyElement {
               uifw::Div root = uifw::div().id("under").size_full().relative();
               for (uint32_t i = 0; i < 8; ++i)
                 std::move(root).child(
                     uifw::div().h(uifw::px(100)).w_full().bg(uifw::rgb(0x203050 + i * 0x0c0a08)));
               if (std::optional<uifw::AnyElement> tour = ob::render(w, cx))
                 std::move(root).child(std::move(*tour));
               return root;
             },
             {uifw::px(1280), uifw::px(800)},
             plume_component::theme::ThemeMode::Dark,
             // The window's picture is taken only on the application's own thread.
             [](uifw::App& cx) { kelmo::app::detail::set_live_app(cx); }};
  const ob::Onboarding* tour() { return ob::current(s.cx()); }
  // Opens the tour at its first page in an active window; whether it is open once faded in.
  bool open_at_first_page() {
    s.window->update([](uifw::Window& w, uifw::App& cx) { w.set_window_active(true, cx); });
    ob::open(0, s.cx());
    s.wait(milliseconds(1250));
    return tour() && tour()->is_open;
  }
};

TEST(Tour, AFirstStartCapturesFadesInPagesThroughAndClosesForGood) {
  TempHome home;
  ScopedEnv force("KELMO_FORCE_ONBOARDING", std::nullopt);
  ScopedEnv no("KELMO_NO_ONBOARDING", std::nullopt);
  ScopedEnv motion("KELMO_REDUCE_MOTION", std::nullopt);
  TourWindow tw;
  KitScene& s = tw.s;
  ob::init_first_run(s.cx());
  ASSERT_TRUE(tw.tour());
  EXPECT_EQ(stored(), 0);
  s.window->update([](uifw::Window& w, uifw::App& cx) {
    w.set_window_active(true, cx);
    ob::start_pending(w, cx);
  });
  s.window->run_until_parked();
  EXPECT_EQ(tw.tour()->phase, ob::Phase::Capturing);
  EXPECT_FALSE(s.bounds(uifw::ElementId("onboarding")));
  s.wait(milliseconds(249));
  EXPECT_EQ(tw.tour()->phase, ob::Phase::Capturing);
  // At 250 ms the window's picture is taken, blurred, and the tour opens over it.
  s.wait(milliseconds(1));
  ASSERT_EQ(tw.tour()->phase, ob::Phase::Ready);
  ASSERT_TRUE(tw.tour()->backdrop);
  EXPECT_EQ(tw.tour()->backdrop->width, 320u);
  EXPECT_EQ(tw.tour()->backdrop->height, 200u);
  EXPECT_TRUE(tw.tour()->backdrop_dark);
  EXPECT_TRUE(tw.tour()->is_open);
  EXPECT_FLOAT_EQ(tw.tour()->visibility, 0.0f);
  // The fade: 22 % of the way every 16 ms, settled after 23 steps.
  float before = 0.0f;
  for (int step = 1; step <= 23; ++step) {
    s.wait(milliseconds(16));
    const float v = tw.tour()->visibility;
    if (step < 23) {
      EXPECT_NEAR(v, 1.0f - std::pow(0.78f, static_cast<float>(step)), 1e-4f) << step;
      EXPECT_GT(v, before);
    }
    before = v;
  }
  EXPECT_FLOAT_EQ(tw.tour()->visibility, 1.0f);
  EXPECT_FALSE(tw.tour()->animating);
  ASSERT_TRUE(s.bounds(uifw::ElementId("onboarding-card")));
  EXPECT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-next"), "Next"));

  int queued = 0;
  ob::run_after_tour([&](uifw::App&) { ++queued; }, s.cx());
  for (int i = 0; i < 5; ++i)
    s.window->simulate_keystrokes("right");
  EXPECT_EQ(tw.tour()->page, 5u);
  s.wait(milliseconds(1000));
  EXPECT_EQ(tw.tour()->shown_page, 5u);
  ASSERT_TRUE(tw.tour()->player);
  EXPECT_EQ(tw.tour()->player->read(s.cx()).page, 5u);
  // Claude Code is not connected here.
  EXPECT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-skip"), "Later"));
  EXPECT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-next"), "Connect and start"));
  EXPECT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-back"), "Back"));
  s.window->simulate_keystrokes("left");
  EXPECT_EQ(tw.tour()->page, 4u);
  s.window->simulate_keystrokes("right");

  s.window->simulate_keystrokes("escape");
  EXPECT_FALSE(tw.tour()->is_open);
  EXPECT_EQ(stored(), 1); // at the moment of closing
  EXPECT_TRUE(ob::is_active(s.cx()));
  EXPECT_EQ(queued, 0);
  s.wait(milliseconds(1000));
  EXPECT_FALSE(tw.tour());
  EXPECT_FALSE(ob::is_active(s.cx()));
  EXPECT_EQ(queued, 1);
  EXPECT_FALSE(s.bounds(uifw::ElementId("onboarding")));
  // Nothing left behind: no frame or backdrop kept for drawing.
  EXPECT_EQ(uifw::detail::app_renderer(s.cx()).cached_images(), 0u);
  // Asked again, the action runs at once.
  ob::run_after_tour([&](uifw::App&) { ++queued; }, s.cx());
  EXPECT_EQ(queued, 2);
}

// The tour in Japanese, stepped to its third page by the arrow key: its title and buttons speak
// the language. KELMO_TEST_SHOTS names a folder for a picture of the page.
TEST(Tour, ThePagesSpeakTheChosenLanguage) {
  Language ja(kelmo::Lang::Ja);
  ScopedEnv motion("KELMO_REDUCE_MOTION", std::nullopt);
  TourWindow tw;
  KitScene& s = tw.s;
  ASSERT_TRUE(tw.open_at_first_page());
  s.window->simulate_keystrokes("right");
  s.window->simulate_keystrokes("right");
  s.wait(milliseconds(1000));
  ASSERT_EQ(tw.tour()->shown_page, 2u);
  EXPECT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-title"), "もうぶつからない"));
  EXPECT_TRUE(shows_ui_text(*s.window, uifw::ElementId("onboarding-next"), "次へ"));
  EXPECT_TRUE(shows_ui_text(*s.window, uifw::ElementId("onboarding-back"), "戻る"));
  EXPECT_TRUE(shows_ui_text(*s.window, uifw::ElementId("onboarding-skip"), "スキップ"));
  if (const char* shots = std::getenv("KELMO_TEST_SHOTS"); shots && *shots) {
    const std::filesystem::path png = std::filesystem::path(shots) / "tour-page-3-ja.png";
    ASSERT_TRUE(s.window->update(
        [&](uifw::Window& w, uifw::App&) { return w.save_png(png.string()); }));
  }
}

// Every page's body, in every language, ends above the dots and buttons: a translation longer
// than the others grows the card instead of running into the row below.
TEST(Tour, EveryPagesBodyEndsAboveTheButtonsInEveryLanguage) {
  ScopedEnv motion("KELMO_REDUCE_MOTION", "1");
  for (const kelmo::Lang lang : {kelmo::Lang::En, kelmo::Lang::Ja, kelmo::Lang::Zh}) {
    Language language(lang);
    TourWindow tw;
    KitScene& s = tw.s;
    ASSERT_TRUE(tw.open_at_first_page());
    for (size_t page = 0; page < 6; ++page) {
      ob::go_to(page, s.cx());
      s.wait(milliseconds(1000));
      ASSERT_EQ(tw.tour()->shown_page, page);
      s.window->update([&](uifw::Window& w, uifw::App&) {
        const auto body = w.element_bounds_by_id(uifw::ElementId("onboarding-body"));
        const auto next = w.element_bounds_by_id(uifw::ElementId("onboarding-next"));
        ASSERT_TRUE(body && next);
        std::vector<uifw::Bounds<uifw::Pixels>> buttons;
        for (const char* id : {"onboarding-skip", "onboarding-back", "onboarding-next"})
          if (const auto b = w.element_bounds_by_id(uifw::ElementId(id)))
            buttons.push_back(*b);
        // The lowest descender of the glyphs drawn under the body's top, outside the buttons
        // (a wrapped text is one run: each glyph's place is the run's origin plus its own).
        float lowest = 0;
        for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
          for (const uifw::Point<uifw::Pixels>& at : run->positions) {
            const uifw::Point<uifw::Pixels> glyph{run->origin.x + at.x, run->origin.y + at.y};
            const bool in_button = std::any_of(buttons.begin(), buttons.end(),
                                               [&](const auto& b) { return b.contains(glyph); });
            if (!in_button && glyph.y >= body->top() && glyph.x >= body->left() &&
                glyph.x < body->right())
              lowest = std::max(lowest, (glyph.y + run->font_size * 0.25f).value);
          }
        EXPECT_GT(lowest, body->top().value) << "page " << page + 1;
        EXPECT_LE(lowest, next->top().value)
            << "page " << page + 1 << " in language " << int(lang);
      });
    }
  }
}

// The settings panel's replay and the page steps, each in the phase where it acts or does nothing.
TEST(Tour, ReplaysAndPageStepsActOnlyOnAnOpenTour) {
  TempHome home;
  ScopedEnv motion("KELMO_REDUCE_MOTION", std::nullopt);
  TourWindow tw;
  KitScene& s = tw.s;
  s.window->update([](uifw::Window& w, uifw::App& cx) { w.set_window_active(true, cx); });
  ob::open(9, s.cx()); // past the last page: the last
  ASSERT_TRUE(tw.tour());
  EXPECT_EQ(tw.tour()->page, 5u);
  EXPECT_TRUE(tw.tour()->mark_seen);
  EXPECT_EQ(tw.tour()->phase, ob::Phase::Capturing);
  int queued = 0;
  ob::run_after_tour([&](uifw::App&) { ++queued; }, s.cx());
  // While capturing nothing moves or closes it, and a second replay takes no second picture.
  ob::back(s.cx());
  ob::close(s.cx());
  ob::open(0, s.cx());
  EXPECT_EQ(tw.tour()->page, 5u);
  EXPECT_FALSE(tw.tour()->is_open);
  s.wait(milliseconds(250));
  ASSERT_TRUE(tw.tour()->is_open);
  s.wait(milliseconds(1000));

  // Next on the last page closes; during the fade-out the steps and a replay do nothing.
  ob::next(s.cx());
  EXPECT_FALSE(tw.tour()->is_open);
  EXPECT_EQ(stored(), 1);
  ob::back(s.cx());
  ob::go_to(1, s.cx());
  ob::open(0, s.cx());
  EXPECT_EQ(tw.tour()->page, 5u);
  EXPECT_FALSE(tw.tour()->is_open);
  EXPECT_EQ(queued, 0);
  s.wait(milliseconds(1000));
  EXPECT_FALSE(tw.tour());
  EXPECT_EQ(queued, 1);

  // After the fade a replay is a fresh tour with a picture of its own.
  ob::open(0, s.cx());
  ASSERT_TRUE(tw.tour());
  EXPECT_EQ(tw.tour()->phase, ob::Phase::Capturing);
  EXPECT_FALSE(tw.tour()->backdrop);
  s.wait(milliseconds(250));
  ASSERT_TRUE(tw.tour()->backdrop);
  s.wait(milliseconds(1000));
  ob::back(s.cx()); // nothing on page 1
  EXPECT_EQ(tw.tour()->page, 0u);
  EXPECT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-skip"), "Skip"));

  // Dot 4 slides through the pages between in one movement; the card's content changes only
  // within half a page of it.
  s.click(uifw::ElementId("onboarding-dot-3"));
  EXPECT_EQ(tw.tour()->page, 3u);
  for (int step = 0; step < 40 && tw.tour()->animating; ++step) {
    s.wait(milliseconds(16));
    const ob::Onboarding& o = *tw.tour();
    EXPECT_EQ(o.shown_page, std::fabs(o.position - 3.0f) < 0.5f ? 3u : 0u) << o.position;
  }
  EXPECT_EQ(tw.tour()->shown_page, 3u);
  EXPECT_FLOAT_EQ(tw.tour()->position, 3.0f);

  // A replay while open moves back to page 1 with the same picture.
  const kelmo::views::clip_player::FrameImage picture = tw.tour()->backdrop;
  ob::open(0, s.cx());
  EXPECT_EQ(tw.tour()->page, 0u);
  EXPECT_EQ(tw.tour()->phase, ob::Phase::Ready);
  EXPECT_EQ(tw.tour()->backdrop, picture);
  s.wait(milliseconds(1000));

  // A switch to the light mode keeps the dark picture unused and plays the light clip.
  ASSERT_TRUE(tw.tour()->player);
  EXPECT_TRUE(tw.tour()->player->read(s.cx()).dark);
  plume_component::theme::Theme::change(plume_component::theme::ThemeMode::Light, nullptr, s.cx());
  s.wait(milliseconds(16));
  EXPECT_EQ(tw.tour()->backdrop, picture);
  ASSERT_TRUE(tw.tour()->player);
  EXPECT_FALSE(tw.tour()->player->read(s.cx()).dark);

  // The close-tab action closes the tour like Escape.
  s.window->update([](uifw::Window& w, uifw::App& cx) {
    w.dispatch_action(uifw::AnyAction(kelmo::views::chrome::CloseActive{}), cx);
  });
  EXPECT_FALSE(tw.tour()->is_open);
}

// The last page's "Connect and start", clicked while Claude Code is not connected: the stand-in
// `claude` is set up and registered, the tour closes for good, and the window says so once.
TEST(Tour, ConnectAndStartConnectsClaudeCodeThenTheTourFadesOut) {
  kelmo_test::ClaudeSandbox box;
  box.without_codex();
  ScopedEnv motion("KELMO_REDUCE_MOTION", std::nullopt);
  TourWindow tw;
  KitScene& s = tw.s;
  kelmo::views::claude_section::refresh(true, s.cx());
  s.window->update([](uifw::Window& w, uifw::App& cx) { w.set_window_active(true, cx); });
  ob::open(5, s.cx());
  s.wait(milliseconds(250));
  s.wait(milliseconds(1000));
  ASSERT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-next"), "Connect and start"));
  EXPECT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-skip"), "Later"));
  EXPECT_FALSE(std::filesystem::exists(box.settings()));

  s.click(uifw::ElementId("onboarding-next"));
  EXPECT_FALSE(tw.tour()->is_open);
  EXPECT_EQ(stored(), 1);
  EXPECT_EQ(box.entries().size(), 12u);
  EXPECT_NE(box.calls().find("mcp add --scope user kelmo -- "), std::string::npos) << box.calls();
  s.wait(milliseconds(1000));
  EXPECT_FALSE(tw.tour());
  EXPECT_FALSE(s.bounds(uifw::ElementId("onboarding")));
  EXPECT_TRUE(s.bounds(uifw::ElementId("under")));
  EXPECT_EQ(kelmo_test::window_notifications(*s.window),
            std::vector<std::string>{
                "Claude Code connected: Restart running Claude Code sessions once and they'll "
                "show up."});
  // Connected now, a replay's last page only starts.
  ob::open(5, s.cx());
  s.wait(milliseconds(250));
  s.wait(milliseconds(1000));
  EXPECT_TRUE(shows_text(*s.window, uifw::ElementId("onboarding-next"), "Get started"));
}

// The colour drawn at (x, y) of the window's last frame.
uifw::Rgba pixel_at(KitScene& s, uint32_t x, uint32_t y) {
  return s.window->update(
      [&](uifw::Window& w, uifw::App&) { return w.capture_image().pixel(x, y); });
}

TEST(Tour, ReduceMotionComesFromTheFrameworkElseTheEnvironment) {
  struct Case {
    const char* what;
    std::optional<std::string> env;
    bool framework;
    bool reduced;
  };
  const Case cases[] = {
      {"unset", std::nullopt, false, false},
      {"\"1\"", "1", false, true},
      {"\"0\"", "0", false, false},
      {"empty", "", false, false},
      {"the framework's flag", "0", true, true},
  };
  for (const Case& c : cases) {
    TempHome home;
    ScopedEnv motion("KELMO_REDUCE_MOTION", c.env);
    TourWindow tw;
    uifw::set_reduce_motion(tw.s.cx(), c.framework);
    ob::open(2, tw.s.cx());
    tw.s.wait(milliseconds(250));
    ASSERT_TRUE(tw.tour() && tw.tour()->is_open) << c.what;
    EXPECT_EQ(tw.tour()->reduce_motion, c.reduced) << c.what;
    // Early in the fade the card still rises into place, unless motion is reduced.
    tw.s.wait(milliseconds(16));
    const auto rising = tw.s.bounds(uifw::ElementId("onboarding-card"));
    tw.s.wait(milliseconds(1000));
    const auto resting = tw.s.bounds(uifw::ElementId("onboarding-card"));
    ASSERT_TRUE(rising && resting) << c.what;
    EXPECT_EQ(rising->origin.y.value > resting->origin.y.value + 1.0f, !c.reduced) << c.what;
  }
}

TEST(Tour, ABrokenSettingsFileLetsTheTourRunAndCloseAndIsLeftAsItWas) {
  TempHome home;
  ScopedEnv force("KELMO_FORCE_ONBOARDING", std::nullopt);
  ScopedEnv no("KELMO_NO_ONBOARDING", std::nullopt);
  std::filesystem::create_directories(home.data());
  const std::filesystem::path file = home.data() / "settings.json";
  std::ofstream(file) << "{\"onboarding\": 1,";
  TourWindow tw;
  ob::init_first_run(tw.s.cx()); // nothing readable: a new user
  ASSERT_TRUE(tw.tour());
  tw.s.window->update([](uifw::Window& w, uifw::App& cx) {
    w.set_window_active(true, cx);
    ob::start_pending(w, cx);
  });
  tw.s.wait(milliseconds(1250));
  ASSERT_TRUE(tw.tour()->is_open);
  tw.s.window->simulate_keystrokes("escape");
  tw.s.wait(milliseconds(1000));
  EXPECT_FALSE(tw.tour());
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"onboarding\": 1,");
}

// The backdrop stands in for the window only while it matches the theme's mode; a tour without
// one shows the theme's background under the plain scrim.
TEST(Tour, APictureOfTheOtherModeIsKeptButNotShown) {
  TempHome home;
  TourWindow tw;
  KitScene& s = tw.s;
  s.window->update([](uifw::Window& w, uifw::App& cx) { w.set_window_active(true, cx); });
  ob::open(0, s.cx());
  s.wait(milliseconds(1250));
  ASSERT_TRUE(tw.tour()->backdrop);
  // Dark, with the picture: the blurred stripes under a 42 % scrim.
  const uifw::Rgba with_picture = pixel_at(s, 4, 4);
  const auto& picture = *tw.tour()->backdrop;
  const uint8_t* stripe = &picture.rgba[(1 * picture.width + 1) * 4];
  EXPECT_NEAR(with_picture.r, stripe[0] / 255.0f * 0.58f, 0.02f);
  EXPECT_NEAR(with_picture.b, stripe[2] / 255.0f * 0.58f, 0.02f);
  plume_component::theme::Theme::change(plume_component::theme::ThemeMode::Light, nullptr, s.cx());
  s.wait(milliseconds(16));
  ASSERT_TRUE(tw.tour()->backdrop);
  const uifw::Hsla bg = plume_component::theme::Theme::global(s.cx()).colors.background;
  const uifw::Rgba plain = pixel_at(s, 4, 4);
  const uifw::Rgba want = bg.to_rgba();
  EXPECT_NEAR(plain.r, want.r * 0.65f, 0.02f);
  EXPECT_NEAR(plain.g, want.g * 0.65f, 0.02f);
  EXPECT_NEAR(plain.b, want.b * 0.65f, 0.02f);
}

} // namespace onboarding_test
