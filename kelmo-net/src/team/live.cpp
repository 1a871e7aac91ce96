/*
 * Shares work in progress by pushing the worktree's content as a signed commit to a ref per person
 * and branch. publish snapshots the tree, decides from HEAD, the remote branches and a local ref
 * whether to skip, withdraw or push, and records a push in that local ref. live_signed_bytes, the
 * commit trailers and live_stamp form one format: what publish signs, signed_by_current_key must
 * rebuild byte for byte from the commit. publish_all runs publish over the repository's worktrees.
 */
#include "kelmo_net/team/live.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "keel/number.h"
#include "keel/text.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/memory.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/labels.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"

namespace kelmo_net::team {

using keel::Error;
namespace text = keel::text;

std::string_view share_error_name(ShareError e) {
  switch (e) {
  case ShareError::NoEmail:
    return "NoEmail";
  case ShareError::NoRemote:
    return "NoRemote";
  case ShareError::Failed:
    return "Failed";
  }
  return "Failed";
}

// Ties a signature to one repository, person, branch, tree, parent and time, so it does not verify
// for a commit copied to another branch. Field order and newlines are part of what is signed.
std::string live_signed_bytes(std::string_view repo_id, std::string_view handle,
                              std::string_view branch, std::string_view tree,
                              std::string_view parent, int64_t time) {
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n{}", team_crypto::kLiveLabel, repo_id, handle, branch,
                     tree, parent, time);
}

namespace {

// The trimmed value of the first message line that starts with `key`.
std::optional<std::string_view> trailer(std::string_view message, std::string_view key) {
  for (std::string_view line : text::lines(message))
    if (line.starts_with(key))
      return text::trim(line.substr(key.size()));
  return std::nullopt;
}

} // namespace

// Gives what the commit claims and verifies no signature. The result is also empty for a commit
// that lacks a trailer, has an unreadable time or has no parent.
std::optional<LiveStamp> live_stamp(const fs::path& dir, std::string_view commit) {
  // Tree, parents and message in one process: every teammate's live commit is read this way.
  const auto shown = git(dir, {"log", "-1", "--format=%T%x00%P%x00%B", std::string(commit)});
  if (!shown)
    return std::nullopt;
  const std::string_view all = *shown;
  const size_t first = all.find('\0');
  const size_t second = first == std::string_view::npos ? first : all.find('\0', first + 1);
  if (second == std::string_view::npos)
    return std::nullopt;
  // For "abc\0d1 d2\0msg", first is 3 and second is 9: tree is "abc", parents "d1 d2" and message
  // "msg". Of a merge's parents just the first, "d1", is used.
  const std::string_view tree = all.substr(0, first);
  const std::string_view parents = all.substr(first + 1, second - first - 1);
  const std::string_view parent = parents.substr(0, parents.find(' '));
  const std::string_view message = all.substr(second + 1);
  const auto time_text = trailer(message, "Kelmo-Time: ");
  const auto time = time_text ? keel::number::parse_i64(*time_text) : std::nullopt;
  const auto sig = trailer(message, "Kelmo-Sig: ");
  if (!time || !sig || tree.empty() || parent.empty())
    return std::nullopt;
  return LiveStamp{*time, std::string(*sig), std::string(tree), std::string(parent)};
}

// False covers both a bad signature and a failure to check it. publish then makes a new commit,
// which is also what happens after the key has changed.
bool signed_by_current_key(const fs::path& dir, std::string_view handle, std::string_view branch,
                           std::string_view commit) {
  const auto identity = team_crypto::Identity::load_or_create(handle);
  if (!identity)
    return false;
  const std::string sign_pk = identity->public_identity("", "").sign_pk;
  const auto stamp = live_stamp(dir, commit);
  if (!stamp)
    return false;
  return team_crypto::verify_hex(
      sign_pk,
      live_signed_bytes(repo_id(dir), handle, branch, stamp->tree, stamp->parent, stamp->time),
      stamp->sig);
}

