// The tool server's wire format, its waits and their cancellation, over real pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_language.h"
#include "kelmo_net/ledger.h"
#include "mcp_fixture.h"

namespace {

using namespace mcp_test;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;

// Keeps the server's caller lookup off the agent process tree and the ledger in a temporary
// folder.
class McpServer : public ::testing::Test {
protected:
  // Declared first because the folder change and the ledger path are built from it. Members are
  // destroyed in reverse order, so the folder outlives both.
  TempDir tmp;
  ScopedCwd cwd{tmp.path()};
  // This id comes back in the echoed tool answers and is the addressee of the replies stored in
  // the ledger.
  ScopedEnv session{"CLAUDE_CODE_SESSION_ID", "caller-session"};
  ScopedEnv db{"KELMO_DB", (tmp / "kelmo.db").string()};
};

// Wraps `inner` in `depth` arrays: a depth of 2 around "7" gives [[7]].
std::string nested(int depth, std::string_view inner) {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// All lines are sent first and the output is compared as a whole at the end. An answer to a line
// that should be silent would shift all that follow, so order and silence are checked together.
TEST_F(McpServer, AnswersEachLineOfAScriptExactly) {
  AgentLanguage english(true);
  // The request object itself counts as a level: 511 arrays inside it make 512, the deepest that
  // is taken.
  const std::string ping_512 = R"({"id":1,"method":"ping","params":)" + nested(511, "") + "}";
  // 512 arrays and the request object make 513 levels. The answer has a null id, since the id of a
  // line that failed to parse is not known.
  const std::string ping_513 = R"({"id":1,"method":"ping","params":)" + nested(512, "") + "}";
  const struct {
    std::string in;
    std::vector<std::string> out; // empty: nothing written
  } script[] = {
      {"", {}},
      {" \t ", {}},
      {"bad", {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"}},
      {R"({"id":1,"method":"ping"} x)",
       {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"}},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       {R"({"jsonrpc":"2.0","id":null,"result":{}})"}},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping"})"
       "\r",
       {R"({"jsonrpc":"2.0","id":"a","result":{}})"}},
      {R"({"id":{"b":[1,2.5]},"method":"ping"})",
       {R"({"jsonrpc":"2.0","id":{"b":[1,2.5]},"result":{}})"}},
      // Values that are no object, and notifications, are not executed.
      {"[1,2]", {}},
      {"42", {}},
      {R"({"jsonrpc":"2.0","method":"ping"})", {}},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})", {}},
      {R"({"jsonrpc":"2.0","id":9,"method":"notifications/cancelled","params":{"requestId":9}})",
       {}},
      {R"({"id":2,"method":"nope"})",
       {R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: nope"}})"}},
      {R"({"id":3})",
       {R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"method not found: "}})"}},
      {R"({"id":4,"method":5})",
       {R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"method not found: "}})"}},
      // Tool calls reach the dispatch with their arguments unchanged, members in their order.
      {R"({"id":5,"method":"tools/call","params":{"name":"who_touches","arguments":{"z":1,"a":[true]}}})",
       {R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"who_touches|caller-session|{\"z\":1,\"a\":[true]}"}],"isError":false}})"}},
      {R"({"id":6,"method":"tools/call","params":{"name":7}})",
       {R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"type":"text","text":"|caller-session|{}"}],"isError":false}})"}},
      {R"({"id":7,"method":"tools/call","params":{"name":"x","arguments":null}})",
       {R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"x|caller-session|null"}],"isError":false}})"}},
      // Arrays and objects 512 levels deep are taken, one more level is refused.
      {ping_512, {R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
      {ping_513,
       {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"}},
      {R"({"id":8,"method":"ping","params":")" + nested(600, "") + R"("})",
       {R"({"jsonrpc":"2.0","id":8,"result":{}})"}},
      {"{\"id\":" + nested(100000, "7") + ",\"method\":\"ping\"}",
       {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"}},
      {R"({"id":"中文","method":"nope·"})",
       {R"({"jsonrpc":"2.0","id":"中文","error":{"code":-32601,"message":"method not found: nope·"}})"}},
  };

  // No line of the script calls `wait_reply`, so the object behind the waits may be a temporary
  // that ends with this statement.
  Server server(echo_tool(), BlockingWait().tool());
  std::vector<std::string> expected;
  for (const auto& step : script) {
    server.send(step.in);
    for (const auto& line : step.out)
      expected.push_back(line + "\n");
  }
  // The last line needs no line feed.
  server.send_raw(R"({"id":"last","method":"ping"})");
  // The answer ends in a line feed even though its request did not.
  expected.push_back("{\"jsonrpc\":\"2.0\",\"id\":\"last\",\"result\":{}}\n");
  EXPECT_EQ(server.finish(), expected);
  EXPECT_EQ(server.exit_code(), 0);
}

// The version is echoed whenever it is a string, even an empty one. With 42, with no such member,
// or with params that are no object, the answer falls back to "2025-06-18".
TEST_F(McpServer, InitializeEchoesATextProtocolVersionOnly) {
  const struct {
    const char* params;
    const char* version;
  } cases[] = {
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":""})", ""},
      {R"({"protocolVersion":42})", "2025-06-18"},
      {R"({})", "2025-06-18"},
      {R"("x")", "2025-06-18"},
      {"null", "2025-06-18"},
  };
  // The instructions depend on the agent language. The expected text is built under the same
  // setting, so both variants are checked without being copied here.
  for (bool english : {true, false}) {
    AgentLanguage language(english);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.params);
      // `handle` is called directly, without a server or pipes, because one request and its reply
      // are all that is needed.
      auto reply = mcp::handle({}, request(1, "initialize", Json::parse(c.params)), echo_tool());
      ASSERT_TRUE(reply);
      // Comparing the serialised text also fixes the order of the members, which a comparison of
      // values might let pass.
      EXPECT_EQ(
          keel::json::compact(*reply),
          std::string(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")") + c.version +
              R"(","capabilities":{"tools":{}},"serverInfo":{"name":"kelmo","version":"0.1.0"},"instructions":)" +
              keel::json::compact(Json(mcp::instructions())) + "}}");
    }
  }
}

