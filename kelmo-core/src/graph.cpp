#include "kelmo_core/graph.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include <git2/sys/odb_backend.h>

#include "commit_graph_file.h"
#include "gitlib.h"
#include "keel/text.h"
#include "pack_commits.h"

namespace kelmo_core::graph {
using keel::ok;
using keel::Result;
namespace text = keel::text;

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

// Numbers by commit id, for the commits of a walk read from the objects: open addressing
// over a table at most half full, the ids kept in the slots, so that a lookup mostly reads
// one slot where a node-based map reads a bucket and then a node.
class OidKeys {
public:
  // The number of `id`; none when it has none.
  std::optional<std::uint32_t> find(const git_oid& id) const {
    if (slots_.empty())
      return std::nullopt;
    const Slot& slot = slots_[slot_of(slots_, id)];
    return slot.key == kEmpty ? std::nullopt : std::optional(slot.key);
  }
  // Gives the new id `id` the number `key`.
  void insert(const git_oid& id, std::uint32_t key) {
    if (2 * (count_ + 1) > slots_.size())
      grow();
    slots_[slot_of(slots_, id)] = {id, key};
    ++count_;
  }

private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    git_oid id;
    std::uint32_t key = kEmpty;
  };

  // The slot of `id`, or the empty one where it goes.
  static std::size_t slot_of(const std::vector<Slot>& slots, const git_oid& id) {
    const std::size_t mask = slots.size() - 1;
    const std::size_t start = OidHash{}(id);
    for (std::size_t i = start & mask;; i = (i + 1) & mask)
      if (slots[i].key == kEmpty || git_oid_equal(&slots[i].id, &id))
        return i;
  }

