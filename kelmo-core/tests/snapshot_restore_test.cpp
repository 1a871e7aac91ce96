// Comparing snapshot rounds with each other and with the present, and putting them back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_core/snapshot.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace snapshot = kelmo_core::snapshot;
using kelmo_core::diff::ChangeStatus;
using kelmo_core::diff::FileDiff;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::write_file;
using snapshot::Snapshot;
using snapshot::Store;
using testing::ElementsAre;
using Files = std::map<std::string, std::string>;

namespace {

// HEAD holds a.txt, later.txt, README.md and the binary bin.dat.
class SnapshotRounds : public testing::Test {
protected:
  // README.md is not written here: it comes with init_repo, so HEAD already has it before the
  // "files" commit adds the other three.
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
    write_file(repo / "a.txt", "a1\n");
    write_file(repo / "later.txt", "l\n");
    // The explicit length of 4 keeps the NUL byte; built from the literal alone, the string would
    // end after "b" and the file would be plain text.
    write_file(repo / "bin.dat", std::string("b\0in", 4));
    commit_all(repo, "files");
  }

  // Replaces the worktree's store with rounds holding these `files` (skipped lists empty).
  void write_rounds(std::vector<Files> rounds, std::vector<std::string> skipped = {}) {
    Store store;
    for (auto& files : rounds)
      store.rounds.push_back(Snapshot{.ts = 1, .label = "", .head = "", .files = std::move(files)});
    // Only the last round gets the skipped paths. At least one round must be passed, since back()
    // on an empty vector is undefined.
    store.rounds.back().skipped = std::move(skipped);
    // The name is built from worktree_key, so the library finds this file as the worktree's own
    // store. No workdir is set, so the store names no owner.
    write_file(repo / ".git" / "kelmo" / ("snap-" + snapshot::worktree_key(repo) + ".json"),
               snapshot::store_json(store));
  }

  // A failed ASSERT here ends only this helper, and the test goes on. A result that is ok does not
  // prove a new round: an unchanged worktree also gives ok, with nothing recorded.
  void record() { ASSERT_TRUE(snapshot::record(repo, "").ok()); }

  bool exists(const std::string& path) const { return fs::exists(repo / path); }
  std::string text(const std::string& path) const { return read_file(repo / path); }

  // Must stay declared before repo, whose initialiser uses it: members are set up in the order of
  // their declaration.
  kelmo_test::TempDir tmp;
  fs::path repo = tmp / "r";
};

// Keeps the order of the diffs, so an ElementsAre check on the result also checks their order.
std::vector<std::string> paths_of(const std::vector<FileDiff>& diffs) {
  std::vector<std::string> out;
  for (const auto& d : diffs)
    out.push_back(d.path);
  return out;
}

} // namespace

TEST_F(SnapshotRounds, ComparingTwoRoundsReadsHeadForPathsARoundDoesNotHold) {
  struct Case {
    const char* what;
    Files left, right;
    std::optional<ChangeStatus> status; // none: no entry
    std::string old_text;
    uint32_t added, removed;
  };
  // An empty text in a round means "no file" at that path, which makes "" to two lines an addition
  // and "x\n" to "" a deletion. A path absent from a round is looked up in HEAD. So "new file gone
  // again" has "x\n" on the left and, with "new" in neither the right round nor HEAD, nothing on
  // the right: one line removed. The binary bin.dat gives no text from HEAD, so text in its place
  // counts as added, not modified.
  const Case cases[] = {
      {"same text", {{"a.txt", "a2\n"}}, {{"a.txt", "a2\n"}}, std::nullopt, "", 0, 0},
      {"right equals HEAD", {}, {{"a.txt", "a1\n"}}, std::nullopt, "", 0, 0},
      {"right differs from HEAD", {}, {{"a.txt", "a9\n"}}, ChangeStatus::Modified, "a1\n", 1, 1},
      {"created", {{"n.txt", ""}}, {{"n.txt", "x\ny\n"}}, ChangeStatus::Added, "", 2, 0},
      {"removed", {{"n.txt", "x\n"}}, {{"n.txt", ""}}, ChangeStatus::Deleted, "x\n", 0, 1},
      {"binary in HEAD", {}, {{"bin.dat", "t\n"}}, ChangeStatus::Added, "", 1, 0},
      {"new file gone again", {{"new", "x\n"}}, {}, ChangeStatus::Deleted, "x\n", 0, 1},
  };
  for (const auto& c : cases) {
    // Each case overwrites the whole store, so index 0 is its left round and index 1 its right
    // one.
    write_rounds({c.left, c.right});
    auto diffs = snapshot::diff_rounds(repo, 0, 1);
    ASSERT_TRUE(diffs.ok()) << c.what;
    if (!c.status) {
      EXPECT_TRUE(diffs->empty()) << c.what;
      continue;
    }
    // Has to stop the test on failure, because front() on an empty vector is undefined.
    ASSERT_EQ(diffs->size(), 1u) << c.what;
    const FileDiff& d = diffs->front();
    EXPECT_EQ(d.status, *c.status) << c.what;
    // An added file is expected to carry an old text that is present but empty, hence the
    // dereference in every case.
    EXPECT_EQ(*d.old_text, c.old_text) << c.what;
    EXPECT_EQ(d.added, c.added) << c.what;
    EXPECT_EQ(d.removed, c.removed) << c.what;
    EXPECT_FALSE(d.binary);
  }
}

