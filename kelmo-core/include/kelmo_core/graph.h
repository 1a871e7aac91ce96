// The commit graph: the commit list the graph view draws and its lane layout.
//
// `load_graph_filtered` reads the repository (no git process) and gives the commits
// reachable from the chosen start points, newest committer time first, each with the labels
// of the references pointing at it. `layout` turns that list into one drawing row per
// commit. Both are self-contained and share nothing, so they run on a background thread.
//
// A whole history is better taken in two steps: `load_commit_list` walks it reading only
// parents and times (from git's commit-graph files when the repository has them, else from
// the header lines of the commits in the packs, inflated no further), and the
// texts of a commit are read when its row is shown (`CommitList::nodes`); the `GraphLayout`
// of such a list keeps a few numbers per row and makes the rows shown on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"

namespace kelmo_core::graph {
using keel::Result;

// What a reference is; the order is the order of labels on one commit.
enum class RefKind : std::uint8_t {
  LocalBranch = 0,
  RemoteBranch = 1,
  Tag = 2,
  AgentCheckpoint = 3,
};

struct RefLabel {
  std::string name; // short name ("main", "origin/main", "v1.2"), or "claude · " + 8 characters
  RefKind kind = RefKind::LocalBranch;
  bool on_origin = false; // a local branch whose "origin/" twin is at the same commit
  bool operator==(const RefLabel&) const = default;
};

struct CommitNode {
  std::string id;                   // 40 lower-case hexadecimal characters
  std::vector<std::string> parents; // full ids, first parent first; empty for a root commit
  std::string subject;              // first line of `message`, trimmed
  std::string message;              // title, and the body after an empty line when it has one
  std::string author;               // the author's name; empty when unreadable
  std::vector<RefLabel> labels;     // by kind, then by name; "origin/" twins folded
  std::int64_t time = 0;            // committer time, Unix seconds; 0 when unreadable
};

// Loads the graph list of the repository at `folder` (opened there, without searching
// upwards). The walk starts at every local and remote branch (only those named exactly in
// `branches` when it is not empty) and, without a filter, at HEAD; with `agents` set and no
// filter, also at the agent checkpoint references whose commit is not older than `since`.
// Tags only label. Commits come newest committer time first as the walk meets them: a
// commit is only considered once a child of it was taken, so a parent dated after its child
// still comes below it. It stops after `limit` commits once the commit whose id begins with
// `head` has been taken (at once when `head` is absent or empty), and never goes past
// `limit` + 2000 commits. Fails with libgit2's message when the repository cannot be opened
// or the walk cannot start or go on; an unreadable reference only loses its label.
Result<std::vector<CommitNode>> load_graph_filtered(const std::filesystem::path& folder,
                                                    std::size_t limit,
                                                    const std::vector<std::string>& branches,
                                                    std::optional<std::string_view> head,
                                                    bool agents, std::int64_t since);

// The commit list of `load_graph_filtered` before the texts of its commits are read: the
// same commits in the same order, with their parents and times. It keeps the repository
// open to read texts later: use it from one thread at a time.
class CommitList {
public:
  CommitList(CommitList&&) noexcept;
  CommitList& operator=(CommitList&&) noexcept;
  ~CommitList();

  std::size_t size() const;
  // The id of the commit in `row`, 40 hexadecimal characters.
  std::string id(std::size_t row) const;
  // Committer time, Unix seconds.
  std::int64_t time(std::size_t row) const;
  // The parents of the commit in `row`, first parent first, as numbers: a number below
  // size() is the row of that parent; a parent outside the list has a number of its own
  // from size() on, the same wherever it is met.
  std::span<const std::uint32_t> parents(std::size_t row) const;
  // The nodes of rows [first, first + count), cut at the end of the list, as
  // `load_graph_filtered` gives them: texts read from the repository now, and labels.
  // Fails with libgit2's message when a commit cannot be read.
  Result<std::vector<CommitNode>> nodes(std::size_t first, std::size_t count) const;

