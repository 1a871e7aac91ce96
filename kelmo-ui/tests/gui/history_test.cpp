// The history state over session logs written on the spot, on the test scheduler.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/state/history.h"
#include "kelmo_core/claude_sessions/transcript.h"
#include "kelmo_net/ledger.h"
#include "uifw/test_app.h"

namespace fs = std::filesystem;
namespace cs = kelmo_core::claude_sessions;
using kelmo::state::history::HistoryState;
using kelmo::state::history::HitGroup;
using kelmo::state::history::SessionSummary;
using kelmo_test::ScopedEnv;
using uifw::App;
using uifw::Context;
using uifw::Entity;

namespace {

// Builds one Claude log line. User text goes in as a plain string, assistant text as an array with
// one text block. Nothing is escaped, so cwd, ts and text must not hold quotes or backslashes. The
// newline at the end lets lines be joined or appended as they are.
std::string claude_line(const char* type, const fs::path& cwd, const std::string& ts,
                        const std::string& text) {
  const std::string message =
      std::string(type) == "user"
          ? R"({"role":"user","content":")" + text + "\"}"
          : R"({"role":"assistant","content":[{"type":"text","text":")" + text + "\"}]}";
  return R"({"type":")" + std::string(type) + R"(","cwd":")" + cwd.string() + R"(","timestamp":")" +
         ts + R"(","message":)" + message + "}\n";
}

// The payload must already be JSON, because it is pasted in without quotes, while ts and type are
// wrapped in them.
std::string codex_line(const std::string& ts, const std::string& type, const std::string& payload) {
  return R"({"timestamp":")" + ts + R"(","type":")" + type + R"(","payload":)" + payload + "}\n";
}

// The stream is a temporary, so the text is flushed and the file closed by the end of the
// statement, before a test refreshes.
void append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// Three days of Claude Code sessions in a project's two worktrees, one Codex session, a
// session forked to answer another agent (recorded in the ledger) and one in another folder:
//   day1  main  03-01  "write the parser" / "The parser is written."
//   day2  wt    03-02  "fix the parser bug" / "Fixed the parser."
//   cx-1  wt    03-02  (Codex) "review the parser" / "The parser looks fine."
//   day3  main  03-03  "update the docs" / "Docs updated; the parser tests pass."
//   fork  main  03-03  "what does the parser do?" (an answer fork)
//   other other 03-04  "parser elsewhere"
class History : public ::testing::Test {
protected:
  // The members are initialised before this body runs, so the environment variables already point
  // into tmp when the logs are written and the ledger is opened.
  History() {
    kelmo::i18n::set_language(kelmo::Lang::En);
    for (const fs::path& dir : {main, wt, other})
      fs::create_directories(dir);
    write_claude("day1", main,
                 {{"user", "2026-03-01T09:00:00Z", "write the parser"},
                  {"assistant", "2026-03-01T09:01:00Z", "The parser is written."}});
    write_claude("day2", wt,
                 {{"user", "2026-03-02T10:00:00Z", "fix the parser bug"},
                  {"assistant", "2026-03-02T10:01:00Z", "Fixed the parser."}});
    write_claude("day3", main,
                 {{"user", "2026-03-03T11:00:00Z", "update the docs"},
                  {"assistant", "2026-03-03T11:01:00Z", "Docs updated; the parser tests pass."}});
    // Its folder is main, like day1 and day3, so the folder cannot tell it apart. The ledger link
    // finished below is what marks it as a fork.
    write_claude("fork", main, {{"user", "2026-03-03T12:00:00Z", "what does the parser do?"}});
    write_claude("other", other, {{"user", "2026-03-04T08:00:00Z", "parser elsewhere"}});
    codex_log = tmp / "codex" / "sessions" / "2026" / "03" / "02" /
                "rollout-2026-03-02T15-00-00-cx-1.jsonl";
    kelmo_test::write_file(
        codex_log,
        codex_line("2026-03-02T15:00:00Z", "session_meta",
                   R"({"id":"cx-1","cwd":")" + wt.string() + R"(","git":{"branch":"wt"}})") +
            codex_line("2026-03-02T15:00:01Z", "event_msg",
                       R"({"type":"user_message","message":"review the parser"})") +
            codex_line("2026-03-02T15:00:02Z", "event_msg",
                       R"({"type":"agent_message","message":"The parser looks fine."})"));
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    // The link runs from day3 to day1, and finishing it names "fork" as the session that gave the
    // answer. The tests expect that one to be hidden while day3 and day1 stay listed.
    auto link = ledger->start_link({.from_session = "day3",
                                    .action = kelmo_net::ledger::LinkAction::Ask,
                                    .to_session = "day1"});
    EXPECT_TRUE(
        ledger->finish_link(*link, kelmo_net::ledger::LinkStatus::Done, "it parses", 1, 0, "fork"));
  }

