#include "kelmo_core/git_ops/relations.h"

#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "kelmo_core/git_ops.h"
#include "keel/text.h"

namespace kelmo_core::git_ops {
namespace text = keel::text;

namespace {

constexpr std::string_view kOrigin = "origin/";

bool ref_exists(const std::string& dir, const std::string& full_name) {
  return run_env(dir, {"show-ref", "--verify", "--quiet", full_name}).ok;
}

// The first two blank-separated counts of `--left-right --count` output, left first.
std::optional<std::pair<uint32_t, uint32_t>> left_right(const OpResult& r) {
  if (!r.ok)
    return std::nullopt;
  std::optional<uint32_t> counts[2];
  std::string_view rest = r.output;
  for (auto& count : counts) {
    rest = text::trim_start(rest);
    size_t end = 0;
    while (end < rest.size() && !text::is_unicode_space(static_cast<unsigned char>(rest[end])))
      ++end;
    count = parse_count(rest.substr(0, end));
    if (!count)
      return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::pair{*counts[0], *counts[1]};
}

std::optional<uint32_t> count_of(const OpResult& r) {
  return r.ok ? parse_count(text::trim(r.output)) : std::nullopt;
}

// The tree id of `target`; none when it cannot be resolved.
std::optional<std::string> tree_of(const std::string& dir, const std::string& target) {
  const OpResult r = run_env(dir, {"rev-parse", target + "^{tree}"});
  if (!r.ok)
    return std::nullopt;
  return std::string(text::trim(r.output));
}

// Whether `branch` may be called merged at all: not empty, not the default branch or its
// origin copy.
bool may_be_merged(const std::string& branch, const std::string& default_name) {
  return !branch.empty() && branch != default_name && branch != std::string(kOrigin) + default_name;
}

// The merge target to test `branch` against; none when it may not be called merged.
std::optional<std::string> target_for(const std::string& dir, const std::string& branch) {
  if (branch.empty())
    return std::nullopt;
  const std::string name = default_branch(dir);
  if (!may_be_merged(branch, name))
    return std::nullopt;
  return merge_target(dir, name);
}

bool is_ancestor(const std::string& dir, const std::string& commit, const std::string& of) {
  return run_env(dir, {"merge-base", "--is-ancestor", commit, of}).ok;
}

bool excluded_from_merged(std::string_view name, const std::string& default_name) {
  return name.empty() || !may_be_merged(std::string(name), default_name) || name == "origin/HEAD" ||
         name.starts_with("origin/HEAD ");
}

// What merged_refs learnt about a branch tip against a target tip. Commit ids name their
// whole history, so an answer stays true for as long as neither tip moves, in any
// repository.
enum class Relation { Ancestor, MergesClean, NotMerged };

class MergeMemo {
public:
  std::optional<Relation> find(const std::string& target, const std::string& tip) {
    std::lock_guard lock(mutex_);
    const auto it = answers_.find({target, tip});
    if (it == answers_.end())
      return std::nullopt;
    return it->second;
  }
  void store(const std::string& target, const std::string& tip, Relation relation) {
    std::lock_guard lock(mutex_);
    if (answers_.size() >= kLimit)
      answers_.clear(); // old targets' answers are never asked again; start afresh
    answers_[{target, tip}] = relation;
  }

private:
  static constexpr size_t kLimit = 100000;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Relation> answers_;
};

MergeMemo& merge_memo() {
  static MergeMemo memo;
  return memo;
}

struct BranchTip {
  std::string id;
  std::string name;
};

// Local and remote-tracking branches with their tips, in git's order, in one process. A name
// is the reference without "refs/heads/" or "refs/remotes/", as the branch list names it;
// git's own short form would cost a lookup per name to rule out ambiguity, which on
// thousands of branches is most of the call.
std::optional<std::vector<BranchTip>> branch_tips(const std::string& dir) {
  const OpResult r =
      run_env(dir, {"branch", "--all", "--format=%(objectname) %(refname:lstrip=2)"});
  if (!r.ok)
    return std::nullopt;
  std::vector<BranchTip> tips;
  for (std::string_view line : text::lines(r.output)) {
    line = text::trim(line);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
      continue;
    tips.push_back(
        {std::string(line.substr(0, blank)), std::string(text::trim(line.substr(blank)))});
  }
  return tips;
}

// The tips of the branches that are ancestors of `commit`.
std::optional<std::set<std::string>> ancestor_tips(const std::string& dir,
                                                   const std::string& commit) {
  const OpResult r =
      run_env(dir, {"branch", "--all", "--merged", commit, "--format=%(objectname)"});
  if (!r.ok)
    return std::nullopt;
  std::set<std::string> tips;
  for (std::string_view line : text::lines(r.output))
    if (const auto id = text::trim(line); !id.empty())
      tips.emplace(id);
  return tips;
}

} // namespace

std::optional<std::string> current_branch(const std::string& dir) {
  const OpResult r = run_env(dir, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!r.ok)
    return std::nullopt;
  const std::string_view name = text::trim(r.output);
  if (name.empty() || name == "HEAD")
    return std::nullopt;
  return std::string(name);
}

std::string default_branch(const std::string& dir) {
  const OpResult head = run_env(dir, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"});
  if (head.ok) {
    const std::string_view name = text::trim(head.output);
    if (name.starts_with(kOrigin) && name.size() > kOrigin.size())
      return std::string(name.substr(kOrigin.size()));
  }
  for (const auto& [ref, name] : {std::pair{"refs/heads/main", "main"},
                                  {"refs/remotes/origin/main", "main"},
                                  {"refs/heads/master", "master"},
                                  {"refs/remotes/origin/master", "master"}})
    if (ref_exists(dir, ref))
      return name;
  return "main";
}

std::string merge_target(const std::string& dir, const std::string& default_name) {
  if (ref_exists(dir, "refs/remotes/origin/" + default_name))
    return std::string(kOrigin) + default_name;
  return default_name;
}

bool has_remote_branch(const std::string& dir, const std::string& branch) {
  return ref_exists(dir, "refs/remotes/origin/" + branch);
}

std::optional<AheadBehind> ahead_behind(const std::string& dir) {
  const auto counts =
      left_right(run_env(dir, {"rev-list", "--left-right", "--count", "@{u}...HEAD"}));
  if (!counts)
    return std::nullopt;
  return AheadBehind{counts->second, counts->first};
}

std::optional<VsDefault> vs_default(const std::string& dir) {
  const std::string name = default_branch(dir);
  std::string base;
  if (ref_exists(dir, "refs/remotes/origin/" + name))
    base = std::string(kOrigin) + name;
  else if (ref_exists(dir, "refs/heads/" + name))
    base = name;
  else
    return std::nullopt;
  const auto counts =
      left_right(run_env(dir, {"rev-list", "--left-right", "--count", base + "...HEAD"}));
  if (!counts)
    return std::nullopt;
  return VsDefault{name, counts->second, counts->first};
}

bool rewritten_vs_upstream(const std::string& dir) {
  const auto behind = count_of(run_env(dir, {"rev-list", "--count", "HEAD..@{u}"}));
  const auto ahead = count_of(run_env(dir, {"rev-list", "--count", "@{u}..HEAD"}));
  if (!behind || !ahead || *behind == 0 || *ahead == 0)
    return false;
  const auto unmatched = count_of(run_env(
      dir, {"rev-list", "--count", "--cherry-pick", "--right-only", "--no-merges", "HEAD...@{u}"}));
  return unmatched == 0u;
}

bool merges_clean_into(const std::string& dir, const std::string& target,
                       const std::string& target_tree, const std::string& branch) {
  const OpResult r = run_env(dir, {"merge-tree", "--write-tree", target, branch});
  if (!r.ok)
    return false;
  const auto lines = text::lines(r.output);
  return !lines.empty() && text::trim(lines.front()) == target_tree;
}

bool is_merged_fast(const std::string& dir, const std::string& branch) {
  const auto target = target_for(dir, branch);
  return target && is_ancestor(dir, branch, *target);
}

bool is_merged(const std::string& dir, const std::string& branch) {
  const auto target = target_for(dir, branch);
  if (!target)
    return false;
  if (is_ancestor(dir, branch, *target))
    return true;
  const auto tree = tree_of(dir, *target);
  return tree && merges_clean_into(dir, *target, *tree, branch);
}

DefaultBranchFacts::DefaultBranchFacts(std::string dir)
    : dir_(std::move(dir)), default_(git_ops::default_branch(dir_)) {
  constexpr std::string_view kRemotes = "refs/remotes/origin/";
  // Names stay as git prints them, byte for byte, to match the branch names of HEADs.
  const auto listed =
      run_stdout(dir_, {"for-each-ref", "--format=%(refname)", std::string(kRemotes)});
  if (listed)
    for (std::string_view line : text::lines(*listed))
      if (line.starts_with(kRemotes) && line.size() > kRemotes.size())
        remote_.emplace(line.substr(kRemotes.size()));
  target_ = remote_.contains(default_) ? std::string(kOrigin) + default_ : default_;
}

bool DefaultBranchFacts::has_remote_branch(const std::string& branch) const {
  return remote_.contains(branch);
}

bool DefaultBranchFacts::is_merged(const std::string& dir, const std::string& branch) const {
  if (!may_be_merged(branch, default_))
    return false;
  if (is_ancestor(dir, branch, target_))
    return true;
  std::call_once(tree_once_, [this] { tree_ = tree_of(dir_, target_); });
  return tree_ && merges_clean_into(dir, target_, *tree_, branch);
}

std::vector<std::string> merged_refs(const std::string& dir) {
  const std::string name = default_branch(dir);
  const std::string target = merge_target(dir, name);
  std::vector<std::string> merged;

  // The target's commit and tree in one process; every answer below is keyed by ids, so a
  // branch that moves meanwhile is judged by the tip that was listed.
  const OpResult ids = run_env(dir, {"rev-parse", target + "^{commit}", target + "^{tree}"});
  const auto id_lines = text::lines(ids.output);
  if (!ids.ok || id_lines.size() < 2)
    return merged;
  const std::string target_id(text::trim(id_lines[0]));
  const std::string target_tree(text::trim(id_lines[1]));

  const auto tips = branch_tips(dir);
  if (!tips)
    return merged;
  MergeMemo& memo = merge_memo();
  std::vector<std::pair<const BranchTip*, Relation>> judged;
  // The ancestors of the target, listed once and only when some tip is new; when that
  // listing fails, ancestors still merge cleanly, as every other branch is tested.
  std::optional<std::optional<std::set<std::string>>> ancestors;
  const auto is_ancestor = [&](const std::string& id) -> std::optional<bool> {
    if (!ancestors)
      ancestors = ancestor_tips(dir, target_id);
    if (!*ancestors)
      return std::nullopt;
    return (*ancestors)->contains(id);
  };
  for (const BranchTip& tip : *tips) {
    if (excluded_from_merged(tip.name, name))
      continue;
    auto relation = memo.find(target_id, tip.id);
    if (!relation) {
      const auto ancestor = is_ancestor(tip.id);
      if (ancestor == true)
        relation = Relation::Ancestor;
      else if (merges_clean_into(dir, target_id, target_tree, tip.id))
        relation = Relation::MergesClean;
      else
        relation = Relation::NotMerged;
      if (ancestor.has_value())
        memo.store(target_id, tip.id, *relation);
    }
    judged.emplace_back(&tip, *relation);
  }
  for (const Relation wanted : {Relation::Ancestor, Relation::MergesClean})
    for (const auto& [tip, relation] : judged)
      if (relation == wanted)
        merged.push_back(tip->name);
  return merged;
}

} // namespace kelmo_core::git_ops
