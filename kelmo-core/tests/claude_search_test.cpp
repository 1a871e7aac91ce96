#include <gtest/gtest.h>

#include <random>

#include "kelmo_core/claude_sessions/search.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace cs = kelmo_core::claude_sessions;

namespace {

std::string branch_prompt(const std::string& cwd, const std::string& ts, const std::string& text) {
  return R"({"type":"user","cwd":")" + cwd + R"(","timestamp":")" + ts +
         R"(","gitBranch":"main","message":{"content":")" + text + "\"}}\n";
}

std::string reply(const std::string& cwd, const std::string& ts, const std::string& text) {
  return R"({"type":"assistant","cwd":")" + cwd + R"(","timestamp":")" + ts +
         R"(","message":{"content":[{"type":"text","text":")" + text + "\"}]}}\n";
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<std::string> session_ids(const std::vector<cs::SessionSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list)
    out.push_back(s.session_id);
  return out;
}

// Claude Code logs of four sessions for a repository at <tmp>/repo.
struct Logs {
  kelmo_test::TempDir dir;
  fs::path repo = dir / "repo";
  fs::path projects = dir / "projects";
  cs::SessionIndex index{projects};

  Logs() {
    fs::create_directories(repo);
    const std::string r = repo.string();
    // Worked in the repository and in a scratch folder elsewhere.
    write("a", branch_prompt(r + "/src", "2025-01-01T10:00:00Z", "Refactor the Parser module") +
                   reply(r + "/src", "2025-01-01T10:00:05Z", "The parser is refactored.") +
                   branch_prompt("/tmp/scratch", "2025-01-01T11:00:00Z", "parser scratch test") +
                   R"({"type":"ai-title","aiTitle":"Parser work"})"
                   "\n");
    // Only assistant text under the repository.
    write("b", reply(r, "2025-01-03T00:00:00Z", "parser notes") +
                   branch_prompt("/elsewhere", "2025-01-03T00:00:01Z", "hello"));
    // Two sessions that ended at the same time.
    write("d", branch_prompt(r, "2025-01-02T00:00:00Z", "second"));
    write("c", branch_prompt(r + "-2", "2025-01-01T00:00:00Z", "sibling folder") +
                   branch_prompt(r, "2025-01-02T00:00:00Z", "first"));
    index.refresh();
  }
  void write(const std::string& id, const std::string& text) {
    kelmo_test::write_file(projects / "-repo" / (id + ".jsonl"), text);
  }
};

} // namespace

TEST(ClaudeSearch, SessionsUnderRoots) {
  Logs logs;
  const auto list = logs.index.sessions_under({logs.repo});
  // Newest first; equal ends by id; "b" typed nothing here.
  EXPECT_EQ(session_ids(list), (std::vector<std::string>{"c", "d", "a"}));

  const cs::SessionSummary& a = list[2];
  EXPECT_EQ(a.file, logs.projects / "-repo" / "a.jsonl");
  EXPECT_EQ(a.title, "Parser work");
  EXPECT_EQ(a.first_prompt, "Refactor the Parser module");
  EXPECT_EQ(a.started, "2025-01-01T10:00:00Z");
  EXPECT_EQ(a.ended, "2025-01-01T10:00:05Z");
  EXPECT_EQ(a.cwds, (std::set<fs::path, kelmo_core::paths::Less>{logs.repo / "src"}));
  EXPECT_EQ(a.last_cwd, logs.repo / "src");
  EXPECT_EQ(a.branches, (std::set<std::string>{"main"}));
  EXPECT_EQ(a.prompts, 1u);
  EXPECT_EQ(a.total_prompts, 2u);
  EXPECT_FALSE(a.codex);

  // "c" also worked in a sibling whose name only begins like the repository's.
  EXPECT_EQ(list[0].cwds.size(), 1u);
  EXPECT_EQ(list[0].started, "2025-01-02T00:00:00Z");

  EXPECT_TRUE(logs.index.sessions_under({"/nowhere"}).empty());
  EXPECT_TRUE(logs.index.sessions_under({}).empty());
  EXPECT_EQ(session_ids(logs.index.sessions_under({"/tmp/scratch", logs.repo / "src"})),
            (std::vector<std::string>{"a"}));
}

TEST(ClaudeSearch, SessionById) {
  Logs logs;
  const auto b = logs.index.session("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->prompts, 1u); // every folder of its own
  EXPECT_EQ(b->cwds.size(), 2u);
  EXPECT_EQ(b->ended, "2025-01-03T00:00:01Z");
  EXPECT_EQ(b->last_cwd, fs::path("/elsewhere"));
  EXPECT_FALSE(logs.index.session("zzz"));
}

TEST(ClaudeSearch, RootsThroughSymbolicLinks) {
  Logs logs;
  const fs::path link = logs.dir / "link";
  fs::create_directory_symlink(logs.repo, link);
  EXPECT_EQ(cs::expand_roots({link, logs.repo, link / "."}),
            (std::vector<fs::path>{link, logs.repo}));
  EXPECT_EQ(cs::expand_roots({"/does/not/exist"}), (std::vector<fs::path>{"/does/not/exist"}));
  EXPECT_EQ(session_ids(logs.index.sessions_under({link})),
            (std::vector<std::string>{"c", "d", "a"}));
}

TEST(ClaudeSearch, SearchMatchesEveryWordInAnyCase) {
  Logs logs;
  auto hits = logs.index.search({logs.repo}, "  PARSER   refactor ", 200);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].session_id, "a");
  EXPECT_EQ(hits[0].role, cs::Role::Assistant);
  EXPECT_EQ(hits[0].ts, "2025-01-01T10:00:05Z");
  EXPECT_EQ(hits[0].line, 1u);
  EXPECT_EQ(hits[0].snippet, "The parser is refactored.");
  EXPECT_EQ(hits[0].match_range, (std::pair<size_t, size_t>{4, 10}));
  EXPECT_EQ(hits[0].title, "Parser work");
  EXPECT_EQ(hits[1].role, cs::Role::User);
  EXPECT_EQ(hits[1].line, 0u);
  EXPECT_EQ(hits[1].file, logs.projects / "-repo" / "a.jsonl");

  // Only one of the words: no hit; assistant texts of sessions without prompts do match.
  EXPECT_TRUE(logs.index.search({logs.repo}, "parser missing", 200).empty());
  EXPECT_EQ(logs.index.search({logs.repo}, "notes", 200).size(), 1u);
  EXPECT_TRUE(logs.index.search({logs.repo}, " \t ", 200).empty());
  EXPECT_TRUE(logs.index.search({logs.repo}, "scratch", 200).empty()); // outside the roots
}

// Codex sessions carry their thread name; those another session spawned stay out of
// listings and search but can be opened by id.
TEST(ClaudeSearch, CodexSessions) {
  Logs logs;
  const fs::path home = logs.dir / "codex";
  auto rollout = [&](const std::string& id, const std::string& source) {
    const std::string r = logs.repo.string();
    kelmo_test::write_file(
        home / "sessions" / ("rollout-" + id + ".jsonl"),
        R"({"timestamp":"2025-03-01T00:00:00Z","type":"session_meta","payload":{"id":")" + id +
            R"(","cwd":")" + r + R"(","thread_source":")" + source +
            R"("}})"
            "\n"
            R"({"timestamp":"2025-03-01T00:00:01Z","type":"event_msg","payload":{"type":"user_message","message":"codex parser"}})"
            "\n");
  };
  rollout("u1", "user");
  rollout("s1", "subagent");
  kelmo_test::write_file(home / "session_index.jsonl", R"({"id":"u1","thread_name":"Named"})");
  logs.index.codex_dir = home / "sessions";
  logs.index.refresh();

  const auto list = logs.index.sessions_under({logs.repo});
  ASSERT_EQ(session_ids(list).front(), "u1");
  EXPECT_TRUE(list.front().codex);
  EXPECT_EQ(list.front().title, "Named");
  EXPECT_EQ(list.size(), 4u);
  const auto hits = logs.index.search({logs.repo}, "codex", 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(hits[0].codex);
  EXPECT_EQ(hits[0].title, "Named");
  ASSERT_TRUE(logs.index.session("s1"));
  EXPECT_EQ(logs.index.session("s1")->prompts, 1u);
}

