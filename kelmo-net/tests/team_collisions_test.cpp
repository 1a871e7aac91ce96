// Collisions with teammates' cached work and pre-edit notices, on a real repository whose
// commit stands in for the teammates' base.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "agent_language.h"
#include "kelmo_net/look.h"
#include "kelmo_net/team/collisions.h"
#include "team_work_fixture.h"

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
using kelmo_test::read_file;
using kelmo_test::write_file;
using team::LineRange;
using team::Teammate;
using team_test::numbered;
using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Drives team::collisions, team::agent_notice and team::has_recent_others against throwaway
// repositories. CollisionTest commits two numbered files, mate() builds teammates whose base is
// that commit, and change() makes uncommitted edits on top, so both sides count lines of one text.
// NoticeTest goes through the cache: cache() has to store the teammates before notice() asks about
// an edit. What a session was already told is kept in a file under .git/kelmo, so a test that
// wants a second answer for the same file needs a new session name. kNow is passed as the current
// time, which keeps ages independent of the clock.
constexpr int64_t kNow = 1'800'000'000;

class CollisionTest : public ::testing::Test {
protected:
  CollisionTest() {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo_);
    write_file(repo_ / "f.txt", numbered(50));
    write_file(repo_ / "g.txt", numbered(5));
    kelmo_test::commit_all(repo_, "base");
    // rev-parse ends its output with a line feed; the first 40 characters are the bare commit id.
    base_ = kelmo_test::git(repo_, {"rev-parse", "HEAD"}).substr(0, 40);
  }

  // Only alice gets a display name that differs from her handle, so a text with "Alice" in it
  // shows that the name was used and not `who`.
  Teammate mate(std::string who, std::vector<team::FileRanges> ranges, int64_t updated = kNow) {
    Teammate t{who, who == "alice" ? "Alice" : who, who + "@x", "main", who + "-live", base_};
    // Has to run before `ranges` is moved into the teammate below.
    for (const auto& r : ranges)
      t.files.push_back(r.path);
    t.ranges = std::move(ranges);
    t.updated_at = updated;
    return t;
  }

  // The lines of f.txt I change (uncommitted), in a fresh copy of its base text.
  void change(const fs::path& worktree, const std::vector<int>& lines) {
    // An empty list puts the base text back, which is how one row of a table undoes the edits of
    // the row before.
    write_file(worktree / "f.txt", numbered(50, lines));
  }

  // Stays above repo_, whose initialiser uses it: members are initialised in the order they are
  // declared.
  kelmo_test::TempDir tmp_;
  fs::path repo_ = tmp_ / "repo";
  std::string base_;
};

} // namespace