  struct Line {
    const char* type;
    std::string ts, text;
  };
  // Every Claude log shares the one folder "-p", so the project of a session can be told from the
  // cwd inside its lines but not from where the file lies.
  fs::path log_of(const std::string& id) const {
    return tmp / "claude" / "projects" / "-p" / (id + ".jsonl");
  }
  void write_claude(const std::string& id, const fs::path& cwd, const std::vector<Line>& lines) {
    std::string text;
    for (const Line& l : lines)
      text += claude_line(l.type, cwd, l.ts, l.text);
    kelmo_test::write_file(log_of(id), text);
  }

  // The observer is added once the state exists, so a notification during construction would not
  // reach it. It looks up seen at each call, which lets a test replace the callback before or
  // after make().
  Entity<HistoryState> make() {
    auto h =
        app().new_entity<HistoryState>([](Context<HistoryState>& cx) { return HistoryState(cx); });
    subs_.push_back(
        app().observe(h, [this](Entity<HistoryState> e, App& cx) { seen(e.read(cx)); }));
    return h;
  }
  // Runs f on the state inside an entity update. Work the state starts there may still be pending
  // on return, so tests call park() before they check results.
  template <class F> void update(const Entity<HistoryState>& h, F f) {
    h.update(app(), [&](HistoryState& s, Context<HistoryState>& cx) { f(s, cx); });
  }
  const HistoryState& read(const Entity<HistoryState>& h) { return h.read(app()); }
  // Passes both worktrees as roots and leaves out other, so the session "other" should stay out of
  // the list and the search.
  void refresh(const Entity<HistoryState>& h) {
    update(h, [&](HistoryState& s, auto& cx) { s.refresh({main, wt}, cx); });
  }
  App& app() { return t_.app(); }
  void park() { t_.run_until_parked(); }

  // Called on every notification.
  std::function<void(const HistoryState&)> seen = [](const HistoryState&) {};

  // The order of these members matters: tmp comes before the paths and variables built from it.
  // Destruction runs in reverse, so the app and its subscriptions go first, while the folders and
  // seen still exist.
  kelmo_test::TempHome home;
  kelmo_test::TempDir tmp;
  fs::path main = tmp / "proj", wt = tmp / "proj-wt", other = tmp / "other", codex_log;
  ScopedEnv claude{"CLAUDE_CONFIG_DIR", (tmp / "claude").string()};
  ScopedEnv codex{"CODEX_HOME", (tmp / "codex").string()};
  ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};

private:
  uifw::TestApp t_;
  // Declared after t_ so that the subscriptions are destroyed before the app they belong to.
  std::vector<uifw::Subscription> subs_;
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::string> ids(const std::vector<SessionSummary>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions)
    out.push_back(s.session_id);
  return out;
}

// (session, hit times) of each group.
using Grouped = std::vector<std::pair<std::string, std::vector<std::string>>>;
// Flattens the groups into plain values that compare with ==, in their given order, and checks on
// the way that each hit belongs to the session of its group.
Grouped grouped(const std::vector<HitGroup>& groups) {
  Grouped out;
  for (const auto& g : groups) {
    out.push_back({g.session_id, {}});
    for (const auto& h : g.hits) {
      EXPECT_EQ(h.session_id, g.session_id);
      out.back().second.push_back(h.ts);
    }
  }
  return out;
}

// The reference points into s.sessions, which a later refresh may replace, so the tests copy the
// result. An unknown id throws, which ends the test with a failure.
const SessionSummary& summary(const HistoryState& s, const std::string& id) {
  for (const auto& x : s.sessions)
    if (x.session_id == id)
      return x;
  throw std::runtime_error("no session " + id);
}

} // namespace

