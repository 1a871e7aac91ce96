#include "kelmo_core/overlap.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_core/git_ops.h"
#include "kelmo_core/git_ops/status.h"
#include "kelmo_core/parallel.h"

namespace kelmo_core::overlap {
namespace text = keel::text;
namespace process = keel::process;

namespace {

using worktree::WorktreeInfo;
using PathSet = std::set<std::string>;

// A branch name that can stand in a revision range: not detached, not unborn-without-head.
bool on_branch(const WorktreeInfo& wt) {
  return !wt.branch.empty() && wt.branch.front() != '(' && wt.branch != "HEAD";
}

// The names of a NUL-separated listing (git's -z output).
PathSet nul_names(const std::string& out) {
  PathSet paths;
  const std::string decoded = text::utf8_lossy(out);
  for (const std::string_view name : git_ops::nul_fields(decoded))
    paths.emplace(name);
  return paths;
}

// The commit each worktree's branch names (empty when detached or unresolved), read in one
// process from the first worktree: branches are shared by all worktrees.
std::vector<std::string> branch_tips(const std::vector<const WorktreeInfo*>& kept) {
  std::vector<std::string> tips(kept.size());
  std::string names;
  for (const WorktreeInfo* wt : kept)
    names += (on_branch(*wt) ? wt->branch : std::string()) + '\n';
  process::Command cmd{
      .program = "git",
      .args = {"-C", kept.front()->path.string(), "cat-file", "--batch-check=%(objectname)"},
      .stdin_data = std::move(names)};
  const auto out = process::run(cmd);
  if (!out || !out->success())
    return tips;
  const auto lines = text::lines(out->out);
  // An id is one word of hex digits; a name that resolves to nothing gives "<name> missing".
  for (size_t i = 0; i < kept.size() && i < lines.size(); ++i)
    if (on_branch(*kept[i]) && !lines[i].empty() &&
        lines[i].find_first_not_of("0123456789abcdef") == std::string_view::npos)
      tips[i] = std::string(lines[i]);
  return tips;
}

// The paths with changes not staged in the worktree, untracked files one by one: from the
// status the listing kept when it kept all of it, else from a status of their own.
std::vector<std::string> unstaged_paths(const WorktreeInfo& wt) {
  const std::string dir = wt.path.string();
  if (wt.entries.size() == wt.change_count)
    return git_ops::paths_with_untracked_files(dir, wt.entries, true);
  return git_ops::status_paths_filtered(dir, true, true);
}

// The sets of one call, each computed at most once; the git processes behind them run side by
// side.
class Changes {
public:
  explicit Changes(const std::vector<const WorktreeInfo*>& kept)
      : kept_(kept), uncommitted_(kept.size()), head_ids_(kept.size()) {
    parallel::for_each_index(kept_.size(), [&](size_t i) {
      if (kept_[i]->change_count != 0)
        for (auto& path : unstaged_paths(*kept_[i]))
          uncommitted_[i].insert(std::move(path));
    });
    if (std::none_of(kept_.begin(), kept_.end(), [](const auto* wt) { return on_branch(*wt); }))
      return; // no committed set is ever read
    tips_ = branch_tips(kept_);
    // The full ids of detached HEADs, which the committed sets of the others are measured
    // against.
    parallel::for_each_index(kept_.size(), [&](size_t i) {
      if (!on_branch(*kept_[i]))
        head_ids_[i] = head_id(i);
    });
  }

  const PathSet& uncommitted(size_t i) const { return uncommitted_[i]; }

  // Computes side by side the committed sets of `pairs` that are not known yet.
  void prepare(const std::vector<std::pair<size_t, size_t>>& pairs) {
    std::vector<std::pair<size_t, size_t>> todo;
    for (const auto& pair : pairs)
      if (!committed_.count(pair) && std::find(todo.begin(), todo.end(), pair) == todo.end())
        todo.push_back(pair);
    std::vector<PathSet> sets(todo.size());
    parallel::for_each_index(
        todo.size(), [&](size_t k) { sets[k] = diff_names(todo[k].first, todo[k].second); });
    for (size_t k = 0; k < todo.size(); ++k)
      committed_.emplace(todo[k], std::move(sets[k]));
  }

  // The files changed on a's branch since it left b's reference.
  const PathSet& committed(size_t a, size_t b) {
    auto [it, fresh] = committed_.try_emplace({a, b});
    if (fresh)
      it->second = diff_names(a, b);
    return it->second;
  }

private:
  PathSet diff_names(size_t a, size_t b) const {
    const WorktreeInfo& wa = *kept_[a];
    if (!on_branch(wa))
      return {};
    // A detached worktree's short head can be ambiguous in a large repository; its full id
    // never is.
    const std::string& other = on_branch(*kept_[b]) ? kept_[b]->branch : head_ids_[b];
    if (other.empty() || other == wa.branch)
      return {};
    // Both sides on one commit: their merge base is that commit, and nothing changed since.
    const std::string& other_tip = on_branch(*kept_[b]) ? tips_[b] : head_ids_[b];
    if (!tips_[a].empty() && tips_[a] == other_tip)
      return {};
    // Names as they are on disk, as the status gives the uncommitted ones.
    const auto out = git_ops::run_stdout(wa.path.string(),
                                         {"diff", "--name-only", "-z", other + "..." + wa.branch});
    return out ? nul_names(*out) : PathSet{};
  }

