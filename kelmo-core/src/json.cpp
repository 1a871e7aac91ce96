/*
 * Turns JSON values into text and back; invalid UTF-8 is replaced on output instead of throwing,
 * and parse failures come back as an Error.
 */
#include "kelmo_core/json.h"

#include <nlohmann/json.hpp>

namespace kelmo_core::json {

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

} // namespace kelmo_core::json
