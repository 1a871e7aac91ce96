// Sending a team message: naming a teammate, and sealing a short text for that teammate alone
// into a message commit pushed to refs/kelmo/msg/<their handle>/<id> on the remote. The sender
// keeps no reference to it; the recipient deletes it once read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "keel/result.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/message.h"

namespace kelmo_net::team {

namespace fs = std::filesystem;

// The outcome of naming a teammate.
struct Resolve {
  struct Found {
    team_crypto::PublicIdentity identity;
  };
  struct Ambiguous {
    std::vector<std::string> labels; // in known-teammates order
  };
  struct NotFound {};
  std::variant<Found, Ambiguous, NotFound> outcome;
};

// The teammate `query` names: trimmed, leading "@"s removed and lower-cased, it is compared with
// e-mail addresses (first match wins when it holds "@"), handles and lower-cased names.
Resolve resolve_teammate(const fs::path& folder, std::string_view query);

// "{name} <{email}>" of every known teammate, sorted by bytes, without repeats.
std::vector<std::string> reachable_names(const fs::path& folder);

// "{sent_at}-{handle}-{six hex digits}", the digits from the low 24 bits of the clock's
// sub-second nanoseconds.
std::string message_id(int64_t sent_at, std::string_view handle,
                       std::chrono::system_clock::time_point clock);

// Seals `text` (at most 1000 characters) for the teammate `to` names and pushes it. Errors, in
// the agent language: sharing off, no user.email, too long, an ambiguous or unknown name (the
// latter listing whom I can reach), no remote; else the failing step's own error.
keel::Result<TeamMessage> send_message(const fs::path& folder, std::string_view to,
                                             std::string_view text, std::string_view from_session,
                                             std::string_view reply_to, int64_t sent_at);

} // namespace kelmo_net::team
