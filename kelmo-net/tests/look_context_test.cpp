// The texts a starting agent session gets: its surroundings and the reusable worktrees,
// compared whole in both agent languages on real repositories, state files and a ledger.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent_language.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace look = kelmo_net::look;
namespace ledger = kelmo_net::ledger;
using kelmo_core::agent::AgentPhase;
using kelmo_core::agent::AgentState;
using kelmo_test::agent_state;
using kelmo_test::git;

namespace {

// Both tool paragraphs end the full session_context texts expected below and carry no trailing
// newline. The comparisons are exact, so a changed word in the product's text has to be changed
// here as well, in both languages.
constexpr std::string_view kToolsEn =
    "kelmo MCP tools you can use when needed: who_is_working (who's doing what), who_touches "
    "(who's editing a file), project_deps (project dependencies), history (what was done on a "
    "worktree before), recall (search what past sessions asked / did), ask (ask another agent — "
    "its fork answers, the agent itself isn't interrupted), tell (leave a message for another "
    "session itself, e.g. to agree on who edits first). Before changing shared code (especially "
    "parts other projects depend on), check whether someone else is changing it too.";
constexpr std::string_view kToolsZh =
    "需要时可以用 kelmo 的 MCP 工具:who_is_working(谁在干什么)、who_touches(谁在改某个文件)、"
    "project_deps(项目依赖)、history(某条线之前做过什么)、recall(搜以前所有会话里问过 / "
    "做过的事)、ask(问另一个 agent,由它的分身回答,不打扰它)、tell(给另一个会话本人留话,"
    "商量谁先改)。改共享的代码(尤其是别的项目依赖的部分)之前,先看看有没有人也在改。";

// Throws on failure because GoogleTest's ASSERT macros can't be used in a function that returns a
// value. An exception that leaves a test body is reported as a failure of that test.
ledger::Ledger open_ledger(const fs::path& file) {
  auto db = ledger::Ledger::open(file);
  if (!db)
    throw std::runtime_error(db.error().to_string());
  // The cast to an rvalue moves the ledger out of the result, which is not used again.
  return std::move(db).value();
}

// Unwraps a result in the same way for the ledger calls below. The parameter is taken by value so
// that its content can be moved out, and an error ends the test with its text.
template <typename T> T value(keel::Result<T> r) {
  if (!r)
    throw std::runtime_error(r.error().to_string());
  return std::move(r).value();
}

} // namespace

