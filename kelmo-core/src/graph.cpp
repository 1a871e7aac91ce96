#include "kelmo_core/graph.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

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

// The id of the object `ref` finally points at (an annotated tag's commit); none when it
// cannot be read. Only an annotated tag is read whole: for any other target the type in the
// object's header suffices, which spares reading thousands of commits just to label them.
std::optional<git_oid> final_id(git_reference* ref, git_odb* odb) {
  auto resolved = gitlib::make<gitlib::Reference>(git_reference_resolve, ref);
  if (!resolved)
    return std::nullopt;
  const git_oid* target = git_reference_target(resolved->get());
  std::size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (!target || git_odb_read_header(&size, &type, odb, target) < 0)
    return std::nullopt;
  if (type != GIT_OBJECT_TAG)
    return *target;
  auto object = gitlib::make<gitlib::Object>(git_reference_peel, resolved->get(), GIT_OBJECT_ANY);
  if (!object)
    return std::nullopt;
  return *git_object_id(object->get());
}

void add_reference(git_reference* ref, git_odb* odb, const std::vector<std::string>& branches,
                   bool agents, std::int64_t since, Starts& out) {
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
  const std::optional<git_oid> id = final_id(ref, odb);
  if (!id)
    return;
  const bool starts =
      *kind != RefKind::Tag &&
      (branches.empty() || std::find(branches.begin(), branches.end(), name) != branches.end());
  out.labels[*id].push_back({name, *kind});
  if (starts)
    out.ids.push_back(*id);
}

