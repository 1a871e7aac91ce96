// The repository reads behind the diffs, for modules of kelmo-core that hold an open
// repository of the libgit2 layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gitlib.h"
#include "keel/result.h"

namespace kelmo_core::diff {
using keel::Result;


struct ResolvedTree {
  gitlib::Tree tree{};
  std::string label{}; // the first 7 hex digits of the commit's id
};

// The tree of the commit that `revision` names (an annotated tag counts as its commit).
// Fails with libgit2's message when the revision names no object or no commit.
Result<ResolvedTree> resolve_tree(git_repository* repo, std::string_view revision);

// The tree of HEAD's commit; null before the first commit or when it cannot be read.
gitlib::Tree head_tree(git_repository* repo);

// The blob's content under the text rule (diff::as_text); none when it cannot be read or
// is no text.
std::optional<std::string> blob_text(git_repository* repo, const git_oid& id);

} // namespace kelmo_core::diff
