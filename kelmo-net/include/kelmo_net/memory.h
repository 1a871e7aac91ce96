// Turn memory: what agents did, turn by turn.
//
// A finished turn saves the whole working tree of its worktree as a shadow checkpoint commit
// on the session's own reference "refs/kelmo/agent/<session>" and records a turn in the
// ledger. Checkpoints are built in a temporary index file: the user's index, working tree,
// branches and HEAD are never touched; only the session's reference moves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"
#include "kelmo_net/ledger.h"

namespace kelmo_net::memory {

namespace fs = std::filesystem;
using keel::Result;
using ledger::Turn;

// The reference of a session's checkpoints.
std::string checkpoint_ref(std::string_view session);

// Runs `git -C dir args…` as the checkpoint author, with `index` as GIT_INDEX_FILE when given
// and `input` on standard input (else none), and gives its standard output trimmed. Errors:
// "git <args>" with the system's reason when git cannot start, "git <args> 失败: <stderr>" when
// it fails.
Result<std::string> git(const fs::path& dir, const std::vector<std::string>& args,
                        const std::optional<fs::path>& index = std::nullopt,
                        const std::optional<std::string>& input = std::nullopt);

// The first `max` characters of `text` and "…" when it is longer; nothing trimmed.
std::string clip(std::string_view text, size_t max);

// The tree of the whole working tree of `dir`: tracked files as they are now (deletions
// included) and the untracked, not ignored regular files of at most 1 MiB.
Result<std::string> worktree_tree(const fs::path& dir);

struct Checkpoint {
  std::string commit{};
  std::vector<std::string> files{}; // changed between the parent and the commit, git's order
  std::string head{};               // HEAD's full id
};

// Commits the working tree of `dir` on the session's reference with `message`. The parent is
// `hint` (the worktree's latest checkpoint) or else the session's tip while HEAD is an
// ancestor of it, else HEAD. None when the tree equals the parent's.
Result<std::optional<Checkpoint>> checkpoint(const fs::path& dir, std::string_view session,
                                             const std::string& message,
                                             const std::optional<std::string>& hint);

// Records a finished turn of `session` in `dir` with a checkpoint when the tree changed. The
// summary is the reply, else the last assistant text of the session log. Fails only when the
// ledger cannot be opened or written; a failed checkpoint leaves the turn without one.
Result<Turn> record_turn(const fs::path& dir, std::string_view session, std::string_view prompt,
                         const std::optional<fs::path>& log,
                         const std::optional<std::string>& reply);

// The last assistant text of a Claude Code session log (read from its last 768 KiB), cut to
// 800 characters; none when there is none or the log cannot be read.
std::optional<std::string> last_assistant_text(const fs::path& log);

// Deletes the turns and checkpoint references of sessions idle for `days` days, at most once
// a day for all processes (the stamp "last-prune" beside the ledger file).
void prune(int64_t days);

// Puts `paths` (relative to `dir`) back as they were at the end of the turn checkpointed by
// `checkpoint`: a file the checkpoint holds is written with its mode (a symbolic link as a
// link), one it does not hold is deleted. Nothing is touched when a path is absolute or goes
// through ".." or ".git". A file present in the checkpoint but unreadable fails "读取 {}" and
// stays as it is.
Result<void> restore(const fs::path& dir, std::string_view checkpoint,
                     const std::vector<std::string>& paths);

// The newest turns whose prompt or summary holds every word of `query`; empty for a blank
// query.
Result<std::vector<Turn>> recall(ledger::Ledger& db, std::string_view query, int64_t limit);

// An account, in the agent language, of the previous session that worked in `dir` before
// `session`: when it ended, what it was asked, its last words, the files it touched and its
// checkpoint. None when there is no other session's turn.
std::optional<std::string> last_progress(ledger::Ledger& db, const fs::path& dir,
                                         std::string_view session, int64_t now);

} // namespace kelmo_net::memory
