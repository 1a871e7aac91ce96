#include <gtest/gtest.h>

#include "kelmo_core/git_ops.h"
#include "kelmo_test/fixture.h"

using kelmo_core::git_ops::assemble;
using kelmo_core::git_ops::OpResult;
using kelmo_core::git_ops::parse_count;
using kelmo_core::git_ops::run_env;

TEST(OpResult, AssemblesOutputsAndSummarises) {
  struct Case {
    std::string out, err;
    bool ok;
    std::string output, summary;
  } cases[] = {
      {"word\n", "", true, "word", "word"},
      {"", "fatal: not a git repository\n", false, "fatal: not a git repository",
       "fatal: not a git repository"},
      {"word\n", "  \n\n", true, "word", "word"},
      {"word", "  hint: two blanks\n", true, "word\n  hint: two blanks", "  hint: two blanks"},
      {"first\n\nthird\n", "", true, "first\n\nthird", "third"},
      {"last line\n\n   \n", "", true, "last line", "last line"},
      {"", "", false, "", ""},
      {"a\r\nb  \r\n", "", true, "a\r\nb", "b"},
      {"bad \xff byte", "", true, "bad \xEF\xBF\xBD byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    const OpResult r = assemble(c.out, c.err, c.ok);
    EXPECT_EQ(r.output, c.output) << c.out << "|" << c.err;
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.summary(), c.summary) << c.out << "|" << c.err;
  }
}

TEST(GitRunner, MessagesWithBlanksAndQuotesReachGitUnchanged) {
  kelmo_test::TempDir dir;
  kelmo_test::init_repo(dir.path());
  const std::string message = "it's a \"quoted\" $message; with `ticks`";
  kelmo_test::write_file(dir / "f.txt", "x\n");
  kelmo_test::git(dir.path(), {"add", "f.txt"});
  const OpResult commit = run_env(
      dir.str(), {"-c", "user.name=T", "-c", "user.email=t@e", "commit", "-q", "-m", message});
  EXPECT_TRUE(commit.ok) << commit.output;
  const OpResult log = run_env(dir.str(), {"log", "-1", "--format=%s"});
  EXPECT_TRUE(log.ok);
  EXPECT_EQ(log.output, message);
}

TEST(GitRunner, FailuresCarryGitsMessage) {
  kelmo_test::TempDir dir;
  const OpResult r = run_env(dir.str(), {"status"});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.output.find("not a git repository"), std::string::npos) << r.output;
}

TEST(GitRunner, GitThatCannotStartIsReported) {
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent", 1);
  const OpResult r = run_env(".", {"status"});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "无法执行 git: No such file or directory");
}

TEST(GitRunner, RunsWithoutPromptsOrTerminalAndWithTheGivenVariable) {
  kelmo_test::TempDir dir;
  kelmo_test::init_repo(dir.path());
  // A shell alias shows what git's children see.
  const OpResult r =
      run_env(dir.str(),
              {"-c",
               "alias.probe=!echo \"prompt=$GIT_TERMINAL_PROMPT editor=$GIT_EDITOR\"; "
               "if /bin/true 2>/dev/null </dev/tty; then echo tty; else echo no-tty; fi",
               "probe"},
              std::pair<std::string, std::string>{"GIT_EDITOR", "true"});
  EXPECT_TRUE(r.ok) << r.output;
  EXPECT_EQ(r.output, "prompt=0 editor=true\nno-tty");
}

TEST(GitRunner, ReadsCounts) {
  struct Case {
    std::string in;
    std::optional<uint32_t> out;
  } cases[] = {{"0", 0},
               {"42", 42},
               {"+7", 7},
               {"4294967295", 4294967295u},
               {"4294967296", std::nullopt},
               {"+", std::nullopt},
               {"-", std::nullopt},
               {"-1", std::nullopt},
               {"", std::nullopt},
               {"1 ", std::nullopt},
               {"++1", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(parse_count(c.in), c.out) << c.in;
  EXPECT_TRUE(kelmo_core::git_ops::looks_like_option("--upload-pack=touch x"));
  EXPECT_FALSE(kelmo_core::git_ops::looks_like_option("feature/-x"));
}
