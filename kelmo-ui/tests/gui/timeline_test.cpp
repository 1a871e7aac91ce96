// The workspace state's timeline on the test scheduler: turns recorded by the hook subcommands
// into a real ledger, their checkpoints in a real repository, rounds of `kelmo snapshot`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gui/recorded_turns.h"
#include "gui/workspace_fixture.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo_net/memory.h"
#include "kelmo_test/log_capture.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"
#include "state/timeline.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::Lang;
using kelmo::state::timeline::kRestoreArm;
using kelmo::state::timeline::kTurnsTick;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::write_file;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// Keeps the order of the list, so the ElementsAre checks on its result pin the order of the files
// as well as their names.
std::vector<std::string> paths_of(const std::vector<kelmo_core::diff::FileDiff>& files) {
  std::vector<std::string> out;
  for (const auto& f : files)
    out.push_back(f.path);
  return out;
}

// Drops empty lines and sorts by bytes, which puts README.md before b.txt because capitals come
// first. A list compared with the result has to be in that same order.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::string_view line : keel::text::lines(text))
    if (!line.empty())
      out.emplace_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

// How many of the lines logged by `log` hold `what`.
size_t count_logged(kelmo_test::LogCapture& log, std::string_view what) {
  // Held in one local so that begin and end belong to the same container, whatever lines()
  // returns.
  const auto lines = log.lines();
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

// A repository whose agent turns are recorded as Claude Code's hooks record them.
class Timeline : public kelmo_test::Workspace {
protected:
  // The repo member is set by its initializer before this body runs, so its place at the end of
  // the class does no harm.
  Timeline() { kelmo_test::init_repo(repo); }

  // Runs the subcommand on the same ledger path that turn() records into, with the fixture's home
  // and the repository passed along, and returns its exit code and error text for the caller to
  // check.
  kelmo_test::Ran kelmo(std::vector<std::string> args, std::optional<std::string> input = {}) {
    return kelmo_test::kelmo(std::move(args),
                             {{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()}},
                             std::move(input), home.path(), repo.string());
  }

  // Writes `files` (path, text) into `dir`, then records one turn of `session` there.
  void turn(const std::string& prompt,
            const std::vector<std::pair<std::string, std::string>>& files, const fs::path& dir = {},
            const std::string& session = "sess-1") {
    // An empty dir stands for the main repository. Turns share one session unless the caller names
    // another.
    kelmo_test::record_turn(tmp / "ledger" / "kelmo.db", home.path(), dir.empty() ? repo : dir,
                            prompt, files, session);
  }

  // Opens the repository as the active project with the timeline on screen.
  uifw::Entity<WorkspaceState> open_shown() {
    // Parks twice: first so that opening the project settles before it is made active, then so
    // that the list read begun by showing the timeline is in. Callers can check turns right after
    // this returns.
    auto ws = open(repo);
    park();
    update(ws, [](WorkspaceState& s, auto& cx) {
      s.set_active(true, cx);
      s.set_timeline_active(true, cx);
    });
    park();
    return ws;
  }

  // Prompts in list order, so a position here is the index that select_turn and restore_turn take.
  std::vector<std::string> prompts(const uifw::Entity<WorkspaceState>& ws) {
    std::vector<std::string> out;
    for (const auto& t : read(ws).turns)
      out.push_back(t.prompt);
    return out;
  }

  // A running count of list reads. Tests compare two values of it rather than expect an absolute
  // number. The full qualification is needed because the fixture is also called Timeline.
  uint64_t lists_read(const uifw::Entity<WorkspaceState>& ws) {
    return kelmo::state::timeline::Timeline::lists_read(read(ws));
  }

  fs::path repo = tmp / "repo";
};

TEST_F(Timeline, TurnsComeNewestFirstAndATurnShowsExactlyWhatItChanged) {
  turn("one", {{"a.txt", "1\n"}});
  turn("two", {{"b.txt", "2\n"}, {"README.md", "changed\n"}});
  turn("three", {{"a.txt", "3\n"}});
  auto ws = open_shown();
  ASSERT_THAT(prompts(ws), ElementsAre("three", "two", "one"));

  // Index 1 is turn "two", as the list runs newest first.
  update(ws, [](WorkspaceState& s, auto& cx) { s.select_turn(1, cx); });
  // Read before parking: the flag is set by the selection itself, while the files arrive later.
  EXPECT_TRUE(read(ws).inspected_computing);
  park();
  const auto& second = read(ws).turns[1];
  EXPECT_FALSE(read(ws).inspected_computing);
  EXPECT_EQ(read(ws).turn_message, std::nullopt);
  // Git's own diff of the checkpoint commit against its parent is the reference, so the parent has
  // to hold the state from before the turn.
  EXPECT_EQ(
      paths_of(read(ws).inspected_files),
      lines_of(git(repo, {"diff", "--name-only", second.checkpoint + "^", second.checkpoint})));
  // Spelled out as well, since the comparison above would also pass with both sides empty.
  EXPECT_THAT(paths_of(read(ws).inspected_files), ElementsAre("README.md", "b.txt"));

  // Choosing the newest turn while the second one's changes are still computed: whatever is
  // shown in between, the second one's files never are.
  std::vector<std::vector<std::string>> shown;
  // The callback writes to shown by reference. The vector is declared first and so outlives the
  // observer.
  auto seen = app().observe(ws, [&](uifw::Entity<WorkspaceState> e, uifw::App& cx) {
    shown.push_back(paths_of(e.read(cx).inspected_files));
  });
  // Both selections fall in one update, so the second replaces the first before any parked work
  // has run.
  update(ws, [](WorkspaceState& s, auto& cx) {
    s.select_turn(1, cx);
    s.select_turn(0, cx);
  });
  park();
  EXPECT_THAT(paths_of(read(ws).inspected_files), ElementsAre("a.txt"));
  // The state still held these two files from the earlier selection, so this also requires the old
  // list to be gone by the first notification.
  for (const auto& files : shown)
    EXPECT_NE(files, (std::vector<std::string>{"README.md", "b.txt"}));

  // Beyond the list nothing changes.
  update(ws, [](WorkspaceState& s, auto& cx) { s.select_turn(3, cx); });
  // Three turns have indexes 0 to 2, so 3 is the first one past the end and the selection stays
  // where it was.
  EXPECT_EQ(read(ws).selected_turn, 0u);
}

TEST_F(Timeline, ATurnWithoutChangesOffersNothingToComputeOrRestore) {
  turn("look only", {});
  auto ws = open_shown();
  ASSERT_EQ(read(ws).turns.size(), 1u);
  // Everything below rests on this: a turn that wrote no files has an empty checkpoint.
  ASSERT_TRUE(read(ws).turns[0].checkpoint.empty());
  update(ws, [](WorkspaceState& s, auto& cx) {
    s.select_turn(0, cx);
    s.restore_turn(0, cx);
  });
  // Checked before parking, to show that neither call even began: nothing is computing, and the
  // restore did not arm.
  EXPECT_FALSE(read(ws).inspected_computing);
  EXPECT_EQ(read(ws).restore_armed, std::nullopt);
  park();
  EXPECT_TRUE(read(ws).inspected_files.empty());
  EXPECT_EQ(read(ws).turn_message, std::nullopt);
}

TEST_F(Timeline, RestoreNeedsASecondCallWithinFourSeconds) {
  turn("write", {{"a.txt", "agent\n"}, {"dir/b.txt", "agent b\n"}});
  // Overwritten after the checkpoint was taken, so the contents tell whether a restore has run.
  write_file(repo / "a.txt", "mine\n");
  write_file(repo / "dir/b.txt", "mine b\n");
  auto ws = open_shown();
  const int64_t id = read(ws).turns[0].id;
  auto restore = [&] { update(ws, [](WorkspaceState& s, auto& cx) { s.restore_turn(0, cx); }); };

  restore();
  // The armed value is the id of the turn, not its index in the list.
  EXPECT_EQ(read(ws).restore_armed, id);
  advance(kRestoreArm + 1s);
  EXPECT_EQ(read(ws).restore_armed, std::nullopt);
  restore(); // the arming lapsed: this call arms again
  park();
  EXPECT_EQ(read(ws).restore_armed, id);
  // Two calls have been made by now, yet the file is untouched, because the first arming had run
  // out before the second call.
  EXPECT_EQ(read_file(repo / "a.txt"), "mine\n");

  // Counted from the second arming, this stops one second short of its end, so the next call
  // confirms it.
  advance(kRestoreArm - 1s);
  restore();
  park();
  EXPECT_EQ(read_file(repo / "a.txt"), "agent\n");
  EXPECT_EQ(read_file(repo / "dir/b.txt"), "agent b\n");
  EXPECT_EQ(read(ws).timeline_notice, "Restored 2 files to how they were at the end of this turn");
  // A finished restore disarms, so restoring once more takes two calls again.
  EXPECT_EQ(read(ws).restore_armed, std::nullopt);

  // Where a file now stands a folder, the core's refusal is reported.
  fs::remove_all(repo / "dir");
  write_file(repo / "dir/b.txt/inside.txt", "x\n");
  // Calling the core directly yields the very error the state should meet, so the expected notice
  // is built from it instead of being fixed here.
  const auto refused =
      kelmo_net::memory::restore(repo, read(ws).turns[0].checkpoint, read(ws).turns[0].files);
  ASSERT_FALSE(refused);
  write_file(repo / "a.txt", "mine again\n");
  // The first call arms and the second runs the restore, with no clock movement between them.
  restore();
  restore();
  park();
  EXPECT_EQ(read(ws).timeline_notice,
            "Restore failed: " + kelmo::i18n::core_message(refused.error().to_string()));
  EXPECT_TRUE(fs::is_directory(repo / "dir/b.txt"));
}

TEST_F(Timeline, TicksReadTheTurnsOnlyWhenTheLedgerChanged) {
  turn("one", {{"a.txt", "1\n"}});
  auto ws = open_shown();
  ASSERT_THAT(prompts(ws), ElementsAre("one"));
  update(ws, [](WorkspaceState& s, auto& cx) { s.select_turn(0, cx); });
  park();

  // Taken once opening and selecting have settled, so that later differences count tick reads
  // alone.
  const uint64_t read_once = lists_read(ws);
  advance(kTurnsTick * 4);
  EXPECT_EQ(lists_read(ws), read_once); // idle ticks read no list

  turn("two", {{"a.txt", "2\n"}}); // another process records a turn
  advance(kTurnsTick);
  EXPECT_THAT(prompts(ws), ElementsAre("two", "one"));
  EXPECT_EQ(lists_read(ws), read_once + 1);
  // The selection was index 0 and moved to 1 when "two" came in ahead of it: it follows the turn,
  // not the position.
  EXPECT_EQ(read(ws).selected_turn, 1u); // still turn "one"
  EXPECT_THAT(paths_of(read(ws).inspected_files), ElementsAre("a.txt"));

  // No tick in a project that is not active, nor with the timeline off screen.
  update(ws, [](WorkspaceState& s, auto& cx) { s.set_active(false, cx); });
  turn("three", {{"a.txt", "3\n"}});
  advance(kTurnsTick * 3);
  // Three ticks' worth of time passed with a third turn in the ledger, and the list still holds
  // two.
  EXPECT_EQ(read(ws).turns.size(), 2u);
  update(ws, [](WorkspaceState& s, auto& cx) { s.set_active(true, cx); });
  advance(kTurnsTick);
  EXPECT_EQ(read(ws).turns.size(), 3u);

  update(ws, [](WorkspaceState& s, auto& cx) { s.set_timeline_active(false, cx); });
  turn("four", {{"a.txt", "4\n"}});
  const uint64_t before = lists_read(ws);
  advance(kTurnsTick * 3);
  EXPECT_EQ(read(ws).turns.size(), 3u);
  EXPECT_EQ(lists_read(ws), before);
  update(ws, [](WorkspaceState& s, auto& cx) { s.set_timeline_active(true, cx); });
  // Parks without advancing the clock, so the fourth turn must come from showing the timeline and
  // not from a tick.
  park();
  EXPECT_EQ(read(ws).turns.size(), 4u); // at once when it comes back on screen
}

TEST_F(Timeline, ALedgerThatCannotBeReadListsNothingAndIsLoggedOnce) {
  turn("one", {{"a.txt", "1\n"}});
  const fs::path ledger = tmp / "ledger" / "kelmo.db";
  // The cases run in order on one ledger path. Each needs exactly one readable turn at its start:
  // "one" for the first, and the "again" that the first leaves behind for the second.
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"missing", [&] { fs::remove(ledger); }},
      {"not a ledger",
       [&] {
         // Removing the file first gives the junk a new file, rather than writing into one that a
         // reader may still have open.
         fs::remove(ledger);
         write_file(ledger, std::string(4096, 'x'));
       }},
  };
  for (const auto& [what, spoil] : cases) {
    SCOPED_TRACE(what);
    auto ws = open_shown();
    ASSERT_EQ(read(ws).turns.size(), 1u);
    // SQLite keeps its write-ahead log and shared index in these side files. Left behind, they
    // could be matched with the next database made at the same path.
    for (const char* suffix : {"-wal", "-shm"})
      fs::remove(ledger.string() + suffix);
    spoil();
    kelmo_test::LogCapture log;
    // Hiding and showing the timeline makes it read the spoiled ledger at once, with the log
    // capture already in place.
    update(ws, [](WorkspaceState& s, auto& cx) { s.set_timeline_active(false, cx); });
    update(ws, [](WorkspaceState& s, auto& cx) { s.set_timeline_active(true, cx); });
    park();
    advance(kTurnsTick * 4);
    EXPECT_TRUE(read(ws).turns.empty());
    // One line in total, although four ticks followed the failed read.
    EXPECT_EQ(count_logged(log, "could not read the agent turns"), 1u);
    // Ledger back again: the turns come with the next tick.
    fs::remove(ledger);
    // Recorded into a fresh ledger, so "again" is its only turn and "one" does not come back.
    turn("again", {{"a.txt", "2\n"}});
    advance(kTurnsTick);
    EXPECT_THAT(prompts(ws), ElementsAre("again"));
  }
}

