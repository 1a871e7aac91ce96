/*
 * Runs the session listing and its helpers against real state files in a temporary git repository.
 * Repo builds that repository and names and saves states through the library's own functions, so a
 * test prepares files, calls the library and then reads the files back. Reading back matters
 * because a listing also changes the disk: it deletes dead sessions and rewrites codex turns that
 * have ended. Tests with a limit in seconds repeat their whole pass until the clock reads the same
 * second before and after the listing.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/clock.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace agent = kelmo_core::agent;
using agent::AgentPhase;
using agent::AgentState;
using kelmo_core::clock::now_secs;

namespace {
// The id of a process that has exited.
uint32_t dead_pid() {
  const pid_t pid = ::fork();
  // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
  // stdio buffers that it copied from the test process.
  if (pid == 0)
    ::_exit(0);
  // Reaping comes before the id is used: an exited child that nobody waited for stays a zombie,
  // and kill(pid, 0) still succeeds on it.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<uint32_t>(pid);
}

// A temporary git repository with the folder that holds the state files. Members are initialised
// in the order they are declared, and root and kelmo are each built from the member above, so that
// order must stay.
struct Repo {
  kelmo_test::TempDir dir;
  fs::path root = dir / "repo";
  fs::path kelmo = root / ".git" / "kelmo";
  Repo() {
    kelmo_test::init_repo(root);
    // Saving a state does not create a missing folder, so the folder has to exist before the first
    // save.
    fs::create_directories(kelmo);
  }
  // Gives a state that a listing keeps when updated_at is recent: the workdir exists, and pid and
  // tab are unset. A case then changes just the field it is about.
  AgentState state(const std::string& session, int64_t updated_at) const {
    return AgentState{.agent = "claude",
                      .session = session,
                      .workdir = root,
                      .phase = AgentPhase::Working,
                      .started_at = updated_at,
                      .updated_at = updated_at};
  }
  // The name depends on workdir and session alone. Changing the phase or the times keeps the same
  // file, while changing the workdir leads to another one.
  fs::path file_of(const AgentState& st) const {
    return kelmo / agent::session_file_name(st.workdir, st.session);
  }
  // A failed ASSERT in this helper returns from the helper, not from the calling test, which is
  // marked as failed but runs on.
  void save(const AgentState& st) const { ASSERT_TRUE(agent::save_at(file_of(st), st)); }
};

// The type is pasted in without escaping, and no line feed is added, so that callers can choose
// the line ending or leave it out.
std::string codex_line(const char* type) {
  return std::string(R"({"timestamp":"t","type":"event_msg","payload":{"type":")") + type +
         R"("}})";
}

// Sorted, so that a comparison does not depend on the order in which the folder was listed.
std::vector<std::string> sessions_of(const std::vector<AgentState>& states) {
  std::vector<std::string> out;
  for (const auto& st : states)
    out.push_back(st.session);
  std::sort(out.begin(), out.end());
  return out;
}
} // namespace

TEST(AgentSessions, LoadSessionsDeletesTheFilesOfDeadSessions) {
  Repo repo;
  const uint32_t gone = dead_pid();
  const std::string me = std::to_string(::getpid());
  // make turns a fresh state into the case. It runs twice in a pass, once to save the state and
  // once to find its file again, so it must give the same result for the same now.
  struct Case {
    std::string session;
    std::function<void(AgentState&, int64_t now)> make;
    bool live;
  };
  // An age of 86400 seconds is still kept and 86401 is not. A time in the future stays live, and
  // INT64_MIN checks the age calculation where now - updated_at would not fit in 64 bits. A tab
  // names its owner before the dash, after an optional plus sign; an owner that is no usable
  // process id, such as "x", 0 or 4294967295, does not make the session dead.
  const std::vector<Case> cases = {
      {"fresh", [](AgentState&, int64_t) {}, true},
      {"day-old", [](AgentState& s, int64_t now) { s.updated_at = now - 86400; }, true},
      {"too-old", [](AgentState& s, int64_t now) { s.updated_at = now - 86401; }, false},
      {"future", [](AgentState& s, int64_t now) { s.updated_at = now + 1000; }, true},
      {"ancient", [](AgentState& s, int64_t) { s.updated_at = INT64_MIN; }, false},
      {"running-pid", [&](AgentState& s, int64_t) { s.pid = static_cast<uint32_t>(::getpid()); },
       true},
      {"dead-pid", [&](AgentState& s, int64_t) { s.pid = gone; }, false},
      // As a pid_t this would be -1, and kill(-1, 0) reaches every process.
      {"pid-beyond-pid_t", [](AgentState& s, int64_t) { s.pid = 4294967295u; }, false},
      {"worktree-removed",
       [&](AgentState& s, int64_t) {
         // The process id is that of the running test, so the missing folder is the one reason
         // left for this session to count as dead.
         s.workdir = repo.dir / "removed";
         s.pid = static_cast<uint32_t>(::getpid());
       },
       false},
      {"tab-of-exited-app", [&](AgentState& s, int64_t) { s.tab = std::to_string(gone) + "-0"; },
       false},
      {"tab-of-this-app", [&](AgentState& s, int64_t) { s.tab = "+" + me + "-4"; }, true},
      {"tab-not-a-number", [](AgentState& s, int64_t) { s.tab = "x-1"; }, true},
      {"tab-owner-zero", [](AgentState& s, int64_t) { s.tab = "0-1"; }, true},
      {"tab-owner-beyond-int", [](AgentState& s, int64_t) { s.tab = "4294967295-1"; }, true},
  };
  // The name is that of a state file but its JSON is cut off, so it must be neither listed nor
  // deleted.
  kelmo_test::write_file(repo.kelmo / "agent-broken.json", "{\"agent\":");
  kelmo_test::write_file(repo.kelmo / "snap-x.json", "{}");

  // The day-old boundary needs the clock to stay in one second for the whole listing.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt saves all the states again with the new time, which also brings back the files
    // that the previous listing deleted.
    const int64_t now = now_secs();
    for (const auto& c : cases) {
      AgentState st = repo.state(c.session, now);
      c.make(st, now);
      repo.save(st);
    }
    const auto live = agent::load_sessions(repo.root / ".git");
    // If the second changed, the listing may have seen "day-old" at 86401 seconds and rightly
    // deleted it, so this pass proves nothing.
    if (now_secs() != now)
      continue;
    std::vector<std::string> want;
    for (const auto& c : cases) {
      // Built anew because make may change the workdir, and with it the file name, as
      // "worktree-removed" does.
      AgentState st = repo.state(c.session, now);
      c.make(st, now);
      EXPECT_EQ(fs::exists(repo.file_of(st)), c.live) << c.session;
      if (c.live)
        want.push_back(c.session);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sessions_of(live), want);
    // Unreadable files and other files are left alone.
    EXPECT_TRUE(fs::exists(repo.kelmo / "agent-broken.json"));
    EXPECT_TRUE(fs::exists(repo.kelmo / "snap-x.json"));
    return;
  }
  FAIL() << "the clock moved during every attempt";
}

TEST(AgentSessions, CodexTurnsThatEndedInTheLogBecomeIdle) {
  Repo repo;
  const fs::path ended = repo.dir / "ended.jsonl";
  // The last turn event here is task_complete. The reader has to get past a message line and a
  // line that is not JSON behind it, and past a CR LF ending before it.
  kelmo_test::write_file(ended, codex_line("task_started") + "\n" + codex_line("token_count") +
                                    "\r\n" + codex_line("task_complete") + "\n" +
                                    R"({"type":"response_item","payload":{"type":"message"}})" +
                                    "\nnot json\n");
  const fs::path running = repo.dir / "running.jsonl";
  // The same two events the other way round: a start after the last end means that a turn is
  // running.
  kelmo_test::write_file(running,
                         codex_line("task_complete") + "\n" + codex_line("task_started") + "\n");
  struct Case {
    std::string session;
    AgentPhase phase;
    int64_t age;
    fs::path log;
    bool ends;
  };
  // Ending needs a Working or Tool phase, an age of at least 16 seconds and a log whose last turn
  // event is an end. The rows with false each break one of these and must stay as they were saved.
  const Case cases[] = {
      {"ended", AgentPhase::Working, 16, ended, true},
      {"ended-tool", AgentPhase::Tool, 100, ended, true},
      {"too-recent", AgentPhase::Working, 15, ended, false},
      {"waiting", AgentPhase::Waiting, 100, ended, false},
      {"still-running", AgentPhase::Working, 100, running, false},
      {"no-log", AgentPhase::Working, 100, repo.dir / "none.jsonl", false},
  };
  // The 15/16-second boundary needs the clock to stay in one second for the whole listing.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int64_t now = now_secs();
    for (const auto& c : cases) {
      AgentState st = repo.state(c.session, now - c.age);
      st.agent = "codex";
      st.phase = c.phase;
      // Filled in so that the check below can tell a cleared detail from one that was never set.
      st.detail = "$ make";
      st.transcript = c.log.string();
      repo.save(st);
    }
    // Old enough, working and with an ended log, but not a codex session: the log must not change
    // its phase.
    AgentState claude = repo.state("claude", now - 100);
    claude.transcript = ended.string();
    repo.save(claude);

    const auto live = agent::load_sessions(repo.root / ".git");
    if (now_secs() != now)
      continue;
    // Turning idle does not remove a session: the six cases and the claude one are all still
    // listed.
    ASSERT_EQ(live.size(), std::size(cases) + 1);
    for (const auto& c : cases) {
      // Read from the disk and not from the listing, since the change must have been written back
      // to the state file.
      const auto st = agent::load_at(repo.kelmo / agent::session_file_name(repo.root, c.session));
      ASSERT_TRUE(st) << c.session;
      EXPECT_EQ(st->phase == AgentPhase::Idle, c.ends) << c.session;
      EXPECT_EQ(st->detail.empty(), c.ends) << c.session;
      if (c.ends) {
        // Ending a turn also renews the update time: "ended" was saved with now - 16 and must now
        // hold at least now.
        EXPECT_GE(st->updated_at, now) << c.session;
        const auto listed = std::find_if(
            live.begin(), live.end(), [&](const AgentState& s) { return s.session == c.session; });
        ASSERT_NE(listed, live.end());
        EXPECT_EQ(*listed, *st) << c.session;
      }
    }
    EXPECT_EQ(agent::load_at(repo.file_of(claude))->phase, AgentPhase::Working);
    return;
  }
  FAIL() << "the clock moved during every attempt";
}

TEST(AgentSessions, CodexTurnEndIsReadFromTheLastBytesOfTheLog) {
  kelmo_test::TempDir dir;
  const fs::path log = dir / "rollout.jsonl";
  // A filler line is a little over 1000 bytes long, so 70 of them take more than 70,000 bytes and
  // push the first line out of the last 65,536.
  const std::string filler =
      R"({"type":"response_item","payload":{"text":")" + std::string(1000, 'x') + "\"}}\n";
  std::string text = codex_line("task_complete") + "\n";
  for (int i = 0; i < 70; ++i)
    text += filler;
  kelmo_test::write_file(log, text);
  EXPECT_FALSE(agent::codex_turn_ended(log)); // the end lies before the last 64 KiB

  // The whole log is written again with one more line. An aborted turn counts as ended just like a
  // completed one.
  kelmo_test::write_file(log, text + codex_line("turn_aborted"));
  EXPECT_TRUE(agent::codex_turn_ended(log)); // a last line without a line feed counts
  EXPECT_FALSE(agent::codex_turn_ended(dir / "missing.jsonl"));
  EXPECT_FALSE(agent::codex_turn_ended(dir.path())); // a folder does not read
}

TEST(AgentSessions, RepresentativeRanksWaitingThenWorkingThenIdle) {
  const int64_t now = 10000;
  // Times are counted back from the fixed now of 10000, so the limits here do not depend on the
  // real clock.
  const auto st = [&](const char* id, AgentPhase phase, int64_t age) {
    return AgentState{.session = id, .workdir = "/r", .phase = phase, .updated_at = now - age};
  };
  struct Case {
    const char* name;
    std::vector<AgentState> states;
    std::optional<std::string> want;
  };
  // Waiting and Error rank first, then Working and Tool up to 600 seconds old, then the rest;
  // within a rank the later update wins. At age 601 "w" drops to the idle rank, where its time of
  // 9399 loses to the 10000 of "i".
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"older waiting beats newer working",
       {st("w", AgentPhase::Working, 1), st("q", AgentPhase::Waiting, 500)},
       "q"},
      {"error ranks with waiting, the newer wins",
       {st("q", AgentPhase::Waiting, 50), st("e", AgentPhase::Error, 5)},
       "e"},
      {"stale working ranks as idle, newer idle wins",
       {st("w", AgentPhase::Working, 601), st("i", AgentPhase::Idle, 0)},
       "i"},
      {"working at exactly 600 s still works",
       {st("i", AgentPhase::Idle, 0), st("w", AgentPhase::Tool, 600)},
       "w"},
      {"equal rank and time: first listed",
       {st("a", AgentPhase::Idle, 3), st("b", AgentPhase::Idle, 3)},
       "a"},
  };
  for (const auto& c : cases) {
    const auto got = agent::representative(c.states, now);
    EXPECT_EQ(got ? std::optional<std::string>(got->session) : std::nullopt, c.want) << c.name;
  }

  // by_worktree is given no time, so its states are dated by the real clock.
  const auto now_real = now_secs();
  // "/r//a/" and "/r/a" are the same worktree and must share one normalised key. There "a2" wins
  // although it is 50 seconds older, because waiting outranks idle.
  const auto map = agent::by_worktree({
      AgentState{
          .session = "a1", .workdir = "/r/a", .phase = AgentPhase::Idle, .updated_at = now_real},
      AgentState{
          .session = "b1", .workdir = "/r/b", .phase = AgentPhase::Idle, .updated_at = now_real},
      AgentState{.session = "a2",
                 .workdir = "/r//a/",
                 .phase = AgentPhase::Waiting,
                 .updated_at = now_real - 50},
  });
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("/r/a").session, "a2");
  EXPECT_EQ(map.at("/r/b").session, "b1");
}

TEST(AgentSessions, SessionsForTakesOnlyThatWorktree) {
  Repo repo;
  const fs::path feature = repo.dir / "feature";
  // A linked worktree shares the .git folder of the main one, so the state files of both lie side
  // by side and have to be told apart by their workdir.
  kelmo_test::git(repo.root, {"worktree", "add", "-q", "-b", "feature", feature.string()});
  // A real folder inside the worktree, to show that sessions belong to the exact worktree path and
  // not to folders below it.
  fs::create_directories(repo.root / "sub");
  const int64_t now = now_secs();
  AgentState main_idle = repo.state("main-idle", now);
  main_idle.phase = AgentPhase::Idle;
  AgentState main_waiting = repo.state("main-waiting", now - 30);
  main_waiting.phase = AgentPhase::Waiting;
  AgentState feat = repo.state("feat", now);
  feat.workdir = feature;
  for (const auto& st : {main_idle, main_waiting, feat})
    repo.save(st);

  EXPECT_EQ(sessions_of(agent::sessions_for(repo.root)),
            (std::vector<std::string>{"main-idle", "main-waiting"}));
  EXPECT_EQ(sessions_of(agent::sessions_for(feature)), (std::vector<std::string>{"feat"}));
  EXPECT_TRUE(agent::sessions_for(repo.root / "sub").empty());
  EXPECT_TRUE(agent::sessions_for(repo.dir / "nothing").empty());
  EXPECT_EQ(agent::load_for(repo.root)->session, "main-waiting");
  EXPECT_EQ(agent::load_for(repo.root / "sub"), std::nullopt);

  // Three sessions give two entries, one for each worktree.
  const auto all = agent::load_all(repo.root / ".git");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(feature).session, "feat");
}

TEST(AgentSessions, SignatureFollowsStateFileChanges) {
  Repo repo;
  const fs::path common = repo.root / ".git";
  // A folder that does not exist gives 0, the same value as a folder without any state files.
  EXPECT_EQ(agent::signature(repo.dir / "none"), 0u);
  kelmo_test::write_file(repo.kelmo / "snap-x.json", "{}");
  EXPECT_EQ(agent::signature(common), 0u);

  const AgentState st = repo.state("s", 1);
  const fs::path file = repo.file_of(st);
  // UTIME_OMIT leaves the access time alone, so just the modification time is set.
  const auto set_mtime = [&](int64_t secs, long nsec) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secs), nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  repo.save(st);
  set_mtime(1000, 999999999);
  // Times count in whole milliseconds, rounded down: 1000 s and 999999999 ns give 1000000 + 999.
  EXPECT_EQ(agent::signature(common), 1000999u);

  kelmo_test::write_file(repo.kelmo / "agent-legacy.json.tmp", "");
  const fs::path other = repo.kelmo / "agent-legacy.json.tmp";
  // The signature adds up the times: 5 s and 2000000 ns are 5002 ms. This name counts here
  // although is_state_file_name refuses it.
  const timespec other_times[2] = {{0, UTIME_OMIT}, {5, 2000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), other_times, 0), 0);
  EXPECT_EQ(agent::signature(common), 1000999u + 5002u);

  repo.save(st); // rewritten: a new file with a new time
  EXPECT_NE(agent::signature(common), 1000999u + 5002u);
  fs::remove(file);
  // With the file gone its share leaves the sum, and just the 5002 of the other file remains.
  EXPECT_EQ(agent::signature(common), 5002u);
}

TEST(AgentSessions, TabIdsAndTheirOwner) {
  // The counter is process-wide; no other test of this binary draws from it.
  const std::string prefix = std::to_string(::getpid()) + "-";
  EXPECT_EQ(agent::new_tab_id(), prefix + "0");
  EXPECT_EQ(agent::new_tab_id(), prefix + "1");

  std::vector<std::thread> threads;
  // One list for each thread, all created before the first thread starts, so the threads share
  // nothing but the counter and the references stay valid.
  std::vector<std::vector<std::string>> drawn(4);
  for (auto& ids : drawn)
    threads.emplace_back([&ids] {
      for (int i = 0; i < 500; ++i)
        ids.push_back(agent::new_tab_id());
    });
  for (auto& t : threads)
    t.join();
  std::set<std::string> distinct;
  for (const auto& ids : drawn)
    distinct.insert(ids.begin(), ids.end());
  // Four threads with 500 ids each: a number handed out twice would make the set smaller.
  EXPECT_EQ(distinct.size(), 2000u);

  struct Case {
    std::string tab;
    bool mine;
  };
  // The owner is the number at the start, after an optional plus sign, and the dash may be
  // missing. With a leading dash there is no number to read, so the tab is not ours.
  const Case cases[] = {
      {"", false},           {prefix + "7", true}, {"+" + prefix + "2", true},
      {"1-7", false},        {"x-1", false},       {std::to_string(::getpid()), true},
      {"-" + prefix, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agent::in_this_process(AgentState{.tab = c.tab}), c.mine) << c.tab;
}

TEST(AgentSessions, MarkSeenAndForgetTabTouchOnlyThatTab) {
  Repo repo;
  const int64_t now = now_secs();
  // Tabs of this process, so that the listing keeps them.
  const std::string tab1 = std::to_string(::getpid()) + "-1";
  const std::string tab2 = std::to_string(::getpid()) + "-2";
  AgentState asked = repo.state("asked", now - 40);
  asked.phase = AgentPhase::Waiting;
  asked.detail = "Claude is waiting for your input";
  asked.tab = tab1;
  // Differs from "asked" in session and detail alone, so the detail must be what decides whether
  // looking at the tab settles the wait.
  AgentState permission = asked;
  permission.session = "permission";
  permission.detail = "等待授权";
  AgentState other_tab = asked;
  other_tab.session = "other-tab";
  other_tab.tab = tab2;
  for (const auto& st : {asked, permission, other_tab})
    repo.save(st);

  EXPECT_FALSE(agent::mark_seen(repo.root, ""));
  EXPECT_FALSE(agent::mark_seen(repo.root / "sub", tab1));
  EXPECT_TRUE(agent::mark_seen(repo.root, tab1));
  // Seeing the tab sets the phase to idle and clears the detail; the other fields must come back
  // unchanged.
  AgentState seen = asked;
  seen.phase = AgentPhase::Idle;
  seen.detail.clear();
  EXPECT_EQ(agent::load_at(repo.file_of(asked)), seen); // update time kept
  EXPECT_EQ(agent::load_at(repo.file_of(permission)), permission);
  EXPECT_EQ(agent::load_at(repo.file_of(other_tab)), other_tab);
  EXPECT_FALSE(agent::mark_seen(repo.root, tab1)); // nothing left to change

  agent::forget_tab(repo.root, "");
  // The process id alone is the start of both tab ids but equals neither, so nothing may be
  // forgotten.
  agent::forget_tab(repo.root, std::to_string(::getpid()));
  EXPECT_EQ(sessions_of(agent::load_sessions(repo.root / ".git")),
            (std::vector<std::string>{"asked", "other-tab", "permission"}));
  // Forgetting takes all sessions of the tab whatever their phase: "asked" is idle by now and
  // "permission" still waits.
  agent::forget_tab(repo.root, tab1);
  EXPECT_EQ(sessions_of(agent::load_sessions(repo.root / ".git")),
            (std::vector<std::string>{"other-tab"}));
}
