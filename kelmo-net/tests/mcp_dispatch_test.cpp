// The tool dispatch over a real ledger file and real repositories: argument rules, worktree
// names, the project registration of each call and the "look" records.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_language.h"
#include "kelmo_net/mcp.h"
#include "kelmo_net/mcp/dispatch.h"
#include "kelmo_test/repos.h"

namespace {

namespace fs = std::filesystem;
namespace ledger = kelmo_net::ledger;
namespace mcp = kelmo_net::mcp;
using mcp::Json;

// Tests the tool dispatch from the inside out: first the readers of single arguments, then the
// text of a look record, then the lookup of a worktree by name, and last call_tool as a whole. The
// later tests work on the Repos folders, where two repositories each have a worktree called api,
// so that a bare name can be ambiguous. McpCallTool points KELMO_DB at a file under the same
// temporary folder before any call. Its tests then make calls as one fixed caller and reopen the
// ledger to see which projects and links those calls left behind.
TEST(McpArguments, TextIsATrimmedStringThatIsNotBlank) {
  const Json args = Json::parse(R"({"s":" \u3000 api\n","blank":" \u2028\t","num":5,"null":null,
                                    "list":["x"],"empty":""})");
  EXPECT_EQ(mcp::text_arg(args, "s"), "api");
  // A value of the wrong type counts as absent, the same as a missing key; 5 is not turned into
  // "5".
  for (const char* absent : {"blank", "num", "null", "list", "empty", "missing"})
    EXPECT_EQ(mcp::text_arg(args, absent), std::nullopt) << absent;
  // Arguments that are not an object hold no named value, even when the array or string contains
  // the very name asked for.
  EXPECT_EQ(mcp::text_arg(Json::parse(R"(["s"])"), "s"), std::nullopt);
  EXPECT_EQ(mcp::text_arg(Json::parse(R"("s")"), "s"), std::nullopt);
}

TEST(McpArguments, CountIsANonNegativeJsonInteger) {
  // 2.0 and 1e2 are whole numbers in value, but the parser stores them as floating point, so they
  // are refused. The last case is 2^64 - 1, which does not fit in int64_t and is held at its
  // maximum instead of wrapping to -1.
  const std::vector<std::pair<const char*, std::optional<int64_t>>> cases = {
      {"5", 5},
      {"0", 0},
      {"-1", std::nullopt},
      {"2.5", std::nullopt},
      {"2.0", std::nullopt},
      {"1e2", std::nullopt},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"18446744073709551615", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [value, want] : cases)
    EXPECT_EQ(mcp::count_arg(Json::parse(std::string(R"({"limit":)") + value + "}"), "limit"), want)
        << value;
  EXPECT_EQ(mcp::count_arg(Json::parse("[5]"), "limit"), std::nullopt);
  EXPECT_EQ(mcp::count_arg(Json::object(), "limit"), std::nullopt);
}

TEST(McpArguments, LookQuestionKeepsTheMembersInTheOrderReceived) {
  // White space between the JSON tokens goes, while white space inside a string stays. An empty
  // object and arguments that are not an object both leave just the tool name, with no trailing
  // space.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"worktree": "b",  "limit" : 5})", R"(history {"worktree":"b","limit":5})"},
      {R"({"limit":5,"worktree":"b"})", R"(history {"limit":5,"worktree":"b"})"},
      {R"({"worktree":"中 文"})", R"(history {"worktree":"中 文"})"},
      {"{}", "history"},
      {R"(["x"])", "history"},
      {"null", "history"},
  };
  for (const auto& [args, want] : cases)
    EXPECT_EQ(mcp::look_question("history", Json::parse(args)), want) << args;
  EXPECT_EQ(mcp::look_question("", Json::object()), "");
}

// Two repositories: app with the linked worktrees api and Feature, lib with a linked worktree
// also named api; and a plain folder.
struct Repos {
  // Declared first because the paths below are built from it; members are initialized in the order
  // of declaration.
  kelmo_test::TempDir tmp;
  fs::path app = tmp / "app", app_api = tmp / "app-wts" / "api",
           feature = tmp / "app-wts" / "Feature";
  fs::path lib = tmp / "lib", lib_api = tmp / "lib-wts" / "api";
  fs::path plain = tmp / "plain";
  // Their order matters: the message for an ambiguous name lists app/api before lib/api because
  // app comes first here.
  std::vector<ledger::Project> projects{{1, app, "app", 0}, {2, lib, "lib", 0}};