// Builds one picture of several agents at work, then asks for the session text from different
// places in it. The ledger supplies projects and dependencies, the state files supply the
// sessions.
TEST(LookSessionContext, WhoElseWorksWhereInBothLanguages) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path alpha = tmp / "alpha", alpha2 = tmp / "alpha-wt2", alpha3 = tmp / "alpha-wt3";
  const fs::path beta = tmp / "beta", gamma = tmp / "gamma";
  for (const fs::path& repo : {alpha, beta, gamma})
    kelmo_test::init_repo(repo);
  // Each linked worktree gets a branch of its own, since git refuses to check out the same branch
  // in two worktrees.
  git(alpha, {"worktree", "add", "-q", "-b", "two", alpha2.string()});
  git(alpha, {"worktree", "add", "-q", "-b", "three", alpha3.string()});
  ledger::Ledger db = open_ledger(tmp / "k.db");
  // Only the three main folders are registered. The linked worktrees must still show up under
  // alpha, which the "alpha-wt2" lines below depend on.
  for (const fs::path& root : {alpha, beta, gamma})
    value(db.upsert_project(root));
  // The reason is stored in its Chinese form. The English text further down shows it as "npm
  // dependency beta", so the translation happens when the text is made, not when the edge is
  // stored.
  value(db.replace_auto_deps({{alpha, beta, false, "npm 依赖 beta"}}));
  // Read back only after the writes above, because these copies are what every session_context
  // call in this test works from.
  const auto projects = value(db.projects());
  const auto edges = value(db.deps());

  // Taken once and passed to the calls as well, so the ages of the sessions are exact however long
  // the test runs.
  const int64_t now = ledger::now_secs();
  // The session that asks. It must not be listed in its own text, though it does appear when the
  // question comes from outside every project.
  kelmo_test::save_state(agent_state(alpha, "asker-0000", AgentPhase::Working, now - 5));
  // Shares alpha's folder with the asker, so it belongs in the section on the shared directory.
  // Its id is cut to the first eight characters there: "companion-1234abcd" becomes "companio".
  kelmo_test::save_state(agent_state(alpha, "companion-1234abcd", AgentPhase::Tool, now - 20,
                                     "编辑 src/app.ts", "fix the login form"));
  kelmo_test::save_state(agent_state(alpha2, "a2", AgentPhase::Waiting, now - 300, "等待授权"));
  kelmo_test::save_state(
      agent_state(beta, "b1", AgentPhase::Working, now - 30, "读 lib/index.ts", "add caching"));
  kelmo_test::save_state(agent_state(gamma, "g1", AgentPhase::Idle, now - 1200, "", "write docs"));
  // An idle session of 3700 s is missing from the full texts below, while gamma's idle session of
  // 1200 s is listed. The age limit lies between the two, and this test doesn't pin it closer.
  kelmo_test::save_state(agent_state(alpha3, "old", AgentPhase::Idle, now - 3700, "", "long ago"));
  const std::string progress = "Last time in this worktree: tidied the router.\n";

  // No language guard is active yet, so this call gives the Chinese text.
  const auto zh =
      look::session_context(projects, edges, alpha.string(), "asker-0000", now, progress);
  // The order is part of the contract: the opening line, the progress note word for word with its
  // own newline, sessions in the same folder, other agents, dependencies, then the tools. A
  // worktree of the same project is named without the project, the others as project / worktree.
  EXPECT_EQ(zh, "[kelmo] 你不是一个人在干活。你在项目「alpha」。\n" + progress +
                    "同一个工作区里还开着别的会话(你们共用这个目录、没有 git "
                    "隔离,改同一个文件会直接互相覆盖):\n"
                    "- 会话 companio:执行中 · 编辑 src/app.ts(在做「fix the login form」)\n"
                    "要动同一块代码,先用 tell 跟对方商量谁先改。\n"
                    "其他 agent 现在:\n"
                    "- 同项目的 worktree alpha-wt2:等待你 · 等待授权\n"
                    "- beta / beta:思考中 · 读 lib/index.ts(在做「add caching」)\n"
                    "- gamma / gamma:空闲(在做「write docs」)\n"
                    "本项目的依赖关系:\n"
                    "- 依赖 beta(npm 依赖 beta)\n" +
                    std::string(kToolsZh));

  // The guard stays in force to the end of the test, so every text from here on is English.
  AgentLanguage en(true);
  // The same arguments as before: only the language differs. The stored details are translated
  // too, for example "编辑 src/app.ts" to "Edit src/app.ts", while prompts and the progress note
  // stay as they were written.
  const auto english =
      look::session_context(projects, edges, alpha.string(), "asker-0000", now, progress);
  EXPECT_EQ(english,
            "[kelmo] You're not the only one working here. You're in project \"alpha\".\n" +
                progress +
                "Other sessions are open in this same worktree (you share the directory with no "
                "git isolation — editing the same file overwrites each other):\n"
                "- session companio: running a tool · Edit src/app.ts (working on \"fix the "
                "login form\")\n"
                "Before touching the same code, use tell to agree with them on who goes first.\n"
                "Other agents right now:\n"
                "- worktree alpha-wt2 (same project): waiting for the user · Waiting for "
                "permission\n"
                "- beta / beta: thinking · Read lib/index.ts (working on \"add caching\")\n"
                "- gamma / gamma: idle (working on \"write docs\")\n"
                "This project's dependencies:\n"
                "- depends on beta (npm dependency beta)\n" +
                std::string(kToolsEn));

  // From the dependency's side, outside every project, and for a session of gamma.
  const auto from_beta = look::session_context(projects, edges, beta.string(), "b1", now, {});
  // Stops the test here if there is no text, because the next check dereferences the optional.
  ASSERT_TRUE(from_beta);
  // Searching for the heading together with the line shows that the incoming edge comes directly
  // under it: beta has no outgoing edge that could come first.
  EXPECT_NE(from_beta->find("This project's dependencies:\n- depended on by alpha (npm "
                            "dependency beta)\n"),
            std::string::npos);
  // This folder is never created and session "x" has no state file, so the caller belongs to no
  // project and none of the sessions is its own.
  const auto outside =
      look::session_context(projects, edges, (tmp / "elsewhere").string(), "x", now, {});
  ASSERT_TRUE(outside);
  // The tools paragraph is cut off before comparing. There is no project sentence and no
  // dependency section, and alpha's main folder gets one line although two sessions are open
  // there: the asker, updated 5 s ago, stands for it instead of the companion, updated 20 s ago.
  EXPECT_EQ(outside->substr(0, outside->find("kelmo MCP")),
            "[kelmo] You're not the only one working here.\n"
            "Other agents right now:\n"
            "- alpha / alpha-wt2: waiting for the user · Waiting for permission\n"
            "- alpha / alpha: thinking\n"
            "- beta / beta: thinking · Read lib/index.ts (working on \"add caching\")\n"
            "- gamma / gamma: idle (working on \"write docs\")\n");
}

