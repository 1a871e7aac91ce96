// The teammates view of one open project: what the team network knows of the people working on
// the same repository from other computers, as one snapshot that the workspace state rebuilds
// in the background and the views only read.
//
// One refresh (`load`), in this order:
//   1. Sharing off and nobody else committed in the last 30 days: an unloaded, empty view and
//      nothing else, not even a fetch.
//   2. Sharing on: my identity and live work are published (the outcome is kept).
//   3. The team references are fetched; what I published is withdrawn when sharing was turned
//      off and some of it is still out there (whether that worked is kept).
//   4. The teammates' verified live work (none while sharing is off) replaces the team cache,
//      and is matched against my uncommitted changes for collisions.
//   5. Unread messages: a reply to a message one of my agents sent is handed to that agent
//      through the ledger and finished as delivered, unless the agent is inside a wait for it
//      right now (that wait takes it itself); every other message not yet announced gets one
//      notice to the agent of the project most likely to be at work, without its content.
//      A message is finished only after its ledger entry is written, and the ledger is looked
//      up before anything is written, so a failed round leaves it unread for the next one and
//      nothing reaches an agent twice.
//   6. The replies of the last day, the known teammates, the identity changes waiting for my
//      confirmation, the squatting warning and the teammates my agents are waiting for.
//
// Every text that came from a teammate is cleaned here, names cut to 40 characters; the views
// show the view's texts as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelmo_core/agent/state.h"
#include "kelmo_net/team/collisions.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/message.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/teammates.h"

namespace kelmo::state::team {

using kelmo_net::team::Collision;
using kelmo_net::team::Reply;
using kelmo_net::team::Teammate;
using kelmo_net::team::TeamMessage;
using kelmo_net::team_crypto::PublicIdentity;

// How the last publication went.
enum class Publish : uint8_t {
  NoEmail = 0,  // no git user.email, so no handle to publish under
  NoRemote = 1, // the repository has no remote to share through
  Failed = 2,   // my identity or some worktree could not be published; the next refresh retries
  Ok = 255,     // published, or sharing is off
};

// A teammate whose published keys are not the ones this computer trusts for them.
struct IdentityChange {
  PublicIdentity trusted{};   // as remembered
  PublicIdentity published{}; // as now published; what accepting trusts, signed as received
  std::string name{};         // the published name, cleaned, for display
  std::string email{};        // the published address, cleaned, for display
};

struct TeamView {
  bool loaded = false;          // false: sharing off and nobody else committed lately
  bool sharing = false;         // the repository's sharing switch is on
  bool withdraw_failed = false; // sharing is off but some of what I published is still out
  Publish publish = Publish::Ok;
  std::optional<std::string> squatted{}; // fingerprint of another key published under my address
  std::vector<IdentityChange> changed{};
  std::vector<std::string> known{};   // names of the teammates whose identity I trust
  std::vector<std::string> waiting{}; // teammates an agent of the repository waits for
  std::vector<Reply> replies{};       // of the last day, newest first, at most three
  std::vector<Teammate> teammates{};  // verified live work, newest first
  std::vector<Collision> collisions{};
  std::vector<TeamMessage> messages{}; // unread, oldest first
};

// Runs one refresh of the repository at `root` at `now` (Unix seconds) and gives the view.
// `agents` are the project's live agent sessions, the addressees of notices. Blocks on git,
// the disk and the ledger: for the background executor. Never fails: what cannot be read is
// left out, and what cannot be done is logged and tried again by the next refresh.
TeamView load(const std::filesystem::path& root,
              const std::vector<kelmo_core::agent::AgentState>& agents, int64_t now);

} // namespace kelmo::state::team
