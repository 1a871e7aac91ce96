// The file tree of a worktree and reading and saving file texts, on real repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <tuple>

#include "filetree_detail.h"
#include "kelmo_core/filetree.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::filetree;
using kelmo_core::git_ops::status_entries;
using kelmo_core::git_ops::StatusEntry;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::write_file;

namespace {

using Row = std::tuple<std::string, uint32_t, bool, bool, FileGitStatus>;

// path, depth, is_dir, overlap, status of every node, checking `name` on the way.
std::vector<Row> rows(const std::vector<FileNode>& nodes) {
  // Flattens the nodes into tuples, so that one ElementsAre compares order and content together
  // and a mismatch prints as plain values. The name is left out of the tuple because it must equal
  // the last component of the path, which is checked here instead.
  std::vector<Row> out;
  for (const auto& n : nodes) {
    EXPECT_EQ(n.name, fs::path(n.path).filename().string()) << n.path;
    out.emplace_back(n.path, n.depth, n.is_dir, n.overlap, n.status);
  }
  return out;
}

constexpr auto Clean = FileGitStatus::Clean;
constexpr auto Untracked = FileGitStatus::Untracked;
constexpr auto Staged = FileGitStatus::Staged;
constexpr auto Modified = FileGitStatus::Modified;
constexpr auto Conflicted = FileGitStatus::Conflicted;

} // namespace

TEST(FileTree, FoldersFirstThenNamesWithoutRegardToCase) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  git(tmp.path(), {"init", "-q", "-b", "main"});
  for (const char* f : {"src/main.txt", "README.md", "src/app/view.txt", "b.txt", "B.txt"})
    write_file(tmp / f, "x\n");
  git(tmp.path(), {"add", "-A"});
  git(tmp.path(), {"commit", "-q", "-m", "files"});
  write_file(tmp / "notes.txt", "n\n");
  write_file(tmp / ".gitignore", "*.log\n");
  write_file(tmp / "debug.log", "ignored\n");
  // Git lists files only, so these empty folders must not show up in the expected rows. The same
  // holds for debug.log, which the *.log pattern hides.
  fs::create_directories(tmp / "empty/folder");

  auto nodes = build(tmp.str(), status_entries(tmp.str()), {});
  ASSERT_TRUE(nodes) << nodes.error().to_string();
  // "src" leads because folders come before files at each level, and "src/app" precedes
  // "src/main.txt" for the same reason. B.txt and b.txt are equal without case, so bytes decide:
  // 'B' is 0x42 and 'b' is 0x62. README.md comes last because r follows n once case is folded.
  EXPECT_THAT(rows(*nodes), ::testing::ElementsAre(Row{"src", 0, true, false, Clean},
                                                   Row{"src/app", 1, true, false, Clean},
                                                   Row{"src/app/view.txt", 2, false, false, Clean},
                                                   Row{"src/main.txt", 1, false, false, Clean},
                                                   Row{".gitignore", 0, false, false, Untracked},
                                                   Row{"B.txt", 0, false, false, Clean},
                                                   Row{"b.txt", 0, false, false, Clean},
                                                   Row{"notes.txt", 0, false, false, Untracked},
                                                   Row{"README.md", 0, false, false, Clean}));
}

