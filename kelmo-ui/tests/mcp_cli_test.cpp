// `kelmo mcp` as agents start it: fed a script on standard input, and driven by the MCP
// client library that agents use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_test/fixture.h"
#include "run_kelmo.h"

namespace {

namespace fs = std::filesystem;
using kelmo_test::kelmo;
using kelmo_test::TempDir;
using Json = nlohmann::ordered_json;

// Checks `kelmo mcp` as a process that reads one JSON-RPC message per line and writes one answer
// per line. The first two tests feed it a fixed script on standard input and compare the lines
// that come out, one of them under a limit that keeps threads from starting. The last lets a Node
// script drive the server through the client library and checks the JSON report that the script
// prints. Tools are looked up by position, so the order of this list is part of what is tested: 3
// is `history` and 5 is `ask`.
const std::vector<std::string> kTools = {"who_is_working", "who_touches",  "project_deps",
                                         "history",        "recall",       "ask",
                                         "tell",           "read_message", "wait_reply"};

// Copies each line into a string of its own, so the result doesn't depend on how long `out` lives.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  for (auto line : keel::text::lines(out))
    lines.emplace_back(line);
  return lines;
}

TEST(McpCli, AnswersAScriptLineByLineAndEndsWithItsInput) {
  TempDir tmp;
  // Six lines go in and five answers come out, because the empty line gets none. The protocol
  // version is a number here, where a string belongs, and the server answers with its own version.
  const std::string script =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":42}})"
      "\n\nbad\n"
      R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"nope"})"
      "\n";
  // Index 0 holds the English descriptions and 1 the Chinese ones; the comparison `lang == "zh"`
  // below serves as the index.
  std::vector<std::string> descriptions[2];
  for (const std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    const auto r = kelmo({"mcp"}, {{"KELMO_LANG", lang}, {"KELMO_DB", (tmp / "kelmo.db").string()}},
                         script, {}, tmp.str());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.back(), '\n');
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;

    const Json init = Json::parse(lines[0]);
    EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
    EXPECT_EQ(init["result"]["capabilities"].dump(), R"({"tools":{}})");
    EXPECT_EQ(init["result"]["serverInfo"].dump(), R"({"name":"kelmo","version":"0.1.0"})");
    // size() counts bytes of UTF-8, not characters, so a change to either wording changes its
    // number here.
    EXPECT_EQ(init["result"]["instructions"].get<std::string>().size(), lang == "en" ? 403u : 330u);
    // A line that can't be parsed has no id to repeat, so JSON-RPC has it answered with a null id.
    // The server carries on with the lines after it.
    EXPECT_EQ(lines[1],
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})");
    // A null id that is present still gets an answer; the request isn't taken for a notification.
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":null,"result":{}})");
    EXPECT_EQ(
        lines[4],
        R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"method not found: nope"}})");

    const Json tools = Json::parse(lines[3])["result"]["tools"];
    ASSERT_EQ(tools.size(), kTools.size());
    for (size_t i = 0; i < tools.size(); ++i) {
      EXPECT_EQ(tools[i]["name"], kTools[i]);
      // These are `who_is_working`, `project_deps` and `history`, which can be called without
      // arguments. Their schemas leave out the key `required` instead of giving an empty list.
      const bool optional_only = i == 0 || i == 2 || i == 3;
      EXPECT_EQ(tools[i]["inputSchema"].contains("required"), !optional_only) << kTools[i];
      descriptions[lang == "zh"].push_back(tools[i]["description"]);
    }
  }
  for (size_t i = 0; i < kTools.size(); ++i)
    EXPECT_NE(descriptions[0][i], descriptions[1][i]) << kTools[i];
}

