// Removing kelmo from the settings panel, from a release install laid out in a temporary folder:
// the test binary itself, linked in as the install's bin/kelmo, runs the panel in a child process
// with a home of the test's own, the Claude Code integration installed with a stand-in `claude`
// and two repositories carrying kelmo's records; the child clicks through the confirmation and
// quits, and the shell it leaves behind finishes once the child has exited.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app_home.h"
#include "claude_mcp_stand_in.h"
#include "gui/kit_scene.h"
#include "keel/process.h"
#include "kelmo/recent.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/settings.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/repos.h"
#include "plume_base/styled.h"
#include "run_kelmo.h"
#include "uifw/quit.h"
#include "window_probe.h"

namespace settings_removal_test {

namespace fs = std::filesystem;
namespace settings = kelmo::views::settings;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::TempHome;
using kelmo_test::write_file;
using uifw::ElementId;

// Set in the child: "all" removes everything, "keep" keeps the records.
constexpr const char* kChildMode = "KELMO_TEST_REMOVAL_CHILD";

bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The panel alone in a tall window, opened at the removal block.
struct PanelScene : KitScene {
  PanelScene()
      : KitScene(
            [](uifw::Window&, uifw::App& cx) {
              return settings::render(cx).value_or(uifw::AnyElement(uifw::div()));
            },
            {uifw::px(900), uifw::px(2000)}) {
    settings::open_at(settings::kRemove, cx());
    window->run_until_parked();
  }
  const settings::SettingsPanel& panel() { return cx().global<settings::SettingsPanel>(); }
  bool until(const std::function<bool()>& done) { return kelmo_test::run_until(*window, done); }
  bool drawn(const ElementId& id) { return bounds(id).has_value(); }
  // The entries of the confirmation's list, as drawn (each one text run at least).
  size_t entries() {
    return window->update([](uifw::Window& w, uifw::App&) {
      size_t n = 0;
      for (size_t i = 0; w.element_bounds_by_id(ElementId("settings-uninstall-entry", i)); ++i)
        ++n;
      return n;
    });
  }
};

class SettingsRemoval : public ::testing::Test {
protected:
  SettingsRemoval() {
    kelmo_test::isolate_git();
    write_file(bin / "claude", std::string(kelmo_test::kClaudeMcpStandIn));
    fs::permissions(bin / "claude", fs::perms::owner_all);
  }

  fs::path repo(const std::string& name) {
    const fs::path dir = fs::canonical(tmp.path()) / name;
    kelmo_test::init_repo(dir);
    return dir;
  }
  static void add_records(const fs::path& dir) {
    write_file(dir / ".git" / "kelmo" / "merged-branches", "main\n");
    git(dir, {"update-ref", "refs/kelmo/agent/s1", "HEAD"});
  }
  static bool has_records(const fs::path& dir) {
    return fs::exists(dir / ".git" / "kelmo") || !git(dir, {"for-each-ref", "refs/kelmo/"}).empty();
  }
  // The integration installed as the set-up command installs it, and two known repositories.
  void prepare() {
    add_records(recent);
    add_records(project);
    const auto ran = kelmo_test::kelmo({"install-claude"}, {{"KELMO_CLAUDE_BIN", claude()}},
                                       std::nullopt, home.path());
    ASSERT_EQ(ran.code, 0) << ran.err;
    ASSERT_NE(read_file(claude_settings()).find("edit-guard"), std::string::npos);
    ASSERT_TRUE(kelmo::recent::add(recent));
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    ASSERT_TRUE(ledger);
    ASSERT_TRUE(ledger->upsert_project(project));
    write_file(home.data() / "bin" / "kelmo", "#!/bin/sh\n");
  }
  // A release install whose bin/kelmo is this test binary.
  void lay_out_install() {
    fs::create_directories(install / "bin");
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::error_code ec;
    fs::create_hard_link(self, install / "bin" / "kelmo", ec);
    if (ec)
      fs::copy_file(self, install / "bin" / "kelmo");
    write_file(install / "release.json", R"({"id": "com.tarnwick.kelmo", "version": "0.1.0"})");
  }
  // Runs the child test in the install; its output.
  keel::process::Output run_child(const std::string& mode) {
    keel::process::Command cmd{
        .program = (install / "bin" / "kelmo").string(),
        .args = {"--gtest_filter=SettingsRemovalChild.ClicksThroughTheConfirmation"}};
    cmd.env_set = {{kChildMode, mode},
                   {"HOME", home.path().string()},
                   {"KELMO_TEST_OWN_HOME", home.path().string()}};
    cmd.timeout = std::chrono::seconds(120);
    auto ran = keel::process::run(cmd);
    if (!ran)
      throw std::runtime_error(ran.error().to_string());
    return std::move(*ran);
  }
  std::string claude() const { return (bin / "claude").string(); }
  fs::path claude_settings() const { return home / ".claude" / "settings.json"; }
  std::vector<fs::path> trashed() const {
    std::vector<fs::path> out;
    if (fs::exists(trash / "files"))
      for (const auto& entry : fs::directory_iterator(trash / "files"))
        out.push_back(entry.path());
    return out;
  }

