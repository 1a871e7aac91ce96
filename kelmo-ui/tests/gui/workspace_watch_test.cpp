// An open project following the disk, on the test scheduler over real repositories and real
// git: the git tick on the fake clock, the file watchers and the fetch thread in real time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/state/workspace.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/branch.h"
#include "kelmo_core/clock.h"
#include "kelmo_core/git_ops/catalogue.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "state/workspace_watch.h"
#include "uifw/test_app.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::Lang;
using kelmo::state::workspace::WorkspaceState;
using kelmo::state::workspace_watch::git_signature;
using kelmo::state::workspace_watch::kFetchEvery;
using kelmo::state::workspace_watch::kGitTick;
using kelmo_test::git;
using kelmo_test::GitLog;
using kelmo_test::write_file;
using uifw::Context;
using uifw::Entity;

namespace {

class WorkspaceWatch : public ::testing::Test {
protected:
  WorkspaceWatch() {
    kelmo_test::isolate_git();
    kelmo::i18n::set_language(Lang::En);
  }
  ~WorkspaceWatch() override { kelmo::i18n::set_language(Lang::En); }

  Entity<WorkspaceState> open(const fs::path& path) {
    return t_.app().new_entity<WorkspaceState>(
        [&](Context<WorkspaceState>& cx) { return WorkspaceState(path, cx); });
  }
  template <class F> void update(const Entity<WorkspaceState>& ws, F f) {
    ws.update(t_.app(), [&](WorkspaceState& s, Context<WorkspaceState>& cx) { f(s, cx); });
  }
  const WorkspaceState& read(const Entity<WorkspaceState>& ws) { return ws.read(t_.app()); }
  uifw::App& app() { return t_.app(); }
  void park() { t_.run_until_parked(); }
  void advance(uifw::Duration d) { t_.advance_clock(d); }

  // Lets real time pass for the watchers and the fetch thread, delivering what they send,
  // until `done` holds (false when it never does within 20 s), then for `quiet` more.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds quiet = 0ms) {
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto give_up = now() + 20s;
    for (park(); !done(); park()) {
      if (now() > give_up)
        return false;
      std::this_thread::sleep_for(10ms);
    }
    for (const auto end = now() + quiet; now() < end; park())
      std::this_thread::sleep_for(10ms);
    return true;
  }

  // Ticks until one passes without a git command. The reloads' own status reads rewrite the
  // index for as long as a tracked file was written in the same second as the index (git
  // compares those times in whole seconds), so between ticks the real clock is let past the
  // next second: the fake ticks alone come faster than that. False when the project never
  // comes to rest.
  bool settle(GitLog& gits) {
    gits.take("-C");
    for (int i = 0; i < 6; ++i) {
      advance(kGitTick);
      if (gits_run(gits) == 0)
        return true;
      const auto now = std::chrono::system_clock::now();
      std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + 20ms);
    }
    return false;
  }

  // The git commands other than the teammates view's that ran, forgotten with them.
  static int gits_run(GitLog& gits) { return gits.take("-C", kTeamGits); }

  kelmo_test::TempHome home;
  kelmo_test::TempDir tmp;
  kelmo_test::ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};
  // Every commit here is by my own address, so the teammates view, refreshed every 30 s, finds
  // sharing off and nobody else committing and stops there: these three commands.
  static inline const std::vector<std::string> kTeamGits = {"kelmo.shareLive", "user.email",
                                                            "--since=30.days"};
  kelmo_test::ScopedEnv config_count{"GIT_CONFIG_COUNT", "1"};
  kelmo_test::ScopedEnv config_key{"GIT_CONFIG_KEY_0", "user.email"};
  kelmo_test::ScopedEnv config_value{"GIT_CONFIG_VALUE_0", "test@example.com"};

private:
  uifw::TestApp t_;
};

std::vector<std::string>
watched_paths(const std::vector<kelmo_core::git_ops::StatusEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.push_back(e.path);
  return out;
}

// A repository at `main` with a linked worktree at `linked` on the branch "side".
void repo_with_linked(const fs::path& main, const fs::path& linked) {
  kelmo_test::init_repo(main);
  git(main, {"worktree", "add", "-q", "-b", "side", linked.string()});
}

bool has_branch(const WorkspaceState& s, const std::string& name) {
  return std::any_of(s.branches.begin(), s.branches.end(),
                     [&](const auto& b) { return b.name == name; });
}

// Shell code for GitLog: a fetch writes its process id to `pid_file` and sleeps instead.
std::string hang_on_fetch(const fs::path& pid_file) {
  return "case \" $* \" in *\" fetch \"*) echo $$ > '" + pid_file.string() +
         "'; exec sleep 1000;; esac";
}