// One folder per situation, so that each rule for passing a mark upwards can be read off its own
// rows: mixed marks, staged only, a deep change, untouched files, an overlap and an untracked
// folder.
TEST(FileTree, FolderMarksAndOverlapFlagsRiseToEveryAncestor) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path& d = tmp.path();
  git(d, {"init", "-q", "-b", "main"});
  for (const char* f : {"mix/conflict.txt", "mix/edit.txt", "staged/s.txt", "deep/a/b/c.txt",
                        "quiet/q.txt", "shared/x/y.txt"})
    write_file(d / f, "base\n");
  kelmo_test::commit_all(d, "base");
  git(d, {"checkout", "-q", "-b", "other"});
  write_file(d / "mix/conflict.txt", "theirs\n");
  kelmo_test::commit_all(d, "theirs");
  git(d, {"checkout", "-q", "main"});
  write_file(d / "mix/conflict.txt", "ours\n");
  kelmo_test::commit_all(d, "ours");
  // The merge has to fail: both branches changed the same line, which leaves the file unmerged in
  // the index with three stages (base, ours, theirs). The tree must still show it once.
  ASSERT_FALSE(kelmo_test::try_git(d, {"merge", "-q", "other"}));
  write_file(d / "mix/edit.txt", "edited\n");
  write_file(d / "staged/s.txt", "staged\n");
  git(d, {"add", "staged/s.txt"});
  write_file(d / "deep/a/b/c.txt", "edited\n");
  write_file(d / "fresh/one.txt", "new\n");     // a folder of untracked files, which git
  write_file(d / "fresh/sub/two.txt", "new\n"); // names by the folder alone
  // The tracked-file listing names the conflicted file once per index stage.
  ASSERT_EQ(git(d, {"ls-files", "mix/conflict.txt"}),
            "mix/conflict.txt\nmix/conflict.txt\nmix/conflict.txt\n");

  // "quiet/none" matches no file of the worktree. It must neither create a node nor set the
  // overlap flag on "quiet", while "shared/x/y.txt" flags itself and both folders above it.
  auto nodes = build(d.string(), status_entries(d.string()), {"shared/x/y.txt", "quiet/none"});
  ASSERT_TRUE(nodes) << nodes.error().to_string();
  // A folder shows the strongest mark found below it: "mix" holds one conflicted and one modified
  // file and becomes Conflicted. Overlap travels separately from the git mark, so "shared" is
  // flagged and still Clean.
  EXPECT_THAT(
      rows(*nodes),
      ::testing::ElementsAre(
          Row{"deep", 0, true, false, Modified}, Row{"deep/a", 1, true, false, Modified},
          Row{"deep/a/b", 2, true, false, Modified},
          Row{"deep/a/b/c.txt", 3, false, false, Modified}, Row{"fresh", 0, true, false, Untracked},
          Row{"fresh/sub", 1, true, false, Untracked},
          Row{"fresh/sub/two.txt", 2, false, false, Untracked},
          Row{"fresh/one.txt", 1, false, false, Untracked}, Row{"mix", 0, true, false, Conflicted},
          Row{"mix/conflict.txt", 1, false, false, Conflicted},
          Row{"mix/edit.txt", 1, false, false, Modified}, Row{"quiet", 0, true, false, Clean},
          Row{"quiet/q.txt", 1, false, false, Clean}, Row{"shared", 0, true, true, Clean},
          Row{"shared/x", 1, true, true, Clean}, Row{"shared/x/y.txt", 2, false, true, Clean},
          Row{"staged", 0, true, false, Staged}, Row{"staged/s.txt", 1, false, false, Staged}));
}

// The cases with two signals fix the precedence. 'M' in the index with 'D' in the worktree gives
// Modified, so an unstaged change outranks a staged one, and an entry that is both untracked and
// conflicted gives Conflicted.
TEST(FileTree, MarkOfAStatusEntry) {
  const std::vector<std::pair<StatusEntry, FileGitStatus>> cases = {
      {{"a", '.', '.', false, false}, Clean},     {{"a", 'M', '.', false, false}, Staged},
      {{"a", 'A', '.', false, false}, Staged},    {{"a", '.', 'M', false, false}, Modified},
      {{"a", 'M', 'D', false, false}, Modified},  {{"a", '.', '.', true, false}, Untracked},
      {{"a", 'U', 'U', false, true}, Conflicted}, {{"a", '.', '.', true, true}, Conflicted},
  };
  for (const auto& [entry, mark] : cases)
    EXPECT_EQ(mark_of(entry), mark)
        << entry.index << entry.worktree << entry.untracked << entry.conflicted;
}

// Checks the key on single pairs, so that a failure names the broken rule; the test after this one
// checks that build() orders whole listings by the same key.
TEST(FileTree, SortKeyOrder) {
  // Each pair in ascending order.
  const std::vector<std::pair<const char*, const char*>> ascending = {
      {"z/a", "a"},         // a folder's entries before any file of its level
      {"B.txt", "b.txt"},   // equal without case: upper case first, by bytes
      {"a", "B"},           // case does not count first
      {"a/b/c", "a/b"},     // at every level
      {"ab/x", "abc/x"},    // folder names compare as texts
      {"äpfel", "Örtlich"}, // non-ASCII letters fold too
      {"Src/x", "src/a"},   // a folder's written case decides before what lies below
      {"a/b/c", "a/Z"},     {"ab", "ab.c"}, // a name that runs out first
      {"a b", "a-b"},
  };
  // Testing both directions catches a comparison that calls each key smaller than the other, which
  // std::sort does not allow.
  for (const auto& [lo, hi] : ascending) {
    EXPECT_LT(sort_key(lo), sort_key(hi)) << lo << " < " << hi;
    EXPECT_FALSE(sort_key(hi) < sort_key(lo)) << lo << " < " << hi;
  }
  // Keys keep the written case, so two paths that differ only in case never tie and their order
  // does not depend on the input order.
  EXPECT_EQ(sort_key("src/Main.c"), sort_key("src/Main.c"));
  EXPECT_NE(sort_key("src/Main.c"), sort_key("src/main.c"));
}

