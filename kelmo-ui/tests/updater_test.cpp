// The update check against manifests in files of a fake release install, through the real
// `curl`; a stand-in `curl` where only the request it was given matters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <fmt/format.h>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/telemetry.h"
#include "kelmo/updater.h"

namespace fs = std::filesystem;
namespace updater = kelmo::updater;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::TempHome;
using kelmo_test::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::string this_machine() {
  struct utsname names {};
  ::uname(&names);
  return fmt::format("linux-{}", names.machine);
}

std::string manifest(const std::string& version, const std::string& key = this_machine()) {
  return fmt::format(R"({{"version": "{}", "notes": "fixes", "assets": {{"{}": {{"url":
      "https://example.com/kelmo-{}.tar.gz", "sha256": "00ff"}}}}}})",
                     version, key, version);
}

// A release install whose release.json names `manifest.json` beside it as its manifest.
class UpdateCheck : public ::testing::Test {
protected:
  UpdateCheck() {
    write_file(install / "bin" / "kelmo", "");
    write_file(install / "release.json",
               fmt::format(R"({{"id": "com.tarnwick.kelmo", "update_url": "file://{}"}})",
                           (install / "manifest.json").string()));
    kelmo::i18n::set_language(kelmo::Lang::En);
  }
  ~UpdateCheck() override { kelmo::i18n::set_language(kelmo::Lang::En); }

  keel::Result<std::optional<updater::Manifest>> check_with(const std::string& text) {
    write_file(install / "manifest.json", text);
    return updater::check(install.path());
  }

  TempHome home;
  TempDir install;
  ScopedEnv no_url{"KELMO_UPDATE_URL", std::nullopt};
};

} // namespace

TEST(UpdateVersions, ThreeNumbersWithAnOptionalVAreAVersionAndCompareByNumber) {
  using V = std::array<uint32_t, 3>;
  EXPECT_EQ(updater::parse_version("v1.2.3"), (V{1, 2, 3}));
  EXPECT_EQ(updater::parse_version("0.10.0"), (V{0, 10, 0}));
  EXPECT_GT(*updater::parse_version("v1.2.3"), *updater::parse_version("1.2.2"));
  EXPECT_GT(*updater::parse_version("1.10.0"), *updater::parse_version("1.9.9"));
  EXPECT_EQ(*updater::parse_version("v2.0.0"), *updater::parse_version("2.0.0"));
  for (const char* bad : {"1.2", "1.2.3.4", "v1.2.3-rc1", "1.2.x", "1..3", "", "v", "V1.2.3",
                          " 1.2.3", "1.2.3 ", "+1.2.3", "-1.2.3", "99999999999.0.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(updater::parse_version(bad), std::nullopt);
  }
  EXPECT_TRUE(updater::parse_version(updater::running_version()));
}

TEST_F(UpdateCheck, ANewerReleaseWithABuildForThisMachineIsOffered) {
  const auto found = check_with(manifest("v999.0.0"));
  ASSERT_TRUE(found) << found.error().to_string();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "v999.0.0");
  EXPECT_EQ((*found)->notes, "fixes");
  EXPECT_EQ((*found)->assets.at(this_machine()).url, "https://example.com/kelmo-v999.0.0.tar.gz");
  EXPECT_EQ(updater::asset_key(), this_machine());

  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> none = {
      {"the running version", manifest(std::string(updater::running_version()))},
      {"older", manifest("0.0.1")},
      {"only another machine's build", manifest("999.0.0", "aarch64")},
      {"another system's build", manifest("999.0.0", "darwin-x86_64")},
      {"no builds", R"({"version": "999.0.0"})"},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.what);
    const auto found = check_with(c.text);
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(*found, std::nullopt);
  }
}

TEST_F(UpdateCheck, AManifestThatIsNoManifestIsMalformedInTheCurrentLanguage) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "<html>502</html>"},
      {"not an object", "[]"},
      {"no version", R"({"assets": {}})"},
      {"two numbers", manifest("1.2")},
      {"a pre-release", manifest("v1.2.3-rc1")},
      {"a number as version", R"({"version": 3})"},
      {"an asset without its checksum",
       fmt::format(R"({{"version": "999.0.0", "assets": {{"{}": {{"url": "https://x"}}}}}})",
                   this_machine())},
      {"over 1 MiB", manifest("999.0.0") + std::string(1 << 20, ' ')},
  };
  for (const kelmo::Lang lang : {kelmo::Lang::En, kelmo::Lang::Zh}) {
    kelmo::i18n::set_language(lang);
    for (const auto& [what, text] : cases) {
      SCOPED_TRACE(what);
      const auto found = check_with(text);
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().to_string(),
                kelmo::i18n::messages().cards.update_manifest_is_malformed);
    }
  }
  EXPECT_EQ(kelmo::i18n::messages().cards.update_manifest_is_malformed, "更新清单格式不对");
}

