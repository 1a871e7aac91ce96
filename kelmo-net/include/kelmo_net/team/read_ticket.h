// Read tickets: one file per teammate message in the folder "tickets" of the team key folder,
// holding the time it was issued. The hook handler issues one when it asks the user whether an
// agent may read a teammate's message; the tool that reads the message takes it, once, within
// ten minutes.
//
// A ticket is the step that makes the agent ask the user first, not an access control: an
// agent with a shell could write one itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kelmo_net::team {

// The ticket file of message `id` (named by its slug); the folder is created (owner-only) on
// the way. None without a key folder.
std::optional<std::filesystem::path> ticket_path(std::string_view id);

// Writes a ticket issued at `now`, replacing an earlier one; failures are ignored.
void issue_read_ticket(std::string_view id, int64_t now);

// True when the ticket exists and was issued at most 600 s before `now` (or after it). The
// ticket is deleted in every case.
bool take_read_ticket(std::string_view id, int64_t now);

} // namespace kelmo_net::team
