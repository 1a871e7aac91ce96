// Snapshot store of a worktree, and the file-name key shared by every per-repository state
// file in the folder `kelmo` of the git common directory.
//
// A round holds the whole text of every path that differed from HEAD when it was recorded,
// so the changes between two rounds (an agent's turns) can be shown and rolled back. A path
// a round does not hold stood as it stands in HEAD; a path held with the empty text did not
// exist. Each worktree keeps at most kMaxRounds rounds in "snap-<key>.json" of the folder
// `kelmo` in the repository's git common directory, oldest first.
//
// Every operation taking a worktree folder opens exactly that folder (no upward search) and
// fails with the library's error under "open repo" when it is not a worktree's top. A store
// that names another worktree (two folders with the same key) counts as empty here and is
// never written over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"
#include "kelmo_core/diff.h"

namespace kelmo_core::snapshot {
using keel::Result;

// The key naming the state files of a worktree path or an agent session id: ASCII letters
// and digits kept, every other character (of any byte length) one "-"; a mapped text longer
// than 60 characters becomes its last 50, "-" and its length ("…-61"). Every reader and
// writer of those files builds the names with this one rule.
std::string sanitize(std::string_view text);

// The key of a worktree's working folder: sanitize of its path as text.
std::string worktree_key(const std::filesystem::path& workdir);

// Rounds a store keeps after a recording.
inline constexpr size_t kMaxRounds = 5;
// The longest content a round saves; a longer file, or one with a zero byte, is skipped.
inline constexpr size_t kMaxSavedBytes = 524288;

// One recorded round.
struct Snapshot {
  int64_t ts = 0;      // recording time, whole seconds since the Unix epoch
  std::string label{}; // the caller's label, possibly empty
  std::string head{};  // first 7 hex digits of HEAD's commit; empty before the first commit
  // Every saved changed path ("/" between components, relative to the worktree) with its
  // whole text; a path that could not be read as a file (deleted, a folder) has the empty text.
  std::map<std::string, std::string> files{};
  std::vector<std::string> skipped{}; // changed paths too large or binary to save, ascending
  // Paths of `files` that were symbolic links, held with the link's target as their text
  // (as git stores a link), ascending.
  std::vector<std::string> links{};

  bool operator==(const Snapshot&) const = default;
};

// True when two rounds record the same state: `head`, `files`, `skipped` and `links` (in
// order); time and label take no part.
bool same_state(const Snapshot& a, const Snapshot& b);

struct Store {
  std::vector<Snapshot> rounds{}; // oldest first
  // The worktree the store belongs to; none in a store written before it was kept, which
  // then counts as the reader's own.
  std::optional<std::string> workdir{};

  bool operator==(const Store&) const = default;
};

// The store file's text: compact JSON {"rounds":[{"ts","label","head","files","skipped",
// "links"}…],"workdir"}, `files` keys in byte order, `links` left out when empty, `workdir`
// left out when none.
std::string store_json(const Store& store);

// The store in a file; empty when the file is missing or unreadable: not UTF-8 JSON, a
// repeated key, a missing key or a value of the wrong kind, a link that names no path of the
// round's `files`, anything after the value. A round may also be the array of its five
// values in key order (no links), and the store the array holding the rounds array. Unknown
// keys are ignored. Never fails.
Store load_store(const std::filesystem::path& file);

struct Recorded {
  std::string worktree{}; // last component of the working folder
  uint32_t paths = 0;     // changed paths of the new round, saved and skipped
  uint32_t rounds = 0;    // rounds in the store now
};

// Records the present working tree of the worktree at `folder` as a new round with the
// label, dropping the oldest beyond kMaxRounds; none (and nothing written) when it records
// the same state as the last round. The store is replaced through a temporary file under
// an exclusive lock beside it, so a crash never leaves a half-written store and two
// recordings at once keep both rounds. Errors: "open repo", "repo has no workdir", "snapshot
// store belongs to another worktree: <its folder>", or the file system's under
// "write snapshot store".
Result<std::optional<Recorded>> record(const std::filesystem::path& folder, std::string_view label);

// The rounds of the worktree at `folder`, oldest first; empty when none were recorded.
Result<std::vector<Snapshot>> list(const std::filesystem::path& folder);

// Fails with "snapshot store belongs to another worktree: <its folder>" when the store of the
// worktree at `folder` names another worktree (its rounds then list as none and cannot be
// restored), and with "open repo" as `list` does; succeeds for the folder's own store and for
// one missing or unreadable.
Result<void> check_owner(const std::filesystem::path& folder);

// The files whose texts differ from round `left` to round `right` (indices from 0), by
// path; each side of a path a round does not hold reads HEAD's text. Errors: "open repo",
// "left round out of range", "right round out of range".
Result<std::vector<diff::FileDiff>> diff_rounds(const std::filesystem::path& folder, size_t left,
                                                size_t right);

// The files whose texts differ from round `index` to the present working tree. Errors:
// "open repo", "repo has no workdir", "round out of range".
Result<std::vector<diff::FileDiff>> diff_round_vs_worktree(const std::filesystem::path& folder,
                                                           size_t index);

// Puts the working tree back to round `index` and gives the number of files put back:
// paths changed after the round get HEAD's text again (or are removed when HEAD lacks
// them), the round's saved texts are written and its empty texts removed; skipped paths,
// the index, HEAD and references are untouched. A symbolic link (in the round or in HEAD)
// comes back as a link, never as a file holding its target's name. Files are replaced through
// temporary files, keeping their permission bits. Only a failed write of a saved text stops it,
// under "write <path>", leaving what it already did. A path in the store that is absolute or has a
// ".." or ".git" component fails before anything is touched, as do "open repo", "repo has no
// workdir" and "round out of range".
Result<size_t> restore(const std::filesystem::path& folder, size_t index);

// Puts one file (relative to the working folder) back to round `index`: the round's text,
// else HEAD's text, else no file. A path the round skipped fails with
// "该文件在第 <index + 1> 轮为二进制/过大,未保存内容,无法回滚" and touches nothing; errors as
// for restore.
Result<void> restore_file(const std::filesystem::path& folder, size_t index, std::string_view path);

} // namespace kelmo_core::snapshot
