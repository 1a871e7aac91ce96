// The settings panel in the main window of the test platform, with a home of the test's own:
// opened by its key, its switches writing their files, the language switch redrawing the window,
// the sections brought to the top, the ways of closing it and the notifications row.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "gui/kit_scene.h"
#include "kelmo/app/actions.h"
#include "kelmo/app/notifications.h"
#include "kelmo/notify.h"
#include "kelmo/prefs.h"
#include "kelmo/views/onboarding.h"
#include "kelmo/views/settings.h"
#include "root_window.h"

namespace settings_test {

namespace fs = std::filesystem;
namespace settings = kelmo::views::settings;
using kelmo_test::ScopedEnv;
using uifw::ElementId;

// Whether one glyph run the last frame painted inside element `id` holds the glyphs of `phrase`
// as the run's face and size shape it (a phrase within one line of a wrapped text).
bool paints_phrase(uifw::TestWindow& window, const ElementId& id, const std::string& phrase) {
  return window.update([&](uifw::Window& w, uifw::App& cx) {
    const std::optional<uifw::Bounds<uifw::Pixels>> box = w.element_bounds_by_id(id);
    if (!box)
      return false;
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>()) {
      if (!box->contains(kelmo_test::first_glyph(*run)))
        continue;
      const std::vector<uint32_t> want = shaped_glyphs(cx, phrase, *run);
      if (!want.empty() && std::search(run->glyph_ids.begin(), run->glyph_ids.end(), want.begin(),
                                       want.end()) != run->glyph_ids.end())
        return true;
    }
    return false;
  });
}

class SettingsPanel : public kelmo_test::RootWindow {
protected:
  void open_window() { start(std::nullopt, kelmo::app::actions::install_menus); }
  const settings::SettingsPanel* panel() { return app().try_global<settings::SettingsPanel>(); }
  // Scrolls the panel's body with the wheel, as a user would, until `id` is inside it whole
  // (what lies outside the body is not drawn: from the top down until it is).
  void reveal(const ElementId& id) {
    const auto wheel = [&](uifw::Point<uifw::Pixels> at, float dy) {
      window_->simulate_scroll_wheel(at, uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(dy)}));
      window_->run_until_parked();
    };
    const std::optional<uifw::Bounds<uifw::Pixels>> body = bounds("settings-scroll");
    if (!body)
      return;
    if (!bounds(id))
      wheel(body->center(), 1e5f);
    for (int i = 0; i < 60; ++i) {
      const std::optional<uifw::Bounds<uifw::Pixels>> it = bounds(id);
      if (it && it->origin.y >= body->origin.y && it->bottom() <= body->bottom())
        return;
      wheel(body->center(), it && it->origin.y < body->origin.y ? 60.0f : -60.0f);
    }
  }
  // A click on `id` in the panel's body, scrolled into view first.
  void click(const ElementId& id) {
    reveal(id);
    click_here(id);
  }
  void click_here(const ElementId& id) {
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
  }
  void keys(std::string_view keystrokes) {
    window_->simulate_keystrokes(keystrokes);
    window_->run_until_parked();
  }
  void open_at(size_t section) {
    update([&](RootView&, uifw::Window&, Context<RootView>& c) { settings::open_at(section, c); });
  }
  // How far block `section` starts below the top of the panel's body.
  float below_top(size_t section) {
    const uifw::ScrollHandle& scroll = panel()->scroll;
    const std::optional<uifw::Bounds<uifw::Pixels>> item = scroll.bounds_for_item(section);
    return item ? (item->origin.y - scroll.bounds().origin.y).value : -1.0f;
  }
  // Whether block `section` is at the top of the body, or the body has scrolled as far as it
  // goes towards it (the last blocks may be shorter than the body).
  bool shows_section(size_t section) {
    const uifw::ScrollHandle& scroll = panel()->scroll;
    const float end = scroll.max_offset().height.value;
    return std::abs(below_top(section)) < 0.5f ||
           (end > 0.0f && std::abs(std::abs(scroll.offset().y.value) - end) < 0.5f &&
            below_top(section) > 0.0f);
  }

  ScopedEnv statistics{"KELMO_NO_TELEMETRY", std::nullopt};
};

