// The rules of the history lists and the replay header over hand-made summaries and hits: local
// day groups, the sticky day header, the search rows, row metadata, the query's mark in a
// snippet, the ids the keys move through and the rows that show them.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/views/chat.h"
#include "uifw/test_app.h"

namespace chat_rows_test {

namespace chat = kelmo::views::chat;
using chat::SessionRow;
using kelmo::state::history::HistoryState;
using kelmo::state::history::HitGroup;
using kelmo_core::claude_sessions::SessionHit;
using kelmo_core::claude_sessions::SessionSummary;

// A time zone for the test's run, applied at once and restored after.
class Zone {
public:
  // The old value is copied into a string before setenv runs, because the text getenv points to
  // may change or go away once the variable is set again.
  explicit Zone(const char* tz) {
    if (const char* old = std::getenv("TZ"))
      old_ = old;
    ::setenv("TZ", tz, 1);
    // Makes the C library read TZ now. Conversions such as localtime_r are not required to look at
    // the variable again themselves.
    tzset();
  }
  // Zones may overlap in one scope. They end in reverse order, so an inner one puts back the outer
  // one's value and the outer one then puts back what the run began with.
  ~Zone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    tzset();
  }

private:
  // Empty when TZ was not set at all, which differs from a TZ set to an empty text, so the
  // destructor removes the variable in that case.
  std::optional<std::string> old_;
};