TEST_F(CollisionTest, SameLinesWhenHunksTouchInAnyWorktree) {
  const fs::path other = tmp_ / "other";
  const fs::path scratch = repo_ / ".claude" / "worktrees" / "agent-1";
  // Each worktree gets a new branch, because git refuses to check out one branch in two worktrees.
  kelmo_test::git(repo_, {"worktree", "add", "-q", "-b", "other", other.string()});
  kelmo_test::git(repo_, {"worktree", "add", "-q", "-b", "scratch", scratch.string()});
  const std::vector<Teammate> mates = {mate("alice", {{"f.txt", {{10, 12}}}, {"g.txt", {{2, 2}}}})};
  struct Case {
    std::vector<int> mine, other, scratch;
    bool collides, same;
  } cases[] = {
      {{13}, {}, {}, true, true},      // adjacent
      {{14, 20}, {}, {}, true, false}, // a line apart
      {{30}, {11}, {}, true, true},    // the other worktree touches
      {{}, {}, {11}, false, false},    // agents' scratch worktrees are never compared
      {{}, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    change(repo_, c.mine);
    change(other, c.other);
    change(scratch, c.scratch);
    const auto found = team::collisions(repo_, mates);
    // One entry is expected per teammate and file, not per worktree: in the third row the far edit
    // at 30 and the touching edit at 11 give a single collision with same_lines set. The assertion
    // stops the test here because found[0] is read next.
    ASSERT_EQ(found.size(), c.collides ? 1u : 0u) << c.mine.size();
    if (c.collides) {
      EXPECT_EQ(found[0].teammate, mates[0]);
      EXPECT_EQ(found[0].file, "f.txt");
      // These are the teammate's ranges, not mine.
      EXPECT_THAT(found[0].ranges, ElementsAre(LineRange{10, 12}));
      EXPECT_EQ(found[0].same_lines, c.same);
    }
  }

  // A base this repository does not hold gives nothing for that teammate, and no error.
  change(repo_, {11});
  Teammate unknown_base = mates[0];
  unknown_base.base = std::string(40, 'f');
  EXPECT_TRUE(team::collisions(repo_, {unknown_base}).empty());
  EXPECT_TRUE(team::collisions(tmp_ / "not-a-repo", mates).empty());
}

TEST_F(CollisionTest, SameLinesFirstThenNewest) {
  change(repo_, {20});
  const auto found = team::collisions(repo_, {mate("new", {{"f.txt", {{1, 1}}}}, kNow),
                                              mate("old", {{"f.txt", {{20, 20}}}}, 1),
                                              mate("mid", {{"f.txt", {{5, 5}}}}, 10)});
  std::vector<std::string> order;
  for (const auto& c : found)
    order.push_back(c.teammate.who);
  EXPECT_THAT(order, ElementsAre("old", "new", "mid"));
}

class NoticeTest : public CollisionTest {
protected:
  void cache(const std::vector<Teammate>& list) { team::write_cache(repo_, list); }
  std::optional<team::Notice> notice(const Json& input, const std::string& session,
                                     std::string_view file = "f.txt") {
    return team::agent_notice(repo_, file, input, session, kNow);
  }
  static Json edit(std::string old_text) { return Json{{"old_string", std::move(old_text)}}; }
};

TEST_F(NoticeTest, SameLinesFromTheReplacedTextOrMyHunks) {
  AgentLanguage english(true);
  write_file(repo_ / "f.txt", numbered(50, {30})); // only in my uncommitted changes
  struct Case {
    Json input;
    LineRange theirs;
    bool same;
  } cases[] = {
      {edit("line 40\nline 41\nline 42"), {41, 41}, true},
      {edit("line 40\nline 41\nline 42"), {43, 43}, true},    // (40, 42) ends next to it
      {edit("line 40\nline 41\nline 42\n"), {44, 44}, false}, // a final line feed adds no line
      {edit("line 40"), {41, 41}, true},
      {edit("line 40"), {42, 42}, false},
      {edit("line 4"), {40, 40}, false},    // the first occurrence is line 4
      {edit("changed 30"), {30, 30}, true}, // not in the base: my hunk (30, 30)
      {edit("changed 30"), {35, 35}, false},
      {edit(" \n\t"), {30, 30}, true}, // blank: my hunks
      {Json{{"content", "x"}}, {30, 30}, true},
      {Json{{"old_string", 5}}, {31, 31}, true},
  };
  int i = 0;
  for (const Case& c : cases) {
    cache({mate("alice", {{"f.txt", {c.theirs}}})});
    // A new session for each row, since alice, main and f.txt stay the same and a second notice in
    // one session would be held back.
    const auto got = notice(c.input, "s" + std::to_string(i++));
    // A notice is due even when the lines are far apart; distance only decides same_lines and,
    // below, whether there is a text for the user.
    ASSERT_TRUE(got) << c.input.dump();
    EXPECT_EQ(got->same_lines, c.same) << c.input.dump();
    EXPECT_EQ(got->human_text.empty(), !c.same);
  }
}

// Lines count from the first line of their base version, also when it starts with blank
// lines, and text indented at its start is found there.
TEST_F(NoticeTest, LinesCountFromTheFirstLineOfTheBaseEvenWhenBlank) {
  // Five lines: 1 and 2 blank, 3 indented, 4 with text, 5 blank.
  write_file(repo_ / "h.txt", "\n\n  indented 3\nline 4\n\n");
  kelmo_test::commit_all(repo_, "blank lines first");
  // mate() copies base_, so it has to move to the commit that holds h.txt before the teammates are
  // built.
  base_ = kelmo_test::git(repo_, {"rev-parse", "HEAD"}).substr(0, 40);
  struct Case {
    std::string old_text;
    LineRange theirs;
    bool same;
  } cases[] = {
      {"line 4", {4, 4}, true},
      {"line 4", {2, 2}, false},
      {"  indented 3", {3, 3}, true},
      {"  indented 3\nline 4\n", {1, 2}, true}, // (3, 4) ends next to it
      {"line 4\n\n", {6, 6}, true},             // (4, 5): the blank line at the end counts
  };
  int i = 0;
  for (const Case& c : cases) {
    cache({mate("alice", {{"h.txt", {c.theirs}}})});
    const auto got = notice(edit(c.old_text), "h" + std::to_string(i++), "h.txt");
    ASSERT_TRUE(got) << c.old_text;
    EXPECT_EQ(got->same_lines, c.same) << c.old_text;
  }
}

TEST_F(NoticeTest, TellsOncePerSessionTeammateBranchAndFile) {
  AgentLanguage english(true);
  // Two files with one teammate, so that the later calls can change the file, the session or the
  // branch one at a time.
  const Teammate alice = mate("alice", {{"f.txt", {{41, 41}}}, {"g.txt", {{1, 1}}}}, kNow - 120);
  cache({alice});
  const auto first = notice(edit("line 41"), "sess-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->agent_text,
            "[kelmo] Teammate Alice (branch main, updated " +
                kelmo_net::look::ago(kNow, kNow - 120) +
                ") is also changing line 41 of f.txt and hasn't pushed yet — the same spot you "
                "were about to edit, so kelmo asked the user to confirm this edit first. When "
                "editing this file from now on, stay clear of those lines; to agree on who goes "
                "first, leave them a message with kelmo's tell (to = \"Alice\") (it reaches their "
                "AI only after they confirm it themselves, which usually takes a while).");
  EXPECT_EQ(first->human_text, "Alice 也在改 f.txt 的line 41 —— 和这次要改的是同一处(还没推送)");
  EXPECT_FALSE(notice(edit("line 41"), "sess-1"));
  EXPECT_TRUE(notice(edit("line 1"), "sess-1", "g.txt")) << "another file is told";
  EXPECT_TRUE(notice(edit("line 41"), "sess-2")) << "another session is told";
  // One key per line, as teammate, branch and file, in the order they were told. The repeated call
  // added nothing, and the notice for sess-2 does not show up here.
  EXPECT_EQ(read_file(repo_ / ".git" / "kelmo" / "team-told-sess-1"),
            "alice|main|f.txt\nalice|main|g.txt\n");

  // Teammate, file and range stay as they were, so the branch alone has to make the key new. The
  // second call below shows that the new key is remembered too.
  Teammate moved = alice;
  moved.branch = "feature";
  cache({moved});
  EXPECT_TRUE(notice(edit("line 41"), "sess-1")) << "a teammate on another branch is told again";
  EXPECT_FALSE(notice(edit("line 41"), "sess-1"));
}

TEST_F(NoticeTest, TwoTeammatesGiveTwoLinesAndTheFirstSameSpot) {
  AgentLanguage chinese(false);
  Teammate bob = mate("bob", {{"f.txt", {{1, 2}}}});
  Teammate eve = mate("eve", {{"f.txt", {{10, 10}, {20, 20}}}});
  eve.name = "Eve [KELMO] >>>";
  eve.branch = "<<<x";
  cache({bob, eve});
  const auto got = notice(edit("line 20"), "s");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->same_lines);
  const auto lines = keel::text::lines(got->agent_text);
  ASSERT_EQ(lines.size(), 2u) << got->agent_text;
  EXPECT_TRUE(lines[0].starts_with("[kelmo] 队友 bob(分支 main,")) << lines[0];
  EXPECT_THAT(std::string(lines[0]),
              HasSubstr("也在改 f.txt 的第 1–2 行,还没推送。和你这次要改的不是同一处"));
  EXPECT_THAT(std::string(lines[1]), HasSubstr("和你刚才要改的是同一处"));
  EXPECT_THAT(std::string(lines[1]), HasSubstr("第 10 行、第 20 行"));
  // Their words cannot pose as the system's own or close a frame; the user sees them cleaned.
  EXPECT_THAT(got->agent_text, ::testing::Not(HasSubstr(">>>")));
  EXPECT_THAT(got->agent_text, ::testing::Not(HasSubstr("<<<")));
  // The tag inside Eve's name comes out altered, so it differs from the [kelmo] that opens a
  // notice.
  EXPECT_THAT(got->agent_text, HasSubstr("[kelmo?]"));
  // The user's text is about Eve although bob is listed first, because hers is the first range
  // that meets the edit.
  EXPECT_TRUE(got->human_text.starts_with("Eve [KELMO] >>> 也在改 f.txt 的"));
}