TEST_F(McpServer, FailingToolIsAResultWithItsWholeMessage) {
  AgentLanguage english(true);
  mcp::CallTool failing = [](const mcp::Caller&, std::string_view,
                             const Json&) -> keel::Result<std::string> {
    // Each context goes in front of what is already there, so the one added last, "history", comes
    // first in the expected text.
    return keel::Error("no such file").context("读取 /x").context("history");
  };
  auto reply =
      mcp::handle({}, request(1, "tools/call", Json::parse(R"({"name":"history"})")), failing);
  ASSERT_TRUE(reply);
  // A tool's failure is reported inside a normal result with `isError` set, not as a protocol
  // error, so the agent gets to read the message.
  EXPECT_EQ((*reply)["result"]["isError"], true);
  EXPECT_EQ((*reply)["result"]["content"][0]["text"], "history: 读取 /x: no such file");

  // The running system's dispatch serves no tool yet: it says so, in the agent language.
  for (auto [english, text] :
       {std::pair{true, "No such tool: "}, std::pair{false, "没有这个工具:"}}) {
    AgentLanguage language(english);
    // The request has no params, so the tool's name is empty and the message ends right after its
    // colon.
    reply = mcp::handle({}, request(2, "tools/call"), mcp::call_tool);
    ASSERT_TRUE(reply);
    EXPECT_EQ(keel::json::compact((*reply)["result"]),
              std::string(R"({"content":[{"type":"text","text":")") + text +
                  R"("}],"isError":true})");
  }
}