TEST_F(Timeline, SwitchingWorktreesClearsTheTurnsUntilTheNewOnesArrive) {
  const fs::path linked = tmp / "linked";
  git(repo, {"worktree", "add", "-q", "-b", "side", linked.string()});
  turn("main work", {{"a.txt", "1\n"}});
  // Both worktrees record into the same ledger, so the lists below also show that turns are kept
  // apart by worktree.
  turn("side work", {{"s.txt", "1\n"}}, linked, "sess-2");
  auto ws = open_shown();
  ASSERT_THAT(prompts(ws), ElementsAre("main work"));
  update(ws, [](WorkspaceState& s, auto& cx) { s.select_turn(0, cx); });
  park();

  update(ws, [](WorkspaceState& s, auto& cx) { s.switch_worktree(1, cx); });
  // These checks come before parking: the switch itself clears the list, the selection and the
  // files, so the old worktree's turns are not shown under the new one.
  EXPECT_TRUE(read(ws).turns.empty());
  EXPECT_TRUE(read(ws).turns_loading);
  EXPECT_EQ(read(ws).selected_turn, std::nullopt);
  EXPECT_TRUE(read(ws).inspected_files.empty());
  park();
  EXPECT_FALSE(read(ws).turns_loading);
  EXPECT_THAT(prompts(ws), ElementsAre("side work"));
}

