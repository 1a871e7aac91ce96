// Receiving team messages: teammates' message commits wait on the remote under
// refs/kelmo/msg/<my handle>/<id>; fetch_messages mirrors them under refs/kelmo/inbox/<id>, and
// inbox turns the mirror into verified, opened messages.
//
// A message is shown only when its envelope names me, its id, its sender and a send time within
// the last seven days (or the next hour), comes from a trusted teammate and opens. What fails is
// logged "rejected" and deleted on both sides by the next call; what comes from nobody I know is
// deleted at once; messages of a teammate whose changed identity is not yet accepted wait.
#pragma once

#include <atomic>
#include <filesystem>
#include <vector>

#include "keel/result.h"
#include "kelmo_net/team/message.h"

namespace kelmo_net::team {

// Mirrors my messages from the current branch's remote (pruning those gone there). Nothing to
// do without a handle or a remote; the error is git's. Setting `cancel` (when given) ends an
// unfinished fetch at once.
keel::Result<void> fetch_messages(const std::filesystem::path& folder,
                                        const std::atomic<bool>* cancel = nullptr);

// The verified messages of the mirror, oldest first, at most 20 per sender per call. Never
// fails: whatever goes wrong only leaves messages out.
std::vector<TeamMessage> inbox(const std::filesystem::path& folder);

} // namespace kelmo_net::team
