// The branches of a repository for the branch pickers and the graph's filters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "keel/result.h"

namespace kelmo_core::branch {
using keel::Result;


struct BranchInfo {
  std::string name{}; // short name: "main", "origin/main"
  int64_t time = 0;   // commit time of the tip; 0 when the tip is no readable commit
  bool is_remote = false;

  bool operator==(const BranchInfo&) const = default;
};

// The local branches, then the remote-tracking ones (a remote's symbolic "<remote>/HEAD"
// left out), each group newest tip first, equal times by name. `repo` is opened as it is,
// without searching upwards. Fails only when the repository or its local branches cannot
// be read; unreadable remote branches are left out.
Result<std::vector<BranchInfo>> list_branches(const std::filesystem::path& repo);

} // namespace kelmo_core::branch
