/*
 * Checks how hook events of a coding agent turn into the stored state of its session: first the
 * helpers that shorten prompts, tool calls and patch paths, then the phase an event stands for,
 * then `apply_event` on real repositories in temporary folders. `apply_event` is handed the time
 * and a finder for the agent's process, so times and pids are fixed numbers and the written JSON
 * can be compared as text. The state lies in the `kelmo` folder of the main git folder, under a
 * name made from the worktree folder and the session id. Calls within a test often build on each
 * other, since an event starts from the state file that the one before it left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/agent/event.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace agent = kelmo_core::agent;
using agent::AgentPhase;
using agent::AgentState;
using agent::HookEvent;
using agent::PhaseChange;
using Json = nlohmann::ordered_json;

namespace {
// A finder without an answer, for tests in which the agent's process plays no part; a new state
// made with it has pid 0.
std::optional<agent::AgentOrigin> no_origin() {
  return std::nullopt;
}

// Sets just the fields that the tests need on each event; tab, prompt, message and tool stay at
// their defaults until a test fills them in.
HookEvent event(const std::string& name, const fs::path& cwd, const std::string& session) {
  return HookEvent{.hook_event_name = name, .session_id = session, .cwd = cwd.string()};
}

// The input goes into a shared pointer to const, the form in which an event holds it, so copies of
// the event share one parsed value.
HookEvent tool_event(const fs::path& cwd, const std::string& session, const std::string& tool,
                     Json input) {
  HookEvent ev = event("PreToolUse", cwd, session);
  ev.tool_name = tool;
  ev.tool_input = std::make_shared<const Json>(std::move(input));
  return ev;
}

// Gives 0 when the file cannot be read. A save that renames a new file over the old one changes
// the inode even if the bytes are equal, so comparing inodes shows a rewrite that comparing the
// contents would miss.
ino_t inode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

// The limit counts characters rather than bytes, and the ellipsis is added on top of it: five
// Chinese characters of three bytes each, cut at 4, give four characters and "…".
TEST(AgentEvent, OneLineCollapsesBlanksAndCutsByCharacters) {
  const std::string sixty(60, 'x');
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  // Text of exactly the limit stays whole, one character more is cut. Blanks are collapsed before
  // the cut, and one that lands at the cut is kept, so "ab cd" at 3 gives "ab …".
  const Case cases[] = {
      {"  fix\n\tthe   parser \r\n", 60, "fix the parser"},
      {"a\u3000b\u00a0c", 60, "a b c"}, // Unicode blanks
      {sixty, 60, sixty},
      {sixty + "y", 60, sixty + "…"},
      {"中文中文中", 4, "中文中文…"},
      {"ab cd", 3, "ab …"},
      {"", 5, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agent::one_line(c.in, c.max), c.want) << c.in;
}

// Each known tool has a text with its argument and a plain one to fall back on. A missing key, a
// number in place of a path and an array in place of an object all end in the plain text instead
// of an error.
TEST(AgentEvent, ToolSummaryGivesTheStoredForms) {
  const std::string cwd = "/r/w";
  const std::string command100(100, 'c');
  // Names src/a.rs twice and b.rs once, the latter with blanks and a carriage return behind it.
  // The repeated file counts once, so the summary speaks of 2 files.
  const std::string two_files = "*** Begin Patch\n*** Update File: src/a.rs\n@@\n"
                                "*** Update File: src/a.rs\n*** Add File: /r/w/b.rs  \r\n"
                                "*** End Patch";
  struct Case {
    std::string tool;
    Json input;
    std::string want;
  };
  // A path inside the folder is shown relative to it, one outside by its file name. A command is
  // collapsed to one line and cut after 44 characters. An unknown tool is shown by its own name,
  // an empty one by a general text.
  const Case cases[] = {
      {"", Json::object(), "执行工具"},
      {"Edit", {{"file_path", "/r/w/src/a.rs"}}, "编辑 src/a.rs"},
      {"Write", {{"file_path", "/elsewhere/b.rs"}}, "编辑 b.rs"},
      {"MultiEdit", Json::object(), "编辑文件"},
      {"NotebookEdit", {{"file_path", 7}}, "编辑文件"},
      {"Read", {{"file_path", "/r/w/"}}, "读文件"}, // the folder itself: nothing relative
      {"Read", {{"file_path", "docs/x.md"}}, "读 x.md"},
      {"Bash", {{"command", "cargo  test\n--all"}}, "$ cargo test --all"},
      {"Bash", {{"command", command100}}, "$ " + command100.substr(0, 44) + "…"},
      {"Bash", Json::array({"ls"}), "执行命令"},
      {"Grep", {{"pattern", "TODO"}}, "搜索 TODO"},
      {"Glob", Json::object(), "搜索"},
      {"Task", {{"description", "review the diff"}}, "子任务:review the diff"},
      {"Task", Json::object(), "子任务"},
      // Relative patch paths do not lie inside the folder: the file name is shown.
      {"apply_patch", {{"command", two_files}}, "编辑 a.rs 等 2 个文件"},
      {"apply_patch", {{"command", "*** Delete File: /r/w/gone.txt"}}, "编辑 gone.txt"},
      {"apply_patch", {{"command", " *** Update File: a.rs\nno markers"}}, "编辑文件"},
      {"WebFetch", {{"url", "x"}}, "WebFetch"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agent::tool_summary(c.tool, c.input, cwd), c.want) << c.tool << " " << c.input;
}

// Files come in the order of their first mention: a, then the move target b, then c. The second a
// is dropped as a duplicate, the "Delete File" line without a name adds nothing, and blanks and
// carriage returns around a name are trimmed.
TEST(AgentEvent, PatchFilesAndRelOrBase) {
  EXPECT_EQ(agent::patch_files("*** Update File: a\r\n*** Move to:  b \n*** Add File: a\n"
                               "*** Delete File:\n*** Add File: c"),
            (std::vector<std::string>{"a", "b", "c"}));
  struct Case {
    const char* path;
    const char* base;
    const char* want;
  };
  // The base is matched by whole components: "/rx/a" is not inside "/r" although the text starts
  // alike, so only its file name "a" is left. The base itself gives an empty text, while "/" and
  // "/x/..", which end in no usable file name, come back unchanged.
  const Case cases[] = {
      {"", "/r", ""},           {"/r/a/b", "/r", "a/b"}, {"/r/a/b", "/r/", "a/b"},
      {"/r", "/r", ""},         {"/rx/a", "/r", "a"},    {"/", "/r", "/"},
      {"/x/..", "/r", "/x/.."}, {"a/.", "/r", "a"},      {"/x/y/", "/r", "y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agent::rel_or_base(c.path, c.base), c.want) << c.path << " " << c.base;
}

TEST(AgentEvent, PhaseOfEachEvent) {
  const auto of = [](HookEvent ev) { return agent::phase_of(ev); };
  HookEvent ev;
  for (const char* name : {"SessionStart", "Stop", "SubagentStop"}) {
    ev.hook_event_name = name;
    EXPECT_EQ(of(ev), (PhaseChange{AgentPhase::Idle, ""})) << name;
  }
  // Event names are matched by exact case, so "sessionstart" means nothing. "SessionEnd" has no
  // phase either, because `apply_event` answers it by deleting the state file.
  for (const char* name : {"SessionEnd", "PostToolUse", "sessionstart", ""}) {
    ev.hook_event_name = name;
    EXPECT_EQ(of(ev), std::nullopt) << name;
  }
  ev = HookEvent{.hook_event_name = "PermissionRequest", .message = " Allow\nrm? "};
  EXPECT_EQ(of(ev), (PhaseChange{AgentPhase::Waiting, "Allow rm?"}));
  // A tool call by its event name, yet it counts as waiting: this tool puts a question to the
  // user.
  ev = HookEvent{.hook_event_name = "PreToolUse", .tool_name = "request_user_input"};
  EXPECT_EQ(of(ev), (PhaseChange{AgentPhase::Waiting, "在问你"}));
}

// Takes one session from start to end and compares the whole file after each event that changes
// the phase, so a field lost or altered along the way shows up at once.
TEST(AgentEvent, EventSequenceMovesTheStateFileThroughThePhases) {
  kelmo_test::TempDir dir;
  const fs::path repo = dir / "repo";
  kelmo_test::init_repo(repo);
  // A slash cannot be part of a file name, so the id cannot serve as one unchanged; inside the
  // JSON it is still stored as given.
  const std::string session = "sess 1/a";
  const fs::path expected_file = repo / ".git" / "kelmo" / agent::session_file_name(repo, session);

  // Counts the calls of the finder. It must stay at 1 to the end of the test, since the first
  // event already stores a pid.
  int lookups = 0;
  const agent::OriginFinder finder = [&] {
    ++lookups;
    return std::optional<agent::AgentOrigin>({4242, "kitty"});
  };
  // The order of the keys matters, as the file is compared as text. The start time, tab, pid, host
  // and transcript are fixed here because they come from the first event and must outlive later
  // ones that do not carry them. Doubled braces are how fmt writes a single one.
  const auto state_text = [&](const char* phase, const std::string& detail,
                              const std::string& prompt, int turns, int64_t updated) {
    return fmt::format(
        R"({{"agent":"claude","session":"{}","workdir":"{}","phase":"{}","detail":"{}",)"
        R"("prompt":"{}","turns":{},"started_at":100,"updated_at":{},"tab":"77-0",)"
        R"("pid":4242,"host":"kitty","transcript":"/t/s.jsonl"}})",
        session, repo.string(), phase, detail, prompt, turns, updated);
  };

  HookEvent start = event("SessionStart", repo, session);
  start.tab = "77-0";
  start.transcript_path = "/t/s.jsonl";
  auto st = agent::apply_event(start, 100, finder);
  ASSERT_TRUE(st) << st.error().to_string();
  ASSERT_TRUE(fs::exists(expected_file));
  EXPECT_EQ(kelmo_test::read_file(expected_file), state_text("idle", "", "", 0, 100));
  EXPECT_EQ(lookups, 1);

  HookEvent prompt = event("UserPromptSubmit", repo, session);
  prompt.prompt = "fix the\n  parser   please";
  ASSERT_TRUE(agent::apply_event(prompt, 101, finder));
  // The prompt reduced to one line serves twice, as the stored prompt and as the detail shown
  // while the agent works on it.
  const std::string p = "fix the parser please";
  EXPECT_EQ(kelmo_test::read_file(expected_file), state_text("working", p, p, 1, 101));
  EXPECT_EQ(lookups, 1); // pid already known

  // One path is absolute and lies in the repository, the other is relative. The first one names
  // the summary, shown relative to the worktree, and both are counted.
  const std::string patch =
      "*** Update File: " + (repo / "src/a.rs").string() + "\n*** Add File: src/b.rs\n";
  const std::string long_command(50, 'm');
  struct Step {
    HookEvent ev;
    const char* phase;
    std::string detail;
  };
  // None of these steps is a prompt, so the prompt and its count of 1 must stay while phase,
  // detail and time move on. The last detail, "等待授权", is what the event after the loop has to
  // find.
  const Step steps[] = {
      {tool_event(repo, session, "Edit", {{"file_path", (repo / "src/a.rs").string()}}), "tool",
       "编辑 src/a.rs"},
      {tool_event(repo, session, "Read", {{"file_path", "/etc/hosts"}}), "tool", "读 hosts"},
      {tool_event(repo, session, "Bash", {{"command", long_command}}), "tool",
       "$ " + long_command.substr(0, 44) + "…"},
      {tool_event(repo, session, "Grep", {{"pattern", "TODO"}}), "tool", "搜索 TODO"},
      {tool_event(repo, session, "Task", {{"description", "review"}}), "tool", "子任务:review"},
      {tool_event(repo, session, "apply_patch", {{"command", patch}}), "tool",
       "编辑 src/a.rs 等 2 个文件"},
      {tool_event(repo, session, "request_user_input", Json::object()), "waiting", "在问你"},
      {event("Notification", repo, session), "waiting", "等待授权"},
  };
  int64_t now = 102;
  for (const auto& step : steps) {
    auto r = agent::apply_event(step.ev, now, finder);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(kelmo_test::read_file(expected_file), state_text(step.phase, step.detail, p, 1, now))
        << step.detail;
    ++now;
  }

  // An event without a phase change gives the state and leaves the file alone.
  const std::string before = kelmo_test::read_file(expected_file);
  const ino_t inode = inode_of(expected_file);
  auto post = agent::apply_event(event("PostToolUse", repo, session), now, finder);
  // Two layers are checked: the call succeeded, and it holds a state rather than nothing.
  ASSERT_TRUE(post && *post);
  EXPECT_EQ((*post)->detail, "等待授权");
  EXPECT_EQ(inode_of(expected_file), inode);
  EXPECT_EQ(kelmo_test::read_file(expected_file), before);

  // The end of a turn clears the detail but keeps the prompt and the count.
  ASSERT_TRUE(agent::apply_event(event("Stop", repo, session), 200, finder));
  EXPECT_EQ(kelmo_test::read_file(expected_file), state_text("idle", "", p, 1, 200));

  // Success with an empty optional means that the session is over and has no state any more.
  auto end = agent::apply_event(event("SessionEnd", repo, session), 201, finder);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, std::nullopt);
  EXPECT_FALSE(fs::exists(expected_file));
  EXPECT_EQ(lookups, 1);
}

TEST(AgentEvent, CwdMustBeAWorktreeTopOrGitFolder) {
  kelmo_test::TempDir dir;
  const fs::path repo = dir / "repo";
  kelmo_test::init_repo(repo);
  fs::create_directories(repo / "sub");
  // A subfolder is refused although git itself would find the repository from there. A missing
  // folder and an empty path get the same message.
  for (const fs::path& cwd : {repo / "sub", dir / "none", fs::path()}) {
    auto r = agent::apply_event(event("SessionStart", cwd, "s"), 1, no_origin);
    ASSERT_FALSE(r) << cwd;
    EXPECT_EQ(r.error().message(), "cwd 不是 git 仓库") << cwd;
  }
  // A refused event must not leave an empty state folder behind.
  EXPECT_FALSE(fs::exists(repo / ".git" / "kelmo"));

  // A bare repository is recognised as one, but without a working folder there is nothing to tie a
  // session to, hence the different message.
  kelmo_test::git(dir.path(), {"init", "-q", "--bare", "bare.git"});
  auto bare = agent::apply_event(event("SessionStart", dir / "bare.git", "s"), 1, no_origin);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().to_string(), "仓库没有工作目录");
  EXPECT_FALSE(fs::exists(dir / "bare.git" / "kelmo"));

  // The git folder names its worktree too; an empty session id gets "nosession".
  auto by_gitdir = agent::apply_event(event("Stop", repo / ".git", ""), 5, no_origin);
  ASSERT_TRUE(by_gitdir && *by_gitdir);
  EXPECT_EQ((*by_gitdir)->workdir, repo);
  EXPECT_TRUE(fs::exists(repo / ".git" / "kelmo" / agent::session_file_name(repo, "nosession")));
}

// The file lies in the main repository's git folder, but its name is made from the linked
// worktree's folder, which is also the `workdir` in the state.
TEST(AgentEvent, LinkedWorktreesShareTheMainGitFolder) {
  kelmo_test::TempDir dir;
  const fs::path repo = dir / "repo";
  kelmo_test::init_repo(repo);
  kelmo_test::git(repo, {"worktree", "add", "-q", "-b", "feature", (dir / "feature").string()});
  auto st = agent::apply_event(event("SessionStart", dir / "feature", "s"), 1, no_origin);
  ASSERT_TRUE(st && *st) << (st ? "" : st.error().to_string());
  EXPECT_EQ((*st)->workdir, dir / "feature");
  const fs::path file = repo / ".git" / "kelmo" / agent::session_file_name(dir / "feature", "s");
  EXPECT_EQ(agent::load_at(file), **st);
}

// The legacy name is made from the folder alone, so the session stored inside decides whether the
// state may be taken over. The first event of a session without its own file uses up the legacy
// file in either case, which is why it is saved anew before each part.
TEST(AgentEvent, LegacyFileIsCarriedOverOnlyForItsOwnSession) {
  kelmo_test::TempDir dir;
  const fs::path repo = dir / "repo";
  kelmo_test::init_repo(repo);
  const fs::path kelmo = repo / ".git" / "kelmo";
  fs::create_directories(kelmo);
  const fs::path legacy = kelmo / agent::legacy_file_name(repo);
  const AgentState old{.agent = "codex",
                       .session = "s1",
                       .workdir = repo,
                       .phase = AgentPhase::Working,
                       .prompt = "old prompt",
                       .turns = 7,
                       .started_at = 10,
                       .updated_at = 20,
                       .pid = 99};

  // Another session's legacy state is dropped, the file deleted.
  ASSERT_TRUE(agent::save_at(legacy, old));
  // Session s2 starts from scratch: the default agent, no prompts, and a start time of 50 instead
  // of the stored 10.
  auto other = agent::apply_event(event("Stop", repo, "s2"), 50, no_origin);
  ASSERT_TRUE(other && *other);
  EXPECT_EQ((*other)->agent, "claude");
  EXPECT_EQ((*other)->turns, 0u);
  EXPECT_EQ((*other)->started_at, 50);
  EXPECT_FALSE(fs::exists(legacy));

  // An event without a phase gives the same session's legacy state and writes nothing.
  ASSERT_TRUE(agent::save_at(legacy, old));
  // Equal in every field, the update time of 20 included: without a change of phase the time 60 is
  // not entered.
  auto seen = agent::apply_event(event("PostToolUse", repo, "s1"), 60, no_origin);
  ASSERT_TRUE(seen && *seen);
  EXPECT_EQ(**seen, old);
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_FALSE(fs::exists(kelmo / agent::session_file_name(repo, "s1")));

  // With a phase, it moves into the session file, keeping turns, start, agent and pid.
  ASSERT_TRUE(agent::save_at(legacy, old));
  HookEvent ev = event("UserPromptSubmit", repo, "s1");
  ev.prompt = "next";
  auto moved = agent::apply_event(ev, 70, no_origin);
  ASSERT_TRUE(moved && *moved);
  // The prompt raises the count from 7 to 8 and sets prompt, detail and update time; the start at
  // 10, the agent "codex" and pid 99 come from the legacy state.
  AgentState want = old;
  want.phase = AgentPhase::Working;
  want.detail = want.prompt = "next";
  want.turns = 8;
  want.updated_at = 70;
  EXPECT_EQ(**moved, want);
  EXPECT_EQ(agent::load_at(kelmo / agent::session_file_name(repo, "s1")), want);
  EXPECT_FALSE(fs::exists(legacy));

  // A "SessionEnd" of a session without a file succeeds.
  auto end = agent::apply_event(event("SessionEnd", repo, "never"), 80, no_origin);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, std::nullopt);
}

TEST(AgentEvent, OriginIsLookedUpAtStartAndWhilePidIsUnknown) {
  kelmo_test::TempDir dir;
  const fs::path repo = dir / "repo";
  kelmo_test::init_repo(repo);
  // One answer for each expected lookup, in order. `at` throws on a fourth call, so a lookup too
  // many cannot pass unnoticed.
  std::vector<std::optional<agent::AgentOrigin>> answers = {
      std::nullopt, agent::AgentOrigin{501, "tmux"}, agent::AgentOrigin{502, ""}};
  size_t lookups = 0;
  const agent::OriginFinder finder = [&] { return answers.at(lookups++); };
  HookEvent prompt = event("UserPromptSubmit", repo, "s");
  prompt.prompt = "p";

  auto first = agent::apply_event(prompt, 1, finder); // "SessionStart" was missed
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->pid, 0u);
  // The failed lookup left pid 0 in the file, so this event asks again although it is no
  // "SessionStart".
  auto second = agent::apply_event(prompt, 2, finder);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->pid, 501u);
  EXPECT_EQ((*second)->host, "tmux");
  ASSERT_TRUE(agent::apply_event(prompt, 3, finder));
  EXPECT_EQ(lookups, 2u); // pid known: no lookup
  // A start asks again even though pid 501 is known. Pid and host are replaced, while the prompt,
  // the count of 3 and the first start time carry on.
  auto restart = agent::apply_event(event("SessionStart", repo, "s"), 4, finder);
  ASSERT_TRUE(restart && *restart);
  EXPECT_EQ(lookups, 3u);
  EXPECT_EQ((*restart)->pid, 502u);
  EXPECT_EQ((*restart)->host, ""); // an empty host replaces the old one
  EXPECT_EQ((*restart)->turns, 3u);
  EXPECT_EQ((*restart)->prompt, "p");
  EXPECT_EQ((*restart)->started_at, 1);

  // The prompt count stops at its largest value.
  const fs::path file = repo / ".git" / "kelmo" / agent::session_file_name(repo, "s");
  AgentState full = **restart;
  // The largest value of 32 unsigned bits; adding one would wrap it round to 0. The next event
  // reads the count back from the file saved here.
  full.turns = 4294967295u;
  ASSERT_TRUE(agent::save_at(file, full));
  auto more = agent::apply_event(prompt, 5, finder);
  ASSERT_TRUE(more && *more);
  EXPECT_EQ((*more)->turns, 4294967295u);
}