// The project list is written by hand, so no ledger is needed. The only state file belongs to the
// caller itself and must not count as company.
TEST(LookSessionContext, NothingToSayForALoneSessionUnlessThereIsProgress) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path solo = tmp / "solo";
  kelmo_test::init_repo(solo);
  const std::vector<look::Project> projects = {{1, solo, "solo", 0}};
  const int64_t now = ledger::now_secs();
  kelmo_test::save_state(agent_state(solo, "me", AgentPhase::Working, now));

  // With no other agent, no dependency and no progress there is no text at all, not even the tools
  // paragraph.
  EXPECT_EQ(look::session_context(projects, {}, solo.string(), "me", now, std::nullopt),
            std::nullopt);
  // Progress alone is enough to produce the text. The sections on other agents and dependencies
  // disappear together with their headings, so the tools follow the progress directly.
  EXPECT_EQ(look::session_context(projects, {}, solo.string(), "me", now, "did X\n"),
            "[kelmo] 你不是一个人在干活。你在项目「solo」。\ndid X\n" + std::string(kToolsZh));
}

TEST(LookReusableNote, FiveListedThenTheCountOfTheRest) {
  kelmo_test::isolate_git();
  // The repository must lie outside the temporary folder for this test, so it is skipped where the
  // build tree offers no such place.
  const auto base = kelmo_test::folder_outside_temp();
  if (!base)
    GTEST_SKIP() << "the build tree lies in a temporary folder";
  kelmo_test::TempDir dir(*base);
  const fs::path main = dir / "main";
  kelmo_test::init_repo(main);
  // The main worktree alone is not offered for reuse, and an empty list gives no note rather than
  // a heading with nothing below it.
  EXPECT_EQ(look::reusable_note(main), std::nullopt);
  // The new branches start at main's commit and get no commits of their own, so they count as
  // merged, and their folders are left unchanged.
  for (int i = 1; i <= 7; ++i)
    git(main, {"worktree", "add", "-q", "-b", "done-" + std::to_string(i),
               (dir / ("r" + std::to_string(i))).string()});

  // Listed in the order the git library lists the worktrees, which is the folder's own.
  const auto lines = [&](const fs::path& own, const char* format) {
    std::string out;
    // Takes the order from the same core function instead of assuming one, so the test doesn't
    // depend on how the worktrees happen to be listed.
    const auto all = kelmo_core::worktree::reusable(main, own);
    // Stops at five like the note itself. The format arrives as a parameter, not as a compile-time
    // constant, hence fmt::runtime in the call.
    for (size_t i = 0; i < all.size() && i < 5; ++i)
      out += fmt::format(fmt::runtime(format), all[i].path.string(), all[i].branch);
    return out;
  };
  const std::string zh_list = lines(main, "- {}(原分支 {})\n");
  // Makes sure the helper really produced five lines. Without this, a short list would only
  // surface as a confusing mismatch of the whole text.
  EXPECT_EQ(std::count(zh_list.begin(), zh_list.end(), '\n'), 5);
  // Asked with a path to a file inside the repository, not its root. Seven worktrees are found,
  // five are listed and two are left for the count.
  EXPECT_EQ(look::reusable_note(main / "README.md"),
            "[kelmo] 这个仓库里有 7 个可以复用的 worktree(分支已合并进 main、没有未提交改动、"
            "没有会话在用):\n" +
                zh_list +
                "- …另外 2 个\n"
                "需要新开 worktree 时优先复用其中一个,不要再 `git worktree add`:\n"
                "`cd <上面的路径> && git fetch origin main && git switch -c <新分支> origin/main`\n"
                "依赖(node_modules 等)已经装好,省一次安装。");
  AgentLanguage en(true);
  // Asked from one of them, that one is left out.
  const std::string en_list = lines(dir / "r1", "- {} (was branch {})\n");
  // The English format puts a space after the path, so "r1 " can only match r1 as a listed path.
  EXPECT_EQ(en_list.find("r1 "), std::string::npos);
  // One fewer than before, because the asking worktree is left out: six in total, five listed and
  // one more.
  EXPECT_EQ(look::reusable_note(dir / "r1"),
            "[kelmo] This repo has 6 reusable worktree(s) (branch already merged into main, no "
            "uncommitted changes, no session using it):\n" +
                en_list +
                "- …and 1 more\n"
                "When you need a new worktree, reuse one of these instead of running `git worktree "
                "add`:\n"
                "`cd <path above> && git fetch origin main && git switch -c <new-branch> "
                "origin/main`\n"
                "Dependencies (node_modules etc.) are already installed there, which saves an "
                "install.");
}
