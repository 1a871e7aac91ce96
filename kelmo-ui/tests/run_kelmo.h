// Runs the kelmo executable as agents and people run it: a real process per call.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "keel/process.h"
#include "kelmo_test/fixture.h"

namespace kelmo_test {

struct Ran {
  std::string out, err;
  int code;
};

// Runs kelmo with a clean language environment and a HOME of its own, in `cwd` when given.
inline Ran kelmo(std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::string>> env = {},
                 std::optional<std::string> stdin_data = std::nullopt,
                 const std::filesystem::path& home = {},
                 const std::optional<std::string>& cwd = std::nullopt) {
  static TempDir empty_home;
  keel::process::Command cmd{.program = KELMO_EXE, .args = std::move(args)};
  cmd.env_remove = {"KELMO_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  cmd.env_set = {{"HOME", home.empty() ? empty_home.str() : home.string()}};
  cmd.env_set.insert(cmd.env_set.end(), env.begin(), env.end());
  cmd.stdin_data = std::move(stdin_data);
  cmd.cwd = cwd;
  auto r = keel::process::run(cmd);
  if (!r)
    throw std::runtime_error(r.error().to_string());
  return {r->out, r->err, r->exit_code};
}

} // namespace kelmo_test
