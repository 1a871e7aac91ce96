// The edit guard's teammate step: a teammate's unpushed change elsewhere in a file is a note of
// the answer; a change of the lines about to be edited makes the agent tool ask the user and
// leaves the agent its text for the next event. On a real repository whose commit stands in
// for the teammate's base, the team cache as a sync leaves it, and a real ledger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent_language.h"
#include "guard_fixture.h"
#include "kelmo_net/guard.h"
#include "kelmo_net/team/teammates.h"
#include "ledger_fixture.h"

namespace fs = std::filesystem;
namespace guard = kelmo_net::guard;
namespace ledger = kelmo_net::ledger;
namespace team = kelmo_net::team;
using kelmo_test::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// "line 1\n" … "line 20\n" with the given lines reading "mine <i>".
std::string twenty(std::vector<int> mine = {}) {
  std::string out;
  for (int i = 1; i <= 20; ++i)
    out += std::find(mine.begin(), mine.end(), i) != mine.end() ? fmt::format("mine {}\n", i)
                                                                : fmt::format("line {}\n", i);
  return out;
}

// The guarded repository with f.txt and a.txt committed, Alice's live change of lines 5-6 of
// f.txt in the team cache, and aaaaaaaa-1 having edited a.txt seconds ago.
struct TeamGuarded : Guarded {
  TeamGuarded() {
    write_file(repo / "f.txt", twenty());
    write_file(repo / "a.txt", "a\n");
    kelmo_test::commit_all(repo, "files");
    team::Teammate alice{.who = "alice-example-com",
                         .name = "Alice",
                         .email = "alice@example.com",
                         .branch = "main",
                         .oid = std::string(40, 'a'),
                         .base = kelmo_test::git(repo, {"rev-parse", "HEAD"}).substr(0, 40),
                         .files = {"f.txt"},
                         .ranges = {{"f.txt", {{5, 6}}}},
                         .updated_at = now - 120};
    team::write_cache(repo, {alice});
    (void)db.record_edit(now - 5, "aaaaaaaa-1", repo, "a.txt");
  }

  std::string run(const std::string& session, const std::string& tool, nlohmann::json input,
                  const std::string& event = "PreToolUse") {
    return guard::run(nlohmann::json{{"hook_event_name", event},
                                     {"session_id", session},
                                     {"cwd", repo.string()},
                                     {"tool_name", tool},
                                     {"tool_input", std::move(input)}}
                          .dump(),
                      now);
  }
  std::string edit_f(const std::string& session, const std::string& old_text) {
    return run(session, "Edit",
               {{"file_path", (repo / "f.txt").string()}, {"old_string", old_text}});
  }
  std::string patch_a_and_f(const std::string& session) {
    return run(session, "apply_patch",
               {{"command", "*** Begin Patch\n*** Update File: a.txt\n*** Update File: f.txt\n"
                            "*** End Patch\n"}});
  }
  std::vector<ledger::Link> from_team(const std::string& to) {
    auto all = tells(to);
    std::erase_if(all, [](const ledger::Link& l) { return l.from_session != "team:kelmo"; });
    return all;
  }
};

// The reason of an ask answer; fails the test for any other answer.
std::string ask_reason(const std::string& answer) {
  const auto v = nlohmann::json::parse(answer);
  const auto& specific = v.at("hookSpecificOutput");
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(specific.at("hookEventName"), "PreToolUse");
  EXPECT_EQ(specific.at("permissionDecision"), "ask");
  return specific.value("permissionDecisionReason", "");
}

std::string team_context(const std::string& answer) {
  const auto v = nlohmann::json::parse(answer);
  EXPECT_FALSE(v.at("hookSpecificOutput").contains("permissionDecision")) << answer;
  return v.at("hookSpecificOutput").at("additionalContext");
}

constexpr const char* kSameSpot =
    "[kelmo] Teammate Alice (branch main, updated 2 min ago) is also changing lines 5–6 of f.txt "
    "and hasn't pushed yet — the same spot you were about to edit, so kelmo asked the user to "
    "confirm this edit first. When editing this file from now on, stay clear of those lines; to "
    "agree on who goes first, leave them a message with kelmo's tell (to = \"Alice\") (it "
    "reaches their AI only after they confirm it themselves, which usually takes a while).";

constexpr const char* kElsewhere =
    "[kelmo] Teammate Alice (branch main, updated 2 min ago) is also changing lines 5–6 of f.txt "
    "and hasn't pushed yet. That's not the spot you're editing, so you can go ahead, but leave "
    "those lines alone; mention it in your reply when done so the user can coordinate with them.";

} // namespace

