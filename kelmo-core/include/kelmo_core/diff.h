// Diffs that the compare, commit and agent-change views show: a worktree against its HEAD
// commit, one revision against another, and the line hunks between two texts.
//
// Nothing here keeps state: every call opens the repository itself and returns a new value,
// so calls may run at the same time on any threads. A DiffResult is immutable once built;
// its old texts are shared, never copied, when the views copy a diff.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"

namespace kelmo_core::diff {
using keel::Result;

// A rename or copy is Modified under its new path.
enum class ChangeStatus : uint8_t { Added, Modified, Deleted };

// One maximal run of changed lines, without context lines. At least one list is non-empty.
struct DiffHunk {
  // Index from 0 of the first old line; for a pure insertion, the number of old lines
  // before the insertion point.
  uint32_t old_start = 0;
  // Index from 0 of the first new line; for a pure removal, the number of new lines before
  // the removal point.
  uint32_t new_start = 0;
  std::vector<std::string> removed{}; // old lines in order, without their line ends
  std::vector<std::string> added{};   // new lines in order, without their line ends

  bool operator==(const DiffHunk&) const = default;
};

struct FileDiff {
  std::string path{}; // relative to the repository root, "/" between components
  ChangeStatus status = ChangeStatus::Modified;
  std::vector<DiffHunk> hunks{}; // in file order
  uint32_t added = 0;            // added lines over all hunks
  uint32_t removed = 0;          // removed lines over all hunks
  // No text hunks because a side has no text (set by the revision diff only).
  bool binary = false;
  // The whole old-side text the hunks were computed from (empty when there is no old side),
  // from which views draw the unchanged lines around hunks; null for a binary entry.
  std::shared_ptr<const std::string> old_text{};
};

struct DiffResult {
  std::vector<FileDiff> files{}; // by path, byte-wise ascending
  std::string left_label{};      // the old side
  std::string right_label{};     // the new side
  bool truncated = false;        // more than 1000 changes existed; only the first 1000 are here
};

// The most changes a diff looks at.
inline constexpr size_t kMaxChanges = 1000;
// The longest content that still counts as text.
inline constexpr size_t kMaxTextBytes = 1024 * 1024;

struct LineHunks {
  std::vector<DiffHunk> hunks{};
  uint32_t added = 0;
  uint32_t removed = 0;
};

// The hunks `git diff --histogram -U0` shows between two texts (indent heuristic on).
// Lines are whole byte strings including their line ends: a line ending in "\r\n" differs
// from the same line ending in "\n", and a last line without "\n" from one with it.
// Never fails.
LineHunks line_hunks(std::string_view old_text, std::string_view new_text);

// The working tree of the worktree containing `root` against its HEAD commit: every path
// of the working-tree status (untracked files one by one, a rename under its new path)
// with the HEAD text as the old side and the file on disk as the new side; a side without
// text counts as empty. Labels "HEAD" and "工作区". Fails only when no repository opens
// there (the library's message) or it is bare ("无工作区(bare 仓库)").
Result<DiffResult> compute_worktree_diff(const std::filesystem::path& root);

// The diff from revision `left` to revision `right` (git revision syntax) in the repository
// containing `folder`, with rename tracking as the repository's configuration sets it.
// Labels are the first 7 hex digits of the two commits. An empty `left` is the empty tree
// (the changes of a root commit), labelled "". Regular files and symbolic links
// only; an entry whose side exists without text is `binary`. Fails with the library's
// message when no repository opens, a revision names no commit, or the tree diff fails.
Result<DiffResult> compute_ref_diff(const std::filesystem::path& folder, std::string_view left,
                                    std::string_view right);

// The content as text: at most kMaxTextBytes bytes and no zero byte, decoded as UTF-8
// with every invalid sequence replaced by U+FFFD. None for anything else.
std::optional<std::string> as_text(std::string_view content);

// The line without its end: every trailing "\n" removed, then every trailing "\r"
// ("a\r\n" and "a\n\n" give "a"; "a\n\r" keeps its "\n").
std::string_view trim_eol(std::string_view line);

} // namespace kelmo_core::diff