TEST_F(SnapshotRounds, AFileChangedAndChangedBackGivesNoEntry) {
  write_file(repo / "a.txt", "a2\n");
  record();
  write_file(repo / "a.txt", "a3\n");
  record();
  // The third round has a.txt back at the first round's text and differs from the second in z.txt
  // too. By index, a.txt reads a2, a3, a2.
  write_file(repo / "a.txt", "a2\n");
  write_file(repo / "z.txt", "z\n");
  record();

  // The same index on both sides is allowed and gives no entries.
  EXPECT_TRUE(snapshot::diff_rounds(repo, 1, 1)->empty());
  EXPECT_THAT(paths_of(*snapshot::diff_rounds(repo, 0, 1)), ElementsAre("a.txt"));
  EXPECT_THAT(paths_of(*snapshot::diff_rounds(repo, 0, 2)), ElementsAre("z.txt"));
  // Three rounds make 0 to 2 the valid indices, so 3 is the first one refused. The message says
  // which side was wrong.
  EXPECT_EQ(snapshot::diff_rounds(repo, 3, 0).error().to_string(), "left round out of range");
  EXPECT_EQ(snapshot::diff_rounds(repo, 0, 3).error().to_string(), "right round out of range");

  // The present against round 1 (index 0): a.txt is back at round 1's text, z.txt is new.
  EXPECT_THAT(paths_of(*snapshot::diff_round_vs_worktree(repo, 0)), ElementsAre("z.txt"));
  // z.txt still has the text saved at index 2, so a.txt, now a4 instead of a2, is the one
  // difference.
  write_file(repo / "a.txt", "a4\n");
  EXPECT_THAT(paths_of(*snapshot::diff_round_vs_worktree(repo, 2)), ElementsAre("a.txt"));
  EXPECT_EQ(snapshot::diff_round_vs_worktree(repo, 3).error().to_string(), "round out of range");
}

