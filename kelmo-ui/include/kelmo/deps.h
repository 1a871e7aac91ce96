// The `deps` subcommand: dependencies between the known projects, refreshed from their
// manifests, for people or (with --json) for scripts; `add` and `rm` declare and remove manual
// dependencies.
#pragma once

#include "kelmo/main.h"

namespace kelmo {

// `kelmo deps [--json]` and `kelmo deps add|rm <project> <depends-on> [note]`: 0 on success,
// 1 when the ledger or a ledger change fails, 2 for a malformed add or rm.
int run_deps(Args args);

} // namespace kelmo
