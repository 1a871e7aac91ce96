// The `ask` tool of `kelmo mcp`, called by the MCP client library that agents use, against a
// worktree whose agent session the hooks recorded, with a stand-in `claude` answering as the
// fork.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_net/ledger.h"
#include "kelmo_test/claude_stand_in.h"
#include "kelmo_test/repos.h"
#include "mcp_sdk_calls.h"
#include "run_kelmo.h"

namespace {

namespace fs = std::filesystem;
namespace ledger = kelmo_net::ledger;
using Json = nlohmann::ordered_json;
using Env = std::vector<std::pair<std::string, std::string>>;

// Drives the `ask` tool end to end and compares three views of each exchange: what the caller gets
// back, what the ledger stores and what the scripted `claude` was started with. SetUp makes a
// repository with two worktrees and feeds one prompt event for each into the ledger, so `api` has
// a session to ask and `mine` belongs to the caller. run() then makes the calls from the main
// worktree, and links() reads the recorded exchanges back. These steps share one ledger file, so
// what an earlier call recorded can decide how a later one is answered.
class McpAskCli : public ::testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(app_);
    kelmo_test::git(app_, {"worktree", "add", "-q", "-b", "api", api_.string()});
    kelmo_test::git(app_, {"worktree", "add", "-q", "-b", "mine", mine_.string()});
    // The asked agent on api, and the caller's own session on mine.
    prompt_submitted(api_, "tttttttt-0001");
    // The caller's session is tied to `mine` although run() calls from `app`. That leaves `app`
    // without a session, which gives the tests both refusals: nobody to ask on `app`, and your own
    // session on `mine`.
    prompt_submitted(mine_, kCaller);
  }

  void prompt_submitted(const fs::path& worktree, const std::string& session) {
    const Json event = {{"hook_event_name", "UserPromptSubmit"},
                        {"session_id", session},
                        {"cwd", worktree.string()},
                        {"prompt", "work on it"}};
    // The event goes in on standard input, as JSON, and into the same database file that run() and
    // links() use later.
    const auto ran = kelmo_test::kelmo({"agent-event", "--agent", "claude"},
                                       {{"KELMO_DB", db_file_.string()}}, event.dump(), home_);
    ASSERT_EQ(ran.code, 0) << ran.err;
  }

  // The results of the calls, each {"isError":…, "text":…}, made from the main worktree as
  // session kCaller unless `env` says otherwise.
  Json run(const Json& calls, const Env& env = {}) {
    // Order matters in this list: a later entry for a name replaces an earlier one.
    // RefusalsInChinese relies on it when its KELMO_LANG of "zh" is appended after the "en" here.
    Env all = {{"KELMO_LANG", "en"},
               {"KELMO_DB", db_file_.string()},
               {"HOME", home_.string()},
               {"KELMO_CLAUDE_BIN", claude_.program().string()},
               {"KELMO_ASK_MODEL", "haiku"}};
    // These values exist to be removed: the first test checks that none of the names reaches the
    // fork.
    for (const auto& name : kelmo_test::kClaudeSessionVars)
      all.emplace_back(name, "from the caller's session");
    // Set after the loop so that the real session id holds even if the loop named the same
    // variable, and before `env` so that a test can still pose as another session.
    all.emplace_back("CLAUDE_CODE_SESSION_ID", kCaller);
    all.insert(all.end(), env.begin(), env.end());
    // KELMO_FORK is taken out of the inherited environment, or a run of the tests from within a
    // fork would have its questions refused. A value passed in `env` still gets through, as
    // AForkAsksNobody needs.
    return kelmo_test::mcp_calls(app_, calls, std::move(all), {"KELMO_FORK"});
  }

  // Opens the ledger afresh and reverses its newest-first rows, so that index 0 is the first
  // exchange. It reads at most 10 rows, and it throws on failure because the ASSERT macros need a
  // function returning void.
  std::vector<ledger::Link> links() {
    auto db = ledger::Ledger::open(db_file_);
    if (!db)
      throw std::runtime_error(db.error().to_string());
    auto newest_first = db->recent_links(10);
    if (!newest_first)
      throw std::runtime_error(newest_first.error().to_string());
    return {newest_first->rbegin(), newest_first->rend()};
  }

  static constexpr const char* kCaller = "cccccccc-0003";
  // Declared before the paths and the scripted `claude`, which are built from it: members are
  // initialized in the order of their declaration.
  kelmo_test::TempDir tmp_;
  fs::path app_ = tmp_ / "app", api_ = tmp_ / "api", mine_ = tmp_ / "mine";
  fs::path home_ = tmp_ / "home", db_file_ = tmp_ / "db" / "kelmo.db";
  // Fails a question that asks for it, answers every other one.
  kelmo_test::ClaudeStandIn claude_{
      tmp_ / "bin", "q=$(cat)\nprintf '%s' \"$q\" > \"$d/stdin\"\n"
                    "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                    "case \"$q\" in\n"
                    "  *fail*) echo '{\"is_error\":true}' ;;\n"
                    "  *) printf '%s\\n' '{\"result\":\" the parser is in src/parse.rs\\n\","
                    "\"session_id\":\"fork-5678\",\"total_cost_usd\":0.0421}' ;;\n"
                    "esac\n"};
};

