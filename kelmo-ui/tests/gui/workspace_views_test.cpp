// The workspace state's commit graph, stashes, comparisons, file tree and open file, on the test
// scheduler over real repositories.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/workspace_fixture.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_core/graph.h"

namespace fs = std::filesystem;
using kelmo::state::workspace::DiffSide;
using kelmo::state::workspace::kGraphPage;
using kelmo::state::workspace::WorkspaceState;
using kelmo_core::diff::ChangeStatus;
using kelmo_core::diff::FileDiff;
using kelmo_core::filetree::FileGitStatus;
using kelmo_core::filetree::FileNode;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::Workspace;
using kelmo_test::write_file;
using uifw::App;
using uifw::Entity;

namespace {

// Splits git's output into one entry per line. Blank lines are dropped, so output that is empty
// gives an empty vector. The pieces are string views into `out`, which callers pass as a
// temporary, so each one is copied into a string of its own.
std::vector<std::string> output_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::string_view line : keel::text::lines(out))
    if (!line.empty())
      lines.emplace_back(line);
  return lines;
}

// Strips the newlines at the end and nothing else. `rev-parse` ends its id with a newline, which
// would spoil the id when it is used as an argument or cut up into a path.
std::string trimmed(std::string out) {
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// Keeps the order of the commits, so that comparing with git's own log checks the sorting as well
// as the set.
std::vector<std::string> ids_of(const std::vector<kelmo_core::graph::CommitNode>& commits) {
  std::vector<std::string> ids;
  for (const auto& c : commits)
    ids.push_back(c.id);
  return ids;
}

std::vector<std::string> diff_paths(const std::vector<FileDiff>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files)
    paths.push_back(f.path);
  return paths;
}

// A file of `size` bytes that takes no room on disk.
void sparse_file(const fs::path& path, uintmax_t size) {
  // `resize_file` needs an existing file. It then grows it with zero bytes, so the file has a size
  // and a name but no real image content.
  write_file(path, "");
  fs::resize_file(path, size);
}

// 450 commits made with fast-import: 300 on main, 150 on "side" forked from main's 100th,
// dated in turns with main's later ones, and the tag v1 on main's 50th.
fs::path graph_repo(const fs::path& dir) {
  fs::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  std::string s;
  // Appends one commit to the fast-import stream. `mark` names the commit for later `from` lines
  // and also serves as its message and file content. A `from` of 0 writes no parent line, which
  // makes main's first commit a root.
  const auto commit = [&](const std::string& ref, int mark, int from, int64_t time) {
    s += fmt::format("commit {}\nmark :{}\n", ref, mark);
    s += fmt::format("committer Test <test@example.com> {} +0000\n", time);
    // fast-import reads exactly as many bytes as `data` announces. For mark 12 the message is
    // "c12" and a newline, so the count is 3 + 1 = 4; a wrong count would make it read the
    // following command from the wrong place.
    s += fmt::format("data {}\nc{}\n", fmt::format("c{}", mark).size() + 1, mark);
    if (from)
      s += fmt::format("from :{}\n", from);
    s += fmt::format("M 644 inline f.txt\ndata {}\n{}\n\n", std::to_string(mark).size() + 1, mark);
  };
  constexpr int64_t kT0 = 1'700'000'000;
  for (int i = 1; i <= 300; ++i)
    commit("refs/heads/main", i, i - 1, kT0 + i * 60);
  // Side's commit j is dated 30 seconds after main's commit 100 + j, so by date the two branches
  // alternate. The newest 50 commits are main's 251 to 300, then come 150 pairs, then the 100
  // shared ones: 450 in all.
  for (int j = 1; j <= 150; ++j)
    commit("refs/heads/side", 300 + j, j == 1 ? 100 : 300 + j - 1, kT0 + (100 + j) * 60 + 30);
  s += "reset refs/tags/v1\nfrom :50\n\n";
  kelmo_test::fast_import(dir, s);
  // fast-import writes objects and refs but neither index nor working tree; without this reset
  // every file would count as deleted.
  git(dir, {"reset", "-q", "--hard"});
  return dir;
}

} // namespace

