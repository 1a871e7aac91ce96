// Working-tree and revision diffs on real repositories, and the text rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kelmo_core/diff.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
using kelmo_core::diff::as_text;
using kelmo_core::diff::ChangeStatus;
using kelmo_core::diff::compute_ref_diff;
using kelmo_core::diff::compute_worktree_diff;
using kelmo_core::diff::DiffHunk;
using kelmo_core::diff::DiffResult;
using kelmo_core::diff::FileDiff;
using kelmo_core::diff::kMaxTextBytes;
using kelmo_test::git;
using kelmo_test::write_file;

namespace {

// Returns a pointer into `d.files`, so it is valid only while `d` lives and its list is unchanged.
// It is null when no file has that path, so assert the path list or the pointer before
// dereferencing it.
const FileDiff* find_file(const DiffResult& d, const std::string& path) {
  for (const auto& f : d.files)
    if (f.path == path)
      return &f;
  return nullptr;
}

// Keeps the order of `d.files`, so comparing the result with a literal list checks sorting,
// duplicates and missing entries at once.
std::vector<std::string> changed_paths(const DiffResult& d) {
  std::vector<std::string> out;
  for (const auto& f : d.files)
    out.push_back(f.path);
  return out;
}

// One file of a diff: its path, kind and HEAD side.
struct Want {
  std::string path;
  ChangeStatus status;
  // Empty for an added file, whose old side is expected to be present but empty, not null.
  std::string old_text;
};

// Compares by position, so `wanted` must be written in the order of the diff. Every file needs a
// non-null `old_text`, which rules out binaries of a revision diff.
void expect_files(const DiffResult& d, const std::vector<Want>& wanted) {
  // A fatal failure here leaves only this helper, not the calling test. It keeps the loop from
  // indexing past the end of `d.files`.
  ASSERT_EQ(changed_paths(d).size(), wanted.size()) << testing::PrintToString(changed_paths(d));
  for (size_t i = 0; i < wanted.size(); ++i) {
    SCOPED_TRACE(wanted[i].path);
    EXPECT_EQ(d.files[i].path, wanted[i].path);
    EXPECT_EQ(d.files[i].status, wanted[i].status);
    EXPECT_EQ(*d.files[i].old_text, wanted[i].old_text);
  }
}

// Git ends its output with a newline. It is stripped so that the id can be passed back as an
// argument and cut to a prefix.
std::string rev_id(const fs::path& repo, const std::string& what) {
  std::string id = git(repo, {"rev-parse", what});
  while (!id.empty() && id.back() == '\n')
    id.pop_back();
  return id;
}

} // namespace

