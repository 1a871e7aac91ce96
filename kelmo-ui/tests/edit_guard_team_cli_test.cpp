// `kelmo edit-guard` before an agent reads a teammate's message: alice and bob each with a clone
// of one bare remote, a home folder and a ledger location of their own; alice's message waits in
// bob's inbox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kelmo_core/json.h"
#include "kelmo_core/text.h"
#include "kelmo_net/team/read_ticket.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;

namespace {

struct Person {
  fs::path repo, home, db;
};

class EditGuardTeamCli : public ::testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(tmp_ / "seed");
    kelmo_test::git(tmp_.path(),
                    {"clone", "-q", "--bare", (tmp_ / "seed").string(), origin_.string()});
    alice_ = person("alice", "Alice");
    bob_ = person("bob", "Bob");
    fs::create_directories(bob_.repo / "sub");
    for (const Person* p : {&alice_, &bob_, &alice_})
      run(*p, {"team-sync"}); // each meets the other
  }

  Person person(const std::string& who, const std::string& name) {
    Person p{tmp_ / who, tmp_ / (who + "-home"), tmp_ / (who + "-home") / ".kelmo" / "kelmo.db"};
    kelmo_test::git(tmp_.path(), {"clone", "-q", origin_.string(), p.repo.string()});
    kelmo_test::git(p.repo, {"config", "user.name", name});
    kelmo_test::git(p.repo, {"config", "user.email", who + "@example.com"});
    kelmo_test::git(p.repo, {"config", "kelmo.shareLive", "true"});
    fs::create_directories(p.home);
    return p;
  }

  std::string run(const Person& p, std::vector<std::string> args, const std::string& lang = "en",
                  std::optional<std::string> input = std::nullopt) {
    const auto ran =
        kelmo_test::kelmo(std::move(args), {{"KELMO_DB", p.db.string()}, {"KELMO_LANG", lang}},
                          std::move(input), p.home, p.repo.string());
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.err, "");
    return ran.out;
  }

  // The id of a message alice left bob, once bob's sync has fetched it.
  std::string from_alice(const std::string& words) {
    const std::string told = run(alice_, {"team-tell", alice_.repo.string(), "bob", words});
    const std::string id(kelmo_core::text::trim(told.substr(told.find(' ') + 1)));
    run(bob_, {"team-sync"});
    return id;
  }

  std::string read_message(const nlohmann::json& id, const std::string& lang) {
    const nlohmann::json payload = {{"hook_event_name", "PreToolUse"},
                                    {"session_id", "bbbbbbbb-1"},
                                    {"cwd", (bob_.repo / "sub").string()},
                                    {"tool_name", "mcp__kelmo__read_message"},
                                    {"tool_input", {{"id", id}}}};
    return run(bob_, {"edit-guard"}, lang, payload.dump());
  }

  bool has_ticket(const std::string& id) {
    kelmo_test::ScopedEnv as_bob("KELMO_DB", bob_.db.string());
    return fs::exists(kelmo_net::team::ticket_path(id).value());
  }

  static std::string ask(const std::string& reason) {
    return "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\",\"permissionDecision\":"
           "\"ask\",\"permissionDecisionReason\":\"kelmo · " +
           reason + "\"}}\n";
  }

  kelmo_test::TempDir tmp_;
  fs::path origin_ = tmp_ / "origin.git";
  Person alice_, bob_;
};

} // namespace

TEST_F(EditGuardTeamCli, ReadingATeammatesMessageAsksWithAPreviewInTheInterfaceLanguage) {
  const std::string words = "Please hold off on f.txt: I am moving its parser";
  const std::string id = from_alice(words);
  ASSERT_FALSE(has_ticket(id));

  EXPECT_EQ(read_message(id, "en"),
            ask("Alice <alice@example.com> left you 48 characters: \\\"Please hold off on f.txt: "
                "I am…\\\" — your AI sees the full text only if you allow"));
  EXPECT_TRUE(has_ticket(id));
  EXPECT_EQ(read_message(id, "ja"),
            ask("Alice <alice@example.com> さんから 48 文字の伝言:「Please hold off on f.txt: I "
                "am…」—— 許可すると AI が全文を読みます"));

  // Nothing to preview: still asked, in the agent language, and the ticket is still issued.
  const struct {
    nlohmann::json id;
    std::string lang, reason, ticket;
  } cases[] = {
      {"1700000000-nobody-000000", "en", "No unread message with id 1700000000-nobody-000000",
       "1700000000-nobody-000000"},
      {"1700000000-nobody-000000", "zh", "没有编号为 1700000000-nobody-000000 的待看留言",
       "1700000000-nobody-000000"},
      {42, "en", "No unread message with id ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.dump());
    EXPECT_EQ(read_message(c.id, c.lang), ask(c.reason));
    EXPECT_TRUE(has_ticket(c.ticket));
  }
}