TEST_F(McpServer, InputThatIsNotUtf8EndsTheRun) {
  Server server(echo_tool(), BlockingWait().tool());
  server.send(R"({"id":1,"method":"ping"})");
  // The byte 0xff never occurs in UTF-8. Unlike malformed JSON, which gets a parse error and lets
  // the server go on, it stops the reading altogether.
  server.send("{\"id\":2,\"method\":\"ping\",\"x\":\"\xff\"}");
  server.send(R"({"id":3,"method":"ping"})");
  // Nothing after the bad line is answered.
  EXPECT_EQ(server.next_line(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_EQ(server.finish(), std::vector<std::string>{});
  // The stop counts as an ordinary end of the run, so the exit code stays 0.
  EXPECT_EQ(server.exit_code(), 0);
}

TEST_F(McpServer, CancelledWaitNeverGetsAReplyWhileOthersAreAnswered) {
  BlockingWait waits;
  Server server(echo_tool(), waits.tool());
  server.send(wait_call(7, Json::parse(R"({"to":"ann","minutes":2})")));
  // The wait runs on another thread, so its arguments can be looked at only after it has started.
  waits.await_started(1);
  EXPECT_EQ(waits.args(0), Json::parse(R"({"to":"ann","minutes":2})"));
  // Other requests are answered while the wait runs.
  server.send(request(1, "ping"));
  EXPECT_EQ(server.next_line(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  server.send(cancel(7));
  // Requests are read in order, so this answer shows that the cancellation before it has been
  // read. It must also be the next line, with no reply from the wait ahead of it.
  server.send(request(2, "ping"));
  EXPECT_EQ(server.next_line(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  // Whatever is still written until the server ends would show up here, including a late reply
  // from the cancelled wait.
  EXPECT_EQ(server.finish(), std::vector<std::string>{});
  EXPECT_EQ(waits.cancelled(), std::vector<bool>{true});
}

TEST_F(McpServer, CancellationMatchesRequestIdsByTypeAndValue) {
  // An integer never matches a string or a floating-point number of the same value. -1 and
  // 18446744073709551615 share their 64 bits but are different ids. Members of an object may come
  // in another order, elements of an array may not. A cancellation without "requestId" counts as
  // one for the id null.
  const struct {
    const char* id;
    const char* request_id; // nullptr: "params" without "requestId"
    bool cancels;
  } cases[] = {
      {"7", "7", true},
      {"7", "\"7\"", false},
      {"7", "7.0", false},
      {"7.0", "7.0", true},
      {"-1", "18446744073709551615", false},
      {"18446744073709551615", "18446744073709551615", true},
      {R"({"a":1,"b":[2]})", R"({"b":[2],"a":1})", true},
      {"[1,2]", "[2,1]", false},
      {"null", nullptr, true},
      {"null", "false", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " / " + (c.request_id ? c.request_id : "(absent)"));
    BlockingWait waits;
    Server server(echo_tool(), waits.tool());
    const Json id = Json::parse(c.id);
    // The cancellation follows at once, without waiting for the tool to start, so it must take
    // effect however far the wait has got.
    server.send(wait_call(id));
    if (c.request_id)
      server.send(cancel(Json::parse(c.request_id)));
    else
      server.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})");
    server.send(request("sync", "ping")); // answered after the cancellation was read
    EXPECT_EQ(server.next_line(), R"({"jsonrpc":"2.0","id":"sync","result":{}})");
    if (!c.cancels) {
      // Still waiting: let it answer (the end of input would cancel it).
      waits.release();
      const Json reply = server.next();
      // Compared by type as well as value, so an id sent as 7.0 may not come back as 7.
      EXPECT_TRUE(mcp::json_equal(reply["id"], id));
      EXPECT_EQ(keel::json::compact(reply["result"]),
                R"({"content":[{"type":"text","text":"the teammate's reply"}],"isError":false})");
    }
    EXPECT_EQ(server.finish(), std::vector<std::string>{});
    // Holds one entry for each wait that has returned. After a mismatch it must be false, which
    // also shows that the wait ended by the release and not by the end of input.
    EXPECT_EQ(waits.cancelled(), std::vector<bool>{c.cancels});
  }
}

TEST_F(McpServer, OneCancellationStopsEveryWaitOfThatId) {
  BlockingWait waits;
  Server server(echo_tool(), waits.tool());
  server.send(wait_call(7));
  server.send(wait_call(7));
  server.send(wait_call(8));
  // All three have to be running first, so that the single cancellation meets both waits with id
  // 7.
  waits.await_started(3);
  server.send(cancel(7));
  // The answer to this ping proves that the cancellation was read before the release below.
  // Otherwise a wait with id 7 could be released first and answer.
  server.send(request("sync", "ping"));
  EXPECT_EQ(server.next_line(), R"({"jsonrpc":"2.0","id":"sync","result":{}})");
  waits.release();
  // Only the wait with id 8 answers.
  EXPECT_EQ(server.next()["id"], 8);
  EXPECT_EQ(server.finish(), std::vector<std::string>{});
  auto cancelled = waits.cancelled();
  // The waits may return in any order. Sorting puts false before true, which gives one fixed
  // sequence to compare with.
  std::sort(cancelled.begin(), cancelled.end());
  EXPECT_EQ(cancelled, (std::vector<bool>{false, true, true}));
}

TEST_F(McpServer, EndOfInputCancelsRunningWaitsAndExitsOnceTheyReturn) {
  BlockingWait waits;
  Server server(echo_tool(), waits.tool());
  server.send(wait_call(1));
  // A number and a string as ids: the end of input cancels waits whatever the type of their id.
  server.send(wait_call("two"));
  waits.await_started(2);
  // `release` is never called, so these waits can return only because they were cancelled, and
  // `finish` can return only after them.
  EXPECT_EQ(server.finish(), std::vector<std::string>{});
  EXPECT_EQ(server.exit_code(), 0);
  EXPECT_EQ(waits.cancelled(), (std::vector<bool>{true, true}));
}

TEST_F(McpServer, WaitErrorsAreResultsAndWaitsWithoutIdAreNotRun) {
  AgentLanguage english(true);
  // The real wait tool is used here. Without "to" it fails at once, so it needs neither a
  // repository nor a teammate.
  Server server(echo_tool(), mcp::wait_reply_tool);
  // A wait without an id is a notification: it is not executed at all.
  server.send(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"wait_reply"}})");
  // The first line written belongs to this call, so the one without an id before it was passed
  // over in silence.
  server.send(wait_call(1));
  EXPECT_EQ(
      server.next_line(),
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"missing parameter to"}],"isError":true}})");
  EXPECT_EQ(server.finish(), std::vector<std::string>{});
}

