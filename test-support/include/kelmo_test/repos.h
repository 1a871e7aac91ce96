// Helpers for tests that run git_ops on repositories they make.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelmo_core/process.h"
#include "kelmo_test/fixture.h"

namespace kelmo_test {

// Makes git run by the code under test (which inherits this process's environment) ignore
// the user's and the system's configuration and commit under a fixed identity.
inline void isolate_git() {
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  for (const char* who : {"AUTHOR", "COMMITTER"}) {
    ::setenv((std::string("GIT_") + who + "_NAME").c_str(), "Test", 1);
    ::setenv((std::string("GIT_") + who + "_EMAIL").c_str(), "test@example.com", 1);
  }
}

// Runs git where failing is the point (a conflicting merge); gives whether it succeeded.
inline bool try_git(const std::filesystem::path& dir, std::vector<std::string> args) {
  kelmo_core::process::Command cmd{.program = "git", .args = {"-C", dir.string()}};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  cmd.env_set = {{"GIT_EDITOR", "true"}};
  auto out = kelmo_core::process::run(cmd);
  return out && out->success();
}

// Stages everything and commits it.
inline void commit_all(const std::filesystem::path& dir, const std::string& message) {
  git(dir, {"add", "-A"});
  git(dir, {"commit", "-q", "-m", message});
}

} // namespace kelmo_test
