// Teammate text made safe to show. Whatever a teammate writes (message bodies, names, e-mail
// addresses, branch names, paths) is cut and stripped by `clean` before anyone sees it, and
// passed through `defang` before an agent reads it. Characters are Unicode scalar values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmo_net::team {

// At most `max_chars` characters of `text` with control, invisible and direction-changing
// characters removed and tabs as blanks; line feeds (and U+2028, U+2029) kept as line feeds
// when `newlines`, else dropped (the separators become blanks). Removed characters do not
// count toward the limit. Invalid UTF-8 is read as U+FFFD.
std::string clean(std::string_view text, size_t max_chars, bool newlines);

// The text with "<<<" and ">>>" turned into look-alikes that cannot close the frame teammate
// words are shown in, and every "[kelmo]" in any ASCII case into "[kelmo?]", so it cannot pass
// for one of the system's own notices. Nothing else changes.
std::string defang(std::string_view text);

// "lines 3–5, line 9" for (first, last) line pairs, at most three and then "…"; "new file"
// when no pair has a first line. In the agent language (lang.h).
std::string describe_lines(const std::vector<std::pair<uint32_t, uint32_t>>& ranges);

} // namespace kelmo_net::team