// The text shown for a checkpoint that cannot be read, in two languages.
TEST_F(Timeline, OnlyAVanishedCheckpointReadsAsCleanedUp) {
  // Separate sessions give each checkpoint its own reference, so one can be deleted while the
  // other stays.
  turn("one", {{"a.txt", "1\n"}}, {}, "old-session");
  turn("two", {{"b.txt", "2\n"}}, {}, "new-session");
  auto ws = open_shown();
  const std::string newer = read(ws).turns[0].checkpoint, older = read(ws).turns[1].checkpoint;
  // Path of a loose git object: the first two digits of the id name the folder and the rest the
  // file, so an id starting ab12 lies in objects/ab under a name starting 12.
  const auto object = [&](const std::string& id) {
    return repo / ".git" / "objects" / id.substr(0, 2) / id.substr(2);
  };
  // The newer checkpoint was pruned: its reference is gone and git collected the commit.
  git(repo, {"update-ref", "-d", kelmo_net::memory::checkpoint_ref("new-session")});
  // Also proves that the commit was stored loose, as the path above assumes.
  ASSERT_TRUE(fs::remove(object(newer)));
  // The older one is still there but cannot be read.
  fs::permissions(object(older), fs::perms::owner_write, fs::perm_options::add);
  // The object's file still exists but no longer decodes, which must be told apart from one that
  // is gone.
  write_file(object(older), "not a git object");

  for (const Lang lang : {Lang::En, Lang::Zh}) {
    SCOPED_TRACE(static_cast<int>(lang));
    // Set before the expected text is fetched and the turns are selected again, so that both use
    // this language.
    kelmo::i18n::set_language(lang);
    const std::string cleaned(kelmo::i18n::messages().workspace.checkpoint_cleaned_up);
    update(ws, [](WorkspaceState& s, auto& cx) { s.select_turn(0, cx); });
    park();
    EXPECT_EQ(read(ws).turn_message, cleaned);
    update(ws, [](WorkspaceState& s, auto& cx) { s.select_turn(1, cx); });
    park();
    // Needed before the comparison below, which an absent message would pass too.
    ASSERT_TRUE(read(ws).turn_message);
    EXPECT_NE(read(ws).turn_message, cleaned);
    EXPECT_FALSE(read(ws).turn_message->empty());
    EXPECT_TRUE(read(ws).inspected_files.empty());
  }
  // The loop ends on Chinese, so this pins the Chinese wording.
  EXPECT_EQ(kelmo::i18n::messages().workspace.checkpoint_cleaned_up,
            "这一轮的检查点已被清理(超过 30 天),只剩下文字");
}

