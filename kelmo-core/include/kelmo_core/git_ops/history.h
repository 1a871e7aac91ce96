// The stash list and the history of one file across renames, for the side panels. Both
// give an empty list when git fails and skip records they cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo_core::git_ops {

struct StashEntry {
  uint32_t index = 0;    // position among the listed stashes, from 0
  std::string reference; // "stash@{N}"
  std::string date;      // git's relative date ("2 hours ago")
  std::string subject;   // the reflog subject git wrote for the stash

  bool operator==(const StashEntry&) const = default;
};

// One commit that touched the file.
struct FileCommit {
  std::string id;
  std::optional<std::string> parent; // first parent; none for a root commit
  std::string author;
  int64_t time = 0; // author time, seconds since the epoch; 0 when unreadable
  std::string subject;
  std::string path; // the file's path in this commit

  bool operator==(const FileCommit&) const = default;
};

// The stashes, newest first.
std::vector<StashEntry> stash_list(const std::string& dir);

// Reads the output of `stash list --pretty=format:%gd%x1f%cr%x1f%gs`.
std::vector<StashEntry> parse_stash_list(std::string_view output);

// At most `limit` commits that touched `path`, newest first, following renames: older
// commits carry the path the file had then.
std::vector<FileCommit> file_history(const std::string& dir, const std::string& path,
                                     uint32_t limit);

// Reads `log --follow --name-only --format=%x1e%H%x1f%P%x1f%an%x1f%at%x1f%s` output;
// `path` stands in for a record that names no file.
std::vector<FileCommit> parse_file_history(std::string_view output, const std::string& path);

} // namespace kelmo_core::git_ops
