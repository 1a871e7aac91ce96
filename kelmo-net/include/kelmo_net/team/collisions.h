// My work against my teammates' cached live work: which files we both change and whether our
// changed lines touch (for `team-sync` and the team views), and the notice an agent gets just
// before it edits a file a teammate is changing. Both read only local data (the team cache and
// local git) and never report an error: a failing git command counts as empty output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/json.h"
#include "kelmo_net/team/hunks.h"
#include "kelmo_net/team/teammates.h"

namespace kelmo_net::team {

namespace fs = std::filesystem;

// One file that a teammate's live work and my changes both touch.
struct Collision {
  Teammate teammate{};
  std::string file{};              // relative to the repository root, as they published it
  std::vector<LineRange> ranges{}; // their changed lines of it
  bool same_lines = false;         // some hunk of mine, in some worktree, touches one of them
};

// For every teammate and every local worktree of the repository at `repo` (agents' temporary
// worktrees aside): the files both of us change against their base. Collisions on the same
// lines first, then the newest teammate first.
std::vector<Collision> collisions(const fs::path& repo, const std::vector<Teammate>& teammates);

// The text for the user, in the interface language, when an agent is about to change a
// teammate's lines: from the teammate's name, the file and their ranges.
using HumanText = std::function<std::string(std::string_view name, std::string_view file,
                                            const std::vector<LineRange>& ranges)>;

// Installs the formatter of that text for the whole process; only the first call counts.
void set_human_text(HumanText formatter);

struct Notice {
  std::string agent_text{}; // "[kelmo] " and one line per teammate told
  std::string human_text{}; // empty unless same_lines
  bool same_lines = false;  // some teammate changes the lines the agent is about to change
};

// Before an agent of `session` edits `file` (relative to the worktree root) with `tool_input`:
// the teammates of the cache that change that file and were not yet told, once per session,
// teammate, branch and file (remembered in "team-told-<session>" beside the team cache).
// Nothing when no cached teammate lists the file (then no git command runs), when every one
// was told already, when the session id cannot name a file, or outside a repository.
std::optional<Notice> agent_notice(const fs::path& worktree, std::string_view file,
                                   const keel::json::Json& tool_input,
                                   std::string_view session, int64_t now);

// True when somebody other than me (and not a bot) committed to any reference of the
// repository in the last 30 days.
bool has_recent_others(const fs::path& repo);

} // namespace kelmo_net::team
