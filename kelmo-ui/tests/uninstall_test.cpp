// Removing kelmo: integrations installed by the set-up subcommands with stand-in agent
// programs, real repositories carrying kelmo's records, a ledger of the test's own, and the
// shell that finishes after a process the test starts has exited.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "app_home.h"
#include "codex_stand_in.h"
#include "kelmo/recent.h"
#include "kelmo/uninstall.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;
namespace uninstall = kelmo::uninstall;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::TempHome;
using kelmo_test::write_file;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Whether `done` came true within 10 s.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class Uninstall : public ::testing::Test {
protected:
  Uninstall() {
    kelmo_test::isolate_git();
    write_file(bin / "claude",
               "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/claude-calls\"\n");
    fs::permissions(bin / "claude", fs::perms::owner_all);
    kelmo_test::write_codex_stand_in(bin / "codex");
  }

  // A repository with kelmo's folder and references in it.
  fs::path repo_with_records(const std::string& name) {
    const fs::path dir = tmp / name;
    kelmo_test::init_repo(dir);
    write_file(dir / ".git" / "kelmo" / "merged-branches", "main\n");
    git(dir, {"update-ref", "refs/kelmo/agent/s1", "HEAD"});
    git(dir, {"update-ref", "refs/kelmo/inbox/b/m1", "HEAD"});
    return dir;
  }
  static bool has_records(const fs::path& dir) {
    return fs::exists(dir / ".git" / "kelmo") || !git(dir, {"for-each-ref", "refs/kelmo/"}).empty();
  }
  void install_integrations() {
    for (const char* what : {"install-claude", "install-codex"}) {
      const auto ran = kelmo_test::kelmo({what}, {{"PATH", path_value}}, std::nullopt, home.path());
      ASSERT_EQ(ran.code, 0) << ran.err;
    }
    ASSERT_THAT(read_file(home / ".claude" / "settings.json"), HasSubstr("edit-guard"));
    ASSERT_THAT(read_file(home / ".codex" / "hooks.json"), HasSubstr("edit-guard"));
  }
  void expect_integrations_gone() {
    EXPECT_THAT(read_file(home / ".claude" / "settings.json"), Not(HasSubstr("edit-guard")));
    EXPECT_THAT(read_file(home / ".codex" / "hooks.json"), Not(HasSubstr("edit-guard")));
    EXPECT_THAT(read_file(bin / "claude-calls"), HasSubstr("mcp remove"));
    EXPECT_THAT(read_file(bin / "calls"), HasSubstr("mcp remove kelmo"));
  }

  TempHome home;
  TempDir tmp, bin;
  std::string path_value = bin.str() + ":/usr/bin:/bin";
  ScopedEnv path{"PATH", path_value};
  ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};
  ScopedEnv codex_home{"CODEX_HOME", std::nullopt};
  ScopedEnv claude_dir{"CLAUDE_CONFIG_DIR", std::nullopt};
};

} // namespace

TEST_F(Uninstall, RemovesTheIntegrationsAndTheRecordsOfEveryKnownRepository) {
  install_integrations();
  const fs::path recent = repo_with_records("recent");
  const fs::path project = repo_with_records("project");
  const fs::path around = repo_with_records("around");
  fs::create_directories(around / "sub");
  ASSERT_TRUE(kelmo::recent::add(recent));
  ASSERT_TRUE(kelmo::recent::add(tmp / "vanished"));
  auto ledger = kelmo_net::ledger::Ledger::open_default();
  ASSERT_TRUE(ledger);
  ASSERT_TRUE(ledger->upsert_project(project));
  ASSERT_TRUE(ledger->upsert_project(recent)); // known twice, cleaned once
  ASSERT_TRUE(ledger->upsert_project(around / "sub"));

  const auto cleaned = uninstall::run(false);
  ASSERT_TRUE(cleaned) << cleaned.error().to_string();
  EXPECT_EQ(*cleaned, 2u);
  EXPECT_FALSE(has_records(recent));
  EXPECT_FALSE(has_records(project));
  // A project recorded inside a repository is not that repository: nothing of it goes.
  EXPECT_TRUE(fs::exists(around / ".git" / "kelmo" / "merged-branches"));
  EXPECT_EQ(git(around, {"for-each-ref", "--format=%(refname)", "refs/kelmo/"}),
            "refs/kelmo/agent/s1\nrefs/kelmo/inbox/b/m1\n");
  expect_integrations_gone();
}

TEST_F(Uninstall, KeepingTheRecordsLeavesTheRepositoriesAlone) {
  install_integrations();
  const fs::path recent = repo_with_records("recent");
  ASSERT_TRUE(kelmo::recent::add(recent));
  const auto cleaned = uninstall::run(true);
  ASSERT_TRUE(cleaned) << cleaned.error().to_string();
  EXPECT_EQ(*cleaned, 0u);
  EXPECT_TRUE(fs::exists(recent / ".git" / "kelmo" / "merged-branches"));
  EXPECT_FALSE(git(recent, {"for-each-ref", "refs/kelmo/"}).empty());
  expect_integrations_gone();
}