Starts collect_starts(git_repository* repo, const std::vector<std::string>& branches, bool agents,
                      std::int64_t since) {
  Starts out;
  // A listing that cannot start, or breaks off, only costs labels and start points.
  auto odb = gitlib::make<gitlib::Odb>(git_repository_odb, repo);
  auto it = gitlib::make<gitlib::ReferenceIterator>(git_reference_iterator_new, repo);
  if (odb && it) {
    git_reference* raw = nullptr;
    while (git_reference_next(&raw, it->get()) == 0) {
      gitlib::Reference ref(raw);
      add_reference(ref.get(), odb->get(), branches, agents, since, out);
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

// The commit walk: newest committer time first, each commit once. It reads a commit only
// when a child of it is taken, so a page costs what it shows, not the whole history (the
// library's own sorted walk reads every reachable commit before giving the first). Commits
// of equal time come in the order they were queued.
class Walk {
public:
  explicit Walk(git_repository* repo) : repo_(repo) {}

  // Queues the commit `id` unless it was queued before; fails when it cannot be read.
  Result<void> push(const git_oid& id) {
    if (!seen_.insert(id).second)
      return ok();
    auto commit = gitlib::make<gitlib::Commit>(git_commit_lookup, repo_, &id);
    if (!commit)
      return std::move(commit).error();
    const std::int64_t time = git_commit_time(commit->get());
    queue_.push_back({time, order_++, std::move(*commit)});
    std::push_heap(queue_.begin(), queue_.end(), later);
    return ok();
  }

  // The newest queued commit, taken off the queue; none when the walk is over.
  std::optional<gitlib::Commit> next() {
    if (queue_.empty())
      return std::nullopt;
    std::pop_heap(queue_.begin(), queue_.end(), later);
    gitlib::Commit commit = std::move(queue_.back().commit);
    queue_.pop_back();
    return commit;
  }

private:
  struct Queued {
    std::int64_t time;
    std::uint64_t order;
    gitlib::Commit commit;
  };
  // Heap order: the top is the newest, and among equal times the first queued.
  static bool later(const Queued& a, const Queued& b) {
    return a.time != b.time ? a.time < b.time : a.order > b.order;
  }

  git_repository* repo_;
  std::unordered_set<git_oid, OidHash, OidEq> seen_;
  std::vector<Queued> queue_;
  std::uint64_t order_ = 0;
};

// Lane state of the layout: each lane free or waiting for the dense number of a commit.
using Lanes = std::vector<std::optional<std::uint32_t>>;

// The lowest free lane, or a new one at the end.
std::uint32_t free_lane(Lanes& lanes) {
  const auto free = std::find(lanes.begin(), lanes.end(), std::nullopt);
  if (free != lanes.end())
    return static_cast<std::uint32_t>(free - lanes.begin());
  lanes.emplace_back();
  return static_cast<std::uint32_t>(lanes.size() - 1);
}

// Numbers commit ids densely in the order first seen, so that the layout compares
// integers. Open addressing over a table at most half full; a slot keeps half of the id's
// hash beside its number, so that only a probable match reads the id's text.
class IdNumbers {
public:
  explicit IdNumbers(std::size_t expected) { rehash(expected); }

  static std::uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

  // The number of `id`, whose hash is `h`; a new one when the id is new.
  std::uint32_t number(std::string_view id, std::uint64_t h) {
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.number == kEmpty) {
        const auto number = static_cast<std::uint32_t>(ids_.size());
        slot = {number, tag};
        ids_.push_back(id);
        if (2 * ids_.size() > slots_.size())
          rehash(ids_.size());
        return number;
      }
      if (slot.tag == tag && ids_[slot.number] == id)
        return slot.number;
    }
  }

private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint32_t number; // index into ids_, or kEmpty
    std::uint32_t tag;    // high half of the id's hash
  };

  // A table a quarter full with `count` ids, the ids numbered so far moved in.
  void rehash(std::size_t count) {
    std::size_t size = 16;
    while (size < 4 * count)
      size <<= 1;
    slots_.assign(size, Slot{kEmpty, 0});
    const std::size_t mask = size - 1;
    for (std::uint32_t n = 0; n < ids_.size(); ++n) {
      const std::uint64_t h = hash(ids_[n]);
      std::size_t i = h & mask;
      while (slots_[i].number != kEmpty)
        i = (i + 1) & mask;
      slots_[i] = {n, static_cast<std::uint32_t>(h >> 32)};
    }
    ids_.reserve(2 * count);
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> ids_;
};

// The commits' ids and parents as dense numbers, the listed commits first; parents missing
// from the list get numbers of their own.
struct DenseIds {
  std::vector<std::uint32_t> self;          // per listed commit
  std::vector<std::uint32_t> parents;       // every commit's parents, one after another
  std::vector<std::uint32_t> parents_start; // where commit i's parents begin; one extra entry
};

DenseIds dense_ids(std::span<const CommitNode> commits) {
  // A parent is most often one of the next few listed commits: comparing hashes with those
  // reads memory in order, where the table reads it at random.
  constexpr std::size_t kNear = 32;
  IdNumbers numbers(commits.size());
  DenseIds out;
  std::vector<std::uint64_t> hashes;
  hashes.reserve(commits.size());
  out.self.reserve(commits.size());
  for (const CommitNode& c : commits) {
    hashes.push_back(IdNumbers::hash(c.id));
    out.self.push_back(numbers.number(c.id, hashes.back()));
  }
  out.parents_start.reserve(commits.size() + 1);
  for (std::size_t i = 0; i < commits.size(); ++i) {
    out.parents_start.push_back(static_cast<std::uint32_t>(out.parents.size()));
    const std::size_t end = std::min(commits.size(), i + 1 + kNear);
    for (const std::string& p : commits[i].parents) {
      const std::uint64_t h = IdNumbers::hash(p);
      std::size_t j = i + 1;
      while (j < end && (hashes[j] != h || commits[j].id != p))
        ++j;
      out.parents.push_back(j < end ? out.self[j] : numbers.number(p, h));
    }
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
    const auto top = static_cast<std::uint32_t>(upper.size());

    const auto first_match = std::find(upper.begin(), upper.end(), me);
    const std::uint32_t lane = first_match != upper.end()
                                   ? static_cast<std::uint32_t>(first_match - upper.begin())
                                   : free_lane(lanes);

    GraphRow row;
    row.lane = row.color = lane;
    std::uint32_t widest = lane;
    auto add = [&](std::uint32_t from, std::uint32_t to, std::uint32_t color, float y0) {
      row.edges.push_back({from, to, color, y0, y0 + 0.5f});
      widest = std::max({widest, from, to});
    };
    const auto busy = std::count_if(upper.begin(), upper.end(),
                                    [](const auto& waits) { return waits.has_value(); });
    row.edges.reserve(2 * static_cast<std::size_t>(busy) + parents.size());

    for (std::uint32_t k = 0; k < top; ++k)
      if (upper[k])
        add(k, *upper[k] == me ? lane : k, k, 0.0f);
    for (std::uint32_t k = 0; k < top; ++k)
      if (k != lane && upper[k] == me)
        lanes[k].reset();

    if (parents.empty()) {
      lanes[lane].reset();
    } else {
      // The first parent keeps the commit's lane even when another lane waits for it too.
      lanes[lane] = parents[0];
      add(lane, lane, lane, 0.5f);
      for (std::uint32_t parent : parents.subspan(1)) {
        const auto waiting = std::find(lanes.begin(), lanes.end(), parent);
        auto to = static_cast<std::uint32_t>(waiting - lanes.begin());
        if (waiting == lanes.end()) {
          to = free_lane(lanes);
          lanes[to] = parent;
        }
        add(lane, to, to, 0.5f);
      }
    }
    for (std::uint32_t k = 0; k < top; ++k)
      if (k != lane && upper[k] && lanes[k] == upper[k])
        add(k, k, k, 0.5f);
    while (!lanes.empty() && !lanes.back())
      lanes.pop_back();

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

  // The walk cannot start when a start point is no readable commit.
  Walk walk(repo->get());
  for (const git_oid& id : starts.ids)
    if (auto pushed = walk.push(id); !pushed)
      return std::move(pushed).error();

  const std::string_view wanted = head.value_or(std::string_view());
  bool head_reached = wanted.empty();
  const std::size_t cap = limit > std::numeric_limits<std::size_t>::max() - kHeadSlack
                              ? std::numeric_limits<std::size_t>::max()
                              : limit + kHeadSlack;
  std::vector<CommitNode> nodes;
  nodes.reserve(std::min(limit, std::size_t{1} << 16));
  while (auto commit = walk.next()) {
    if (nodes.size() >= limit && (nodes.size() >= cap || head_reached))
      break;
    CommitNode node = node_of(commit->get());
    for (unsigned i = 0; i < git_commit_parentcount(commit->get()); ++i)
      if (auto pushed = walk.push(*git_commit_parent_id(commit->get(), i)); !pushed)
        return std::move(pushed).error();
    if (!head_reached && node.id.starts_with(wanted))
      head_reached = true;
    if (auto found = starts.labels.find(*git_commit_id(commit->get()));
        found != starts.labels.end())
      node.labels = ordered_labels(found->second);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

} // namespace kelmo_core::graph
