// The building blocks of the index queries: root folders, per-session summaries and the
// snippet around a search match.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo_core/claude_sessions/index.h"

namespace kelmo_core::claude_sessions {

// The folders to match working folders against: each given folder, then its canonical form
// (symbolic links resolved) when it resolves; a path already listed is not repeated. A
// folder lies under a root when the root's components begin the folder's.
std::vector<std::filesystem::path> expand_roots(const std::vector<std::filesystem::path>& folders);

// The session over its working folders that lie under one of the roots; none when none does.
std::optional<SessionSummary> summarize(const std::filesystem::path& file, const FileState& state,
                                        const std::vector<std::filesystem::path>& roots,
                                        std::optional<std::string> title);

struct Snippet {
  std::string text{};                      // one line; "…" marks cut ends
  std::pair<size_t, size_t> match_range{}; // bytes of the match inside `text`
};

// The excerpt around the first occurrence of `word` (lower case) in `lower`, the lower-case
// copy of `text`: up to 12 characters before it (not starting inside a path-like word) and
// 80 after, with tabs and line breaks as spaces.
Snippet snippet(std::string_view text, std::string_view lower, std::string_view word);

} // namespace kelmo_core::claude_sessions