TEST(GuardTeammate, TheSameLinesAskTheUserAndTheAgentHearsAtItsNextEvent) {
  AgentLanguage en(true);
  TeamGuarded f;
  write_file(f.repo / "f.txt",
             twenty({6})); // my uncommitted change: an apply_patch has no old text
  ASSERT_TRUE(f.db.start_link({.from_session = "aaaaaaaa-1",
                               .action = ledger::LinkAction::Tell,
                               .to_session = "bbbbbbbb-2",
                               .question = "wait for me",
                               .status = ledger::LinkStatus::Pending}));

  // The second file's notice asks; the first file's same-file warning is not shown, and the
  // message waiting for the session stays pending.
  const std::string reason = ask_reason(f.patch_a_and_f("bbbbbbbb-2"));
  EXPECT_THAT(reason, StartsWith("kelmo · Alice"));
  EXPECT_THAT(reason, HasSubstr("f.txt"));
  EXPECT_THAT(reason, testing::Not(HasSubstr("Heads up")));
  const auto told = f.from_team("bbbbbbbb-2");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].question, kSameSpot);
  EXPECT_EQ(told[0].action, ledger::LinkAction::Tell);
  EXPECT_TRUE(fs::equivalent(told[0].from_workdir, f.repo));
  EXPECT_TRUE(fs::equivalent(told[0].to_workdir, f.repo));
  EXPECT_EQ(f.tells("bbbbbbbb-2").size(), 2u);

  // The same call again: the teammate was told; the warning and both messages arrive, the
  // teammate's text as a paragraph of its own.
  const std::string c = team_context(f.patch_a_and_f("bbbbbbbb-2"));
  EXPECT_THAT(c, StartsWith("[kelmo] Heads up: a.txt was edited just now"));
  EXPECT_THAT(c, HasSubstr("runs a tool.\n\n" + std::string(kSameSpot) +
                           "\n\n[kelmo] Other sessions left you messages"));
  EXPECT_TRUE(f.tells("bbbbbbbb-2").empty());
}

TEST(GuardTeammate, AChangeElsewhereInTheFileIsANoteAfterTheSameFileWarning) {
  AgentLanguage en(true);
  TeamGuarded f;
  (void)f.db.record_edit(f.now - 5, "aaaaaaaa-1", f.repo, "f.txt");
  const std::string c = team_context(f.edit_f("bbbbbbbb-2", "line 15"));
  EXPECT_THAT(c, StartsWith("[kelmo] Heads up: f.txt was edited just now"));
  EXPECT_THAT(c, testing::EndsWith("runs a tool.\n\n" + std::string(kElsewhere)));
  EXPECT_TRUE(f.tells("bbbbbbbb-2").empty());

  // Without another session's edit the note stands alone; told once per session.
  EXPECT_EQ(team_context(f.edit_f("aaaaaaaa-1", "line 15")), kElsewhere);
  EXPECT_EQ(f.edit_f("aaaaaaaa-1", "line 5"), "{}");

  // Chinese agent text, the same-spot wording from the replaced text.
  AgentLanguage zh(false);
  ask_reason(f.edit_f("dddddddd-4", "line 6"));
  const auto told = f.from_team("dddddddd-4");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(
      told[0].question,
      "[kelmo] 队友 Alice(分支 main,2 分钟前更新)也在改 f.txt 的第 5–6 行,还没推送 —— "
      "和你刚才要改的是同一处,kelmo 先请用户确认了这次改动。接下来改这个文件时避开对方那几行;"
      "要商量谁先改,可以用 kelmo 的 tell(to = \"Alice\") 给对方留话(对方本人确认后才转给对方的 "
      "AI,一般要等一会儿)。");
}

TEST(GuardTeammate, NoCacheNoStepAndAFailedTellStillAsks) {
  AgentLanguage en(true);
  TeamGuarded f;
  const fs::path cache = f.repo / ".git" / "kelmo" / "team.json";
  const std::string good = kelmo_test::read_file(cache);
  for (const char* broken : {"", "not json", "[{\"who\":\"alice\"}]"}) {
    SCOPED_TRACE(broken);
    write_file(cache, broken);
    EXPECT_EQ(f.edit_f("bbbbbbbb-2", "line 5"), "{}");
  }
  fs::remove(cache);
  EXPECT_EQ(f.edit_f("bbbbbbbb-2", "line 5"), "{}");
  EXPECT_TRUE(f.tells("bbbbbbbb-2").empty());

  // The ledger refuses the tell: the user is still asked, and nothing waits for the agent.
  write_file(cache, good);
  auto conn = ledger_test::raw(f.db_file);
  ledger_test::exec(conn, "CREATE TRIGGER refuse BEFORE INSERT ON links "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_THAT(ask_reason(f.edit_f("bbbbbbbb-2", "line 5")), StartsWith("kelmo · Alice"));
  EXPECT_TRUE(f.tells("bbbbbbbb-2").empty());
}
