// The live agent sessions of a repository, read from its state files.
//
// State files outlive sessions whose agent crashed or never said "SessionEnd"; reading them
// here removes the files of dead sessions as a side effect and ends Codex turns whose log
// shows they finished. None of these operations report errors: what cannot be listed or
// opened gives an empty result, unreadable files are skipped and kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/agent/state.h"
#include "kelmo_core/paths.h"

namespace kelmo_core::agent {

// A state is live while its agent process exists (pid 0 is not checked), its worktree
// folder exists, it was updated at most 86400 s ago, and the app process that issued its
// tab (the number before the first "-") exists. Gives the live states of the repository
// with git common directory `common`, in listing order; deletes the files of the dead ones.
// A Codex state "working" or "tool" for more than 15 s whose log shows the turn ended
// becomes "idle" (empty detail, updated now) and is saved.
std::vector<AgentState> load_sessions(const std::filesystem::path& common);

// Whether `state` is live at `now` by the rule above: a reader that keeps the states of files
// it has not read again (their signature unchanged) still drops the dead ones.
bool is_live(const AgentState& state, int64_t now);

// Whether load_sessions would look at the log of the Codex state `state` at `now` (a turn
// working or in a tool for more than 15 s), which may end the turn: its file must be read
// again even when it is unchanged.
bool turn_check_due(const AgentState& state, int64_t now);

// True when the last turn event in the final 64 KiB of a Codex session log is
// "task_complete" or "turn_aborted" (false for "task_started", none, or no readable log).
bool codex_turn_ended(const std::filesystem::path& log);

// The state to show for a group at `now`: the lowest rank (0 "waiting"/"error", 1 "working"/
// "tool" updated within 600 s, 2 otherwise), then the latest update, then the first listed.
std::optional<AgentState> representative(const std::vector<AgentState>& states, int64_t now);

using WorktreeStates = std::map<std::filesystem::path, AgentState, paths::Less>;

// The representative state of each worktree, paths compared by components.
WorktreeStates by_worktree(const std::vector<AgentState>& states);

// The live states of the worktree whose top folder is `folder` (no upward search; a bare
// repository or a subfolder gives none).
std::vector<AgentState> sessions_for(const std::filesystem::path& folder);

// by_worktree of load_sessions.
WorktreeStates load_all(const std::filesystem::path& common);

// representative of sessions_for, now.
std::optional<AgentState> load_for(const std::filesystem::path& folder);

// A number that changes when a state file of the repository is created, rewritten or
// deleted: the sum of the modification times (ms) of the "agent-" entries of its folder.
// Reads directory entries only, never contents; 0 without such entries.
using Signature = unsigned __int128;
Signature signature(const std::filesystem::path& common);

// The user looked at tab `tab` of the repository or worktree at `folder`: its states
// waiting with "Claude is waiting for your input" become idle (update time kept). True when
// one was saved.
bool mark_seen(const std::filesystem::path& folder, std::string_view tab);

// A new agent tab id of this process: "<pid>-<n>", n counting from 0.
std::string new_tab_id();

// True when the state's tab was issued by this process.
bool in_this_process(const AgentState& state);

// Deletes the state files bound to tab `tab` (the tab was closed).
void forget_tab(const std::filesystem::path& folder, std::string_view tab);

} // namespace kelmo_core::agent