TEST_F(History, ListsTheProjectsSessionsNewestFirstWithoutForks) {
  std::vector<bool> loading;
  seen = [&](const HistoryState& s) { loading.push_back(s.list_loading); };
  auto h = make();
  // A new state counts as loading before the first refresh, so an empty list is not mistaken for a
  // finished one.
  EXPECT_TRUE(read(h).list_loading);
  refresh(h);
  EXPECT_TRUE(read(h).list_loading);
  park();
  EXPECT_FALSE(read(h).list_loading);
  // The fork started at 12:00 on day3's date and would come first here if it were not hidden.
  EXPECT_EQ(ids(read(h).sessions), (std::vector<std::string>{"day3", "cx-1", "day2", "day1"}));
  // One entry means one notification for the whole refresh, sent when the flag was already down.
  EXPECT_EQ(loading, (std::vector<bool>{false}));

  // Later refreshes leave the flag alone, and a root of its own lists only its own sessions.
  loading.clear();
  update(h, [&](HistoryState& s, auto& cx) { s.refresh({other}, cx); });
  EXPECT_FALSE(read(h).list_loading);
  park();
  EXPECT_EQ(ids(read(h).sessions), (std::vector<std::string>{"other"}));
  EXPECT_EQ(loading, (std::vector<bool>{false}));
}

TEST_F(History, ALedgerThatCannotBeOpenedHidesNothing) {
  // Replaces the fixture's value after the constructor has recorded the fork, so the link exists
  // but cannot be read from here. The fork then shows up, ahead of day3, as 12:00 is later than
  // 11:01.
  ScopedEnv broken{"KELMO_DB", tmp.str()}; // a folder
  auto h = make();
  refresh(h);
  park();
  EXPECT_EQ(ids(read(h).sessions),
            (std::vector<std::string>{"fork", "day3", "cx-1", "day2", "day1"}));
}

TEST_F(History, MissingLogFoldersGiveAnEmptyList) {
  ScopedEnv no_claude{"CLAUDE_CONFIG_DIR", (tmp / "none").string()};
  ScopedEnv no_codex{"CODEX_HOME", (tmp / "none").string()};
  auto h = make();
  refresh(h);
  // Started before the refresh has been parked, so both run against the missing folders. Finding
  // nothing must still end the loading.
  update(h, [](HistoryState& s, auto& cx) { s.search("parser", cx); });
  park();
  EXPECT_FALSE(read(h).list_loading);
  EXPECT_TRUE(read(h).sessions.empty());
  EXPECT_TRUE(read(h).groups.empty());
}

