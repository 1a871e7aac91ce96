// A worktree's files as a tree listing with git marks and overlap flags, and a file's text
// read for the editor and saved back without losing the old content on a failed write.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo_core/git_ops/status.h"
#include "keel/result.h"

namespace kelmo_core::filetree {
using keel::Result;


// Ordered: a folder shows the greatest mark of the entries below it.
enum class FileGitStatus : uint8_t {
  Clean = 0,
  Untracked = 1,
  Staged = 2, // changes only in the index
  Modified = 3,
  Conflicted = 4,
};

// One entry of the listing: depth first, folders before files at every level.
struct FileNode {
  std::string path{}; // relative to the worktree folder, "/" between components
  std::string name{}; // the last component of `path`
  uint32_t depth = 0; // components before the last one
  bool is_dir = false;
  // A file: changed in another worktree too. A folder: some entry below it is.
  bool overlap = false;
  FileGitStatus status = FileGitStatus::Clean;

  bool operator==(const FileNode&) const = default;
};

// The order of paths in the listing. Each component counts as a triple, compared in turn:
// 1 for the last component and 0 for the others (folders first), the component in lower
// case, then the component as written (both by bytes); a key that runs out first is the
// smaller. Kept as one byte string whose plain order is that order.
class SortKey {
public:
  explicit SortKey(std::string_view path);
  auto operator<=>(const SortKey&) const = default;
  bool operator==(const SortKey&) const = default;

private:
  std::string packed_;
};

// The files git tracks in `folder` plus the untracked ones among `entries`, with their
// folders, ordered by sort_key. `shared` holds the paths also changed in other worktrees.
// Fails with "git ls-files 执行失败" or "git ls-files 返回非零".
Result<std::vector<FileNode>> build(const std::string& folder,
                                    const std::vector<git_ops::StatusEntry>& entries,
                                    const std::set<std::string>& shared);

SortKey sort_key(std::string_view path);

// The mark of a file from its status entry.
FileGitStatus mark_of(const git_ops::StatusEntry& entry);

// The text operations below refuse a relative path that is absolute or climbs out of
// `folder` with "..", before joining it: "路径不在工作区内: {}".

// The text of a file and whether it is the file's bytes exactly (false: invalid UTF-8 was
// replaced by U+FFFD). Refuses a missing file ("文件不存在"), anything but a regular file such as
// a pipe or a folder ("读文件失败"), one over 2 MiB ("文件过大({} KB),不在此处查看") and one
// holding a NUL byte ("二进制文件,无法以文本查看").
Result<std::pair<std::string, bool>> read_text(const std::string& folder, std::string_view rel);

// Replaces the file's content with `text` through a temporary file renamed over it, so a
// failed write leaves the old content; the mode is kept, and a symbolic link stays a link
// (its target is replaced). Missing parent folders are not created. Fails with "写文件失败".
Result<void> write_text(const std::string& folder, std::string_view rel, std::string_view text);

// Writes like write_text only while the file still holds exactly `expected`: false, and
// nothing written, when it changed, is gone or cannot be read. The file is compared before the
// new content is written and again right before it is renamed over the file, so a write by
// another program while the new content is being written is not lost.
Result<bool> write_text_if_unchanged(const std::string& folder, std::string_view rel,
                                     std::string_view expected, std::string_view text);

} // namespace kelmo_core::filetree
