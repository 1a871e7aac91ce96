// `kelmo claude-sessions` over a repository with a linked worktree and a Claude Code
// configuration folder made by the test, run as a real process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kelmo/claude_sessions.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;

using kelmo_test::Ran;
using testing::MatchesRegex;

namespace {

// Builds one user line of a session log. content and extra go in unescaped: content must be a
// complete JSON value with its own quotes or brackets, and extra must begin with a comma because
// it follows the closed message object. sec is padded to two digits, so 1 gives 10:00:01, and it
// has to stay below 60 to form a valid time.
std::string user(const fs::path& cwd, int sec, const std::string& content,
                 const std::string& extra = "") {
  return fmt::format(
      R"({{"parentUuid":null,"isSidechain":false,"type":"user","cwd":"{}","gitBranch":"main",)"
      R"("timestamp":"2025-03-01T10:00:{:02}.000Z","message":{{"role":"user","content":{}}}{}}})",
      cwd.string(), sec, content, extra);
}

class ClaudeSessionsCli : public testing::Test {
protected:
  // Git is isolated before the first git call, and the linked worktree needs the repository that
  // init_repo made.
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(main);
    kelmo_test::git(main, {"worktree", "add", "-q", "-b", "feature", linked.string()});
    // The folder name does not spell the repository's temporary path, yet its sessions are
    // expected in the output, so they have to be matched by the cwd inside their lines.
    const fs::path logs = config / "projects" / "-repo";
    // Of these eleven lines three count as prompts: seconds 1 and 4 and the queued command of
    // second 5. The tool result, the meta, sidechain and compact-summary lines, the line that
    // gives cwd twice and the last line must stay out of the prompt counts and the search hits,
    // which is why they contain both words of the query used below.
    kelmo_test::write_file(
        logs / "s-main.jsonl",
        user(main, 1, R"("  Fix the flaky Parser test\n")") + "\n" +
            R"({"type":"assistant","cwd":")" + main.string() +
            R"(","timestamp":"2025-03-01T10:00:02.000Z","message":{"content":[{"type":"thinking","thinking":"x"},{"type":"text","text":"The parser test is fixed."}]}})"
            "\n" +
            user(main, 3, R"([{"type":"tool_result","content":"parser test output"}])") + "\n" +
            user(main, 4, R"([{"type":"text","text":"Now document the parser"}])") + "\n" +
            R"({"type":"attachment","cwd":")" + main.string() +
            R"(","timestamp":"2025-03-01T10:00:05.000Z","attachment":{"type":"queued_command","commandMode":"prompt","prompt":"and run lint"}})"
            "\n" +
            user(main, 6, R"("meta parser test")", R"(,"isMeta":true)") + "\n" +
            user(main, 7, R"("side parser test")", R"(,"isSidechain":true)") + "\n" +
            user(main, 8, R"("compacted parser test")", R"(,"isCompactSummary":true)") + "\n" +
            R"({"type":"ai-title","aiTitle":"Parser repair"})"
            "\n" +
            R"({"type":"user","cwd":"/x","cwd":")" + main.string() +
            R"(","timestamp":"2025-03-01T10:00:09.000Z","message":{"content":"repeated parser test"}})"
            "\n" +
            user(main, 10, R"("unfinished parser test")")); // no line feed yet
    // Second 20 belongs to the linked worktree and second 21 to a foreign folder: the session is
    // listed with prompts 1 and total_prompts 2, and it ends at second 20.
    kelmo_test::write_file(logs / "s-linked.jsonl",
                           R"({"type":"summary","summary":"Linked work"})"
                           "\n" +
                               user(linked / "src", 20, R"("Add the feature")") + "\n" +
                               user("/elsewhere", 21, R"("Elsewhere")") + "\n");
    // This session never touches a worktree, so it is scanned as the third file but not listed.
    kelmo_test::write_file(logs / "s-other.jsonl", user("/elsewhere", 30, R"("Other")") + "\n");
  }

  Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), "claude-sessions");
    return kelmo_test::kelmo(args, {{"CLAUDE_CONFIG_DIR", config.string()}});
  }

  // tmp has to stay first: the paths below are initialised from it, in declaration order.
  kelmo_test::TempDir tmp;
  fs::path main = tmp / "repo";
  fs::path linked = tmp / "repo-feature";
  fs::path config = tmp / "claude";
};

// A regular expression for a whole message, hence the escaped dots. The time differs from run to
// run, so its digits and unit stay open.
constexpr const char* kScan = "kelmo: 扫描 3 个文件 / 0\\.0 MB,用时 [0-9]+\\.[0-9]{2}(s|ms|µs)\n";

} // namespace