TEST_F(History, SearchGroupsHitsBySessionAndKeepsOnlyTheLastQuery) {
  auto h = make();
  refresh(h);
  park();
  update(h, [](HistoryState& s, auto& cx) { s.search("parser", cx); });
  EXPECT_EQ(read(h).query, "parser");
  park();
  // Groups follow their newest hit, and hits within a group also run newest first. Day3 has a
  // single hit because its prompt, "update the docs", lacks the word. The fork and the other
  // folder hold matches too, but are left out.
  const Grouped parser{{"day3", {"2026-03-03T11:01:00Z"}},
                       {"cx-1", {"2026-03-02T15:00:02Z", "2026-03-02T15:00:01Z"}},
                       {"day2", {"2026-03-02T10:01:00Z", "2026-03-02T10:00:00Z"}},
                       {"day1", {"2026-03-01T09:01:00Z", "2026-03-01T09:00:00Z"}}};
  EXPECT_EQ(grouped(read(h).groups), parser);

  // The capital letter shows that case is ignored: the query finds both "fix the parser bug" and
  // "Fixed the parser.", the second as part of a longer word.
  update(h, [](HistoryState& s, auto& cx) { s.search("Fix", cx); });
  park();
  const Grouped fix{{"day2", {"2026-03-02T10:01:00Z", "2026-03-02T10:00:00Z"}}};
  EXPECT_EQ(grouped(read(h).groups), fix);

  // Typed quickly: only the last query's groups ever show ("p" would also find "update").
  std::vector<std::pair<std::string, Grouped>> shown;
  seen = [&](const HistoryState& s) { shown.push_back({s.query, grouped(s.groups)}); };
  update(h, [](HistoryState& s, auto& cx) { s.search("p", cx); });
  update(h, [](HistoryState& s, auto& cx) { s.search("pa", cx); });
  update(h, [](HistoryState& s, auto& cx) { s.search("par", cx); });
  park();
  EXPECT_EQ(grouped(read(h).groups), parser);
  // The old groups may stay visible while a new query is pending, hence fix is allowed. Since "pa"
  // and "par" match the same lines as "parser", "p" is the query that could give itself away, by
  // adding day3's 11:00 prompt.
  for (const auto& [query, groups] : shown)
    EXPECT_TRUE(groups == fix || groups == parser) << query;

  // Literal text: no pattern is interpreted; a blank query clears the groups at once.
  for (const char* literal : {"pars.r", "parser$(rm -rf x)", "[parser]", "par*"}) {
    // Read as a pattern, "pars.r", "[parser]" and "par*" would each match "parser", so an empty
    // result shows the text is taken literally.
    update(h, [&](HistoryState& s, auto& cx) { s.search(literal, cx); });
    park();
    EXPECT_TRUE(read(h).groups.empty()) << literal;
  }
  update(h, [](HistoryState& s, auto& cx) { s.search("parser", cx); });
  park();
  update(h, [](HistoryState& s, auto& cx) { s.search("  ", cx); });
  // Checked before parking to show that the clearing does not wait for a search, and again
  // afterwards to show that no late result fills the groups.
  EXPECT_TRUE(read(h).groups.empty());
  park();
  EXPECT_TRUE(read(h).groups.empty());
}

TEST_F(History, OpensClaudeAndCodexConversationsAndDropsStaleOnes) {
  auto h = make();
  refresh(h);
  park();
  for (const std::string id : {"day2", "cx-1"}) {
    const SessionSummary s = summary(read(h), id);
    update(h, [&](HistoryState& st, auto& cx) { st.open(s, false, cx); });
    ASSERT_TRUE(read(h).open_transcript);
    // Opening sets the summary and the loading flag at once; the entries follow when the scheduler
    // runs.
    EXPECT_TRUE(read(h).open_transcript->loading);
    EXPECT_EQ(read(h).open_transcript->summary.session_id, id);
    park();
    const auto& t = *read(h).open_transcript;
    EXPECT_FALSE(t.loading);
    EXPECT_FALSE(t.message);
    // The same file is loaded directly for comparison. The check that it is not empty keeps two
    // empty results from passing as equal.
    auto expected = cs::load_transcript(s.file);
    ASSERT_TRUE(expected);
    EXPECT_FALSE(expected->empty());
    EXPECT_EQ(*t.entries, *expected) << id;
  }

  // A then B before A is read: A's entries never show.
  const SessionSummary a = summary(read(h), "day1"), b = summary(read(h), "day3");
  std::vector<std::string> shown;
  seen = [&](const HistoryState& s) {
    // Notifications sent while entries are still empty are skipped, so shown records the sessions
    // whose text became visible.
    if (s.open_transcript && !s.open_transcript->entries->empty())
      shown.push_back(s.open_transcript->summary.session_id);
  };
  update(h, [&](HistoryState& s, auto& cx) {
    s.open(a, false, cx);
    s.open(b, false, cx);
  });
  park();
  EXPECT_EQ(shown, std::vector<std::string>{"day3"});
  EXPECT_EQ(read(h).selected_id, "day3");
  EXPECT_EQ(*read(h).open_transcript->entries, *cs::load_transcript(b.file));

  // Closed while loading: the late entries are dropped too.
  update(h, [&](HistoryState& s, auto& cx) {
    s.open(a, false, cx);
    s.close(cx);
  });
  park();
  EXPECT_FALSE(read(h).open_transcript);
  EXPECT_FALSE(read(h).selected_id);
}