  Repos() {
    // Comes before the first repository is made, so that the git commands below already run under
    // it.
    kelmo_test::isolate_git();
    kelmo_test::init_repo(app);
    kelmo_test::init_repo(lib);
    kelmo_test::git(app, {"worktree", "add", "-q", "-b", "api", app_api.string()});
    // The folder is Feature and the branch feature, so the expected path also shows that the
    // folder's own spelling is returned, whatever case was typed.
    kelmo_test::git(app, {"worktree", "add", "-q", "-b", "feature", feature.string()});
    kelmo_test::git(lib, {"worktree", "add", "-q", "-b", "api", lib_api.string()});
    // Gives the relative path "sub" a real folder to match when plain is the working directory.
    fs::create_directories(plain / "sub");
  }
};

TEST(McpResolveWorktree, FoldersFirstThenNamesOfKnownWorktrees) {
  Repos r;
  const int64_t now = ledger::now_secs();
  struct Case {
    std::string text;
    std::string want; // a folder, or the English error
  };
  // A project prefix narrows the search: lib/feature fails although app has a worktree of that
  // name, and lib/API is found although the bare api is ambiguous. The name "app" alone gives the
  // main folder of the repository.
  const std::vector<Case> cases = {
      {r.plain.string(), r.plain.string()},
      {"sub", (r.plain / "sub").string()}, // relative to the working directory
      {"FEATURE", r.feature.string()},
      {"feature", r.feature.string()},
      {"App/api", r.app_api.string()},
      {"lib/API", r.lib_api.string()},
      {"app", r.app.string()},
      {"app/feature/x", "Can't find worktree \"app/feature/x\". Use who_is_working to see which "
                        "exist."},
      {"lib/feature", "Can't find worktree \"lib/feature\". Use who_is_working to see which "
                      "exist."},
      {"zz", "Can't find worktree \"zz\". Use who_is_working to see which exist."},
      {"api", "\"api\" matches several: app/api, lib/api. Write it as \"project/worktree\"."},
  };
  AgentLanguage en(true);
  for (const Case& c : cases) {
    // Success and failure are both reduced to text, so that one table can hold folders and error
    // messages.
    const auto got = mcp::resolve_worktree(r.projects, r.plain, c.text, now);
    EXPECT_EQ(got ? got->string() : got.error().to_string(), c.want) << c.text;
  }
  AgentLanguage zh(false);
  EXPECT_EQ(mcp::resolve_worktree(r.projects, r.plain, "zz", now).error().to_string(),
            "找不到 worktree「zz」。用 who_is_working 看看有哪些。");
  // The message repeats the name as it was typed, "Api", but lists the matches by their own names.
  EXPECT_EQ(mcp::resolve_worktree(r.projects, r.plain, "Api", now).error().to_string(),
            "「Api」有多个:app/api、lib/api。请写成「项目/worktree」。");
}

// `call_tool` with KELMO_DB in a temporary folder, called from the api worktree of app.
class McpCallTool : public ::testing::Test {
protected:
  // Must stay ahead of the members below: the ledger path and the caller's folder are both taken
  // from it while the fixture is being built.
  Repos r_;
  fs::path db_file_ = r_.tmp / "ledger" / "k.db";
  kelmo_test::ScopedEnv db_env_{"KELMO_DB", db_file_.string()};
  AgentLanguage en_{true};
  // The caller sits in a linked worktree, not in the main folder, so the tests can tell the
  // worktree from the repository it belongs to.
  mcp::Caller caller_{"aaaaaaaa-1111", r_.app_api};

  // Opens the file anew each time, so a test reads what a call really stored. The function shares
  // its name with the namespace alias; "ledger::" still finds the alias, since a name before "::"
  // is never looked up as a function.
  ledger::Ledger ledger() {
    auto db = ledger::Ledger::open(db_file_);
    if (!db)
      throw std::runtime_error(db.error().to_string());
    return std::move(db).value();
  }
  // Gives the answer or the error text, whichever came back. A mismatch with want_ok is reported,
  // but the test goes on.
  std::string call(std::string_view name, const std::string& args, bool want_ok = true) {
    auto r = mcp::call_tool(caller_, name, Json::parse(args));
    EXPECT_EQ(r.ok(), want_ok) << name << " " << args;
    return r ? *r : r.error().to_string();
  }
  // The links, oldest first: action, status, question, to_workdir.
  std::vector<std::vector<std::string>> links() {
    // recent_links gives the newest first, so the reverse walk puts the records in the order the
    // calls were made. Records beyond the latest 100 would be missing.
    auto all = ledger().recent_links(100);
    std::vector<std::vector<std::string>> out;
    for (auto it = all->rbegin(); it != all->rend(); ++it)
      out.push_back({std::string(it->action.text()), std::string(it->status.text()), it->question,
                     it->to_workdir.string()});
    return out;
  }
  // Turn 0 is the newest and each later one is a second older. They belong to app's main folder
  // and to another session, not to the caller's worktree.
  void turns(int n, const std::string& summary) {
    auto db = ledger();
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(db.record_turn({.ts = ledger::now_secs() - i,
                                  .session = "bbbbbbbb-2222",
                                  .workdir = r_.app,
                                  .branch = "main",
                                  .prompt = "fix the parser " + std::to_string(i),
                                  .summary = summary}));
  }
};