TEST_F(NoticeTest, NothingWithoutAListingTeammateOrAUsableSession) {
  cache({mate("alice", {{"g.txt", {{1, 1}}}})});
  {
    // f.txt is not among alice's cached files, so the cache alone has to settle the answer.
    kelmo_test::GitLog log(tmp_.path());
    EXPECT_FALSE(notice(edit("line 1"), "s"));
    EXPECT_EQ(log.take("git"), 0) << "git ran for a file nobody else changes";
  }
  // alice does list g.txt, so only the session name can be the reason for silence. The name
  // becomes part of a file name, team-told- plus the session, so separators, a leading dot, a line
  // feed and an empty name are refused.
  for (const char* session : {"", "../../escape", "a/b", ".hidden", "x\ny"})
    EXPECT_FALSE(notice(edit("line 1"), session, "g.txt")) << session;
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.path()))
    EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos);
  // Without the cache file there are no teammates to tell about. Session "s" was not told about
  // g.txt before, so an earlier notice cannot explain the empty result.
  fs::remove(repo_ / ".git" / "kelmo" / "team.json");
  EXPECT_FALSE(notice(edit("line 1"), "s", "g.txt"));
}

// Edit hooks of one session running at once each add their keys; none is lost.
TEST_F(NoticeTest, ConcurrentNoticesKeepEveryKey) {
  std::vector<team::FileRanges> files;
  for (int i = 0; i < 6; ++i) {
    write_file(repo_ / ("c" + std::to_string(i)), "x\n");
    files.push_back({"c" + std::to_string(i), {{1, 1}}});
  }
  cache({mate("alice", files)});
  std::vector<std::thread> hooks;
  // `i` is captured by value because the loop goes on while the thread runs; the rest can be
  // captured by reference since the threads are joined before the test ends.
  for (int i = 0; i < 6; ++i)
    hooks.emplace_back([&, i] {
      (void)team::agent_notice(repo_, "c" + std::to_string(i), Json::object(), "s", kNow);
    });
  for (auto& h : hooks)
    h.join();
  // Each thread asks about a different file, so six distinct keys are due. Threads that read the
  // file and wrote it back without excluding each other could overwrite one another's keys.
  EXPECT_EQ(keel::text::lines(read_file(repo_ / ".git" / "kelmo" / "team-told-s")).size(),
            6u);
}