TEST_F(ClaudeSessionsCli, ListsTheSessionsOfTheWorktrees) {
  // SetUp names src only inside a log line. Starting below the linked worktree shows that the
  // output still gives the main one as repo.
  fs::create_directories(linked / "src");
  const Ran ran = run({"--repo", (linked / "src").string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_THAT(ran.err, MatchesRegex(kScan));
  const std::string logs = (config / "projects" / "-repo").string();
  // The session that ended later comes first: s-linked at second 20, then s-main at second 8. That
  // end comes from the compact-summary line, so a line can move the end without counting as a
  // prompt, while seconds 9 and 10 leave no trace. Doubled braces are fmt's escape for single
  // ones.
  EXPECT_EQ(ran.out, fmt::format(R"({{
  "repo": "{0}",
  "worktrees": [
    "{0}",
    "{1}"
  ],
  "projects_dir": "{2}/projects",
  "sessions": [
    {{
      "session_id": "s-linked",
      "file": "{3}/s-linked.jsonl",
      "title": "Linked work",
      "first_prompt": "Add the feature",
      "started": "2025-03-01T10:00:20.000Z",
      "ended": "2025-03-01T10:00:20.000Z",
      "branches": [
        "main"
      ],
      "cwds": [
        "{1}/src"
      ],
      "last_cwd": "{1}/src",
      "prompts": 1,
      "total_prompts": 2
    }},
    {{
      "session_id": "s-main",
      "file": "{3}/s-main.jsonl",
      "title": "Parser repair",
      "first_prompt": "Fix the flaky Parser test",
      "started": "2025-03-01T10:00:01.000Z",
      "ended": "2025-03-01T10:00:08.000Z",
      "branches": [
        "main"
      ],
      "cwds": [
        "{0}"
      ],
      "last_cwd": "{0}",
      "prompts": 3,
      "total_prompts": 3
    }}
  ]
}}
)",
                                 main.string(), linked.string(), config.string(), logs));

  // "--search" without a value lists too.
  EXPECT_EQ(run({"--repo", main.string(), "--search"}).out, ran.out);
}

// The snippet centres on the first word; a start inside a word moves to its end.
TEST_F(ClaudeSessionsCli, SearchesPromptsAndAnswers) {
  // The query differs from the texts in case and word order, and both texts still have to match.
  const Ran ran = run({"--search", "TEST parser", "--repo", main.string()});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_THAT(ran.err, MatchesRegex(std::string(kScan) +
                                    "kelmo: 搜索「TEST parser」命中 2 条,用时 [0-9]+\\.[0-9]{2}"
                                    "(s|ms|µs)\n"));
  const std::string file = (config / "projects" / "-repo" / "s-main.jsonl").string();
  EXPECT_EQ(ran.out, fmt::format(R"({{
  "repo": "{0}",
  "query": "TEST parser",
  "hits": [
    {{
      "session_id": "s-main",
      "file": "{1}",
      "title": "Parser repair",
      "role": "assistant",
      "ts": "2025-03-01T10:00:02.000Z",
      "line": 1,
      "snippet": "The parser test is fixed."
    }},
    {{
      "session_id": "s-main",
      "file": "{1}",
      "title": "Parser repair",
      "role": "user",
      "ts": "2025-03-01T10:00:01.000Z",
      "line": 0,
      "snippet": "… Parser test"
    }}
  ]
}}
)",
                                 main.string(), file));
}

TEST_F(ClaudeSessionsCli, BadArgumentsAndMissingFolders) {
  const std::string usage = "用法: kelmo claude-sessions [--repo <path>] [--search <关键词>]\n";
  const Ran json = run({"--json"});
  EXPECT_EQ(json.code, 2);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "kelmo: 未知参数 --json;" + usage);
  // The option takes the next argument as its value even when that looks like an option, so --repo
  // becomes the query and x is what remains unknown.
  EXPECT_EQ(run({"--search", "--repo", "x"}).err, "kelmo: 未知参数 x;" + usage);

  // A sibling of the repository, so that git does not find one by walking up from it.
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  const Ran not_repo = run({"--repo", outside.string()});
  EXPECT_EQ(not_repo.code, 1);
  EXPECT_EQ(not_repo.out, "");
  EXPECT_THAT(not_repo.err, MatchesRegex("kelmo: 这里不是 git 仓库\\(.+\\)\n"));

  // This bypasses run(), which would set CLAUDE_CONFIG_DIR. The empty value has to count as unset
  // for the error about HOME to appear.
  const Ran no_home = kelmo_test::kelmo({"claude-sessions", "--repo", main.string()},
                                        {{"CLAUDE_CONFIG_DIR", ""}, {"HOME", ""}});
  EXPECT_EQ(no_home.code, 1);
  EXPECT_EQ(no_home.out, "");
  EXPECT_EQ(no_home.err, "kelmo: 找不到 HOME,无法定位 ~/.claude/projects\n");
}

TEST(ClaudeSessionsElapsed, Notation) {
  using namespace std::chrono;
  // The value is shown with two decimals in a unit that keeps it at 1 or more: 1250 ms becomes
  // 1.25s, 312400 µs becomes 312.40ms, and exactly 1 ms is already written in milliseconds.
  EXPECT_EQ(kelmo::format_elapsed(milliseconds(1250)), "1.25s");
  EXPECT_EQ(kelmo::format_elapsed(microseconds(312400)), "312.40ms");
  EXPECT_EQ(kelmo::format_elapsed(milliseconds(1)), "1.00ms");
  EXPECT_EQ(kelmo::format_elapsed(nanoseconds(25580)), "25.58µs");
}
