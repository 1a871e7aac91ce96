// The texts of the tools `who_is_working` and `who_touches`: who works where, and who else
// (other worktrees, agents, teammates on other computers, downstream projects, earlier
// sessions of the same worktree) is changing a file or folder. In the agent language; they
// never fail: what cannot be read becomes a sentence or an empty section.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_net/ledger.h"

namespace kelmo_net::mcp {

// Every worktree of the projects (or of the one named `project`, any ASCII case) with its
// branch, its uncommitted, unpushed and unpulled counts and its agent.
std::string who_is_working(const std::vector<ledger::Project>& projects,
                           std::optional<std::string_view> project, int64_t now);

// Who else changes `path` (relative to `workdir` unless absolute): worktrees of its project
// with related uncommitted changes or a working agent mentioning its name, teammates' cached
// live work, and the projects that depend on its project with their busy agents.
std::string who_touches(const std::vector<ledger::Project>& projects,
                        const std::vector<ledger::DepEdge>& edges,
                        const std::filesystem::path& workdir, std::string_view path, int64_t now);

// The sessions that edited `path` in its worktree during the last two hours, each once with
// its newest edit, `session` shown as "you"; empty when there are none.
std::string edits_by_session(ledger::Ledger& ledger, const std::vector<ledger::Project>& projects,
                             const std::filesystem::path& workdir, std::string_view session,
                             std::string_view path, int64_t now);

} // namespace kelmo_net::mcp
