// What the worktree views share: how many of a worktree's files other worktrees change too and
// with whom, a text cut to one bounded line, and the git menu of a worktree.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "plume_component/menu/popup_menu.h"

namespace kelmo_core::overlap {
struct OverlapEntry;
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
