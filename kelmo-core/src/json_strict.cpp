/*
 * Parses JSON with repeated keys refused, and looks up typed members so that a non-object, missing
 * key or wrong type yields null, nullopt or an empty string, not an exception.
 */
#include "kelmo_core/json_strict.h"

#include <limits>

#include <nlohmann/json.hpp>


namespace kelmo_core::json_strict {
using keel::Result;
using keel::Error;


Result<Json> parse(std::string_view text) {
  return json::read(text, {.refuse_repeated_keys = true});
}

// The result points into `object`, so it must not outlive it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* get_string(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::string string_or_empty(const Json& object, std::string_view key) {
  const std::string* s = get_string(object, key);
  return s ? *s : std::string();
}

std::optional<uint32_t> get_u32(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_number_unsigned())
    return std::nullopt;
  const auto n = v->get<uint64_t>();
  // 4294967296 is refused here; the cast alone would turn it into 0.
  if (n > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  return static_cast<uint32_t>(n);
}

std::optional<int64_t> as_i64(const Json& value) {
  // Unsigned goes first because is_number_integer() also holds for unsigned values, and
  // 9223372036854775808 would otherwise come out negative.
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer())
    return value.get<int64_t>();
  return std::nullopt;
}

std::optional<int64_t> get_i64(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v ? as_i64(*v) : std::nullopt;
}

} // namespace kelmo_core::json_strict
