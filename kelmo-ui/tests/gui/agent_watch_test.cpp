// The agent watch's scan over real repositories and a real ledger, and its choice of the waits
// to notify about: staleness, labels, agents' temporary worktrees, broken state files, the
// merge of the open projects, and the notification marks that must not grow without bound.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_home.h"
#include "kelmo/views/agent_watch.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

namespace agent_watch_test {

namespace fs = std::filesystem;
namespace aw = kelmo::views::agent_watch;
using kelmo_core::agent::AgentPhase;
using kelmo_test::git;

// The plain numbers that Watched::phase and shown_phase use. The scan tests save an AgentPhase and
// expect the matching number back, so the two have to agree.
constexpr uint8_t kIdle = 0, kWorking = 1, kTool = 2, kWaiting = 3, kError = 4;

TEST(AgentWatch, AWorkingOrToolPhaseReadsAsIdleOnlyAfterTenMinutes) {
  struct Case {
    uint8_t phase;
    int64_t age;
    uint8_t shown;
  };
  // The limit is exclusive: at 600 seconds a working phase still shows, at 601 it reads as idle.
  // Waiting and error stay however old they are, since they last until someone reacts.
  for (const Case& c : std::vector<Case>{{kWorking, 600, kWorking},
                                         {kWorking, 601, kIdle},
                                         {kTool, 601, kIdle},
                                         {kTool, 0, kTool},
                                         {kWaiting, 100000, kWaiting},
                                         {kError, 100000, kError},
                                         {kIdle, 100000, kIdle}})
    EXPECT_EQ(aw::shown_phase(c.phase, 1'000'000 - c.age, 1'000'000), c.shown)
        << int(c.phase) << " aged " << c.age;
}

// The second argument says that nothing is kept. It makes 4 due although 4 is not a multiple of
// 60, so an empty list is tried again at once and does not wait for the next regular read.
TEST(AgentWatch, TheLedgerIsReadOnTheFirstScanEveryThirtySecondsAndWhileNothingIsKept) {
  EXPECT_TRUE(aw::reload_due(4, true));
  EXPECT_FALSE(aw::reload_due(4, false));
  EXPECT_TRUE(aw::reload_due(60, false));
  EXPECT_FALSE(aw::reload_due(64, false));
  EXPECT_TRUE(aw::reload_due(120, false));
}

TEST(AgentWatch, LabelsNameTheProjectAndALinkedWorktreesFolder) {
  EXPECT_EQ(aw::label_of("/r/app", "app", "/r/app"), "app");
  // The trailing slash must not turn the main worktree into a linked one, which would give "app /
  // app" or an empty folder name.
  EXPECT_EQ(aw::label_of("/r/app", "app", "/r/app/"), "app");
  EXPECT_EQ(aw::label_of("/r/app", "app", "/r/feat-x"), "app / feat-x");
  EXPECT_EQ(aw::label_of("/r/app", "My App", "/r/wt/feat-x/"), "My App / feat-x");
  // A lone 0xE9 byte is not valid UTF-8. It is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD,
  // so the label can be shown as text.
  EXPECT_EQ(aw::label_of("/r/app", "app", "/r/caf\xe9"), "app / caf\xef\xbf\xbd");
}

// Each test works in a temporary home with real git repositories, saved agent state files and a
// ledger path of its own. repo() must come before agent(), since the state is kept in the
// repository's common git folder. scan_agents() then reads those files through a StateCache owned
// by the test, while scan() and ledger_projects() find the ledger through KELMO_DB.
class Scan : public ::testing::Test {
protected:
  // The members are initialised before this body runs, so git is isolated with the temporary home
  // already in place.
  Scan() { kelmo_test::isolate_git(); }

  // The temporary folder may itself be reached through a symlink. The resolved path is used so
  // that the keys of the scan's map equal the paths the tests look up.
  fs::path base() { return fs::canonical(tmp.path()); }
  fs::path repo(const std::string& name) {
    const fs::path dir = base() / name;
    kelmo_test::init_repo(dir);
    return dir;
  }
  void agent(const fs::path& worktree, const std::string& session, AgentPhase phase,
             int64_t updated_at, const std::string& detail = {}) {
    kelmo_test::save_state(kelmo_test::agent_state(worktree, session, phase, updated_at, detail));
  }

