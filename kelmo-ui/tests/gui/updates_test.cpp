// The update schedule on the test scheduler's clock, with a fake release install whose
// manifest is a file the test rewrites between checks; the checks run the real `curl`.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <fmt/format.h>

#include "app_home.h"
#include "kelmo/app/updates.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/onboarding.h"
#include "uifw/test_app.h"

namespace fs = std::filesystem;
namespace cards = kelmo::views::cards;
using namespace std::chrono_literals;
using kelmo::app::kFirstUpdateCheck;
using kelmo::app::kUpdateCheckEvery;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::TempHome;
using kelmo_test::write_file;

namespace {

// The app under test sees only a temporary home, a temporary install folder and settings held by
// this fixture. Members are built in declaration order, so the folders and the environment are in
// place before the app, and they outlive it on the way down.
class UpdateSchedule : public ::testing::Test {
protected:
  // Leaves the manifest unwritten on purpose: until a test calls `publish`, the update URL points
  // at a file that does not exist, and a check fails.
  UpdateSchedule() {
    write_file(install / "bin" / "kelmo", "");
    write_file(install / "release.json",
               fmt::format(R"({{"id": "com.tarnwick.kelmo", "update_url": "file://{}"}})",
                           manifest_file().string()));
  }

  fs::path manifest_file() const { return install / "manifest.json"; }
  void publish(const std::string& version) {
    struct utsname names {};
    ::uname(&names);
    // The asset key takes the machine name from uname, for example `linux-x86_64`, so the manifest
    // has an asset for whichever machine runs the test.
    write_file(manifest_file(),
               fmt::format(R"({{"version": "{}", "assets": {{"linux-{}": {{"url": "https://x",
                   "sha256": "00"}}}}}})",
                           version, names.machine));
  }
  // Parking runs what is ready without moving the clock, so a check set for later stays pending
  // until the test advances the time.
  void start(const fs::path& exe) {
    kelmo::app::start_update_checks(t.app(), exe);
    t.run_until_parked();
  }
  // The version on offer, or "" for none.
  std::string offered() {
    // Gives "" both when no update state exists and when the state holds no offer; tests that need
    // to tell these apart ask `has_global`.
    const auto* state = t.app().try_global<cards::UpdateState>();
    return state && state->offer ? state->offer->manifest.version : "";
  }
  bool notice_shown() {
    const auto* notice = t.app().try_global<cards::PrivacyNotice>();
    return notice && notice->visible;
  }

  TempHome home;
  TempDir install;
  ScopedEnv checks_on{"KELMO_NO_UPDATE", std::nullopt};
  ScopedEnv no_url{"KELMO_UPDATE_URL", std::nullopt};
  // The notice was shown on an earlier start, unless a test says otherwise.
  ScopedEnv statistics_off{"KELMO_NO_TELEMETRY", ""};
  uifw::TestApp t;
};

} // namespace

TEST_F(UpdateSchedule, ADevelopmentBuildOrSwitchedOffChecksNothing) {
  publish("999.0.0");
  start(install / "kelmo"); // not bin/kelmo: no release install
  // Long enough for the first check and a repeat, so a schedule that merely started late would be
  // noticed too.
  t.advance_clock(kFirstUpdateCheck + kUpdateCheckEvery);
  EXPECT_FALSE(t.app().has_global<cards::UpdateState>());

  // From here the path is that of a release install, so the variable is the one thing left that
  // can stop the checks.
  ScopedEnv off("KELMO_NO_UPDATE", "");
  start(install / "bin" / "kelmo");
  t.advance_clock(kFirstUpdateCheck + kUpdateCheckEvery);
  EXPECT_FALSE(t.app().has_global<cards::UpdateState>());
  EXPECT_FALSE(notice_shown());
}

TEST_F(UpdateSchedule, ChecksTenSecondsAfterStartThenEverySixHours) {
  publish("0.0.1"); // older than this build
  start(install / "bin" / "kelmo");
  // The state is there as soon as the schedule starts, before any check, and names the folder
  // above `bin`.
  EXPECT_EQ(t.app().global<cards::UpdateState>().bundle, install.path());
  publish("999.0.0");
  // Stops one second short, at 9 s, so the next step of 1 s pins the check to its exact moment.
  t.advance_clock(kFirstUpdateCheck - 1s);
  EXPECT_EQ(offered(), "");
  t.advance_clock(1s);
  EXPECT_EQ(offered(), "999.0.0");

  // The user closes the card; the same version found again keeps it closed, a newer one
  // shows it again.
  t.app().update_global<cards::UpdateState>(
      [](cards::UpdateState& s, uifw::App&) { s.dismissed = true; });
  t.advance_clock(kUpdateCheckEvery);
  EXPECT_TRUE(t.app().global<cards::UpdateState>().dismissed);
  publish("999.1.0");
  // The newer manifest already lies there, yet the old offer must stand until the full interval
  // since the previous check has passed.
  t.advance_clock(kUpdateCheckEvery - 1s);
  EXPECT_EQ(offered(), "999.0.0");
  t.advance_clock(1s);
  EXPECT_EQ(offered(), "999.1.0");
  EXPECT_FALSE(t.app().global<cards::UpdateState>().dismissed);
  EXPECT_EQ(t.app().global<cards::UpdateState>().offer->target, install.path());
  EXPECT_FALSE(notice_shown());
}

