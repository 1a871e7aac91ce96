// The worktree start page's rules: where a worktree's branch stands as a list of status lines,
// each with its action chips, and the row that follows them. Everything here is a pure function
// of what the page reads (the worktree, its merge request, the project's merged branches and
// shared files, the comparison with the default branch); the drawing and the chips' effects are
// RootView's (`render_start_page`, `start_page_act`, `line_vs`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelmo_core/git_op.h"
#include "kelmo_core/git_ops/relations.h"
#include "uifw/executor.h"

namespace kelmo_core::worktree {
struct WorktreeInfo;
}
namespace kelmo_core::mr {
struct MrInfo;
}
namespace kelmo::state::workspace {
class WorkspaceState;
}

namespace kelmo::views::start_page {

using kelmo_core::GitOp;

// ---- Chips

// Runs the operation with `text`, through the confirmation for those that rewrite or delete.
struct RunOp {
  std::string text{};
  GitOp op{};
  bool operator==(const RunOp&) const = default;
};
// Opens the operation through its usual entry (prompt, branch list, confirmation or a run).
struct OpenOp {
  GitOp op{};
  bool operator==(const OpenOp&) const = default;
};
// Starts a merge request for the worktree's branch.
struct NewMr {
  bool operator==(const NewMr&) const = default;
};
// Opens the address in the browser.
struct OpenLink {
  std::string url{};
  bool operator==(const OpenLink&) const = default;
};
// `overlaps`: opens or closes the banner of shared files; else shows the uncommitted changes.
struct Panel {
  bool overlaps = false;
  bool operator==(const Panel&) const = default;
};
using Act = std::variant<RunOp, OpenOp, NewMr, OpenLink, Panel>;

// ---- Status lines

// One status line: its sentence, its chips in order, its icon and whether it warns.
struct Fact {
  std::string text{};
  std::vector<Act> acts{};
  std::string_view icon{};
  bool warn = false;
  bool operator==(const Fact&) const = default;
};

// The branch against the repository's default branch, and the revision it was counted against:
// origin's copy of the default branch, or the local one when origin has none.
struct Comparison {
  kelmo_core::git_ops::VsDefault counts{};
  std::string base{};
  bool operator==(const Comparison&) const = default;
};

// What the comparison cache answers for a path: unknown until its first computation ends, then
// the comparison, or none when the repository has no default branch.
struct LineVs {
  bool known = false;
  std::optional<Comparison> vs{};
  bool operator==(const LineVs&) const = default;
};

// One computed comparison and when it was computed (the framework's clock).
struct VsEntry {
  uifw::Instant at{};
  std::optional<Comparison> vs{};
};

// A comparison is fresh while its age in whole seconds is at most this.
inline constexpr int64_t kFreshSeconds = 29;

// Whether an entry computed at `at` still answers at `now`.
bool fresh(uifw::Instant at, uifw::Instant now);

// What the page reads of one worktree.
struct Inputs {
  const kelmo_core::worktree::WorktreeInfo* worktree = nullptr;
  const kelmo_core::mr::MrInfo* mr = nullptr; // its branch's request; none for the main worktree
  bool in_merged_set = false;                 // its branch is among the merged branches
  size_t shared = 0;                          // its files that other worktrees change too
  LineVs vs{};
  bool rewritten = false; // its history was found rewritten against its upstream
};

// The page's inputs for worktree `index` of `ws` (its request, merged flag and shared files).
Inputs inputs_of(const state::workspace::WorkspaceState& ws, size_t index, LineVs vs,
                 bool rewritten);

// Merged: never the main worktree or a detached head; else a branch among the merged ones or one
// whose request was merged.
bool merged(const Inputs& in);

// The status lines in the page's order.
std::vector<Fact> facts(const Inputs& in);

// The row after the status lines.
enum class StateRow : uint8_t { None, Checking, UpToDate };
StateRow state_row(const Inputs& in);

// The chip's label; a rebase names `default_branch`.
std::string label(const Act& act, std::string_view default_branch);

// The rebase chip waits while files are uncommitted; every other chip is always enabled.
bool disabled(const Act& act, uint32_t change_count);

// The chip's element number: ten per line, then its place in the line.
constexpr size_t chip_id(size_t line, size_t chip) {
  return 10 * line + chip;
}

// Whether a merge request's address may be opened: http or https only.
bool is_web_link(std::string_view url);

} // namespace kelmo::views::start_page