  kelmo_test::TempHome home;
  kelmo_test::TempDir tmp;
  // Must follow tmp, which it uses. The `ledger` folder does not exist yet, and a test below
  // relies on there being no ledger at first.
  kelmo_test::ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};
};

TEST_F(Scan, EveryWorktreeOfAProjectHasItsAgentButAgentsOwnTemporaryWorktrees) {
  const fs::path app = repo("app");
  const fs::path feat = base() / "feat-x";
  // The `.claude/worktrees` part of the path is what sets this one apart: it is a linked worktree
  // of app just like feat-x, and lies outside app's folder too.
  const fs::path temp = base() / "app-tmp" / ".claude" / "worktrees" / "t1";
  git(app, {"worktree", "add", "-q", "-b", "feat-x", feat.string()});
  git(app, {"worktree", "add", "-q", "-b", "t1", temp.string()});
  const int64_t now = std::time(nullptr);
  // One second past the ten-minute limit, so this working agent is expected back as idle, with its
  // detail and time untouched.
  agent(app, "s-main", AgentPhase::Working, now - 601, "编辑 main.rs");
  agent(feat, "s-feat", AgentPhase::Waiting, now - 5, "Claude is waiting for your input");
  agent(temp, "s-temp", AgentPhase::Error, now);
  // Broken state files beside them: torn, not JSON, huge.
  const fs::path states = kelmo_core::agent::state_dir(kelmo_test::git_common_dir(app));
  kelmo_test::write_file(states / "agent-torn.json", R"({"agent":"claude","session":)");
  kelmo_test::write_file(states / "agent-text.json", "not json at all");
  // 8 MiB of opening brackets: besides its size, a parser that recurses on each bracket would run
  // out of stack on it.
  kelmo_test::write_file(states / "agent-huge.json", std::string(8 << 20, '['));

  aw::StateCache cache;
  const aw::WatchedMap watched = aw::scan_agents({{app, "app"}}, now, cache);
  // app and feat-x. The temporary worktree's error and the three broken files add nothing, and
  // they do not stop the good files beside them from being read.
  ASSERT_EQ(watched.size(), 2u);
  const aw::Watched& main = watched.at(app);
  EXPECT_EQ(main, (aw::Watched{.root = app,
                               .label = "app",
                               .detail = "编辑 main.rs",
                               .session = "s-main",
                               .updated_at = now - 601,
                               .phase = kIdle}));
  const aw::Watched& linked = watched.at(feat);
  EXPECT_EQ(linked.label, "app / feat-x");
  EXPECT_EQ(linked.phase, kWaiting);
  EXPECT_EQ(linked.root, app);
  EXPECT_FALSE(watched.contains(temp));
}

TEST_F(Scan, AFolderWithoutAGitFolderAndAMissingProjectGiveNothing) {
  const fs::path app = repo("app");
  // app has a waiting agent, so the empty result below shows that scanning its linked worktree as
  // a project does not bring app's agents in.
  agent(app, "s", AgentPhase::Waiting, std::time(nullptr));
  const fs::path plain = base() / "plain";
  fs::create_directories(plain);
  // A linked worktree named as a project: its ".git" is a file, not a folder.
  const fs::path linked = base() / "linked";
  git(app, {"worktree", "add", "-q", "-b", "linked", linked.string()});
  agent(linked, "s2", AgentPhase::Waiting, std::time(nullptr));
  aw::StateCache cache;
  const aw::WatchedMap watched = aw::scan_agents(
      {{plain, "plain"}, {base() / "gone", "gone"}, {linked, "linked"}}, std::time(nullptr), cache);
  EXPECT_TRUE(watched.empty());
  // Projects that cannot be scanned leave no cache entry either.
  EXPECT_TRUE(cache.empty());
}

