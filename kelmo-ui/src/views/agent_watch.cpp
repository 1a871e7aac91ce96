/*
 * Finds the agents at work in the worktrees of the known projects and tells what changed between
 * two scans. `scan` takes the project list from the ledger or from the last round, merges the open
 * projects in and passes it to `scan_agents`, which reads each repository's agent states or reuses
 * the cached ones. The resulting map, keyed by worktree, is what `waits_to_notify` and `changed`
 * compare with the one before it and what `Finder` searches. `Finder` remembers its answers
 * between calls, so its owner must call `forget` when the map's keys change.
 */
#include "kelmo/views/agent_watch.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/clock.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"

namespace kelmo::views::agent_watch {

namespace fs = std::filesystem;
using kelmo_core::agent::AgentPhase;

namespace watch_scan {

// Whether the last read of the ledger failed: only the first failure of a run of them is
// logged, the scan after the next success logs again.
std::atomic<bool> ledger_failing{false};

// `Watched` holds the phase as a plain byte, so comparisons with the enum go through this.
constexpr uint8_t byte(AgentPhase p) {
  return static_cast<uint8_t>(p);
}

// The error_code overload does not throw: a path that cannot be examined counts as no directory.
bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

} // namespace watch_scan

// An empty list is reloaded at each scan instead of waiting for the next multiple of kReloadEvery,
// so projects appear soon after a ledger that was empty or unreadable fills up.
bool reload_due(uint32_t tick, bool kept_empty) {
  return kept_empty || tick % kReloadEvery == 0;
}

// Only Working and Tool go stale: an agent that stopped reporting would otherwise look busy for
// good, while a wait or an error stands however old it is. At an age of exactly kStaleSecs the
// agent still shows as busy.
uint8_t shown_phase(uint8_t phase, int64_t updated_at, int64_t now) {
  using watch_scan::byte;
  const bool busy = phase == byte(AgentPhase::Working) || phase == byte(AgentPhase::Tool);
  return busy && now - updated_at > kStaleSecs ? byte(AgentPhase::Idle) : phase;
}

// The main worktree shows the project's name alone, another one its folder too: project "app" with
// the worktree /src/fix-1 gives "app / fix-1".
std::string label_of(const fs::path& root, const std::string& name, const fs::path& worktree) {
  if (kelmo_net::look::same_path(worktree, root))
    return name;
  fs::path folder = worktree.filename();
  if (folder.empty())
    folder = worktree.parent_path().filename(); // a path given with a trailing separator
  return fmt::format("{} / {}", name, kelmo_core::paths::to_text(folder));
}

// A failure returns an empty list, the same as an empty ledger, and the reason goes to the log
// alone.
std::vector<Project> ledger_projects() {
  using kelmo_net::ledger::Ledger;
  auto fail = [](const std::string& why) {
    // `exchange` sets the flag and returns its old value in one step, so the first failure of a
    // run finds false and logs.
    if (!watch_scan::ledger_failing.exchange(true))
      spdlog::warn("agent watch: the ledger's projects could not be read: {}", why);
    return std::vector<Project>{};
  };
  auto ledger = Ledger::open_default(false);
  if (!ledger)
    return fail(ledger.error().to_string());
  auto projects = ledger->projects();
  if (!projects)
    return fail(projects.error().to_string());
  watch_scan::ledger_failing = false;
  // Projects whose root no longer exists on disk are left out.
  std::vector<Project> out;
  for (kelmo_net::ledger::Project& p : *projects)
    if (watch_scan::exists(p.root))
      out.push_back(Project{std::move(p.root), std::move(p.name)});
  return out;
}

// An open project's name replaces the ledger's, while the entry keeps its place and its root as
// spelt in the list. Unknown projects are appended, and since they join the list being searched, a
// root that is open twice is added once.
std::vector<Project> merge_open(std::vector<Project> list, const std::vector<Project>& open) {
  for (const Project& project : open) {
    bool known = false;
    for (Project& entry : list)
      if (kelmo_net::look::same_path(entry.root, project.root)) {
        entry.name = project.name;
        known = true;
        break;
      }
    if (!known)
      list.push_back(project);
  }
  return list;
}

WatchedMap scan_agents(const std::vector<Project>& projects, int64_t now, StateCache& cache) {
  namespace agent = kelmo_core::agent;
  // Filled only with the repositories met in this scan and swapped in at the end, so the states of
  // projects that have left the list are dropped with the old cache.
  StateCache next;
  WatchedMap out;
  for (const Project& project : projects) {
    fs::path git = project.root / ".git";
    // A .git that is a file, as in a linked worktree, is skipped along with a missing one.
    if (!watch_scan::is_dir(git))
      continue;
    // Parsing every state file of every project was nearly all of a scan: a repository whose
    // files are as they were keeps what was read, only the liveness of its agents checked.
    const agent::Signature signature = agent::signature(git);
    KeptStates kept;
    bool reread = true;
    // Taking the node out of the old cache lets its states be moved instead of copied.
    if (auto node = cache.extract(git)) {
      kept = std::move(node.mapped());
      // An unchanged signature is not enough when `turn_check_due` holds for a state: its answer
      // depends on the time, which can pass without any file being written.
      reread = kept.signature != signature ||
               std::any_of(kept.states.begin(), kept.states.end(),
                           [&](const agent::AgentState& s) { return agent::turn_check_due(s, now); });
    }
    // The signature was taken before the files are read. A write that lands in between is
    // therefore stored under the older signature and brings another read at the next scan.
    if (reread)
      kept = KeptStates{signature, agent::load_sessions(git)};
    else
      std::erase_if(kept.states, [&](const agent::AgentState& s) { return !agent::is_live(s, now); });
    for (auto& [worktree, state] : agent::by_worktree(kept.states)) {
      // Past this check a worktree reported by two projects keeps the entry of the later one,
      // since the insert overwrites.
      if (kelmo_core::worktree::is_ai_temp_path(worktree))
        continue;
      out.insert_or_assign(
          worktree,
          Watched{.root = project.root,
                  .label = label_of(project.root, project.name, worktree),
                  .detail = std::move(state.detail),
                  .session = std::move(state.session),
                  .updated_at = state.updated_at,
                  .phase = shown_phase(static_cast<uint8_t>(state.phase), state.updated_at, now)});
    }
    next.insert_or_assign(std::move(git), std::move(kept));
  }
  cache = std::move(next);
  return out;
}

// On a reload the kept list is not consulted at all. `states` belongs to this call: `scan_agents`
// replaces it in place, and the result hands it back for the next round.
ScanResult scan(std::vector<Project> kept, bool reload, const std::vector<Project>& open,
                StateCache states) {
  ScanResult result;
  result.projects = merge_open(reload ? ledger_projects() : std::move(kept), open);
  result.watched =
      scan_agents(result.projects, std::max<int64_t>(0, kelmo_core::clock::now_secs()), states);
  result.states = std::move(states);
  return result;
}

// Returns the worktrees whose wait is new and worth a notification, and records the time of each
// in `notified`. A wait held back because the user is looking, or because of the quiet period, is
// not raised later: by the next scan it is in `old` with the same time and counts as seen.
std::vector<fs::path> waits_to_notify(const WatchedMap& old, const WatchedMap& fresh,
                                      const LookingAt& looking, NotifiedAt& notified, int64_t now) {
  const uint8_t waiting = watch_scan::byte(AgentPhase::Waiting);
  // Marks of worktrees without an agent go, which keeps the map from growing; an agent that comes
  // back there may notify at once.
  for (auto it = notified.begin(); it != notified.end();)
    it = fresh.contains(it->first) ? std::next(it) : notified.erase(it);
  std::vector<fs::path> out;
  for (const auto& [worktree, agent] : fresh) {
    if (agent.phase != waiting)
      continue;
    const auto before = old.find(worktree);
    if (before != old.end() && before->second.phase == waiting &&
        before->second.updated_at == agent.updated_at)
      continue; // this wait was seen before
    if (looking && kelmo_net::look::same_path(*looking, worktree))
      continue;
    // Measured from the last notification sent, not from the last wait. With a mark at 100, a wait
    // at 100 + kNotifyQuietSecs is still quiet and one a second later is told.
    const auto mark = notified.find(worktree);
    if (mark != notified.end() && now - mark->second <= kNotifyQuietSecs)
      continue;
    notified.insert_or_assign(worktree, now);
    out.push_back(worktree);
  }
  return out;
}

// With equal sizes, finding each fresh key in `old` proves that the key sets are the same, so
// removals need no second loop. A different detail, label or session alone does not count as a
// change.
bool changed(const WatchedMap& old, const WatchedMap& fresh) {
  if (old.size() != fresh.size())
    return true;
  for (const auto& [worktree, agent] : fresh) {
    const auto before = old.find(worktree);
    if (before == old.end() || before->second.phase != agent.phase ||
        before->second.updated_at != agent.updated_at)
      return true;
  }
  return false;
}

// Starts with no kept answers, so each call pays for the whole search; repeated lookups belong on
// a kept `Finder`. The pointer leads into `watched`, not into the temporary.
const Watched* find(const WatchedMap& watched, const fs::path& worktree) {
  return Finder().find(watched, worktree);
}

// Tries the exact key, then `paths::equal` over all keys, then the canonical paths. Misses are
// remembered as well, so a worktree added to the map later stays unfound until `forget`.
const Watched* Finder::find(const WatchedMap& watched, const fs::path& worktree) const {
  // The kept answer first: most folders asked about have no agent, and one hash lookup is a
  // fraction of searching the map by text. A key spelt as asked is its own answer.
  auto [answer, fresh] = answers_.try_emplace(worktree.native());
  if (fresh && watched.contains(worktree)) {
    answer->second = worktree;
  } else if (fresh) {
    for (const auto& entry : watched)
      if (kelmo_core::paths::equal(entry.first, worktree)) {
        answer->second = entry.first;
        break;
      }
    if (!answer->second) {
      // The canonical index is built at the first miss that gets this far and serves the later
      // ones. Of two keys with one canonical path, the first met is kept.
      if (!resolved_) {
        resolved_.emplace();
        for (const auto& entry : watched)
          if (const auto real = kelmo_core::paths::canonical(entry.first))
            resolved_->try_emplace(real->native(), entry.first);
      }
      if (const auto real = kelmo_core::paths::canonical(worktree))
        if (const auto at = resolved_->find(real->native()); at != resolved_->end())
          answer->second = at->second;
    }
  }
  if (!answer->second)
    return nullptr;
  // What is remembered is the key, not a pointer to the entry: the map may be replaced by one with
  // the same keys and newer values, and this lookup reads the current one.
  const auto at = watched.find(*answer->second);
  return at == watched.end() ? nullptr : &at->second;
}

// Both go together, since the index also holds keys of the map that was replaced.
void Finder::forget() {
  answers_.clear();
  resolved_.reset();
}

// The keys are joined by hand: the inbox and its count make them for every item on every draw.
std::string err_key(const fs::path& worktree, int64_t updated_at) {
  // The time is part of the key, so dismissing one error does not hide a later one in the same
  // worktree: "err|/src/app|1700" and "err|/src/app|1800" differ.
  std::string key = "err|";
  key.append(kelmo_core::paths::to_text(worktree)).append("|").append(std::to_string(updated_at));
  return key;
}

std::string team_key(const std::string& who, const std::string& branch, const std::string& file,
                     bool same_lines) {
  // For example "team|dev1|main|a.cpp|true". With the last field a collision that comes to touch
  // the same lines gets a new key, and an earlier dismissal does not cover it.
  std::string key = "team|";
  key.append(who).append("|").append(branch).append("|").append(file).append("|");
  key.append(same_lines ? "true" : "false");
  return key;
}

} // namespace kelmo::views::agent_watch