// A tool that throws, while waiting or not, still answers its call with the exception's
// message: a call left without an answer keeps its client waiting for ever.
TEST_F(McpServer, AToolThatThrowsIsAnsweredWithItsMessage) {
  AgentLanguage english(true);
  // Throws two kinds of value: a standard exception, whose message can be passed on, and a plain
  // int, which has none and is answered with the fixed text "The tool failed".
  const mcp::CallTool throwing_call = [](const mcp::Caller&, std::string_view name,
                                         const Json&) -> keel::Result<std::string> {
    if (name == "odd")
      throw 42;
    throw std::runtime_error("database is locked");
  };
  // Waits run on threads of their own, where an exception that escapes would end the whole
  // process. It therefore has to be caught there, apart from the handling of ordinary calls.
  const mcp::WaitReplyTool throwing_wait =
      [](const mcp::Caller&, const Json& args,
         const std::atomic<bool>&) -> keel::Result<mcp::WaitAnswer> {
    if (args.contains("odd"))
      throw 42;
    throw std::runtime_error("no such ref");
  };
  // Checks the error flag on the way to the text, so each use below covers both.
  const auto error_text = [](const Json& reply) {
    EXPECT_EQ(reply["result"]["isError"], true) << reply;
    return reply["result"]["content"][0]["text"].get<std::string>();
  };
  Server server(throwing_call, throwing_wait);
  // Each call is answered before the next is sent, so every message can be matched to its own call
  // without looking at ids.
  server.send(wait_call(1));
  EXPECT_EQ(error_text(server.next()), "no such ref");
  server.send(wait_call(2, Json::parse(R"({"odd":true})")));
  EXPECT_EQ(error_text(server.next()), "The tool failed");
  server.send(request(3, "tools/call", Json::parse(R"({"name":"history"})")));
  EXPECT_EQ(error_text(server.next()), "database is locked");
  server.send(request(4, "tools/call", Json::parse(R"({"name":"odd"})")));
  EXPECT_EQ(error_text(server.next()), "The tool failed");
  // The server goes on.
  server.send(request(5, "ping"));
  EXPECT_EQ(server.next_line(), R"({"jsonrpc":"2.0","id":5,"result":{}})");
  EXPECT_EQ(server.finish(), std::vector<std::string>{});
  EXPECT_EQ(server.exit_code(), 0);
}

