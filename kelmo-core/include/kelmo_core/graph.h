// The commit graph: the commit list the graph view draws and its lane layout.
//
// `load_graph_filtered` reads the repository through libgit2 (no git process) and gives the
// commits reachable from the chosen start points, newest committer time first, each with the
// labels of the references pointing at it. `layout` turns that list into one drawing row per
// commit. Both are self-contained and share nothing, so they run on a background thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/result.h"

namespace kelmo_core::graph {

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

} // namespace kelmo_core::graph
