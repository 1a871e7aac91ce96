// Where this kelmo was installed from. On Linux a release install is a folder holding
// bin/kelmo and a release.json whose `id` is the release identifier.
#pragma once

#include <filesystem>
#include <optional>

namespace kelmo::updater {

// The release install that `exe` belongs to: <root> when `exe` is <root>/bin/kelmo and
// <root>/release.json carries the release identifier; none otherwise.
std::optional<std::filesystem::path> release_root(const std::filesystem::path& exe);

// The release install of the running executable, if it is one.
std::optional<std::filesystem::path> release_bundle();

// Whether the running copy is a temporary read-only copy made by the system; never on Linux.
bool is_translocated();

} // namespace kelmo::updater