TEST_F(McpServer, ReplyThatCameAfterTheCancellationIsKeptForTheCaller) {
  // Only a real reply that its client no longer waits for is kept. When cancelled without a reply,
  // the text is dropped; when not cancelled, the client receives it directly, and a stored copy
  // would deliver it twice.
  const struct { bool cancelled, replied; } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cancelled " << c.cancelled << " replied " << c.replied);
    // Every case gets a ledger of its own in place of the fixture's, so a message stored by the
    // first case is not counted in the next.
    TempDir dbdir;
    ScopedEnv ledger_path("KELMO_DB", (dbdir / "kelmo.db").string());
    // The wait hands back this answer even when cancelled, which imitates a reply that arrives
    // just as the client gives up.
    BlockingWait waits({"Ann: yes, go ahead", c.replied});
    {
      Server server(echo_tool(), waits.tool());
      server.send(wait_call(3));
      // Without this the cancellation could be read before the tool has begun, and the case would
      // not be the one described.
      waits.await_started(1);
      if (c.cancelled) {
        server.send(cancel(3));
      } else {
        waits.release();
        EXPECT_EQ(server.next()["result"]["content"][0]["text"], "Ann: yes, go ahead");
      }
      // Returns only after the running wait has ended, so the ledger can be examined afterwards
      // without a race.
      EXPECT_EQ(server.finish(), std::vector<std::string>{});
    }
    auto db = kelmo_net::ledger::Ledger::open_default();
    ASSERT_TRUE(db);
    auto tells = db->pending_tells("caller-session");
    ASSERT_TRUE(tells);
    if (c.cancelled && c.replied) {
      ASSERT_EQ(tells->size(), 1u);
      const auto& t = tells->front();
      // The sender is a fixed name and not a session id. The record is an ordinary `Tell` to the
      // caller, so it is found by the same query as messages from other sessions.
      EXPECT_EQ(t.from_session, "team:wait_reply");
      EXPECT_EQ(t.action, kelmo_net::ledger::LinkAction::Tell);
      EXPECT_EQ(t.question, "Ann: yes, go ahead");
      // The server's current folder, which the fixture set to `tmp`, stands on both sides of the
      // record.
      EXPECT_EQ(t.from_workdir, tmp.path());
      EXPECT_EQ(t.to_workdir, tmp.path());
    } else {
      EXPECT_TRUE(tells->empty());
    }
  }
}

TEST_F(McpServer, WaitsEndingTogetherWriteWholeLines) {
  // Replies far larger than a pipe's atomic write, released at the same moment.
  const std::string big(300000, 'x');
  // The second value says that this is no teammate's reply, but nothing is cancelled here, so the
  // text is answered in full all the same.
  BlockingWait waits({big, false});
  Server server(echo_tool(), waits.tool());
  server.send(wait_call(1));
  server.send(wait_call(2));
  // Both must be blocked before the release. If one finished early, the two writes would not
  // compete.
  waits.await_started(2);
  waits.release();
  for (int i = 0; i < 2; ++i) {
    // If the two outputs were mixed, a line would hold parts of both and fail to parse or to
    // match. The order of the replies is left open, so their ids are not checked.
    const Json reply = Json::parse(server.next_line());
    EXPECT_EQ(reply["result"]["content"][0]["text"], big);
  }
  EXPECT_EQ(server.finish(), std::vector<std::string>{});
}

TEST(McpJsonEqual, ComparesByTypeAndValue) {
  // "1e2" and "100.0" are both floating-point and equal 100, so they match, while 7 and 7.0 differ
  // in type. Members of an object may be in any order, but the type rule also applies inside:
  // {"a":1} is not {"a":1.0}.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"7", "7", true},
      {"7", "-7", false},
      {"-7", "-7", true},
      {"7", "7.0", false},
      {"7", "\"7\"", false},
      {"7.0", "7.0", true},
      {"1e2", "100.0", true},
      {"18446744073709551615", "-1", false},
      {"9223372036854775807", "9223372036854775807", true},
      {"null", "null", true},
      {"null", "false", false},
      {"true", "true", true},
      {"\"a\"", "\"A\"", false},
      {"[1,[2]]", "[1,[2]]", true},
      {"[1,2]", "[1,2,3]", false},
      {R"({"a":1,"b":{"c":[1]}})", R"({"b":{"c":[1]},"a":1})", true},
      {R"({"a":1})", R"({"a":1.0})", false},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"({"a":1})", R"({"b":1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const Json a = Json::parse(c.a), b = Json::parse(c.b);
    EXPECT_EQ(mcp::json_equal(a, b), c.equal);
    // Checked in both directions, because a comparison that only looked up the members of its
    // first argument would find {"a":1} equal to {"a":1,"b":1}.
    EXPECT_EQ(mcp::json_equal(b, a), c.equal);
  }
  // A signed and an unsigned integer of the same value are equal.
  EXPECT_TRUE(mcp::json_equal(Json(int64_t{5}), Json(uint64_t{5})));
}

} // namespace
