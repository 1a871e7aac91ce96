// The recently opened repositories, ~/.kelmo/recent.json: a JSON array of folder paths,
// newest first. Its existence also tells the first-run tour that kelmo was used before.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "keel/result.h"

namespace kelmo::recent {

inline constexpr size_t kMaxEntries = 12;

// The listed folders that still exist, newest first, at most kMaxEntries. A missing or
// unusable file gives the empty list. Never locks or writes: cheap enough for every frame.
std::vector<std::filesystem::path> load();

// Puts `path` first, drops every other entry naming the same folder (compared component by
// component) and keeps the newest kMaxEntries; folders that are gone stay listed. Holds the
// data-folder lock. A path that is not valid UTF-8 is refused, since JSON cannot carry it.
keel::Result<void> add(const std::filesystem::path& path);

} // namespace kelmo::recent
