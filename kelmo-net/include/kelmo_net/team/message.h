// Team messages as the rest of the system sees them: the opened message record, the plaintext
// that is sealed inside an envelope, and the pieces of a message id.
//
// A message id is "{send time}-{sender's handle}-{six hex digits}", so it begins with its send
// time and names its sender between its first and its last "-".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keel/result.h"

namespace kelmo_net::team {

using keel::Result;

// One teammate message, sent or received.
struct TeamMessage {
  std::string id{};
  std::string from{};  // sender's handle
  std::string name{};  // sender's display name
  std::string email{}; // sender's e-mail address
  std::string to{};    // recipient's handle
  std::string text{};
  std::string from_session{}; // agent session that sent it; empty when a person did
  std::string reply_to{};     // id of the message this one answers; empty when none
  int64_t sent_at = 0;        // Unix seconds
};

// What is sealed: the words and where they come from.
struct Plain {
  std::string text{};
  std::string from_session{};
  std::string reply_to{};
};

// Compact JSON with the keys text, from_session, reply_to in this order.
std::string to_json(const Plain& plain);
// Reads that object strictly: "text" is a string, "from_session" and "reply_to" are strings or
// absent (then empty); a repeated key fails and other keys are ignored.
Result<Plain> plain_from_json(std::string_view json);

// The sender's handle inside a message id: the text between its first and its last "-"; none
// when there is no "-" after the first one.
std::optional<std::string> sender_of(std::string_view id);

// The send time a message id begins with: the text before its first "-" (all of it when there is
// none) as a signed decimal; none when it is not one.
std::optional<int64_t> id_time(std::string_view id);

} // namespace kelmo_net::team