TEST_F(McpCallTool, UnknownNamesAreErrorsButTheCallersRepositoryIsRegistered) {
  // Names are matched exactly: "History" is as unknown as "nope", and an empty name gets the same
  // message with nothing after the colon.
  EXPECT_EQ(call("nope", "{}", false), "No such tool: nope");
  EXPECT_EQ(call("", "{}", false), "No such tool: ");
  EXPECT_EQ(call("History", "{}", false), "No such tool: History");
  // The calls above failed and still registered the project, and three calls from one repository
  // made one entry. The failures left no link, as the check below shows.
  auto projects = ledger().projects();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(projects->front().root, r_.app); // the linked worktree's main repository
  EXPECT_TRUE(links().empty());
  AgentLanguage zh(false);
  EXPECT_EQ(call("nope", "{}", false), "没有这个工具:nope");
}

TEST_F(McpCallTool, EachAnsweredInformationCallIsOneLookRecord) {
  // Recorded for app, so the history of the caller's own worktree, app/api, does not include these
  // turns.
  turns(2, "done");
  ASSERT_TRUE(ledger().upsert_project(r_.lib));
  // A folder inside app: asking for its history gives that of app's root, and the record below
  // names the root as well.
  const fs::path sub = r_.app / "src";
  fs::create_directories(sub);

  // "Recent activity on " has 19 characters, and the colon after the path makes 20.
  EXPECT_EQ(call("history", "{}").substr(0, 20 + r_.app_api.string().size()),
            "Recent activity on " + r_.app_api.string() + ":");
  // A blank worktree counts as not given, so the caller's own worktree is used.
  EXPECT_EQ(call("history", R"({"worktree":"  ","limit":1})").substr(0, 19), "Recent activity on ");
  // Compared in full: with a limit of 1 the newer of the two turns is shown and the session counts
  // 1 turn, not 2.
  EXPECT_EQ(call("history", R"({"limit":1,"worktree":")" + sub.string() + "\"}"),
            "Recent activity on " + r_.app.string() +
                ":\n\n## Session bbbbbbbb (branch main, 1 turns)\n- just now asked: \"fix the "
                "parser 0\"\n    conclusion: done\n  this session's final working tree: `git "
                "diff HEAD refs/kelmo/agent/bbbbbbbb-2222`");
  // The words are found in either order and with extra spaces: the stored prompts read "fix the
  // parser".
  EXPECT_EQ(call("recall", R"({"query":" parser  fix "})").substr(0, 30),
            "Found 2 turns (newest first):\n");
  EXPECT_EQ(call("recall", R"(["query"])", false), "missing parameter query");
  EXPECT_EQ(call("recall", R"({"query":" "})", false), "missing parameter query");
  EXPECT_EQ(call("history", R"({"worktree":"zz"})", false),
            "Can't find worktree \"zz\". Use who_is_working to see which exist.");
  // Listed in the ledger's order: lib was known before the first call registered app.
  EXPECT_EQ(call("history", R"({"worktree":"api"})", false),
            "\"api\" matches several: lib/api, app/api. Write it as \"project/worktree\".");
  // An array holds no project argument, so the caller's project is the one described.
  EXPECT_EQ(call("project_deps", "[1]"), "No dependencies detected between project app and "
                                         "other projects.");

  const std::string sub_args = R"({"limit":1,"worktree":")" + sub.string() + "\"}";
  // Nine calls were made and five answered, so there are five records; the four failed ones left
  // none. The question keeps the arguments as received, blanks included, and only the history
  // records carry a target folder.
  EXPECT_EQ(links(),
            (std::vector<std::vector<std::string>>{
                {"look", "done", "history", r_.app_api.string()},
                {"look", "done", R"(history {"worktree":"  ","limit":1})", r_.app_api.string()},
                {"look", "done", "history " + sub_args, r_.app.string()},
                {"look", "done", R"(recall {"query":" parser  fix "})", ""},
                {"look", "done", "project_deps", ""},
            }));
  auto all = ledger().recent_links(1);
  EXPECT_EQ(all->front().from_session, "aaaaaaaa-1111");
  EXPECT_EQ(all->front().from_workdir, r_.app_api);
  EXPECT_EQ(all->front().answer,
            "No dependencies detected between project app and other projects.");
}

