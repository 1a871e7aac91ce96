// The `team-sync` subcommand: one round of the team network for one repository, printed for a
// person.
#pragma once

#include <string>
#include <string_view>

#include "kelmo/main.h"

namespace kelmo {

// `kelmo team-sync [folder]`: publishes my identity and live work, fetches the teammates'
// references and prints how each went. Always 0; failures are in the printed lines.
int run_team_sync(Args args);

// The text between double quotes with `"`, `\`, line feed, carriage return, tab and NUL
// escaped by a backslash and every other control character as \u{hex}: how a failure's
// message is printed inside "Err(…)".
std::string debug_quoted(std::string_view text);

} // namespace kelmo