TEST_F(SettingsPanel, CtrlCommaOpensItAndItsSwitchesAndLanguageTakeEffectAtOnce) {
  open_window();
  EXPECT_FALSE(drawn("settings-panel"));
  keys("ctrl-,");
  ASSERT_TRUE(drawn("settings-panel"));
  EXPECT_FALSE(panel()->confirming);
  EXPECT_EQ(below_top(settings::kGeneral), 0.0f);
  EXPECT_TRUE(paints_phrase(*window_, "settings-title", "Settings"));
  // The keyboard focus is on the panel: Escape reaches it.
  EXPECT_TRUE(window_->update([&](uifw::Window& w, App&) { return panel()->focus.is_focused(w); }));

  // The close confirmation is on without a preference; off writes 0, on again 1.
  click("settings-confirm-close");
  EXPECT_EQ(kelmo::prefs::get_i64("confirm_close_claude"), std::optional<int64_t>(0));
  click("settings-confirm-close");
  EXPECT_EQ(kelmo::prefs::get_i64("confirm_close_claude"), std::optional<int64_t>(1));

  // Usage statistics: off leaves the marker, on removes it.
  const fs::path marker = home.data() / "telemetry-off";
  EXPECT_TRUE(panel()->telemetry_on);
  click("settings-telemetry");
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(panel()->telemetry_on);
  click("settings-telemetry");
  EXPECT_FALSE(fs::exists(marker));

  // The current language's button does nothing; another one switches, stores and redraws.
  click("settings-lang-en");
  EXPECT_EQ(kelmo::i18n::lang(), kelmo::Lang::En);
  click("settings-lang-ja");
  EXPECT_EQ(kelmo::i18n::lang(), kelmo::Lang::Ja);
  EXPECT_EQ(kelmo::prefs::get_str("language"), std::optional<std::string>("ja"));
  EXPECT_TRUE(paints_phrase(*window_, "settings-title", "設定"));
  EXPECT_TRUE(drawn("settings-panel"));
  // Escape closes it, a modifier held or not, and the window beneath is Japanese too.
  keys("shift-escape");
  EXPECT_FALSE(drawn("settings-panel"));
  EXPECT_FALSE(panel()->open);
  EXPECT_TRUE(
      shows_ui_text(*window_, "welcome-open", std::string(kelmo::i18n::JA.root.open_folder)));
}

// The close-confirmation switch opens as stored; a write the settings file refuses (it is not
// a JSON object) leaves the file's bytes and the switch as they were.
TEST_F(SettingsPanel, TheCloseConfirmationShowsWhatIsStoredAndARefusedWriteChangesNothing) {
  const fs::path file = home.data() / "settings.json";
  kelmo_test::write_file(file, R"({"confirm_close_claude":0})");
  open_window();
  keys("ctrl-,");
  ASSERT_TRUE(drawn("settings-panel"));
  EXPECT_FALSE(panel()->confirm_close);
  click("settings-confirm-close");
  EXPECT_EQ(kelmo::prefs::get_i64("confirm_close_claude"), std::optional<int64_t>(1));
  EXPECT_TRUE(panel()->confirm_close);

  kelmo_test::write_file(file, "{ not json");
  click("settings-confirm-close");
  EXPECT_EQ(kelmo_test::read_file(file), "{ not json");
  EXPECT_TRUE(panel()->confirm_close);
}

TEST_F(SettingsPanel, APressInsideTheCardKeepsItOpenAndOneOnTheDimmedAreaClosesIt) {
  open_window();
  keys("ctrl-,");
  // Presses on text and on the body's empty room, where nothing takes them.
  for (const char* id : {"settings-title", "settings-scroll"}) {
    window_->simulate_click(bounds(id)->center());
    window_->run_until_parked();
  }
  EXPECT_TRUE(drawn("settings-panel"));
  const uifw::Bounds<uifw::Pixels> card = *bounds("settings-panel");
  window_->simulate_click({card.origin.x - uifw::px(20), card.origin.y + uifw::px(20)});
  window_->run_until_parked();
  EXPECT_FALSE(drawn("settings-panel"));
  // Opened again, the close button closes it.
  keys("ctrl-,");
  click_here("settings-close");
  EXPECT_FALSE(drawn("settings-panel"));
}

