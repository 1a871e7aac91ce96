// The memory tools of the server: what earlier sessions did on one worktree (`history`) and
// which past turns of any project match some keywords (`recall`), in the agent language.
// Nothing here fails: a ledger query that fails reads as no rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_net/ledger.h"

namespace kelmo_net::mcp {

// The newest `limit` turns of `worktree` grouped by session (the session of the newest turn
// first, each session's turns oldest first) with the command that shows each session's last
// checkpoint; without turns, the worktree's newest `limit` events; without either, a note
// that nothing is recorded.
std::string history(ledger::Ledger& ledger, const std::filesystem::path& worktree, int64_t limit);

// The newest `limit` turns whose prompt or summary holds every word of `query`, each under
// its project (and worktree folder when that is not the project's own) and session.
std::string recall_text(ledger::Ledger& ledger, const std::vector<ledger::Project>& projects,
                        std::string_view query, int64_t limit, int64_t now);

// One turn as both tools show it: when, what was asked, the conclusion, the files touched and
// the checkpoint; each line ends with a line break.
std::string turn_lines(const ledger::Turn& turn, int64_t now);

} // namespace kelmo_net::mcp
