// The text of the `project_deps` tool, also printed by `kelmo deps`: which known projects
// depend on which, in the agent language.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_net/ledger.h"

namespace kelmo_net::mcp {

// With the project text "all" (any case): one line per edge. With another text: the edges of
// the project of that name (any ASCII case); without one: of the project holding `folder`.
std::string project_deps(const std::vector<ledger::Project>& projects,
                         const std::vector<ledger::DepEdge>& edges,
                         const std::filesystem::path& folder,
                         std::optional<std::string_view> project);

} // namespace kelmo_net::mcp