  // The full id of a worktree's HEAD; empty when it has none.
  std::string head_id(size_t i) const {
    const auto out = git_ops::run_stdout(kept_[i]->path.string(), {"rev-parse", "HEAD"});
    return out ? std::string(text::trim(*out)) : std::string();
  }

  const std::vector<const WorktreeInfo*>& kept_;
  std::vector<PathSet> uncommitted_;
  std::map<std::pair<size_t, size_t>, PathSet> committed_;
  std::vector<std::string> head_ids_; // of the detached worktrees
  std::vector<std::string> tips_;     // branch_tips
};

class Recorder {
public:
  void record(const PathSet& x, const PathSet& y, OverlapKind kind, const OverlapParty& first,
              const OverlapParty& second) {
    const PathSet& small = x.size() <= y.size() ? x : y;
    const PathSet& large = &small == &x ? y : x;
    for (const std::string& path : small) {
      if (!large.count(path))
        continue;
      auto [it, fresh] = index_.try_emplace(path, entries_.size());
      if (fresh)
        entries_.push_back({.path = path, .parties = {}, .kind = kind});
      OverlapEntry& entry = entries_[it->second];
      entry.kind = std::min(entry.kind, kind);
      for (const OverlapParty* party : {&first, &second})
        if (std::find(entry.parties.begin(), entry.parties.end(), *party) == entry.parties.end())
          entry.parties.push_back(*party);
    }
  }

  std::vector<OverlapEntry> take() {
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return std::tie(a.kind, a.path) < std::tie(b.kind, b.path);
    });
    return std::move(entries_);
  }

private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<OverlapEntry> entries_;
};

OverlapParty party(const WorktreeInfo& wt, bool committed) {
  return {.name = wt.name, .branch = wt.branch, .committed = committed};
}

} // namespace

std::string_view kind_name(OverlapKind kind) {
  switch (kind) {
  case OverlapKind::DirtyDirty:
    return "DirtyDirty";
  case OverlapKind::DirtyCommitted:
    return "DirtyCommitted";
  case OverlapKind::CommittedCommitted:
    return "CommittedCommitted";
  }
  return "CommittedCommitted";
}

std::vector<OverlapEntry> detect_overlaps(const std::vector<WorktreeInfo>& worktrees) {
  std::vector<const WorktreeInfo*> kept;
  for (const auto& wt : worktrees)
    if (!worktree::is_ai_temp_path(wt.path))
      kept.push_back(&wt);
  if (kept.size() < 2)
    return {};

  Changes changes(kept);
  // Every committed set the checks below read, asked for in two rounds side by side: those
  // always read, then those read because of what the first round or the dirty sets hold.
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < kept.size(); ++i)
    for (size_t j = i + 1; j < kept.size(); ++j)
      pairs.emplace_back(j, i);
  changes.prepare(pairs);
  pairs.clear();
  for (size_t i = 0; i < kept.size(); ++i)
    for (size_t j = i + 1; j < kept.size(); ++j)
      if (!changes.uncommitted(j).empty() || !changes.committed(j, i).empty())
        pairs.emplace_back(i, j);
  changes.prepare(pairs);

  Recorder found;
  const PathSet none;
  for (size_t i = 0; i < kept.size(); ++i) {
    for (size_t j = i + 1; j < kept.size(); ++j) {
      const WorktreeInfo& a = *kept[i];
      const WorktreeInfo& b = *kept[j];
      const PathSet& dirty_a = changes.uncommitted(i);
      const PathSet& dirty_b = changes.uncommitted(j);
      found.record(dirty_a, dirty_b, OverlapKind::DirtyDirty, party(a, false), party(b, false));
      // A committed set is asked for only when the other side of a check holds something.
      const PathSet& b_done = dirty_a.empty() ? none : changes.committed(j, i);
      found.record(dirty_a, b_done, OverlapKind::DirtyCommitted, party(a, false), party(b, true));
      const PathSet& a_done = dirty_b.empty() ? none : changes.committed(i, j);
      found.record(dirty_b, a_done, OverlapKind::DirtyCommitted, party(b, false), party(a, true));
      const PathSet& b_all = changes.committed(j, i);
      if (!b_all.empty())
        found.record(changes.committed(i, j), b_all, OverlapKind::CommittedCommitted,
                     party(a, true), party(b, true));
    }
  }
  return found.take();
}

} // namespace kelmo_core::overlap