// ---- Legacy rounds

TEST_F(Timeline, LegacyRoundsCompareAndRollBack) {
  auto snapshot = [&](const std::string& label) {
    const auto ran = kelmo({"snapshot", "--repo", repo.string(), "--label", label});
    ASSERT_EQ(ran.code, 0) << ran.err;
  };
  write_file(repo / "a.txt", "round 1\n");
  snapshot("first");
  write_file(repo / "a.txt", "round 2\n");
  write_file(repo / "b.txt", "round 2 b\n");
  snapshot("second");
  auto ws = open_shown();
  update(ws, [](WorkspaceState& s, auto& cx) { s.set_timeline_legacy(true, cx); });
  park();
  ASSERT_EQ(read(ws).snapshots.size(), 2u);
  // Rounds are listed oldest first, the reverse of the turns, so the newest of two is index 1.
  EXPECT_EQ(read(ws).selected_snapshot, 1u); // the newest until another is chosen

  update(ws, [](WorkspaceState& s, auto& cx) { s.inspect_snapshot(1, cx); });
  EXPECT_TRUE(read(ws).inspected_computing);
  park();
  // Round 2 against round 1: a.txt was changed and b.txt added.
  EXPECT_THAT(paths_of(read(ws).inspected_files), ElementsAre("a.txt", "b.txt"));

  write_file(repo / "c.txt", "later\n");
  write_file(repo / "a.txt", "later a\n");
  update(ws, [](WorkspaceState& s, auto& cx) { s.inspect_current(cx); });
  park();
  EXPECT_TRUE(read(ws).snapshot_vs_current);
  // Compared with the files on disk, b.txt drops out because it has not changed since round 2.
  EXPECT_THAT(paths_of(read(ws).inspected_files), ElementsAre("a.txt", "c.txt"));

  update(ws, [](WorkspaceState& s, auto& cx) { s.rollback_snapshot_file(1, "a.txt", cx); });
  park();
  EXPECT_EQ(read_file(repo / "a.txt"), "round 2\n");
  // Notices count rounds from 1, so index 1 reads as round 2.
  EXPECT_EQ(read(ws).timeline_notice, "Rolled \"a.txt\" back to round 2");
  EXPECT_THAT(paths_of(read(ws).inspected_files), ElementsAre("c.txt")); // compared again
  EXPECT_FALSE(read(ws).loading);

  update(ws, [](WorkspaceState& s, auto& cx) { s.rollback_snapshot(0, cx); });
  park();
  EXPECT_EQ(read_file(repo / "a.txt"), "round 1\n");
  EXPECT_FALSE(fs::exists(repo / "b.txt"));
  EXPECT_FALSE(fs::exists(repo / "c.txt"));
  // The three files are a.txt, put back to its first text, and b.txt and c.txt, removed because
  // round 1 had neither.
  EXPECT_EQ(read(ws).timeline_notice, "Rolled back to round 1 (3 files)");

  // Rounds beyond the list (say, after the store lost rounds) do nothing.
  const auto before = read(ws).timeline_notice;
  update(ws, [](WorkspaceState& s, auto& cx) {
    s.inspect_snapshot(2, cx);
    s.rollback_snapshot(2, cx);
    s.rollback_snapshot_file(2, "a.txt", cx);
  });
  park();
  EXPECT_EQ(read(ws).selected_snapshot, 1u);
  EXPECT_EQ(read(ws).timeline_notice, before);

  // Back to the turns.
  update(ws, [](WorkspaceState& s, auto& cx) { s.set_timeline_legacy(false, cx); });
  // Checked without parking: leaving the legacy view empties the rounds within the same update.
  EXPECT_TRUE(read(ws).snapshots.empty());
}

