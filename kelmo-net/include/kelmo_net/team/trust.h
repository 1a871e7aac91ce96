// Trust on first use: the first valid identity seen for a handle is remembered on this
// computer ("known.json" in the key folder); a later one with other keys is reported as
// changed until the user accepts it. My own identity is published as an identity commit under
// my handle on the repository's remote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keel/result.h"
#include "kelmo_net/team/identity.h"

namespace kelmo_net::team_crypto {

// Remembered identities by handle, in byte order.
using Known = std::map<std::string, PublicIdentity>;

// The store; an empty one when the file is missing; none when it cannot be read or parsed.
std::optional<Known> load_known();
// Replaces the store (indented, keys in byte order, no final line break); failures ignored.
void save_known(const Known& known);

enum class TrustKind {
  Trusted,     // the remembered identity of its handle, or remembered just now
  Changed,     // same handle, other keys than the remembered ones
  Invalid,     // not self-signed, or not the identity of the handle it was published under
  Unavailable, // the store cannot be read, so nobody is trusted
};

struct Trust {
  TrustKind kind = TrustKind::Invalid;
  PublicIdentity identity{}; // the checked identity (for Changed: the new one)
  PublicIdentity old{};      // Changed only: the remembered identity
};

// Checks a self-signed identity against the store and remembers it when its handle is new.
// An unreadable store logs a warning and answers Unavailable. The read and the write happen
// under a lock shared with every other process, so first sightings are never lost.
Trust check_identity(const PublicIdentity& id);

// Remembers `id` in place of its handle's entry (when self-signed). An unreadable store is
// left as it is rather than replaced by this one entry.
void accept_identity(const PublicIdentity& id);

} // namespace kelmo_net::team_crypto

namespace kelmo_net::team {

namespace fs = std::filesystem;
using keel::Result;
using team_crypto::PublicIdentity;
using team_crypto::Trust;

// The identity commit of a size above this is not read.
inline constexpr uint64_t kMaxIdentityCommit = 65536;
// At most this many mirrored identities are considered for the known teammates.
inline constexpr size_t kMaxPeerKeys = 5000;

// The identity published for `handle` (its local mirror under kPeerKeysNs), checked for trust;
// none when no readable identity is there.
std::optional<Trust> peer_identity(const fs::path& dir, std::string_view handle);

// Trusted teammates with a published identity (never me).
std::vector<PublicIdentity> known_teammates(const fs::path& dir);

// (remembered, published) pairs of teammates whose published keys changed.
std::vector<std::pair<PublicIdentity, PublicIdentity>> changed_identities(const fs::path& dir);

// My identity, published under my handle unless the published one is already identical.
// Another signing key found under my handle leaves its fingerprint in the squatted marker.
Result<team_crypto::Identity> ensure_identity(const fs::path& dir);

// The fingerprint of another key that was found under my handle; none when there is none.
std::optional<std::string> squatted(const fs::path& dir);
void dismiss_squatted(const fs::path& dir);

// The error for a name that matches several teammates, in the agent language.
keel::Error ambiguous(std::string_view name, const std::vector<std::string>& labels);

} // namespace kelmo_net::team
