// The snapshot store file and recording rounds of real repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_core/snapshot.h"
#include "kelmo_test/repos.h"
#include "snapshot_git.h"

namespace fs = std::filesystem;
namespace snapshot = kelmo_core::snapshot;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::write_file;
using snapshot::Snapshot;
using snapshot::Store;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

namespace {

class SnapshotRepo : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
  }

  // Where the library keeps the rounds of this worktree; tests use it to read the stored text or
  // to plant a broken store.
  fs::path store_file() const {
    return repo / ".git" / "kelmo" / ("snap-" + snapshot::worktree_key(repo) + ".json");
  }

  // An empty result without a test failure means that nothing had changed since the last round. An
  // error also gives an empty result but fails the test here, so callers may take empty as "no new
  // round".
  std::optional<snapshot::Recorded> record(const std::string& label = "") {
    auto r = snapshot::record(repo, label);
    if (!r)
      ADD_FAILURE() << r.error().to_string();
    return r ? *r : std::nullopt;
  }

  // On an error the test is marked as failed and an empty list comes back, so callers can go on
  // without dereferencing a failed result.
  std::vector<Snapshot> rounds() {
    auto r = snapshot::list(repo);
    EXPECT_TRUE(r.ok());
    return r ? *r : std::vector<Snapshot>{};
  }

  kelmo_test::TempDir tmp;
  // The folder name matters: recording reports it as the worktree's name, and a test expects "r".
  fs::path repo = tmp / "r";
};

} // namespace

TEST(SnapshotStoreFile, WritesCompactJsonInKeyAndPathOrder) {
  // The files are given out of order on purpose. They are written in byte order, with "Z" before
  // "a/z" because capitals come before small letters. The newline is escaped, while "文" stays as
  // it is.
  Store store{.rounds = {Snapshot{.ts = 7,
                                  .label = "l",
                                  .head = "abc1234",
                                  .files = {{"b", "B\n"}, {"a/z", ""}, {"Z", "文"}},
                                  .skipped = {"big.bin"}}},
              .workdir = "/r/wt"};
  EXPECT_EQ(
      snapshot::store_json(store),
      R"({"rounds":[{"ts":7,"label":"l","head":"abc1234","files":{"Z":"文","a/z":"","b":"B\n"},)"
      R"("skipped":["big.bin"]}],"workdir":"/r/wt"})");
  // An empty workdir is left out, whereas rounds is written even when there are none.
  EXPECT_EQ(snapshot::store_json(Store{}), R"({"rounds":[]})");
  // Links follow the skipped paths, only in a round that has some.
  Store linked{.rounds = {Snapshot{.ts = 1, .files = {{"l", "t"}}, .links = {"l"}}}};
  EXPECT_EQ(snapshot::store_json(linked),
            R"({"rounds":[{"ts":1,"label":"","head":"","files":{"l":"t"},"skipped":[],)"
            R"("links":["l"]}]})");

  kelmo_test::TempDir tmp;
  write_file(tmp / "s.json", snapshot::store_json(store));
  // Reading the written text back must give an equal store, so no field may get lost on the way.
  EXPECT_EQ(snapshot::load_store(tmp / "s.json"), store);
}