TEST_F(SettingsPanel, OpeningAtASectionBringsItToTheTopAgainAfterTheRetry) {
  open_window();
  for (const size_t section :
       {settings::kIntegrations, settings::kTeamPlan, settings::kPrivacy, settings::kRemove}) {
    SCOPED_TRACE(section);
    open_at(section);
    frames(2);
    EXPECT_EQ(panel()->confirming, section == settings::kRemove);
    EXPECT_TRUE(shows_section(section)) << below_top(section);
    // Scrolled away before the retry, the body comes back to the section.
    uifw::ScrollHandle scroll = panel()->scroll;
    scroll.set_offset({uifw::px(0), uifw::px(0)});
    frames(1);
    EXPECT_GT(below_top(section), 1.0f);
    t_.advance_clock(std::chrono::milliseconds(settings::kScrollRetryMs));
    window_->run_until_parked();
    frames(1);
    EXPECT_TRUE(shows_section(section)) << below_top(section);
  }
  // Closed before its retry, a panel stays where the user left it.
  open_at(settings::kTeamPlan);
  frames(1);
  update([](RootView&, uifw::Window&, Context<RootView>& c) { settings::close(c); });
  open_at(settings::kGeneral);
  frames(1);
  t_.advance_clock(std::chrono::milliseconds(settings::kScrollRetryMs));
  window_->run_until_parked();
  frames(1);
  EXPECT_EQ(below_top(settings::kGeneral), 0.0f);
}

// The panel laid out ahead: not while the window draws frame after frame, but once it has been
// still for a while; the frame that opens the panel then shapes none of its lines, where opened
// without that it shapes every line it shows. Once open and still, the panel and the window
// behind it are laid out in the other languages of its switch, and the language in force stays
// what it was.
TEST_F(SettingsPanel, LaidOutAheadOnceTheWindowIsStillItsOpeningFrameShapesNoLine) {
  open_window();
  uifw::TextSystem& text =
      *window_->update([](uifw::Window& w, App&) { return &w.text_system().text_system(); });
  const auto opening_frame_shapes = [&](const std::string& title) {
    const uint64_t before = text.shape_count();
    window_->update([](uifw::Window& w, App& cx) {
      settings::open_at(settings::kGeneral, cx);
      w.draw(cx);
    });
    const uint64_t shaped = text.shape_count() - before;
    EXPECT_TRUE(paints_phrase(*window_, "settings-title", title)) << title;
    window_->run_until_parked();
    return shaped;
  };
  const auto close = [&] {
    update([](RootView&, uifw::Window&, Context<RootView>& c) { settings::close(c); });
  };
  // Time on the test clock, the window drawing a frame every 10 ms or none.
  const auto wait = [&](uint32_t ms, bool drawing) {
    for (uint32_t waited = 0; waited < ms; waited += 10) {
      if (drawing)
        window_->update([](uifw::Window& w, App&) { w.refresh(); });
      t_.advance_clock(std::chrono::milliseconds(10));
      window_->run_until_parked();
    }
  };
  // The lines laying out every part of the panel in `lang` shapes.
  const auto parts_shape = [&](kelmo::Lang lang) {
    const uint64_t before = text.shape_count();
    window_->update([&](uifw::Window& w, App& cx) {
      for (size_t part = 0; settings::lay_out_ahead(part, lang, w, cx); ++part) {
      }
    });
    return text.shape_count() - before;
  };
  EXPECT_GT(opening_frame_shapes("Settings"), 20u);
  close();

  kelmo::i18n::set_language(kelmo::Lang::Ja);
  wait(10, true);
  window_->update([](uifw::Window& w, App& cx) {
    settings::lay_out_ahead_when_still(
        {kelmo::Lang::Ja}, [](App& a) { return !settings::is_open(a); }, w, cx);
  });
  const uint64_t shaped = text.shape_count();
  wait(10 * settings::kAheadStillMs, true);
  EXPECT_EQ(text.shape_count(), shaped) << "laid out while the window drew";
  wait(5 * settings::kAheadStillMs, false);
  EXPECT_GT(text.shape_count(), shaped + 20);
  EXPECT_EQ(opening_frame_shapes("設定"), 0u);

  // Open in Japanese: Chinese (and English) laid out ahead, Japanese still in force.
  wait(5 * settings::kAheadStillMs, false);
  EXPECT_EQ(parts_shape(kelmo::Lang::Zh), 0u);
  EXPECT_EQ(parts_shape(kelmo::Lang::En), 0u);
  // Laid out in those languages (the window behind the panel too), the views are left as they
  // were: the fields' placeholders are still Japanese, and no frame is asked for.
  EXPECT_EQ(view().fields.placeholder_lang, kelmo::Lang::Ja);
  EXPECT_FALSE(window_->update([](uifw::Window& w, App&) { return w.needs_frame(); }));
  EXPECT_EQ(kelmo::i18n::lang(), kelmo::Lang::Ja);
  EXPECT_EQ(kelmo::prefs::get_str("language"), std::optional<std::string>("ja"));
  window_->update([](uifw::Window& w, App&) { w.refresh(); });
  window_->run_until_parked();
  EXPECT_TRUE(paints_phrase(*window_, "settings-title", "設定"));

  // The window behind the panel was laid out in Chinese too: the switch's first frame shapes
  // no line at all.
  const uint64_t before_switch = text.shape_count();
  click_here("settings-lang-zh");
  EXPECT_EQ(text.shape_count() - before_switch, 0u);
  EXPECT_TRUE(paints_phrase(*window_, "settings-title", "设置"));
  EXPECT_EQ(view().fields.placeholder_lang, kelmo::Lang::Zh);
  close();
}

