// The preferences file ~/.kelmo/settings.json: one JSON object shared by every kelmo
// process. Switches are stored as the integers 0 and 1, choices as strings.
//
// A file that exists but cannot be read or is not a JSON object is never overwritten:
// the getters give none for it and `set` refuses, so one bad byte cannot wipe every
// preference. Without a home folder the getters give none and `set` writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keel/json.h"
#include "keel/result.h"

namespace kelmo::prefs {

// The value stored under `key`; none when the key, the file or the home folder is missing,
// or the file is unusable.
std::optional<keel::json::Json> get(std::string_view key);

// The value under `key` when it is a JSON integer that fits a signed 64-bit number.
std::optional<int64_t> get_i64(std::string_view key);

// The value under `key` when it is a JSON string.
std::optional<std::string> get_str(std::string_view key);

// Inserts or replaces `key`, keeping the other keys in their order, under the data-folder
// lock; the file is replaced through a temporary file and a rename. A missing file counts
// as the empty object. Fails (and logs once per process) when the file is unusable, when
// there is no home folder, or when writing fails.
keel::Result<void> set(std::string_view key, const keel::json::Json& value);

// `set` of an integer or a string: a switch or a choice, for callers that build no JSON values.
keel::Result<void> set_i64(std::string_view key, int64_t value);
keel::Result<void> set_str(std::string_view key, std::string_view value);

} // namespace kelmo::prefs
