// Reading the text of the teammates' cache ("team.json") into records.
#pragma once

#include <string_view>
#include <vector>

#include "kelmo_net/team/teammates.h"

namespace kelmo_net::team {

// The records of a cache text, read as the strict JSON reader and teammate_from_json read
// them: an array of records, each an object (every key required, unknown ones ignored) or
// the array of its values. Empty when the text or any one record is unreadable, or any object
// in it repeats a key. The records are built straight from the text, without a document.
std::vector<Teammate> parse_cache(std::string_view text);

} // namespace kelmo_net::team