TEST_F(Timeline, AStoreOfAnotherWorktreeListsNoRoundsAndSaysWhy) {
  // Two worktrees whose folders make the same store key.
  const fs::path a = tmp / "wt-a", b = tmp / "wt.a";
  git(repo, {"worktree", "add", "-q", "-b", "a", a.string()});
  git(repo, {"worktree", "add", "-q", "-b", "b", b.string()});
  write_file(a / "x.txt", "a\n");
  // Taken in the first worktree alone, so the store under the shared key belongs to it.
  ASSERT_EQ(kelmo({"snapshot", "--repo", a.string()}).code, 0);

  auto ws = open(repo);
  park();
  // Finds the second worktree by path, so the test does not depend on the order of the list. The
  // assertion after the loop stops the test if it is absent.
  size_t index = 0;
  while (index < read(ws).worktrees.size() && read(ws).worktrees[index].path != b)
    ++index;
  ASSERT_LT(index, read(ws).worktrees.size());
  update(ws, [&](WorkspaceState& s, auto& cx) {
    s.set_timeline_legacy(true, cx);
    s.switch_worktree(index, cx);
  });
  park();
  EXPECT_TRUE(read(ws).snapshots.empty());
  // The notice names the worktree that owns the store, not the one being viewed.
  EXPECT_EQ(read(ws).timeline_notice, "snapshot store belongs to another worktree: " + a.string());
}

} // namespace