TEST(FileTree, ListingFollowsTheSortKeysOfWholePaths) {
  // Every path of up to three components from names that differ in case, in punctuation
  // around "/" in byte order, and beyond ASCII; listed untracked, so no file is needed.
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  git(tmp.path(), {"init", "-q", "-b", "main"});
  // "-" (0x2d) and "." (0x2e) lie just below "/" (0x2f). In plain byte order "a-b" and "a.b" would
  // therefore come before "a/x", which is where an ordering by whole strings would part from one
  // by components.
  const std::vector<std::string> names = {"a", "A", "a.b", "a-b", "ab", "B", "ä", "Ä", "z"};
  std::vector<std::string> paths;
  // Each name gives itself, nine two-part paths and three deeper ones below each of those: 1 + 9 *
  // (1 + 3) = 37, so 333 paths in all. Many of them, such as "a", stand both for a file and for a
  // folder, which a real disk could not hold.
  for (const auto& x : names) {
    paths.push_back(x);
    for (const auto& y : names) {
      paths.push_back(x + "/" + y);
      for (const auto& z : {"a", "B", "ä"})
        paths.push_back(x + "/" + y + "/" + z);
    }
  }
  std::vector<StatusEntry> entries;
  for (const auto& p : paths)
    entries.push_back({p, '.', '.', true, false});

  // The listing as whole paths ordered by their keys, each folder put before its first entry.
  std::sort(paths.begin(), paths.end(),
            [](const auto& a, const auto& b) { return sort_key(a) < sort_key(b); });
  // The flag tells a folder from a file of the same path; without it the two entries for "a" could
  // be swapped unnoticed.
  std::vector<std::pair<std::string, bool>> expected;
  std::set<std::string> folders;
  for (const auto& p : paths) {
    // Visits each "/" from left to right, so "a/b/c" offers "a" and then "a/b", parents before
    // children. The insert succeeds only the first time, which puts a folder once, directly before
    // its first entry.
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
      if (folders.insert(p.substr(0, slash)).second)
        expected.emplace_back(p.substr(0, slash), true);
    expected.emplace_back(p, false);
  }

  auto nodes = build(tmp.str(), entries, {});
  ASSERT_TRUE(nodes) << nodes.error().to_string();
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& n : *nodes)
    got.emplace_back(n.path, n.is_dir);
  EXPECT_EQ(got, expected);
}

// Two failures that must stay apart: in a folder outside a repository git runs and reports an
// error, while in a missing folder it cannot be run at all. The second carries the cause below the
// message, hence a chain of two.
TEST(FileTree, ListingFailures) {
  kelmo_test::TempDir tmp;
  auto outside = build(tmp.str(), {}, {});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "git ls-files 返回非零");

  auto gone = build((tmp / "missing").string(), {}, {});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().chain().front(), "git ls-files 执行失败");
  EXPECT_EQ(gone.error().chain().size(), 2u);
}

