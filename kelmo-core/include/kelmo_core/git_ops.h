// Git operations: every write to a repository and every porcelain query runs the `git`
// program, one child process per command, through `run_env`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keel/process.h"

namespace kelmo_core::git_ops {

// The result of one git operation, shown to the user as the operation's notice.
struct OpResult {
  // What git printed: standard output, then (when standard error holds more than white
  // space) a line break and standard error; the whole trimmed.
  std::string output;
  bool ok = false; // git exited normally with status 0

  // The last line of `output` that holds anything but white space; empty when none.
  std::string summary() const;
};

// An optional (name, value) variable set for the child only.
using EnvPair = std::optional<std::pair<std::string, std::string>>;

// Runs `git -C <dir> <args...>` and waits for it: empty standard input, both outputs
// captured, no time limit. The child runs without a controlling terminal and with
// GIT_TERMINAL_PROMPT=0, so a credential or passphrase prompt fails with git's message
// instead of hanging a background operation. A git that cannot be started gives
// "无法执行 git: <reason>" and ok false.
OpResult run_env(const std::string& dir, const std::vector<std::string>& args,
                 const EnvPair& env = std::nullopt);

// The command run_env runs, for a caller that runs it its own way (reading it as it goes, or
// ending it before it finishes).
keel::process::Command git_command(const std::string& dir, const std::vector<std::string>& args);

// Runs git like run_env but keeps standard output alone, undecoded: none when git cannot be
// started or exits with anything but status 0. For queries that parse output git prints
// for machines (NUL-separated names, porcelain status).
std::optional<std::string> run_stdout(const std::string& dir, const std::vector<std::string>& args);

// One result from two commands run one after the other: the outputs that are not blank,
// in order, joined by a line break; ok only when both succeeded.
OpResult combine(const OpResult& first, const OpResult& second);

// Builds an OpResult from raw captured outputs the way run_env does.
OpResult assemble(std::string_view out, std::string_view err, bool ok);

// The non-empty fields of output git printed NUL-separated (-z), in order.
std::vector<std::string_view> nul_fields(std::string_view out);

// Reads a count printed by git: an unsigned 32-bit decimal, one leading "+" allowed.
std::optional<uint32_t> parse_count(std::string_view text);

// The arguments of a git call of kelmo's own that no user command asked for (checkpoints, the
// hooks' status reads, the team's references): `-C <dir> <args...>` behind options that keep
// the repository's hooks and file-system monitor out of it. Content filters still apply: they
// define what a file's content is.
std::vector<std::string> plumbing_args(const std::string& dir,
                                       const std::vector<std::string>& args);

// Git's marker after which every argument is a positional, never an option (git >= 2.24;
// not every command accepts it).
inline constexpr std::string_view kEndOfOptions = "--end-of-options";

// True when git would read the user-supplied text as an option ("-x", "--upload-pack=…").
bool looks_like_option(std::string_view value);

// The message that refuses such a text instead of handing it to git.
std::string option_refused(std::string_view value);

} // namespace kelmo_core::git_ops
