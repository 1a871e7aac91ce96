// The working-tree changes panel's model: which status entries are staged and which are not,
// the list of section headers and files the panel shows, the two-letter status code of a file
// and its colour, and the height rule of the list's box. The panel itself is
// RootView::render_changes_body; these pure parts decide everything it draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelmo_core/git_ops/status.h"

namespace kelmo::views::changes {

using kelmo_core::git_ops::StatusEntry;

// A change waiting in the index (conflicted and untracked files never count as staged).
bool is_staged(const StatusEntry& entry);
// A change in the working tree not yet staged: a modified file, an untracked or a conflicted one.
// A file staged and changed again is both.
bool is_unstaged(const StatusEntry& entry);

// "A" for an untracked file, "UU" for a conflicted one, else the index and the working-tree
// letters with "." shown as a space ("M ", " M", "MM").
std::string status_code(const StatusEntry& entry);
// The code's fixed colour as 0xRRGGBB: green for an addition ("A" once trimmed), red for exactly
// "UU", amber for anything else.
uint32_t code_colour(std::string_view code);

struct SectionHeader {
  size_t count = 0;
  bool staged = false;
  bool operator==(const SectionHeader&) const = default;
};
// A file names its status entry by index rather than copying its path: a worktree may have tens
// of thousands of changes, and the list is built on every frame while only the rows on screen
// read their paths.
struct FileItem {
  size_t entry = 0;    // index into the status entries the list was built from
  bool staged = false; // the section it is listed in
  bool operator==(const FileItem&) const = default;
};
using ChangeItem = std::variant<SectionHeader, FileItem>;

struct ChangeList {
  std::vector<ChangeItem> items; // "Staged" and its files, then "Changes" and its files
  size_t staged = 0;             // entries staged
  size_t unstaged = 0;           // entries not staged
  size_t total = 0;              // entries, each counted once
};
// The list in git's order within each section; a section without entries has no header.
ChangeList change_list(const std::vector<StatusEntry>& entries);

// Rows of the list are this high.
inline constexpr float kRowHeight = 26.0f;

// The list box: high enough for every row, squeezed no lower than three rows (or one empty row).
struct ListBox {
  float height = 0;
  float min_height = 0;
  bool operator==(const ListBox&) const = default;
};
ListBox list_box(size_t items);

} // namespace kelmo::views::changes