// Seconds of a UTC time text.
int64_t at(const char* text) {
  // Zeroed first, since strptime fills in only the fields its format names and timegm reads others
  // too.
  std::tm utc{};
  strptime(text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // timegm takes the fields as UTC whatever Zone is in force. mktime would read them as local time
  // and move every expected value by the zone's offset.
  return static_cast<int64_t>(timegm(&utc));
}

// Sets just the fields the day groups and row metadata need. Title, first prompt and prompt counts
// keep their defaults, so a test that checks those sets them itself.
SessionSummary session(std::string id, std::string ended, std::set<std::string> branches = {}) {
  SessionSummary s;
  s.session_id = std::move(id);
  s.ended = std::move(ended);
  s.branches = std::move(branches);
  return s;
}

// The range is half-open, in bytes of the snippet as given. Left out, it is the empty range 0..0.
SessionHit hit(std::string id, std::string ts, std::string snippet,
               std::pair<size_t, size_t> range = {}) {
  SessionHit h;
  h.session_id = std::move(id);
  h.ts = std::move(ts);
  h.snippet = std::move(snippet);
  h.match_range = range;
  return h;
}

// Flattens rows to texts that compare in one go: a day header gives its label, a session row gives
// its index in the list the rows were made from. An expected list thus checks order, grouping and
// index together.
std::vector<std::string> labels(const std::vector<SessionRow>& rows) {
  std::vector<std::string> out;
  for (const SessionRow& r : rows)
    out.push_back(r.header ? r.label : std::to_string(r.session));
  return out;
}

// Members are made in the order they are declared, so the temporary home is there before the app
// and the entity, and outlasts both.
class ChatRows : public ::testing::Test {
protected:
  // The checks compare English texts, and the language is a setting outside the fixture, so each
  // test starts by setting it.
  ChatRows() { kelmo::i18n::set_language(kelmo::Lang::En); }

  // Goes to the entity at each call, so a call after edit sees the new state.
  const HistoryState& history() { return entity.read(t.app()); }
  // Runs f on the state at once, inside an entity update. It does not raise the revision; a test
  // that needs kept rows made again does that in f.
  template <class F> void edit(F f) {
    entity.update(t.app(), [&](HistoryState& h, uifw::Context<HistoryState>&) { f(h); });
  }

  kelmo_test::TempHome home;
  uifw::TestApp t;
  uifw::Entity<HistoryState> entity = t.app().new_entity<HistoryState>(
      [](uifw::Context<HistoryState>& cx) { return HistoryState(cx); });
};

// Sessions keep the order they came in, and a header goes in wherever the day group differs from
// that of the session before. Groups are not gathered, so a list out of order can show the same
// label twice.
TEST_F(ChatRows, SessionsFallUnderTheLocalDayTheyEndedIn) {
  // Nine hours ahead of UTC: a minute after local midnight is still the previous day in UTC.
  Zone tokyo("JST-9");
  const int64_t now = at("2026-03-10T03:00:00Z"); // 12:00 on the 10th in Tokyo
  // The times sit on both sides of each limit. Counted from the 10th, the 4th is six days back and
  // still within "Previous 7 days", while the last second of the 3rd is seven days back and
  // "Older". A time in the future counts as today, and an empty time goes to "Older".
  const std::vector<SessionSummary> sessions = {
      session("future", kelmo_test::log_time(now + 3600)),
      session("after-midnight", "2026-03-09T15:01:00Z"),  // 00:01 on the 10th in Tokyo
      session("before-midnight", "2026-03-09T14:59:00Z"), // 23:59 on the 9th
      session("two-days", "2026-03-08T03:00:00Z"),
      session("six-days", "2026-03-03T15:00:00Z"),   // 00:00 on the 4th
      session("seven-days", "2026-03-03T14:59:59Z"), // the last second of the 3rd
      session("unknown", ""),
      session("yesterday-again", "2026-03-09T03:00:00Z"), // out of order: a second header
  };
  EXPECT_EQ(labels(chat::session_rows(sessions, now)),
            (std::vector<std::string>{"Today", "0", "1", "Yesterday", "2", "Previous 7 days", "3",
                                      "4", "Older", "5", "6", "Yesterday", "7"}));
  // The offset is in seconds and positive east of UTC, 32400 here. The TZ text has the opposite
  // sign, hence "JST-9" for nine hours ahead.
  EXPECT_EQ(chat::local_utc_offset(now), 9 * 3600);

  // In UTC the two sessions around Tokyo's midnight share a day.
  Zone utc("UTC");
  // Both ended on the 9th in UTC, at 15:01 and 14:59, and now is the 10th. The indexes count
  // within the two-item list passed here, so they are 0 and 1, not 1 and 2.
  EXPECT_EQ(labels(chat::session_rows({sessions[1], sessions[2]}, now)),
            (std::vector<std::string>{"Yesterday", "0", "1"}));
  // No sessions means no headers either, not a lone "Today".
  EXPECT_TRUE(chat::session_rows({}, now).empty());
}

// Two steps: sticky_day reduces the rows to each header's row number and label, and sticky_header
// finds from those and the scroll offset which label to pin and how far to shift it. The second
// step never sees the rows themselves.
TEST_F(ChatRows, TheStickyHeaderIsTheLastDayAboveTheTopPushedUpByTheNext) {
  // Headers at rows 0, 3 and 5.
  const std::vector<SessionRow> rows = {{.header = true, .label = "Today"},
                                        {},
                                        {},
                                        {.header = true, .label = "Yesterday"},
                                        {},
                                        {.header = true, .label = "Older"},
                                        {},
                                        {},
                                        {},
                                        {},
                                        {},
                                        {}};
  struct Case {
    // The list's scroll offset in pixels: it falls below zero as the list moves down, and rises
    // above zero when it is pulled past its top.
    float scroll;
    // Empty at the top and beyond it, where the first header is in its own place and needs no
    // pinned copy.
    std::optional<chat::StickyHeader> sticky;
  };
  // With 32 px rows the header at row 3 starts at 96. At -70 it is drawn at 26, which leaves the
  // pinned one 6 px short of its height, so that one moves to -6. At -130 the header at row 5,
  // from 160, is drawn at 30, which gives -2.
  const Case cases[] = {
      {0.0f, std::nullopt},
      {5.0f, std::nullopt}, // pulled past the top
      {-10.0f, chat::StickyHeader{"Today", 0.0f}},
      {-64.0f, chat::StickyHeader{"Today", 0.0f}},   // "Yesterday" reaches the top 32 px
      {-70.0f, chat::StickyHeader{"Today", -6.0f}},  // and pushes "Today" up
      {-96.0f, chat::StickyHeader{"Today", -32.0f}}, // "Yesterday" at the very top
      {-97.0f, chat::StickyHeader{"Yesterday", 0.0f}},
      {-130.0f, chat::StickyHeader{"Yesterday", -2.0f}},
      {-170.0f, chat::StickyHeader{"Older", 0.0f}}, // the last header has nothing after it
  };
  for (const Case& c : cases)
    EXPECT_EQ(chat::sticky_header(chat::sticky_day(rows), c.scroll), c.sticky) << c.scroll;
  EXPECT_EQ(chat::sticky_day(rows), (std::vector<std::pair<size_t, std::string>>{
                                        {0, "Today"}, {3, "Yesterday"}, {5, "Older"}}));
}

// The search gives a byte range in the raw snippet, but the row shows the snippet with its
// whitespace collapsed. The range has to be carried over to the shown text, or dropped when it
// does not fit the raw one.
TEST_F(ChatRows, TheMarkFollowsTheMatchIntoTheOneLineSnippet) {
  struct Case {
    const char* text;
    std::pair<size_t, size_t> range;
    // The range in the collapsed text, or empty when the row should show no mark.
    std::optional<std::pair<size_t, size_t>> mark;
  };
  // In the second case "parser" is at bytes 13 to 19. Two leading spaces go, two newlines become
  // one space and three spaces become one, five bytes less, so the mark is 8 to 14. The "é" takes
  // two bytes, so offset 1 falls inside it and a mark there would split the character.
  const Case cases[] = {
      {"fix the parser", {8, 14}, std::pair<size_t, size_t>{8, 14}},
      {"  fix\n\nthe   parser", {13, 19}, std::pair<size_t, size_t>{8, 14}}, // spaces collapse
      {"the parser ", {4, 10}, std::pair<size_t, size_t>{4, 10}},
      {"a  b c", {0, 4}, std::pair<size_t, size_t>{0, 3}}, // the match's own space collapses
      {"ab", {0, 2}, std::pair<size_t, size_t>{0, 2}},
      {"é parser", {1, 3}, std::nullopt}, // starts inside "é"
      {"é parser", {0, 1}, std::nullopt}, // ends inside it
      {"parser", {4, 2}, std::nullopt},   // backwards
      {"parser", {2, 9}, std::nullopt},   // past the end
  };
  for (const Case& c : cases)
    EXPECT_EQ(chat::one_line_highlight(c.text, c.range), c.mark)
        << c.text << " " << c.range.first << ".." << c.range.second;
}

TEST_F(ChatRows, RowMetaNamesAnotherBranchTheOpenMarkAndTheTime) {
  // Taken from the real clock, since neither relative_time nor meta is handed a current time.
  const int64_t an_hour_ago = static_cast<int64_t>(std::time(nullptr)) - 3600;
  // "both" is open here and elsewhere at once, which shows that being open here wins.
  chat::RowCtx ctx{.branch = "main", .here = {"both", "here"}, .elsewhere = {"both", "away"}};
  struct Case {
    SessionSummary summary;
    chat::RowMeta meta;
  };
  const std::string hour = kelmo::i18n::EN.common.relative_time(an_hour_ago);
  // A branch is named only when the session never touched the current one, "main". The name is
  // then the first in the set's sorted order that is not "HEAD": "alpha" before "zeta", and none
  // for a session with "HEAD" alone. An empty or unreadable time gives an empty text, not an
  // error.
  const Case cases[] = {
      {session("here", kelmo_test::log_time(an_hour_ago), {"HEAD", "main"}),
       {std::nullopt, "Open", hour}},
      {session("away", kelmo_test::log_time(an_hour_ago), {"HEAD", "feat"}),
       {"feat", "Open elsewhere", hour}},
      {session("both", "", {"b", "a", "main"}), {std::nullopt, "Open", ""}},
      {session("none", "not a time", {"zeta", "alpha"}), {"alpha", std::nullopt, ""}},
      {session("head-only", "", {"HEAD"}), {std::nullopt, std::nullopt, ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ctx.meta(c.summary), c.meta) << c.summary.session_id;
}

// Follows one state through both modes: a blank query shows the sessions, any other shows one row
// per hit group, whose summary comes from the session list when the id is there and is otherwise
// built from the hit.
TEST_F(ChatRows, SearchRowsTakeEachGroupsLastHitAndASummaryFromTheListOrTheHit) {
  SessionSummary listed = session("listed", "2026-03-02T10:00:00Z", {"main"});
  listed.title = "Listed title";
  SessionHit unlisted = hit("unlisted", "2026-03-01T09:00:00Z", "only in a hit");
  unlisted.title = "Hit title";
  edit([&](HistoryState& h) {
    h.sessions = {listed};
    h.groups = {HitGroup{"listed", {hit("listed", "t1", "first"), hit("listed", "t2", "last")}},
                HitGroup{"unlisted", {unlisted}}};
    h.query = "  ";
  });

  // A blank query lists the sessions, whatever groups an earlier search left.
  EXPECT_FALSE(chat::search_mode(history()));
  EXPECT_EQ(chat::visible_ids(history()), std::vector<std::string>{"listed"});
  // Now the ids come from the groups, in their order, including one the session list does not
  // hold.
  edit([](HistoryState& h) { h.query = "parser"; });
  EXPECT_TRUE(chat::search_mode(history()));
  EXPECT_EQ(chat::visible_ids(history()), (std::vector<std::string>{"listed", "unlisted"}));

  const std::vector<std::optional<size_t>> places = chat::listed_groups(history());
  // For each group, the index of its session in the list, or empty when it is not there. An
  // assertion, because both places are used just below.
  ASSERT_EQ(places, (std::vector<std::optional<size_t>>{0, std::nullopt}));
  const std::vector<chat::GroupRow> rows = {chat::group_row(history(), 0, places[0]),
                                            chat::group_row(history(), 1, places[1])};
  EXPECT_EQ(rows[0].hit.snippet, "last");
  // The hits were made without branches, so this can only come from the listed summary.
  EXPECT_EQ(rows[0].summary.branches, std::set<std::string>{"main"});
  EXPECT_EQ(chat::session_title(rows[1].summary), "Hit title");
  EXPECT_EQ(rows[1].summary.ended, "2026-03-01T09:00:00Z"); // so the row shows a time
  // A hit has a single time, which serves as both start and end of the summary built from it.
  EXPECT_EQ(rows[1].summary.started, "2026-03-01T09:00:00Z");

  EXPECT_EQ(chat::summary_for(history(), "listed")->title, "Listed title");
  EXPECT_EQ(chat::summary_for(history(), "unlisted")->ended, "2026-03-01T09:00:00Z");
  // An id in neither the list nor the groups gives no summary, so callers must check before using
  // the result.
  EXPECT_FALSE(chat::summary_for(history(), "gone"));
}

// Passes one ListRows through keep_rows again and again, changing one thing at a time: the clock,
// the history, then the language.
TEST_F(ChatRows, KeptRowsFollowTheHistoryTheDayAndTheLanguage) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  edit([&](HistoryState& h) {
    // Forty days back is well outside the last seven, so this one is "Older" whatever the hour the
    // test runs.
    h.sessions = {session("a", kelmo_test::log_time(now)),
                  session("b", kelmo_test::log_time(now - 40 * 86400))};
    h.groups = {HitGroup{"b", {hit("b", "", "x")}}};
  });
  chat::ListRows kept;
  chat::keep_rows(kept, history(), now);
  EXPECT_EQ(labels(*kept.sessions), (std::vector<std::string>{"Today", "0", "Older", "1"}));
  EXPECT_EQ(kept.days->size(), 2u);
  // The single group is "b", which is at index 1 in the sessions.
  EXPECT_EQ(*kept.listed, std::vector<std::optional<size_t>>{1});
  ASSERT_EQ(kept.hit_lines->size(), 1u);
  EXPECT_EQ(kept.hit_lines->front().text, "x");

  // Unchanged, the same rows; the next day, a new search and another language make them again.
  const auto before = kept.sessions;
  chat::keep_rows(kept, history(), now + 1);
  // Compares the pointers, not the rows behind them, so rows built again with equal contents would
  // fail here.
  EXPECT_EQ(kept.sessions, before);
  chat::keep_rows(kept, history(), now + 86400);
  // The history has not changed since, only the day passed in, so the day alone must be enough to
  // make the rows again.
  EXPECT_EQ(labels(*kept.sessions), (std::vector<std::string>{"Yesterday", "0", "Older", "1"}));
  // A new search's groups: each row's snippet on one line with its match, the last hit's.
  edit([&](HistoryState& h) {
    h.groups = {
        HitGroup{"a", {hit("a", "", "old"), hit("a", "", "  fix\n\nthe   parser", {13, 19})}},
        HitGroup{"gone", {}}};
    h.sessions[0].title = "Parser work";
    // Raised in the same edit as the change, as in the later edit too. The first edit had no need
    // of it, since nothing was kept yet.
    ++h.revision;
  });
  chat::keep_rows(kept, history(), now + 86400);
  EXPECT_EQ(*kept.listed, (std::vector<std::optional<size_t>>{0, std::nullopt}));
  // One line per group, in the groups' order, so index 1 below is the group without hits.
  ASSERT_EQ(kept.hit_lines->size(), 2u);
  const chat::ListRows::HitLine& listed = (*kept.hit_lines)[0];
  EXPECT_EQ(listed.row.summary.session_id, "a");
  EXPECT_EQ(listed.title, "Parser work");
  EXPECT_EQ(listed.text, "fix the parser");
  EXPECT_EQ(listed.mark, (std::pair<size_t, size_t>{8, 14}));
  const chat::ListRows::HitLine& unlisted = (*kept.hit_lines)[1];
  // With no hit and no listed session there is nothing to build from: the summary stays empty,
  // even without the group's own id.
  EXPECT_EQ(unlisted.row.summary.session_id, "");
  EXPECT_EQ(unlisted.title, "(untitled)");
  EXPECT_EQ(unlisted.text, "");
  edit([&](HistoryState& h) {
    h.groups = {};
    ++h.revision;
  });
  chat::keep_rows(kept, history(), now + 86400);
  // Once the search is cleared the lists are empty but still there, so they can be read without a
  // null check.
  EXPECT_TRUE(kept.listed->empty());
  EXPECT_TRUE(kept.hit_lines->empty());
  // The revision and the day stay as they were, so only the language can cause the new labels.
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  chat::keep_rows(kept, history(), now + 86400);
  kelmo::i18n::set_language(kelmo::Lang::En);
  // The label is finished text stored in the row, so it stays Japanese although the language is
  // English again. The clock is still a day ahead, hence "yesterday".
  EXPECT_EQ(kept.sessions->front().label,
            kelmo::i18n::table(kelmo::Lang::Ja).ai.yesterday);
}

TEST_F(ChatRows, RowOfCountsTheDayHeadersOfTheListButNotOfTheSearch) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  edit([&](HistoryState& h) {
    // "b" and "c" are both older than seven days and share one header, so "c" has two headers and
    // two sessions above it.
    h.sessions = {session("a", kelmo_test::log_time(now)),
                  session("b", kelmo_test::log_time(now - 40 * 86400)),
                  session("c", kelmo_test::log_time(now - 41 * 86400))};
    // The groups are in another order than the sessions, so a search row cannot be right by using
    // the list's index.
    h.groups = {HitGroup{"c", {hit("c", "", "x")}}, HitGroup{"a", {hit("a", "", "x")}}};
  });
  // Today, a, Older, b, c.
  EXPECT_EQ(chat::row_of(history(), "a", now), 1u);
  EXPECT_EQ(chat::row_of(history(), "c", now), 4u);
  EXPECT_FALSE(chat::row_of(history(), "gone", now));
  edit([](HistoryState& h) { h.query = "x"; });
  // No time is passed, because search rows have no day headers for it to affect.
  EXPECT_EQ(chat::row_of(history(), "a"), 1u);
  EXPECT_EQ(chat::row_of(history(), "c"), 0u);
  // "b" is in the session list but has no group, so a search has no row for it.
  EXPECT_FALSE(chat::row_of(history(), "b"));
}

TEST_F(ChatRows, TitlesHeightsHintsAndCounters) {
  SessionSummary s = session("s", "");
  EXPECT_EQ(chat::session_title(s), "(untitled)");
  // The prompt stands in when no title is set, trimmed and with its line break and spaces
  // collapsed to fit one line.
  s.first_prompt = "  write\n the parser ";
  EXPECT_EQ(chat::session_title(s), "write the parser");
  s.title = " \n ";
  EXPECT_EQ(chat::session_title(s), "(untitled)"); // a blank title is not the prompt

  // Ten rows at most, one for an empty list, 8 px of padding.
  EXPECT_EQ(chat::list_area_height(31, false), 328.0f);
  // Three rows of 32 px and 8 px of padding make 104. The second argument selects rows of 52 px
  // instead: 1 * 52 + 8 = 60 for an empty list, and 12 rows cut to ten give 10 * 52 + 8 = 528.
  EXPECT_EQ(chat::list_area_height(3, false), 104.0f);
  EXPECT_EQ(chat::list_area_height(0, false), 40.0f);
  EXPECT_EQ(chat::list_area_height(0, true), 60.0f);
  EXPECT_EQ(chat::list_area_height(12, true), 528.0f);

  chat::RowCtx ctx{.here = {"both", "here"}, .elsewhere = {"both", "away"}};
  // No selection, and a session open nowhere, both offer to continue. One open only elsewhere can
  // just be viewed, while one open here is switched to, even if it is open elsewhere as well.
  const std::pair<std::optional<std::string>, const char*> hints[] = {
      {std::nullopt, "↩ Continue · Ctrl+↩ View only"},
      {"other", "↩ Continue · Ctrl+↩ View only"},
      {"here", "↩ Switch to it · Ctrl+↩ View only"},
      {"both", "↩ Switch to it · Ctrl+↩ View only"},
      {"away", "↩ View only"},
  };
  for (const auto& [selected, text] : hints) {
    ctx.selected = selected;
    EXPECT_EQ(chat::footer_hint(ctx), text) << selected.value_or("none");
  }

  // While matches are still being located the counts are ignored, though three are passed.
  EXPECT_EQ(chat::match_counter(true, 0, 3), "Locating…");
  // The position counts from zero and is shown from one.
  EXPECT_EQ(chat::match_counter(false, 0, 3), "1 / 3");
  EXPECT_EQ(chat::match_counter(false, 2, 3), "3 / 3");
  EXPECT_EQ(chat::match_counter(false, std::nullopt, 0), "0 matches");
}

// The parts are joined with " · ", and a part with nothing to say takes its separator with it.
TEST_F(ChatRows, TheReplayMetaJoinsTimePromptsAndBranches) {
  const int64_t then = static_cast<int64_t>(std::time(nullptr)) - 3 * 86400;
  const std::string days = kelmo::i18n::EN.common.relative_time(then);
  struct Case {
    std::string ended;
    uint32_t prompts, total;
    std::set<std::string> branches;
    std::string meta;
  };
  // Equal counts show as one number, unequal ones as "2/5". Of several branches the first in
  // sorted order is named and the rest counted. Capitals sort before small letters, so "HEAD"
  // comes first here and gives "HEAD +2"; unlike the row metadata, this text does not skip it.
  const Case cases[] = {
      {kelmo_test::log_time(then), 3, 3, {"main"}, days + " · 3 prompts · main"},
      {kelmo_test::log_time(then), 1, 1, {}, days + " · 1 prompt"},
      {"", 2, 5, {"b", "HEAD", "a"}, "2/5 prompts · HEAD +2"},
      {"", 0, 0, {"b", "a"}, "0 prompts · a +1"},
  };
  for (const Case& c : cases) {
    SessionSummary s = session("s", c.ended, c.branches);
    s.prompts = c.prompts;
    s.total_prompts = c.total;
    EXPECT_EQ(chat::session_meta(s), c.meta);
  }
}

} // namespace chat_rows_test
