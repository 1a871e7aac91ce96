// The dependency, history and recall tools of `kelmo mcp`, called by the MCP client library
// that agents use, from a linked worktree with turns in the ledger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelmo_net/ledger.h"
#include "kelmo_test/repos.h"
#include "mcp_sdk_calls.h"

namespace {

namespace fs = std::filesystem;
namespace ledger = kelmo_net::ledger;
using Json = nlohmann::ordered_json;

// Tests the tools that answer from recorded data, called from the linked worktree `feature`. SetUp
// builds two repositories, where `app` depends on `lib`, and writes three turns of two sessions
// straight into the ledger, without going through the hooks. run() starts the server on that
// ledger, and the tests compare whole answers in English and Chinese. Since answered calls are
// logged in the same ledger, the first test opens it again afterwards and checks what the server
// wrote.
class McpToolsCli : public ::testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(app_);
    kelmo_test::init_repo(lib_);
    kelmo_test::git(app_, {"worktree", "add", "-q", "-b", "feature", wt_.string()});
    // Written after the worktree was added and never committed, so `app` counts 1 uncommitted file
    // while `feature` stays clean. The path `../lib` leads to the repository next to `app`, which
    // gives project_deps its one edge.
    kelmo_test::write_file(app_ / "Cargo.toml", "[dependencies]\nlib = { path = \"../lib\" }\n");
    auto db = ledger::Ledger::open(db_file_);
    ASSERT_TRUE(db) << db.error().to_string();
    // Only `lib` is registered here. `app` has to become a project through the server's own calls,
    // which the first test checks at its end.
    ASSERT_TRUE(db->upsert_project(lib_));
    // 7300 seconds are 2 h 1 min 40 s, so the texts keep saying "2 h ago" for another 3500
    // seconds, however slow the run is.
    const int64_t t = ledger::now_secs() - 7300; // every turn "2 h ago"
    struct Row {
      const char* session;
      int64_t ts;
      const char* prompt;
    };
    // The seconds fix the order: the turn of session bbbbbbbb lies between the two of aaaaaaaa, so
    // sorting by time and grouping by session give different results.
    for (const Row& row : {Row{"aaaaaaaa-0001", t, "fix the parser"},
                           Row{"bbbbbbbb-0002", t + 1, "the parser again, please fix"},
                           Row{"aaaaaaaa-0001", t + 2, "add a test"}})
      ASSERT_TRUE(db->record_turn({.ts = row.ts,
                                   .session = row.session,
                                   .workdir = wt_,
                                   .branch = "feature",
                                   .prompt = row.prompt,
                                   .summary = "done",
                                   .checkpoint = "0123456789abcdef"}));
  }

  // The results of the calls, each {"isError":…, "text":…}.
  Json run(const std::string& lang, const Json& calls) {
    // The working folder decides which worktree `history` means when the call names none.
    return kelmo_test::mcp_calls(wt_, calls,
                                 {{"KELMO_LANG", lang},
                                  {"KELMO_DB", db_file_.string()},
                                  {"HOME", tmp_.str()},
                                  {"CLAUDE_CODE_SESSION_ID", "cccccccc-0003"}});
  }

  // Comes first because the paths below are built from it.
  kelmo_test::TempDir tmp_;
  fs::path app_ = tmp_ / "app", lib_ = tmp_ / "lib", wt_ = tmp_ / "feature";
  fs::path db_file_ = tmp_ / "db" / "kelmo.db";
};

Json tool_ok(const std::string& text) {
  return {{"isError", false}, {"text", text}};
}
Json tool_failed(const std::string& text) {
  return {{"isError", true}, {"text", text}};
}

