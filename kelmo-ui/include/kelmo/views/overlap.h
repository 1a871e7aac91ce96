// The banner of files that one worktree changes while other worktrees of the project change them
// too: which entries of the overlap report it lists for a worktree, and which worktrees its
// Compare button shows. The banner itself is RootView's (`render_overlap_banner`,
// `open_overlap_diff`).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo_core::overlap {
struct OverlapEntry;
}
namespace kelmo_core::worktree {
struct WorktreeInfo;
}

namespace kelmo::views::overlap {

// The banner shows at most this many files and counts the rest on a last line.
inline constexpr size_t kShownFiles = 20;

// The entries the banner of worktree `name` lists, in report order: those `name` is a party of
// (compared exactly) that are not committed on every side.
std::vector<const kelmo_core::overlap::OverlapEntry*>
banner_entries(std::span<const kelmo_core::overlap::OverlapEntry> report, std::string_view name);

// The words of an entry's badge. The kind names a pair; an entry that more than two sides share
// (its parties gathered from several pairs) is told by how many of them have committed.
std::string badge_text(const kelmo_core::overlap::OverlapEntry& entry);

// What Compare shows of an entry, as indexes into the worktree list: the working tree of `left`
// when nobody has committed, else `left` (the uncommitted side first) against `right`.
struct CompareSides {
  size_t left = 0;
  std::optional<size_t> right{};
  bool operator==(const CompareSides&) const = default;
};

// None when a party's worktree is no longer in the list under its name, or a pair lacks a
// second party.
std::optional<CompareSides>
compare_sides(const kelmo_core::overlap::OverlapEntry& entry,
              std::span<const kelmo_core::worktree::WorktreeInfo> worktrees);

} // namespace kelmo::views::overlap