TEST_F(UpdateSchedule, AFailedCheckIsTriedAgainSixHoursLater) {
  start(install / "bin" / "kelmo"); // no manifest yet: the first check fails
  t.advance_clock(kFirstUpdateCheck);
  publish("999.0.0");
  t.advance_clock(kUpdateCheckEvery - 1s);
  EXPECT_EQ(offered(), "");
  t.advance_clock(1s);
  EXPECT_EQ(offered(), "999.0.0");
}

TEST_F(UpdateSchedule, TheFirstStartWithStatisticsOnShowsTheNoticeAndChecksAtOnce) {
  ScopedEnv statistics_on("KELMO_NO_TELEMETRY", std::nullopt);
  publish("999.0.0");
  // `start` does not move the clock, so an offer seen after it can only come from a check made at
  // once.
  start(install / "bin" / "kelmo");
  EXPECT_TRUE(notice_shown());
  EXPECT_TRUE(fs::exists(home.data() / "telemetry-notice-shown"));
  EXPECT_EQ(offered(), "999.0.0"); // before the 10 s check

  // The next start finds the notice shown.
  uifw::TestApp again;
  // Called directly because `start` is tied to the fixture's own app. Both apps share the home
  // folder, where the first one left its marker file.
  kelmo::app::start_update_checks(again.app(), install / "bin" / "kelmo");
  again.run_until_parked();
  EXPECT_FALSE(again.app().has_global<cards::PrivacyNotice>());
  // The manifest still offers 999.0.0, but this start makes no immediate check, so nothing has
  // been found yet.
  EXPECT_FALSE(again.app().global<cards::UpdateState>().offer);
}

TEST_F(UpdateSchedule, ACheckByHandReportsUpToDateTheFailureOrTheOffer) {
  using Status = cards::update_card::Status;
  const auto status = [&] { return cards::update_card::status(t.app()); };
  cards::update_card::check_now(t.app()); // no release install known: nothing
  EXPECT_EQ(status(), std::nullopt);

  publish("0.0.1");
  start(install / "bin" / "kelmo");
  EXPECT_EQ(status(), Status{Status::Kind::NotChecked});
  cards::update_card::check_now(t.app());
  // Read before parking: the check has begun but its answer has not been applied.
  EXPECT_EQ(status(), Status{Status::Kind::Checking});
  cards::update_card::check_now(t.app()); // one at a time: still the first
  t.run_until_parked();
  EXPECT_EQ(status(), Status{Status::Kind::UpToDate});

  write_file(manifest_file(), "{ not a manifest");
  cards::update_card::check_now(t.app());
  t.run_until_parked();
  ASSERT_EQ(status()->kind, Status::Kind::Failed);
  EXPECT_NE(status()->text.find("The update manifest is malformed"), std::string::npos)
      << status()->text;

  publish("999.0.0");
  cards::update_card::check_now(t.app());
  t.run_until_parked();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(status(), (Status{Status::Kind::Available, "999.0.0"}));
  EXPECT_FALSE(t.app().global<cards::UpdateState>().manual);
  EXPECT_EQ(offered(), "999.0.0");
}

TEST_F(UpdateSchedule, TheNoticeWaitsUntilTheFirstRunTourHasGone) {
  ScopedEnv statistics_on("KELMO_NO_TELEMETRY", std::nullopt);
  publish("0.0.1");
  // Setting this global before the start makes the app look as if the tour were on screen.
  t.app().set_global(kelmo::views::onboarding::Onboarding{});
  start(install / "bin" / "kelmo");
  EXPECT_FALSE(notice_shown());
  EXPECT_FALSE(fs::exists(home.data() / "telemetry-notice-shown"));
  // No parking follows: ending the tour must show the notice and write its marker within this
  // call.
  kelmo::views::onboarding::teardown(t.app());
  EXPECT_TRUE(notice_shown());
  EXPECT_TRUE(fs::exists(home.data() / "telemetry-notice-shown"));
}
