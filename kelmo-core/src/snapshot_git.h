// The repository reads behind the snapshot store, for the snapshot module and its tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitlib.h"
#include "kelmo_core/snapshot.h"

namespace kelmo_core::snapshot {

using Files = std::map<std::string, std::string>;

// The store file of the repository's worktree: "snap-<key>.json" in the folder `kelmo` of
// the git common directory (created when missing; a failure shows when it is written), the
// key "default" for a repository without a working folder.
std::filesystem::path store_path(git_repository* repo);

// Every path the working-tree status reports (staged, unstaged, untracked as
// `status.showUntrackedFiles` asks; never ignored ones; no rename pairing, so a renamed
// file's old path is a changed path too), byte-wise ascending without repeats. Empty when
// the status cannot be read.
std::vector<std::string> changed_paths(git_repository* repo);

// The present working tree as a round, with `ts` 0 and an empty label.
Snapshot build_current(git_repository* repo, const std::filesystem::path& workdir);

// The tree of HEAD's commit at the time it is made, for the paths a round does not hold.
class HeadTree {
public:
  explicit HeadTree(git_repository* repo);

  // The entry's text under the store's rule (at most kMaxSavedBytes, no zero byte, invalid
  // UTF-8 replaced); none for a missing entry, a folder, or content that is no such text.
  std::optional<std::string> text(std::string_view path) const;
  // True when HEAD has an entry of any kind at the path.
  bool has(std::string_view path) const;
  // True when HEAD's entry at the path is a symbolic link (its text is the link's target).
  bool link(std::string_view path) const;

private:
  git_repository* repo_;
  gitlib::Tree tree_;
};

// The files whose texts differ between two rounds' `files`, by path; a path one side lacks
// reads HEAD's text there (empty when none).
std::vector<diff::FileDiff> diff_two(git_repository* repo, const Files& left, const Files& right);

} // namespace kelmo_core::snapshot
