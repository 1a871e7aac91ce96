// The line diff behind diff::line_hunks, with the one fact about a run that a comparison
// against git needs. Includes nothing of libgit2, so tests may use it.
#pragma once

#include <string_view>

#include "kelmo_core/diff.h"

namespace kelmo_core::diff::detail {

// diff::line_hunks; `fell_back` tells whether some region held only lines that repeat too
// often for the histogram and was diffed by the Myers algorithm instead. There git's own
// Myers variant may align the lines differently.
LineHunks line_hunks(std::string_view old_text, std::string_view new_text, bool* fell_back);

} // namespace kelmo_core::diff::detail