TEST_F(UpdateCheck, TheAddressComesFromTheEnvironmentOrTheInstallAndOnlyHttpsOrFileIsFetched) {
  // No manifest at the address: curl's reason.
  fs::remove(install / "manifest.json");
  auto found = updater::check(install.path());
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error().to_string(), StartsWith("Download failed: curl: (37)"));

  // KELMO_UPDATE_URL wins over release.json.
  const fs::path other = install / "other.json";
  write_file(other, manifest("999.1.0"));
  {
    ScopedEnv url("KELMO_UPDATE_URL", "file://" + other.string());
    found = updater::check(install.path());
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->version, "999.1.0");
  }
  {
    ScopedEnv url("KELMO_UPDATE_URL", "http://example.com/manifest.json");
    found = updater::check(install.path());
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error().to_string(), StartsWith("Download failed: "));
    EXPECT_THAT(found.error().to_string(), HasSubstr("http://example.com/manifest.json"));
  }
  // Neither names one: no check at all.
  write_file(install / "release.json", R"({"id": "com.tarnwick.kelmo"})");
  found = updater::check(install.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::nullopt);
}

// A stand-in curl that logs each argument on a line of its own and prints a manifest.
class UsageHeaders : public UpdateCheck {
protected:
  UsageHeaders() {
    write_file(bin / "curl",
               fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}'\ncat '{}'\n",
                           (bin / "args").string(), (install / "manifest.json").string()));
    fs::permissions(bin / "curl", fs::perms::owner_all);
    write_file(install / "manifest.json", manifest("999.0.0"));
  }

  // The header lines of one check's request.
  std::vector<std::string> headers() {
    fs::remove(bin / "args");
    const auto found = updater::check(install.path());
    EXPECT_TRUE(found && *found);
    std::vector<std::string> out;
    std::string line, previous;
    std::istringstream in(kelmo_test::read_file(bin / "args"));
    while (std::getline(in, line)) {
      if (previous == "--header")
        out.push_back(line);
      previous = line;
    }
    return out;
  }

  TempDir bin;
  ScopedEnv path{"PATH", bin.str() + ":/usr/bin:/bin"};
};

TEST_F(UsageHeaders, GoOnlyWithStatisticsOnAndTheirNoticeShownWithAStableDeviceId) {
  {
    ScopedEnv off("KELMO_NO_TELEMETRY", "");
    kelmo::telemetry::mark_notice_shown();
    EXPECT_TRUE(headers().empty());
  }
  ScopedEnv on("KELMO_NO_TELEMETRY", std::nullopt);
  TempHome fresh; // statistics on, notice never shown
  EXPECT_TRUE(headers().empty());
  EXPECT_FALSE(fs::exists(fresh.data() / "device-id"));

  kelmo::telemetry::mark_notice_shown();
  const auto sent = headers();
  ASSERT_EQ(sent.size(), 4u);
  const std::string id = kelmo_test::read_file(fresh.data() / "device-id");
  ASSERT_EQ(id.size(), 33u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_EQ(sent[0], "X-Kelmo-Device: " + id.substr(0, 32));
  EXPECT_EQ(sent[1], fmt::format("X-Kelmo-Version: {}", updater::running_version()));
  EXPECT_EQ(sent[2], "X-Kelmo-Arch: " + this_machine().substr(6));
  EXPECT_EQ(sent[3], "X-Kelmo-Os: linux");
  EXPECT_EQ(fs::status(fresh.data() / "device-id").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(headers(), sent); // the same id every time

  // The request itself: only the manifest's scheme, redirects only to HTTPS, bounded.
  const std::string args = kelmo_test::read_file(bin / "args");
  EXPECT_THAT(args, HasSubstr("--fail\n"));
  EXPECT_THAT(args, HasSubstr("--proto\n=file\n--proto-redir\n=https\n"));
  EXPECT_THAT(args, HasSubstr("--max-time\n30\n"));
  EXPECT_THAT(args, HasSubstr("--url\nfile://" + (install / "manifest.json").string() + "\n"));
}

TEST_F(UsageHeaders, WithoutCurlTheCheckSaysSo) {
  ScopedEnv nowhere("PATH", bin.str());
  fs::remove(bin / "curl");
  const auto found = updater::check(install.path());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().to_string(), "Couldn't run curl");
}
