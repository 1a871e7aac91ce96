// Commits read straight from the repository's pack files: the parents and committer time of
// a packed commit, with no more of it inflated than its header lines, for walks over a whole
// history that the commit-graph files do not cover.
//
// Only what a walk can take on trust is read here: a commit stored whole (not as a delta)
// in a pack with a version 2 index of SHA-1 ids, whose header lines have the shape git
// writes them in. For anything else the caller reads the commit through libgit2, which then
// decides what it is. An object is not checked against its id here, so a commit damaged in
// its pack is found so only when the rest of it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <git2.h>

namespace kelmo_core::pack_commits {

class PackCommits {
public:
  // The packs of the repository whose shared git folder is `common`; packs that cannot be
  // read are left out. Reads nothing in a shallow repository, whose cut-off commits name
  // parents it does not have.
  explicit PackCommits(const std::filesystem::path& common);
  PackCommits(PackCommits&&) noexcept;
  PackCommits& operator=(PackCommits&&) noexcept;
  ~PackCommits();

  // The committer time of commit `id`, its parents, first parent first, put in `parents`;
  // none when it is not a commit readable here (see above). With `whole`, the commit's
  // bytes go there when it was inflated whole on the way (most are), else it is emptied.
  std::optional<std::int64_t> read(const git_oid& id, std::vector<git_oid>& parents,
                                   std::string* whole = nullptr);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace kelmo_core::pack_commits
