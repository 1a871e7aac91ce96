// The rules of the compare tab, apart from its drawing: what each side's caption reads, which
// changed files a filter keeps and what the file column's title says, and which branches the
// pair picker's second step lists for a query. The tab itself is RootView::render_diff, its
// file column RootView::render_diff_file_list.
//
// Queries match literally (no glob or pattern characters), by Unicode lower case on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/views/changed_files.h"
#include "kelmo_core/branch.h"

namespace kelmo::views::diff_view {

// The side the pair picker is choosing (`RepoViews::diff_picker_step`).
inline constexpr uint8_t kPickTo = 0;
inline constexpr uint8_t kPickFrom = 1;
inline constexpr uint8_t kPickClosed = 2;

// "(click to choose)" without a display text; the display text alone without a label; else
// "{display}  ·  {label}".
std::string side_caption(std::string_view display, std::string_view label);

// The text a side gets when branch `branch` of worktree `worktree` is picked: "{} · {}".
std::string picked_label(std::string_view worktree, std::string_view branch);

// Which file selection a changed-file column drives: the current diff's, or the inspected
// changes' (an agent turn's or a recorded round's); with `round` (a recorded round's index)
// each file row also offers to restore that file to the round.
struct FileListTarget {
  bool inspected = false;
  std::optional<size_t> round{};
};

// The file column's filter: the field's text trimmed and lower-cased.
std::string file_query(std::string_view text);
// The items whose lower-cased path contains `query` (already a `file_query`), in order; all
// of them for an empty query.
std::vector<ChangedFile> kept_files(std::vector<ChangedFile> items, std::string_view query);

// The file column's title: "Computing…" while computing, else "{kept}/{total} files" under a
// query, else "{total}+ files (truncated)", else "1 file changed" / "{total} files changed".
std::string file_list_title(size_t kept, size_t total, bool truncated, bool computing,
                            bool filtered);

// The branches of step 2 for one query, kept between frames: the names are lowered once per
// branch list, the matches found once per query.
class BranchFilter {
public:
  // The positions in `branches` whose lower-cased name contains the lower-cased `query` (not
  // trimmed), in order; every position for an empty query. `version` names the branch list:
  // another version lowers the names again.
  const std::vector<size_t>& matches(std::span<const kelmo_core::branch::BranchInfo> branches,
                                     uint64_t version, std::string_view query);

private:
  bool built_ = false;
  uint64_t version_ = 0;
  size_t count_ = 0;
  std::vector<std::string> lowered_{};
  std::string query_{};
  std::vector<size_t> matches_{};
};

} // namespace kelmo::views::diff_view