pid_t wait_for_pid(const fs::path& pid_file) {
  for (int i = 0; i < 2000 && kelmo_test::read_file(pid_file).empty(); ++i)
    std::this_thread::sleep_for(10ms);
  return std::stoi(kelmo_test::read_file(pid_file));
}

bool process_gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

TEST(GitSignature, ChangesWithWhatGitRecordsAndWithNothingElse) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path main = tmp / "repo", linked = tmp / "repo-wt";
  repo_with_linked(main, linked);
  const fs::path common = main / ".git", own = common / "worktrees" / "repo-wt";
  ASSERT_TRUE(fs::is_directory(own));

  const auto run = [](fs::path dir, std::vector<std::string> args) {
    return std::function<void()>([=] { git(dir, args); });
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changes;
  } const steps[] = {
      {"a file written in a worktree", [&] { write_file(linked / "x.txt", "x\n"); }, false},
      {"the config", run(main, {"config", "user.note", "n"}), false},
      {"FETCH_HEAD", [&] { write_file(common / "FETCH_HEAD", "f\n"); }, false},
      {"staged in the linked worktree", run(linked, {"add", "x.txt"}), true},
      {"a commit in the linked worktree", run(linked, {"commit", "-q", "-m", "x"}), true},
      {"a branch", run(main, {"branch", "b"}), true},
      {"a tag", run(main, {"tag", "t"}), true},
      {"a remote-tracking reference", run(main, {"update-ref", "refs/remotes/origin/main", "HEAD"}),
       true},
      {"references packed", run(main, {"pack-refs", "--all"}), true},
      {"a checkout in the main worktree", run(main, {"checkout", "-q", "b"}), true},
      {"a merge marker in the linked worktree", [&] { write_file(own / "MERGE_HEAD", "0\n"); },
       true},
      {"a rebase folder", [&] { fs::create_directories(common / "rebase-merge"); }, true},
      {"a cherry-pick marker", [&] { write_file(common / "CHERRY_PICK_HEAD", "0\n"); }, true},
      {"a new worktree", run(main, {"worktree", "add", "-q", "--detach", (tmp / "third").string()}),
       true},
  };
  for (const Step& step : steps) {
    const auto before = git_signature(common);
    ASSERT_TRUE(before.error.empty()) << before.error;
    EXPECT_EQ(git_signature(common), before) << "read twice: " << step.what;
    step.act();
    EXPECT_EQ(git_signature(common) != before, step.changes) << step.what;
  }

  // A git folder that is gone gives its reason, the same on every look.
  const auto gone = git_signature(tmp / "nowhere" / ".git");
  EXPECT_FALSE(gone.error.empty());
  EXPECT_EQ(git_signature(tmp / "nowhere" / ".git"), gone);
  EXPECT_NE(gone, git_signature(common));
}

TEST_F(WorkspaceWatch, ACommitElsewhereShowsAfterOneTickAndAnIdleProjectRunsNoGit) {
  const fs::path main = tmp / "repo", linked = tmp / "repo-wt";
  repo_with_linked(main, linked);
  write_file(linked / "work.txt", "w\n");
  GitLog gits(tmp / "gitlog");
  auto ws = open(main);
  park();
  update(ws, [](WorkspaceState& s, auto& cx) { s.switch_worktree(1, cx); });
  park();
  ASSERT_EQ(watched_paths(read(ws).status_entries), std::vector<std::string>{"work.txt"});
  ASSERT_TRUE(settle(gits));

  // Made in a terminal: only the git folder changes, the watchers stay silent.
  git(linked, {"add", "work.txt"});
  git(linked, {"commit", "-q", "-m", "work"});
  git(main, {"switch", "-q", "-c", "topic"});
  advance(kGitTick);
  const WorkspaceState& s = read(ws);
  ASSERT_EQ(s.worktrees.size(), 2u);
  EXPECT_EQ(s.worktrees[1].head, kelmo_test::short_head(linked));
  EXPECT_EQ(s.worktrees[0].branch, "topic");
  EXPECT_TRUE(s.status_entries.empty());
  EXPECT_EQ(s.branches, *kelmo_core::branch::list_branches(main));

  ASSERT_TRUE(settle(gits));
  advance(60s);
  EXPECT_EQ(gits_run(gits), 0) << "40 ticks of an idle project start no git";
}