TEST(ClaudeSearch, NonAsciiWordsMatchOnlyAsWritten) {
  Logs logs;
  logs.write("e", branch_prompt(logs.repo.string(), "2025-01-05T00:00:00Z", "Ändere die Größe"));
  logs.index.refresh();
  EXPECT_EQ(logs.index.search({logs.repo}, "größe", 10).size(), 1u);
  EXPECT_EQ(logs.index.search({logs.repo}, "ändere", 10).size(), 0u);
  EXPECT_EQ(logs.index.search({logs.repo}, "Ändere", 10).size(), 1u);
}

TEST(ClaudeSearch, LimitKeepsTheNewest) {
  Logs logs;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    char ts[32];
    std::snprintf(ts, sizeof ts, "2025-02-01T00:%02d:%02dZ", i / 60, i % 60);
    text += branch_prompt(logs.repo.string(), ts, "needle " + std::to_string(i));
  }
  // Two texts with one timestamp: the earlier line first.
  text += reply(logs.repo.string(), "2025-02-01T00:04:59Z", "needle twin");
  logs.write("many", text);
  logs.index.refresh();
  const auto hits = logs.index.search({logs.repo}, "needle", 200);
  ASSERT_EQ(hits.size(), 200u);
  EXPECT_EQ(hits[0].snippet, "needle 299");
  EXPECT_EQ(hits[1].snippet, "needle twin");
  EXPECT_EQ(hits[1].line, 300u);
  EXPECT_EQ(hits[199].snippet, "needle 101");
}

