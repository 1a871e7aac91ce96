// The fixed texts the team network mixes into key derivation and into what it signs.
//
// Every installation must use the same values: a teammate's signature verifies only with
// the prefix it was made with, and a changed derivation label gives every existing key file
// new keys, which teammates then see as a changed identity. They never change.
#pragma once

#include <string_view>

namespace kelmo_net::team_crypto {

inline constexpr std::string_view kSignLabel = "kelmo/team/sign/v1";      // Ed25519 key
inline constexpr std::string_view kDhLabel = "kelmo/team/dh/v1";          // X25519 key
inline constexpr std::string_view kIdentityPrefix = "kelmo-identity-v1";  // identity text
inline constexpr std::string_view kMessagePrefix = "kelmo-msg-v1";        // sealed messages
inline constexpr std::string_view kMessageKeyLabel = "kelmo/team/msg/v1"; // message keys
inline constexpr std::string_view kLiveLabel = "kelmo-live-v1";           // live commits

} // namespace kelmo_net::team_crypto
