// The finished texts in which a teammate's words, or news of them, reach an agent or a person.
//
// A teammate's words are never presented as instructions: before an agent sees them they are cut
// and cleaned, defanged, framed between a line "<<<" and a line ">>>", and labelled as the
// teammate's own words and not the user's. Texts for agents follow the agent-language flag
// (lang.h), read when they are built. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kelmo_net/team/message.h"

namespace kelmo_net::team {

// A message the user has read and asked to pass on, with how to reply to it.
std::string message_for_agent(const TeamMessage& message);

// A teammate's reply to a message of mine.
std::string reply_for_agent(const TeamMessage& message);

// News that an unread message waits, without a word of its content: who, how many characters
// (of the raw text) and its id, and that it is read only with the user's consent.
std::string notice_for_agent(const TeamMessage& message);

// The preview a person confirms before an agent reads a message: sender, character count and
// the first 30 characters. None when the inbox of the repository at `folder` holds no message
// with exactly this id.
std::optional<std::string> message_preview(const std::filesystem::path& folder,
                                           std::string_view id);

// What the teammates cached for the repository at `folder` are changing and haven't pushed, for
// an agent whose session starts at `now`: a header line, then one line per teammate (six at
// most) with their branch, how long ago and up to five files with their lines. None when the
// cache is missing, unreadable or empty.
std::optional<std::string> session_summary(const std::filesystem::path& folder, int64_t now);

// Builds the preview in the interface language from (sender name, sender e-mail, character
// count, first characters).
using PreviewText = std::function<std::string(std::string_view name, std::string_view email,
                                              size_t count, std::string_view preview)>;

// Installs the preview formatter for the whole process; only the first call counts. Without
// one, previews are in Chinese.
void set_preview_text(PreviewText formatter);

} // namespace kelmo_net::team
