// The team network's transport: every exchange with teammates is a git command on the
// repository's own remote, under reserved reference namespaces.
//
// Every function takes `dir`, a folder of the repository or of one of its worktrees, runs git
// there and blocks until it has exited. Nothing is kept between calls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"

namespace kelmo_net::team {

namespace fs = std::filesystem;
using keel::Result;

// Reference namespaces. On the remote: identities, live work, messages by recipient.
inline constexpr std::string_view kKeysNs = "refs/kelmo/keys/";
inline constexpr std::string_view kLiveNs = "refs/kelmo/live/";
inline constexpr std::string_view kMsgNs = "refs/kelmo/msg/";
// Their local mirrors: identities, live work (and my record of what I published), my inbox.
inline constexpr std::string_view kPeerKeysNs = "refs/kelmo/peerkeys/";
inline constexpr std::string_view kTeamNs = "refs/kelmo/team/";
inline constexpr std::string_view kInboxNs = "refs/kelmo/inbox/";

// How long one team git command may run before its whole process group is ended.
inline constexpr std::chrono::milliseconds kGitTimeLimit = std::chrono::seconds(120);

// Runs `git -C dir args…` and gives its standard output, decoded lossily and trimmed. git gets
// an empty standard input, no terminal (a session of its own, so neither a credential nor an
// ssh prompt can wait for input), GIT_TERMINAL_PROMPT=0 and literal pathspecs, and is ended
// after `limit`, or as soon as `cancel` (when given) is set. Errors: the system's reason under
// "git <args>" when git cannot start; "git <args> 失败: <standard error>" when it fails.
// Credentials in addresses are hidden.
Result<std::string> git(const fs::path& dir, const std::vector<std::string>& args,
                        std::chrono::milliseconds limit = kGitTimeLimit,
                        const std::atomic<bool>* cancel = nullptr);

// As `git`, but the standard output is kept whole: for file contents, whose leading blank lines
// and indentation count.
Result<std::string> git_untrimmed(const fs::path& dir, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit = kGitTimeLimit,
                                  const std::atomic<bool>* cancel = nullptr);

// The size git names for `object` (`git cat-file -s`), held at `limit + 1` past `limit`: a size
// past the limit only has to be told apart from those within it. None when git fails or its
// answer is not an unsigned decimal (one leading "+" allowed).
std::optional<uint64_t> object_size(const fs::path& dir, const std::string& object, uint64_t limit);

// The text with the user part of every "scheme://user@host" address replaced by "***".
std::string hide_credentials(std::string_view text);

// The handle rule: trimmed, fully lower-cased, every character other than an ASCII letter,
// digit, "-" or "_" made one "-", and "-" stripped from both ends. May be empty.
std::string slug(std::string_view text);

// My handle: the slug of the repository's user.email; none without one.
std::optional<std::string> me(const fs::path& dir);

// The current branch's short name; empty on a detached HEAD or a failure.
std::string current_branch(const fs::path& dir);

// The root commit on the first-parent chain of the remote's default branch (falling back to
// HEAD); empty when none resolves.
std::string repo_id(const fs::path& dir);

// The branch's configured remote (not "."), else "origin" when it exists; none otherwise.
std::optional<std::string> remote_for(const fs::path& dir, std::string_view branch);

// Fetches the team namespaces from the current branch's remote: identities always, live work
// while sharing is on, and my messages while sharing is on and I have a handle. Succeeds
// without any network work when there is no remote.
Result<void> fetch(const fs::path& dir);

// The repository-local switch "kelmo.shareLive".
bool sharing_enabled(const fs::path& dir);
// Turning it off also withdraws everything I published: "撤回没有全部成功" when some of it
// could not be (the switch is off all the same).
Result<void> set_sharing(const fs::path& dir, bool on);

// Deletes every live reference I published from its remote; true when nothing is left.
// A reference whose delete failed keeps its local record, so a later call tries again.
bool withdraw_all(const fs::path& dir);

// True when sharing is off but records of my live references remain.
bool withdraw_pending(const fs::path& dir);

} // namespace kelmo_net::team