TEST_F(Workspace, TheGraphLoadsPageByPageAndFollowsTheBranchFilter) {
  const fs::path repo = graph_repo(tmp / "graph");
  // The expected ids, taken from git itself. `--date-order` shows no parent before its children
  // and otherwise sorts by commit time, which is the order the graph has to match.
  const auto git_log = [&](std::vector<std::string> starts, int n) {
    std::vector<std::string> args{"log", "--date-order", "-n", std::to_string(n), "--format=%H"};
    args.insert(args.end(), starts.begin(), starts.end());
    return output_lines(git(repo, args));
  };
  auto ws = open(repo);
  park();
  {
    const WorkspaceState& s = read(ws);
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.graph_limit, kGraphPage);
    EXPECT_EQ(ids_of(s.commits), git_log({"--all"}, 200));
    // The rows are compared with a fresh layout of the same commits, so rows left over from an
    // earlier page or filter would show up as a difference.
    EXPECT_EQ(s.graph_rows, kelmo_core::graph::layout(s.commits));
    EXPECT_TRUE(s.graph_has_more);
    EXPECT_FALSE(s.graph_loading_more);
    ASSERT_FALSE(s.commits.empty());
  }

  // A load-more asked while one runs does nothing.
  update(ws, [](WorkspaceState& s, auto& cx) {
    // Both calls happen in one update, before the first can finish. If the second counted too, the
    // limit would end at 600 instead of 400.
    s.load_more_graph(cx);
    s.load_more_graph(cx);
  });
  EXPECT_TRUE(read(ws).graph_loading_more);
  park();
  EXPECT_FALSE(read(ws).graph_loading_more);
  EXPECT_EQ(read(ws).graph_limit, 400u);
  EXPECT_EQ(ids_of(read(ws).commits), git_log({"--all"}, 400));
  EXPECT_EQ(read(ws).graph_rows, kelmo_core::graph::layout(read(ws).commits));
  EXPECT_TRUE(read(ws).graph_has_more);

  update(ws, [](WorkspaceState& s, auto& cx) { s.load_more_graph(cx); });
  park();
  // The limit grows by a full page to 600 while the repository holds 450 commits; falling short of
  // the limit is what ends the paging.
  EXPECT_EQ(read(ws).commits.size(), 450u);
  EXPECT_EQ(read(ws).graph_limit, 600u);
  EXPECT_FALSE(read(ws).graph_has_more);
  EXPECT_EQ(read(ws).graph_rows, kelmo_core::graph::layout(read(ws).commits));
  watch(ws);
  update(ws, [](WorkspaceState& s, auto& cx) { s.load_more_graph(cx); });
  park();
  EXPECT_EQ(notified, 0) << "nothing more to load";

  // A filter starts again at the first page, with only that branch's history.
  update(ws, [](WorkspaceState& s, auto& cx) { s.toggle_graph_branch_filter("side", cx); });
  // Checked before `park()`: the loading mark and the reset limit are set within the toggle
  // itself, while the commits arrive later.
  EXPECT_TRUE(read(ws).loading);
  EXPECT_EQ(read(ws).graph_limit, kGraphPage);
  park();
  EXPECT_FALSE(read(ws).loading);
  EXPECT_EQ(read(ws).graph_branch_filter, std::vector<std::string>{"side"});
  EXPECT_EQ(ids_of(read(ws).commits), git_log({"side"}, 200));
  EXPECT_TRUE(read(ws).graph_has_more) << "side has 250 commits";
  EXPECT_EQ(read(ws).graph_rows, kelmo_core::graph::layout(read(ws).commits));

  // A load-more overtaken by a filter change ends without landing.
  update(ws, [](WorkspaceState& s, auto& cx) {
    s.load_more_graph(cx);
    // The second toggle of "side" takes it out of the filter again, so the result has to be the
    // first page of all branches and not the 400 commits the overtaken request was after.
    s.toggle_graph_branch_filter("side", cx);
  });
  park();
  EXPECT_FALSE(read(ws).graph_loading_more);
  EXPECT_TRUE(read(ws).graph_branch_filter.empty());
  EXPECT_EQ(read(ws).graph_limit, kGraphPage);
  EXPECT_EQ(ids_of(read(ws).commits), git_log({"--all"}, 200));

  // A filtered branch that was deleted counts for nothing.
  git(repo, {"branch", "gone", "side~100"});
  update(ws, [](WorkspaceState& s, auto& cx) { s.toggle_graph_branch_filter("gone", cx); });
  park();
  EXPECT_EQ(read(ws).commits.size(), 150u);
  git(repo, {"branch", "-D", "gone"});
  update(ws, [](WorkspaceState& s, auto& cx) { s.reload_graph(cx); });
  park();
  // With "gone" deleted, nothing is left to start the walk from. The result is an empty graph, not
  // a fall back to all branches as with an empty filter.
  EXPECT_TRUE(read(ws).commits.empty());
  EXPECT_TRUE(read(ws).graph_rows.empty());
  EXPECT_FALSE(read(ws).graph_has_more);
  // "gone" was not toggled off first, yet main's history loads as if it stood alone.
  update(ws, [](WorkspaceState& s, auto& cx) { s.toggle_graph_branch_filter("main", cx); });
  park();
  EXPECT_EQ(ids_of(read(ws).commits), git_log({"main"}, 200));
}