TEST(SnapshotStoreFile, ReadsArrayFormsAndRefusesEverythingAmbiguous) {
  // The same round as a value and as JSON; the accepted forms in the table that hold only this
  // round must all read as this value.
  const Snapshot one{.ts = -3, .label = "x", .head = "", .files = {{"a", "1"}}, .skipped = {}};
  const std::string round = R"({"ts":-3,"label":"x","head":"","files":{"a":"1"},"skipped":[]})";
  struct Case {
    std::string text;
    std::optional<Store> want; // none: reads as the empty store
  };
  // In the array forms position replaces the key: ts, label, head, files, skipped. Unknown keys
  // such as "extra" and "more" are passed over. A repeated key, a missing field, a wrong type,
  // text after the end or invalid UTF-8 makes the whole store read as empty, not just the round
  // concerned.
  const Case cases[] = {
      {R"({"rounds":[)" + round + "]}", Store{{one}, {}}},
      {R"([[[-3,"x","",{"a":"1"},[]]]])", Store{{one}, {}}},
      {R"({"rounds":[[-3,"x","",{"a":"1"},[]]]})", Store{{one}, {}}},
      {" {\"extra\":[1],\"rounds\":[" + round + "]}\n", Store{{one}, {}}},
      {R"({"rounds":[{"ts":-3,"label":"x","head":"","files":{"a":"1"},"skipped":[],"more":0}]})",
       Store{{one}, {}}},
      {R"({"workdir":"/w","rounds":[]})", Store{{}, "/w"}},
      {R"({"rounds":[{"ts":-3,"label":"x","head":"","files":{"a":"1"},"skipped":[],"links":["a"]}]})",
       Store{{Snapshot{.ts = -3, .label = "x", .files = {{"a", "1"}}, .links = {"a"}}}, {}}},
      // A link must name a saved path, and the links come in order.
      {R"({"rounds":[{"ts":1,"label":"","head":"","files":{},"skipped":[],"links":["a"]}]})",
       std::nullopt},
      {R"({"rounds":[{"ts":1,"label":"","head":"","files":{"a":"","b":""},"skipped":[],)"
       R"("links":["b","a"]}]})",
       std::nullopt},
      {R"({"rounds":[{"ts":1,"label":"","head":"","files":{"a":""},"skipped":[],"links":"a"}]})",
       std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"rounds":[]} x)", std::nullopt},
      {R"({"rounds":[],"rounds":[]})", std::nullopt},
      {R"({"rounds":[{"ts":1,"label":"x","head":"","files":{}}]})", std::nullopt},
      {R"({"rounds":[{"ts":"1","label":"x","head":"","files":{},"skipped":[]}]})", std::nullopt},
      {R"({"rounds":[{"ts":1.5,"label":"x","head":"","files":{},"skipped":[]}]})", std::nullopt},
      {R"({"rounds":[{"ts":1,"label":"x","head":"","files":{"a":1},"skipped":[]}]})", std::nullopt},
      {R"({"rounds":[{"ts":1,"label":"x","head":"","files":{"a":"1","a":"2"},"skipped":[]}]})",
       std::nullopt},
      {R"({"rounds":[[1,"x","",{}]]})", std::nullopt},
      {R"({"rounds":{}})", std::nullopt},
      {R"({"rounds":[],"workdir":1})", std::nullopt},
      {R"([[],[]])", std::nullopt},
      {"{\"rounds\":[{\"ts\":1,\"label\":\"\xff\",\"head\":\"\",\"files\":{},\"skipped\":[]}]}",
       std::nullopt},
  };
  kelmo_test::TempDir tmp;
  for (const auto& c : cases) {
    write_file(tmp / "s.json", c.text);
    // A refused text gives no error, only the empty store, so a case without a wanted value is
    // compared with Store{}.
    EXPECT_EQ(snapshot::load_store(tmp / "s.json"), c.want.value_or(Store{})) << c.text;
  }
  // A missing file reads the same way, so the first recording needs no existing store.
  EXPECT_EQ(snapshot::load_store(tmp / "missing.json"), Store{});
}

TEST_F(SnapshotRepo, RecordsChangedFilesAndSkipsUnchangedRounds) {
  // Taken before recording, to compare with the head that the round stores.
  const std::string head = kelmo_test::short_head(repo);
  write_file(repo / "README.md", "hello\nworld\n");
  write_file(repo / "new.txt", "n\xff\n"); // invalid UTF-8 is saved replaced

  auto first = record("first");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->worktree, "r");
  EXPECT_EQ(first->paths, 2u);
  EXPECT_EQ(first->rounds, 1u);
  // Neither call adds a round, because the files are the same as in the last one. A new label
  // alone does not count as a change.
  EXPECT_FALSE(record("first"));
  EXPECT_FALSE(record("another label"));

  const auto list = rounds();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].label, "first");
  EXPECT_EQ(list[0].head, head);
  EXPECT_GT(list[0].ts, 1600000000);
  // The single byte FF comes back as EF BF BD, the UTF-8 form of the replacement character, so the
  // saved text is not byte for byte the file.
  EXPECT_THAT(list[0].files,
              ElementsAre(Pair("README.md", "hello\nworld\n"), Pair("new.txt", "n\xEF\xBF\xBD\n")));
  // The store names its worktree by full path, which is how another worktree with the same key can
  // be told apart.
  EXPECT_THAT(read_file(store_file()), HasSubstr("\"workdir\":\"" + repo.string() + "\""));
}

