#include "keel/json.h"

#include <nlohmann/json.hpp>

#include "keel/text.h"

namespace keel::json {

std::string pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Json> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return Error(e.what());
  }
}

std::optional<std::string> trimmed_text(const Json& object, std::string_view key) {
  if (!object.is_object())
    return std::nullopt;
  const auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string())
    return std::nullopt;
  const std::string_view trimmed = text::trim(it->get_ref<const std::string&>());
  if (trimmed.empty())
    return std::nullopt;
  return std::string(trimmed);
}

} // namespace keel::json