TEST_F(SnapshotRounds, RestoringARoundPutsEveryKindOfPathBack) {
  // The executable bit is committed so that HEAD has it too; after the restore a.txt must have
  // both the round's text and this bit.
  fs::permissions(repo / "a.txt", fs::perms::owner_exec, fs::perm_options::add);
  git(repo, {"add", "a.txt"});
  commit_all(repo, "executable");
  write_file(repo / "a.txt", "A\n");
  write_file(repo / "README.md", "R\n");
  write_file(repo / "new.txt", "N\n");
  // The NUL byte makes the file binary, so the round lists its path as skipped and holds no
  // content for it.
  write_file(repo / "skip.bin", std::string("s\0", 2));
  record();
  ASSERT_THAT(snapshot::list(repo)->at(0).skipped, ElementsAre("skip.bin"));

  // After the round: one more tracked file changed, one file created, the round's files
  // changed or removed, the skipped file changed.
  write_file(repo / "later.txt", "l2\n");
  write_file(repo / "extra.txt", "e\n");
  write_file(repo / "a.txt", "A2\n");
  fs::remove(repo / "new.txt");
  write_file(repo / "skip.bin", std::string("t\0", 2));

  auto count = snapshot::restore(repo, 0);
  ASSERT_TRUE(count.ok()) << count.error().to_string();
  // Five matches the round's three saved paths (a.txt, README.md, new.txt) plus later.txt and
  // extra.txt, which changed after it.
  EXPECT_EQ(*count, 5u);
  EXPECT_EQ(text("a.txt"), "A\n");
  EXPECT_EQ(text("README.md"), "R\n");
  EXPECT_EQ(text("new.txt"), "N\n");
  // The round does not hold later.txt, which means it equalled HEAD at that time, so HEAD's text
  // is put back.
  EXPECT_EQ(text("later.txt"), "l\n");
  // In neither the round nor HEAD, so it did not exist when the round was recorded and is removed.
  EXPECT_FALSE(exists("extra.txt"));
  // The newer bytes stay: the round knows the path but has no content to put back.
  EXPECT_EQ(text("skip.bin"), std::string("t\0", 2));
  EXPECT_NE(fs::status(repo / "a.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
  // skip.bin has changed since the round, yet a skipped path does not show up as a difference.
  EXPECT_TRUE(snapshot::diff_round_vs_worktree(repo, 0)->empty());
}

TEST_F(SnapshotRounds, RestoringRemovesWhatTheRoundDidNotHaveAndKeepsIgnoredFiles) {
  write_file(repo / ".gitignore", ".env\n");
  commit_all(repo, "ignore");
  write_file(repo / ".env", "TOKEN=1\n");
  git(repo, {"mv", "a.txt", "moved.txt"}); // staged rename
  fs::remove(repo / "later.txt");
  record();
  // A copy, because the list it is taken from is a temporary that ends with this statement.
  const Snapshot round = snapshot::list(repo)->at(0);
  EXPECT_EQ(round.files.count(".env"), 0u);
  EXPECT_EQ(round.files.at("a.txt"), "");

  // Brings back a.txt and later.txt and drops moved.txt, so the restore has to redo the rename and
  // the deletion on a worktree that matches HEAD.
  git(repo, {"reset", "-q", "--hard"});
  write_file(repo / ".env", "TOKEN=2\n");
  ASSERT_TRUE(snapshot::restore(repo, 0).ok());
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_EQ(text("moved.txt"), "a1\n");
  EXPECT_FALSE(exists("later.txt"));
  // .env is in neither the round nor HEAD, just like a file that restoring removes, but being
  // ignored it keeps its present text.
  EXPECT_EQ(text(".env"), "TOKEN=2\n");
}

TEST_F(SnapshotRounds, RestoringOneFile) {
  // Three rounds, so that the one used has index 2 and the error text further down can be seen to
  // count from 1.
  write_rounds({{}, {}, {{"w.txt", "W\n"}, {"deep/er/f.txt", "F\n"}, {"gone.txt", ""}}}, {"s.bin"});
  write_file(repo / "gone.txt", "g\n");
  write_file(repo / "s.bin", "keep");
  write_file(repo / "a.txt", "changed\n");
  write_file(repo / "untracked.txt", "u\n");
  write_file(repo / "bin.dat", "changed binary");

  struct Case {
    std::string path;
    std::optional<std::string> want; // the file afterwards; none: no file
  };
  const Case cases[] = {
      {"w.txt", "W\n"},                // the round's text
      {"deep/er/f.txt", "F\n"},        // with its missing folders
      {"gone.txt", std::nullopt},      // the round held no file
      {"a.txt", "a1\n"},               // not in the round: HEAD's text
      {"untracked.txt", std::nullopt}, // neither in the round nor in HEAD
      {"bin.dat", "changed binary"},   // HEAD's entry is no text: left alone
  };
  for (const auto& c : cases) {
    // Each case touches its own path, so one setup serves them all and no case depends on an
    // earlier one.
    ASSERT_TRUE(snapshot::restore_file(repo, 2, c.path).ok()) << c.path;
    if (c.want)
      EXPECT_EQ(text(c.path), *c.want) << c.path;
    else
      EXPECT_FALSE(exists(c.path)) << c.path;
  }

  // s.bin is untracked and has no saved text. Without the check for skipped paths it would be
  // handled like untracked.txt and deleted.
  auto skipped = snapshot::restore_file(repo, 2, "s.bin");
  ASSERT_FALSE(skipped.ok());
  // Index 2 is shown as round 3. The text says that the file was binary or too large in that
  // round, was not saved and cannot be rolled back.
  EXPECT_EQ(skipped.error().to_string(), "该文件在第 3 轮为二进制/过大,未保存内容,无法回滚");
  EXPECT_EQ(text("s.bin"), "keep");
  EXPECT_EQ(snapshot::restore_file(repo, 3, "w.txt").error().to_string(), "round out of range");
}

TEST_F(SnapshotRounds, NothingIsTouchedWhenTheIndexOrAPathIsRefused) {
  write_file(repo / "a.txt", "mine\n");
  write_rounds({{{"a.txt", "round\n"}}});
  EXPECT_EQ(snapshot::restore(repo, 1).error().to_string(), "round out of range");
  EXPECT_EQ(text("a.txt"), "mine\n");

  // The folder has to exist for the check at the end, as fs::is_empty throws on a missing path.
  fs::create_directories(tmp / "outside");
  // These climb out of the worktree, are absolute, enter a .git folder at the top or deeper down,
  // or name no file. "a/../../x" looks local but ends up beside the repository.
  for (const std::string bad :
       {"../outside/x", "/tmp/x", ".git/config", "a/../../x", "sub/.git/x", "", "./."}) {
    // Files are visited in path order. "a/../../x" and "sub/.git/x" sort after a.txt, so a restore
    // that checked each path just before writing it would already have overwritten a.txt.
    write_rounds({{{"a.txt", "round\n"}, {bad, "evil\n"}}});
    auto whole = snapshot::restore(repo, 0);
    ASSERT_FALSE(whole.ok()) << bad;
    EXPECT_EQ(whole.error().to_string(), "unsafe path: " + bad);
    EXPECT_EQ(snapshot::restore_file(repo, 0, bad).error().to_string(), "unsafe path: " + bad);
    EXPECT_EQ(text("a.txt"), "mine\n") << bad;
  }
  EXPECT_TRUE(fs::is_empty(tmp / "outside"));
  EXPECT_THAT(read_file(repo / ".git" / "config"), testing::Not(testing::HasSubstr("evil")));
}

// Links are held by their targets and come back as links, whether a round or HEAD holds them:
// never as a file with the text of what they point to, never dropped for pointing nowhere.
TEST_F(SnapshotRounds, LinksComeBackAsLinks) {
  fs::create_symlink("a.txt", repo / "head-link");
  fs::create_symlink("a.txt", repo / "changed-link");
  commit_all(repo, "links");
  // fs::remove takes away the link itself and leaves a.txt, the file it points to, in place.
  fs::remove(repo / "changed-link");
  fs::create_symlink("later.txt", repo / "changed-link");
  fs::create_symlink("later.txt", repo / "new-link");
  fs::create_symlink("nowhere", repo / "dangling");
  fs::create_directories(tmp / "outside");
  write_file(tmp / "outside" / "secret", "not for the store\n");
  fs::create_symlink(tmp / "outside", repo / "out-link");
  record();
  const Snapshot round = snapshot::list(repo)->at(0);
  // head-link is missing because it still equals HEAD. out-link is a single entry although it
  // points to a folder: nothing below that folder is recorded.
  EXPECT_THAT(round.links, ElementsAre("changed-link", "dangling", "new-link", "out-link"));
  EXPECT_EQ(round.files.at("changed-link"), "later.txt");
  EXPECT_EQ(round.files.at("out-link"), (tmp / "outside").string());

  // After the round every link is replaced or gone, and HEAD's link points elsewhere.
  for (const char* path : {"changed-link", "new-link", "dangling", "out-link", "head-link"})
    fs::remove(repo / path);
  // A regular file now sits where the round had a link, so restoring must replace the file instead
  // of writing into it.
  write_file(repo / "new-link", "a file now\n");
  // Not held by the round, so its old target has to come from HEAD.
  fs::create_symlink("later.txt", repo / "head-link");

  // Asks is_symlink first because read_symlink throws on anything else; the fallback text names
  // the path in the failure message.
  const auto link_to = [&](const std::string& path) {
    return fs::is_symlink(repo / path) ? fs::read_symlink(repo / path).string()
                                       : "(no link) " + path;
  };
  ASSERT_TRUE(snapshot::restore(repo, 0).ok());
  EXPECT_EQ(link_to("changed-link"), "later.txt");
  EXPECT_EQ(link_to("new-link"), "later.txt");
  EXPECT_EQ(link_to("dangling"), "nowhere");
  EXPECT_EQ(link_to("out-link"), (tmp / "outside").string());
  EXPECT_EQ(link_to("head-link"), "a.txt");
  EXPECT_EQ(text("a.txt"), "a1\n"); // what the links point to is untouched
  EXPECT_TRUE(snapshot::diff_round_vs_worktree(repo, 0)->empty());

  // The same two sources for single files: new-link comes from the round, over a regular file, and
  // head-link from HEAD, where nothing is left on disk.
  fs::remove(repo / "new-link");
  write_file(repo / "new-link", "a file again\n");
  fs::remove(repo / "head-link");
  ASSERT_TRUE(snapshot::restore_file(repo, 0, "new-link").ok());
  ASSERT_TRUE(snapshot::restore_file(repo, 0, "head-link").ok());
  EXPECT_EQ(link_to("new-link"), "later.txt");
  EXPECT_EQ(link_to("head-link"), "a.txt");
}
