// The changed-file trees as tables (folder before file at every level, byte order, collapsed
// folders, chains of single folders, flat rows, paths with empty components), and the commit
// drawer's file row in a window of its own beside a real main window: indentation, the change
// letter and counts as drawn, and a click that shows that commit's diff with the file selected.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo/views/changed_files.h"
#include "kelmo/views/root.h"
#include "kelmo_core/diff.h"
#include "kelmo_test/input_harness.h"
#include "plume_base/root.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "uifw/scene.h"

namespace changed_files_test {

using kelmo_core::diff::ChangeStatus;
using kelmo_core::diff::FileDiff;
using namespace kelmo::views::diff_view;

// Each item's index is its place in `paths`, and the "#<index>" that `shown` prints traces a
// sorted row back to its input. The counts are i + 1, so no two items share one, and every other
// field keeps its default.
std::vector<ChangedFile> items_of(const std::vector<std::string>& paths) {
  std::vector<ChangedFile> out;
  for (size_t i = 0; i < paths.size(); ++i)
    out.push_back({.index = i, .path = paths[i], .added = uint32_t(i + 1)});
  return out;
}

// "d <name> <path> <depth>[ folded]" for folders, "f <name> <depth> #<index>" for files.
std::vector<std::string> shown(const std::vector<DiffListRow>& rows) {
  std::vector<std::string> out;
  for (const DiffListRow& r : rows)
    out.push_back(r.folder ? fmt::format("d {} {} {}{}", r.name, r.path, r.depth,
                                         r.collapsed ? " folded" : "")
                           : fmt::format("f {} {} #{}", r.name, r.depth, r.index));
  return out;
}

// The drawer's rows are printed with the whole path instead of an index. Two files at the same
// path therefore print alike, and a test must tell them apart by another field, such as `added`.
std::vector<std::string> shown(const std::vector<FileRow>& rows) {
  std::vector<std::string> out;
  for (const FileRow& r : rows)
    out.push_back(r.folder ? fmt::format("d {} {} {}", r.name, r.path, r.depth)
                           : fmt::format("f {} {} {}", r.name, r.path, r.depth));
  return out;
}

// In the first case README sorts before b.txt because 'R' (0x52) is below 'b' (0x62), and both
// come after the folder `src` although 'b' is below 's'. Folder first is decided before the name
// is looked at, at every depth.
TEST(ChangedFileTree, FoldersComeFirstInByteOrderAndCollapsedFoldersHideTheirContents) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    // Holds whole folder paths, not names: "src/a" folds that folder only. An entry that names a
    // file ("x/y") or nothing at all ("gone") must have no effect.
    PathSet collapsed;
    std::vector<std::string> rows;
  };
  // With empty components, "a//b.txt" gives folder `a` with b.txt at depth 1, "/lead.txt" gives a
  // top-level file, and "trail/" gives a file named `trail`, not a folder. The wholly empty path
  // still gets a row, with an empty name, which is why "f  0 #3" has two spaces and sorts before
  // `lead.txt`.
  const std::vector<Case> cases = {
      {"mixed levels",
       {"b.txt", "src/z.rs", "src/a/x.rs", "README"},
       {},
       {"d src src 0", "d a src/a 1", "f x.rs 2 #2", "f z.rs 1 #1", "f README 0 #3",
        "f b.txt 0 #0"}},
      {"a collapsed folder keeps its own row",
       {"b.txt", "src/z.rs", "src/a/x.rs", "README"},
       {"src/a"},
       {"d src src 0", "d a src/a 1 folded", "f z.rs 1 #1", "f README 0 #3", "f b.txt 0 #0"}},
      {"a collapsed top folder hides everything below it",
       {"src/a/x.rs", "src/z.rs", "top"},
       {"src", "src/a"},
       {"d src src 0 folded", "f top 0 #2"}},
      {"a chain of single folders is one row each",
       {"src/a/b/c.rs"},
       {},
       {"d src src 0", "d a src/a 1", "d b src/a/b 2", "f c.rs 3 #0"}},
      {"bytes order names: capitals, then small letters, then other scripts",
       {"é.txt", "a.txt", "Z.txt", "lib/é/x", "lib/Z/y", "lib/a/z"},
       {},
       {"d lib lib 0", "d Z lib/Z 1", "f y 2 #4", "d a lib/a 1", "f z 2 #5", "d é lib/é 1",
        "f x 2 #3", "f Z.txt 0 #2", "f a.txt 0 #1", "f é.txt 0 #0"}},
      {"a collapsed path that no longer occurs changes nothing",
       {"x/y"},
       {"gone", "x/y"},
       {"d x x 0", "f y 1 #0"}},
      {"empty components make no nameless folder",
       {"/lead.txt", "a//b.txt", "trail/", ""},
       {},
       {"d a a 0", "f b.txt 1 #1", "f  0 #3", "f lead.txt 0 #0", "f trail 0 #2"}},
      {"nothing", {}, {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(build_diff_tree(items_of(c.paths), c.collapsed)), c.rows) << c.what;
}

TEST(ChangedFileTree, RowsCarryTheirItemAndTheFlatFormSplitsThePath) {
  std::vector<ChangedFile> items = {
      {.index = 0, .path = "docs/guide.md", .status = ChangeStatus::Added, .added = 7},
      {.index = 1,
       .path = "README",
       .status = ChangeStatus::Deleted,
       .removed = 12,
       .selected = true},
  };
  // Two items give three rows: the folder `docs`, then guide.md inside it, then README at the top
  // level.
  const std::vector<DiffListRow> tree = build_diff_tree(items, {});
  ASSERT_EQ(tree.size(), 3u);
  // Fields left out of the initializer stand at their defaults, so this also expects `folder`,
  // `selected` and `removed` to be unset on the row.
  EXPECT_EQ(tree[1], (DiffListRow{.name = "guide.md",
                                  .path = "docs/guide.md",
                                  .depth = 1,
                                  .index = 0,
                                  .added = 7,
                                  .status = ChangeStatus::Added}));
  EXPECT_EQ(tree[2], (DiffListRow{.name = "README",
                                  .path = "README",
                                  .index = 1,
                                  .removed = 12,
                                  .selected = true,
                                  .status = ChangeStatus::Deleted}));
  // The flat form adds no folder rows. "docs/guide.md" becomes the name "guide.md" and the folder
  // part "docs" without its slash, and a path with no slash has an empty folder part.
  const std::vector<DiffListRow> flat = flat_diff_rows(items);
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(flat[0].name, "guide.md");
  EXPECT_EQ(flat[0].folder_part, "docs");
  EXPECT_EQ(flat[1].name, "README");
  EXPECT_EQ(flat[1].folder_part, "");
  for (const DiffListRow& r : flat) {
    EXPECT_FALSE(r.folder);
    EXPECT_EQ(r.depth, 0u);
  }
  EXPECT_EQ(flat[1].removed, 12u);
  EXPECT_TRUE(flat[1].selected);

  std::vector<FileDiff> files(3);
  files[0].path = "src/b.rs";
  files[1].path = "src/a.rs";
  files[1].added = 3;
  files[1].status = ChangeStatus::Added;
  files[2].path = "src/b.rs"; // the same path twice keeps the input order
  files[2].removed = 2;
  // The second argument is a position in `files`, not a path.
  const std::vector<ChangedFile> selected = changed_files(files, 2);
  EXPECT_EQ(selected[2],
            (ChangedFile{.index = 2, .path = "src/b.rs", .removed = 2, .selected = true}));
  // files[0] has the same path as the selected files[2], so choosing the selection by path would
  // mark both.
  EXPECT_FALSE(selected[0].selected);
}

// The column keeps its rows while its items are what the diff gives: any field of a file that
// a row shows, the selection or the number of files changing must make them again.
TEST(ChangedFileTree, ItemsAreTheSameOnlyWhileEveryShownFieldAndTheSelectionAre) {
  // Each file gets its own path and count, and the items are made with file 1 selected. The
  // unchanged input is compared first, so that a function which always answers "different" cannot
  // pass.
  std::vector<FileDiff> files(3);
  for (size_t i = 0; i < 3; ++i) {
    files[i].path = "src/file_" + std::to_string(i) + ".rs";
    files[i].added = uint32_t(i + 1);
  }
  const std::vector<ChangedFile> items = changed_files(files, 1);
  EXPECT_TRUE(same_changed_files(items, files, 1));
  struct Case {
    const char* what;
    // Edits a copy of the files, one property at a time. Removing the last file or appending one
    // leaves the remaining files equal to their items, so in those two cases only the number of
    // files can give the change away.
    std::function<void(std::vector<FileDiff>&)> change;
    // Defaults to the selection the items were made with, so in a case that leaves it out only the
    // edit to the files can make the answer false.
    std::optional<size_t> selected = 1;
  } cases[] = {
      {"another selection", [](auto&) {}, 2},
      {"no selection", [](auto&) {}, std::nullopt},
      {"a renamed file", [](auto& f) { f[2].path = "src/other.rs"; }},
      {"another status", [](auto& f) { f[0].status = ChangeStatus::Deleted; }},
      {"more lines added", [](auto& f) { f[1].added = 9; }},
      {"lines removed", [](auto& f) { f[1].removed = 4; }},
      {"a binary file", [](auto& f) { f[0].binary = true; }},
      {"a file fewer", [](auto& f) { f.pop_back(); }},
      {"a file more", [](auto& f) { f.push_back(f[0]); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one edit from hiding behind an earlier one.
    std::vector<FileDiff> changed = files;
    c.change(changed);
    EXPECT_FALSE(same_changed_files(items, changed, c.selected)) << c.what;
  }
}

TEST(ChangedFileTree, TheDrawersRowsAreSortedByNameAndItsFlatRowsNamedByTheWholePath) {
  std::vector<FileDiff> files(5);
  // "src/z.rs" occurs at positions 1 and 4 to test how equal names are ordered.
  const char* paths[] = {"b.txt", "src/z.rs", "src/a/x.rs", "README", "src/z.rs"};
  for (size_t i = 0; i < 5; ++i) {
    files[i].path = paths[i];
    // The count doubles as a tag for the input position: the two z.rs rows must carry 1 and then
    // 4.
    files[i].added = uint32_t(i);
  }
  files[3].status = ChangeStatus::Deleted;
  const std::vector<FileRow> tree = build_file_tree(files);
  EXPECT_EQ(shown(tree),
            (std::vector<std::string>{"d src src 0", "d a src/a 1", "f x.rs src/a/x.rs 2",
                                      "f z.rs src/z.rs 1", "f z.rs src/z.rs 1", "f README README 0",
                                      "f b.txt b.txt 0"}));
  // Folders carry nothing of the files; equal names keep their input order.
  EXPECT_EQ(tree[0], (FileRow{.name = "src", .path = "src", .folder = true}));
  EXPECT_EQ(tree[3].added, 1u);
  EXPECT_EQ(tree[4].added, 4u);
  EXPECT_EQ(tree[5].status, ChangeStatus::Deleted);
  // Flat rows stay in input order, so flat[2] is files[2]. Its status was not set above, so
  // Modified here is the default carried through.
  const std::vector<FileRow> flat = flat_file_rows(files);
  ASSERT_EQ(flat.size(), 5u);
  EXPECT_EQ(flat[2], (FileRow{.name = "src/a/x.rs",
                              .path = "src/a/x.rs",
                              .added = 2,
                              .status = ChangeStatus::Modified}));
}

// The drawer's rows of the repository's last commit, drawn in a window of their own with a
// handle of the main window's root view.
class DrawerFileRow : public kelmo_test::RootWindow {
protected:
  // The repository and its two commits are complete before the main window opens it. The rows come
  // straight from the diff of the two commits, not from the window's state. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    dir_ = repo("r");
    std::string twelve;
    for (int i = 0; i < 12; ++i)
      twelve += fmt::format("line {}\n", i);
    // Twelve lines make the removed count two digits long, so "-12" is three glyphs.
    kelmo_test::write_file(dir_ / "old.txt", twelve);
    kelmo_test::write_file(dir_ / "keep.txt", "a\n");
    kelmo_test::commit_all(dir_, "first");
    std::filesystem::remove(dir_ / "old.txt");
    // One line replaced by two gives this file both an added and a removed count, which the test
    // needs to see four runs in its row.
    kelmo_test::write_file(dir_ / "keep.txt", "b\nc\n");
    // Three nested folders put the file at depth 3 for the indentation check.
    kelmo_test::write_file(dir_ / "src/a/b/deep.rs", "fn main() {}\n");
    kelmo_test::commit_all(dir_, "second");
    head_ = rev("HEAD");
    parent_ = rev("HEAD~1");
    auto diff = kelmo_core::diff::compute_ref_diff(dir_, parent_, head_);
    ASSERT_TRUE(diff);
    rows_ = build_file_tree(diff->files);
    start();
    open(dir_);
    // The click later needs a loaded project to show its diff in, so wait until its worktrees are
    // known.
    ASSERT_TRUE(until([&] { return !project(0).worktrees.empty(); }));

    uifw::WindowHandle handle = plume_base::root::open_window(
        app(), uifw::WindowOptions{{uifw::px(400), uifw::px(300)}, "drawer"},
        [&](uifw::Window&, App& cx) -> uifw::AnyView {
          // The callback captures `this` and reads `rows_`, `head_` and `parent_` whenever the
          // scene is drawn, so they must be set before the window opens and outlive it.
          scene_ =
              cx.new_entity<input_test::Scene>(input_test::Scene{[this](uifw::Window&, App& c) {
                const auto& theme = plume_component::theme::Theme::global(c);
                FileRowLook look{.name = theme.colors.foreground,
                                 .folder = theme.colors.muted_foreground,
                                 .hover = theme.colors.muted_background,
                                 .mono_font = theme.mono_font_family};
                auto list = plume_base::styled::v_flex().w_full();
                // The value returned by `child` is dropped, so each row has to be added to `list`
                // itself. The row's position `i` becomes part of its element id, "drawer-file",
                // which the helpers below look up.
                for (size_t i = 0; i < rows_.size(); ++i)
                  std::move(list).child(
                      file_row(i, rows_[i], look, head_, parent_, root_->downgrade()));
                return uifw::AnyElement(std::move(list));
              }});
          return *scene_;
        });
    drawer_.emplace(t_, handle);
    drawer_->run_until_parked();
  }

  // Git ends its output with a newline. It is trimmed because the ids are passed on as refs and
  // later compared exactly with those in the workspace state.
  std::string rev(const std::string& what) {
    std::string id = kelmo_test::git(dir_, {"rev-parse", what});
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
      id.pop_back();
    return id;
  }
  // Folders count towards the position but are never returned. A missing name fails the test
  // without stopping it, and 0 is only a placeholder.
  size_t row_named(const std::string& name) {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (!rows_[i].folder && rows_[i].name == name)
        return i;
    ADD_FAILURE() << name;
    return 0;
  }
  // The glyph runs painted inside drawer row `i`.
  std::vector<uifw::GlyphRun> runs_in(size_t i) {
    return drawer_->update([&](uifw::Window& w, App&) {
      std::vector<uifw::GlyphRun> out;
      // A row that was not drawn gives no bounds: that is reported as a failure and the result is
      // empty, so a caller should check the size before indexing.
      const auto box = w.element_bounds_by_id(uifw::ElementId("drawer-file", i));
      EXPECT_TRUE(box) << i;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (box && box->contains(run->origin))
          out.push_back(*run);
      return out;
    });
  }

  std::filesystem::path dir_;
  std::string head_, parent_;
  std::vector<FileRow> rows_;
  // Members are destroyed in reverse order, so the drawer window goes before the scene, and both
  // go before the rows that the scene reads.
  std::optional<Entity<input_test::Scene>> scene_;
  std::optional<uifw::TestWindow> drawer_;
};

TEST_F(DrawerFileRow, ShowsItsLetterCountsAndIndentAndAClickOpensTheCommitsDiffAtTheFile) {
  // The deleted file: "D" in the deleted colour, then its name, then "-12" alone.
  const size_t old = row_named("old.txt");
  std::vector<uifw::GlyphRun> runs = runs_in(old);
  ASSERT_EQ(runs.size(), 3u);
  const uifw::Hsla deleted = uifw::Hsla(uifw::rgb(0xCF222E));
  EXPECT_EQ(runs[0].color, deleted);
  EXPECT_EQ(runs[0].glyph_ids.size(), 1u);
  EXPECT_EQ(runs[2].color, deleted);
  EXPECT_EQ(runs[2].glyph_ids.size(), 3u); // "-12"
  // A modified file: "M" in amber and both counts.
  runs = runs_in(row_named("keep.txt"));
  // The letter, the name and one run for each count. The removed count is drawn in the deleted
  // colour, so the different colour expected at run 2 puts the added count first.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].color, uifw::Hsla(uifw::rgb(kModifiedColour)));
  EXPECT_EQ(runs[2].color, uifw::Hsla(uifw::rgb(0x1A7F37)));
  // Depth 3 starts 3 × 14 + 12 px in; a top-level file 12 px in.
  const size_t deep = row_named("deep.rs");
  // The 54 px expected below holds only for this depth.
  ASSERT_EQ(rows_[deep].depth, 3u);
  const auto row_box = drawer_->update([&](uifw::Window& w, App&) {
    return *w.element_bounds_by_id(uifw::ElementId("drawer-file", deep));
  });
  EXPECT_NEAR(runs_in(deep)[0].origin.x.value - row_box.origin.x.value, 54.0f, 1.0f);
  // `row_box` is the deep row's box. It serves here too because the rows are stacked in one column
  // and share a left edge, the indent lying inside the row.
  EXPECT_NEAR(runs_in(old)[0].origin.x.value - row_box.origin.x.value, 12.0f, 1.0f);
  // Pins the tab before the click, so that the change to the diff tab can only come from it.
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kAi);

  // The click lands in the drawer's window, while the checks after it read the main window's view,
  // which the row reaches through the handle it was given.
  drawer_->simulate_click(drawer_->center_of(uifw::ElementId("drawer-file", deep)));
  drawer_->run_until_parked();
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kDiff);
  // The tab changes at once but the diff is awaited. Requiring files as well as an idle state
  // keeps the wait from ending on an empty list.
  ASSERT_TRUE(until([&] { return !project(0).diff_computing && !project(0).diff_files.empty(); }));
  const WorkspaceState& ws = project(0);
  EXPECT_TRUE(ws.diff_locked);
  EXPECT_EQ(ws.diff_right_ref, head_);
  EXPECT_EQ(ws.diff_left_ref, parent_);
  ASSERT_TRUE(ws.diff_selected_file);
  // The selection is an index into `diff_files`, not a drawer row. The rows are src, a, b,
  // deep.rs, keep.txt and old.txt, so deep.rs is row 3, while the diff has just three files, 0 to
  // 2. Hence the comparison by path.
  EXPECT_EQ(ws.diff_files.at(*ws.diff_selected_file).path, "src/a/b/deep.rs");
}

} // namespace changed_files_test
