// git's commit-graph files, read in place: the parents and committer time of every commit
// they cover, without inflating a commit object.
//
// A repository has either one file, objects/info/commit-graph, or a chain of layers listed
// in objects/info/commit-graphs/commit-graph-chain, the base first. Commits are numbered
// across the chain (the base layer's first, in object-id order within each layer); a
// parent is given by that number. A file that does not hold together is not used at all:
// the caller then reads commits from the objects, as it does for commits the files do not
// cover (those made since they were written).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <git2.h>

namespace kelmo_core::commit_graph_file {

class CommitGraph {
public:
  // The commit-graph of the object folder `objects`; none when there is none or it cannot
  // be used (unreadable, damaged, another hash than SHA-1, or a shallow repository whose
  // cut-off parents the files would still name). `common` is the repository's shared git
  // folder.
  static std::optional<CommitGraph> open(const std::filesystem::path& common);

  CommitGraph(CommitGraph&&) noexcept;
  CommitGraph& operator=(CommitGraph&&) noexcept;
  ~CommitGraph();

  // Number of commits covered, all layers together.
  std::uint32_t size() const;
  // The number of the commit `id`; none when the files do not cover it.
  std::optional<std::uint32_t> find(const git_oid& id) const;
  // The id of commit `pos` (< size()).
  git_oid id(std::uint32_t pos) const;
  // The committer time of commit `pos`; none when the file's time may not be the one in
  // the commit itself: 0, which a malformed date leaves, or beyond the year 2242, which
  // is where a date before 1970 lands in the file's unsigned field.
  std::optional<std::int64_t> time(std::uint32_t pos) const;
  // Replaces `out` with the parents of commit `pos`, first parent first; false when the
  // file names a parent it does not hold (the file is damaged).
  bool parents(std::uint32_t pos, std::vector<std::uint32_t>& out) const;

  // One file of the chain, mapped.
  struct Layer;

private:
  explicit CommitGraph(std::vector<Layer> layers);
  const Layer& layer_of(std::uint32_t& pos) const;

  std::vector<Layer> layers_;
  std::uint32_t size_ = 0;
};

} // namespace kelmo_core::commit_graph_file
