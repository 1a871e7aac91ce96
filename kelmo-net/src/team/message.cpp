/*
 * Converts the readable part of a message to and from JSON, and reads the time and sender out of
 * message ids shaped like time-sender-suffix.
 */
#include "kelmo_net/team/message.h"

#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "kelmo_core/json_strict.h"
#include "keel/number.h"

namespace kelmo_net::team {

namespace js = kelmo_core::json_strict;
using keel::Error;

std::string to_json(const Plain& plain) {
  keel::json::Json j = keel::json::Json::object();
  j["text"] = plain.text;
  j["from_session"] = plain.from_session;
  j["reply_to"] = plain.reply_to;
  return keel::json::compact(j);
}

Result<Plain> plain_from_json(std::string_view json) {
  auto parsed = js::parse(json);
  if (!parsed)
    return std::move(parsed).error();
  Plain plain;
  const std::string* text = js::get_string(*parsed, "text");
  if (!text)
    return Error("missing field `text`");
  plain.text = *text;
  // Both fields are optional: an absent key leaves the field as constructed, but a value that is
  // not a string is an error.
  for (auto [key, out] :
       {std::pair{"from_session", &plain.from_session}, {"reply_to", &plain.reply_to}}) {
    if (!parsed->contains(key))
      continue;
    const std::string* value = js::get_string(*parsed, key);
    if (!value)
      return Error::format("invalid type for field `{}`", key);
    *out = *value;
  }
  return plain;
}

// Cuts at the first and last hyphen, so the sender may itself contain hyphens:
// "1700000000-dev-two-7f" gives "dev-two". With fewer than two hyphens there is no sender.
std::optional<std::string> sender_of(std::string_view id) {
  const size_t first = id.find('-');
  const size_t last = id.rfind('-');
  if (first == std::string_view::npos || last == first)
    return std::nullopt;
  return std::string(id.substr(first + 1, last - first - 1));
}

std::optional<int64_t> id_time(std::string_view id) {
  return keel::number::parse_i64(id.substr(0, id.find('-')));
}

} // namespace kelmo_net::team