TEST_F(WorkspaceWatch, TheAgentListFollowsItsFilesAtTheNextTickAndIsReReadEveryTenSeconds) {
  const fs::path main = tmp / "repo";
  kelmo_test::init_repo(main);
  GitLog gits(tmp / "gitlog");
  auto ws = open(main);
  park();
  ASSERT_TRUE(settle(gits));

  const pid_t agent = ::fork();
  ASSERT_GE(agent, 0);
  if (agent == 0) {
    ::pause();
    ::_exit(0);
  }
  auto state = kelmo_test::agent_state(main, "s1", kelmo_core::agent::AgentPhase::Working,
                                       kelmo_core::clock::now_secs());
  state.pid = static_cast<uint32_t>(agent);
  kelmo_test::save_state(state);
  gits.take("-C");
  advance(kGitTick);
  ASSERT_EQ(read(ws).agents.size(), 1u);
  EXPECT_EQ(read(ws).agents[0].session, "s1");

  // The agent dies without a word: its file stays as it was, and the list stands until the
  // next re-read, 10 s after the last one.
  ::kill(agent, SIGKILL);
  ::waitpid(agent, nullptr, 0);
  for (int i = 0; i < 6; ++i)
    advance(kGitTick);
  EXPECT_EQ(read(ws).agents.size(), 1u) << "9 s: not re-read yet";
  advance(kGitTick);
  EXPECT_TRUE(read(ws).agents.empty()) << "10.5 s: re-read";
  EXPECT_EQ(gits_run(gits), 0) << "the agent checks start no git";
}

TEST_F(WorkspaceWatch, AWriteInAWorktreeReloadsItsStatusOncePerBatch) {
  const fs::path main = tmp / "repo", linked = tmp / "repo-wt";
  repo_with_linked(main, linked);
  GitLog gits(tmp / "gitlog");
  auto ws = open(main);
  park();
  gits.take("-C");

  write_file(main / "new.txt", "n\n");
  ASSERT_TRUE(until([&] { return !read(ws).status_entries.empty(); }, 700ms));
  EXPECT_EQ(watched_paths(read(ws).status_entries), std::vector<std::string>{"new.txt"});
  EXPECT_EQ(read(ws).worktrees[0].change_count, 1u);
  EXPECT_EQ(gits.take(" status "), 1);

  // 500 files arriving at once, as an unpacked archive does.
  for (int i = 0; i < 500; ++i)
    write_file(tmp / "unpacked" / ("f" + std::to_string(i) + ".txt"), "x\n");
  fs::rename(tmp / "unpacked", main / "many");
  ASSERT_TRUE(until([&] { return read(ws).status_entries.size() == 2; }, 700ms));
  EXPECT_EQ(gits.take(" status "), 1) << "500 files: one batch, one status";

  // Another worktree's counts follow; the current status stays.
  write_file(linked / "side.txt", "s\n");
  ASSERT_TRUE(until([&] { return read(ws).worktrees[1].change_count == 1; }, 700ms));
  EXPECT_EQ(gits.take(" status "), 1);
  EXPECT_EQ(read(ws).status_entries.size(), 2u);
  EXPECT_EQ(read(ws).current, 0u);
}

TEST_F(WorkspaceWatch, AFileWrittenInTheCurrentWorktreeShowsInTheFileTree) {
  const fs::path main = tmp / "repo", linked = tmp / "repo-wt";
  repo_with_linked(main, linked);
  auto ws = open(main);
  park();
  const auto in_tree = [&](const std::string& path) {
    const auto& tree = read(ws).file_tree;
    return std::any_of(tree.begin(), tree.end(), [&](const auto& n) { return n.path == path; });
  };
  ASSERT_TRUE(read(ws).file_tree_loaded);
  write_file(main / "new.txt", "n\n");
  ASSERT_TRUE(until([&] { return in_tree("new.txt"); }, 300ms));
  EXPECT_EQ(read(ws).file_tree.size(), 2u) << "README.md and new.txt";
}

TEST_F(WorkspaceWatch, AWorktreeFolderRemovedBehindTheWindowIsDropped) {
  const fs::path main = tmp / "repo", linked = tmp / "repo-wt";
  repo_with_linked(main, linked);
  auto ws = open(main);
  park();
  ASSERT_EQ(read(ws).worktrees.size(), 2u);
  fs::remove_all(linked);
  ASSERT_TRUE(until([&] { return read(ws).worktrees.size() == 1; }));
  EXPECT_EQ(read(ws).worktrees[0].path, main);
}