TEST_F(SnapshotRepo, KeepsTheLastFiveDifferingRounds) {
  for (int i = 1; i <= 6; ++i) {
    // Each pass needs a new text, since an unchanged worktree would record nothing and the ASSERT
    // below would stop the test.
    write_file(repo / "README.md", "v" + std::to_string(i) + "\n");
    auto r = record("round " + std::to_string(i));
    ASSERT_TRUE(r);
    // The count includes the new round and stops at 5: the sixth recording still reports 5 because
    // the oldest round is dropped.
    EXPECT_EQ(r->rounds, std::min(i, 5));
  }
  std::vector<std::string> labels;
  for (const auto& s : rounds())
    labels.push_back(s.label);
  // Rounds are listed oldest first, so an index moves down by one when the oldest is dropped.
  EXPECT_THAT(labels, ElementsAre("round 2", "round 3", "round 4", "round 5", "round 6"));
}

TEST_F(SnapshotRepo, SavesTextUpToTheLimitAndListsTheRestAsSkipped) {
  // The limit is inclusive: a text of exactly kMaxSavedBytes is saved, and one byte more is
  // skipped.
  write_file(repo / "limit.txt", std::string(snapshot::kMaxSavedBytes, 'a'));
  write_file(repo / "over.txt", std::string(snapshot::kMaxSavedBytes + 1, 'a'));
  // The length of 3 keeps the NUL byte, which makes this small file binary and so skipped whatever
  // its size.
  write_file(repo / "zero.bin", std::string("a\0b", 3));
  write_file(repo / "dir" / "inner.txt", "untracked folder\n");
  fs::remove(repo / "README.md");

  ASSERT_TRUE(record());
  const auto list = rounds();
  ASSERT_EQ(list.size(), 1u);
  const auto& files = list[0].files;
  // A deleted file and an untracked folder (reported whole) hold the empty text.
  EXPECT_EQ(files.at("README.md"), "");
  // The key ends in a slash and stands for the folder as a whole; dir/inner.txt has no entry of
  // its own, and its text is not saved.
  EXPECT_EQ(files.at("dir/"), "");
  EXPECT_EQ(files.at("limit.txt").size(), snapshot::kMaxSavedBytes);
  // README.md, dir/ and limit.txt. Skipped paths are listed apart and do not appear among the
  // files.
  EXPECT_EQ(files.size(), 3u);
  EXPECT_THAT(list[0].skipped, ElementsAre("over.txt", "zero.bin"));
}

TEST_F(SnapshotRepo, ChangedPathsFollowTheUntrackedSettingAndNeverIgnoredFiles) {
  write_file(repo / ".gitignore", ".env\nbuild/\n");
  // Staged but not committed, .gitignore is a change git tracks. It therefore shows up in every
  // case, even where untracked files are hidden.
  git(repo, {"add", ".gitignore"});
  write_file(repo / ".env", "SECRET=1\n");
  write_file(repo / "build" / "out.o", "o");
  write_file(repo / "docs" / "a.md", "a");
  write_file(repo / "docs" / "b.md", "b");
  struct Case {
    std::optional<std::string> setting;
    std::vector<std::string> want;
  };
  // The unset case has to come first: the setting is written to the repository's config and is not
  // undone between cases. Unset behaves like "normal", and "false" like "no".
  const Case cases[] = {
      {std::nullopt, {".gitignore", "docs/"}},
      {"normal", {".gitignore", "docs/"}},
      {"all", {".gitignore", "docs/a.md", "docs/b.md"}},
      {"no", {".gitignore"}},
      {"false", {".gitignore"}},
  };
  for (const auto& c : cases) {
    if (c.setting)
      git(repo, {"config", "status.showUntrackedFiles", *c.setting});
    // Opened again for each case, after the setting has been written, so that no handle from an
    // earlier case is reused.
    auto r = kelmo_core::gitlib::open_exact(repo);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(snapshot::changed_paths(r->get()), c.want) << c.setting.value_or("unset");
  }
}

TEST_F(SnapshotRepo, ARenameKeepsTheOldPathAsAnEmptyText) {
  // The move is staged, and git may report it as one rename. The round still needs both paths,
  // because the empty text under the old one tells a restore to remove README.md.
  git(repo, {"mv", "README.md", "GUIDE.md"});
  ASSERT_TRUE(record());
  EXPECT_THAT(rounds().at(0).files,
              ElementsAre(Pair("GUIDE.md", "hello\n"), Pair("README.md", "")));
}

