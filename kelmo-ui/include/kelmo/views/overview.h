// What the worktree views share: how many of a worktree's files other worktrees change too and
// with whom, a text cut to one bounded line, and the git menu of a worktree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plume_component/menu/popup_menu.h"

namespace kelmo_core::overlap {
struct OverlapEntry;
}
namespace kelmo_core::agent {
enum class AgentPhase : uint8_t;
}

namespace kelmo::views::overview {

// What one worktree shares with the others.
struct SameFiles {
  std::string first{}; // the first other worktree met, in report order
  size_t others = 0;   // how many other worktrees besides `first`
  size_t files = 0;    // files of this worktree that another worktree changes too
  bool operator==(const SameFiles&) const = default;
};

// Condenses the overlap report for the worktree named `name` (compared exactly): an entry
// counts as one shared file when `name` is among its parties beside at least one other name;
// the other names are gathered once each, first seen first. None when nothing is shared.
std::optional<SameFiles> same_files_of(std::span<const kelmo_core::overlap::OverlapEntry> report,
                                       std::string_view name);

// `same_files_of` for every name of the report at once, in one pass over it: the names that
// share nothing are absent.
std::unordered_map<std::string, SameFiles>
same_files_all(std::span<const kelmo_core::overlap::OverlapEntry> report);

// The other worktrees that share one changed file with the worktree named `name` (compared
// exactly), each named once, first seen first: when the worktree's own change of it is committed
// (it has no uncommitted share), those whose change is committed as well are left out, for
// changes that both sit committed on their branches wait for a merge, not for either worktree.
std::vector<std::string> others_sharing(const kelmo_core::overlap::OverlapEntry& entry,
                                        std::string_view name);

// One row of the overview list.
struct WtRow {
  std::optional<std::string> pending{};    // the merge, rebase or cherry-pick in progress
  std::optional<std::string> agent_line{}; // what the worktree's agent is doing
  std::optional<kelmo_core::agent::AgentPhase> phase{};
  // An operation waits to be finished, or the agent waits or failed: the row goes into the
  // group that needs the user (each group keeps the rows' order).
  bool needs_you() const;
};

// The text on one line (runs of white space become one space) and, when that has more than `n`
// characters, its first `n` followed by "…".
std::string clip(std::string_view text, size_t n);

// Fills `menu` with the git operations of the worktree at `index` of the active project, each
// dispatching "kelmo::GitMenu" with that index: push (a submenu with the forced push), pull,
// pull with rebase, a merge request; commit, amend, rebase; switch and new branch, new
// worktree; discard, and removing the worktree, offered only for a linked worktree of a project
// with at least two.
plume_component::menu::popup_menu::PopupMenu
wt_git_menu(plume_component::menu::popup_menu::PopupMenu menu, size_t index, size_t worktree_count,
            bool main, uifw::Window& window,
            uifw::Context<plume_component::menu::popup_menu::PopupMenu>& cx);

} // namespace kelmo::views::overview
