// JSON text helpers over nlohmann's ordered_json (member order as inserted).
//
// Reading is linear in the text's size and refuses containers nested deeper than kMaxDepth:
// values are copied, compared and printed by recursion, so a deeper document read from
// outside could run a process off its stack. Printing never throws: invalid UTF-8 inside
// strings is replaced by U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "keel/result.h"

namespace keel::json {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a document may have.
inline constexpr size_t kMaxDepth = 512;

// Two blanks of indentation, "key": value, non-ASCII kept as UTF-8; no final line break.
std::string pretty(const Json& value);

// One line, no blanks between tokens.
std::string compact(const Json& value);

// Parses one JSON document; the error carries the parser's message. A key given twice in one
// object keeps its first place and its last value.
Result<Json> parse(std::string_view text);

// As parse, for a file that is written back: a number whose printed form would differ from
// its text (a fraction, an exponent, "-0", an integer beyond 64 bits) is kept as that text,
// in a value that is neither a number nor a string, and pretty and compact print it as it
// was written.
Result<Json> parse_keeping_numbers(std::string_view text);

// The reader behind parse and parse_keeping_numbers, for readers with stricter rules.
struct ReadRules {
  bool refuse_repeated_keys = false; // fail with "duplicate field `<key>`"
  bool keep_number_text = false;     // as parse_keeping_numbers
};
Result<Json> read(std::string_view text, ReadRules rules);

// The member `key` of `object` trimmed of Unicode white space, when `object` is an object and
// the member a string that is not blank; none for anything else.
std::optional<std::string> trimmed_text(const Json& object, std::string_view key);

} // namespace keel::json