TEST(FileText, ReadLimitsEncodingsAndRefusals) {
  kelmo_test::TempDir tmp;
  const std::string folder = tmp.str();
  // The limit is inclusive: exactly 2 MiB is read, one byte more is refused. That byte does not
  // show in the refusal below, since 2097153 bytes are still 2048 whole KB.
  write_file(tmp / "exact.txt", std::string(2 * 1024 * 1024, 'a'));
  write_file(tmp / "over.txt", std::string(2 * 1024 * 1024 + 1, 'a'));
  write_file(tmp / "bad.txt", "ok \xff end\n");
  // The length is given because the constructor from a bare literal would stop at the NUL: 4 + 1 +
  // 4 = 9 bytes.
  write_file(tmp / "nul.txt", std::string("text\0more", 9));
  write_file(tmp / "中文.txt", "中文\n");
  write_file(tmp / "sub/inner.txt", "inner\n");
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  fs::create_symlink("gone.txt", tmp / "dangling.txt");

  // The result pairs the text with a flag that is true when the bytes were valid UTF-8. For
  // bad.txt the byte 0xff is replaced by U+FFFD and the flag turns false, so a caller can tell
  // that saving this text would not restore the original bytes.
  auto exact = read_text(folder, "exact.txt");
  ASSERT_TRUE(exact) << exact.error().to_string();
  EXPECT_EQ(exact->first.size(), 2u * 1024 * 1024);
  EXPECT_TRUE(exact->second);

  EXPECT_EQ(*read_text(folder, "中文.txt"), std::make_pair(std::string("中文\n"), true));
  EXPECT_EQ(*read_text(folder, "bad.txt"), std::make_pair(std::string("ok \uFFFD end\n"), false));
  // ".." is accepted as long as the path stays inside the folder; "sub/../../x" below climbs out
  // and is refused.
  EXPECT_EQ(read_text(folder, "sub/../sub/./inner.txt")->first, "inner\n");

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"over.txt", "文件过大(2048 KB),不在此处查看"},
      {"nul.txt", "二进制文件,无法以文本查看"},
      {"missing.txt", "文件不存在"},
      {"dangling.txt", "文件不存在"},
      {"pipe", "读文件失败"}, // never opened: reading a pipe with no writer would not end
      {"sub", "读文件失败"},
      {"/etc/hostname", "路径不在工作区内: /etc/hostname"},
      {"../x", "路径不在工作区内: ../x"},
      {"sub/../../x", "路径不在工作区内: sub/../../x"},
  };
  // The messages are compared in full because each kind of refusal has its own text, and a path
  // outside the folder is repeated in it as it was given.
  for (const auto& [rel, message] : refused) {
    auto got = read_text(folder, rel);
    ASSERT_FALSE(got) << rel;
    EXPECT_EQ(got.error().message(), message);
  }
  // The system's reason stays under the message.
  EXPECT_EQ(read_text(folder, "missing.txt").error().chain().size(), 2u);
}

TEST(FileText, SaveReplacesTheFileAndKeepsLinksAndModes) {
  kelmo_test::TempDir tmp;
  const std::string folder = tmp.str();
  write_file(tmp / "real/target.txt", "old\n");
  fs::create_symlink("real/target.txt", tmp / "link.txt");
  write_file(tmp / "run.sh", "#!/bin/sh\n");
  fs::permissions(tmp / "run.sh", fs::perms(0755));

  // Renaming a new file onto the link's own path would turn the link into a regular file and leave
  // the target old. The save has to land on the file the link points to, so both ends are checked.
  ASSERT_TRUE(write_text(folder, "link.txt", "through the link\n"));
  EXPECT_TRUE(fs::is_symlink(tmp / "link.txt"));
  EXPECT_EQ(fs::read_symlink(tmp / "link.txt"), "real/target.txt");
  EXPECT_EQ(read_file(tmp / "real/target.txt"), "through the link\n");

  ASSERT_TRUE(write_text(folder, "run.sh", "#!/bin/sh\necho hi\n"));
  // A file newly created in place of the old one starts with default permissions, so the
  // executable bits survive only if the save carries them over.
  EXPECT_EQ(fs::status(tmp / "run.sh").permissions(), fs::perms(0755));

  ASSERT_TRUE(write_text(folder, "new.txt", "created\n"));
  EXPECT_EQ(read_file(tmp / "new.txt"), "created\n");

  // Only the file itself may be created, not its folders: a save to a path whose parent is missing
  // fails and leaves no "nowhere" behind.
  auto no_parent = write_text(folder, "nowhere/new.txt", "x");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().message(), "写文件失败");
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));

  EXPECT_FALSE(write_text(folder, "../escape.txt", "x"));
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "escape.txt"));

  // Nothing but the files written is left in the folders.
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
    names.insert(e.path().lexically_relative(tmp.path()).string());
  EXPECT_EQ(names,
            (std::set<std::string>{"link.txt", "new.txt", "real", "real/target.txt", "run.sh"}));
}