TEST_F(Uninstall, StopsAtAClaudeSettingsFileItCannotReadAndWithoutAHome) {
  write_file(home / ".claude" / "settings.json", "{\"hooks\": [");
  const fs::path recent = repo_with_records("recent");
  ASSERT_TRUE(kelmo::recent::add(recent));
  auto ran = uninstall::run(false);
  ASSERT_FALSE(ran);
  EXPECT_THAT(ran.error().to_string(), HasSubstr("isn't valid JSON"));
  EXPECT_TRUE(has_records(recent));

  ScopedEnv no_home("HOME", std::nullopt);
  ran = uninstall::run(false);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().to_string(), "HOME");
}

TEST_F(Uninstall, AHomeTheRemovalCouldNotFinishUnderStopsItBeforeAnythingGoes) {
  const fs::path project = repo_with_records("project");
  auto ledger = kelmo_net::ledger::Ledger::open_default();
  ASSERT_TRUE(ledger);
  ASSERT_TRUE(ledger->upsert_project(project));
  for (const char* root : {"/", "/tmp/.."}) {
    SCOPED_TRACE(root);
    ScopedEnv home_root("HOME", root);
    const auto ran = uninstall::run(false);
    ASSERT_FALSE(ran);
    EXPECT_THAT(ran.error().to_string(), HasSubstr("refusing to remove data under HOME"));
    EXPECT_TRUE(has_records(project));
    EXPECT_FALSE(fs::exists(bin / "claude-calls"));
  }
}

// ---- After exit

class FinishAfterExit : public ::testing::Test {
protected:
  FinishAfterExit() {
    write_file(data() / "settings.json", "{}");
    write_file(data() / "bin" / "kelmo", "#!/bin/sh\n");
    write_file(data() / "kelmo.db", "records");
    write_file(install / "bin" / "kelmo", read_file(KELMO_EXE));
    write_file(install / "release.json", R"({"id": "com.tarnwick.kelmo", "version": "0.1.0"})");
  }

  // finish_after_exit in a child process that then exits; its result.
  static bool from_child(bool keep, const uninstall::Plan& plan) {
    const pid_t pid = ::fork();
    if (pid == 0)
      ::_exit(uninstall::finish_after_exit(keep, plan) ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  fs::path data() const { return home.data(); }

  TempHome home;
  TempDir tmp;
  fs::path install = tmp / "kelmo 0.1 #1";
  fs::path trash = tmp / "share" / "Trash";
  ScopedEnv xdg{"XDG_DATA_HOME", (tmp / "share").string()};
};

TEST_F(FinishAfterExit, DeletesTheDataFolderAndTrashesTheInstallOnceTheProcessHasEnded) {
  ASSERT_TRUE(from_child(false, {.bundle = install}));
  ASSERT_TRUE(eventually([&] { return !fs::exists(data()) && !fs::exists(install); }));
  ASSERT_TRUE(eventually([&] { return fs::exists(trash / "files"); }));
  std::vector<fs::path> trashed;
  for (const auto& entry : fs::directory_iterator(trash / "files"))
    trashed.push_back(entry.path());
  ASSERT_EQ(trashed.size(), 1u);
  const std::string name = trashed[0].filename().string();
  EXPECT_THAT(name, ::testing::StartsWith("kelmo-"));
  EXPECT_TRUE(fs::exists(trashed[0] / "release.json"));
  const std::string info = read_file(trash / "info" / (name + ".trashinfo"));
  EXPECT_THAT(info, ::testing::StartsWith("[Trash Info]\nPath=" + tmp.str() +
                                          "/kelmo%200.1%20%231\n"
                                          "DeletionDate="));
}

TEST_F(FinishAfterExit, KeepingTheRecordsDeletesOnlyTheSettingsAndTheLauncher) {
  ASSERT_TRUE(from_child(true, {}));
  ASSERT_TRUE(eventually([&] { return !fs::exists(data() / "bin"); }));
  EXPECT_FALSE(fs::exists(data() / "settings.json"));
  EXPECT_EQ(read_file(data() / "kelmo.db"), "records");
  EXPECT_TRUE(fs::exists(install / "release.json")); // no install in the plan
  EXPECT_FALSE(fs::exists(trash));
}

TEST_F(FinishAfterExit, RefusesARootHomeAndAFolderThatIsNoRelease) {
  const fs::path app = tmp / "x.app";
  write_file(app / "bin" / "kelmo", "");
  const std::vector<std::pair<const char*, uninstall::Plan>> plans = {
      {"no release.json", {.bundle = app}},
      {"the install's bin folder", {.bundle = install / "bin"}},
  };
  for (const auto& [what, plan] : plans) {
    SCOPED_TRACE(what);
    const auto started = uninstall::finish_after_exit(false, plan);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error().to_string(), HasSubstr("is not a kelmo release install"));
  }
  for (const char* root : {"/", "//", "/tmp/.."}) {
    SCOPED_TRACE(root);
    ScopedEnv home_root("HOME", root);
    EXPECT_FALSE(uninstall::finish_after_exit(false, {}));
  }
  ScopedEnv relative("HOME", "home");
  EXPECT_FALSE(uninstall::finish_after_exit(false, {}));
}
