// The memory tools: a worktree's history by session, the recall of past turns, and the lines
// both show for one turn, over a real ledger file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_language.h"
#include "kelmo_net/mcp/history.h"
#include "kelmo_test/repos.h"
#include "ledger_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace ledger = kelmo_net::ledger;
namespace mcp = kelmo_net::mcp;
using ledger::EventRow;
using ledger::Turn;

// Checks the exact text that the history and recall tools build from the ledger. The tests write
// turns and events of a chosen age through the fixture, then compare the whole output in English
// and Chinese. turn_lines comes first because its lines for a single turn reappear inside the
// answers of mcp::history and mcp::recall_text. Changing the wording or layout of one turn
// therefore breaks expectations in several tests. Most folders here are just paths stored in the
// ledger; the recall test makes real ones, since its labels depend on the repository.
const std::vector<std::string> kSevenFiles = {"a", "b", "c", "d", "e", "f", "g"};

class McpHistory : public ledger_test::LedgerTest {
protected:
  // Taken once, so that ages within a test are relative to one moment. mcp::history is given no
  // time and so measures ages at a later moment than this, which is why ages should not lie just
  // below the next minute: 1000 seconds reads as 16 minutes and has 20 seconds to spare.
  int64_t now_ = ledger::now_secs();

  // The age is in seconds before now_. The parameters after the prompt follow how often the tests
  // need them, not the order of the fields in Turn.
  void turn(const fs::path& workdir, const std::string& session, int64_t age,
            const std::string& prompt, const std::string& branch = "main",
            const std::string& summary = "", std::vector<std::string> files = {},
            const std::string& checkpoint = "") {
    Turn t{.ts = now_ - age,
           .session = session,
           .workdir = workdir,
           .branch = branch,
           .prompt = prompt,
           .summary = summary,
           .checkpoint = checkpoint,
           .files = std::move(files)};
    ASSERT_TRUE(db().record_turn(t));
  }
  // All events share the session "s-1", so a test that needs to tell sessions apart has to use
  // turns.
  void event(const fs::path& workdir, const std::string& kind, int64_t age,
             const std::string& detail = "", const std::string& prompt = "") {
    ASSERT_TRUE(db().record_event(EventRow{now_ - age, "s-1", workdir, kind, detail, prompt}));
  }
};

