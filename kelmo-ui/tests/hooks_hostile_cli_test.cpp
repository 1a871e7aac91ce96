// The hook subcommands fed what a broken or hostile agent could write: the real executable,
// a repository, a ledger and a home folder of the test's own. Whatever comes in, a handler
// exits 0 without a word on standard error, answers nothing or its neutral answer, writes
// nothing but kelmo's own files, and leaves the ledger whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "kelmo_net/sqlite.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;

namespace {

struct Handler {
  const char* name;
  const char* neutral; // the answer to a payload it cannot read
};

constexpr Handler kHandlers[] = {
    {"agent-event", ""},
    {"edit-guard", "{}\n"},
    {"session-context", "{}\n"},
};

class HostileHookInput : public ::testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo_);
  }

  kelmo_test::Ran run(const Handler& h, const std::string& payload) {
    return kelmo_test::kelmo({h.name, "--agent", "claude"}, {{"KELMO_DB", db_.string()}}, payload,
                             home_.path());
  }

  // Every file and folder of the test's folders with what would show a write, leaving out
  // kelmo's folder in the repository and the ledger's folder (the ledger and the shell
  // commands' markers beside it).
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const fs::path& top : {tmp_.path(), home_.path()})
      for (auto it = fs::recursive_directory_iterator(top); it != fs::end(it); ++it) {
        const fs::path& p = it->path();
        if (p == repo_ / ".git" / "kelmo" || p == db_.parent_path()) {
          it.disable_recursion_pending();
          continue;
        }
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
          continue;
        // A folder's own time changes with kelmo's folder made in it; its entries tell.
        out[p.string()] = S_ISDIR(st.st_mode) ? fmt::format("{}", st.st_mode)
                                              : fmt::format("{} {} {}.{}", st.st_mode, st.st_size,
                                                            st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      }
    return out;
  }

  void expect_ledger_whole() {
    if (!fs::exists(db_))
      return;
    auto db = kelmo_net::sqlite::Connection::open(db_.string(), 1 /* SQLITE_OPEN_READONLY */);
    ASSERT_TRUE(db) << db.error().to_string();
    // A Stop's checkpoint child outlives its hook and may still be writing.
    ASSERT_TRUE(db->busy_timeout(std::chrono::seconds(10)));
    const auto check =
        db->query_map("PRAGMA integrity_check",
                      [](const kelmo_net::sqlite::Statement& s) { return s.column_text(0); });
    ASSERT_TRUE(check) << check.error().to_string();
    EXPECT_EQ(*check, std::vector<std::string>{"ok"});
  }

  // A payload of an event in the test's repository, with `members` added as JSON text.
  std::string event(std::string_view name, std::string_view members = "") const {
    std::string out = fmt::format(R"({{"hook_event_name":"{}","session_id":"s1","cwd":{})", name,
                                  nlohmann::json(repo_.string()).dump());
    if (!members.empty())
      out += "," + std::string(members);
    return out + "}";
  }

  kelmo_test::TempDir tmp_;
  kelmo_test::TempDir home_;
  fs::path repo_ = tmp_ / "repo";
  fs::path db_ = tmp_ / "ledger" / "k.db";
};

std::string nest(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string many_keys(size_t n) {
  std::string out;
  out.reserve(n * 14);
  for (size_t i = 0; i < n; ++i)
    out += fmt::format("\"k{}\":{},", i, i);
  return out;
}

} // namespace

TEST_F(HostileHookInput, EveryHandlerShrugsOffBadPayloads) {
  const std::string deep = nest(1000000);
  const std::string huge(100 << 20, 'x');
  const std::string edit = R"("tool_name":"Edit","tool_input":{"file_path":"README.md"})";
  struct Case {
    std::string name;
    std::string payload;
    bool malformed; // answered like no payload at all
  };
  const std::vector<Case> cases = {
      {"truncated", event("PreToolUse", edit).substr(0, 60), true},
      {"truncated inside a string", R"({"hook_event_name":"Pre)", true},
      {"100 MB string member", event("PreToolUse", edit + R"(,"x":")" + huge + "\""), false},
      {"deep alone", deep, true},
      {"deep first", R"({"a":)" + deep + "," + event("PreToolUse", edit).substr(1), true},
      {"deep last", event("PreToolUse", edit + R"(,"z":)" + deep), true},
      {"deep tool input", event("PreToolUse", R"("tool_name":"Edit","tool_input":)" + deep), true},
      {"deep in an array", "[1," + deep + "]", true},
      {"deep objects", R"({"a":)" + std::string(1000000, '{'), true},
      {"500,000 keys", event("PreToolUse", many_keys(500000) + edit), false},
      {"500,000 keys in the tool input",
       event("PreToolUse", R"("tool_name":"Edit","tool_input":{)" + many_keys(500000) +
                               R"("file_path":"README.md"})"),
       false},
      {"invalid UTF-8", event("UserPromptSubmit", "\"prompt\":\"\xff\xfe\xc0\""), true},
      {"lone surrogate", event("UserPromptSubmit", R"("prompt":"\ud800")"), true},
      {"NUL byte in a string", event(std::string("Pre\0ToolUse", 11), edit), true},
      {"NUL byte after the value", event("PreToolUse", edit) + std::string(1, '\0'), true},
      {"escaped NUL in the session",
       fmt::format(R"({{"hook_event_name":"PreToolUse","session_id":"a\u0000/../x","cwd":{},{}}})",
                   nlohmann::json(repo_.string()).dump(), edit),
       false},
      {"wrong member types",
       R"({"hook_event_name":["Stop"],"session_id":{"a":1},"cwd":5,"tool_input":"x"})", false},
      {"wrong tool input types",
       event("PreToolUse",
             R"("tool_name":"MultiEdit","tool_input":{"file_path":7,"edits":{"a":[null]}})"),
       false},
      {"a stop with wrong types",
       event("Stop", R"("last_assistant_message":[1],"transcript_path":{})"), false},
      {"not an object", R"(["PreToolUse"])", false},
      {"a number", "12345678901234567890123", false},
  };
  for (const Case& c : cases) {
    for (const Handler& h : kHandlers) {
      SCOPED_TRACE(c.name + " through " + h.name);
      const auto before = files();
      const auto ran = run(h, c.payload);
      EXPECT_EQ(ran.code, 0);
      EXPECT_EQ(ran.err, "");
      if (c.malformed) {
        EXPECT_EQ(ran.out, h.neutral);
      } else if (!ran.out.empty()) {
        EXPECT_TRUE(keel::json::parse(ran.out)) << ran.out.substr(0, 200);
      }
      EXPECT_EQ(files(), before);
      expect_ledger_whole();
    }
  }
}