TEST_F(SettingsPanel, TheSectionNamesOfTheLaunchEnvironmentAreExact) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"claude", 1}, {"team", 2}, {"uninstall", 4}, {"Team", 0}, {"teams", 0}, {"", 0}};
  for (const auto& [name, section] : cases)
    EXPECT_EQ(settings::section_of(name), section) << name;
}

TEST_F(SettingsPanel, StatisticsSwitchedOffByTheEnvironmentCannotBeTurnedOn) {
  ScopedEnv off("KELMO_NO_TELEMETRY", "");
  open_window();
  open_at(settings::kPrivacy);
  EXPECT_FALSE(panel()->telemetry_on);
  click("settings-telemetry");
  EXPECT_FALSE(fs::exists(home.data() / "telemetry-off"));
  EXPECT_FALSE(panel()->telemetry_on);
  EXPECT_TRUE(paints_phrase(*window_, "settings-panel", "Turned off by the launch environment."));
}

// ---- Notifications

class SettingsNotifications : public SettingsPanel {
protected:
  void open_with(bool server_answers) {
    platform_->shows_notifications = server_answers;
    start(std::nullopt, [](App& cx) {
      kelmo::app::actions::install_menus(cx);
      kelmo::app::install_notifications(cx);
    });
    keys("ctrl-,");
  }
};

TEST_F(SettingsNotifications, WithANotificationServerTheRowIsOnAndSendsATest) {
  open_with(true);
  EXPECT_EQ(settings::permission_snapshot(), 3);
  EXPECT_TRUE(shows_ui_text(*window_, "settings-notify-on", "On"));
  EXPECT_FALSE(drawn("settings-notify-allow"));
  click("settings-notify-test");
  ASSERT_EQ(platform_->posted.size(), 1u);
  EXPECT_EQ(platform_->posted[0].tag, "test");
  EXPECT_EQ(platform_->posted[0].title, "kelmo notifications are on");
  EXPECT_EQ(platform_->posted[0].body, "This is how you'll hear when an AI is waiting for you.");
}

TEST_F(SettingsNotifications, WithoutOneTheRowSaysSoAndOffersNothing) {
  open_with(false);
  EXPECT_EQ(settings::permission_snapshot(), 0);
  for (const char* id : {"settings-notify-on", "settings-notify-test", "settings-notify-allow"})
    EXPECT_FALSE(drawn(id)) << id;
  EXPECT_TRUE(paints_phrase(*window_, "settings-notify", "No notification service answers"));
}

TEST_F(SettingsNotifications, TheWatchRedrawsOnceTheServerAnswers) {
  open_with(false);
  // The server comes up: the watch's next check (every fourth poll) finds it.
  platform_->shows_notifications = true;
  for (uint32_t poll = 0; poll < 4 && !drawn("settings-notify-on"); ++poll) {
    t_.advance_clock(std::chrono::milliseconds(settings::kPermissionPollMs));
    window_->run_until_parked();
  }
  EXPECT_TRUE(drawn("settings-notify-on"));
}

TEST_F(SettingsPanel, ReplayClosesThePanelAndOpensTheTourAtItsFirstPage) {
  open_window();
  keys("ctrl-,");
  ASSERT_TRUE(drawn("settings-panel"));
  click("settings-onboarding");
  EXPECT_FALSE(panel()->open);
  const kelmo::views::onboarding::Onboarding* tour = kelmo::views::onboarding::current(app());
  ASSERT_TRUE(tour);
  EXPECT_EQ(tour->page, 0u);
  EXPECT_TRUE(tour->mark_seen);
  EXPECT_EQ(tour->phase, kelmo::views::onboarding::Phase::Capturing);
}

} // namespace settings_test
