// The agent-facing texts of single values, in both agent languages.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent_language.h"
#include "kelmo_net/look.h"

namespace fs = std::filesystem;
namespace look = kelmo_net::look;
using kelmo_core::agent::AgentPhase;

namespace {} // namespace

// The cases sit on both sides of each limit: 59 s is still "just now", 60 s is a minute, 3600 s an
// hour and 86400 s a day.
TEST(LookAgo, BucketsInBothLanguages) {
  struct Case {
    // Age in seconds, negative for a time in the future, which reads as "just now". Units are cut
    // to whole numbers: 9 days and 5 seconds give 9 days.
    int64_t d;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {-5, "just now", "刚刚"},        {59, "just now", "刚刚"},
      {60, "1 min ago", "1 分钟前"},   {3599, "59 min ago", "59 分钟前"},
      {3600, "1 h ago", "1 小时前"},   {86399, "23 h ago", "23 小时前"},
      {86400, "1 days ago", "1 天前"}, {86400 * 9 + 5, "9 days ago", "9 天前"},
  };
  const int64_t now = 1'700'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(look::ago(now, now - c.d), c.zh);
    // Created after the Chinese check and gone at the end of each round, so the next round starts
    // in Chinese again.
    AgentLanguage en(true);
    EXPECT_EQ(look::ago(now, now - c.d), c.en);
  }
  // The widest span does not overflow into "just now".
  AgentLanguage en(true);
  // The difference is 2^64 - 1 seconds, too large for a signed 64-bit number. Divided by 86400 it
  // gives the 213503982334601 whole days expected here.
  EXPECT_EQ(look::ago(INT64_MAX, INT64_MIN), "213503982334601 days ago");
}

TEST(LookTruncate, TrimsJoinsLinesAndCutsByCharacters) {
  const std::string sixty(60, 'x');
  // The limit covers the kept characters and the ellipsis comes on top: 61 characters with a limit
  // of 60 give 60 plus "…", while exactly 60 stay whole. Only the line feed turns into a space, so
  // a carriage return inside the text survives.
  const struct {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"  a\nb  ", 10, "a b"},
      {sixty + "y", 60, sixty + "…"},
      {sixty, 60, sixty},
      {"a\r\nb", 10, "a\r b"},
      {"\u3000中文字符\t", 2, "中文…"}, // Unicode space trimmed, characters not bytes counted
      {"", 3, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(look::truncate(c.text, c.max), c.want) << c.text;
}

TEST(LookDetailText, EnglishFormsOfTheStoredDetails) {
  // The stored count includes the named file, so 3 files become "and 2 more" and +12 becomes "and
  // 11 more". A count that is missing, zero or not a number gives 0 more. The last "等" separates
  // name from count, which lets a file name contain one, and without the full ending the rest is
  // kept as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"编辑文件", "Edit file"},
      {"读文件", "Read file"},
      {"执行命令", "Run command"},
      {"搜索", "Search"},
      {"子任务", "Subtask"},
      {"执行工具", "Run tool"},
      {"等待授权", "Waiting for permission"},
      {"在问你", "Asking the user a question"},
      {"编辑 src/a.rs", "Edit src/a.rs"},
      {"编辑 src/a.rs 等 3 个文件", "Edit src/a.rs and 2 more files"},
      {"编辑 a 等 b.rs 等 +12 个文件", "Edit a 等 b.rs and 11 more files"},
      {"编辑 a.rs 等 many 个文件", "Edit a.rs and 0 more files"},
      {"编辑 a.rs 等 0 个文件", "Edit a.rs and 0 more files"},
      {"编辑 a.rs 等  个文件", "Edit a.rs and 0 more files"},
      {"编辑 a.rs 等 3 个", "Edit a.rs 等 3 个"},
      {"读 lib.rs", "Read lib.rs"},
      {"搜索 TODO", "Search TODO"},
      {"子任务:review", "Subtask: review"},
      {"子任务\uFF1Areview", "子任务\uFF1Areview"}, // full-width colon: not the stored form
      {"$ cargo test", "$ cargo test"},
      {"WebFetch", "WebFetch"},
      {"编辑文件夹", "编辑文件夹"},
  };
  {
    // The block ends the guard before the second loop, which needs the default language.
    AgentLanguage en(true);
    for (const auto& [stored, english] : cases)
      EXPECT_EQ(look::detail_text(stored), english) << stored;
  }
  // In Chinese the stored detail is already the text to show, so each one must come back
  // unchanged.
  for (const auto& [stored, english] : cases)
    EXPECT_EQ(look::detail_text(stored), stored);
}