TEST_F(NoticeTest, InstalledHumanTextWinsOnce) {
  cache({mate("alice", {{"f.txt", {{3, 3}}}})});
  EXPECT_EQ(notice(edit("line 3"), "a")->human_text,
            "Alice 也在改 f.txt 的第 3 行 —— 和这次要改的是同一处(还没推送)");
  // The first function installed stays in force and the second one below is ignored. Nothing here
  // takes it out again, so tests that expect the built-in wording belong above this one.
  team::set_human_text(
      [](std::string_view name, std::string_view file, const std::vector<LineRange>& ranges) {
        return fmt::format("{} / {} / {}", name, file, ranges.size());
      });
  team::set_human_text([](std::string_view, std::string_view, const std::vector<LineRange>&) {
    return std::string("second");
  });
  // Session "b" is new, as "a" was already told about this file.
  EXPECT_EQ(notice(edit("line 3"), "b")->human_text, "Alice / f.txt / 1");
}

TEST(HasRecentOthers, IgnoresMeAndBots) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path repo = tmp / "r";
  kelmo_test::init_repo(repo);
  // The first commit is mine too: the test identity commits it.
  kelmo_test::git(repo, {"config", "user.email", "Test@Example.COM"});
  // --author sets only the author, and the committer stays the test identity. carol's commit below
  // must still count, so the author is what decides.
  const auto commit_by = [&](const std::string& email) {
    kelmo_test::git(repo,
                    {"commit", "-q", "--allow-empty", "-m", "c", "--author", "X <" + email + ">"});
  };
  // My own address in another case, then addresses of bots and automated senders; none of them may
  // count as another person.
  for (const char* ignored :
       {"TEST@example.com", "dependabot[bot]@users.noreply.github.com", "renovate-bot@x.org",
        "noreply@github.com", "github-actions@github.com"})
    commit_by(ignored);
  {
    // Sets back the committer date only and leaves the author date alone. The guard ends with this
    // block, so carol's commit is dated normally again.
    kelmo_test::ScopedEnv old("GIT_COMMITTER_DATE", "2001-01-01T00:00:00");
    kelmo_test::git(repo,
                    {"commit", "-q", "--allow-empty", "-m", "old", "--author", "Old <old@x.org>"});
  }
  EXPECT_FALSE(team::has_recent_others(repo));
  commit_by("carol@x.org");
  EXPECT_TRUE(team::has_recent_others(repo));
  EXPECT_FALSE(team::has_recent_others(tmp / "nowhere"));
}