// A walk that breaks off: a page that cannot be read ends the loading of more and keeps the
// commits shown; a reload that cannot walk at all shows an empty graph.
TEST_F(Workspace, AGraphWhoseWalkFailsKeepsWhatItShowedOrShowsNothing) {
  const fs::path repo = graph_repo(tmp / "graph");
  // Every object loose, so that single commits can be taken away.
  const fs::path packs = repo / ".git" / "objects" / "pack";
  // The listing is copied into a vector first because the loop renames and removes entries of the
  // same directory, and a live iterator need not cope with that.
  for (const auto& entry : std::vector<fs::directory_entry>(fs::directory_iterator(packs), {})) {
    if (entry.path().extension() != ".pack")
      continue;
    // `unpack-objects` skips objects the repository already has, so the pack has to leave the
    // object store before it is unpacked. Its index goes too, since it would describe a pack that
    // is no longer there.
    const fs::path moved = tmp / entry.path().filename();
    fs::rename(entry.path(), moved);
    fs::remove(fs::path(entry.path()).replace_extension(".idx"));
    // The shell is there for the redirection, as the pack is read from standard input. The path is
    // passed as `$0` and quoted, so special characters in it are not interpreted.
    keel::process::Command cmd{.program = "sh",
                               .args = {"-c", "git unpack-objects -q < \"$0\"", moved.string()}};
    cmd.cwd = repo.string();
    auto out = keel::process::run(cmd);
    ASSERT_TRUE(out && out->success()) << (out ? out->err : out.error().to_string());
  }
  // Deletes the loose object of one commit, which lies in a directory named by the first two
  // digits of its id, under the remaining digits. A fatal assertion in a lambda only leaves the
  // lambda, so callers wrap the call in `ASSERT_NO_FATAL_FAILURE` to stop the test as well.
  const auto drop_commit = [&](const std::string& rev) {
    const std::string id = trimmed(git(repo, {"rev-parse", rev}));
    ASSERT_TRUE(fs::remove(repo / ".git" / "objects" / id.substr(0, 2) / id.substr(2))) << rev;
  };
  auto ws = open(repo);
  park();
  ASSERT_EQ(read(ws).commits.size(), kGraphPage);
  const std::vector<std::string> shown = ids_of(read(ws).commits);

  // main~200 lies on the second page.
  ASSERT_NO_FATAL_FAILURE(drop_commit("main~200"));
  // main~200 is main's 100th commit. By date 50 + 300 newer commits come before it, so it is the
  // 351st: beyond the 200 shown and within the 400 now asked for.
  update(ws, [](WorkspaceState& s, auto& cx) { s.load_more_graph(cx); });
  park();
  EXPECT_FALSE(read(ws).graph_loading_more);
  EXPECT_FALSE(read(ws).graph_has_more);
  EXPECT_EQ(ids_of(read(ws).commits), shown);
  EXPECT_EQ(read(ws).graph_rows.size(), kGraphPage);
  watch(ws);
  update(ws, [](WorkspaceState& s, auto& cx) { s.load_more_graph(cx); });
  park();
  EXPECT_EQ(notified, 0) << "no second try of a broken walk";

  // main~1 is the second newest commit, so now even the first page runs into a gap. Unlike a
  // failed load-more, a failed reload does not keep the old commits.
  ASSERT_NO_FATAL_FAILURE(drop_commit("main~1"));
  update(ws, [](WorkspaceState& s, auto& cx) { s.reload_graph(cx); });
  park();
  EXPECT_FALSE(read(ws).loading);
  EXPECT_TRUE(read(ws).commits.empty());
  EXPECT_TRUE(read(ws).graph_rows.empty());
  EXPECT_FALSE(read(ws).graph_has_more);
}

TEST_F(Workspace, StashesReloadWithTheirLoadingMark) {
  kelmo_test::init_repo(tmp / "r");
  // A stash needs a change to a tracked file, and README.md is already committed here.
  write_file(tmp / "r" / "README.md", "changed\n");
  git(tmp / "r", {"stash", "push", "-q", "-m", "half done"});
  auto ws = open(tmp / "r");
  park();
  EXPECT_TRUE(read(ws).stashes.empty()) << "loaded when asked for";
  update(ws, [](WorkspaceState& s, auto& cx) { s.reload_stashes(cx); });
  EXPECT_TRUE(read(ws).stash_loading);
  park();
  EXPECT_FALSE(read(ws).stash_loading);
  ASSERT_EQ(read(ws).stashes.size(), 1u);
  EXPECT_EQ(read(ws).stashes[0].reference, "stash@{0}");
  // Git puts "On <branch>: " before the message given to `stash push`, so the subject contains the
  // text rather than equalling it.
  EXPECT_NE(read(ws).stashes[0].subject.find("half done"), std::string::npos);
}