TEST(FileText, AFailedSaveLeavesTheOldContent) {
  kelmo_test::TempDir tmp;
  const std::string old(4096, 'o');
  write_file(tmp / "keep.txt", old);
  // Writes past the size limit fail with EFBIG, as on a full disk, even for root.
  ::signal(SIGXFSZ, SIG_IGN);
  // The size limit belongs to the whole process, not to one file. The old value is kept so that it
  // can be put back before the results are checked, because a failing check may itself need to
  // write.
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered; an unprivileged process may raise that again up to the hard
  // limit, but could not raise a lowered hard limit. The 8192 new bytes run into the 1024 allowed
  // here.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = write_text(tmp.str(), "keep.txt", std::string(8192, 'n'));
  // The expected text matches the file, so this call passes its comparison and fails in the write
  // as well. It must then report an error and not the false that means a changed file.
  auto guarded = write_text_if_unchanged(tmp.str(), "keep.txt", old, std::string(8192, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, SIG_DFL);

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "写文件失败");
  ASSERT_FALSE(guarded);
  EXPECT_EQ(guarded.error().message(), "写文件失败");
  EXPECT_EQ(read_file(tmp / "keep.txt"), old);
  // A single entry means that the partly written temporary file was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(FileText, AReadOnlyFileIsNotReplaced) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may write any file";
  kelmo_test::TempDir tmp;
  write_file(tmp / "locked.txt", "keep\n");
  fs::permissions(tmp / "locked.txt", fs::perms(0444));
  // Replacing a file by rename needs write permission on the folder only, so the file's own 0444
  // would not stop it. The refusal has to come from a check of the file itself.
  auto written = write_text(tmp.str(), "locked.txt", "mine\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "写文件失败");
  EXPECT_EQ(read_file(tmp / "locked.txt"), "keep\n");
}

TEST(FileText, SaveOnlyWhatWasLoaded) {
  kelmo_test::TempDir tmp;
  const std::string folder = tmp.str();
  write_file(tmp / "a.txt", "loaded\n");
  // The result has two layers: an error means that the save could not be carried out, while a
  // value of false means that the file no longer holds the loaded text and was left alone.
  auto written = write_text_if_unchanged(folder, "a.txt", "loaded\n", "edited\n");
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written);
  EXPECT_EQ(read_file(tmp / "a.txt"), "edited\n");

  // Changed by another program, with the same length and with a different one.
  for (const char* theirs : {"edited!", "someone else's text\n"}) {
    // "edited!" is 7 bytes long, just like "edited\n", so comparing sizes alone would miss the
    // change.
    write_file(tmp / "a.txt", theirs);
    auto stale = write_text_if_unchanged(folder, "a.txt", "edited\n", "mine\n");
    ASSERT_TRUE(stale);
    EXPECT_FALSE(*stale);
    EXPECT_EQ(read_file(tmp / "a.txt"), theirs);
  }

  fs::remove(tmp / "a.txt");
  // A deleted file counts as changed, so the answer is false and the save does not bring the file
  // back.
  auto deleted = write_text_if_unchanged(folder, "a.txt", "edited\n", "mine\n");
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);
  EXPECT_FALSE(fs::exists(tmp / "a.txt"));

  fs::create_directories(tmp / "dir.txt");
  // A folder in the file's place also counts as changed, even though the expected text is empty
  // and nothing can be read from it.
  auto unreadable = write_text_if_unchanged(folder, "dir.txt", "", "mine\n");
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(*unreadable);
  EXPECT_TRUE(fs::is_directory(tmp / "dir.txt"));

  // A path outside the folder is an error, not false: it is refused whatever the file contains.
  EXPECT_FALSE(write_text_if_unchanged(folder, "/etc/hostname", "", "x"));
}

// Another program's write that lands while the new content is being written, after the first
// comparison: the file is compared again right before it is replaced, and that write is kept.
TEST(FileText, AWriteBetweenTheComparisonAndTheRenameIsKept) {
  kelmo_test::TempDir tmp;
  const std::string folder = tmp.str();
  write_file(tmp / "a.txt", "loaded\n");
  int calls = 0;
  // The hook runs inside the save, after the first comparison and before the replacement, which
  // makes the race happen at the same point in each run.
  kelmo_core::filetree::detail::before_replace = [&] {
    ++calls;
    write_file(tmp / "a.txt", "the agent's text\n");
  };
  auto raced = write_text_if_unchanged(folder, "a.txt", "loaded\n", "mine\n");
  // The hook is a global that holds references to this test's locals. Left set, it would also fire
  // in the save below and, in later tests, use objects that are gone.
  kelmo_core::filetree::detail::before_replace = nullptr;
  ASSERT_TRUE(raced) << raced.error().to_string();
  EXPECT_FALSE(*raced);
  // Shows that the hook really ran; otherwise a false from the first comparison could pass for the
  // second one.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_file(tmp / "a.txt"), "the agent's text\n");
  // The temporary file is gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

  // Without a write meanwhile the same save goes through.
  auto written = write_text_if_unchanged(folder, "a.txt", "the agent's text\n", "mine\n");
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written);
  EXPECT_EQ(read_file(tmp / "a.txt"), "mine\n");
}