  void grow() {
    std::vector<Slot> bigger(slots_.empty() ? 1024 : 2 * slots_.size());
    for (const Slot& slot : slots_)
      if (slot.key != kEmpty)
        bigger[slot_of(bigger, slot.id)] = slot;
    slots_ = std::move(bigger);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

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

using commit_graph_file::CommitGraph;

// The commit a direct reference names, when the commit-graph files cover it: known to be a
// commit without reading anything.
std::optional<std::uint32_t> covered_target(git_reference* ref, const CommitGraph* graph) {
  if (!graph || git_reference_type(ref) != GIT_REFERENCE_DIRECT)
    return std::nullopt;
  const git_oid* target = git_reference_target(ref);
  return target ? graph->find(*target) : std::nullopt;
}

// An agent checkpoint: labelled and walked only when its commit is recent enough.
void add_checkpoint(git_reference* ref, std::string_view session, std::int64_t since,
                    const CommitGraph* graph, Starts& out) {
  git_oid id;
  std::optional<std::int64_t> time;
  if (auto pos = covered_target(ref, graph)) {
    id = *git_reference_target(ref);
    time = graph->time(*pos);
  }
  if (!time) {
    auto object = gitlib::make<gitlib::Object>(git_reference_peel, ref, GIT_OBJECT_ANY);
    if (!object || git_object_type(object->get()) != GIT_OBJECT_COMMIT)
      return;
    time = git_commit_time(reinterpret_cast<git_commit*>(object->get()));
    id = *git_object_id(object->get());
  }
  if (*time < since)
    return;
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
// cannot be read. Labels need no more than that id, which spares reading thousands of
// objects just to label them (a label on a commit that is not there is never shown): a
// commit the commit-graph files cover needs no reading, nor an annotated tag whose peeled
// id the packed references keep; any other target needs the type in its object's header,
// and the tags of a chain of annotated tags are read, but not what the last one names.
std::optional<git_oid> final_id(git_reference* ref, git_odb* odb, git_repository* repo,
                                const CommitGraph* graph) {
  std::optional<gitlib::Reference> resolved;
  if (git_reference_type(ref) != GIT_REFERENCE_DIRECT) {
    auto r = gitlib::make<gitlib::Reference>(git_reference_resolve, ref);
    if (!r)
      return std::nullopt;
    resolved = std::move(*r);
    ref = resolved->get();
  }
  const git_oid* target = git_reference_target(ref);
  if (!target)
    return std::nullopt;
  if (graph && graph->find(*target))
    return *target;
  if (const git_oid* peeled = git_reference_target_peel(ref))
    return *peeled;
  std::size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (git_odb_read_header(&size, &type, odb, target) < 0)
    return std::nullopt;
  git_oid id = *target;
  // A chain of tags is followed to its end; one longer than this is no real one.
  for (int depth = 0; type == GIT_OBJECT_TAG && depth < 64; ++depth) {
    auto tag = gitlib::make<gitlib::Tag>(git_tag_lookup, repo, &id);
    if (!tag)
      return std::nullopt;
    id = *git_tag_target_id(tag->get());
    type = git_tag_target_type(tag->get());
  }
  if (type == GIT_OBJECT_TAG)
    return std::nullopt;
  return id;
}

void add_reference(git_reference* ref, git_odb* odb, git_repository* repo, const CommitGraph* graph,
                   const std::vector<std::string>& branches, bool agents, std::int64_t since,
                   Starts& out) {
  const std::string_view full = git_reference_name(ref);
  const std::string name = gitlib::shorten_ref(full);
  if (name == "HEAD" || name.ends_with("/HEAD"))
    return;
  if (full.starts_with(kAgentPrefix)) {
    if (agents && branches.empty())
      add_checkpoint(ref, full.substr(kAgentPrefix.size()), since, graph, out);
    return;
  }
  const auto kind = kind_of(ref);
  if (!kind)
    return;
  const std::optional<git_oid> id = final_id(ref, odb, repo, graph);
  if (!id)
    return;
  const bool starts =
      *kind != RefKind::Tag &&
      (branches.empty() || std::find(branches.begin(), branches.end(), name) != branches.end());
  out.labels[*id].push_back({name, *kind});
  if (starts)
    out.ids.push_back(*id);
}

Starts collect_starts(git_repository* repo, const CommitGraph* graph,
                      const std::vector<std::string>& branches, bool agents, std::int64_t since) {
  Starts out;
  // A listing that cannot start, or breaks off, only costs labels and start points.
  auto odb = gitlib::make<gitlib::Odb>(git_repository_odb, repo);
  auto it = gitlib::make<gitlib::ReferenceIterator>(git_reference_iterator_new, repo);
  if (odb && it) {
    git_reference* raw = nullptr;
    while (git_reference_next(&raw, it->get()) == 0) {
      gitlib::Reference ref(raw);
      add_reference(ref.get(), odb->get(), repo, graph, branches, agents, since, out);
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

// Commits the walk inflated whole from a pack, by id, until their texts are read: the walk's
// repository reads them from here first, as a backend of its object database, so that a row's
// texts do not look its commit up and inflate it in its pack a second time. A commit is
// handed out once and then dropped: each row's texts are read once.
using KeptCommits = std::unordered_map<git_oid, std::string, OidHash, OidEq>;

// Higher than the backends libgit2 adds for loose and packed objects, which come next.
constexpr int kKeptPriority = 100;

struct KeptBackend {
  git_odb_backend base; // first: libgit2 hands back a pointer to it
  KeptCommits* kept;
};

int read_kept(void** data, std::size_t* size, git_object_t* type, git_odb_backend* backend,
              const git_oid* id) {
  KeptCommits& kept = *reinterpret_cast<KeptBackend*>(backend)->kept;
  const auto found = kept.find(*id);
  if (found == kept.end())
    return GIT_ENOTFOUND;
  void* bytes = git_odb_backend_data_alloc(backend, found->second.size());
  if (!bytes)
    return -1;
  std::memcpy(bytes, found->second.data(), found->second.size());
  *data = bytes;
  *size = found->second.size();
  *type = GIT_OBJECT_COMMIT;
  kept.erase(found);
  return 0;
}

void free_kept(git_odb_backend* backend) {
  auto* self = reinterpret_cast<KeptBackend*>(backend);
  delete self->kept;
  delete self;
}

// The store `repo` now reads commits from first, owned by its object database; none when
// it cannot have one, and the walk then keeps nothing.
KeptCommits* keep_commits(git_repository* repo) {
  auto odb = gitlib::make<gitlib::Odb>(git_repository_odb, repo);
  if (!odb)
    return nullptr;
  auto* backend = new KeptBackend{};
  if (git_odb_init_backend(&backend->base, GIT_ODB_BACKEND_VERSION) < 0) {
    delete backend;
    return nullptr;
  }
  backend->base.read = read_kept;
  backend->base.free = free_kept;
  backend->kept = new KeptCommits();
  if (git_odb_add_backend(odb->get(), &backend->base, kKeptPriority) < 0) {
    free_kept(&backend->base);
    return nullptr;
  }
  return backend->kept;
}

// The commit walk: newest committer time first, each commit once. A commit is queued when a
// child of it is taken (or it is a start point), so a page costs what it shows, not the
// whole history; commits of equal time come in the order they were queued.
//
// Commits are keys: a commit covered by the commit-graph files is its number there, and its
// parents and time come from the files; any other commit is read from the objects once and
// numbered after them.
class Walk {
public:
  // With `kept`, the commits it reads whole from packs go there for their texts.
  Walk(git_repository* repo, std::optional<CommitGraph> graph, KeptCommits* kept)
      : repo_(repo), graph_(std::move(graph)), covered_(graph_ ? graph_->size() : 0),
        state_(covered_, kUnseen), packs_(gitlib::commondir(repo)), kept_(kept) {}

  // Queues the commit `id` unless it was queued before; fails when it must be read and
  // cannot be.
  Result<void> push(const git_oid& id) {
    auto key = key_of(id);
    if (!key)
      return std::move(key).error();
    return queue(*key);
  }

  struct Taken {
    std::uint32_t key;
    std::int64_t time;
  };
  // The newest queued commit, taken off the queue; none when the walk is over.
  std::optional<Taken> next() {
    if (heap_.empty())
      return std::nullopt;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const Taken taken{heap_.back().key, heap_.back().time};
    heap_.pop_back();
    return taken;
  }

  // Queues the parents of `key` in their order; their keys replace `parents`.
  Result<void> push_parents(std::uint32_t key, std::vector<std::uint32_t>& parents) {
    if (key < covered_ && graph_->parents(key, parents)) {
      for (std::uint32_t p : parents)
        if (auto queued = queue(p); !queued)
          return queued;
      return ok();
    }
    // A commit read from the objects, or one whose parents the files give wrongly.
    parents.clear();
    std::vector<git_oid> ids;
    if (key < covered_) {
      auto commit = lookup(graph_->id(key));
      if (!commit)
        return std::move(commit).error();
      for (unsigned i = 0; i < git_commit_parentcount(commit->get()); ++i)
        ids.push_back(*git_commit_parent_id(commit->get(), i));
    } else {
      const Read& read = read_[key - covered_];
      ids.assign(read_parents_.begin() + read.parents_begin,
                 read_parents_.begin() + read.parents_end);
    }
    for (const git_oid& id : ids) {
      auto p = key_of(id);
      if (!p)
        return std::move(p).error();
      if (auto queued = queue(*p); !queued)
        return queued;
      parents.push_back(*p);
    }
    return ok();
  }

  git_oid id(std::uint32_t key) const {
    return key < covered_ ? graph_->id(key) : read_[key - covered_].id;
  }

  // Per key: kUnseen, kQueued, or what the caller put there once the commit was taken.
  std::uint32_t& state(std::uint32_t key) { return state_[key]; }

  static constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t kQueued = kUnseen - 1;

private:
  // A commit read from the objects: its id, time and parents.
  struct Read {
    git_oid id;
    std::int64_t time;
    std::uint32_t parents_begin, parents_end; // into read_parents_
  };
  struct Queued {
    std::int64_t time;
    std::uint64_t order;
    std::uint32_t key;
  };
  // Heap order: the top is the newest, and among equal times the first queued.
  static bool later(const Queued& a, const Queued& b) {
    return a.time != b.time ? a.time < b.time : a.order > b.order;
  }

  Result<gitlib::Commit> lookup(const git_oid& id) {
    return gitlib::make<gitlib::Commit>(git_commit_lookup, repo_, &id);
  }

  // The key of commit `id`, reading the commit when the files do not cover it.
  Result<std::uint32_t> key_of(const git_oid& id) {
    if (graph_)
      if (auto pos = graph_->find(id))
        return *pos;
    if (auto known = read_keys_.find(id))
      return *known;
    Read read{id, 0, std::uint32_t(read_parents_.size()), 0};
    if (auto time = packs_.read(id, pack_parents_, kept_ ? &whole_ : nullptr)) {
      read.time = *time;
      read_parents_.insert(read_parents_.end(), pack_parents_.begin(), pack_parents_.end());
      if (kept_ && !whole_.empty())
        kept_->emplace(id, std::move(whole_));
    } else {
      auto commit = lookup(id);
      if (!commit)
        return std::move(commit).error();
      read.time = git_commit_time(commit->get());
      for (unsigned i = 0; i < git_commit_parentcount(commit->get()); ++i)
        read_parents_.push_back(*git_commit_parent_id(commit->get(), i));
    }
    read.parents_end = std::uint32_t(read_parents_.size());
    const auto key = std::uint32_t(covered_ + read_.size());
    read_.push_back(read);
    state_.push_back(kUnseen);
    read_keys_.insert(id, key);
    return key;
  }

  Result<void> queue(std::uint32_t key) {
    if (state_[key] != kUnseen)
      return ok();
    std::int64_t time = 0;
    if (key >= covered_) {
      time = read_[key - covered_].time;
    } else if (auto t = graph_->time(key)) {
      time = *t;
    } else {
      // A time the files may keep wrongly: the commit's own.
      auto commit = lookup(graph_->id(key));
      if (!commit)
        return std::move(commit).error();
      time = git_commit_time(commit->get());
    }
    state_[key] = kQueued;
    heap_.push_back({time, order_++, key});
    std::push_heap(heap_.begin(), heap_.end(), later);
    return ok();
  }

  git_repository* repo_;
  std::optional<CommitGraph> graph_;
  std::uint32_t covered_;
  std::vector<std::uint32_t> state_;
  std::vector<Read> read_;
  std::vector<git_oid> read_parents_;
  OidKeys read_keys_;
  pack_commits::PackCommits packs_;
  std::vector<git_oid> pack_parents_; // of the commit being read
  KeptCommits* kept_;                 // owned by the repository's object database
  std::string whole_;                 // the bytes of the commit being read
  std::vector<Queued> heap_;
  std::uint64_t order_ = 0;
};

// The lane of a commit id: a lane waits for the number of a commit, or is free.
constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();

// The lowest free lane, or a new one at the end.
std::uint32_t free_lane(std::vector<std::uint32_t>& lanes) {
  const auto free = std::find(lanes.begin(), lanes.end(), kFree);
  if (free != lanes.end())
    return static_cast<std::uint32_t>(free - lanes.begin());
  lanes.push_back(kFree);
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

// The commits' ids and parents as dense numbers; parents missing from the list get numbers
// of their own.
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

// ---- the commit list ----

struct CommitList::Impl {
  gitlib::Repo repo;
  LabelMap labels;
  std::vector<git_oid> ids;
  std::vector<std::int64_t> times;
  std::vector<std::uint32_t> parents;       // dense numbers, one commit after another
  std::vector<std::uint32_t> parents_start; // one extra entry at the end
};

CommitList::CommitList(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CommitList::CommitList(CommitList&&) noexcept = default;
CommitList& CommitList::operator=(CommitList&&) noexcept = default;
CommitList::~CommitList() = default;

std::size_t CommitList::size() const {
  return impl_->ids.size();
}

std::string CommitList::id(std::size_t row) const {
  std::string out;
  put_hex(out, impl_->ids.at(row));
  return out;
}

std::int64_t CommitList::time(std::size_t row) const {
  return impl_->times.at(row);
}

std::span<const std::uint32_t> CommitList::parents(std::size_t row) const {
  const auto& starts = impl_->parents_start;
  return std::span(impl_->parents).subspan(starts.at(row), starts[row + 1] - starts[row]);
}

namespace {

// The nodes of rows [first, first + count) of `list`, as CommitList::nodes gives them.
Result<std::vector<CommitNode>> nodes_of(const CommitList::Impl& list, std::size_t first,
                                         std::size_t count) {
  std::vector<CommitNode> out;
  const std::size_t size = list.ids.size();
  const std::size_t end = first >= size ? first : first + std::min(count, size - first);
  out.reserve(end - first);
  for (std::size_t row = first; row < end; ++row) {
    const git_oid& id = list.ids[row];
    auto commit = gitlib::make<gitlib::Commit>(git_commit_lookup, list.repo.get(), &id);
    if (!commit)
      return std::move(commit).error();
    CommitNode node = node_of(commit->get());
    if (auto found = list.labels.find(id); found != list.labels.end())
      node.labels = ordered_labels(found->second);
    out.push_back(std::move(node));
  }
  return out;
}

} // namespace

Result<std::vector<CommitNode>> CommitList::nodes(std::size_t first, std::size_t count) const {
  return nodes_of(*impl_, first, count);
}

namespace {

// The stop rule of a walk that has listed `rows` commits: `limit` of them once the head is
// reached, and never more than `limit` + kHeadSlack.
bool listed_enough(std::size_t rows, std::size_t limit, bool head_reached) {
  const std::size_t cap = limit > std::numeric_limits<std::size_t>::max() - kHeadSlack
                              ? std::numeric_limits<std::size_t>::max()
                              : limit + kHeadSlack;
  return rows >= limit && (rows >= cap || head_reached);
}

// Whether the commit `id` is the one whose id begins with the hexadecimal text `prefix`.
bool id_begins_with(const git_oid& id, std::string_view prefix) {
  if (prefix.size() > GIT_OID_HEXSZ)
    return false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const unsigned byte = id.id[i / 2];
    if (kHex[i % 2 == 0 ? byte >> 4 : byte & 15] != prefix[i])
      return false;
  }
  return true;
}

// The repository at `folder`, opened there, with its labels and start points, and the walk
// with every start point queued.
struct Started {
  gitlib::Repo repo;
  Starts starts;
  std::unique_ptr<Walk> walk; // reads `repo`
};

// With `keep`, the commits the walk reads from packs are kept for their texts.
Result<Started> start_walk(const std::filesystem::path& folder,
                           const std::vector<std::string>& branches, bool agents,
                           std::int64_t since, bool keep) {
  auto repo = gitlib::open_exact(folder);
  if (!repo)
    return std::move(repo).error();
  Started out;
  out.repo = std::move(*repo);
  git_repository* raw = out.repo.get();
  auto graph = CommitGraph::open(gitlib::commondir(raw));
  out.starts = collect_starts(raw, graph ? &*graph : nullptr, branches, agents, since);
  // The walk cannot start when a start point is no readable commit.
  out.walk = std::make_unique<Walk>(raw, std::move(graph), keep ? keep_commits(raw) : nullptr);
  for (const git_oid& id : out.starts.ids)
    if (auto pushed = out.walk->push(id); !pushed)
      return std::move(pushed).error();
  return out;
}

// The list of `load_commit_list`; with `keep`, the commits its walk reads whole from packs are
// kept for their texts, which the caller then reads for every row.
Result<std::unique_ptr<CommitList::Impl>> walk_list(const std::filesystem::path& folder,
                                                    std::size_t limit,
                                                    const std::vector<std::string>& branches,
                                                    std::optional<std::string_view> head,
                                                    bool agents, std::int64_t since, bool keep) {
  auto started = start_walk(folder, branches, agents, since, keep);
  if (!started)
    return std::move(started).error();
  Walk& walk = *started->walk;

  const std::string_view wanted = head.value_or(std::string_view());
  bool head_reached = wanted.empty();
  auto impl = std::make_unique<CommitList::Impl>();
  std::vector<std::uint32_t> keys;        // per row
  std::vector<std::uint32_t> parent_keys; // every row's parents, one row after another
  std::vector<std::uint32_t> parents;     // of one commit
  impl->parents_start.push_back(0);
  while (!listed_enough(keys.size(), limit, head_reached)) {
    const auto taken = walk.next();
    if (!taken)
      break;
    const std::size_t rows = keys.size();
    if (auto pushed = walk.push_parents(taken->key, parents); !pushed)
      return std::move(pushed).error();
    const git_oid id = walk.id(taken->key);
    if (!head_reached && id_begins_with(id, wanted))
      head_reached = true;
    walk.state(taken->key) = static_cast<std::uint32_t>(rows);
    keys.push_back(taken->key);
    impl->ids.push_back(id);
    impl->times.push_back(taken->time);
    parent_keys.insert(parent_keys.end(), parents.begin(), parents.end());
    impl->parents_start.push_back(static_cast<std::uint32_t>(parent_keys.size()));
  }
  // Parents taken into the list are their rows; the others are numbered from the end of the
  // list on, as they are met.
  auto outside = static_cast<std::uint32_t>(keys.size());
  impl->parents.reserve(parent_keys.size());
  for (std::uint32_t key : parent_keys) {
    std::uint32_t& state = walk.state(key);
    if (state == Walk::kQueued)
      state = outside++;
    impl->parents.push_back(state);
  }
  impl->repo = std::move(started->repo);
  impl->labels = std::move(started->starts.labels);
  return impl;
}

} // namespace

Result<CommitList> load_commit_list(const std::filesystem::path& folder, std::size_t limit,
                                    const std::vector<std::string>& branches,
                                    std::optional<std::string_view> head, bool agents,
                                    std::int64_t since) {
  // Its texts are read a screen at a time, if at all.
  auto impl = walk_list(folder, limit, branches, head, agents, since, false);
  if (!impl)
    return std::move(impl).error();
  return CommitList(std::move(*impl));
}

Result<std::vector<CommitNode>> load_graph_filtered(const std::filesystem::path& folder,
                                                    std::size_t limit,
                                                    const std::vector<std::string>& branches,
                                                    std::optional<std::string_view> head,
                                                    bool agents, std::int64_t since) {
  auto list = walk_list(folder, limit, branches, head, agents, since, true);
  if (!list)
    return std::move(list).error();
  return nodes_of(**list, 0, (*list)->ids.size());
}

// ---- the lane layout ----

// Per row, what tells it from the row above: the dot's lane, whether the commit has a
// parent, and in `extra` from `extra_begin` on the lanes that join the dot from above
// (other than its own, ascending) and then the lanes of its further parents, in order.
struct GraphLayout::Impl {
  struct Row {
    std::uint32_t lane;
    std::uint32_t extra_begin;
    std::uint32_t joining;
    std::uint32_t further;
    bool has_parent;
  };
  std::vector<Row> rows;
  std::vector<std::uint32_t> extra;
  // The lanes in use at the top of every `every`-th row (ascending), one row after another.
  std::size_t every = 64;
  std::vector<std::uint32_t> busy;
  std::vector<std::uint32_t> busy_start; // one extra entry
  std::uint32_t lanes = 0;               // the most lanes ever in use at once

  // The lanes in use at the top of row `first`, and the rows from there to `end`.
  std::vector<GraphRow> make(std::size_t first, std::size_t end) const;
};

namespace {

using LayoutRow = GraphLayout::Impl::Row;

// One row of the lane rule: the commit `me` with `parents` takes its lane, the other lanes
// waiting for it join it, and its parents take theirs; `lanes` goes from the lanes at the top
// of the row to those below it, and `extra` gets the joining and further parents' lanes.
LayoutRow place(std::vector<std::uint32_t>& lanes, std::uint32_t me,
                std::span<const std::uint32_t> parents, std::vector<std::uint32_t>& extra) {
  const auto top = static_cast<std::uint32_t>(lanes.size());
  const auto first_match = std::find(lanes.begin(), lanes.end(), me);
  const std::uint32_t lane = first_match != lanes.end()
                                 ? static_cast<std::uint32_t>(first_match - lanes.begin())
                                 : free_lane(lanes);
  LayoutRow row{lane, static_cast<std::uint32_t>(extra.size()), 0, 0, !parents.empty()};
  for (std::uint32_t k = lane + 1; k < top; ++k)
    if (lanes[k] == me) {
      extra.push_back(k);
      lanes[k] = kFree;
      ++row.joining;
    }
  if (parents.empty()) {
    lanes[lane] = kFree;
  } else {
    // The first parent keeps the commit's lane even when another lane waits for it too.
    lanes[lane] = parents[0];
    for (std::uint32_t parent : parents.subspan(1)) {
      const auto waiting = std::find(lanes.begin(), lanes.end(), parent);
      auto to = static_cast<std::uint32_t>(waiting - lanes.begin());
      if (waiting == lanes.end()) {
        to = free_lane(lanes);
        lanes[to] = parent;
      }
      extra.push_back(to);
      ++row.further;
    }
  }
  return row;
}

// The drawing of row `r`, whose joining and further lanes begin at `joining`, given the lanes
// in use at its top as flags and one past the last of them, `high`.
GraphRow draw_row(const LayoutRow& r, const std::uint32_t* joining,
                  const std::vector<std::uint8_t>& used, std::uint32_t high) {
  const std::uint32_t* further = joining + r.joining;
  GraphRow row;
  row.lane = row.color = r.lane;
  row.edges.reserve(2 * high + r.further + 1);
  // The dot's own lane joins it when it was waiting for it.
  const std::uint32_t* join = joining;
  const std::uint32_t* join_end = joining + r.joining;
  for (std::uint32_t k = 0; k < high; ++k) {
    if (!used[k])
      continue;
    const bool joins = k == r.lane || (join != join_end && *join == k);
    if (join != join_end && *join == k)
      ++join;
    row.edges.push_back({k, joins ? r.lane : k, k, 0.0f, 0.5f});
  }
  std::uint32_t widest = std::max(r.lane, high == 0 ? 0 : high - 1);
  if (r.has_parent)
    row.edges.push_back({r.lane, r.lane, r.lane, 0.5f, 1.0f});
  for (std::uint32_t f = 0; f < r.further; ++f) {
    row.edges.push_back({r.lane, further[f], further[f], 0.5f, 1.0f});
    widest = std::max(widest, further[f]);
  }
  join = joining;
  for (std::uint32_t k = 0; k < high; ++k) {
    if (!used[k] || k == r.lane)
      continue;
    if (join != join_end && *join == k) {
      ++join;
      continue;
    }
    row.edges.push_back({k, k, k, 0.5f, 1.0f});
  }
  row.width = widest + 1;
  return row;
}

// Lays out commits given as dense numbers: `self(i)` of row i, `parents(i)` its parents.
template <typename Self, typename Parents>
std::unique_ptr<GraphLayout::Impl> lay_out(std::size_t n, Self self, Parents parents_of) {
  auto out = std::make_unique<GraphLayout::Impl>();
  out->rows.reserve(n);
  std::vector<std::uint32_t> lanes;
  for (std::size_t i = 0; i < n; ++i) {
    // Keep the lanes in use at the top of every `every`-th row; with more lanes than rows
    // between two such records, records grow sparser, so that they never hold more numbers
    // than there are rows (plus one record's worth).
    while (lanes.size() > out->every) {
      const std::size_t kept = out->busy_start.size();
      std::size_t to = 0, records = 0;
      for (std::size_t r = 0; r < kept; r += 2, ++records) {
        const std::uint32_t b = out->busy_start[r];
        const std::uint32_t e =
            r + 1 < kept ? out->busy_start[r + 1] : static_cast<std::uint32_t>(out->busy.size());
        out->busy_start[records] = static_cast<std::uint32_t>(to);
        std::copy(out->busy.begin() + b, out->busy.begin() + e, out->busy.begin() + to);
        to += e - b;
      }
      out->busy_start.resize(records);
      out->busy.resize(to);
      out->every *= 2;
    }
    if (i % out->every == 0) {
      out->busy_start.push_back(static_cast<std::uint32_t>(out->busy.size()));
      for (std::uint32_t k = 0; k < lanes.size(); ++k)
        if (lanes[k] != kFree)
          out->busy.push_back(k);
    }
    out->rows.push_back(place(lanes, self(i), parents_of(i), out->extra));
    out->lanes = std::max(out->lanes, static_cast<std::uint32_t>(lanes.size()));
    while (!lanes.empty() && lanes.back() == kFree)
      lanes.pop_back();
  }
  out->busy_start.push_back(static_cast<std::uint32_t>(out->busy.size()));
  return out;
}

} // namespace

std::vector<GraphRow> GraphLayout::Impl::make(std::size_t first, std::size_t end) const {
  std::vector<GraphRow> out;
  if (first >= end)
    return out;
  out.reserve(end - first);
  // The lanes in use at the top of the row, as flags; `high` is one past the last in use.
  std::vector<std::uint8_t> used(lanes + 1, 0);
  std::uint32_t high = 0;
  const std::size_t record = first / every;
  for (std::uint32_t b = busy_start[record]; b < busy_start[record + 1]; ++b) {
    used[busy[b]] = 1;
    high = busy[b] + 1;
  }
  for (std::size_t i = record * every; i < end; ++i) {
    const Row& r = rows[i];
    const std::uint32_t* joining = extra.data() + r.extra_begin;
    const std::uint32_t* further = joining + r.joining;
    if (i >= first)
      out.push_back(draw_row(r, joining, used, high));
    // The lanes in use below the row: the joining lanes are free, the dot's lane waits for
    // the first parent, and the further parents' lanes wait for them.
    for (std::uint32_t j = 0; j < r.joining; ++j)
      used[joining[j]] = 0;
    used[r.lane] = r.has_parent;
    for (std::uint32_t f = 0; f < r.further; ++f)
      used[further[f]] = 1;
    high = std::max(high, r.lane + 1);
    for (std::uint32_t f = 0; f < r.further; ++f)
      high = std::max(high, further[f] + 1);
    while (high > 0 && !used[high - 1])
      --high;
  }
  return out;
}

GraphLayout::GraphLayout() : impl_(std::make_unique<Impl>()) {
  impl_->busy_start.push_back(0);
}
GraphLayout::GraphLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GraphLayout::GraphLayout(GraphLayout&&) noexcept = default;
GraphLayout& GraphLayout::operator=(GraphLayout&&) noexcept = default;
GraphLayout::~GraphLayout() = default;

std::size_t GraphLayout::size() const {
  return impl_->rows.size();
}

std::vector<GraphRow> GraphLayout::rows(std::size_t first, std::size_t count) const {
  const std::size_t end = first >= size() ? first : first + std::min(count, size() - first);
  return impl_->make(first, end);
}

GraphLayout layout(const CommitList& commits) {
  return GraphLayout(lay_out(
      commits.size(), [](std::size_t i) { return static_cast<std::uint32_t>(i); },
      [&](std::size_t i) { return commits.parents(i); }));
}

std::vector<GraphRow> layout(std::span<const CommitNode> commits) {
  const DenseIds ids = dense_ids(commits);
  const auto impl = lay_out(
      commits.size(), [&](std::size_t i) { return ids.self[i]; },
      [&](std::size_t i) {
        return std::span<const std::uint32_t>(ids.parents.data() + ids.parents_start[i],
                                              ids.parents.data() + ids.parents_start[i + 1]);
      });
  return impl->make(0, commits.size());
}

// ---- the list page by page ----

struct GraphPages::Impl {
  gitlib::Repo repo;
  LabelMap labels;
  std::unique_ptr<Walk> walk; // reads `repo`
  std::string head;           // the id prefix the stop rule waits for
  bool head_reached = false;
  std::size_t count = 0;
  // The lanes below the last row, each waiting for a commit's key or free; trailing free
  // lanes dropped.
  std::vector<std::uint32_t> lanes;
  std::optional<keel::Error> failed; // the walk broke off: every later page fails
  // Scratch of one row.
  std::vector<std::uint32_t> parents, extra;
  std::vector<std::uint8_t> used;
};

GraphPages::GraphPages(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GraphPages::GraphPages(GraphPages&&) noexcept = default;
GraphPages& GraphPages::operator=(GraphPages&&) noexcept = default;
GraphPages::~GraphPages() = default;

Result<GraphPages> GraphPages::open(const std::filesystem::path& folder,
                                    const std::vector<std::string>& branches,
                                    std::optional<std::string_view> head, bool agents,
                                    std::int64_t since) {
  auto started = start_walk(folder, branches, agents, since, true);
  if (!started)
    return std::move(started).error();
  auto impl = std::make_unique<Impl>();
  impl->repo = std::move(started->repo);
  impl->labels = std::move(started->starts.labels);
  impl->walk = std::move(started->walk);
  impl->head = std::string(head.value_or(std::string_view()));
  impl->head_reached = impl->head.empty();
  return GraphPages(std::move(impl));
}

std::size_t GraphPages::size() const {
  return impl_->count;
}

Result<GraphPages::Page> GraphPages::extend(std::size_t limit) {
  Impl& p = *impl_;
  if (p.failed)
    return *p.failed;
  auto fail = [&](keel::Error error) -> Result<Page> {
    p.failed = error;
    return error;
  };
  Page page;
  Walk& walk = *p.walk;
  while (!listed_enough(p.count, limit, p.head_reached)) {
    const auto taken = walk.next();
    if (!taken)
      break;
    if (auto pushed = walk.push_parents(taken->key, p.parents); !pushed)
      return fail(std::move(pushed).error());
    const git_oid id = walk.id(taken->key);
    if (!p.head_reached && id_begins_with(id, p.head))
      p.head_reached = true;
    walk.state(taken->key) = static_cast<std::uint32_t>(p.count);

    auto commit = gitlib::make<gitlib::Commit>(git_commit_lookup, p.repo.get(), &id);
    if (!commit)
      return fail(std::move(commit).error());
    CommitNode node = node_of(commit->get());
    if (auto found = p.labels.find(id); found != p.labels.end())
      node.labels = ordered_labels(found->second);
    page.commits.push_back(std::move(node));

    // The row, numbering commits by their walk keys, which stay the same across pages.
    const auto high = static_cast<std::uint32_t>(p.lanes.size());
    p.used.assign(high, 0);
    for (std::uint32_t k = 0; k < high; ++k)
      p.used[k] = p.lanes[k] != kFree;
    p.extra.clear();
    const LayoutRow row = place(p.lanes, taken->key, p.parents, p.extra);
    page.rows.push_back(draw_row(row, p.extra.data(), p.used, high));
    while (!p.lanes.empty() && p.lanes.back() == kFree)
      p.lanes.pop_back();
    ++p.count;
  }
  return page;
}

} // namespace kelmo_core::graph
