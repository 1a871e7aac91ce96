// The usage-statistics switch and notice markers.
#include <gtest/gtest.h>

#include "app_home.h"
#include "kelmo/telemetry.h"

namespace fs = std::filesystem;
namespace telemetry = kelmo::telemetry;
using kelmo_test::ScopedEnv;
using kelmo_test::TempHome;

TEST(Telemetry, NoticeIsPendingUntilMarkedEvenWithoutADataFolder) {
  ScopedEnv no_env("KELMO_NO_TELEMETRY", std::nullopt);
  TempHome home;
  EXPECT_TRUE(telemetry::enabled());
  EXPECT_TRUE(telemetry::notice_pending());
  telemetry::mark_notice_shown();
  EXPECT_TRUE(fs::is_regular_file(home.data() / "telemetry-notice-shown"));
  EXPECT_EQ(fs::file_size(home.data() / "telemetry-notice-shown"), 0u);
  EXPECT_EQ(fs::status(home.data()).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(telemetry::notice_pending());
  EXPECT_TRUE(telemetry::enabled());
}

TEST(Telemetry, SwitchingOffAndOnMovesTheMarkers) {
  ScopedEnv no_env("KELMO_NO_TELEMETRY", std::nullopt);
  TempHome home;
  telemetry::set_enabled(false);
  EXPECT_TRUE(fs::is_regular_file(home.data() / "telemetry-off"));
  EXPECT_FALSE(telemetry::enabled());
  EXPECT_FALSE(telemetry::notice_pending());
  telemetry::set_enabled(true);
  EXPECT_FALSE(fs::exists(home.data() / "telemetry-off"));
  EXPECT_TRUE(fs::exists(home.data() / "telemetry-notice-shown"));
  EXPECT_TRUE(telemetry::enabled());
  EXPECT_FALSE(telemetry::notice_pending());

  TempHome fresh;
  telemetry::set_enabled(true);
  EXPECT_TRUE(fs::exists(fresh.data() / "telemetry-notice-shown"));
  EXPECT_FALSE(telemetry::notice_pending());
}

TEST(Telemetry, OffByEnvironmentEvenWhenEmptyAndWithoutAHomeFolder) {
  {
    TempHome home;
    ScopedEnv env("KELMO_NO_TELEMETRY", "");
    EXPECT_FALSE(telemetry::enabled());
    EXPECT_FALSE(telemetry::notice_pending());
  }
  ScopedEnv no_env("KELMO_NO_TELEMETRY", std::nullopt);
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv home("HOME", value);
    EXPECT_FALSE(telemetry::enabled());
    EXPECT_FALSE(telemetry::notice_pending());
    telemetry::set_enabled(false); // nowhere to write: nothing happens
    telemetry::mark_notice_shown();
  }
}
