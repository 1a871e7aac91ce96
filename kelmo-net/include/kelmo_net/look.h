// What agents are told about their surroundings: which other agents and sessions work where
// and on what, how long ago something happened, how projects depend on each other, which
// worktrees can be reused, and the text a starting session gets. Also the path functions the
// coordination layer finds repositories and ledger projects with.
//
// Nothing here keeps state: every call reads the agent state files, ledger lists and
// worktree lists it needs. Every text for an agent is built in the language of the
// agent-language flag (lang.h) at the moment of the call. Nothing reports an error: what
// cannot be read leaves its lines out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/agent/state.h"
#include "kelmo_net/ledger.h"

namespace kelmo_net::look {

namespace fs = std::filesystem;
using kelmo_core::agent::AgentPhase;
using kelmo_core::agent::AgentState;
using ledger::DepEdge;
using ledger::Project;

// One agent session placed in its ledger project.
struct AgentEntry {
  std::string project{};  // the project's name
  fs::path root{};        // the project's root
  std::string worktree{}; // last component of the session's worktree folder; empty when none
  // A copy of the session's state; "working" or "tool" untouched for more than 600 s reads
  // as "idle" here (the file keeps its phase).
  AgentState state{};
  // The phase the session's state holds, before that rule (an agent gone quiet at work).
  AgentPhase stored_phase = AgentPhase::Idle;
};

// One worktree of a ledger project.
struct WorktreeEntry {
  std::string project{};
  fs::path root{};
  std::string name{};
  fs::path path{}; // top folder
  std::string branch{};
  uint32_t change_count = 0;
  uint32_t ahead = 0;
  uint32_t behind = 0;
  std::vector<std::string> files{};  // changed paths, only when asked for
  std::optional<AgentEntry> agent{}; // the agent shown for this worktree
};

// Paths.

// The last component that names something, as text; empty for "/" and paths ending in "..".
std::string last_component(const fs::path& path);
// Equal by components, or both resolve to the same canonical path.
bool same_path(const fs::path& a, const fs::path& b);
// The top folder of the worktree at or above `path`; none outside a repository or bare.
std::optional<fs::path> workdir_of(const fs::path& path);
// The git folder shared by the worktrees of the repository at exactly `path` (a worktree's
// top folder or a git folder), else of the one at or above it.
std::optional<fs::path> common_dir(const fs::path& path);
// True when `path` lies in a worktree of the repository of the project rooted at `root`.
bool worktree_of_project(const fs::path& root, const fs::path& path);
// The project `path` belongs to: the longest root that contains it (a nested project wins
// over its parent) or whose repository it lies in (a linked worktree outside its project's
// folder); on equal lengths the later project. Null when none.
const Project* project_of(const std::vector<Project>& projects, const fs::path& path);

// Listings, at `now` (seconds since the Unix epoch). The projects are those of the ledger,
// possibly filtered. Entries come waiting and erring first, then working, then idle, each
// newest update first.

// The representative session of each worktree.
std::vector<AgentEntry> agents(const std::vector<Project>& projects, int64_t now);
// Every live session.
std::vector<AgentEntry> sessions(const std::vector<Project>& projects, int64_t now);
// Every worktree of the projects, with the first agent of `agents` working in it; the
// changed paths of dirty worktrees when `with_files`.
std::vector<WorktreeEntry> worktrees(const std::vector<Project>& projects, int64_t now,
                                     bool with_files);

// Texts.

// "just now", "{} min ago", "{} h ago", "{} days ago" of now - then.
std::string ago(int64_t now, int64_t then);
// Trimmed, line feeds as blanks, cut to `max` characters with "…" when longer.
std::string truncate(std::string_view text, size_t max);
// A stored (Chinese) activity detail in the agent language.
std::string detail_text(std::string_view detail);
// One line: the phase, the detail unless idle, and what the session is working on.
std::string describe(const AgentEntry& entry);
// A stored dependency evidence text in the agent language.
std::string via_text(std::string_view via);
// One line per edge touching `root`: its dependencies first, then its dependents; the other
// end named by its project, else by its path.
std::vector<std::string> describe_deps(const std::vector<DepEdge>& edges,
                                       const std::vector<Project>& projects, const fs::path& root);
// True when the text speaks of worktrees (any case, English, Chinese or Japanese).
bool mentions_worktree(std::string_view text);

// Session start.

// What a session starting in `cwd` should know: other sessions in its worktree, other agents
// (same project first, then projects linked by a dependency, then the rest; at most 8), its
// project's dependencies, the previous session's `progress`, and the tool server's tools.
// None when there is nothing but the tools to say.
std::optional<std::string> session_context(const std::vector<Project>& projects,
                                           const std::vector<DepEdge>& edges, std::string_view cwd,
                                           std::string_view session, int64_t now,
                                           const std::optional<std::string>& progress);
// The worktrees of the repository at `path` that can be reused instead of adding one (at
// most 5 listed), and how; none when there are none.
std::optional<std::string> reusable_note(const fs::path& path);

} // namespace kelmo_net::look