TEST_F(Scan, OnlyChangedRepositoriesAreReadAgainAndDeadAgentsLeaveTheOthers) {
  const fs::path changed = repo("changed"), same = repo("same"), dying = repo("dying");
  const int64_t now = std::time(nullptr);
  agent(changed, "s-c", AgentPhase::Working, now);
  agent(same, "s-s", AgentPhase::Working, now);
  // An agent whose process is still running at the first scan.
  char sleep_arg0[] = "sleep", sleep_arg1[] = "60";
  char* argv[] = {sleep_arg0, sleep_arg1, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  kelmo_core::agent::AgentState dying_state =
      kelmo_test::agent_state(dying, "s-d", AgentPhase::Waiting, now);
  // The state names a real process, so the scan can tell a live agent from a dead one by its pid.
  dying_state.pid = static_cast<uint32_t>(child);
  kelmo_test::save_state(dying_state);
  const std::vector<aw::Project> projects{{changed, "changed"}, {same, "same"}, {dying, "dying"}};
  aw::StateCache cache;
  aw::WatchedMap watched = aw::scan_agents(projects, now, cache);
  ASSERT_EQ(watched.size(), 3u);
  // The cache holds one entry for each repository scanned.
  ASSERT_EQ(cache.size(), 3u);

  // The file name comes from the worktree and the session, so saving a new state for the same pair
  // replaces the old file.
  const auto file_of = [](const kelmo_core::agent::AgentState& state) {
    return kelmo_core::agent::state_dir(kelmo_test::git_common_dir(state.workdir)) /
           kelmo_core::agent::session_file_name(state.workdir, state.session);
  };
  // Changed: a wait written two seconds later.
  kelmo_core::agent::AgentState wait =
      kelmo_test::agent_state(changed, "s-c", AgentPhase::Waiting, now + 2);
  kelmo_test::save_state(wait);
  // Moves the time forward explicitly, because two writes in quick succession can carry the same
  // timestamp on a coarse file system.
  fs::last_write_time(file_of(wait), fs::last_write_time(file_of(wait)) + std::chrono::seconds(2));
  // Unchanged as far as the signature goes: new content under the old modification time is
  // not read.
  kelmo_core::agent::AgentState quiet =
      kelmo_test::agent_state(same, "s-s", AgentPhase::Error, now + 2);
  // Taken before the file is overwritten, then put back, so the new error state cannot be noticed
  // by its modification time.
  const fs::file_time_type before = fs::last_write_time(file_of(quiet));
  kelmo_test::save_state(quiet);
  fs::last_write_time(file_of(quiet), before);
  // Dead: its process ended, its file as it was.
  ::kill(child, SIGKILL);
  // The child has to be reaped: until then a killed process stays as a zombie whose pid still
  // exists, and it could pass for a running agent.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);

  watched = aw::scan_agents(projects, now + 2, cache);
  EXPECT_EQ(watched.at(changed).phase, kWaiting);
  EXPECT_EQ(watched.at(changed).updated_at, now + 2);
  // Still the phase from the first scan, which proves that the cached state was used: the file on
  // disk now says error.
  EXPECT_EQ(watched.at(same).phase, kWorking);
  EXPECT_FALSE(watched.contains(dying));
  // dying is gone from the result but not from the cache. Its file never changed, so whether the
  // process lives has to be checked on each scan, apart from the signature.
  EXPECT_EQ(cache.size(), 3u);
  // A project no longer scanned leaves the cache.
  watched = aw::scan_agents({{changed, "changed"}}, now + 2, cache);
  EXPECT_EQ(watched.size(), 1u);
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(Scan, TheLedgersProjectsWhoseFoldersExistWithTheOpenOnesMergedIn) {
  const fs::path app = repo("app"), web = repo("web"), open_only = repo("tool");
  {
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    ASSERT_TRUE(ledger) << ledger.error().to_string();
    // `vanished` is recorded in the ledger but never created on disk, so it must be missing from
    // the result.
    for (const fs::path& root : {app, base() / "vanished", web})
      ASSERT_TRUE(ledger->upsert_project(root));
  }
  agent(web, "s-web", AgentPhase::Waiting, std::time(nullptr));
  agent(open_only, "s-tool", AgentPhase::Working, std::time(nullptr));

  // The open web project carries its custom name; the tool project the ledger does not know is
  // appended.
  const aw::ScanResult result =
      aw::scan({}, true, {{web / ".", "Storefront"}, {open_only, "tool"}});
  // `web/.` is the same place as web, so it renames the ledger's entry and adds no second one; the
  // root stays as the ledger has it. Ledger projects come first, then those that are only open.
  EXPECT_EQ(result.projects,
            (std::vector<aw::Project>{{app, "app"}, {web, "Storefront"}, {open_only, "tool"}}));
  EXPECT_EQ(result.watched.at(web).label, "Storefront");
  EXPECT_EQ(result.watched.at(open_only).label, "tool");

  // Not reloading: the kept list as it is, without the project that was closed meanwhile.
  const aw::ScanResult kept = aw::scan({{app, "app"}, {web, "web"}}, false, {});
  // Without a reload the ledger is not consulted: web keeps the name passed in, and tool is
  // dropped although its agent is still working.
  EXPECT_EQ(kept.projects, (std::vector<aw::Project>{{app, "app"}, {web, "web"}}));
  EXPECT_FALSE(kept.watched.contains(open_only));
}

TEST_F(Scan, AnUnreadableLedgerGivesNoProjectsAndTheNextReadTriesAgain) {
  const fs::path app = repo("app");
  const fs::path file = tmp / "ledger" / "kelmo.db";
  // No ledger at all: none is made.
  EXPECT_TRUE(aw::ledger_projects().empty());
  // Looking for projects must not create an empty database as a side effect.
  EXPECT_FALSE(fs::exists(file));
  // Something that is not a database.
  fs::create_directories(file.parent_path());
  kelmo_test::write_file(file, std::string(4096, 'x'));
  EXPECT_TRUE(aw::ledger_projects().empty());
  // The open projects are still scanned.
  agent(app, "s", AgentPhase::Waiting, std::time(nullptr));
  // The one agent comes from the open project, so a broken ledger does not stop the watch.
  EXPECT_EQ(aw::scan({}, true, {{app, "app"}}).watched.size(), 1u);

  // The broken file has to go first, so that open_default() can create a proper ledger in its
  // place.
  fs::remove(file);
  {
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    ASSERT_TRUE(ledger) << ledger.error().to_string();
    ASSERT_TRUE(ledger->upsert_project(app));
  }
  EXPECT_EQ(aw::ledger_projects(), (std::vector<aw::Project>{{app, "app"}}));
}

// Leaves root, detail and session empty, since the tests using it depend on phase and time only.
aw::Watched at_phase(uint8_t phase, int64_t updated_at) {
  return aw::Watched{.label = "app", .updated_at = updated_at, .phase = phase};
}

TEST(WaitsToNotify, OnlyANewWaitNobodyLooksAtAndNotTooSoonAfterTheLast) {
  struct Case {
    const char* what;
    aw::WatchedMap old;
    aw::LookingAt looking;
    aw::NotifiedAt notified;
    bool tells;
  };
  const fs::path wt = "/r/app";
  // One wait that began at 200, judged at time 1000 in every case. The old map decides whether it
  // is new: the same wait at 200 is not, one at 150 or another phase is.
  const aw::WatchedMap fresh{{wt, at_phase(kWaiting, 200)}};
  const std::vector<Case> cases{
      {"entered waiting", {{wt, at_phase(kWorking, 150)}}, {}, {}, true},
      {"new worktree waiting", {}, {}, {}, true},
      {"the same wait again", {{wt, at_phase(kWaiting, 200)}}, {}, {}, false},
      {"waits again with a new time", {{wt, at_phase(kWaiting, 150)}}, {}, {}, true},
      {"looked at", {}, fs::path("/r/app/"), {}, false},
      {"another worktree looked at", {}, fs::path("/r/web"), {}, true},
      {"told 9 s ago", {}, {}, {{wt, 991}}, false},
      {"told 10 s ago", {}, {}, {{wt, 990}}, true},
  };
  // Copied for each round because waits_to_notify writes its marks into `notified`.
  for (Case c : cases) {
    // Keeps "no mark" apart from a mark with some time, so a case that stays silent can be shown
    // to have added none.
    auto mark = [&]() -> std::optional<int64_t> {
      const auto found = c.notified.find(wt);
      return found == c.notified.end() ? std::nullopt : std::optional(found->second);
    };
    const std::optional<int64_t> before = mark();
    // Ten seconds must lie between two notifications for a worktree: 1000 - 991 = 9 is too soon,
    // 1000 - 990 = 10 is enough.
    const std::vector<fs::path> told =
        aw::waits_to_notify(c.old, fresh, c.looking, c.notified, 1000);
    EXPECT_EQ(told.size(), c.tells ? 1u : 0u) << c.what;
    // A notification sets the mark to the present time. A wait that is held back leaves the old
    // mark alone, so being suppressed does not extend the pause.
    EXPECT_EQ(mark(), c.tells ? std::optional<int64_t>(1000) : before) << c.what;
  }
  // Agents that are not waiting are never told about.
  aw::NotifiedAt none;
  for (uint8_t phase : {kIdle, kWorking, kTool, kError})
    EXPECT_TRUE(aw::waits_to_notify({}, {{wt, at_phase(phase, 1)}}, {}, none, 1000).empty());
  EXPECT_TRUE(none.empty());
}

TEST(WaitsToNotify, TheMarksOfWorktreesNoLongerWatchedAreDropped) {
  aw::NotifiedAt notified;
  aw::WatchedMap old;
  // A thousand worktrees come, wait, and go again, a few at a time.
  for (int round = 0; round < 100; ++round) {
    aw::WatchedMap fresh;
    for (int i = 0; i < 10; ++i)
      fresh.emplace(fmt::format("/r/wt-{}-{}", round, i), at_phase(kWaiting, round));
    // Present in every round with the same time, so it is a new wait only in round 0. That gives
    // 10 + 1 = 11 notifications first and 10 in each later round.
    fresh.emplace("/r/stays", at_phase(kWaiting, 1));
    EXPECT_EQ(aw::waits_to_notify(old, fresh, {}, notified, 1000 + 20 * round).size(),
              round == 0 ? 11u : 10u);
    // The bound is what one round watches. If marks were never dropped there would be 100 × 10 + 1
    // = 1001 at the end.
    EXPECT_LE(notified.size(), 11u) << "round " << round;
    old = std::move(fresh);
  }
  EXPECT_EQ(notified.size(), 11u);
  // Still the mark from round 0: the worktree stayed watched, so its mark was neither dropped nor
  // renewed.
  EXPECT_EQ(notified.at("/r/stays"), 1000);
  aw::waits_to_notify(old, {}, {}, notified, 5000);
  EXPECT_TRUE(notified.empty());
}

TEST(WatchChanged, AWorktreeAPhaseOrAnUpdateTimeCountsButNotTheTexts) {
  const aw::WatchedMap base{{"/r/a", at_phase(kWorking, 1)}};
  // Edits a copy, so each comparison differs from base in just the field named.
  auto with = [&](auto edit) {
    aw::WatchedMap m = base;
    edit(m.at("/r/a"));
    return m;
  };
  EXPECT_FALSE(aw::changed(base, base));
  EXPECT_FALSE(aw::changed(base, with([](aw::Watched& w) {
                             w.label = "other";
                             w.detail = "other";
                             w.session = "other";
                           })));
  EXPECT_TRUE(aw::changed(base, with([](aw::Watched& w) { w.phase = kWaiting; })));
  EXPECT_TRUE(aw::changed(base, with([](aw::Watched& w) { w.updated_at = 2; })));
  EXPECT_TRUE(aw::changed(base, {}));
  // Both maps have one entry with equal contents, so comparing sizes and values is not enough; the
  // key has to be compared as well.
  EXPECT_TRUE(aw::changed(base, {{"/r/b", at_phase(kWorking, 1)}}));
}

TEST(WatchFind, AnExactKeyFirstThenTheSamePlace) {
  kelmo_test::TempDir tmp;
  const fs::path real = fs::canonical(tmp.path());
  fs::create_directories(real / "wt");
  fs::create_directory_symlink(real / "wt", real / "link");
  const aw::WatchedMap watched{{real / "wt", at_phase(kWaiting, 1)}};
  // The address is compared, not the value: find() returns a pointer into the map, which must not
  // be used after the map or that entry is gone.
  EXPECT_EQ(aw::find(watched, real / "wt"), &watched.begin()->second);
  // The symlink's path is no key of the map, so this one is found only by resolving both to the
  // same folder.
  EXPECT_EQ(aw::find(watched, real / "link"), &watched.begin()->second);
  EXPECT_EQ(aw::find(watched, real / "other"), nullptr);
}

TEST(InboxKeys, ErrorsAndCollisionsAreKeyedAsTheInboxKeysThem) {
  // The time is part of the key, so a later error in the same worktree gets a key of its own.
  EXPECT_EQ(aw::err_key("/repo/app", 1700000000), "err|/repo/app|1700000000");
  // The flag is spelled out as a word, so the same file gives two different keys depending on it.
  EXPECT_EQ(aw::team_key("ana", "feat", "src/a.rs", true), "team|ana|feat|src/a.rs|true");
  EXPECT_EQ(aw::team_key("ana", "feat", "src/a.rs", false), "team|ana|feat|src/a.rs|false");
}

} // namespace agent_watch_test