TEST(SnapshotRecord, RepositoryWithoutCommitsHasAnEmptyHead) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  // Uses a bare "git init" instead of the fixture, whose init_repo already makes a commit. Here
  // HEAD points to no commit, yet recording must succeed.
  git(tmp.path(), {"init", "-q"});
  write_file(tmp / "a.txt", "a\n");
  ASSERT_TRUE(snapshot::record(tmp.path(), "").ok());
  const auto list = snapshot::list(tmp.path());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).head, "");
  EXPECT_THAT(list->at(0).files, ElementsAre(Pair("a.txt", "a\n")));
}

TEST_F(SnapshotRepo, AMalformedStoreReadsEmptyAndIsReplacedByOneRound) {
  const fs::path kelmo_dir = repo / ".git" / "kelmo";
  // No store has been written yet, so this is an empty list, not an error.
  EXPECT_TRUE(rounds().empty());
  EXPECT_TRUE(fs::is_directory(kelmo_dir)); // listing makes the folder

  // Valid JSON, but the round lacks "skipped", so the store is refused when read.
  write_file(store_file(), R"({"rounds":[{"ts":1,"label":"","head":"","files":{}}]})");
  EXPECT_TRUE(rounds().empty());
  write_file(repo / "README.md", "changed\n");
  auto r = record();
  ASSERT_TRUE(r);
  // The count starts again at 1: the refused content is replaced, not added to.
  EXPECT_EQ(r->rounds, 1u);
  EXPECT_EQ(rounds().size(), 1u);
  // Nothing but the store and its lock is left in the folder (no temporary files).
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kelmo_dir))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted first. The store comes before
  // its lock, as its name is the beginning of the lock's.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre(store_file().filename().string(),
                                 store_file().filename().string() + ".lock"));
}

TEST_F(SnapshotRepo, OnlyAWorktreeTopOpens) {
  fs::create_directories(repo / "sub");
  // One folder lies inside the repository below its top, the other does not exist. Both must be
  // refused alike, so a subfolder does not lead to the repository above it.
  for (const fs::path& folder : {repo / "sub", tmp / "none"}) {
    auto r = snapshot::record(folder, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "open repo");
    auto l = snapshot::list(folder);
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error().message(), "open repo");
  }
}

TEST(SnapshotRecord, WorktreesSharingAKeyKeepTheirOwnRounds) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  // The names differ only in "-" and ".", and sanitize turns both into "-".
  const fs::path main = tmp / "main", a = tmp / "wt-a", b = tmp / "wt.a";
  kelmo_test::init_repo(main);
  git(main, {"worktree", "add", "-q", "-b", "a", a.string()});
  git(main, {"worktree", "add", "-q", "-b", "b", b.string()});
  // The rest of the test depends on this: with different keys each worktree would have its own
  // store and nothing would clash.
  ASSERT_EQ(snapshot::worktree_key(a), snapshot::worktree_key(b));

  write_file(a / "README.md", "from a\n");
  ASSERT_TRUE(snapshot::record(a, "a").ok());
  write_file(b / "README.md", "from b\n");
  // Recording must fail here, since going on would mix b's files into a's rounds or replace them.
  auto clash = snapshot::record(b, "b");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().to_string(), "snapshot store belongs to another worktree: " + a.string());

  // The other worktree sees no rounds, and its restore touches nothing.
  EXPECT_TRUE(snapshot::list(b)->empty());
  // For b the store counts as holding no rounds, so even index 0 is out of range and nothing gets
  // written.
  EXPECT_EQ(snapshot::restore(b, 0).error().to_string(), "round out of range");
  EXPECT_EQ(read_file(b / "README.md"), "from b\n");
  // ... and the reason can be asked for.
  EXPECT_EQ(snapshot::check_owner(b).error().to_string(),
            "snapshot store belongs to another worktree: " + a.string());
  EXPECT_TRUE(snapshot::check_owner(a).ok());
  // The refused recording has left a's single round as it was.
  const auto own = snapshot::list(a);
  ASSERT_EQ(own->size(), 1u);
  EXPECT_EQ(own->at(0).files.at("README.md"), "from a\n");
}