TEST(McpTurnLines, EachPartOnlyWhenTheTurnHasIt) {
  // A fixed time can be used because turn_lines takes the present as a parameter; the ages come
  // out the same on every run.
  const int64_t now = 1'000'000;
  struct Case {
    const char* what;
    Turn turn;
    // nullptr marks the case whose expected text is put together in the loop, since it repeats a
    // character 120 and 240 times.
    const char* en;
    const char* zh;
  };
  const std::vector<Case> cases = {
      {"every part; the prompt on one line, 6 of 7 files, 10 characters of the checkpoint",
       {.ts = now - 120,
        .prompt = "  fix\nthe build  ",
        .summary = "done\nall",
        .checkpoint = "0123456789abcdef",
        .files = kSevenFiles},
       "- 2 min ago asked: \"fix the build\"\n    conclusion: done all\n"
       "    touched: a, b, c, d, e, f …\n    checkpoint: 0123456789\n",
       "- 2 分钟前 问:「fix the build」\n    结论:done all\n    动了:a、b、c、d、e、f …\n"
       "    检查点:0123456789\n"},
      {"a blank prompt has no asked part; six files need no ellipsis",
       {.ts = now, .prompt = " \n\u3000", .files = {"a", "b", "c", "d", "e", "f"}},
       "- just now\n    touched: a, b, c, d, e, f\n",
       "- 刚刚\n    动了:a、b、c、d、e、f\n"},
      {"long texts are cut: the prompt at 120 characters, the summary at 240",
       {.ts = now - 7200, .prompt = std::string(121, 'p'), .summary = std::string(300, 's')},
       nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Checked in English only. The 121st character of the prompt gives way to an ellipsis, and
    // 7200 seconds read as 2 h. The turn has no files and no checkpoint, so neither line appears.
    if (!c.en) {
      AgentLanguage en(true);
      EXPECT_EQ(mcp::turn_lines(c.turn, now), "- 2 h ago asked: \"" + std::string(120, 'p') +
                                                  "…\"\n    conclusion: " + std::string(240, 's') +
                                                  "…\n");
      continue;
    }
    {
      // The block ends the English object before the Chinese one is made.
      AgentLanguage en(true);
      EXPECT_EQ(mcp::turn_lines(c.turn, now), c.en);
    }
    AgentLanguage zh(false);
    EXPECT_EQ(mcp::turn_lines(c.turn, now), c.zh);
  }
}

TEST_F(McpHistory, SessionsNewestFirstTheirTurnsOldestFirst) {
  const fs::path w = "/w/app";
  // The first of two turns in this session, with the other one coming 2000 seconds later on branch
  // main. The heading shows main, the branch of the newer turn.
  turn(w, "aaaaaaaa-1111", 3000, "one", "old");
  turn(w, "bbbbbbbb-2222", 2000, "two", "feat");
  turn(w, "aaaaaaaa-1111", 1000, "three", "main");
  // An id shorter than the eight characters of a heading is shown whole.
  turn(w, "cccc", 500, "four");
  // The newest turn of all, but in another folder, so it must not appear in the history of /w/app.
  turn("/w/other", "dddddddd-4444", 10, "elsewhere");
  event(w, "SessionStart", 5); // turns take the place of events

  AgentLanguage en(true);
  // Sessions are ordered by their newest turn, 500, 1000 and 2000 seconds ago, so aaaaaaaa comes
  // second although it also holds the oldest turn. The heading cuts the id to eight characters,
  // while the ref keeps it whole because git needs the full name.
  EXPECT_EQ(mcp::history(db(), w, 30),
            "Recent activity on /w/app:\n"
            "\n## Session cccc (branch main, 1 turns)\n"
            "- 8 min ago asked: \"four\"\n"
            "  this session's final working tree: `git diff HEAD refs/kelmo/agent/cccc`\n"
            "\n## Session aaaaaaaa (branch main, 2 turns)\n"
            "- 50 min ago asked: \"one\"\n"
            "- 16 min ago asked: \"three\"\n"
            "  this session's final working tree: `git diff HEAD "
            "refs/kelmo/agent/aaaaaaaa-1111`\n"
            "\n## Session bbbbbbbb (branch feat, 1 turns)\n"
            "- 33 min ago asked: \"two\"\n"
            "  this session's final working tree: `git diff HEAD "
            "refs/kelmo/agent/bbbbbbbb-2222`");

  // The limit counts turns before they are grouped: the oldest turn drops out.
  EXPECT_NE(mcp::history(db(), w, 3).find("(branch main, 1 turns)\n- 16 min ago"),
            std::string::npos);
}

TEST_F(McpHistory, ChineseTextByteForByte) {
  const fs::path w = "/w/app";
  // The checkpoint has 13 characters and the expected text shows the first ten. The age of 3600
  // seconds is exactly one hour.
  turn(w, "aaaaaaaa-1111", 3600, "修一下构建", "main", "好了", {"x.rs", "y.rs"}, "abcdef0123456");
  AgentLanguage zh(false);
  EXPECT_EQ(mcp::history(db(), w, 30), "/w/app 的近况:\n"
                                       "\n## 会话 aaaaaaaa(分支 main,1 轮)\n"
                                       "- 1 小时前 问:「修一下构建」\n"
                                       "    结论:好了\n"
                                       "    动了:x.rs、y.rs\n"
                                       "    检查点:abcdef0123\n"
                                       "  这个会话最后的工作区:`git diff HEAD "
                                       "refs/kelmo/agent/aaaaaaaa-1111`");
  // Neither turns nor events exist for this folder, so the heading is followed by the notice
  // instead of a list.
  EXPECT_EQ(mcp::history(db(), "/w/none", 30),
            "/w/none 的近况:\n(账本里还没有这条线的记录 —— 装了 kelmo 的 hook 之后,每一轮都会记)");
}

TEST_F(McpHistory, WithoutTurnsTheEventsNewestFirst) {
  struct Case {
    const char* kind;
    const char* detail;
    const char* prompt;
    const char* en;
    const char* zh;
  };
  // The details are stored in Chinese, and the English output translates them when it is shown:
  // the same event reads "Edit file" or "编辑文件". PostToolUse has no phrase of its own here, so its
  // kind is printed in front of the detail.
  const std::vector<Case> cases = {
      {"PreToolUse", "编辑文件", "", "Edit file", "编辑文件"},
      {"Notification", "等待授权", "", "waiting for the user: Waiting for permission",
       "等用户:等待授权"},
      {"UserPromptSubmit", "", "hi\nthere", "user asked: \"hi there\"", "用户问:「hi there」"},
      {"Stop", "", "", "turn ended", "一轮结束"},
      {"SessionStart", "", "", "session started", "会话开始"},
      {"SessionEnd", "", "", "session ended", "会话结束"},
      {"PostToolUse", "读文件", "", "PostToolUse Read file", "PostToolUse 读文件"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.kind);
    // A folder for each case keeps the events of earlier cases out of its history.
    const fs::path w = "/w/" + std::to_string(i);
    event(w, c.kind, 120, c.detail, c.prompt);
    {
      AgentLanguage en(true);
      EXPECT_EQ(mcp::history(db(), w, 30),
                "Recent activity on " + w.string() + ":\n- 2 min ago " + c.en);
    }
    AgentLanguage zh(false);
    EXPECT_EQ(mcp::history(db(), w, 30), w.string() + " 的近况:\n- 2 分钟前 " + c.zh);
  }

  // Two events of different age in one folder show the order, which the single events above
  // cannot.
  const fs::path w = "/w/events";
  event(w, "SessionStart", 7200);
  event(w, "Stop", 30);
  AgentLanguage en(true);
  EXPECT_EQ(mcp::history(db(), w, 30),
            "Recent activity on /w/events:\n- just now turn ended\n- 2 h ago session started");
  // Without turns the limit counts events, and the newest one is kept.
  EXPECT_EQ(mcp::history(db(), w, 1), "Recent activity on /w/events:\n- just now turn ended");
  EXPECT_EQ(mcp::history(db(), "/w/none", 30),
            "Recent activity on /w/none:\n(No records for this worktree in the ledger yet — once "
            "kelmo's hooks are installed, every turn is recorded)");
}

TEST_F(McpHistory, RecallLabelsEachTurnByProjectAndWorktreeFolder) {
  kelmo_test::isolate_git();
  // The linked worktree lies beside app and not inside it, so its label cannot come from comparing
  // paths; it has to come from the repository.
  const fs::path app = dir_ / "app", linked = dir_ / "feature-x", plain = dir_ / "plain";
  kelmo_test::init_repo(app);
  kelmo_test::git(app, {"worktree", "add", "-q", "-b", "feature-x", linked.string()});
  fs::create_directories(plain);
  // Only app is a known project. The plain folder belongs to none, so its turn is labelled with
  // the full path.
  const std::vector<ledger::Project> projects = {{1, app, "app", 0}};

  turn(app, "aaaaaaaa-1111", 60, "Deploy the app");
  // Matches "deploy app" only across two fields, with one word in the prompt and the other, in
  // capitals, in the summary.
  turn(linked, "bbbbbbbb-2222", 30, "deploy", "feature-x", "the APP is up");
  turn(plain, "cccccccc-3333", 10, "deploy app");
  // The newest turn, yet it must not be found: "app" occurs in its folder but in neither its
  // prompt nor its summary.
  turn(app, "dddddddd-4444", 5, "deploy nothing");

  {
    AgentLanguage en(true);
    // The double space in the query adds no empty word. Ages are measured from the now_ passed in,
    // so the turn of 60 seconds ago reads exactly 1 min.
    EXPECT_EQ(mcp::recall_text(db(), projects, "deploy  app", 10, now_),
              "Found 3 turns (newest first):\n"
              "\n" +
                  plain.string() +
                  " (session cccccccc)\n- just now asked: \"deploy app\"\n"
                  "\napp / feature-x (session bbbbbbbb)\n- just now asked: \"deploy\"\n"
                  "    conclusion: the APP is up\n"
                  "\napp (session aaaaaaaa)\n- 1 min ago asked: \"Deploy the app\"");
    // The count in the heading is the number of turns shown after the limit, 1 here, and not the 3
    // that match.
    EXPECT_EQ(mcp::recall_text(db(), projects, "deploy app", 1, now_).substr(0, 30),
              "Found 1 turns (newest first):\n");
    EXPECT_EQ(mcp::recall_text(db(), projects, "nowhere", 10, now_),
              "Nothing found for \"nowhere\" in past sessions.");
  }
  AgentLanguage zh(false);
  // The word "feature" occurs in the branch and the folder of one turn, and neither is searched.
  EXPECT_EQ(mcp::recall_text(db(), projects, "feature", 10, now_),
            "以前的会话里没有找到「feature」。");
  EXPECT_EQ(mcp::recall_text(db(), projects, "APP up", 10, now_),
            "找到 1 轮(新的在前):\n"
            "\napp / feature-x(会话 bbbbbbbb)\n- 刚刚 问:「deploy」\n    结论:the APP is up");
}

} // namespace