TEST(McpCli, WaitWhoseThreadCannotStartIsAnsweredAtOnce) {
  // A stack limit larger than the address space: the C library takes it as the size of a new
  // thread's stack, so no thread can start while the server's own thread runs as usual.
  TempDir tmp;
  // The shell counts this limit in units of 1024 bytes, which makes it 200 TiB, more than the 128
  // TiB that a process usually has on 64-bit Linux. `exec` puts the server in the shell's place
  // with the limit kept, and the path after the command string arrives as `$0`.
  const auto r = keel::process::run(
      {.program = "/bin/sh",
       .args = {"-c", "ulimit -s 214748364800 && exec \"$0\" mcp", KELMO_EXE},
       .cwd = tmp.str(),
       .env_set = {{"KELMO_LANG", "en"}, {"KELMO_DB", (tmp / "kelmo.db").string()}},
       .env_remove = {"CLAUDE_CODE_SESSION_ID"},
       .stdin_data =
           R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_reply"}})"
           "\n"
           R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
           "\n"});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->exit_code, 0) << r->err;
  const auto lines = lines_of(r->out);
  ASSERT_EQ(lines.size(), 2u) << r->out;
  const Json wait = Json::parse(lines[0]);
  EXPECT_EQ(wait["id"], 1);
  EXPECT_EQ(wait["result"]["isError"], true);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // system's own wording after it open.
  EXPECT_EQ(wait["result"]["content"][0]["text"].get<std::string>().rfind(
                "Could not start the wait thread: ", 0),
            0u)
      << lines[0];
  // The ping after the failed wait shows that the server goes on serving.
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

TEST(McpCli, ServesTheMcpClientLibrary) {
  const fs::path sdk = KELMO_MCP_SDK_DIR;
  ASSERT_TRUE(fs::exists(sdk / "node_modules" / "@modelcontextprotocol" / "sdk"))
      << "the MCP client library is missing; scripts/setup installs it into " << sdk;
  TempDir tmp;
  const fs::path script =
      fs::path(std::getenv("KELMO_TEST_SOURCE_DIR")) / "tests" / "mcp_sdk_client.cjs";
  // With the time limit, a server or client that hangs fails the test instead of blocking the run.
  const auto r = keel::process::run({.program = "node",
                                           .args = {script.string(), KELMO_EXE, sdk.string()},
                                           .cwd = tmp.str(),
                                           .env_set = {{"KELMO_LANG", "en"},
                                                       {"KELMO_DB", (tmp / "kelmo.db").string()},
                                                       {"HOME", tmp.str()}},
                                           .env_remove = {"CLAUDE_CODE_SESSION_ID"},
                                           .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(r) << r.error().to_string();
  // Checked before parsing, since a script that failed may not have printed JSON.
  ASSERT_EQ(r->exit_code, 0) << r->out << r->err;
  const Json seen = Json::parse(r->out);

  EXPECT_EQ(seen["errors"].dump(), "[]");
  EXPECT_EQ(seen["serverVersion"].dump(), R"({"name":"kelmo","version":"0.1.0"})");
  EXPECT_EQ(seen["capabilities"].dump(), R"({"tools":{}})");
  EXPECT_EQ(seen["instructions"].get<std::string>().substr(0, 17), "kelmo knows what ");
  EXPECT_EQ(seen["ping"].dump(), "{}");

  std::vector<std::string> names;
  for (const Json& tool : seen["tools"])
    names.push_back(tool["name"]);
  EXPECT_EQ(names, kTools);
  EXPECT_EQ(seen["tools"][5]["args"].dump(), R"(["worktree","question","model"])");
  EXPECT_EQ(seen["tools"][5]["required"].dump(), R"(["worktree","question"])");
  // `history` has no `required` key, which shows up as null in the report.
  EXPECT_EQ(seen["tools"][3]["required"].dump(), "null");

  // A failing tool is reported to the client as a failed call.
  EXPECT_EQ(
      seen["calls"].dump(),
      R"([{"isError":false,"content":[{"type":"text","text":"kelmo has no projects yet."}]},)"
      R"({"isError":true,"content":[{"type":"text","text":"Can't find teammate \"ann\""}]}])");
  EXPECT_EQ(seen["givenUp"], "rejected");
  EXPECT_EQ(seen["pingAfterCancel"].dump(), "{}");
  // Code 0 with no signal means that the server ended by itself and wasn't killed.
  EXPECT_EQ(seen["exit"].dump(), R"({"code":0,"signal":null})");
  EXPECT_EQ(seen["stderr"], "");
}

} // namespace
