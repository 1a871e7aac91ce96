// Snapshot store of a worktree, and the file-name key shared by every per-repository state
// file in the folder `kelmo` of the git common directory.
#pragma once

#include <string>
#include <string_view>

namespace kelmo_core::snapshot {

// The key naming the state files of a worktree path or an agent session id: ASCII letters
// and digits kept, every other character (of any byte length) one "-"; a mapped text longer
// than 60 characters becomes its last 50, "-" and its length ("…-61"). Every reader and
// writer of those files builds the names with this one rule.
std::string sanitize(std::string_view text);

} // namespace kelmo_core::snapshot
