// The changed-file trees: what a diff changed, file by file, as rows of a folder tree or of a
// flat list. Two lists use them: the file column beside the diff text pane (`DiffListRow`, built
// by `build_diff_tree` or `flat_diff_rows` from the diff's `ChangedFile` items and drawn by that
// column) and the file list of the graph's commit drawer (`FileRow`, built by
// `build_file_tree` or `flat_file_rows` from the commit's files and drawn by `file_row`).
//
// Tree form: folders come before the files of the same folder at every level, subfolders by
// the bytes of their names, each folder one row (a chain of single folders is never merged);
// a top-level file has depth 0, a file in a top-level folder depth 1. The diff column's tree
// leaves out the contents of its collapsed folders (a set of folder paths, which outlives the
// diffs and ignores paths that no longer occur). Paths are "/"-separated and relative; empty
// components (a leading, doubled or trailing "/") are skipped when the tree is walked, so they
// never make a folder without a name.
//
// Pure, UI thread only; the builders keep nothing between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/views/diff_view.h"
#include "kelmo_core/diff.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/entity.h"

namespace kelmo::views::root {
class RootView;
}

namespace kelmo::views::diff_view {

using kelmo_core::diff::ChangeStatus;

// One file of the diff the diff view shows, in the diff's file order.
struct ChangedFile {
  size_t index = 0; // position in the diff's file list
  std::string path{};
  ChangeStatus status = ChangeStatus::Modified;
  uint32_t added = 0;
  uint32_t removed = 0;
  bool binary = false;
  bool selected = false; // the file selected in the diff view
  bool operator==(const ChangedFile&) const = default;
};

// The items of `files`; `selected` marks one of them.
std::vector<ChangedFile> changed_files(std::span<const FileDiff> files,
                                       std::optional<size_t> selected);
// Whether `items` are what `changed_files(files, selected)` gives, without making them: a view
// that keeps work made from the items asks this every frame.
bool same_changed_files(std::span<const ChangedFile> items, std::span<const FileDiff> files,
                        std::optional<size_t> selected);

// One row of the diff view's file list: a folder (tree form only) or a file.
struct DiffListRow {
  bool folder = false;
  std::string name{};        // the folder's own name; the file's last path component
  std::string folder_part{}; // files of the flat form: the path up to its last "/"
  std::string path{};        // the whole path of the folder or file
  size_t depth = 0;
  bool collapsed = false; // folders
  // Files: copied from their item.
  size_t index = 0;
  uint32_t added = 0;
  uint32_t removed = 0;
  bool selected = false;
  ChangeStatus status = ChangeStatus::Modified;
  bool operator==(const DiffListRow&) const = default;
};

std::vector<DiffListRow> build_diff_tree(std::span<const ChangedFile> items,
                                         const PathSet& collapsed);
// One file row of depth 0 per item, in order, named and split by `common::split_path`.
std::vector<DiffListRow> flat_diff_rows(std::span<const ChangedFile> items);

// One row of the commit drawer's file list. Folder rows carry zero counts and no status.
struct FileRow {
  std::string name{};
  std::string path{};
  size_t depth = 0;
  uint32_t added = 0;
  uint32_t removed = 0;
  bool folder = false;
  std::optional<ChangeStatus> status{};
  bool operator==(const FileRow&) const = default;
};

std::vector<FileRow> build_file_tree(std::span<const FileDiff> files);
// One row of depth 0 per file, named by its whole path.
std::vector<FileRow> flat_file_rows(std::span<const FileDiff> files);

// The change letter of a file row: "A", "D", and "M" for every other change.
std::string_view status_letter(ChangeStatus status);

// ---- The commit drawer's row

// The colours of `file_row`: theme colours, and the added and deleted ones as 0xRRGGBB.
struct FileRowLook {
  uifw::Hsla name{};
  uifw::Hsla folder{};
  uifw::Hsla hover{};
  uint32_t added = 0x1A7F37;
  uint32_t deleted = 0xCF222E;
  std::string mono_font{}; // the status letter's family
};

inline constexpr float kFileRowHeight = 26.0f;
// The "M" of a modified file.
inline constexpr uint32_t kModifiedColour = 0xD97706;

// Row `position` of the drawer's list, 26 px high, indented by depth × 14 + 12 px. A folder is
// a plain row of a chevron and its name. A file ("drawer-file", position) shows its change
// letter, its name cut to the room with an ellipsis and its non-zero "+{}" / "-{}" counts; a
// click on it shows the diff tab at once (without the tab switch's bookkeeping) with the
// changes of `commit` against `parent` (none: a root commit), that file selected.
uifw::AnyElement file_row(size_t position, const FileRow& row, const FileRowLook& look,
                          std::string commit, std::optional<std::string> parent,
                          uifw::WeakEntity<root::RootView> root);

// What a click on a drawer's file row does in `view`.
void open_commit_file(root::RootView& view, const std::string& commit,
                      const std::optional<std::string>& parent, const std::string& path,
                      uifw::Context<root::RootView>& cx);

} // namespace kelmo::views::diff_view
