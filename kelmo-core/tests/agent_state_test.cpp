/*
 * Checks how hook payloads are parsed and how one agent state is stored as a JSON file. The two
 * readers differ on purpose in strictness: a payload with odd members falls back to defaults,
 * while a state file with a wrong, repeated or missing required member is refused as a whole.
 * Saves are checked for what they leave in the folder, both after failures and while several
 * processes write the same file that the test reads.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "kelmo_core/agent/state.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace agent = kelmo_core::agent;
using agent::AgentPhase;
using agent::AgentState;

namespace {
// Counts entries of any kind, hidden ones included, so a temporary file left by a save shows up as
// one too many.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Holds the awkward values: text outside ASCII, quotes that need escaping and a negative time.
// Tab, pid, host and transcript stay unset.
AgentState basic_state() {
  return AgentState{.agent = "claude",
                    .session = "s1",
                    .workdir = "/r/w",
                    .phase = AgentPhase::Working,
                    .detail = "编辑 a.rs",
                    .prompt = "fix \"it\"",
                    .turns = 3,
                    .started_at = 100,
                    .updated_at = -5};
}
} // namespace

TEST(HookPayload, ReadsStringMembersAndDefaultsEverythingElse) {
  auto ev = agent::parse_hook_payload(R"({"hook_event_name":"PreToolUse","session_id":"abc",
    "cwd":"/r","tool_name":"Edit","tool_input":{"file_path":"/r/a","edits":[{"x":[1,2]}]},
    "prompt":"p","message":"m","transcript_path":"/t.jsonl","extra":{"y":1}})");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->hook_event_name, "PreToolUse");
  EXPECT_EQ(ev->session_id, "abc");
  EXPECT_EQ(ev->cwd, "/r");
  EXPECT_EQ(ev->tool_name, "Edit");
  // The members keep the order of the payload; sorted by name, "edits" would come before
  // "file_path".
  EXPECT_EQ(ev->input().dump(), R"({"file_path":"/r/a","edits":[{"x":[1,2]}]})");
  EXPECT_EQ(ev->prompt, "p");
  EXPECT_EQ(ev->message, "m");
  EXPECT_EQ(ev->transcript_path, "/t.jsonl");
  EXPECT_EQ(ev->tab, "");
  EXPECT_EQ(ev->agent, "");

  // Values that are not objects, and members of the wrong kind, give defaults.
  for (const char* text : {"{}", "[]", "42", "\"x\"", "null",
                           R"({"session_id":7,"cwd":null,"prompt":["p"],"message":{}})"}) {
    auto empty = agent::parse_hook_payload(text);
    ASSERT_TRUE(empty) << text;
    EXPECT_EQ(empty->session_id, "") << text;
    EXPECT_EQ(empty->cwd, "") << text;
    EXPECT_EQ(empty->prompt, "") << text;
    EXPECT_EQ(empty->message, "") << text;
    // Without a "tool_input", input() still gives a JSON value, namely null, so it can be called
    // on any parsed payload.
    EXPECT_TRUE(empty->input().is_null()) << text;
  }

  // Unlike the texts above these are not one complete JSON value, and they fail instead of giving
  // defaults. Text after a complete value is enough for that.
  for (const char* text : {"", "{", "hook", R"({"a":1} trailing)"}) {
    auto bad = agent::parse_hook_payload(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error().message(), "hook payload 不是合法 JSON") << text;
  }
}

TEST(AgentStateFile, WritesOneCompactLineWithOptionalKeysOnlyWhenSet) {
  kelmo_test::TempDir dir;
  const auto file = dir / "agent-x--s1.json";
  AgentState st = basic_state();
  ASSERT_TRUE(agent::save_at(file, st));
  // Compared byte for byte: the order of the keys is fixed, text outside ASCII is written as it
  // is, and no line feed follows.
  EXPECT_EQ(kelmo_test::read_file(file),
            R"({"agent":"claude","session":"s1","workdir":"/r/w","phase":"working",)"
            R"("detail":"编辑 a.rs","prompt":"fix \"it\"","turns":3,"started_at":100,)"
            R"("updated_at":-5})");
  EXPECT_EQ(agent::load_at(file), st);

  st.tab = "41-0";
  // The largest 32-bit value has to be written as an unsigned number and read back unchanged, not
  // as -1.
  st.pid = 4294967295u;
  st.host = "kitty";
  st.transcript = "/t/s1.jsonl";
  st.phase = AgentPhase::Error;
  ASSERT_TRUE(agent::save_at(file, st));
  EXPECT_EQ(kelmo_test::read_file(file),
            R"({"agent":"claude","session":"s1","workdir":"/r/w","phase":"error",)"
            R"("detail":"编辑 a.rs","prompt":"fix \"it\"","turns":3,"started_at":100,)"
            R"("updated_at":-5,"tab":"41-0","pid":4294967295,"host":"kitty",)"
            R"("transcript":"/t/s1.jsonl"})");
  EXPECT_EQ(agent::load_at(file), st);
  // Two saves to the same name leave one file and no temporary.
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AgentStateFile, ReadsOnlyExactlyOneValidState) {
  // An object left open on purpose: each case adds the phase, the turns and the times, and then
  // closes it.
  const std::string head =
      R"({"agent":"codex","session":"s","workdir":"/w","detail":"","prompt":"",)";
  const std::string times = R"("started_at":1,"updated_at":2)";
  struct Case {
    std::string name, text;
    bool reads;
  };
  // An unknown key is accepted, but a repeated one is not, even with the same value. Turns must be
  // a whole number within 32 bits, so 4294967296 is one too many. "float time" leaves out the
  // shared times, since a second "started_at" would be refused as a repeated key. "\xc3" starts a
  // two-byte character that never ends.
  const Case cases[] = {
      {"minimal", head + R"("phase":"idle","turns":0,)" + times + "}", true},
      {"no pid", head + R"("phase":"tool","turns":1,)" + times + "}\n  ", true},
      {"extra key", head + R"("phase":"waiting","turns":1,"colour":[1],)" + times + "}", true},
      {"repeated key", head + R"("phase":"idle","turns":1,"turns":1,)" + times + "}", false},
      {"capitalised phase", head + R"("phase":"Idle","turns":1,)" + times + "}", false},
      {"unknown phase", head + R"("phase":"busy","turns":1,)" + times + "}", false},
      {"negative turns", head + R"("phase":"idle","turns":-1,)" + times + "}", false},
      {"fractional turns", head + R"("phase":"idle","turns":1.5,)" + times + "}", false},
      {"turns beyond 32 bits", head + R"("phase":"idle","turns":4294967296,)" + times + "}", false},
      {"missing turns", head + R"("phase":"idle",)" + times + "}", false},
      {"text after the value", head + R"("phase":"idle","turns":1,)" + times + "} x", false},
      {"negative pid", head + R"("phase":"idle","turns":1,"pid":-3,)" + times + "}", false},
      {"tab of the wrong kind", head + R"("phase":"idle","turns":1,"tab":5,)" + times + "}", false},
      {"float time", head + R"("phase":"idle","turns":1,"started_at":1.0,"updated_at":2})", false},
      {"array", "[" + head + R"("phase":"idle","turns":1,)" + times + "}]", false},
      {"not UTF-8", head + "\"phase\":\"idle\",\"turns\":1,\"host\":\"\xc3\"," + times + "}",
       false},
  };
  kelmo_test::TempDir dir;
  for (const auto& c : cases) {
    const auto file = dir / "agent-case.json";
    kelmo_test::write_file(file, c.text);
    const auto st = agent::load_at(file);
    EXPECT_EQ(st.has_value(), c.reads) << c.name;
    // This case has no "pid" key, so besides the values that were read it shows that a missing pid
    // loads as 0.
    if (st && c.name == "no pid") {
      EXPECT_EQ(st->pid, 0u);
      EXPECT_EQ(st->agent, "codex");
      EXPECT_EQ(st->phase, AgentPhase::Tool);
      EXPECT_EQ(st->updated_at, 2);
    }
  }
  EXPECT_EQ(agent::load_at(dir / "missing.json"), std::nullopt);
}

TEST(AgentStateFile, FailedSavesLeaveThePreviousFileAndNoTemporary) {
  kelmo_test::TempDir dir;
  // Writing into a folder that does not exist creates nothing.
  auto missing = agent::save_at(dir / "nope" / "agent-a.json", basic_state());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "写 agent 状态失败");
  EXPECT_FALSE(fs::exists(dir / "nope"));

  // A workdir that is not UTF-8 cannot be written as a JSON string.
  const auto file = dir / "agent-a.json";
  // A good file comes first, so that the failed save has something it could destroy.
  ASSERT_TRUE(agent::save_at(file, basic_state()));
  const std::string before = kelmo_test::read_file(file);
  AgentState bad = basic_state();
  // The byte 0xff occurs nowhere in valid UTF-8.
  bad.workdir = "/r/\xff";
  auto utf8 = agent::save_at(file, bad);
  ASSERT_FALSE(utf8);
  EXPECT_EQ(utf8.error().to_string(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(kelmo_test::read_file(file), before);

  // The rename fails when the target is a non-empty folder.
  kelmo_test::write_file(dir / "agent-b.json" / "inside", "x");
  auto rename = agent::save_at(dir / "agent-b.json", basic_state());
  ASSERT_FALSE(rename);
  EXPECT_EQ(rename.error().message(), "提交 agent 状态失败");
  // Just agent-a.json and the folder agent-b.json; a temporary left by the failed rename would be
  // the third entry.
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(AgentStateFile, NamesKeepSessionIdsSafe) {
  EXPECT_EQ(agent::session_file_name("/r/w", "a/b c"), "agent--r-w--a-b-c.json");
  EXPECT_EQ(agent::session_file_name("/r/w", ""), "agent--r-w--nosession.json");
  // Each dot and slash becomes a dash, so an id cannot lead out of the folder: "../../x" gives six
  // dashes and an x, behind the two dashes that separate it from the path.
  EXPECT_EQ(agent::session_file_name("/r/w", "../../x"), "agent--r-w--------x.json");
  EXPECT_EQ(agent::legacy_file_name("/r/w"), "agent--r-w.json");
  EXPECT_EQ(agent::state_dir("/r/.git"), fs::path("/r/.git/kelmo"));
  for (const char* name : {"agent-x.json", "agent--r-w--s.json"})
    EXPECT_TRUE(agent::is_state_file_name(name)) << name;
  // Names of temporaries must not count as states, or a listing could pick up a file that is still
  // being written.
  for (const char* name : {"agent-x.json.tmp", ".agent-x.json.Ab12Cd.tmp", "snap-x.json", "agent"})
    EXPECT_FALSE(agent::is_state_file_name(name)) << name;
}

TEST(AgentStateFile, ConcurrentWritersNeverShowAReaderAPartialState) {
  kelmo_test::TempDir dir;
  const auto file = dir / "agent-w--s.json";
  // Writers save states of very different sizes, so a torn file could not parse.
  const auto state_of = [](int writer) {
    // The prompt is 3000 bytes long for each turn, from 0 for writer 0 to 9000 for writer 3, so
    // the reader can check a state without knowing who wrote it.
    AgentState st = basic_state();
    st.turns = static_cast<uint32_t>(writer);
    st.prompt = std::string(static_cast<size_t>(writer) * 3000, 'p');
    return st;
  };
  // The file exists before the first writer starts, so from here on a load that finds nothing is a
  // failure.
  ASSERT_TRUE(agent::save_at(file, state_of(0)));

  constexpr int kWriters = 4;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Failures are counted and passed on as the exit status, because a gtest failure recorded in
      // the child would not reach the parent.
      int failures = 0;
      for (int i = 0; i < 300; ++i)
        failures += agent::save_at(file, state_of(w)).ok() ? 0 : 1;
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // -1 marks a child that has not been collected yet; waitpid replaces it with the real status.
  std::vector<int> statuses(kWriters, -1);
  int alive = kWriters, reads = 0;
  bool all_whole = true;
  // Reads as long as a writer lives, and at least 100 times even if they all finish early.
  while (alive > 0 || reads < 100) {
    const auto st = agent::load_at(file);
    ++reads;
    if (!st || st->prompt.size() != st->turns * 3000u)
      all_whole = false;
    // WNOHANG lets the loop go straight back to reading while a writer is still busy.
    for (int w = 0; w < kWriters; ++w)
      if (statuses[w] == -1 && ::waitpid(children[w], &statuses[w], WNOHANG) == children[w])
        --alive;
  }
  for (const int status : statuses)
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(all_whole);
  // After 1200 competing saves the one entry is the state file itself.
  EXPECT_EQ(entries(dir.path()), 1u);
}