TEST(ClaudeSearch, Snippets) {
  struct Case {
    std::string text, word, snippet;
    std::pair<size_t, size_t> range;
  };
  const std::string tail80(80, 'z');
  const std::vector<Case> cases = {
      {"fix the bug", "bug", "fix the bug", {8, 11}},
      // At most 12 characters before the match: no leading mark.
      {"twelve char bug", "bug", "twelve char bug", {12, 15}},
      {" twelve char bug", "bug", "…twelve char bug", {15, 18}},
      // A start inside a word moves to the word's end.
      {"thirteen char bug", "bug", "… char bug", {9, 12}},
      // The start falls inside a path: it moves past it.
      {"src/kelmo_core/paths_x.rs two words", "words", "… two words", {8, 13}},
      // Characters, not bytes; non-ASCII letters are not word characters.
      {"éééééééééééééé bug", "bug", "…ééééééééééé bug", {26, 29}},
      // 80 characters after the match are kept, more are cut.
      {"bug" + tail80, "bug", "bug" + tail80, {0, 3}},
      {"bug" + tail80 + "!", "bug", "bug" + tail80 + "…", {0, 3}},
      {"a\tb\nbug\r", "bug", "a b bug ", {4, 7}},
      // The first word decides, found in any case.
      {"Read THE Docs", "the", "Read THE Docs", {5, 8}},
  };
  for (const Case& c : cases) {
    const cs::Snippet s = cs::snippet(c.text, lower_ascii(c.text), c.word);
    EXPECT_EQ(s.text, c.snippet) << c.text;
    EXPECT_EQ(s.match_range, c.range) << c.text;
  }
}

// Words are found wherever they sit in a text: at its start and end, across every offset
// within the first blocks the matcher compares at once, in texts shorter than a word, and
// beside near misses that share a word's first and last letters. The expected hits are
// counted with a plain substring search.
TEST(ClaudeSearch, FindsWordsAtEveryOffset) {
  Logs logs;
  std::mt19937 rng(11);
  const std::vector<std::string> words = {"q", "qz", "qaz", "quartz", "qzzzzzzzzzzzzzzzzzzz"};
  std::vector<std::string> texts;
  for (size_t len = 1; len <= 70; ++len)
    for (int round = 0; round < 6; ++round) {
      std::string t(len, 'a');
      for (char& c : t)
        c = "aqzQZ rt"[rng() % 8];
      const std::string& w = words[rng() % words.size()];
      if (round % 2 == 0 && w.size() <= len) // planted at every possible offset in turn
        t.replace((len * 7 + round) % (len - w.size() + 1), w.size(), w);
      texts.push_back(t);
    }
  std::string log;
  for (size_t i = 0; i < texts.size(); ++i)
    log += branch_prompt(logs.repo.string(), "2025-04-01T00:00:00Z", texts[i]);
  logs.write("offsets", log);
  logs.index.refresh();

  for (const std::string& w : words) {
    size_t expected = 0;
    for (const std::string& t : texts)
      expected += lower_ascii(t).find(w) != std::string::npos;
    EXPECT_EQ(logs.index.search({logs.repo}, w, texts.size() + 10).size(), expected) << w;
  }
}

// Equal timestamps and lines in two sessions: the limit keeps the one met first, in path
// order, as a stable sort of every hit would.
TEST(ClaudeSearch, LimitBreaksFullTiesByPathOrder) {
  Logs logs;
  for (const char* id : {"tie-b", "tie-a", "tie-c"})
    logs.write(id,
               branch_prompt(logs.repo.string(), "2026-01-01T00:00:00Z", std::string("tie ") + id));
  logs.index.refresh();
  const auto one = logs.index.search({logs.repo}, "tie", 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].session_id, "tie-a");
  const auto all = logs.index.search({logs.repo}, "tie", 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].session_id, "tie-c");
}
