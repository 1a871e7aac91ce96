// Hexadecimal texts of keys, signatures and digests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"

namespace kelmo_net::team_crypto {

// Two lower-case hexadecimal digits per byte.
std::string to_hex(std::span<const uint8_t> bytes);

// The bytes of a hexadecimal text; upper-case digits are accepted. Fails with "Odd number of
// digits" or "Invalid character '<c>' at position <byte index>".
keel::Result<std::vector<uint8_t>> from_hex(std::string_view text);

} // namespace kelmo_net::team_crypto
