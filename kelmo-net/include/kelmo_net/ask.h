// Asking another agent: a question to the agent of a worktree is answered by a temporary,
// read-only fork of its Claude Code session, run by the `claude` program, so the agent
// itself goes on undisturbed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "keel/result.h"

namespace kelmo_core::claude_sessions {
class SessionIndex;
} // namespace kelmo_core::claude_sessions

namespace kelmo_net::ask {

// The session a question goes to.
struct Target {
  std::string session_id{};    // the Claude Code session to resume
  std::filesystem::path cwd{}; // the folder the fork starts in
};

// A fork's answer.
struct Answer {
  std::string text{};         // the answer; empty when the fork gave none
  std::string fork_session{}; // the fork's own session id; empty when not given
  double cost_usd = 0.0;
  uint64_t duration_ms = 0; // from just before the start until its output ended
};

// The `claude` program: KELMO_CLAUDE_BIN as it stands (even empty) when set; else the first
// regular file named "claude" in an absolute PATH folder (an empty or relative entry would
// resolve against the agent's repository, where anyone could plant a "claude"); else, with
// HOME set, the first that exists of ~/.local/bin/claude, ~/.claude/local/claude,
// /opt/homebrew/bin/claude, /usr/local/bin/claude. Whether it is executable is not checked.
std::optional<std::string> find_claude();

// True inside a fork: KELMO_FORK is set, whatever its value (also empty). A fork neither
// asks nor tells others, so questions cannot chain.
bool inside_fork();

// The session to ask in `worktree`: that of its representative live agent state when it has
// one, else the Claude Code session last active under it (started in its last working folder,
// or in `worktree` when that is unknown). None when there is neither.
std::optional<Target> target_of(const std::filesystem::path& worktree);
// The same with the Claude Code sessions looked up in `sessions`, brought up to date first, so
// a caller that asks often reads only what the logs gained since; null consults no logs.
std::optional<Target> target_of(const std::filesystem::path& worktree,
                                kelmo_core::claude_sessions::SessionIndex* sessions);

// Why nobody can be asked in `folder` (it has no session), in the agent language.
keel::Error no_session_error(const std::filesystem::path& folder);

// The fork's model when the caller names none: KELMO_ASK_MODEL as it stands (even empty) when
// it is valid UTF-8; else none, and the fork keeps its session's model.
std::optional<std::string> model_from_env();

// What the fork is told: who asks (`asker`, a label of the caller's choosing), that it only
// answers and changes nothing, and the question, defanged so that it cannot pass for one of
// the system's own notices. In the agent language.
std::string fork_prompt(std::string_view asker, std::string_view question);

// Runs the fork: `claude -p --resume <session> --fork-session --output-format json` with
// editing and shell tools disallowed (and `--model` for a non-empty `model`) in the target's
// folder, without the variables that mark a parent Claude Code session and with KELMO_FORK=1,
// the prompt on its standard input. `timeout` covers everything from the start, writing the
// prompt included; when it passes, the fork's whole process group is killed. Fails when no
// program is found or it cannot be started, at the time-out, and when its output is not a
// JSON answer or is an error answer. Blocks the caller throughout.
keel::Result<Answer> ask_fork(const Target& target, std::string_view prompt,
                              const std::optional<std::string>& model,
                              std::chrono::nanoseconds timeout);

} // namespace kelmo_net::ask
