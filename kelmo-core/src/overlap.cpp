#include "kelmo_core/overlap.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "kelmo_core/git_ops.h"
#include "kelmo_core/git_ops/status.h"
#include "kelmo_core/text.h"

namespace kelmo_core::overlap {
namespace {

using worktree::WorktreeInfo;
using PathSet = std::set<std::string>;

// A branch name that can stand in a revision range: not detached, not unborn-without-head.
bool on_branch(const WorktreeInfo& wt) {
  return !wt.branch.empty() && wt.branch.front() != '(' && wt.branch != "HEAD";
}

PathSet name_lines(const std::string& out) {
  PathSet paths;
  const std::string decoded = text::utf8_lossy(out);
  for (std::string_view line : text::lines(decoded)) {
    line = text::trim(line);
    while (!line.empty() && line.front() == '"')
      line.remove_prefix(1);
    while (!line.empty() && line.back() == '"')
      line.remove_suffix(1);
    if (!line.empty())
      paths.emplace(line);
  }
  return paths;
}

// The sets of one call, each computed at most once.
class Changes {
public:
  explicit Changes(const std::vector<const WorktreeInfo*>& kept) : kept_(kept) {
    for (const WorktreeInfo* wt : kept_) {
      PathSet dirty;
      if (wt->change_count != 0)
        for (auto& path : git_ops::status_paths_filtered(wt->path.string(), true, true))
          dirty.insert(std::move(path));
      uncommitted_.push_back(std::move(dirty));
    }
    head_ids_.resize(kept_.size());
  }

  const PathSet& uncommitted(size_t i) const { return uncommitted_[i]; }

  // The files changed on a's branch since it left b's reference.
  const PathSet& committed(size_t a, size_t b) {
    auto [it, fresh] = committed_.try_emplace({a, b});
    if (fresh)
      it->second = diff_names(a, b);
    return it->second;
  }

private:
  PathSet diff_names(size_t a, size_t b) {
    const WorktreeInfo& wa = *kept_[a];
    if (!on_branch(wa))
      return {};
    // A detached worktree's short head can be ambiguous in a large repository; its full id
    // never is.
    const std::string& other = on_branch(*kept_[b]) ? kept_[b]->branch : head_id(b);
    if (other.empty() || other == wa.branch)
      return {};
    const auto out =
        git_ops::run_stdout(wa.path.string(), {"-c", "core.quotePath=false", "diff", "--name-only",
                                               other + "..." + wa.branch});
    return out ? name_lines(*out) : PathSet{};
  }

  // The full id of a worktree's HEAD; empty when it has none.
  const std::string& head_id(size_t i) {
    if (!head_ids_[i]) {
      const auto out = git_ops::run_stdout(kept_[i]->path.string(), {"rev-parse", "HEAD"});
      head_ids_[i] = out ? std::string(text::trim(*out)) : std::string();
    }
    return *head_ids_[i];
  }

  const std::vector<const WorktreeInfo*>& kept_;
  std::vector<PathSet> uncommitted_;
  std::map<std::pair<size_t, size_t>, PathSet> committed_;
  std::vector<std::optional<std::string>> head_ids_; // asked for once each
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
