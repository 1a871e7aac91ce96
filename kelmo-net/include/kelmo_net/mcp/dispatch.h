// What every tool body of the server shares: the context a call prepares, the reading of
// arguments and the naming of worktrees. `call_tool` (mcp.h) holds the table of bodies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/json.h"
#include "keel/result.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/mcp.h"

namespace kelmo_net::mcp {

// A ledger opened for one call, and the projects whose root folder still exists.
struct OpenLedger {
  ledger::Ledger ledger;
  std::vector<ledger::Project> projects{};
};

// Opens the ledger, registers the repository of the caller's working directory as a project
// (quietly, not at all outside a repository) and lists the projects, keeping those whose
// root can be examined; the rest stay in the ledger. Fails when the ledger cannot be opened
// or its projects cannot be read.
Result<OpenLedger> open_ledger(const Caller& caller);

// What a tool body works with during one call.
struct ToolContext {
  ledger::Ledger& ledger;
  const std::vector<ledger::Project>& projects;
  int64_t now = 0;
  const Caller& caller;
  const Json& args; // as received; anything but an object has no arguments
};

// What a tool body gives back.
struct ToolAnswer {
  std::string text{};
  fs::path to_workdir{}; // the worktree an information tool looked at; empty when none
};

// True for a forked session answering a question: KELMO_FORK is set, or the ledger names the
// caller's session as a fork (a failing query counts as no). Forks neither ask nor tell.
bool caller_is_fork(ToolContext& c);

// Arguments.

// The error of an absent required argument: "missing parameter {}".
keel::Error missing(std::string_view name);

// A text argument: the member as a string that is not blank, trimmed of Unicode white space.
std::optional<std::string> text_arg(const Json& args, std::string_view name);

// A count argument: the member as a JSON integer ≥ 0 (values above the signed range are
// taken as the largest one); none for a negative or fractional number, or anything else.
std::optional<int64_t> count_arg(const Json& args, std::string_view name);

// The question a "look" record keeps: the tool name, a blank and the arguments written
// compact in the order received; the bare name without arguments.
std::string look_question(std::string_view name, const Json& args);

// The folder a worktree argument names: an existing folder (relative to `workdir`) as it
// stands; else "project/worktree" or a worktree name alone (either in any ASCII case) among
// the worktrees of `projects`. No match and several matches are errors that say what to do.
Result<fs::path> resolve_worktree(const std::vector<ledger::Project>& projects,
                                  const fs::path& workdir, std::string_view text, int64_t now);

} // namespace kelmo_net::mcp