TEST_F(McpCallTool, RecallLimitIsACountWithTheDefaultOfTen) {
  turns(12, "ok");
  // Twelve turns make the cases distinguishable: 1e2 read as 100 would find 12, and the limit of
  // 11 shows that ten is a default and not a ceiling.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "Found 10 turns"},
      {R"(,"limit":-1)", "Found 10 turns"},
      {R"(,"limit":2.5)", "Found 10 turns"},
      {R"(,"limit":2.0)", "Found 10 turns"},
      {R"(,"limit":1e2)", "Found 10 turns"},
      {R"(,"limit":"5")", "Found 10 turns"},
      {R"(,"limit":3)", "Found 3 turns"},
      {R"(,"limit":11)", "Found 11 turns"},
  };
  for (const auto& [limit, want] : cases) {
    // Each limit brings its own leading comma, so the empty one leaves just the query.
    const std::string args = std::string(R"({"query":"parser")") + limit + "}";
    EXPECT_EQ(call("recall", args).substr(0, std::string(want).size()), want) << limit;
  }
}

TEST_F(McpCallTool, LongAnswersAreRecordedCutButReturnedWhole) {
  // 200 + 1 + 39 makes 240 characters, the longest summary shown uncut. The ten turns found by
  // default come to about 320 bytes each, which takes the answer past the 3000 asserted below.
  turns(12, std::string(200, 'x') + "\n" + std::string(39, 'y'));
  const std::string answer = call("recall", R"({"query":"parser"})");
  ASSERT_GT(answer.size(), 3000u);
  EXPECT_NE(answer.find('\n'), std::string::npos);
  const std::string stored = ledger().recent_links(1)->front().answer;
  // The ellipsis takes three bytes in UTF-8, so the record holds 2003 bytes.
  EXPECT_EQ(stored.size(), 2000u + std::string("…").size());
  EXPECT_EQ(stored.substr(2000), "…");
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  // Each line feed becomes exactly one space, so positions in the flattened answer and in the
  // record line up. Joining a run of line feeds into a single space would break the comparison.
  std::string flat = answer;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  EXPECT_EQ(stored.substr(0, 2000), flat.substr(0, 2000));
}

TEST_F(McpCallTool, DependenciesOfTheKnownProjectsOnly) {
  // The path is relative to the manifest's folder, so from app it leads to the sibling folder lib.
  kelmo_test::write_file(r_.app / "Cargo.toml", "[dependencies]\nlib = { path = \"../lib\" }\n");
  const fs::path gone = r_.tmp / "gone";
  kelmo_test::init_repo(gone);
  kelmo_test::write_file(gone / "Cargo.toml", "[dependencies]\nlib = { path = \"../lib\" }\n");
  {
    // lib and gone are registered by hand; app is not, because the first call below does that for
    // its caller. The block closes this handle before the calls are made.
    auto db = ledger();
    ASSERT_TRUE(db.upsert_project(r_.lib));
    ASSERT_TRUE(db.upsert_project(gone));
  }
  // "ALL" and "all" mean the same. Asking for one project, as the next call does, also shows the
  // dependencies pointing at it.
  EXPECT_EQ(call("project_deps", R"({"project":"ALL"})"),
            "- app → lib (Cargo path dependency lib)\n- gone → lib (Cargo path dependency lib)");
  EXPECT_EQ(call("project_deps", R"({"project":"lib"})"),
            "Project lib:\n- depended on by app (Cargo path dependency lib)\n"
            "- depended on by gone (Cargo path dependency lib)");

  // A project whose folder is gone takes part in nothing, but the ledger keeps it.
  fs::remove_all(gone);
  EXPECT_EQ(call("project_deps", R"({"project":"all"})"),
            "- app → lib (Cargo path dependency lib)");
  // An unknown project gives an ordinary answer and not an error, so this call is expected to
  // succeed.
  EXPECT_EQ(call("project_deps", R"({"project":"gone"})"), "Can't find that project.");
  // lib, gone and app: removing a folder from the disk removes no entry from the ledger.
  EXPECT_EQ(ledger().projects()->size(), 3u);
}

TEST_F(McpCallTool, ALedgerThatCannotBeOpenedFailsTheWholeCall) {
  // A regular file stands where the ledger's folder would have to be, so the path below it can be
  // neither opened nor created.
  kelmo_test::write_file(r_.tmp / "file", "not a folder");
  kelmo_test::ScopedEnv db_env("KELMO_DB", (r_.tmp / "file" / "k.db").string());
  // The unknown name "nope" gets the ledger error too, and not "No such tool", so the ledger is
  // opened before the name is looked up.
  for (const char* name : {"recall", "history", "nope"}) {
    const std::string error = call(name, R"({"query":"x"})", false);
    EXPECT_NE(error.find((r_.tmp / "file").string()), std::string::npos) << error;
  }
}

} // namespace