TEST_F(WorkspaceWatch, AFetchBringsInBranchesPushedElsewhereNowAndEvery180Seconds) {
  const fs::path origin = tmp / "origin.git", main = tmp / "main", other = tmp / "other";
  kelmo_test::origin_and_clone(origin, main);
  git(tmp.path(), {"clone", "-q", origin.string(), other.string()});
  git(other, {"push", "-q", "origin", "HEAD:refs/heads/first"});
  GitLog gits(tmp / "gitlog");
  auto ws = open(main);
  park();
  ASSERT_FALSE(has_branch(read(ws), "origin/first"));

  const int64_t before = kelmo_core::clock::now_secs();
  update(ws, [](WorkspaceState& s, auto& cx) { s.auto_fetch_now(cx); });
  EXPECT_TRUE(read(ws).fetching);
  ASSERT_TRUE(until([&] { return !read(ws).fetching; }));
  EXPECT_TRUE(has_branch(read(ws), "origin/first"));
  ASSERT_TRUE(read(ws).last_update);
  EXPECT_GE(*read(ws).last_update, before);
  EXPECT_FALSE(read(ws).error_message);
  EXPECT_EQ(gits.take("fetch"), 1);

  git(other, {"push", "-q", "origin", "HEAD:refs/heads/second"});
  gits.take("fetch");
  advance(kFetchEvery);
  ASSERT_TRUE(until([&] { return !read(ws).fetching; }));
  EXPECT_TRUE(has_branch(read(ws), "origin/second"));
  EXPECT_EQ(gits.take("fetch"), 1) << "the periodic fetch";

  // A remote whose folder does not exist: git's reason, and no reloads after the one that
  // follows the fetch.
  const auto fetched_at = read(ws).last_update;
  git(main, {"remote", "set-url", "origin", (tmp / "gone.git").string()});
  update(ws, [](WorkspaceState& s, auto& cx) { s.auto_fetch_now(cx); });
  ASSERT_TRUE(until([&] { return !read(ws).fetching; }));
  ASSERT_TRUE(read(ws).error_message);
  EXPECT_EQ(*read(ws).error_message,
            kelmo::i18n::core_message(kelmo_core::git_ops::fetch(main.string()).summary()));
  EXPECT_EQ(read(ws).last_update, fetched_at);
  ASSERT_TRUE(settle(gits));
  advance(60s);
  EXPECT_EQ(gits_run(gits), 0);
}

TEST_F(WorkspaceWatch, AFetchThatHangsKeepsOthersOutAndIsEndedAfter120Seconds) {
  const fs::path origin = tmp / "origin.git", main = tmp / "main", pid_file = tmp / "fetch.pid";
  kelmo_test::origin_and_clone(origin, main);
  GitLog gits(tmp / "gitlog", hang_on_fetch(pid_file));
  auto ws = open(main);
  park();
  advance(100s);
  gits.take("fetch");

  update(ws, [](WorkspaceState& s, auto& cx) { s.auto_fetch_now(cx); });
  const pid_t fetch = wait_for_pid(pid_file);
  advance(80s); // the periodic fetch's turn, at 180 s
  EXPECT_TRUE(read(ws).fetching);
  EXPECT_EQ(gits.take("fetch"), 1) << "no second fetch while one runs";
  EXPECT_FALSE(process_gone(fetch));

  kelmo::i18n::set_language(Lang::Ja);
  advance(40s); // 120 s after it began
  ASSERT_TRUE(until([&] { return !read(ws).fetching; }));
  EXPECT_TRUE(process_gone(fetch));
  ASSERT_TRUE(read(ws).error_message);
  EXPECT_EQ(*read(ws).error_message, "git fetch が 120 秒を超えたため停止しました");
  EXPECT_FALSE(read(ws).last_update);
  EXPECT_EQ(gits.take("fetch"), 0);
}

TEST_F(WorkspaceWatch, ReleasingTheStateEndsItsFetchTimersAndWatchers) {
  const fs::path origin = tmp / "origin.git", main = tmp / "main", pid_file = tmp / "fetch.pid";
  kelmo_test::origin_and_clone(origin, main);
  GitLog gits(tmp / "gitlog", hang_on_fetch(pid_file));
  pid_t fetch = 0;
  {
    auto ws = open(main);
    park();
    update(ws, [](WorkspaceState& s, auto& cx) { s.auto_fetch_now(cx); });
    fetch = wait_for_pid(pid_file);
  }
  app().update([](uifw::App&) {}); // the end of an effect cycle releases the state
  park();
  EXPECT_TRUE(process_gone(fetch));
  gits.take("-C");
  write_file(main / "late.txt", "l\n");
  ASSERT_TRUE(until([] { return true; }, 700ms));
  advance(400s);
  EXPECT_EQ(gits.take("-C"), 0) << "no loop, watcher or fetch outlives the state";
}