  struct Impl;

private:
  friend Result<CommitList> load_commit_list(const std::filesystem::path&, std::size_t,
                                             const std::vector<std::string>&,
                                             std::optional<std::string_view>, bool, std::int64_t);
  explicit CommitList(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The commits `load_graph_filtered` would list, with the same start points, order and stop
// rule, reading each commit's parents and time only. Fails as `load_graph_filtered` does,
// except that a commit covered by the commit-graph files is only read, and so found
// missing, when its texts are, and a packed commit is checked against its id only then.
Result<CommitList> load_commit_list(const std::filesystem::path& folder, std::size_t limit,
                                    const std::vector<std::string>& branches,
                                    std::optional<std::string_view> head, bool agents,
                                    std::int64_t since);

// One line piece inside a row: an upper half (y0 0, y1 0.5) or a lower half (0.5 to 1) of
// the row, heights as fractions of the row height from its top. Lanes are counted from 0;
// 32 bits keep the rows of a long history small.
struct GraphEdge {
  std::uint32_t from = 0;  // lane at the upper end
  std::uint32_t to = 0;    // lane at the lower end
  std::uint32_t color = 0; // the lane whose colour the piece takes
  float y0 = 0.0f;
  float y1 = 0.0f;
  bool operator==(const GraphEdge&) const = default;
};

struct GraphRow {
  // Upper edges by lane, the first parent's lower edge, the further parents' lower edges in
  // parent order, then the lower straight edges by lane.
  std::vector<GraphEdge> edges;
  std::uint32_t lane = 0;  // lane of the commit's dot
  std::uint32_t color = 0; // colour lane of the dot; always `lane`
  std::uint32_t width = 0; // one more than the largest lane of the dot and every edge
  bool operator==(const GraphRow&) const = default;
};

// One row per commit, in the same order; reads only `id` and `parents`. Each row carries
// every line piece crossing it, so it can be drawn alone. A parent missing from the list
// keeps its lane to the last row.
std::vector<GraphRow> layout(std::span<const CommitNode> commits);

// The rows of a lane layout, kept as what changes from one row to the next (the dot's lane,
// the lanes that join it, the lanes its parents take) and the lanes in use every so many
// rows; a row is made when asked for. Memory grows with rows plus lanes, where the rows
// themselves hold every piece crossing them, lanes times rows.
class GraphLayout {
public:
  GraphLayout();
  GraphLayout(GraphLayout&&) noexcept;
  GraphLayout& operator=(GraphLayout&&) noexcept;
  ~GraphLayout();

  std::size_t size() const;
  // Rows [first, first + count), cut at the end; each equal to the row `layout` makes.
  std::vector<GraphRow> rows(std::size_t first, std::size_t count) const;

  struct Impl;

private:
  friend GraphLayout layout(const CommitList& commits);
  friend std::vector<GraphRow> layout(std::span<const CommitNode> commits);
  explicit GraphLayout(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The lane layout of a commit list, rows made on request.
GraphLayout layout(const CommitList& commits);

// The graph list loaded page by page: after `extend(limit)` the pages together are what
// `load_graph_filtered` with that limit gives, and their rows what `layout` gives for them,
// while each page walks only the commits it adds. The walk keeps the commits queued but not
// yet taken and whether the head was reached; the layout keeps the lanes in use below the
// last row. Labels are those of the references when the pages were opened. Keeps the
// repository open: use it from one thread at a time.
class GraphPages {
public:
  GraphPages(GraphPages&&) noexcept;
  GraphPages& operator=(GraphPages&&) noexcept;
  ~GraphPages();

  // Opens the repository at `folder` and finds the start points as `load_graph_filtered`
  // does, taking no commit yet; fails as it does when the walk cannot start.
  static Result<GraphPages> open(const std::filesystem::path& folder,
                                 const std::vector<std::string>& branches,
                                 std::optional<std::string_view> head, bool agents,
                                 std::int64_t since);

  struct Page {
    std::vector<CommitNode> commits; // the commits added, in list order
    std::vector<GraphRow> rows;      // their rows, one per commit
  };
  // Walks on until the list holds what `load_graph_filtered` gives with `limit`, and gives
  // the commits added; none when it holds that already. A walk step or a commit that fails
  // to read fails this call and every later one with libgit2's message.
  Result<Page> extend(std::size_t limit);
  // The commits taken so far.
  std::size_t size() const;

  struct Impl;

private:
  explicit GraphPages(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace kelmo_core::graph
