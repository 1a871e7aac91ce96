// Branch relations: the default branch, ahead and behind counts, history rewritten against
// the upstream, presence on the remote, and merge detection that also recognises branches
// whose changes arrived as a squash merge or a cherry-pick. The only remote consulted is
// "origin". A failing git command counts as "no"; nothing here reports an error.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelmo_core::git_ops {

struct AheadBehind {
  uint32_t ahead = 0;  // commits only HEAD has
  uint32_t behind = 0; // commits only the other side has

  bool operator==(const AheadBehind&) const = default;
};

struct VsDefault {
  std::string branch{}; // the default branch's name (also when measured against origin's copy)
  uint32_t ahead = 0;
  uint32_t behind = 0;

  bool operator==(const VsDefault&) const = default;
};

// The checked-out branch's short name; none when detached.
std::optional<std::string> current_branch(const std::string& dir);

// The default branch's short name: origin/HEAD's target, else the first of main,
// origin/main, master, origin/master that exists, else "main". Never empty.
std::string default_branch(const std::string& dir);

// What merges are measured against: "origin/<default>" when origin has it, else the
// default branch itself.
std::string merge_target(const std::string& dir, const std::string& default_branch);

// Whether refs/remotes/origin/<branch> exists.
bool has_remote_branch(const std::string& dir, const std::string& branch);

// HEAD against its upstream; none without an upstream.
std::optional<AheadBehind> ahead_behind(const std::string& dir);

// HEAD against origin's copy of the default branch (or the local one when origin has none).
std::optional<VsDefault> vs_default(const std::string& dir);

// True when HEAD and its upstream have diverged and every non-merge commit only the
// upstream has is patch-equivalent to one HEAD has: the pushed history was rewritten
// (rebased, amended) without changing what it does.
bool rewritten_vs_upstream(const std::string& dir);

// Whether merging `branch` into `target` merges cleanly and yields `target_tree` (the tree
// id of `target`), that is, changes nothing.
bool merges_clean_into(const std::string& dir, const std::string& target,
                       const std::string& target_tree, const std::string& branch);

// Whether `branch` is merged into the merge target: an ancestor of it, or a branch whose
// merge would change nothing (squash-merged, cherry-picked). The default branch and its
// origin copy never are.
bool is_merged(const std::string& dir, const std::string& branch);

// What the relations of many branches of one repository to its default branch share, read
// once: the default branch, the merge target and origin's branches. The queries answer as the
// functions of the same name do and may run on several threads at once.
class DefaultBranchFacts {
public:
  // Reads the facts in `dir` (any worktree of the repository).
  explicit DefaultBranchFacts(std::string dir);

  const std::string& default_branch() const { return default_; }
  bool has_remote_branch(const std::string& branch) const;
  // `dir` is the worktree the branch's merges are tried in.
  bool is_merged(const std::string& dir, const std::string& branch) const;

private:
  std::string dir_;
  std::string default_;
  std::string target_;
  std::set<std::string> remote_; // branch names below refs/remotes/origin/
  // The target's tree, read by the first merge that needs it.
  mutable std::once_flag tree_once_;
  mutable std::optional<std::string> tree_;
};

// The ancestor test of `is_merged` alone; starts no merge.
bool is_merged_fast(const std::string& dir, const std::string& branch);

// Every local and remote-tracking branch that `is_merged` would call merged: the ancestors
// in git's order, then the others that merge cleanly. Names are the branch list's short
// names ("main", "origin/main"), also where a tag of the same name exists. Answers for a (target
// tip, branch tip) pair are kept for the life of the process, so a repeated call starts no merge
// for branches that did not move.
std::vector<std::string> merged_refs(const std::string& dir);

} // namespace kelmo_core::git_ops
