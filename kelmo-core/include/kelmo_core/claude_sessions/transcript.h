// A past conversation of either agent, read whole from its session log.
#pragma once

#include <filesystem>
#include <vector>

#include "keel/result.h"
#include "kelmo_core/transcript.h"

namespace kelmo_core::claude_sessions {
using keel::Result;


// The entries of one session log in conversation order. A file whose name begins with
// "rollout-" is read as a Codex log, any other as a Claude Code log. Every tool call comes
// back with a final result: a call whose output the log never holds is `Missing`.
//
// Fails when the file cannot be opened, and on a read error in a Claude Code log; a Codex
// log ends at a read error or at a line that is not UTF-8 with the entries read so far.
// Lines that do not parse contribute nothing.
Result<std::vector<transcript::ChatEntry>> load_transcript(const std::filesystem::path& log);

} // namespace kelmo_core::claude_sessions
