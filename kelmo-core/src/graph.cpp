#include "kelmo_core/graph.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "gitlib.h"
#include "kelmo_core/text.h"

namespace kelmo_core::graph {
namespace {

constexpr std::string_view kAgentPrefix = "refs/kelmo/agent/";
constexpr std::string_view kOriginPrefix = "origin/";
// How far the walk may run past the limit while waiting for the current worktree's head.
constexpr std::size_t kHeadSlack = 2000;

struct OidHash {
  std::size_t operator()(const git_oid& id) const {
    std::size_t h;
    std::memcpy(&h, id.id, sizeof h); // object ids are already uniformly spread
    return h;
  }
};
struct OidEq {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};
using LabelMap = std::unordered_map<git_oid, std::vector<RefLabel>, OidHash, OidEq>;

// Writes the 40 hexadecimal digits of `id` into `out`.
void put_hex(std::string& out, const git_oid& id) {
  out.resize(GIT_OID_HEXSZ);
  git_oid_fmt(out.data(), &id);
}

// Labels and start points gathered from the references, before the walk.
struct Starts {
  LabelMap labels;
  std::vector<git_oid> ids;
};

// An agent checkpoint: labelled and walked only when its commit is recent enough.
void add_checkpoint(git_reference* ref, std::string_view session, std::int64_t since, Starts& out) {
  auto object = gitlib::make<gitlib::Object>(git_reference_peel, ref, GIT_OBJECT_ANY);
  if (!object || git_object_type(object->get()) != GIT_OBJECT_COMMIT)
    return;
  auto* commit = reinterpret_cast<git_commit*>(object->get());
  if (git_commit_time(commit) < since)
    return;
  const git_oid& id = *git_object_id(object->get());
  std::string name = "claude · ";
  name += text::first_chars(session, 8);
  out.labels[id].push_back({std::move(name), RefKind::AgentCheckpoint});
  out.ids.push_back(id);
}

std::optional<RefKind> kind_of(git_reference* ref) {
  if (git_reference_is_branch(ref))
    return RefKind::LocalBranch;
  if (git_reference_is_remote(ref))
    return RefKind::RemoteBranch;
  if (git_reference_is_tag(ref))
    return RefKind::Tag;
  return std::nullopt; // notes, stash, worktree-private and other namespaces
}

void add_reference(git_reference* ref, const std::vector<std::string>& branches, bool agents,
                   std::int64_t since, Starts& out) {
  const std::string_view full = git_reference_name(ref);
  const std::string name = gitlib::shorten_ref(full);
  if (name == "HEAD" || name.ends_with("/HEAD"))
    return;
  if (full.starts_with(kAgentPrefix)) {
    if (agents && branches.empty())
      add_checkpoint(ref, full.substr(kAgentPrefix.size()), since, out);
    return;
  }
  const auto kind = kind_of(ref);
  if (!kind)
    return;
  auto object = gitlib::make<gitlib::Object>(git_reference_peel, ref, GIT_OBJECT_ANY);
  if (!object)
    return;
  const git_oid& id = *git_object_id(object->get());
  const bool starts =
      *kind != RefKind::Tag &&
      (branches.empty() || std::find(branches.begin(), branches.end(), name) != branches.end());
  out.labels[id].push_back({name, *kind});
  if (starts)
    out.ids.push_back(id);
}

Starts collect_starts(git_repository* repo, const std::vector<std::string>& branches, bool agents,
                      std::int64_t since) {
  Starts out;
  // A listing that cannot start, or breaks off, only costs labels and start points.
  if (auto it = gitlib::make<gitlib::ReferenceIterator>(git_reference_iterator_new, repo)) {
    git_reference* raw = nullptr;
    while (git_reference_next(&raw, it->get()) == 0) {
      gitlib::Reference ref(raw);
      add_reference(ref.get(), branches, agents, since, out);
    }
  }
  git_oid head;
  if (branches.empty() && git_reference_name_to_id(&head, repo, "HEAD") == 0)
    out.ids.push_back(head);
  std::sort(out.ids.begin(), out.ids.end(),
            [](const git_oid& a, const git_oid& b) { return git_oid_cmp(&a, &b) < 0; });
  out.ids.erase(std::unique(out.ids.begin(), out.ids.end(), OidEq{}), out.ids.end());
  return out;
}

// Labels of one commit: local branches, remote branches, tags, checkpoints, each by name;
// an "origin/" branch at the same commit as its local twin is folded into the twin.
std::vector<RefLabel> ordered_labels(std::vector<RefLabel> labels) {
  std::sort(labels.begin(), labels.end(), [](const RefLabel& a, const RefLabel& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
  });
  std::vector<RefLabel> kept;
  kept.reserve(labels.size());
  for (RefLabel& label : labels) {
    if (label.kind == RefKind::RemoteBranch && label.name.size() > kOriginPrefix.size() &&
        label.name.starts_with(kOriginPrefix)) {
      const std::string_view local = std::string_view(label.name).substr(kOriginPrefix.size());
      auto twin = std::find_if(kept.begin(), kept.end(), [&](const RefLabel& k) {
        return k.kind == RefKind::LocalBranch && k.name == local;
      });
      if (twin != kept.end()) {
        twin->on_origin = true;
        continue;
      }
    }
    kept.push_back(std::move(label));
  }
  return kept;
}

bool is_blank(std::string_view line) {
  return text::trim(line).empty();
}

// The message as the graph shows it: the title (up to the first blank line) and, when the
// rest holds anything but white space, an empty line and that rest.
std::string shape_message(std::string_view raw) {
  std::string_view title = raw;
  std::string_view body;
  for (std::size_t start = 0; start < raw.size();) {
    const std::size_t nl = raw.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? raw.size() : nl;
    if (start > 0 && is_blank(raw.substr(start, end - start))) {
      title = raw.substr(0, start - 1);
      body = nl == std::string_view::npos ? std::string_view() : raw.substr(nl + 1);
      break;
    }
    start = end + 1;
  }
  if (is_blank(body))
    return std::string(text::trim(title));
  return fmt::format("{}\n\n{}", text::trim_end(title), text::trim_end(body));
}

std::string first_line(std::string_view message) {
  const std::string_view line = message.substr(0, message.find('\n'));
  return std::string(text::trim(line));
}

CommitNode node_of(git_commit* commit) {
  CommitNode node;
  put_hex(node.id, *git_commit_id(commit));
  node.parents.resize(git_commit_parentcount(commit));
  for (unsigned i = 0; i < node.parents.size(); ++i)
    put_hex(node.parents[i], *git_commit_parent_id(commit, i));
  const char* raw = git_commit_message(commit);
  node.message = shape_message(text::utf8_lossy(raw ? raw : ""));
  node.subject = first_line(node.message);
  if (const git_signature* who = git_commit_author(commit); who && who->name)
    node.author = text::utf8_lossy(who->name);
  node.time = git_commit_time(commit);
  return node;
}

// Lane state of the layout: each lane free or waiting for the dense number of a commit.
using Lanes = std::vector<std::optional<std::uint32_t>>;

// The lowest free lane, or a new one at the end.
std::size_t free_lane(Lanes& lanes) {
  const auto free = std::find(lanes.begin(), lanes.end(), std::nullopt);
  if (free != lanes.end())
    return static_cast<std::size_t>(free - lanes.begin());
  lanes.emplace_back();
  return lanes.size() - 1;
}

// Commit ids as dense numbers, the listed commits first: the layout then compares integers.
// Parents missing from the list get numbers past its end.
struct DenseIds {
  std::vector<std::uint32_t> self;          // per listed commit
  std::vector<std::uint32_t> parents;       // every commit's parents, one after another
  std::vector<std::uint32_t> parents_start; // where commit i's parents begin; one extra entry
};

DenseIds dense_ids(std::span<const CommitNode> commits) {
  DenseIds out;
  std::unordered_map<std::string_view, std::uint32_t> numbers;
  numbers.reserve(commits.size() * 2);
  auto number = [&](std::string_view id) {
    return numbers.try_emplace(id, static_cast<std::uint32_t>(numbers.size())).first->second;
  };
  out.self.reserve(commits.size());
  for (const CommitNode& c : commits)
    out.self.push_back(number(c.id));
  out.parents_start.reserve(commits.size() + 1);
  for (const CommitNode& c : commits) {
    out.parents_start.push_back(static_cast<std::uint32_t>(out.parents.size()));
    for (const std::string& p : c.parents)
      out.parents.push_back(number(p));
  }
  out.parents_start.push_back(static_cast<std::uint32_t>(out.parents.size()));
  return out;
}

} // namespace

std::vector<GraphRow> layout(std::span<const CommitNode> commits) {
  const DenseIds ids = dense_ids(commits);
  std::vector<GraphRow> rows;
  rows.reserve(commits.size());
  Lanes lanes;
  Lanes upper;
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const std::uint32_t me = ids.self[i];
    const std::span<const std::uint32_t> parents(ids.parents.data() + ids.parents_start[i],
                                                 ids.parents.data() + ids.parents_start[i + 1]);
    upper.assign(lanes.begin(), lanes.end());

    const auto first_match = std::find(upper.begin(), upper.end(), me);
    const std::size_t lane = first_match != upper.end()
                                 ? static_cast<std::size_t>(first_match - upper.begin())
                                 : free_lane(lanes);

    GraphRow row;
    const auto busy = static_cast<std::size_t>(
        std::count_if(upper.begin(), upper.end(), [](const auto& w) { return w.has_value(); }));
    row.edges.reserve(2 * busy + parents.size());
    for (std::size_t k = 0; k < upper.size(); ++k)
      if (upper[k])
        row.edges.push_back({k, *upper[k] == me ? lane : k, k, 0.0f, 0.5f});
    for (std::size_t k = 0; k < upper.size(); ++k)
      if (k != lane && upper[k] == me)
        lanes[k].reset();

    if (parents.empty()) {
      lanes[lane].reset();
    } else {
      // The first parent keeps the commit's lane even when another lane waits for it too.
      lanes[lane] = parents[0];
      row.edges.push_back({lane, lane, lane, 0.5f, 1.0f});
      for (std::uint32_t parent : parents.subspan(1)) {
        const auto waiting = std::find(lanes.begin(), lanes.end(), parent);
        std::size_t to = static_cast<std::size_t>(waiting - lanes.begin());
        if (waiting == lanes.end()) {
          to = free_lane(lanes);
          lanes[to] = parent;
        }
        row.edges.push_back({lane, to, to, 0.5f, 1.0f});
      }
    }
    for (std::size_t k = 0; k < upper.size(); ++k)
      if (k != lane && upper[k] && lanes[k] == upper[k])
        row.edges.push_back({k, k, k, 0.5f, 1.0f});
    while (!lanes.empty() && !lanes.back())
      lanes.pop_back();

    row.lane = row.color = lane;
    std::size_t widest = lane;
    for (const GraphEdge& e : row.edges)
      widest = std::max({widest, e.from, e.to});
    row.width = widest + 1;
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::vector<CommitNode>> load_graph_filtered(const std::filesystem::path& folder,
                                                    std::size_t limit,
                                                    const std::vector<std::string>& branches,
                                                    std::optional<std::string_view> head,
                                                    bool agents, std::int64_t since) {
  auto repo = gitlib::open_exact(folder);
  if (!repo)
    return std::move(repo).error();
  Starts starts = collect_starts(repo->get(), branches, agents, since);

  auto walk = gitlib::make<gitlib::Revwalk>(git_revwalk_new, repo->get());
  if (!walk)
    return std::move(walk).error();
  // Time order alone keeps the walk incremental: a topological pass would read the whole
  // history before the first commit comes out.
  if (const int rc = git_revwalk_sorting(walk->get(), GIT_SORT_TIME); rc < 0)
    return gitlib::last_error(rc);
  for (const git_oid& id : starts.ids)
    if (const int rc = git_revwalk_push(walk->get(), &id); rc < 0)
      return gitlib::last_error(rc);

  const std::string_view wanted = head.value_or(std::string_view());
  bool head_reached = wanted.empty();
  const std::size_t cap = limit > std::numeric_limits<std::size_t>::max() - kHeadSlack
                              ? std::numeric_limits<std::size_t>::max()
                              : limit + kHeadSlack;
  std::vector<CommitNode> nodes;
  nodes.reserve(std::min(limit, std::size_t{1} << 16));
  for (;;) {
    git_oid id;
    const int rc = git_revwalk_next(&id, walk->get());
    if (rc == GIT_ITEROVER)
      break;
    if (rc < 0)
      return gitlib::last_error(rc);
    if (nodes.size() >= limit && (nodes.size() >= cap || head_reached))
      break;
    auto commit = gitlib::make<gitlib::Commit>(git_commit_lookup, repo->get(), &id);
    if (!commit)
      return std::move(commit).error();
    CommitNode node = node_of(commit->get());
    if (!head_reached && node.id.starts_with(wanted))
      head_reached = true;
    if (auto found = starts.labels.find(id); found != starts.labels.end())
      node.labels = ordered_labels(found->second);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

} // namespace kelmo_core::graph
