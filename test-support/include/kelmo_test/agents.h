// Agent state files for tests: a session that the listings take as live (no process id or
// tab to check, its worktree exists) written where the hook handling would write it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kelmo_core/agent/state.h"
#include "kelmo_core/paths.h"
#include "keel/text.h"
#include "kelmo_test/fixture.h"

namespace kelmo_test {

// The git folder shared by the worktrees of the repository at `worktree`, as git finds it.
inline std::filesystem::path git_common_dir(const std::filesystem::path& worktree) {
  return std::string(keel::text::trim(
      git(worktree, {"rev-parse", "--path-format=absolute", "--git-common-dir"})));
}

// A state of an agent session of Claude Code at `updated_at` (also its start).
inline kelmo_core::agent::AgentState agent_state(const std::filesystem::path& workdir,
                                                 std::string session,
                                                 kelmo_core::agent::AgentPhase phase,
                                                 int64_t updated_at, std::string detail = {},
                                                 std::string prompt = {}) {
  return {.agent = "claude",
          .session = std::move(session),
          .workdir = workdir,
          .phase = phase,
          .detail = std::move(detail),
          .prompt = std::move(prompt),
          .started_at = updated_at,
          .updated_at = updated_at};
}

// A folder for fixtures that must not lie in a temporary folder (worktrees there are never
// offered for reuse): the test binary's own folder in the build tree; none when that lies in
// a temporary folder itself.
inline std::optional<std::filesystem::path> folder_outside_temp() {
  const std::filesystem::path here =
      std::filesystem::canonical(std::filesystem::read_symlink("/proc/self/exe").parent_path());
  for (const char* tmp : {"/tmp", "/var/tmp", "/dev/shm"})
    if (kelmo_core::paths::starts_with(here, tmp))
      return std::nullopt;
  return here;
}

// Saves `state` as the state file of its session in its worktree's repository.
inline void save_state(const kelmo_core::agent::AgentState& state) {
  namespace agent = kelmo_core::agent;
  const std::filesystem::path dir = agent::state_dir(git_common_dir(state.workdir));
  std::filesystem::create_directories(dir);
  auto saved = agent::save_at(dir / agent::session_file_name(state.workdir, state.session), state);
  if (!saved)
    throw std::runtime_error(saved.error().to_string());
}

} // namespace kelmo_test