Json ok(const std::string& text) {
  return {{"isError", false}, {"text", text}};
}
Json failed(const std::string& text) {
  return {{"isError", true}, {"text", text}};
}

TEST_F(McpAskCli, AForkOfTheWorktreesSessionAnswersAndTheExchangeIsRecorded) {
  // The first two calls reach the fork. The others are refused for an empty worktree, a missing
  // question, a worktree name of blanks, a worktree without a session and the caller's own
  // session. "API" finds `api` because case is ignored. The name of two blanks isn't taken as
  // missing; it fails at the lookup.
  const Json results = run(Json::parse(R"([
      ["ask", {"worktree": "api", "question": "  where is the parser?  "}],
      ["ask", {"worktree": "API", "question": "please fail", "model": ""}],
      ["ask", {"worktree": "", "question": "q"}],
      ["ask", {"worktree": "api"}],
      ["ask", {"worktree": "  ", "question": "q"}],
      ["ask", {"worktree": "app", "question": "q"}],
      ["ask", {"worktree": "mine", "question": "q"}]])"));

  const auto recorded = links();
  ASSERT_EQ(recorded.size(), 2u) << "refused questions leave no record";
  const ledger::Link& done = recorded[0];
  EXPECT_EQ(done.action.text(), "ask");
  EXPECT_EQ(done.status.text(), "done");
  EXPECT_EQ(done.from_session, kCaller);
  EXPECT_EQ(done.from_workdir, app_);
  EXPECT_EQ(done.to_session, "tttttttt-0001");
  EXPECT_EQ(done.to_workdir, api_);
  EXPECT_EQ(done.question, "where is the parser?");
  // The ledger keeps the answer as the fork gave it, with its leading blank and final newline,
  // while the text for the caller is trimmed. The question, in contrast, is stored trimmed.
  EXPECT_EQ(done.answer, " the parser is in src/parse.rs\n");
  EXPECT_EQ(done.fork_session, "fork-5678");
  EXPECT_DOUBLE_EQ(done.cost_usd, 0.0421);
  const ledger::Link& fail = recorded[1];
  EXPECT_EQ(fail.action.text(), "ask");
  EXPECT_EQ(fail.status.text(), "failed");
  // The scripted failure carries neither a text nor a session id, hence the general wording and
  // the empty fork session below.
  EXPECT_EQ(fail.answer, "The fork failed: unknown error");
  EXPECT_EQ(fail.fork_session, "");

  // The time taken differs from run to run, so the expected text takes it from the ledger row:
  // 1234 ms reads as 1.2s. The cost of 0.0421 is shown with three decimals, as $0.042.
  const Json want = Json::array({
      ok(fmt::format("the parser is in src/parse.rs\n\n— answered by a fork of the session on "
                     "api ({:.1f}s, $0.042); the session itself wasn't interrupted.",
                     static_cast<double>(done.duration_ms) / 1000.0)),
      failed("The fork failed: unknown error"),
      failed("ask needs worktree and question"),
      failed("ask needs worktree and question"),
      failed("Can't find worktree \"  \". Use who_is_working to see which exist."),
      failed("No claude session found on " + app_.string() + ", nobody to ask"),
      failed("That's your own session."),
  });
  EXPECT_EQ(results, want) << results.dump(2);

  // The fork ran in the asked session's folder, outside the caller's session, with the model
  // of the environment unless the call named one (even an empty one).
  EXPECT_EQ(claude_.args(), kelmo_test::fork_args("tttttttt-0001"));
  // The script appends to this file, so both runs are there in order. The first has the model from
  // KELMO_ASK_MODEL; the empty model of the second call leaves out `--model`.
  EXPECT_EQ(kelmo_test::read_file(tmp_ / "bin" / "calls"),
            "-p --resume tttttttt-0001 --fork-session --output-format json --disallowedTools Edit "
            "Write MultiEdit NotebookEdit Bash --model haiku\n"
            "-p --resume tttttttt-0001 --fork-session --output-format json --disallowedTools Edit "
            "Write MultiEdit NotebookEdit Bash\n");
  EXPECT_EQ(claude_.cwd(), api_);
  const auto env = claude_.env();
  // This mark is what makes a fork's own `ask` refuse, see AForkAsksNobody.
  EXPECT_EQ(env.count("KELMO_FORK") ? env.at("KELMO_FORK") : "(unset)", "1");
  for (const auto& name : kelmo_test::kClaudeSessionVars)
    EXPECT_EQ(env.count(name), 0u) << name;
  EXPECT_EQ(claude_.question(),
            "[kelmo] Another agent (app in project app) wants to ask you a question. You are a "
            "temporary fork of this session and only answer: don't modify any files or run "
            "commands that change anything; based on what you already know in this session, "
            "answer concisely and concretely (file paths, function names, conclusions). If you "
            "don't know, say so.\n\nQuestion: please fail");
}