Result<Published> publish(const fs::path& worktree) {
  const fs::path& dir = worktree;
  const Published not_shared{Publication::NotShared};
  const auto handle = me(dir);
  if (!sharing_enabled(dir) || !handle)
    return not_shared;
  const std::string branch = current_branch(dir);
  if (branch.empty())
    return not_shared;
  const auto remote = remote_for(dir, branch);
  if (!remote)
    return not_shared;
  const std::string remote_name = fmt::format("{}{}/{}", kLiveNs, *handle, branch);
  const std::string local_name = fmt::format("{}{}/{}", kTeamNs, *handle, branch);
  if (!git(dir, {"check-ref-format", remote_name}))
    return not_shared;

  auto head = git(dir, {"rev-parse", "HEAD"});
  if (!head)
    return std::move(head).error();
  auto tree = memory::worktree_tree(dir);
  if (!tree)
    return std::move(tree).error();
  auto head_tree = git(dir, {"rev-parse", "HEAD^{tree}"});
  if (!head_tree)
    return std::move(head_tree).error();
  const auto containing = git(dir, {"branch", "-r", "--contains", *head});
  // True when no remote-tracking branch contains HEAD. A failing git call counts as unpushed too,
  // which leans towards publishing.
  const bool unpushed = !containing || containing->empty();
  const auto previous = git(dir, {"rev-parse", "-q", "--verify", local_name + "^{commit}"});

  // The worktree equals HEAD and a remote branch has HEAD, so there is nothing extra to share. The
  // local ref tells whether an older live commit is still published.
  if (*tree == *head_tree && !unpushed) {
    if (!previous)
      return Published{Publication::Unchanged};
    // The remote ref goes first. If that push fails, the local ref survives and the next call can
    // try to withdraw again.
    auto deleted = git(dir, {"push", "--no-verify", "--quiet", *remote, "--delete", remote_name});
    if (!deleted)
      return std::move(deleted).error();
    (void)git(dir, {"update-ref", "-d", local_name});
    return Published{Publication::Withdrawn};
  }

  // Avoids a push when the new commit would differ in little but its time. An equal tree is not
  // enough: the old commit must also be signed by the present key and sit on the present HEAD.
  if (previous) {
    const auto previous_tree = git(dir, {"rev-parse", *previous + "^{tree}"});
    if (previous_tree && *previous_tree == *tree &&
        signed_by_current_key(dir, *handle, branch, *previous)) {
      const auto previous_parent = git(dir, {"rev-parse", *previous + "^"});
      if (previous_parent && *previous_parent == *head)
        return Published{Publication::Unchanged};
    }
  }

  auto identity = ensure_identity(dir);
  if (!identity)
    return std::move(identity).error();
  // Read once, because the signed time and the Kelmo-Time trailer must be the same number or the
  // signature will not verify.
  const int64_t time = ledger::now_secs();
  const std::string sig =
      identity->sign(live_signed_bytes(repo_id(dir), *handle, branch, *tree, *head, time));
  const std::string message =
      fmt::format("kelmo: {0} 进行中\n\nKelmo-Branch: {0}\nKelmo-Time: {1}\nKelmo-Sig: {2}\n",
                  branch, time, sig);
  auto commit = git(dir, {"commit-tree", *tree, "-p", *head, "-m", message});
  if (!commit)
    return std::move(commit).error();
  // The new commit's parent is HEAD, not the previous live commit, so replacing that one is not a
  // fast-forward and needs --force.
  auto pushed = git(dir, {"push", "--no-verify", "--quiet", "--force", *remote,
                          fmt::format("{}:{}", *commit, remote_name)});
  if (!pushed)
    return std::move(pushed).error();
  // Recorded after the push succeeded, so a failed push is not mistaken for a published state and
  // the next call repeats it.
  auto recorded = git(dir, {"update-ref", local_name, *commit});
  if (!recorded)
    return std::move(recorded).error();
  return Published{Publication::Published, std::move(*commit)};
}

// An empty result means success, which includes worktrees that publish chose not to share. One
// failing worktree does not stop the rest but makes the final result Failed.
std::optional<ShareError> publish_all(const fs::path& dir) {
  if (!me(dir))
    return ShareError::NoEmail;
  const auto remotes = git(dir, {"remote"});
  if (!remotes || remotes->empty())
    return ShareError::NoRemote;
  if (!ensure_identity(dir))
    return ShareError::Failed;
  const auto listed = git(dir, {"worktree", "list", "--porcelain"});
  if (!listed)
    return ShareError::Failed;
  bool failed = false;
  for (std::string_view line : text::lines(*listed)) {
    if (!line.starts_with("worktree "))
      continue;
    const fs::path worktree(line.substr(9));
    if (kelmo_core::worktree::is_ai_temp_path(worktree))
      continue;
    if (auto done = publish(worktree); !done) {
      spdlog::debug("分享进行中的改动失败 {}: {}", worktree.string(), done.error().to_string());
      failed = true;
    }
  }
  if (failed)
    return ShareError::Failed;
  return std::nullopt;
}

} // namespace kelmo_net::team