  TempHome home;
  TempDir tmp, bin;
  fs::path install = tmp / "kelmo 0.1";
  fs::path trash = tmp / "share" / "Trash";
  ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};
  ScopedEnv claude_bin{"KELMO_CLAUDE_BIN", claude()};
  ScopedEnv codex_bin{"KELMO_CODEX_BIN", ""};
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv xdg{"XDG_DATA_HOME", (tmp / "share").string()};
  fs::path recent = repo("recent");
  fs::path project = repo("project");
};

// The child's part, in the home and with the ledger its parent prepared: the panel opened at the
// removal, the list as the state says, the switch when keeping, "Remove and quit", and the
// application quitting.
TEST(SettingsRemovalChild, ClicksThroughTheConfirmation) {
  const char* mode = std::getenv(kChildMode);
  if (!mode)
    GTEST_SKIP() << "run by RemoveAndQuitFromAReleaseInstall";
  PanelScene scene;
  ASSERT_TRUE(scene.until([&] {
    const auto* claude = scene.cx().try_global<kelmo::views::claude_section::ClaudeState>();
    return claude && claude->status;
  }));
  // Opened at the removal: the box is open; Claude Code, the settings, the records, the install.
  EXPECT_TRUE(scene.panel().confirming);
  EXPECT_EQ(scene.entries(), 4u);
  if (std::string(mode) == "keep") {
    scene.click("settings-uninstall-keep");
    EXPECT_TRUE(scene.panel().keep_records);
    EXPECT_EQ(scene.entries(), 3u);
  }
  scene.click("settings-uninstall-ok");
  ASSERT_TRUE(scene.until([&] { return uifw::is_quitting(scene.cx()); }))
      << scene.panel().uninstall_error.value_or("");
  EXPECT_TRUE(scene.panel().removing);
}

TEST_F(SettingsRemoval, RemoveAndQuitFromAReleaseInstall) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keeping the records" : "removing everything");
    prepare();
    lay_out_install();
    write_file(home.data() / "recent-extra", "kept with the records");
    const keel::process::Output child = run_child(keep ? "keep" : "all");
    ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
    ASSERT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;

    // Done before the child quit: the integration and (unless kept) the records.
    EXPECT_EQ(read_file(claude_settings()).find("edit-guard"), std::string::npos);
    EXPECT_NE(read_file(bin / "calls").find("mcp remove"), std::string::npos);
    EXPECT_EQ(has_records(recent), keep);
    EXPECT_EQ(has_records(project), keep);

    // Done by the shell once the child had exited.
    if (keep) {
      ASSERT_TRUE(eventually([&] { return !fs::exists(home.data() / "bin"); }));
      EXPECT_FALSE(fs::exists(home.data() / "settings.json"));
      EXPECT_EQ(read_file(home.data() / "recent-extra"), "kept with the records");
    } else {
      ASSERT_TRUE(eventually([&] { return !fs::exists(home.data()); }));
    }
    ASSERT_TRUE(eventually([&] { return !fs::exists(install); }));
    ASSERT_TRUE(eventually([&] { return trashed().size() == (keep ? 2u : 1u); }));
    fs::remove_all(home.data());
  }
}

TEST_F(SettingsRemoval, ARootHomeIsRefusedWithNothingDeleted) {
  prepare();
  PanelScene scene;
  ScopedEnv root_home("HOME", "/");
  scene.click("settings-uninstall-ok");
  ASSERT_TRUE(scene.until([&] { return !scene.panel().removing; }));
  EXPECT_FALSE(uifw::is_quitting(scene.cx()));
  ASSERT_TRUE(scene.panel().uninstall_error);
  EXPECT_TRUE(scene.drawn("settings-uninstall-error"));
  // Buttons and the switch take input again, the box stays open.
  EXPECT_TRUE(scene.panel().confirming);
  scene.click("settings-uninstall-keep");
  EXPECT_TRUE(scene.panel().keep_records);
  // What the test's own home holds is all there.
  EXPECT_NE(read_file(claude_settings()).find("edit-guard"), std::string::npos);
  EXPECT_TRUE(has_records(recent));
  EXPECT_TRUE(has_records(project));
  EXPECT_TRUE(fs::exists(home.data() / "bin" / "kelmo"));
  // Cancel closes the box and clears the failure.
  scene.click("settings-uninstall-cancel");
  EXPECT_FALSE(scene.panel().confirming);
  EXPECT_FALSE(scene.panel().uninstall_error);
  EXPECT_FALSE(scene.drawn("settings-uninstall-box"));
}

} // namespace settings_removal_test
