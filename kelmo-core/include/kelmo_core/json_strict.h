// Strict reading of the files this system writes for itself (agent states, snapshot stores,
// message logs): a document that another process could read differently is refused.
//
// The lenient reader keeps the last of a repeated key without a word; here a repeated key
// fails, as does anything but white space after the value. Typed member reads accept only
// the exact JSON kind: a count is an unsigned integer, never a float or a negative number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keel/json.h"
#include "keel/result.h"

namespace kelmo_core::json_strict {
using keel::Result;
namespace json = keel::json;


using json::Json;

// Parses one JSON document (valid UTF-8, one value, white space around it). A key given
// twice in one object fails with "duplicate field `<key>`".
Result<Json> parse(std::string_view text);

// The member `key` of `object`; none when `object` is not an object or has no such member.
const Json* member(const Json& object, std::string_view key);

// Members of an object by kind; none when `object` is not an object, the key is missing,
// or its value is of another kind or out of range.
const std::string* get_string(const Json& object, std::string_view key);
// The text of get_string, empty where it has none.
std::string string_or_empty(const Json& object, std::string_view key);
std::optional<uint32_t> get_u32(const Json& object, std::string_view key); // 0..4294967295
std::optional<int64_t> get_i64(const Json& object, std::string_view key);  // any integer

// The value itself as a signed 64-bit integer; none for any other kind or a value out of range.
std::optional<int64_t> as_i64(const Json& value);

} // namespace kelmo_core::json_strict