// Thousands of payloads made by mutating well-formed ones with a fixed seed: every handler
// exits 0 without a word on standard error for each of them.
TEST_F(HostileHookInput, SeededMutationsNeverUpsetAHandler) {
  const std::vector<std::string> seeds = {
      event("PreToolUse", R"("tool_name":"Edit","tool_input":{"file_path":"README.md",)"
                          R"("old_string":"a","new_string":"b"}")"),
      event("PreToolUse", R"("tool_name":"MultiEdit","tool_input":{"file_path":"a.txt",)"
                          R"("edits":[{"old_string":"x","new_string":"y"}]})"),
      event("PreToolUse",
            R"("tool_name":"apply_patch","tool_input":{"command":)"
            R"("*** Begin Patch\n*** Update File: a.txt\n@@\n-a\n+b\n*** End Patch"})"),
      event("PreToolUse", R"("tool_name":"mcp__kelmo__read_message","tool_input":{"id":"1-ab"})"),
      event("PostToolUse",
            R"("tool_name":"Bash","tool_input":{"command":"make"},)"
            R"("tool_response":{"stdout":"error: x","stderr":"","interrupted":false}})"),
      event("UserPromptSubmit", R"("prompt":"look at the worktree wt-1 \u540d")"),
      event("SessionStart", R"("source":"startup","transcript_path":"/nonexistent/t.jsonl")"),
      event("Notification", R"("message":"Claude needs your permission")"),
      R"({"hook_event_name":"Stop","session_id":"","cwd":"/","last_assistant_message":"done"})",
  };
  std::mt19937 rng(53);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const std::string pieces[] = {"{",
                                "}",
                                "[",
                                "]",
                                "\"",
                                ":",
                                ",",
                                "\\",
                                "\\u",
                                "\\ud800",
                                "null",
                                "-0",
                                "1e999",
                                "\xff",
                                std::string(1, '\0'),
                                "\xe5\x90",
                                "{\"a\":",
                                std::string(600, '['),
                                "\"tool_input\":",
                                "\"hook_event_name\":"};
  const auto mutate = [&](std::string s) {
    for (size_t round = 1 + pick(4); round-- > 0;) {
      const size_t at = s.empty() ? 0 : pick(s.size() + 1);
      switch (pick(6)) {
      case 0: // flip a byte
        if (at < s.size())
          s[at] = static_cast<char>(s[at] ^ (1 << pick(8)));
        break;
      case 1: // insert a piece of JSON or of bad text
        s.insert(at, pieces[pick(std::size(pieces))]);
        break;
      case 2: // cut a stretch
        s.erase(at, pick(16) + 1);
        break;
      case 3: // repeat a stretch
        s.insert(at, s.substr(at, pick(32) + 1));
        break;
      case 4: // cut the end off
        s.resize(at);
        break;
      default: // splice in a part of another payload
        const std::string& other = seeds[pick(seeds.size())];
        s.insert(at, other.substr(pick(other.size())));
      }
    }
    return s;
  };
  // The payloads are drawn up front so the seed alone decides them, then run a few at a time:
  // one handler process after another would take minutes on a busy machine.
  constexpr size_t kPerHandler = 1000;
  std::vector<std::pair<const Handler*, std::string>> runs;
  for (const Handler& h : kHandlers)
    for (size_t i = 0; i < kPerHandler; ++i)
      runs.emplace_back(&h, mutate(seeds[pick(seeds.size())]));
  std::vector<kelmo_test::Ran> results(runs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < runs.size();)
        results[i] = run(*runs[i].first, runs[i].second);
    });
  for (std::thread& t : workers)
    t.join();
  int failures = 0;
  for (size_t i = 0; i < runs.size() && failures < 5; ++i) {
    const auto& ran = results[i];
    if (ran.code != 0 || !ran.err.empty()) {
      ++failures;
      ADD_FAILURE() << runs[i].first->name << " exited " << ran.code << " on payload " << i
                    << ": "
                    << nlohmann::json(runs[i].second)
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                    << "\n"
                    << ran.err;
    }
  }
  expect_ledger_whole();
}
