/*
 * Feeds log files to a SessionIndex and checks what refresh collects from them. The index
 * remembers for each log how far it has read, so a later refresh continues there, starts over when
 * the log became shorter, and drops a log that is gone. Messages, prompts and time spans are
 * grouped by the working folder that a line names or, in codex logs, that an earlier line set. The
 * helpers build single log lines and flatten the result for comparison.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kelmo_core/claude_sessions/index.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace cs = kelmo_core::claude_sessions;

namespace {

// The stream closes when the function returns, so the text is in the file before the next refresh.
void append(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

// The text is pasted in without escaping, so it must hold no quotes or backslashes. The line feed
// at the end is what makes the line complete for the index.
std::string prompt(const std::string& cwd, const std::string& ts, const std::string& text) {
  return R"({"type":"user","cwd":")" + cwd + R"(","timestamp":")" + ts +
         R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}

// Here the content is a list of typed parts, whereas prompt() writes it as a plain string; the
// index has to read both forms.
std::string answer(const std::string& cwd, const std::string& ts, const std::string& text) {
  return R"({"type":"assistant","cwd":")" + cwd + R"(","timestamp":")" + ts +
         R"(","message":{"content":[{"type":"text","text":")" + text + "\"}]}}\n";
}

// (line, text) of every message of a state, folders in path order.
std::vector<std::pair<uint32_t, std::string>> messages(const cs::FileState& st) {
  // Line numbers rise within one folder but not across folders, so a log with several folders does
  // not come out in file order.
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const auto& [_, acc] : st.dirs)
    for (const auto& m : acc.messages)
      out.emplace_back(m.line(), std::string(m.text()));
  return out;
}

using MessageLines = std::vector<std::pair<uint32_t, std::string>>;

// Compares the four counters together, so a refresh that should do nothing must also show zeros
// everywhere.
bool same_report(const cs::RefreshReport& r, uint64_t files, uint64_t bytes, uint64_t restarted,
                 uint64_t dropped) {
  return r.files_read == files && r.bytes_read == bytes && r.restarted == restarted &&
         r.dropped == dropped;
}

using kelmo_test::ScopedEnv;

} // namespace

// A log grows line by line, is cut short and rewritten, and disappears.
TEST(ClaudeIndex, RefreshReadsOnlyWhatWasAppended) {
  kelmo_test::TempDir dir;
  const fs::path log = dir / "projects" / "-w" / "s1.jsonl";
  const std::string l0 = prompt("/w", "2025-01-01T00:00:00Z", "first");
  const std::string l1 = "not json\n";
  const std::string l2 = answer("/w", "2025-01-01T00:00:02Z", "second");
  kelmo_test::write_file(log, l0 + l1 + l2.substr(0, 20)); // the agent is still writing
  cs::SessionIndex index(dir / "projects");

  auto r = index.refresh();
  // The 20 bytes of the unfinished third line are not counted. The offset stays at the start of
  // that line, so it is read whole next time.
  EXPECT_TRUE(same_report(r, 1, l0.size() + l1.size(), 0, 0));
  const cs::FileState& st = index.files.at(log);
  EXPECT_EQ(st.lines, 2u);
  EXPECT_EQ(st.offset, l0.size() + l1.size());
  // Line numbers start at 0.
  EXPECT_EQ(messages(st), (MessageLines{{0, "first"}}));

  append(log, l2.substr(20));
  r = index.refresh();
  // All of the line is counted, its first 20 bytes included, because reading resumes where the
  // line begins.
  EXPECT_TRUE(same_report(r, 1, l2.size(), 0, 0));
  // The answer has number 2: the line that is not JSON gave no message but still took number 1.
  EXPECT_EQ(messages(index.files.at(log)), (MessageLines{{0, "first"}, {2, "second"}}));

  r = index.refresh(); // nothing new: nothing read
  EXPECT_TRUE(same_report(r, 0, 0, 0, 0));

  // Replaced by a shorter log: read again from its first line.
  const std::string again = answer("/w", "2025-01-02T00:00:00Z", "over");
  // The new log is shorter than the offset reached so far, which is how the index can tell that it
  // was replaced.
  kelmo_test::write_file(log, again);
  r = index.refresh();
  EXPECT_TRUE(same_report(r, 1, again.size(), 1, 0));
  EXPECT_EQ(index.files.at(log).lines, 1u);
  // The prompt of the old log must not linger: everything gathered before the restart is thrown
  // away.
  EXPECT_EQ(index.files.at(log).prompts, 0u);
  EXPECT_EQ(messages(index.files.at(log)), (MessageLines{{0, "over"}}));

  fs::remove(log);
  r = index.refresh();
  // A vanished log counts as dropped and not as read, and its entry goes away with it.
  EXPECT_TRUE(same_report(r, 0, 0, 0, 1));
  EXPECT_TRUE(index.files.empty());
}

// Lines longer than a read chunk, and many lines across chunk borders, keep their numbers.
TEST(ClaudeIndex, LinesAcrossChunkBorders) {
  kelmo_test::TempDir dir;
  const fs::path log = dir / "projects" / "-w" / "s.jsonl";
  // 3 MiB in a single line, so its end cannot be found in the first chunk.
  const std::string big(3 << 20, 'x');
  std::string text = prompt("/w", "2025-01-01T00:00:00Z", big);
  for (int i = 1; i <= 30000; ++i)
    text += answer("/w", "2025-01-01T00:00:01Z", "n" + std::to_string(i));
  kelmo_test::write_file(log, text);
  cs::SessionIndex index(dir / "projects");
  // Every line ends with a line feed, so the whole file is consumed in one refresh.
  EXPECT_EQ(index.refresh().bytes_read, text.size());
  const auto got = messages(index.files.at(log));
  ASSERT_EQ(got.size(), 30001u);
  EXPECT_EQ(got[0].second.size(), big.size());
  // Each line holds exactly one message, so the index in the list equals the line number. ASSERT
  // stops at the first mismatch instead of reporting up to 30000.
  for (uint32_t i = 1; i < got.size(); ++i)
    ASSERT_EQ(got[i], (std::pair<uint32_t, std::string>{i, "n" + std::to_string(i)}));
}

TEST(ClaudeIndex, FoldersTitlesAndPrompts) {
  kelmo_test::TempDir dir;
  const fs::path log = dir / "projects" / "-w" / "s.jsonl";
  // 201 characters in 203 bytes. Cutting at 200 bytes would split the first é, which shows whether
  // the limit counts characters.
  const std::string long_prompt = std::string(199, 'a') + "éé";
  kelmo_test::write_file(
      log,
      R"({"type":"summary","summary":"Old title"})"
      "\n" +
          prompt("/w", "2025-01-01T00:00:05Z", "later in time") +
          R"({"type":"user","message":{"content":"no folder"}})"
          "\n" +
          prompt("/w", "2025-01-01T00:00:01Z", long_prompt) +
          R"({"type":"assistant","cwd":"/w/sub","timestamp":"2025-01-01T00:00:09Z","gitBranch":"dev","aiTitle":"AI title","message":{"content":[{"type":"tool_use"}]}})"
          "\n"
          R"({"type":"user","cwd":"/w","timestamp":"2025-01-01T00:00:03Z","gitBranch":"main","message":{"content":[{"type":"tool_result"}]}})"
          "\n"
          R"({"type":"user","cwd":"/w","timestamp":"2025-01-01T00:00:04Z","gitBranch":"","message":{"content":"x"},"isMeta":true})"
          "\n");
  cs::SessionIndex index(dir / "projects");
  index.refresh();
  const cs::FileState& st = index.files.at(log);
  // The latest title in the log wins, whether it comes from a "summary" line or an "aiTitle"
  // member.
  EXPECT_EQ(st.title, "AI title");
  // A tool result and a line marked isMeta have the type "user" too, but they are not prompts.
  EXPECT_EQ(st.prompts, 3u); // the one without a folder counts too
  EXPECT_EQ(st.lines, 7u);
  ASSERT_EQ(st.dirs.size(), 2u);
  const cs::CwdAcc& w = st.dirs.at("/w");
  EXPECT_EQ(w.prompts, 2u);
  // Both ends of the span come from the times and not from the line order: the prompt of second 5
  // stands before that of second 1.
  EXPECT_EQ(w.first_ts, "2025-01-01T00:00:01Z");
  EXPECT_EQ(w.last_ts, "2025-01-01T00:00:05Z");
  // The empty branch name of the last line is not added.
  EXPECT_EQ(w.branches, (std::set<std::string>{"main"}));
  ASSERT_TRUE(w.first_prompt);
  // The first prompt is the earliest by time, so the second prompt line takes the place of the one
  // already found.
  EXPECT_EQ(w.first_prompt->first, "2025-01-01T00:00:01Z");
  EXPECT_EQ(w.first_prompt->second, std::string(199, 'a') + "é"); // 200 characters
  // Just the stored first prompt is shortened; the message keeps its full text.
  EXPECT_EQ(w.messages[1].text(), long_prompt);
  const cs::CwdAcc& sub = st.dirs.at("/w/sub");
  EXPECT_EQ(sub.messages.size(), 0u); // a tool call: time span only
  EXPECT_EQ(sub.last_ts, "2025-01-01T00:00:09Z");

  // A later "summary" line takes the title back.
  append(log, R"({"type":"summary","summary":"New title"})"
              "\n");
  index.refresh();
  EXPECT_EQ(index.files.at(log).title, "New title");
}

TEST(ClaudeIndex, WhichFilesAreLogs) {
  kelmo_test::TempDir dir;
  const fs::path projects = dir / "projects";
  kelmo_test::write_file(projects / "-a" / "s1.jsonl", "");
  kelmo_test::write_file(projects / "-a" / "deep" / "s2.jsonl", "");
  kelmo_test::write_file(projects / "-a" / "notes.txt", "");
  kelmo_test::write_file(projects / "top.jsonl", "");
  fs::create_directories(projects / "-a" / "dir.jsonl");
  // A link to a log is followed and listed under its own path, next to the log it points to.
  fs::create_symlink(projects / "-a" / "s1.jsonl", projects / "-a" / "link.jsonl");
  const fs::path sessions = dir / "codex" / "sessions";
  kelmo_test::write_file(sessions / "2025" / "01" / "rollout-1.jsonl", "");
  kelmo_test::write_file(sessions / "2025" / "01" / "other.jsonl", "");
  kelmo_test::write_file(dir / "elsewhere" / "rollout-x.jsonl", "");
  fs::create_symlink(dir / "elsewhere" / "rollout-x.jsonl", sessions / "rollout-linked.jsonl");
  // A link to an ancestor folder: walking into it would never end.
  fs::create_directory_symlink(sessions, sessions / "2025" / "loop");

  cs::SessionIndex index(projects);
  index.codex_dir = sessions;
  index.refresh();
  std::vector<fs::path> found;
  for (const auto& [path, st] : index.files) {
    found.push_back(path.lexically_relative(dir.path()));
    // The flag follows the folder tree in which the log was found.
    EXPECT_EQ(st.codex, path.string().find("codex") != std::string::npos) << path;
  }
  // Claude logs are taken from the direct subfolders of projects, which leaves out top.jsonl and
  // the one in "deep"; a folder named like a log is no log either. Codex logs may lie at any depth
  // but need a name that starts with "rollout-". The files come in path order, and empty ones are
  // listed as well.
  EXPECT_EQ(found, (std::vector<fs::path>{"codex/sessions/2025/01/rollout-1.jsonl",
                                          "codex/sessions/rollout-linked.jsonl",
                                          "projects/-a/link.jsonl", "projects/-a/s1.jsonl"}));
}

TEST(ClaudeIndex, CodexLogsAndThreadNames) {
  kelmo_test::TempDir dir;
  const fs::path home = dir / "codex";
  const fs::path log = home / "sessions" / "2025" / "rollout-2025-a.jsonl";
  // The folder is carried from line to line: the first "session_meta" sets /w, a "turn_context"
  // with a cwd moves on to /w/sub, and the second "session_meta" clears it. A message without a
  // time or without a current folder is not stored.
  kelmo_test::write_file(
      log,
      R"({"timestamp":"2025-01-01T00:00:00Z","type":"session_meta","payload":{"id":"A","cwd":"/w","git":{"branch":"main"},"thread_source":"user"}})"
      "\n"
      R"({"timestamp":"2025-01-01T00:00:01Z","type":"event_msg","payload":{"type":"user_message","message":"  Fix it  "}})"
      "\n"
      R"({"timestamp":"2025-01-01T00:00:02Z","type":"response_item","payload":{"type":"function_call","name":"shell"}})"
      "\n"
      R"({"timestamp":"2025-01-01T00:00:03Z","type":"turn_context","payload":{"model":"m"}})"
      "\n"
      R"({"timestamp":"2025-01-01T00:00:04Z","type":"event_msg","payload":{"type":"agent_message","message":"Done"}})"
      "\n"
      R"({"timestamp":"2025-01-01T00:00:05Z","type":"turn_context","payload":{"cwd":"/w/sub"}})"
      "\n"
      R"({"type":"event_msg","payload":{"type":"user_message","message":"no time"}})"
      "\n"
      R"({"timestamp":"2025-01-01T00:00:06Z","type":"session_meta","payload":{"id":"A"}})"
      "\n"
      R"({"timestamp":"2025-01-01T00:00:07Z","type":"event_msg","payload":{"type":"user_message","message":"lost"}})"
      "\n");
  const fs::path spawned = home / "sessions" / "rollout-b.jsonl";
  kelmo_test::write_file(
      spawned,
      R"({"timestamp":"2025-01-01T00:00:00Z","type":"session_meta","payload":{"id":"B","cwd":"/w","thread_source":""}})"
      "\n");
  // For one id the last name counts, trimmed of spaces. A blank name and a broken line are
  // skipped, and a CR LF ending does no harm.
  kelmo_test::write_file(home / "session_index.jsonl",
                         "{\"id\":\"A\",\"thread_name\":\"first\"}\r\n"
                         "{\"id\":\"A\",\"thread_name\":\" Second \"}\n"
                         "{\"id\":\"B\",\"thread_name\":\"  \"}\n"
                         "broken\n");
  // This folder does not exist, and the codex logs must be read all the same.
  cs::SessionIndex index(dir / "no-claude");
  index.codex_dir = home / "sessions";
  index.refresh();

  const cs::FileState& st = index.files.at(log);
  EXPECT_TRUE(st.codex);
  EXPECT_FALSE(st.spawned);
  EXPECT_EQ(st.session_id, "A");
  EXPECT_FALSE(st.cwd); // the second "session_meta" names no folder
  // "Fix it", "no time" and "lost" all count as prompts, although just the first is stored as a
  // message.
  EXPECT_EQ(st.prompts, 3u);
  EXPECT_EQ(st.lines, 9u);
  ASSERT_EQ(st.dirs.size(), 2u);
  const cs::CwdAcc& w = st.dirs.at("/w");
  EXPECT_EQ(messages(st), (MessageLines{{1, "Fix it"}, {4, "Done"}}));
  EXPECT_EQ(w.messages[1].role(), cs::Role::Assistant);
  EXPECT_EQ(w.last_ts, "2025-01-01T00:00:04Z"); // the "turn_context" without cwd kept /w
  EXPECT_EQ(w.branches, (std::set<std::string>{"main"}));
  // The "turn_context" line alone creates this folder entry and its time span, without any
  // message.
  EXPECT_EQ(st.dirs.at("/w/sub").last_ts, "2025-01-01T00:00:05Z");
  EXPECT_TRUE(index.files.at(spawned).spawned); // an empty source is not "user"

  EXPECT_EQ(index.thread_names, (std::map<std::string, std::string>{{"A", "Second"}}));
  // The log itself holds no title, so the name is looked up by the session id "A".
  EXPECT_EQ(index.title_of(log, st), "Second");
  EXPECT_EQ(cs::session_id_of(spawned, index.files.at(spawned)), "B");

  // Names that are not UTF-8 throughout are all dropped.
  kelmo_test::write_file(home / "session_index.jsonl",
                         "{\"id\":\"A\",\"thread_name\":\"x\"}\n\xff\n");
  index.refresh();
  EXPECT_TRUE(index.thread_names.empty());
}

TEST(ClaudeIndex, DefaultFolders) {
  ScopedEnv home("HOME", "/home/u");
  {
    // An empty CLAUDE_CONFIG_DIR is treated like an unset one, so the folder comes from HOME.
    ScopedEnv claude("CLAUDE_CONFIG_DIR", "");
    ScopedEnv codex("CODEX_HOME", "/c");
    EXPECT_EQ(cs::SessionIndex::default_projects_dir(), fs::path("/home/u/.claude/projects"));
    EXPECT_EQ(cs::SessionIndex::default_codex_dir(), fs::path("/c/sessions"));
  }
  {
    ScopedEnv claude("CLAUDE_CONFIG_DIR", "/cfg");
    // No value means that the variable is removed, which makes the codex folder fall back to HOME
    // as well.
    ScopedEnv codex("CODEX_HOME", std::nullopt);
    EXPECT_EQ(cs::SessionIndex::default_projects_dir(), fs::path("/cfg/projects"));
    EXPECT_EQ(cs::SessionIndex::default_codex_dir(), fs::path("/home/u/.codex/sessions"));
  }
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv claude("CLAUDE_CONFIG_DIR", std::nullopt);
  // With neither HOME nor CLAUDE_CONFIG_DIR there is nothing to build a path from, so the result
  // is empty and not a relative path.
  EXPECT_FALSE(cs::SessionIndex::default_projects_dir());
}