TEST_F(History, FindTextIsTheQueryOnlyWithHighlight) {
  auto h = make();
  refresh(h);
  update(h, [](HistoryState& s, auto& cx) { s.search("parser", cx); });
  park();
  const SessionSummary s = summary(read(h), "day1");
  // The find text is set by open itself, so no park is needed. Opening the same session again
  // without highlight resets it, although the query is still active.
  update(h, [&](HistoryState& st, auto& cx) { st.open(s, true, cx); });
  EXPECT_EQ(read(h).open_transcript->find_text, "parser");
  update(h, [&](HistoryState& st, auto& cx) { st.open(s, false, cx); });
  EXPECT_EQ(read(h).open_transcript->find_text, "");
}

TEST_F(History, AnUnreadableLogSetsTheMessage) {
  auto h = make();
  refresh(h);
  park();
  const SessionSummary s = summary(read(h), "day2");
  // The log goes away after it was listed, so the summary still names a file that can no longer be
  // read.
  fs::remove(s.file);
  update(h, [&](HistoryState& st, auto& cx) { st.open(s, false, cx); });
  park();
  const auto& t = *read(h).open_transcript;
  EXPECT_FALSE(t.loading);
  EXPECT_TRUE(t.entries->empty());
  ASSERT_TRUE(t.message);
  EXPECT_NE(t.message->find("No such file or directory"), std::string::npos) << *t.message;
}

TEST_F(History, ARefreshTakesInWhatWasAppended) {
  auto h = make();
  refresh(h);
  park();
  append(log_of("day1"), claude_line("user", main, "2026-03-05T07:00:00Z", "one more lexer pass"));
  refresh(h);
  update(h, [](HistoryState& s, auto& cx) { s.search("lexer", cx); });
  park();
  // The new line dates day1 to 03-05, which moves it from last place to first. Its prompt count
  // goes from 1 to 2, as the assistant's reply is not counted.
  EXPECT_EQ(ids(read(h).sessions), (std::vector<std::string>{"day1", "day3", "cx-1", "day2"}));
  EXPECT_EQ(read(h).sessions[0].prompts, 2u);
  EXPECT_EQ(grouped(read(h).groups), (Grouped{{"day1", {"2026-03-05T07:00:00Z"}}}));

  // The active search runs again after a refresh.
  append(log_of("day2"), claude_line("user", wt, "2026-03-06T07:00:00Z", "lexer again"));
  // No search call follows here. The query "lexer" is kept from before, and day2 now leads with
  // its hit of 03-06.
  refresh(h);
  park();
  EXPECT_EQ(grouped(read(h).groups),
            (Grouped{{"day2", {"2026-03-06T07:00:00Z"}}, {"day1", {"2026-03-05T07:00:00Z"}}}));
}

TEST_F(History, OpensByIdAndLeavesTheConversationForAnUnknownId) {
  auto h = make();
  // No refresh comes first, so the look-up cannot rely on a list the test has loaded. The id stays
  // in pending_open until the look-up ends.
  update(h, [](HistoryState& s, auto& cx) { s.open_by_id("cx-1", cx); });
  EXPECT_EQ(read(h).pending_open, "cx-1");
  park();
  EXPECT_FALSE(read(h).pending_open);
  ASSERT_TRUE(read(h).open_transcript);
  EXPECT_EQ(read(h).open_transcript->summary.session_id, "cx-1");
  EXPECT_EQ(*read(h).open_transcript->entries, *cs::load_transcript(codex_log));

  update(h, [](HistoryState& s, auto& cx) { s.open_by_id("no-such-session", cx); });
  EXPECT_EQ(read(h).pending_open, "no-such-session");
  park();
  // A failed look-up clears the pending id but keeps the open conversation and the selection.
  EXPECT_FALSE(read(h).pending_open);
  EXPECT_EQ(read(h).open_transcript->summary.session_id, "cx-1");
  EXPECT_EQ(read(h).selected_id, "cx-1");

  // A conversation chosen while a look-up runs wins over it.
  update(h, [](HistoryState& s, auto& cx) { s.open_by_id("day1", cx); });
  // The look-up for day1 has not been parked yet when this open comes, so its result arrives late
  // and must not replace day2. The summary is made by hand with no log file, as the test checks
  // which session is open and not its entries.
  update(h, [](HistoryState& s, auto& cx) {
    SessionSummary day2;
    day2.session_id = "day2";
    day2.file = fs::path();
    s.open(day2, false, cx);
  });
  park();
  EXPECT_EQ(read(h).open_transcript->summary.session_id, "day2");
}
