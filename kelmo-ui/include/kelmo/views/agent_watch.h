// The agent watch: what the main window knows about the coding agent of every worktree of every
// known project, open or not. A loop per window (RootView::start_agent_watch) takes a clicked
// waiting notification every 500 ms and scans every 2 s; this module holds what it does that
// needs no window: the scan (the file system and the ledger, for the background executor), the
// choice of the waits to tell the user about, and the keys the inbox count shares with the
// inbox.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelmo_core/agent/sessions.h"

namespace kelmo::views::agent_watch {

// What the watch knows about the agent of one worktree.
struct Watched {
  std::filesystem::path root{}; // the project's root folder
  // The project's name for its root worktree, else "{project} / {worktree folder}".
  std::string label{};
  std::string detail{};  // what the agent does, as stored
  std::string session{}; // may be empty
  int64_t updated_at = 0;
  uint8_t phase = 0; // AgentPhase byte, a stale working or tool phase already read as idle

  bool operator==(const Watched&) const = default;
};

// Worktree folders in the order of their texts. The keys are the folders as the agents' state
// files name them, always spelt alike, and the apply compares every key of one scan with the
// last one's on the UI thread: a byte comparison is a fraction of a comparison by components.
struct ByText {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return a.native() < b.native();
  }
};

// Worktree folder -> its agent.
using WatchedMap = std::map<std::filesystem::path, Watched, ByText>;

// A project the watch scans: its root folder and the name its agents are labelled with.
struct Project {
  std::filesystem::path root{};
  std::string name{};

  bool operator==(const Project&) const = default;
};

// The watch's rhythm: a tick every 500 ms, a scan every fourth tick, the project list read
// again from the ledger every sixtieth (and whenever the kept list is empty).
inline constexpr int64_t kTickMs = 500;
inline constexpr uint32_t kScanEvery = 4;
inline constexpr uint32_t kReloadEvery = 60;
// A working or tool phase older than this many seconds reads as idle.
inline constexpr int64_t kStaleSecs = 600;
// A worktree's waiting notifications come at least this many seconds apart, plus one.
inline constexpr int64_t kNotifyQuietSecs = 9;

// Whether the scan at `tick` reads the ledger's project list again.
bool reload_due(uint32_t tick, bool kept_empty);

// The phase shown for a state of `phase` last updated at `updated_at`, at `now`.
uint8_t shown_phase(uint8_t phase, int64_t updated_at, int64_t now);

// The label of the agent in `worktree` of the project `name` rooted at `root`.
std::string label_of(const std::filesystem::path& root, const std::string& name,
                     const std::filesystem::path& worktree);

// The projects of the ledger whose root folder exists, in ledger order. A ledger that cannot
// be opened or read gives none; the first failure after a success is logged.
std::vector<Project> ledger_projects();

// `list` with the open projects merged in, in their order: one the list holds (same place)
// gives that entry its name, another is appended.
std::vector<Project> merge_open(std::vector<Project> list, const std::vector<Project>& open);

// What a scan read from the state files of one repository: their signature then, and the live
// states they held.
struct KeptStates {
  kelmo_core::agent::Signature signature = 0;
  std::vector<kelmo_core::agent::AgentState> states{};
};
// Git folder -> what the last scan read there.
using StateCache = std::map<std::filesystem::path, KeptStates, ByText>;

// The agents of `projects` at `now` (whole seconds since the epoch): per project whose root
// holds a ".git" folder, the representative state of each worktree, agents' temporary
// worktrees left out; a later project's entry for the same worktree wins. A repository whose
// state files have the signature `cache` kept for it is not read again: its kept states are
// used, the dead ones dropped (unless a Codex turn there is due its check). `cache` ends up
// holding what this scan read or kept, for the scanned repositories only.
WatchedMap scan_agents(const std::vector<Project>& projects, int64_t now, StateCache& cache);

// One scan: the project list (read again from the ledger when `reload`, else `kept`) with the
// open projects merged, its agents now, and the states to hand to the next scan.
struct ScanResult {
  std::vector<Project> projects{};
  WatchedMap watched{};
  StateCache states{};
};
ScanResult scan(std::vector<Project> kept, bool reload, const std::vector<Project>& open,
                StateCache states = {});

// Where the user is looking: the current worktree while the agent tab of the active window is
// shown on the UI thread; none otherwise.
using LookingAt = std::optional<std::filesystem::path>;

// Notification marks: worktree folder -> the second its last waiting notification went out.
using NotifiedAt = std::map<std::filesystem::path, int64_t, ByText>;

// The worktrees of `fresh` to notify about at `now`, their marks set to `now`: those waiting
// that were not waiting with the same update time in `old`, that the user is not looking at,
// and whose last notification is more than kNotifyQuietSecs old. Marks of worktrees `fresh`
// does not hold are dropped, so the marks never outgrow the watched worktrees.
std::vector<std::filesystem::path> waits_to_notify(const WatchedMap& old, const WatchedMap& fresh,
                                                   const LookingAt& looking, NotifiedAt& notified,
                                                   int64_t now);

// Whether `fresh` differs from `old` in its worktrees, a phase or an update time (labels,
// details and sessions aside).
bool changed(const WatchedMap& old, const WatchedMap& fresh);

// The entry of `watched` for `worktree`: the exact key, else one at the same place.
const Watched* find(const WatchedMap& watched, const std::filesystem::path& worktree);

// `find` for a window that asks about every worktree on every frame: a folder that is not a key
// as spelt is compared with the keys by components, then resolved on disk, once; the answer is
// kept until `forget`, which the owner calls when the map's keys change.
class Finder {
public:
  const Watched* find(const WatchedMap& watched, const std::filesystem::path& worktree) const;
  void forget();

private:
  // Folder (its text) -> the key found for it, or none; hashed, as most folders asked about
  // have no agent and are looked up here on every frame.
  mutable std::unordered_map<std::string, std::optional<std::filesystem::path>> answers_;
  // The keys resolved on disk, by the resolved folder's text; made when first needed.
  mutable std::optional<std::map<std::string, std::filesystem::path>> resolved_;
};

// The inbox keys the count shares with the inbox: an agent's error at `updated_at`, and a
// teammate's collision on a file.
std::string err_key(const std::filesystem::path& worktree, int64_t updated_at);
std::string team_key(const std::string& who, const std::string& branch, const std::string& file,
                     bool same_lines);

} // namespace kelmo::views::agent_watch
