// JSON text helpers over nlohmann's ordered_json (member order as inserted).
//
// Printing never throws: invalid UTF-8 inside strings is replaced by U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "keel/result.h"

namespace keel::json {

using Json = nlohmann::ordered_json;

// Two blanks of indentation, "key": value, non-ASCII kept as UTF-8; no final line break.
std::string pretty(const Json& value);

// One line, no blanks between tokens.
std::string compact(const Json& value);

// Parses one JSON document; the error carries the parser's message.
Result<Json> parse(std::string_view text);

// The member `key` of `object` trimmed of Unicode white space, when `object` is an object and
// the member a string that is not blank; none for anything else.
std::optional<std::string> trimmed_text(const Json& object, std::string_view key);

} // namespace keel::json
