// Where the `claude` program is looked for, in order.
#include <gtest/gtest.h>

#include "kelmo_net/ask.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::write_file;

namespace {

TEST(FindClaude, TakesTheVariableThenPathThenTheHomeFolders) {
  TempDir tmp;
  const fs::path first = tmp / "first", second = tmp / "second", home = tmp / "home";
  write_file(second / "claude", "");
  fs::create_directories(first / "claude"); // a folder of that name is no program
  write_file(home / ".claude/local/claude", "");
  write_file(home / ".local/bin/claude", "");

  struct Case {
    const char* name;
    std::optional<std::string> bin, path, home;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {"variable as it stands", "/no/such/claude", second.string(), home.string(),
       "/no/such/claude"},
      {"empty variable", "", second.string(), home.string(), ""},
      {"first regular file on PATH", std::nullopt, first.string() + ":" + second.string(),
       home.string(), (second / "claude").string()},
      {"home folders in order", std::nullopt, first.string(), home.string(),
       (home / ".local/bin/claude").string()},
      {"no HOME, no fixed folders", std::nullopt, first.string(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv bin("KELMO_CLAUDE_BIN", c.bin);
    ScopedEnv path("PATH", c.path);
    ScopedEnv home_env("HOME", c.home);
    EXPECT_EQ(kelmo_net::ask::find_claude(), c.found);
  }
  fs::remove(home / ".local/bin/claude");
  ScopedEnv bin("KELMO_CLAUDE_BIN", std::nullopt);
  ScopedEnv path("PATH", first.string());
  ScopedEnv home_env("HOME", home.string());
  EXPECT_EQ(kelmo_net::ask::find_claude(), (home / ".claude/local/claude").string());
}

} // namespace