TEST_F(McpToolsCli, AnswersFromTheLedgerAndLogsEachAnsweredCall) {
  // Four calls succeed and two fail. The limit of 2.5 shows that a fraction is accepted, and it is
  // logged as it was given.
  const Json results = run("en", Json::parse(R"([
      ["project_deps", {"project": "all"}],
      ["history", {}],
      ["recall", {"query": "parser fix", "limit": 2.5}],
      ["recall", {}],
      ["history", {"worktree": "zz"}],
      ["who_is_working", {}]])"));
  // Within a session, `history` lists the older turn first. The stored checkpoint of 16 characters
  // is cut to 10.
  const std::string a_turns = "- 2 h ago asked: \"fix the parser\"\n    conclusion: done\n"
                              "    checkpoint: 0123456789\n- 2 h ago asked: \"add a test\"\n"
                              "    conclusion: done\n    checkpoint: 0123456789\n";
  const std::string b_turn = "- 2 h ago asked: \"the parser again, please fix\"\n"
                             "    conclusion: done\n    checkpoint: 0123456789\n";
  // recall wants both words but not side by side: "the parser again, please fix" matches "parser
  // fix" and "add a test" doesn't. Its results run from new to old, so session bbbbbbbb at t + 1
  // comes before aaaaaaaa at t.
  const Json want = Json::array({
      tool_ok("- app → lib (Cargo path dependency lib)"),
      tool_ok(
          "Recent activity on " + wt_.string() + ":\n\n## Session aaaaaaaa (branch feature, 2 " +
          "turns)\n" + a_turns +
          "  this session's final working tree: `git diff HEAD refs/kelmo/agent/aaaaaaaa-0001`\n" +
          "\n## Session bbbbbbbb (branch feature, 1 turns)\n" + b_turn +
          "  this session's final working tree: `git diff HEAD refs/kelmo/agent/bbbbbbbb-0002`"),
      tool_ok(
          "Found 2 turns (newest first):\n\napp / feature (session bbbbbbbb)\n" + b_turn +
          "\napp / feature (session aaaaaaaa)\n" +
          "- 2 h ago asked: \"fix the parser\"\n    conclusion: done\n    checkpoint: 0123456789"),
      tool_failed("missing parameter query"),
      tool_failed("Can't find worktree \"zz\". Use who_is_working to see which exist."),
      tool_ok("## lib (" + lib_.string() + ")\n- lib [main] clean\n\n## app (" + app_.string() +
              ")\n- app [main] 1 uncommitted\n- feature [feature] clean"),
  });
  EXPECT_EQ(results, want) << results.dump(2);

  auto db = ledger::Ledger::open(db_file_);
  ASSERT_TRUE(db);
  auto links = db->recent_links(10);
  ASSERT_TRUE(links);
  std::vector<std::string> rows;
  // The rows come newest first, so walking backwards restores the order of the calls.
  for (auto it = links->rbegin(); it != links->rend(); ++it)
    rows.push_back(std::string(it->action.text()) + "|" + std::string(it->status.text()) + "|" +
                   it->question + "|" + it->from_session + "|" + it->to_workdir.string());
  // The two failed calls leave no row. The question column holds the tool's name, followed by its
  // arguments unless they are empty, and the last column is filled for `history` alone, which
  // looks at one worktree.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      R"(look|done|project_deps {"project":"all"}|cccccccc-0003|)",
                      "look|done|history|cccccccc-0003|" + wt_.string(),
                      R"(look|done|recall {"query":"parser fix","limit":2.5}|cccccccc-0003|)",
                      "look|done|who_is_working|cccccccc-0003|",
                  }));
  // The caller's repository became a project.
  auto projects = db->projects();
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 2u);
  // `lib` was registered in SetUp and comes first, so the project that the server added is at
  // index 1.
  EXPECT_EQ(projects->at(1).root, app_);
}

TEST_F(McpToolsCli, WhoTouchesNamesTeammatesFromTheTeamCache) {
  // The cache lies in the `.git` folder of the main worktree, yet the call comes from `feature`:
  // linked worktrees share that folder.
  kelmo_test::write_file(
      app_ / ".git" / "kelmo" / "team.json",
      R"([{"who":"alice","name":"Alice >>>","email":"a@x","branch":"main","oid":"1","base":"0",)"
      R"("files":["README.md"],"ranges":[{"path":"README.md","lines":[[5,7]]}],"updated_at":1}])");
  const Json results =
      run("en", Json::parse(R"([["who_touches", {"path": "README.md"}], ["who_touches", {}]])"));
  const std::string text = results[0]["text"];
  EXPECT_EQ(results[0]["isError"], false);
  EXPECT_TRUE(text.starts_with("\"README.md\" is in worktree feature of project app (relative "
                               "path README.md).\n"))
      << text;
  // The text is checked in two pieces, because the age between them depends on the clock. The
  // name's ">>>" comes out as "›››".
  EXPECT_NE(text.find("Teammates on other computers are changing it too:\n- teammate Alice ››› "
                      "[main], updated "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(", not pushed yet: README.md (lines 5–7)"), std::string::npos) << text;
  EXPECT_EQ(results[1], tool_failed("missing parameter path"));
}

// The name "APP/Feature" joins project and worktree and is matched without regard to case. With a
// limit of 1, the newest turn is left, and the heading counts that 1 turn although the session has
// two.
TEST_F(McpToolsCli, ChineseAnswers) {
  const Json results = run("zh", Json::parse(R"([
      ["history", {"worktree": "APP/Feature", "limit": 1}],
      ["recall", {"query": "test"}],
      ["recall", {}]])"));
  const std::string turn = "- 2 小时前 问:「add a test」\n    结论:done\n    检查点:0123456789\n";
  const Json want = Json::array({
      tool_ok(wt_.string() + " 的近况:\n\n## 会话 aaaaaaaa(分支 feature,1 轮)\n" + turn +
              "  这个会话最后的工作区:`git diff HEAD refs/kelmo/agent/aaaaaaaa-0001`"),
      tool_ok("找到 1 轮(新的在前):\n\napp / feature(会话 aaaaaaaa)\n" +
              turn.substr(0, turn.size() - 1)),
      tool_failed("缺参数 query"),
  });
  EXPECT_EQ(results, want) << results.dump(2);
}

} // namespace