TEST(LookDescribe, PhaseDetailAndPrompt) {
  // Fills only the three fields that vary between the cases and leaves the rest at their defaults.
  const auto entry = [](AgentPhase phase, std::string detail, std::string prompt) {
    look::AgentEntry e;
    e.state.phase = phase;
    e.state.detail = std::move(detail);
    e.state.prompt = std::move(prompt);
    return e;
  };
  const std::string p59(59, 'p');
  // 59 letters, a line break and "tail" make 64 characters. The break becomes a space and is the
  // 60th character, so the cut falls right after it and the expected text has a space before the
  // ellipsis.
  std::string long_prompt = p59;
  long_prompt += "\ntail";
  const struct {
    look::AgentEntry e;
    std::string en;
    std::string zh;
  } cases[] = {
      {entry(AgentPhase::Tool, "读 src/main.rs", ""), "running a tool · Read src/main.rs",
       "执行中 · 读 src/main.rs"},
      {entry(AgentPhase::Idle, "编辑文件", "fix it"), "idle (working on \"fix it\")",
       "空闲(在做「fix it」)"},
      {entry(AgentPhase::Working, "", "go"), "thinking (working on \"go\")", "思考中(在做「go」)"},
      {entry(AgentPhase::Waiting, "等待授权", ""), "waiting for the user · Waiting for permission",
       "等待你 · 等待授权"},
      {entry(AgentPhase::Error, "", ""), "error", "出错"},
      {entry(AgentPhase::Working, "", long_prompt),
       fmt::format("thinking (working on \"{} …\")", p59),
       fmt::format("思考中(在做「{} …」)", p59)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(look::describe(c.e), c.zh);
    AgentLanguage en(true);
    EXPECT_EQ(look::describe(c.e), c.en);
  }
}

TEST(LookViaText, EnglishPrefixesOnly) {
  // Only the words before the dependency's name are translated, and the name is carried over. "Go
  // replace" is the same in both languages.
  const std::pair<const char*, const char*> cases[] = {
      {"Cargo path 依赖 core", "Cargo path dependency core"},
      {"Cargo git 依赖 core", "Cargo git dependency core"},
      {"npm 本地依赖 @a/b", "npm local dependency @a/b"},
      {"npm git 依赖 ui", "npm git dependency ui"},
      {"npm 依赖 ui", "npm dependency ui"},
      {"Go 依赖 example.com/m", "Go dependency example.com/m"},
      {"Go replace example.com/m", "Go replace example.com/m"},
      {"npm 依赖", "npm 依赖"}, // no name after it: not the prefix
  };
  for (const auto& [stored, english] : cases) {
    // Checked before the guard exists: in Chinese the stored text is returned as it is.
    EXPECT_EQ(look::via_text(stored), stored);
    AgentLanguage en(true);
    EXPECT_EQ(look::via_text(stored), english);
  }
}

TEST(LookDescribeDeps, OutgoingThenIncomingNamedByProjectOrPath) {
  const std::vector<look::Project> projects = {{1, "/p/app", "app", 0}, {2, "/p/lib", "lib", 0}};
  // The roots "/p/app/" and "/p//app" differ from "/p/app" as text but must match it as paths. The
  // edge from /p/other to /p/lib doesn't involve the app and must not appear.
  const std::vector<look::DepEdge> edges = {
      {"/p/tool", "/p/app/", false, "Go 依赖 app"},
      {"/p/app", "/p/lib", false, "npm 依赖 lib"},
      {"/p/other", "/p/lib", true, "by hand"},
      {"/p//app", "/p/unknown", true, "Cargo path 依赖 unknown"},
  };
  // The incoming edge comes first in the input and last in the result. Roots that belong to no
  // listed project, such as /p/tool, are shown by their path.
  EXPECT_EQ(look::describe_deps(edges, projects, "/p/app"),
            (std::vector<std::string>{"依赖 lib(npm 依赖 lib)",
                                      "依赖 /p/unknown(Cargo path 依赖 unknown)",
                                      "被 /p/tool 依赖(Go 依赖 app)"}));
  AgentLanguage en(true);
  EXPECT_EQ(look::describe_deps(edges, projects, "/p/app"),
            (std::vector<std::string>{"depends on lib (npm dependency lib)",
                                      "depends on /p/unknown (Cargo path dependency unknown)",
                                      "depended on by /p/tool (Go dependency app)"}));
}

TEST(LookMentionsWorktree, AnyCaseAndTheThreeLanguages) {
  // The word may be part of a longer one, as in "worktrees".
  for (const char* yes :
       {"Make a new WorkTree please", "worktrees", "开个工作树", "ワークツリーを作って"})
    EXPECT_TRUE(look::mentions_worktree(yes)) << yes;
  // A space inside the word or a missing letter is not accepted, and an empty prompt mentions
  // nothing.
  for (const char* no : {"work tree", "git worktee", ""})
    EXPECT_FALSE(look::mentions_worktree(no)) << no;
}
