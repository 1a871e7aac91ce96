// `kelmo edit-guard` before an agent reads a teammate's message or edits a teammate's lines, and
// `kelmo session-context` naming teammates' work: alice and bob each with a clone of one bare
// remote, a home folder and a ledger location of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/read_ticket.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;

namespace {

// The ledger lies under the person's own home, at .kelmo/kelmo.db, so the two sides can learn of
// each other only through the shared remote.
struct Person {
  fs::path repo, home, db;
};

// SetUp turns a seed repository into a bare remote, clones it once for each person and syncs until
// both know each other. The tests then act as alice through `team-tell` or a changed file, sync
// her and then bob, and feed bob's `edit-guard` a hook payload as an agent would. The order of the
// syncs matters: bob sees only what alice had published before his own sync.
class EditGuardTeamCli : public ::testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(tmp_ / "seed");
    // The remote is bare because git by default refuses a push to the checked-out branch of an
    // ordinary repository.
    kelmo_test::git(tmp_.path(),
                    {"clone", "-q", "--bare", (tmp_ / "seed").string(), origin_.string()});
    alice_ = person("alice", "Alice");
    bob_ = person("bob", "Bob");
    // read_message() uses this folder as its cwd, so the repository has to be found from below its
    // root.
    fs::create_directories(bob_.repo / "sub");
    // Alice goes twice: on her first sync bob has published nothing yet, bob's sync then finds
    // her, and her second finds him.
    for (const Person* p : {&alice_, &bob_, &alice_})
      run(*p, {"team-sync"}); // each meets the other
  }

  Person person(const std::string& who, const std::string& name) {
    Person p{tmp_ / who, tmp_ / (who + "-home"), tmp_ / (who + "-home") / ".kelmo" / "kelmo.db"};
    kelmo_test::git(tmp_.path(), {"clone", "-q", origin_.string(), p.repo.string()});
    kelmo_test::git(p.repo, {"config", "user.name", name});
    kelmo_test::git(p.repo, {"config", "user.email", who + "@example.com"});
    // Set in both clones; the second test needs alice's uncommitted lines to reach bob.
    kelmo_test::git(p.repo, {"config", "kelmo.shareLive", "true"});
    fs::create_directories(p.home);
    return p;
  }

  // Exit code 0 and an empty stderr are required of every command here, so a hook that wants the
  // user asked says so in its JSON on stdout and not by failing.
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
    // The id is whatever follows the first space of the answer, with the line end trimmed.
    const std::string id(keel::text::trim(told.substr(told.find(' ') + 1)));
    run(bob_, {"team-sync"});
    return id;
  }

  // The id is a JSON value and not a string, so that a test can also send one of the wrong type.
  std::string read_message(const nlohmann::json& id, const std::string& lang) {
    const nlohmann::json payload = {{"hook_event_name", "PreToolUse"},
                                    {"session_id", "bbbbbbbb-1"},
                                    {"cwd", (bob_.repo / "sub").string()},
                                    {"tool_name", "mcp__kelmo__read_message"},
                                    {"tool_input", {{"id", id}}}};
    return run(bob_, {"edit-guard"}, lang, payload.dump());
  }

  bool has_ticket(const std::string& id) {
    // ticket_path runs inside the test process, so bob's KELMO_DB has to be in this process's
    // environment while the path is worked out.
    kelmo_test::ScopedEnv as_bob("KELMO_DB", bob_.db.string());
    return fs::exists(kelmo_net::team::ticket_path(id).value());
  }

  // The whole answer is compared as text, key order and final newline included. The reason is
  // pasted in as it is, so callers must write quotes already escaped for JSON.
  static std::string ask(const std::string& reason) {
    return "{\"hookSpecificOutput\":{\"hookEventName\":\"PreToolUse\",\"permissionDecision\":"
           "\"ask\",\"permissionDecisionReason\":\"kelmo · " +
           reason + "\"}}\n";
  }

  kelmo_test::TempDir tmp_;
  // Built from tmp_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path origin_ = tmp_ / "origin.git";
  Person alice_, bob_;
};

} // namespace

