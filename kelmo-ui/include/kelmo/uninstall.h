// Removing kelmo from this computer: the agent integrations, kelmo's records inside every
// known repository, and, once the application has exited, its data folder and the release
// install it ran from.
//
// What the running application still uses (~/.kelmo, the install folder) is removed by a
// detached /bin/sh that waits for this process to end. Its script is fixed; every value
// reaches it as a positional argument.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "keel/result.h"

namespace kelmo::uninstall {

struct Plan {
  // The release install the running executable belongs to (release.json with the release
  // identifier); none for a development build.
  std::optional<std::filesystem::path> bundle{};
  bool translocated = false; // never on Linux
};

// The plan of the running executable.
Plan plan();

// Removes the Claude Code integration with its MCP registration (a failure ends the run with
// that failure's text), then the Codex integration (a failure is only logged). Unless
// `keep_records`, then cleans each repository of the recent list and of the ledger's
// projects: its "kelmo" folder in the git common directory and every reference under
// refs/kelmo/. A root is cleaned only when it is itself a worktree's top folder, so a stray
// path never cleans the repository around it; a repository that cannot be cleaned fully is
// not counted and the run goes on. Gives the number of repositories cleaned; fails, before
// anything is removed, with "HOME" when there is no home folder and on a home folder that
// finish_after_exit refuses. Blocking.
keel::Result<size_t> run(bool keep_records);

// Starts the detached shell that, once this process has exited, deletes ~/.kelmo (or, with
// `keep_records`, only its settings.json and bin folder) and moves the plan's install into
// the freedesktop Trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) under
// "kelmo-<date>-<time>" with its .trashinfo, deleting it when that move fails. Refuses a
// home folder that is not absolute or is "/", and an install whose release.json does not
// carry the release identifier.
keel::Result<void> finish_after_exit(bool keep_records, const Plan& plan);

} // namespace kelmo::uninstall