TEST_F(McpAskCli, AForkAsksNobody) {
  // This answer has to come first: it records fork-5678 as a fork's session, which the second case
  // below depends on.
  ASSERT_EQ(
      run(Json::parse(R"([["ask", {"worktree": "api", "question": "where?"}]])"))[0]["isError"],
      false);
  const std::string refused =
      "You're a temporary fork created to answer someone's question, so you can't ask others (to "
      "avoid endless chains of questions). Answer from what you already know.";
  // Told by the environment (before its arguments are looked at), or by the ledger, which
  // knows the fork's session from the answer above.
  const std::vector<std::pair<const char*, Env>> forks = {
      {"KELMO_FORK", {{"KELMO_FORK", ""}}},
      {"a fork's session", {{"CLAUDE_CODE_SESSION_ID", "fork-5678"}}},
  };
  for (const auto& [name, env] : forks) {
    SCOPED_TRACE(name);
    // The call without arguments shows the order of the checks: were arguments looked at first, it
    // would get "ask needs worktree and question". An empty KELMO_FORK counts as well, since being
    // set is enough.
    const Json results = run(Json::parse(R"([["ask", {"worktree": "api", "question": "where?"}],
                                             ["ask", {}]])"),
                             env);
    EXPECT_EQ(results, Json::array({failed(refused), failed(refused)})) << results.dump(2);
  }
  // The one record is the answered question at the top; the four refusals added none.
  EXPECT_EQ(links().size(), 1u);
}

TEST_F(McpAskCli, RefusalsInChinese) {
  const Json calls = Json::parse(R"([["ask", {"question": "q"}],
                                     ["ask", {"worktree": "app", "question": "q"}],
                                     ["ask", {"worktree": "mine", "question": "q"}]])");
  EXPECT_EQ(run(calls, {{"KELMO_LANG", "zh"}}),
            Json::array({failed("ask 需要 worktree 和 question"),
                         failed(app_.string() + " 上没有找到 claude 会话,没人可问"),
                         failed("那是你自己的会话。")}));
  // The first call lacks its worktree, yet the refusal for forks is what comes back, so that check
  // goes first in Chinese too.
  EXPECT_EQ(run(calls, {{"KELMO_LANG", "zh"}, {"KELMO_FORK", "1"}})[0],
            failed("你是别人提问时分叉出来的临时分身,不能再去问别人(防止互相问个没完)。"
                   "请直接根据已知内容回答。"));
  EXPECT_TRUE(links().empty());
}

} // namespace
