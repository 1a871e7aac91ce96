#include "kelmo/i18n/diff.h"

#include <fmt/format.h>

namespace kelmo::i18n::diff {

constexpr Diff kEN{
    .unchanged_lines =
        [](size_t count) {
          return count == 1 ? std::string("⋯ 1 unchanged line")
                            : fmt::format("⋯ {} unchanged lines", count);
        },
    .click_to_choose = "(click to choose)",
    .custom_comparison = "Custom comparison",
    .from = "From",
    .to = "To",
    .set_side = [](std::string_view text) { return fmt::format("Set the {} side", text); },
    .step_1_of_2_choose = "Step 1 of 2: choose a worktree",
    .step_2_of_2_choose = "Step 2 of 2: choose a branch",
    .choose_worktree_next_youll_pick = "Choose a worktree; next you'll pick the branch to compare:",
    .choose = "Choose",
    .back = "‹ Back",
    .worktree_current_branch =
        [](std::string_view text, std::string_view text2) {
          return fmt::format("worktree: {}  ·  current branch {}", text, text2);
        },
    .choose_branch = "Choose a branch",
    .matching_branches = "Matching branches",
    .current = "current",
    .computing = "Computing…",
    .files = [](size_t count, size_t count2) { return fmt::format("{}/{} files", count, count2); },
    .files_truncated = [](size_t count) { return fmt::format("{}+ files (truncated)", count); },
    .files_changed =
        [](size_t count) {
          return count == 1 ? std::string("1 file changed")
                            : fmt::format("{} files changed", count);
        },
    .tree = "Tree",
    .list = "List",
    .copied = "Copied",
    .copied_selection_characters =
        [](size_t count) { return fmt::format("Copied the selection ({} characters)", count); },
    .computing_diff = "Computing diff…",
    .no_text_differences_in_this =
        "No text differences in this file (binary, too large, or renamed)",
    .pick_file_on_left_to =
        "Pick a file on the left to see its diff, or click above to change what's compared",
    .copy_selection_c = "Copy selection  Ctrl+C",
    .changes_only = "Changes only",
    .full_file = "Full file",
};

constexpr Diff kJA{
    .unchanged_lines = kEN.unchanged_lines,
    .click_to_choose = kEN.click_to_choose,
    .custom_comparison = kEN.custom_comparison,
    .from = kEN.from,
    .to = kEN.to,
    .set_side = kEN.set_side,
    .step_1_of_2_choose = kEN.step_1_of_2_choose,
    .step_2_of_2_choose = kEN.step_2_of_2_choose,
    .choose_worktree_next_youll_pick = kEN.choose_worktree_next_youll_pick,
    .choose = kEN.choose,
    .back = kEN.back,
    .worktree_current_branch = kEN.worktree_current_branch,
    .choose_branch = kEN.choose_branch,
    .matching_branches = kEN.matching_branches,
    .current = kEN.current,
    .computing = kEN.computing,
    .files = kEN.files,
    .files_truncated = kEN.files_truncated,
    .files_changed = kEN.files_changed,
    .tree = kEN.tree,
    .list = kEN.list,
    .copied = kEN.copied,
    .copied_selection_characters = kEN.copied_selection_characters,
    .computing_diff = kEN.computing_diff,
    .no_text_differences_in_this = kEN.no_text_differences_in_this,
    .pick_file_on_left_to = kEN.pick_file_on_left_to,
    .copy_selection_c = kEN.copy_selection_c,
    .changes_only = kEN.changes_only,
    .full_file = kEN.full_file,
};

constexpr Diff kZH{
    .unchanged_lines = kEN.unchanged_lines,
    .click_to_choose = kEN.click_to_choose,
    .custom_comparison = kEN.custom_comparison,
    .from = kEN.from,
    .to = kEN.to,
    .set_side = kEN.set_side,
    .step_1_of_2_choose = kEN.step_1_of_2_choose,
    .step_2_of_2_choose = kEN.step_2_of_2_choose,
    .choose_worktree_next_youll_pick = kEN.choose_worktree_next_youll_pick,
    .choose = kEN.choose,
    .back = kEN.back,
    .worktree_current_branch = kEN.worktree_current_branch,
    .choose_branch = kEN.choose_branch,
    .matching_branches = kEN.matching_branches,
    .current = kEN.current,
    .computing = kEN.computing,
    .files = kEN.files,
    .files_truncated = kEN.files_truncated,
    .files_changed = kEN.files_changed,
    .tree = kEN.tree,
    .list = kEN.list,
    .copied = kEN.copied,
    .copied_selection_characters = kEN.copied_selection_characters,
    .computing_diff = kEN.computing_diff,
    .no_text_differences_in_this = kEN.no_text_differences_in_this,
    .pick_file_on_left_to = kEN.pick_file_on_left_to,
    .copy_selection_c = kEN.copy_selection_c,
    .changes_only = kEN.changes_only,
    .full_file = kEN.full_file,
};

const Diff EN = kEN;
const Diff JA = kJA;
const Diff ZH = kZH;

} // namespace kelmo::i18n::diff