TEST_F(EditGuardTeamCli, ReadingATeammatesMessageAsksWithAPreviewInTheInterfaceLanguage) {
  const std::string words = "Please hold off on f.txt: I am moving its parser";
  const std::string id = from_alice(words);
  // Checked before the hook runs, so the ticket found later can only come from read_message() and
  // not from the sync.
  ASSERT_FALSE(has_ticket(id));

  EXPECT_EQ(read_message(id, "en"),
            ask("Alice <alice@example.com> left you 48 characters: \\\"Please hold off on f.txt: "
                "I am…\\\" — your AI sees the full text only if you allow"));
  EXPECT_TRUE(has_ticket(id));
  // The message still counts as unread after the first question, so asking again gives the preview
  // once more, now in Japanese.
  EXPECT_EQ(read_message(id, "ja"),
            ask("Alice <alice@example.com> さんから 48 文字の伝言:「Please hold off on f.txt: I "
                "am…」—— 許可すると AI が全文を読みます"));

  // Nothing to preview: still asked, in the agent language, and the ticket is still issued.
  const struct {
    // Kept as JSON for the last case: the number 42 is treated as an empty id, so the reason ends
    // right after "id " and the ticket is the one for the empty string.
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

TEST_F(EditGuardTeamCli, EditingATeammatesLinesAsksAndTheAgentHearsOfItNext) {
  std::string twenty;
  for (int i = 1; i <= 20; ++i)
    twenty += fmt::format("line {}\n", i);
  kelmo_test::write_file(alice_.repo / "f.txt", twenty);
  kelmo_test::commit_all(alice_.repo, "add f.txt");
  // Push and pull give both clones the same committed f.txt, so the only difference left is the
  // change alice makes next and does not commit.
  kelmo_test::git(alice_.repo, {"push", "-q", "origin", "HEAD"});
  kelmo_test::git(bob_.repo, {"pull", "-q", "--ff-only"});
  std::string changed = twenty;
  changed.replace(changed.find("line 3\nline 4"), 13, "alice 3\nalice 4");
  kelmo_test::write_file(alice_.repo / "f.txt", changed);
  run(alice_, {"team-sync"}); // publishes her live change
  run(bob_, {"team-sync"});   // and bob's cache holds it

  const auto edit = [&](const std::string& session, const std::string& old_text) {
    const nlohmann::json payload = {
        {"hook_event_name", "PreToolUse"},
        {"session_id", session},
        {"cwd", bob_.repo.string()},
        {"tool_name", "Edit"},
        {"tool_input", {{"file_path", (bob_.repo / "f.txt").string()}, {"old_string", old_text}}}};
    return run(bob_, {"edit-guard"}, "en", payload.dump());
  };
  // An answer that only informs the agent carries no permissionDecision, so the edit is not held
  // up by a question. The key is checked here for each such answer.
  const auto additional_context = [](const std::string& answer) {
    const auto specific = nlohmann::json::parse(answer).at("hookSpecificOutput");
    EXPECT_FALSE(specific.contains("permissionDecision")) << answer;
    return specific.value("additionalContext", "");
  };

  // The user confirms in the interface language; the agent's text waits in bob's ledger.
  EXPECT_EQ(edit("bbbbbbbb-1", "line 4\n"),
            ask("Alice is also changing f.txt (lines 3–4) — the same place you're changing, not "
                "pushed yet"));
  std::vector<kelmo_net::ledger::Link> waiting;
  {
    // The inner scope closes this ledger before the next kelmo process opens the same file.
    auto db = kelmo_net::ledger::Ledger::open(bob_.db);
    ASSERT_TRUE(db);
    waiting = db->pending_tells("bbbbbbbb-1").value();
  }
  // Asking the user has also queued one text for this session. Its sender is a fixed name and not
  // the id of a session.
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].from_session, "team:kelmo");

  const std::string same_spot = "[kelmo] Teammate Alice (branch main, updated just now) is also "
                                "changing lines 3–4 of f.txt and hasn't pushed yet — the same spot";
  // The same edit in the same session is not asked about twice; this time the agent gets the text.
  // Only its beginning is compared, which leaves the advice after it free.
  EXPECT_THAT(additional_context(edit("bbbbbbbb-1", "line 4\n")), ::testing::StartsWith(same_spot));

  // A new session is told again; elsewhere in the file it may go ahead.
  EXPECT_EQ(additional_context(edit("bbbbbbbb-2", "line 12")),
            "[kelmo] Teammate Alice (branch main, updated just now) is also changing lines 3–4 of "
            "f.txt and hasn't pushed yet. That's not the spot you're editing, so you can go ahead, "
            "but leave those lines alone; mention it in your reply when done so the user can "
            "coordinate with them.");

  // A starting session hears which files teammates are changing.
  const nlohmann::json start = {{"hook_event_name", "SessionStart"},
                                {"session_id", "bbbbbbbb-3"},
                                {"cwd", bob_.repo.string()}};
  const std::string context = nlohmann::json::parse(run(
      bob_, {"session-context"}, "en", start.dump()))["hookSpecificOutput"]["additionalContext"];
  // Matched as a part, because the session context may hold other sections around this one.
  EXPECT_THAT(context, ::testing::HasSubstr(
                           "[kelmo] Teammates are changing these and haven't pushed yet (watch for "
                           "collisions before editing them;"));
  EXPECT_THAT(context, ::testing::HasSubstr(
                           "\n- Alice · branch main · updated just now: f.txt (lines 3–4)\n"));
}
