// Agent turns recorded as Claude Code's hooks record them: the prompt through
// `kelmo agent-event`, the finished turn through the `kelmo checkpoint` its Stop hook starts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace kelmo_test {

// Writes `files` (path, text) into `dir`, then records one turn of `session` there into the
// ledger `ledger`, the agent replying "done: {prompt}". The hooks run with `home` as HOME.
inline void record_turn(const std::filesystem::path& ledger, const std::filesystem::path& home,
                        const std::filesystem::path& dir, const std::string& prompt,
                        const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& session = "sess-1") {
  for (const auto& [path, text] : files)
    write_file(dir / path, text);
  const std::vector<std::pair<std::string, std::string>> env = {{"KELMO_DB", ledger.string()}};
  const nlohmann::json event{{"hook_event_name", "UserPromptSubmit"},
                             {"session_id", session},
                             {"cwd", dir.string()},
                             {"prompt", prompt}};
  const Ran asked =
      kelmo({"agent-event", "--agent", "claude"}, env, event.dump(), home, dir.string());
  ASSERT_EQ(asked.code, 0) << asked.err;
  const Ran done = kelmo(
      {"checkpoint", "--session", session, "--workdir", dir.string(), "--reply", "done: " + prompt},
      env, std::nullopt, home, dir.string());
  ASSERT_EQ(done.code, 0) << done.err;
}

} // namespace kelmo_test
