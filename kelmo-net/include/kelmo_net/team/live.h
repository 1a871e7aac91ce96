// Publishing live work: while sharing is on, each worktree's unpushed work (commits no
// remote-tracking branch holds, uncommitted changes, untracked files git does not ignore) is
// published as one signed live commit under kLiveNs/<handle>/<branch> on the remote, and
// withdrawn once nothing is left. Nothing is created or pushed while it stays the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "keel/result.h"

namespace kelmo_net::team {

namespace fs = std::filesystem;
using keel::Result;

enum class Publication {
  NotShared, // sharing off, no handle, detached HEAD, no remote, or an unusable branch name
  Unchanged,
  Withdrawn,
  Published,
};

struct Published {
  Publication what = Publication::NotShared;
  std::string commit{}; // Published: the new live commit
};

// Publishes (or withdraws) the live work of the worktree at `worktree`; a failing git command
// is the error, carrying git's message.
Result<Published> publish(const fs::path& worktree);

enum class ShareError {
  NoEmail,  // I have no handle
  NoRemote, // the repository has no remote
  Failed,   // my identity, the worktree list or at least one worktree could not be published
};

// The variant's name, as `team-sync` prints it.
std::string_view share_error_name(ShareError e);

// Publishes my identity and then every worktree of the repository at `dir` but agents'
// temporary ones, whatever the sharing switch says (each worktree checks it); none on success.
std::optional<ShareError> publish_all(const fs::path& dir);

// What a live commit's signature covers: the live label, the repository id, the handle, the
// branch, the tree, the parent and the time, joined by line feeds.
std::string live_signed_bytes(std::string_view repo_id, std::string_view handle,
                              std::string_view branch, std::string_view tree,
                              std::string_view parent, int64_t time);

// What a live commit says about its signature: the "Kelmo-Time: " and "Kelmo-Sig: " trailers
// of its message, its tree and its parent.
struct LiveStamp {
  int64_t time = 0;
  std::string sig{};
  std::string tree{};
  std::string parent{};
};

// The stamp of the live `commit`; none when its message, a trailer (or a time that is not a
// signed decimal), its tree or its parent cannot be read.
std::optional<LiveStamp> live_stamp(const fs::path& dir, std::string_view commit);

// True when the live `commit` carries a valid signature by my current key for this
// repository, `handle` and `branch`; false on any failure.
bool signed_by_current_key(const fs::path& dir, std::string_view handle, std::string_view branch,
                           std::string_view commit);

} // namespace kelmo_net::team
