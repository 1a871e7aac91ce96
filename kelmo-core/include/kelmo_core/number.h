// Reading integers written as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelmo_core::number {

// A signed decimal integer: one optional "+" or "-", then at least one ASCII digit and
// nothing else; none for any other text and for values past the 64-bit range.
std::optional<int64_t> parse_i64(std::string_view s);

// a - b, held at the ends of the 64-bit range instead of overflowing.
int64_t saturating_sub(int64_t a, int64_t b);

} // namespace kelmo_core::number