TEST(TextRule, SizeZeroBytesAndUtf8) {
  // The limit is inclusive: exactly `kMaxTextBytes` bytes are still text, one more byte gives no
  // text.
  const std::string limit(kMaxTextBytes, 'a');
  EXPECT_EQ(as_text(limit), limit);
  EXPECT_EQ(as_text(limit + "a"), std::nullopt);
  // The explicit length matters: built from the literal alone, the string would end at the zero
  // byte and hold just "a".
  EXPECT_EQ(as_text(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(as_text(std::string("\0", 1)), std::nullopt);
  // Empty content is text, which is different from having no text.
  EXPECT_EQ(as_text(""), "");
  // The byte 0xFF is not valid UTF-8 and becomes U+FFFD (EF BF BD) instead of making the content
  // non-text. The literals are split because "b" is a hex digit and would otherwise be read as
  // part of the escape.
  EXPECT_EQ(as_text("a\xff"
                    "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(as_text("文件\n"), "文件\n");
}

TEST(WorktreeDiff, BeforeTheFirstCommitEverythingIsAdded) {
  kelmo_test::TempDir dir;
  // A plain init instead of `init_repo`, which already makes a commit: here HEAD must name a
  // branch without one.
  git(dir.path(), {"init", "-q", "-b", "main"});
  write_file(dir / "staged.txt", "a\nb\n");
  git(dir.path(), {"add", "staged.txt"});
  // Stays untracked in a folder that is itself new; the diff must name the file, not just the
  // folder.
  write_file(dir / "loose" / "x.txt", "x");

  const auto d = compute_worktree_diff(dir.path());
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  EXPECT_EQ(d->left_label, "HEAD");
  EXPECT_EQ(d->right_label, "工作区");
  EXPECT_FALSE(d->truncated);
  // Fatal, because the checks on `files[1]` below rely on staged.txt being the second entry.
  ASSERT_EQ(changed_paths(*d), (std::vector<std::string>{"loose/x.txt", "staged.txt"}));
  for (const auto& f : d->files) {
    EXPECT_EQ(f.status, ChangeStatus::Added) << f.path;
    ASSERT_TRUE(f.old_text) << f.path;
    EXPECT_EQ(*f.old_text, "");
  }
  // A hunk holds two start positions, the removed lines and the added lines. Positions count from
  // 0 and lines come without their newline, so "a\nb\n" is {"a", "b"}.
  EXPECT_EQ(d->files[1].hunks, (std::vector<DiffHunk>{{0, 0, {}, {"a", "b"}}}));
  EXPECT_EQ(d->files[1].added, 2u);
}

TEST(WorktreeDiff, KindsHunksAndSidesWithoutText) {
  kelmo_test::TempDir dir;
  const fs::path r = dir / "repo";
  kelmo_test::init_repo(r);
  const std::string big_head = "one\ntwo\n";
  write_file(r / "gone.txt", "g1\ng2\n");
  write_file(r / "bin.dat", std::string("\0\1\2", 3));
  write_file(r / "old.txt", "r1\nr2\n");
  write_file(r / "文件.txt", "甲\n乙\n丙\n");
  write_file(r / "big.txt", big_head);
  git(r, {"add", "."});
  git(r, {"commit", "-q", "-m", "files"});

  fs::remove(r / "gone.txt");
  write_file(r / "bin.dat", std::string("\0\3", 2));
  git(r, {"mv", "old.txt", "new.txt"});
  write_file(r / "文件.txt", "甲\n乙二\n丙\n");
  // Grows in steps of 20 bytes and stops at the first size above `kMaxTextBytes`, so it is over
  // the limit by 20 bytes at most.
  std::string huge;
  while (huge.size() <= kMaxTextBytes)
    huge += "a long line of text\n";
  write_file(r / "big.txt", huge);
  write_file(r / "untracked" / "deep" / "u.txt", "u\n");

  // Started from a sub folder: the repository is found above it.
  fs::create_directories(r / "sub");
  const auto d = compute_worktree_diff(r / "sub");
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  // The order is by bytes, so the name starting with a Chinese character comes after the ASCII
  // ones. old.txt is absent although its removal is staged, and the empty folder sub adds nothing.
  EXPECT_EQ(changed_paths(*d),
            (std::vector<std::string>{"big.txt", "bin.dat", "gone.txt", "new.txt",
                                      "untracked/deep/u.txt", "文件.txt"}));

  const FileDiff* gone = find_file(*d, "gone.txt");
  EXPECT_EQ(gone->status, ChangeStatus::Deleted);
  // A deleted file is one hunk at position 0 that removes every line of HEAD.
  EXPECT_EQ(gone->hunks, (std::vector<DiffHunk>{{0, 0, {"g1", "g2"}, {}}}));
  EXPECT_EQ(*gone->old_text, "g1\ng2\n");

  // Binary on both sides: no old text, so it counts as added, and nothing to show.
  const FileDiff* bin = find_file(*d, "bin.dat");
  EXPECT_EQ(bin->status, ChangeStatus::Added);
  EXPECT_TRUE(bin->hunks.empty());
  // The flag stays false in a working-tree diff, and the old text is empty instead of null. A
  // revision diff reports the same kind of change as Modified, with the flag set and a null old
  // text.
  EXPECT_FALSE(bin->binary);
  EXPECT_EQ(*bin->old_text, "");

  // A staged rename shows only its new path, whose old side is not in HEAD.
  const FileDiff* renamed = find_file(*d, "new.txt");
  EXPECT_EQ(renamed->status, ChangeStatus::Added);
  // With no rename tracking here, the unchanged content still shows up as added lines.
  EXPECT_EQ(renamed->hunks, (std::vector<DiffHunk>{{0, 0, {}, {"r1", "r2"}}}));

  const FileDiff* named = find_file(*d, "文件.txt");
  EXPECT_EQ(named->status, ChangeStatus::Modified);
  // Line 乙 has index 1 counting from 0. The unchanged lines around it are not part of the hunk, as
  // hunks carry no context.
  EXPECT_EQ(named->hunks, (std::vector<DiffHunk>{{1, 1, {"乙"}, {"乙二"}}}));
  EXPECT_EQ(named->added, 1u);
  EXPECT_EQ(named->removed, 1u);
  EXPECT_EQ(*named->old_text, "甲\n乙\n丙\n");

  // A working copy over the text limit has no text: every HEAD line is removed.
  const FileDiff* big = find_file(*d, "big.txt");
  EXPECT_EQ(big->status, ChangeStatus::Modified);
  EXPECT_EQ(big->hunks, (std::vector<DiffHunk>{{0, 0, {"one", "two"}, {}}}));
  EXPECT_FALSE(big->binary);
}

// HEAD's side is found through the folders of each path, also where a file took a folder's
// place.
TEST(WorktreeDiff, HeadTextsInFoldersAndWhereAFileTookAFoldersPlace) {
  kelmo_test::TempDir dir;
  const fs::path r = dir / "repo";
  kelmo_test::init_repo(r);
  // Each file holds its own path as content, so a HEAD text taken from the wrong file would show
  // in the comparison.
  for (const char* file : {"a/b/c.txt", "a/d.txt", "a/b2/e.txt", "t/x.txt"})
    write_file(r / file, std::string(file) + "\n");
  git(r, {"add", "."});
  git(r, {"commit", "-q", "-m", "files"});
  for (const char* file : {"a/b/c.txt", "a/d.txt", "a/b2/e.txt"})
    write_file(r / file, "changed\n");
  // HEAD has a folder at "t" where the disk now has a file. A folder has no text, so "t" must come
  // out as added with an empty old side, while t/x.txt is deleted and keeps its HEAD text.
  fs::remove_all(r / "t");
  write_file(r / "t", "now a file\n");

  const auto d = compute_worktree_diff(r);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  // Sorted by whole path as bytes: "a/b/c.txt" precedes "a/b2/e.txt" because "/" (0x2F) is less
  // than "2" (0x32), and "t" precedes "t/x.txt" as its prefix.
  expect_files(*d, {
                       {"a/b/c.txt", ChangeStatus::Modified, "a/b/c.txt\n"},
                       {"a/b2/e.txt", ChangeStatus::Modified, "a/b2/e.txt\n"},
                       {"a/d.txt", ChangeStatus::Modified, "a/d.txt\n"},
                       {"t", ChangeStatus::Added, ""},
                       {"t/x.txt", ChangeStatus::Deleted, "t/x.txt\n"},
                   });
}

// The status names HEAD's blob for an ordinary change and nothing for the others (renames,
// untracked files, a path listed both ways): each must get HEAD's text all the same.
TEST(WorktreeDiff, HeadTextsWhateverTheStatusNamesOfHead) {
  kelmo_test::TempDir dir;
  const fs::path r = dir / "repo";
  kelmo_test::init_repo(r);
  for (const char* file :
       {"mod.txt", "exec.sh", "cached.txt", "moved.txt", "staged.txt", "deep/er/f.txt"})
    write_file(r / file, std::string(file) + "\n");
  fs::create_symlink("mod.txt", r / "link");
  git(r, {"add", "."});
  // Sets the executable bit in the index only, so the commit records the mode without the file on
  // disk being changed.
  git(r, {"update-index", "--chmod=+x", "exec.sh"});
  git(r, {"commit", "-q", "-m", "files"});
  for (const char* file : {"mod.txt", "exec.sh", "deep/er/f.txt"})
    write_file(r / file, "changed\n");
  // Git stores a link's target path as its content, so the old text expected below is "mod.txt"
  // without a newline, not what that file holds.
  fs::remove(r / "link");
  fs::create_symlink("exec.sh", r / "link");
  // Out of the index and back as an untracked file: listed twice.
  git(r, {"rm", "-q", "--cached", "cached.txt"});
  // Staged under a new name while the old one stays as an untracked file: a rename.
  fs::copy_file(r / "moved.txt", r / "moved-to.txt");
  // `--cached` drops the path from the index and leaves the file on disk. Its content still equals
  // HEAD's, yet the path is expected in the list as Modified, like cached.txt.
  git(r, {"rm", "-q", "--cached", "moved.txt"});
  git(r, {"add", "moved-to.txt"});
  write_file(r / "added.txt", "added\n");
  // staged.txt ends up with three texts: "staged.txt\n" in HEAD, "staged\n" in the index and a
  // third on disk. The old side must be HEAD's, not the staged one.
  write_file(r / "staged.txt", "staged\n");
  git(r, {"add", "added.txt", "staged.txt"});
  write_file(r / "staged.txt", "changed after staging\n");

  const auto d = compute_worktree_diff(r);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  expect_files(*d, {
                       {"added.txt", ChangeStatus::Added, ""},
                       {"cached.txt", ChangeStatus::Modified, "cached.txt\n"},
                       {"deep/er/f.txt", ChangeStatus::Modified, "deep/er/f.txt\n"},
                       {"exec.sh", ChangeStatus::Modified, "exec.sh\n"},
                       {"link", ChangeStatus::Modified, "mod.txt"},
                       {"mod.txt", ChangeStatus::Modified, "mod.txt\n"},
                       {"moved-to.txt", ChangeStatus::Added, ""},
                       {"moved.txt", ChangeStatus::Modified, "moved.txt\n"},
                       {"staged.txt", ChangeStatus::Modified, "staged.txt\n"},
                   });
}

// Names git quotes in its listings (quotes, a backslash, control characters, non-ASCII
// letters with core.quotePath on) are read from disk and from HEAD as they are.
TEST(WorktreeDiff, NamesGitQuotesAreTheFilesTheyName) {
  kelmo_test::TempDir dir;
  const fs::path r = dir / "repo";
  kelmo_test::init_repo(r);
  // Set in the repository itself, so the result does not depend on the configuration of the
  // machine.
  git(r, {"config", "core.quotePath", "true"});
  const std::vector<std::string> names = {"back\\slash.txt", "new\nline", "q\"uote.txt",
                                          "tab\tname.txt", "日本.txt"};
  for (const std::string& name : names)
    write_file(r / name, name + "\n");
  // The quotes are part of this name. Taking them for git's own quoting and removing them would
  // look up a file that does not exist.
  write_file(r / "\"quoted\"", "gone\n");
  git(r, {"add", "."});
  git(r, {"commit", "-q", "-m", "files"});
  for (const std::string& name : names)
    write_file(r / name, "changed\n");
  fs::remove(r / "\"quoted\"");
  // Untracked, alone and in a new folder that is listed file by file.
  write_file(r / "un\ttracked \"1\".txt", "u\n");
  write_file(r / "新\\dir" / "x\ny.txt", "u\n");

  const auto d = compute_worktree_diff(r);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  // The order follows the real names, not their quoted forms: the leading quote (0x22) sorts
  // first, and 新 (E6 96 B0) comes before 日 (E6 97 A5).
  expect_files(*d, {
                       {"\"quoted\"", ChangeStatus::Deleted, "gone\n"},
                       {"back\\slash.txt", ChangeStatus::Modified, "back\\slash.txt\n"},
                       {"new\nline", ChangeStatus::Modified, "new\nline\n"},
                       {"q\"uote.txt", ChangeStatus::Modified, "q\"uote.txt\n"},
                       {"tab\tname.txt", ChangeStatus::Modified, "tab\tname.txt\n"},
                       {"un\ttracked \"1\".txt", ChangeStatus::Added, ""},
                       {"新\\dir/x\ny.txt", ChangeStatus::Added, ""},
                       {"日本.txt", ChangeStatus::Modified, "日本.txt\n"},
                   });
  for (const FileDiff& f : d->files) {
    // A deleted file gets its hunk from HEAD's text alone, so it would prove nothing about reading
    // the disk.
    if (f.status != ChangeStatus::Deleted) {
      EXPECT_FALSE(f.hunks.empty()) << f.path; // the file on disk was read
    }
  }
}

TEST(WorktreeDiff, AtMostAThousandPathsInPathOrder) {
  kelmo_test::TempDir dir;
  kelmo_test::init_repo(dir.path());
  // Written in reverse so that creation order is not path order.
  for (int i = 1000; i >= 1; --i)
    write_file(dir / fmt::format("f{:04}", i), "x\n");

  // Exactly 1000 paths fit: the flag means that something was left out, not that the limit was
  // reached. Names are padded to four digits, so text order equals number order.
  const auto exact = compute_worktree_diff(dir.path());
  ASSERT_TRUE(exact.ok()) << exact.error().to_string();
  EXPECT_EQ(exact->files.size(), 1000u);
  EXPECT_FALSE(exact->truncated);

  // The 1001st path is created last but sorts first. It must push out f1000, leaving f0000 to
  // f0999, which shows that the cut is made in path order.
  write_file(dir / "f0000", "x\n");
  const auto over = compute_worktree_diff(dir.path());
  ASSERT_TRUE(over.ok());
  ASSERT_EQ(over->files.size(), 1000u);
  EXPECT_TRUE(over->truncated);
  EXPECT_EQ(over->files.front().path, "f0000");
  EXPECT_EQ(over->files.back().path, "f0999");
}

TEST(WorktreeDiff, BareRepositoriesAndFoldersOutsideAnyRepository) {
  kelmo_test::TempDir dir;
  git(dir.path(), {"init", "-q", "--bare", "origin.git"});
  // The search for a repository goes upwards, so this test needs a temporary folder that is not
  // inside one.
  fs::create_directories(dir / "outside");

  const auto bare = compute_worktree_diff(dir / "origin.git");
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().to_string(), "无工作区(bare 仓库)");

  const auto outside = compute_worktree_diff(dir / "outside");
  ASSERT_FALSE(outside.ok());
  // Matched in part, so the message may carry more than this phrase.
  EXPECT_THAT(outside.error().to_string(), testing::HasSubstr("could not find repository"));
}

namespace {

// Two commits on main: the second modifies, renames, re-modes, adds and deletes.
struct History {
  // Must stay declared before `r`, whose initializer uses it.
  kelmo_test::TempDir dir;
  fs::path r = dir / "repo";

  History() {
    // This already makes a commit, so `main~2` is the root, `main~1` is "before" and `main` is
    // "after".
    kelmo_test::init_repo(r);
    // Set explicitly so that a user's own git configuration cannot change what the tests see.
    git(r, {"config", "diff.renames", "true"});
    write_file(r / "a.txt", "1\n2\n3\n");
    write_file(r / "run.sh", "echo hi\n");
    write_file(r / "bin.dat", std::string("\0\1", 2));
    write_file(r / "keep.txt", "a line that stays the same\nand another one\nand a third\n");
    write_file(r / "dir" / "x.txt", "x\n");
    git(r, {"add", "."});
    git(r, {"commit", "-q", "-m", "before"});

    write_file(r / "a.txt", "1\ntwo\n3\n");
    // Changes the mode alone; the content stays the same, so a diff has no lines to show for this
    // file.
    fs::permissions(r / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    write_file(r / "bin.dat", std::string("\0\2", 2));
    git(r, {"mv", "keep.txt", "moved.txt"});
    git(r, {"rm", "-q", "dir/x.txt"});
    write_file(r / "added.txt", "new\n");
    git(r, {"add", "."});
    git(r, {"commit", "-q", "-m", "after"});
  }
};

} // namespace

TEST(RefDiff, KindsRenamesModesAndBinaries) {
  History h;
  const auto d = compute_ref_diff(h.r, "main~1", "main");
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  EXPECT_FALSE(d->truncated);
  // keep.txt is absent: with rename tracking on, the pair is one entry under the new path.
  ASSERT_EQ(changed_paths(*d), (std::vector<std::string>{"a.txt", "added.txt", "bin.dat",
                                                         "dir/x.txt", "moved.txt", "run.sh"}));

  const FileDiff* a = find_file(*d, "a.txt");
  EXPECT_EQ(a->status, ChangeStatus::Modified);
  EXPECT_EQ(a->hunks, (std::vector<DiffHunk>{{1, 1, {"2"}, {"two"}}}));
  EXPECT_EQ(*a->old_text, "1\n2\n3\n");

  const FileDiff* added = find_file(*d, "added.txt");
  EXPECT_EQ(added->status, ChangeStatus::Added);
  EXPECT_EQ(added->added, 1u);
  EXPECT_EQ(*added->old_text, "");

  const FileDiff* bin = find_file(*d, "bin.dat");
  // Unlike the working-tree diff, a binary file keeps its real status here. The flag tells why
  // there are no hunks, and the old text is null.
  EXPECT_EQ(bin->status, ChangeStatus::Modified);
  EXPECT_TRUE(bin->binary);
  EXPECT_TRUE(bin->hunks.empty());
  EXPECT_EQ(bin->old_text, nullptr);

  const FileDiff* gone = find_file(*d, "dir/x.txt");
  EXPECT_EQ(gone->status, ChangeStatus::Deleted);
  EXPECT_EQ(gone->removed, 1u);

  // A pure rename and a pure mode change are both Modified with no hunks, so an empty hunk list
  // alone does not mean binary.
  for (const char* unchanged_content : {"moved.txt", "run.sh"}) {
    const FileDiff* f = find_file(*d, unchanged_content);
    EXPECT_EQ(f->status, ChangeStatus::Modified) << unchanged_content;
    EXPECT_TRUE(f->hunks.empty()) << unchanged_content;
    EXPECT_FALSE(f->binary) << unchanged_content;
  }
}

TEST(RefDiff, RenameTrackingFollowsTheConfiguration) {
  History h;
  // Overrides the fixture's setting. The same two commits must now give a deletion and an
  // addition, so the setting is read from the repository.
  git(h.r, {"config", "diff.renames", "false"});
  const auto d = compute_ref_diff(h.r, "main~1", "main");
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  ASSERT_NE(find_file(*d, "keep.txt"), nullptr);
  EXPECT_EQ(find_file(*d, "keep.txt")->status, ChangeStatus::Deleted);
  EXPECT_EQ(find_file(*d, "moved.txt")->status, ChangeStatus::Added);
}

TEST(RefDiff, LabelsAreSevenDigitsHoweverTheRevisionIsWritten) {
  History h;
  const std::string before = rev_id(h.r, "main~1"), after = rev_id(h.r, "main");
  // An annotated tag is an object with its own id. The label must come from the commit it points
  // to, otherwise v1 would not give the digits of `after`.
  git(h.r, {"tag", "-a", "-m", "release", "v1", "main"});
  fs::create_directories(h.r / "sub");
  // Relative names, full ids, a ten-digit prefix and a tag all name the same two commits, so the
  // labels must not vary.
  for (const auto& [left, right] : std::vector<std::pair<std::string, std::string>>{
           {"main~1", "main"}, {"HEAD^", "HEAD"}, {before, after}, {before.substr(0, 10), "v1"}}) {
    const auto d = compute_ref_diff(h.r / "sub", left, right);
    ASSERT_TRUE(d.ok()) << left << " " << right << ": " << d.error().to_string();
    EXPECT_EQ(d->left_label, before.substr(0, 7)) << left;
    EXPECT_EQ(d->right_label, after.substr(0, 7)) << right;
  }
}

// A root commit has no parent to name: its changes are taken against the empty tree.
TEST(RefDiff, AnEmptyLeftSideIsTheEmptyTree) {
  History h;
  const std::string root = rev_id(h.r, "main~2");
  // The count includes the commit itself, so 1 means that it has no parent.
  ASSERT_EQ(git(h.r, {"rev-list", "--count", root}), "1\n") << "main~2 is the root commit";
  const auto d = compute_ref_diff(h.r, "", root);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  // The empty tree has no id to shorten, so the label stays empty too.
  EXPECT_EQ(d->left_label, "");
  EXPECT_EQ(d->right_label, root.substr(0, 7));
  ASSERT_EQ(changed_paths(*d), std::vector<std::string>{"README.md"});
  EXPECT_EQ(d->files[0].status, ChangeStatus::Added);
  EXPECT_EQ(d->files[0].added, 1u);
  EXPECT_EQ(*d->files[0].old_text, "");
  // The same as git shows for the root commit.
  EXPECT_EQ(git(h.r, {"show", "--format=", "--name-status", root}), "A\tREADME.md\n");
}

TEST(RefDiff, RevisionsThatNameNoCommitFail) {
  History h;
  // The cases are an unknown name, the id of an existing blob, a tree, and a step back past the
  // root of a history of three commits. The blob and the tree do exist, so finding an object is
  // not enough: it must lead to a commit.
  for (const std::string& bad : {std::string("no-such-branch"), rev_id(h.r, "main:a.txt"),
                                 std::string("main^{tree}"), std::string("main~9")}) {
    const auto left = compute_ref_diff(h.r, bad, "main");
    const auto right = compute_ref_diff(h.r, "main", bad);
    EXPECT_FALSE(left.ok()) << bad;
    EXPECT_FALSE(right.ok()) << bad;
    // The checks above do not stop the test, so the error is read only if there is one.
    if (!left.ok()) {
      EXPECT_FALSE(left.error().to_string().empty());
    }
  }
  kelmo_test::TempDir outside;
  EXPECT_FALSE(compute_ref_diff(outside.path(), "main~1", "main").ok());
}

// Submodules are skipped but still count towards the 1000 changes looked at.
TEST(RefDiff, AThousandChangesSkippedOnesIncluded) {
  kelmo_test::TempDir dir;
  kelmo_test::init_repo(dir.path());
  for (int i = 0; i < 1000; ++i)
    write_file(dir / fmt::format("f{:04}", i), "x\n");
  git(dir.path(), {"add", "."});
  // Mode 160000 is git's entry for a submodule. Writing it straight into the index needs no second
  // repository; any commit id will do, here that of HEAD.
  git(dir.path(), {"update-index", "--add", "--cacheinfo",
                   "160000," + rev_id(dir.path(), "HEAD") + ",a-submodule"});
  git(dir.path(), {"commit", "-q", "-m", "many"});

  const auto d = compute_ref_diff(dir.path(), "main~1", "main");
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  // There are 1001 changes and a-submodule sorts first. It uses one of the 1000 places without
  // being listed, which leaves 999 files, f0000 to f0998.
  EXPECT_TRUE(d->truncated);
  ASSERT_EQ(d->files.size(), 999u);
  EXPECT_EQ(d->files.front().path, "f0000");
  EXPECT_EQ(d->files.back().path, "f0998");
}