namespace {

// A repository with a root commit (README.md), a second commit adding a.txt and b.txt, a
// linked worktree repo-feat on "feat" that changed b.txt and added c.txt, and uncommitted
// changes of a.txt and b.txt in the main worktree.
struct Compared {
  fs::path main, feat;
  std::string root, second;

  // The order matters: the worktree branches off after the second commit and before main's files
  // are changed again. So main and feat differ in b.txt and c.txt, while main's working tree
  // differs from its HEAD in a.txt and b.txt.
  explicit Compared(const fs::path& base) : main(base / "repo"), feat(base / "repo-feat") {
    kelmo_test::init_repo(main);
    root = trimmed(git(main, {"rev-parse", "HEAD"}));
    write_file(main / "a.txt", "a\n");
    write_file(main / "b.txt", "b\n");
    commit_all(main, "two");
    second = trimmed(git(main, {"rev-parse", "HEAD"}));
    git(main, {"worktree", "add", "-q", "-b", "feat", feat.string()});
    write_file(feat / "b.txt", "b feat\n");
    write_file(feat / "c.txt", "c\n");
    commit_all(feat, "feat");
    write_file(main / "a.txt", "a changed\n");
    write_file(main / "b.txt", "b changed\n");
  }
};

} // namespace

TEST_F(Workspace, ComparisonsShowTheirPairFilesAndChosenFile) {
  Compared repo(tmp.path());
  auto ws = open(repo.main);
  park();
  ASSERT_EQ(read(ws).worktrees.size(), 2u);

  update(ws, [](WorkspaceState& s, auto& cx) { s.show_working_diff("b.txt", cx); });
  EXPECT_TRUE(read(ws).diff_computing);
  EXPECT_TRUE(read(ws).diff_locked);
  EXPECT_TRUE(read(ws).diff_one_off);
  park();
  {
    const WorkspaceState& s = read(ws);
    EXPECT_FALSE(s.diff_computing);
    EXPECT_EQ(diff_paths(s.diff_files), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The selection is an index into `diff_files`, not a path: b.txt comes second, after a.txt.
    EXPECT_EQ(s.diff_selected_file, 1u);
    EXPECT_EQ(s.diff_left, "HEAD");
    EXPECT_EQ(s.diff_right, "Working tree (uncommitted)");
    EXPECT_EQ(s.diff_left_label, "HEAD");
    EXPECT_EQ(s.diff_right_label, "工作区");
    EXPECT_EQ(s.diff_left_ref, "HEAD");
    EXPECT_EQ(s.diff_right_ref, repo.main.string());
    EXPECT_FALSE(s.diff_truncated);
  }

  // One request and what it has to show. `selected` is empty both when no file was asked for and
  // when the one asked for is not among the pair's files.
  struct Case {
    const char* name;
    std::function<void(WorkspaceState&, uifw::Context<WorkspaceState>&)> show;
    std::string left, right;
    std::vector<std::string> files;
    std::optional<size_t> selected;
  } const cases[] = {
      {"root commit",
       [&](auto& s, auto& cx) { s.show_commit_diff(repo.root, std::nullopt, "README.md", {}, cx); },
       "(root commit)",
       "commit " + repo.root.substr(0, 7),
       {"README.md"},
       0},
      {"commit with a title",
       [&](auto& s, auto& cx) { s.show_commit_diff(repo.second, repo.root, {}, "Turn 2", cx); },
       "Parent",
       "Turn 2",
       {"a.txt", "b.txt"},
       std::nullopt},
      {"two worktrees",
       [&](auto& s, auto& cx) {
         // main's worktree has uncommitted changes in a.txt, yet a.txt is not among the expected
         // files: two worktrees are compared by what their branches have committed.
         s.show_pair_diff(WorkspaceState::worktree_target(s.worktrees[0]),
                          WorkspaceState::worktree_target(s.worktrees[1]), {}, "c.txt", cx);
       },
       "repo  ⎇ main",
       "repo-feat  ⎇ feat",
       {"b.txt", "c.txt"},
       1},
      {"a file the pair does not change",
       [&](auto& s, auto& cx) {
         s.show_pair_diff({"main", "Main branch"}, {"feat", "feat"}, "Overlap", "README.md", cx);
       },
       "Main branch",
       "Overlap",
       {"b.txt", "c.txt"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    update(ws, [&](WorkspaceState& s, auto& cx) {
      // An earlier request has left the lock on. It is cleared so that the check after the update
      // shows that this request sets it.
      s.diff_locked = false;
      c.show(s, cx);
    });
    EXPECT_TRUE(read(ws).diff_locked);
    // The selection is dropped at once, as the old index could point at a different file in the
    // new list. This tests whether the optional is empty; a selected index of 0 would still count
    // as a selection.
    EXPECT_FALSE(read(ws).diff_selected_file);
    park();
    EXPECT_EQ(read(ws).diff_left, c.left);
    EXPECT_EQ(read(ws).diff_right, c.right);
    EXPECT_EQ(diff_paths(read(ws).diff_files), c.files);
    EXPECT_EQ(read(ws).diff_selected_file, c.selected);
  }
  EXPECT_EQ(read(ws).diff_right_ref, "feat") << "the right reference stays readable";
  // c.txt exists in feat but not in main, so it counts as added with main on the left. That
  // settles the direction of the comparison.
  EXPECT_EQ(read(ws).diff_files[1].status, ChangeStatus::Added);

  // The newer of two requests wins, whichever finishes first.
  watch(ws);
  update(ws, [&](WorkspaceState& s, auto& cx) {
    s.show_commit_diff(repo.root, std::nullopt, std::nullopt, std::nullopt, cx);
    s.show_working_diff("a.txt", cx);
  });
  park();
  EXPECT_EQ(diff_paths(read(ws).diff_files), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(read(ws).diff_selected_file, 0u);
  EXPECT_EQ(read(ws).diff_left, "HEAD");
  // Each request notifies once when it starts, and the answer of the second makes three. The
  // overtaken answer must not notify at all.
  EXPECT_EQ(notified, 3) << "two requests, one answer";
  EXPECT_FALSE(read(ws).error_message);

  // A side that no longer resolves: no files, and the core's message.
  update(ws, [&](WorkspaceState& s, auto& cx) {
    s.show_pair_diff({"main", "main"}, {"gone", "gone"}, {}, {}, cx);
  });
  park();
  EXPECT_TRUE(read(ws).diff_files.empty());
  EXPECT_FALSE(read(ws).diff_computing);
  EXPECT_FALSE(read(ws).diff_right_label);
  ASSERT_TRUE(read(ws).error_message);
  EXPECT_NE(read(ws).error_message->find("gone"), std::string::npos) << *read(ws).error_message;
}

TEST_F(Workspace, EnsureDiffPairsTheCurrentWorktreeWithTheDefaultBranch) {
  Compared repo(tmp.path());
  auto ws = open(repo.main);
  park();
  // Index 1 is the linked worktree on feat. From main's own worktree the pair would not show which
  // side is the current one.
  update(ws, [](WorkspaceState& s, auto& cx) { s.switch_worktree(1, cx); });
  park();
  update(ws, [](WorkspaceState& s, auto& cx) { s.ensure_diff(cx); });
  park();
  {
    const WorkspaceState& s = read(ws);
    EXPECT_EQ(s.diff_left_ref, "main");
    EXPECT_EQ(s.diff_left, "main");
    EXPECT_EQ(s.diff_right_ref, "feat");
    EXPECT_EQ(s.diff_right, "repo-feat  ⎇ feat");
    EXPECT_EQ(diff_paths(s.diff_files), (std::vector<std::string>{"b.txt", "c.txt"}));
    // A pair chosen by `ensure_diff` stays unlocked and is not a one-off, unlike the comparisons
    // asked for through the `show_` methods.
    EXPECT_FALSE(s.diff_locked);
    EXPECT_FALSE(s.diff_one_off);
  }
  // A pair with files is left as it is.
  watch(ws);
  update(ws, [](WorkspaceState& s, auto& cx) { s.ensure_diff(cx); });
  park();
  EXPECT_EQ(notified, 0);
  // A pair the picker set without computing it is computed.
  update(ws, [](WorkspaceState& s, auto& cx) {
    // Only the files are emptied and the two references stay, which leaves the state as if a pair
    // had been set but not computed.
    s.diff_files.clear();
    s.ensure_diff(cx);
  });
  park();
  EXPECT_EQ(diff_paths(read(ws).diff_files), (std::vector<std::string>{"b.txt", "c.txt"}));
}

TEST_F(Workspace, TheDrawerShowsTheFilesOfOneCommit) {
  Compared repo(tmp.path());
  auto ws = open(repo.main);
  park();
  update(ws, [&](WorkspaceState& s, auto& cx) { s.load_commit_files(repo.second, repo.root, cx); });
  EXPECT_TRUE(read(ws).commit_files_loading);
  park();
  EXPECT_FALSE(read(ws).commit_files_loading);
  EXPECT_EQ(diff_paths(read(ws).commit_files), (std::vector<std::string>{"a.txt", "b.txt"}));

  // The root commit has no parent, so the parent argument is empty and every file in the commit
  // counts as added.
  update(ws, [&](WorkspaceState& s, auto& cx) { s.load_commit_files(repo.root, {}, cx); });
  EXPECT_TRUE(read(ws).commit_files.empty()) << "another commit's files are not shown under it";
  park();
  ASSERT_EQ(diff_paths(read(ws).commit_files), std::vector<std::string>{"README.md"});
  EXPECT_EQ(read(ws).commit_files[0].status, ChangeStatus::Added);

  // Cleared while a load runs: nothing lands.
  update(ws, [&](WorkspaceState& s, auto& cx) {
    s.load_commit_files(repo.second, repo.root, cx);
    // Clearing has to do more than empty the list: it also has to end the loading mark and make
    // the running load's answer count for nothing.
    s.clear_commit_files(cx);
  });
  park();
  EXPECT_TRUE(read(ws).commit_files.empty());
  EXPECT_FALSE(read(ws).commit_files_loading);
}

TEST_F(Workspace, OpeningAFileShowsItsTextItsImageOrWhyNot) {
  kelmo_test::init_repo(tmp / "r");
  const fs::path r = tmp / "r";
  write_file(r / "src" / "deep" / "x.txt", "hello\n");
  write_file(r / "big.txt", std::string(3 * 1024 * 1024, 'x'));
  // The explicit length keeps the zero byte, which would otherwise end the string after "a". The
  // PNG header below is given its length for the same reason.
  write_file(r / "bin.dat", std::string("a\0b", 3));
  // The byte e9 is é in Latin-1 but no valid UTF-8 here. It is expected to come back as the
  // replacement character, with `file_text_utf8` false.
  write_file(r / "latin1.txt", "caf\xe9\n");
  write_file(r / "pic.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  sparse_file(r / "huge.png", 31 * 1024 * 1024);
  // Together with anim.gif this brackets the limit for a GIF: 8 MiB is shown, 9 MiB (9216 KB) is
  // refused. The file holds nothing but zeros, so it is taken for an image by its name, not its
  // content.
  sparse_file(r / "ok.gif", 8 * 1024 * 1024);
  sparse_file(r / "anim.gif", 9 * 1024 * 1024);
  write_file(tmp / "secret", "do not read\n");
  fs::create_symlink(tmp / "secret", r / "link.txt");
  // A relative link target is resolved from the link's own directory, so this link stays inside
  // the worktree and opens normally, while link.txt leads out of it and is refused.
  fs::create_symlink("src/deep/x.txt", r / "inner-link.txt");
  auto ws = open(r);
  park();

  // Used for the four paths that lead out of the worktree: by "..", by ".." after a real
  // directory, by an absolute path and by a link. The file they lead to exists, so "File not
  // found" would be the wrong answer.
  const std::string unreadable = "Couldn't read the file";
  // One file to open and its outcome: an error, a text or an image path. pic.png appears twice
  // because `preview` decides: with it the image is shown, without it the file is treated as text
  // and refused as binary.
  struct Case {
    std::string path;
    bool preview;
    std::optional<std::string> error;
    std::optional<std::string> text; // a text read: the text
    bool utf8 = true;
    std::optional<fs::path> image{};
  } const cases[] = {
      {"src/deep/x.txt", true, {}, "hello\n"},
      {"latin1.txt", false, {}, "caf\xef\xbf\xbd\n", false},
      {"inner-link.txt", true, {}, "hello\n"},
      {"big.txt", true, "File too large (3072 KB) to view here", {}},
      {"bin.dat", true, "Binary file — can't be shown as text", {}},
      {"pic.png", true, {}, {}, true, r / "pic.png"},
      {"pic.png", false, "Binary file — can't be shown as text", {}},
      {"huge.png", true, "Image too large to preview here (31744 KB)", {}},
      {"ok.gif", true, {}, {}, true, r / "ok.gif"},
      {"anim.gif", true, "Image too large to preview here (9216 KB)", {}},
      {"missing.txt", true, "File not found", {}},
      {"missing.png", true, "File not found", {}},
      {"../secret", true, unreadable, {}},
      {"src/../../secret", false, unreadable, {}},
      {(tmp / "secret").string(), true, unreadable, {}},
      {"link.txt", true, unreadable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.preview ? " (preview)" : ""));
    // The counter goes up by one for a text that was read; images and errors leave it alone. The
    // difference is compared because the cases share one state.
    const uint64_t loads = read(ws).file_loads;
    update(ws, [&](WorkspaceState& s, auto& cx) { s.open_file_as(c.path, c.preview, cx); });
    EXPECT_EQ(read(ws).open_file, c.path);
    // Read before `park()`, so the previous case's text must already be gone and cannot appear
    // under the new path.
    EXPECT_TRUE(read(ws).file_text.empty()) << "emptied at once";
    EXPECT_FALSE(read(ws).open_error);
    park();
    const WorkspaceState& s = read(ws);
    EXPECT_EQ(s.open_error, c.error);
    EXPECT_EQ(s.open_image, c.image);
    EXPECT_EQ(s.file_text, c.text.value_or(""));
    EXPECT_EQ(s.file_loads, loads + (c.text ? 1 : 0));
    if (c.text) {
      EXPECT_EQ(s.file_text_utf8, c.utf8);
      EXPECT_EQ(s.file_text_root, r);
    }
  }
  // The same refusal again in another language: the message is worded in the language set when the
  // file is opened.
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  update(ws, [&](WorkspaceState& s, auto& cx) { s.open_file_as("../secret", true, cx); });
  park();
  EXPECT_EQ(read(ws).open_error, "ファイルを読み込めませんでした");
}

// The same relative path in two worktrees names two files: a read that set out in one worktree
// must never show in the other, however late it arrives.
TEST_F(Workspace, AReadFromTheWorktreeLeftBehindNeverLands) {
  kelmo_test::init_repo(tmp / "a");
  const fs::path a = tmp / "a", b = tmp / "b";
  git(a, {"worktree", "add", "-q", "-b", "b", b.string()});
  // Large enough to make its read the slowest thing in flight.
  const std::string text_a(2 * 1024 * 1024 - 10, 'a'), text_b = "b\n";
  write_file(a / "big.txt", text_a);
  write_file(b / "big.txt", text_b);
  auto ws = open(a);
  park();
  ASSERT_EQ(read(ws).worktrees.size(), 2u);
  std::vector<std::string> wrong;
  // Looks at the state on each notification, so a wrong text that appears briefly and is then
  // replaced is caught too; checks after `park()` would see just the final state.
  auto sub = app().observe(ws, [&](Entity<WorkspaceState> e, App& cx) {
    const WorkspaceState& s = e.read(cx);
    if (s.file_loads > 0 && !s.file_text.empty() && s.file_text_root != s.current_path)
      wrong.push_back(s.file_text_root.string() + " shown in " + s.current_path.string());
  });

  update(ws, [](WorkspaceState& s, auto& cx) {
    s.open_file_as("big.txt", true, cx);
    s.switch_worktree(1, cx);
  });
  park();
  // The message is evaluated only if the expectation fails, so `front()` is not called on an empty
  // vector.
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  EXPECT_EQ(read(ws).open_file, "big.txt");
  // The switch keeps the path open but does not read it again. With the first read discarded,
  // nothing has been loaded until the file is opened once more.
  EXPECT_EQ(read(ws).file_loads, 0u);
  EXPECT_TRUE(read(ws).file_text.empty());

  update(ws, [](WorkspaceState& s, auto& cx) { s.open_file_as("big.txt", true, cx); });
  park();
  EXPECT_EQ(read(ws).file_text, text_b);
  EXPECT_EQ(read(ws).file_text_root, b);

  // Back and opened again before either read arrives: only the newest one lands.
  update(ws, [](WorkspaceState& s, auto& cx) {
    s.open_file_as("big.txt", true, cx);
    s.switch_worktree(0, cx);
    s.open_file_as("big.txt", true, cx);
  });
  park();
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  EXPECT_EQ(read(ws).file_text, text_a);
  EXPECT_EQ(read(ws).file_text_root, a);
  // One load from b and one from the last opening in a. The request made in b just before the
  // switch must not add a third.
  EXPECT_EQ(read(ws).file_loads, 2u);
}

TEST_F(Workspace, TheFileTreeFoldsBelowItsTopLevelAndUnfoldsForAnOpenedFile) {
  kelmo_test::init_repo(tmp / "r");
  const fs::path r = tmp / "r", other = tmp / "r-other";
  write_file(r / "src" / "a" / "b" / "deep.txt", "d\n");
  write_file(r / "src" / "top.txt", "t\n");
  write_file(r / "docs" / "x.md", "x\n");
  // Committed before the worktree is added, so both start from the same files and differ only by
  // the edits that follow.
  commit_all(r, "tree");
  git(r, {"worktree", "add", "-q", "-b", "other", other.string()});
  write_file(r / "README.md", "mine\n");
  write_file(other / "README.md", "theirs\n");
  write_file(r / "docs" / "new.md", "n\n");
  auto ws = open(r);
  EXPECT_FALSE(read(ws).file_tree_loaded);
  park();
  // Finds a node in the tree as it is at the time of the call, so it can be used again after a
  // reload. An unknown path gives a default node, which lets an expectation fail instead of
  // reading past the end.
  const auto node = [&](const std::string& path) {
    const auto& tree = read(ws).file_tree;
    auto at =
        std::find_if(tree.begin(), tree.end(), [&](const FileNode& n) { return n.path == path; });
    return at == tree.end() ? FileNode{} : *at;
  };
  {
    const WorkspaceState& s = read(ws);
    EXPECT_TRUE(s.file_tree_loaded);
    // src and docs are at the top level and stay open; the directories below them start folded.
    EXPECT_EQ(s.folded_dirs, (std::set<std::string>{"src/a", "src/a/b"}));
    EXPECT_EQ(node("README.md").status, FileGitStatus::Modified);
    EXPECT_TRUE(node("README.md").overlap) << "changed in the other worktree too";
    EXPECT_FALSE(node("src/top.txt").overlap);
    EXPECT_EQ(node("docs/new.md").status, FileGitStatus::Untracked);
    // A directory takes a mark from what it contains: docs is marked for the new file in it,
    // although x.md is committed.
    EXPECT_EQ(node("docs").status, FileGitStatus::Untracked);
  }

  update(ws, [](WorkspaceState& s, auto& cx) { s.toggle_dir("src/a", cx); });
  // Unfolding a directory leaves the ones inside it as they were, so src/a/b is still folded.
  EXPECT_EQ(read(ws).folded_dirs, std::set<std::string>{"src/a/b"});
  update(ws, [](WorkspaceState& s, auto& cx) {
    s.toggle_dir("src/a", cx);
    s.toggle_dir("docs", cx);
  });
  EXPECT_EQ(read(ws).folded_dirs, (std::set<std::string>{"docs", "src/a", "src/a/b"}));

  // A later tree keeps what the user folded; staging changes the marks.
  update(ws, [](WorkspaceState& s, auto& cx) { s.toggle_stage("docs/new.md", true, cx); });
  park();
  EXPECT_EQ(node("docs/new.md").status, FileGitStatus::Staged);
  // docs is the telling entry: a first load leaves the top level open, so working out the folds
  // afresh would have lost it.
  EXPECT_EQ(read(ws).folded_dirs, (std::set<std::string>{"docs", "src/a", "src/a/b"}));

  update(ws, [](WorkspaceState& s, auto& cx) { s.open_file_as("src/a/b/deep.txt", true, cx); });
  // Both directories above the file unfold within the call, before the text has been read. docs is
  // not on the way to it and stays folded.
  EXPECT_EQ(read(ws).folded_dirs, std::set<std::string>{"docs"});
  park();
  EXPECT_EQ(read(ws).file_text, "d\n");
}

TEST_F(Workspace, TheHistoryPanelLoadsTheOpenFilesCommits) {
  kelmo_test::init_repo(tmp / "r");
  const fs::path r = tmp / "r";
  write_file(r / "a.txt", "1\n");
  commit_all(r, "add a");
  write_file(r / "a.txt", "2\n");
  commit_all(r, "change a");
  auto ws = open(r);
  park();
  update(ws, [](WorkspaceState& s, auto& cx) { s.open_file_as("a.txt", true, cx); });
  park();
  // Opening a file does not load its history by itself; the panel has to be open as well.
  EXPECT_FALSE(read(ws).file_history) << "the panel is closed";

  update(ws, [](WorkspaceState& s, auto& cx) { s.set_file_history_open(true, cx); });
  park();
  ASSERT_TRUE(read(ws).file_history);
  EXPECT_EQ(read(ws).file_history->path, "a.txt");
  std::vector<std::string> subjects;
  for (const auto& c : read(ws).file_history->commits)
    subjects.push_back(c.subject);
  // Newest first, as git logs them. The repository's first commit is missing because it did not
  // touch a.txt.
  EXPECT_EQ(subjects, (std::vector<std::string>{"change a", "add a"}));

  // Another file drops the history at once and, with the panel open, loads its own.
  update(ws, [](WorkspaceState& s, auto& cx) { s.open_file_as("README.md", true, cx); });
  EXPECT_FALSE(read(ws).file_history);
  park();
  ASSERT_TRUE(read(ws).file_history);
  EXPECT_EQ(read(ws).file_history->path, "README.md");
  EXPECT_EQ(read(ws).file_history->commits.size(), 1u);
  // The same file opened again keeps its history while it reloads.
  update(ws, [](WorkspaceState& s, auto& cx) { s.open_file_as("README.md", true, cx); });
  // Checked without `park()`, while the reload is still under way, so an early reset of the
  // history would be seen.
  EXPECT_TRUE(read(ws).file_history);
}
