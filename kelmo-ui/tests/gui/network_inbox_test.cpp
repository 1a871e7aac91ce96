// The inbox's items as tables: which worktrees, links, overlaps and teammates give an item, in
// which list, with which key and title; dismissals, the needs-you order, the rows and the keys'
// steps.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo/views/network/inbox.h"

namespace network_inbox_test {

namespace fs = std::filesystem;
namespace inbox = kelmo::views::network::inbox;
using inbox::Kind;
using kelmo::state::network::ProjectNode;
using kelmo::state::network::WorktreeEntry;
using kelmo_core::agent::AgentPhase;
using kelmo_core::overlap::OverlapEntry;
using kelmo_core::overlap::OverlapKind;
using kelmo_net::ledger::Link;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;

// A fixed now makes ages exact and lets the expected keys be spelled out: an agent updated at kNow
// - 50 has 1699999950 in its key.
constexpr int64_t kNow = 1'700'000'000;

// A board of one project "app" with the worktrees named, their phases given by `phases`
// (255: no agent), and what the inbox needs beside it.
struct Board {
  std::vector<ProjectNode> nodes;
  std::vector<Link> links;
  // The two place names of a link by its id, the sender's first. They are kept apart from the
  // links, so a test can erase an entry and get a link whose places are unknown.
  inbox::LinkPlaces places;
  // The phase each worktree is shown with, apart from the one in its agent's state, so that a test
  // can make the two disagree.
  std::map<std::string, uint8_t> phases; // by worktree name
  std::vector<inbox::OpenProject> open;
  // Keys of dismissed items. They stay on the board, so a test can build, dismiss a key it got and
  // build again.
  std::set<std::string> dismissed;

  // The reference points into the worktrees vector: change the entry before the next add(), which
  // may move the elements. Without an agent the entry gets no phase, and build() then reports 255
  // for it.
  WorktreeEntry& add(const std::string& name, std::optional<AgentPhase> agent = std::nullopt,
                     int64_t updated_at = kNow - 10) {
    // The project comes with the first worktree, so a board holding only links, overlaps or team
    // data has no node at all.
    if (nodes.empty()) {
      nodes.emplace_back();
      nodes[0].project.name = "app";
      nodes[0].project.root = "/repo/app";
    }
    WorktreeEntry e;
    e.name = name;
    e.path = name == "app" ? fs::path("/repo/app") : fs::path("/repo/" + name);
    if (agent) {
      e.agent.emplace();
      e.agent->state.phase = *agent;
      e.agent->state.updated_at = updated_at;
      e.agent->state.session = "s-" + name;
      phases[name] = static_cast<uint8_t>(*agent);
    }
    nodes[0].worktrees.push_back(std::move(e));
    return nodes[0].worktrees.back();
  }
  // An empty `from` stands for the user: the link then has no from_workdir and its sender's place
  // is empty. The returned reference is good until the next link(), which may move the elements.
  Link& link(LinkAction action, LinkStatus status, int64_t age, const std::string& from,
             const std::string& to, const std::string& question = "the question") {
    Link l;
    // Ids count from 1 in the order of the calls, so the tests can name them: the second link made
    // on a board has id 2 and gives a key such as "lost|2".
    l.id = static_cast<int64_t>(links.size() + 1);
    // Tests give an age in seconds and the ledger's time is worked back from it: age 30 gives kNow
    // - 30.
    l.ts = kNow - age;
    l.action = action;
    l.status = status;
    if (!from.empty())
      l.from_workdir = "/repo/" + from;
    l.to_workdir = "/repo/" + to;
    l.question = question;
    places[l.id] = {from.empty() ? "" : "app / " + from, "app / " + to};
    links.push_back(std::move(l));
    return links.back();
  }
  // Leaves the board as it is, so a test may change a phase, a time or the dismissed keys and
  // build again to see what that does. It sets no `watched`; a test that needs one fills the
  // inputs itself.
  inbox::Inbox build() const {
    inbox::Inputs in;
    in.nodes = nodes;
    in.links = links;
    in.link_places = &places;
    // Looked up by name and not by path, so a test may move a worktree to another path after add()
    // and it keeps its phase.
    in.phase = [this](const WorktreeEntry& e) {
      const auto at = phases.find(e.name);
      return at == phases.end() ? uint8_t(255) : at->second;
    };
    in.open = open;
    in.dismissed = &dismissed;
    in.now = kNow;
    return inbox::build(in);
  }
};

// The keys in list order, so one comparison checks which items are there, how they are ordered and
// how their keys are made.
std::vector<std::string> keys(const std::vector<inbox::Item>& items) {
  std::vector<std::string> out;
  for (const inbox::Item& item : items)
    out.push_back(item.key);
  return out;
}

std::vector<std::string> titles(const std::vector<inbox::Item>& items) {
  std::vector<std::string> out;
  for (const inbox::Item& item : items)
    out.push_back(item.title);
  return out;
}

class NetworkInbox : public ::testing::Test {
protected:
  // The titles are compared as English text, so the language is set before each test whatever ran
  // earlier.
  void SetUp() override { kelmo::i18n::set_language(kelmo::Lang::En); }
};

TEST_F(NetworkInbox, WorktreesGiveItemsByTheirPhase) {
  Board b;
  b.add("app", AgentPhase::Waiting, 1'700'000'000).agent->state.detail = "";
  // Updated 50 s before "app", so its error comes first under needs_you although it was added
  // second.
  b.add("app-fix", AgentPhase::Error, kNow - 50);
  WorktreeEntry& busy = b.add("app-ui", AgentPhase::Working);
  // The image marker and the extra blanks are dropped from the title: this prompt reads "Make the
  // header sticky" there.
  busy.agent->state.prompt = "[Image #1]\n  Make the   header sticky";
  // An idle agent and a worktree without an agent are on the board to show that neither gives an
  // item in any of the three lists.
  b.add("app-idle", AgentPhase::Idle);
  b.add("app-none");
  // A tool call counts as working. The prompt holds nothing but a command tag, so the title is the
  // place alone.
  b.add("app-tool", AgentPhase::Tool).agent->state.prompt = "<command-name>/review</command-name>";
  // An agent's temporary worktree never shows.
  WorktreeEntry& temp = b.add("tmp", AgentPhase::Waiting);
  // Only the path changes; the phase is still Waiting. The item is therefore kept out because of
  // the path, not for want of a phase that asks for the user.
  temp.path = "/repo/app/.claude/worktrees/tmp";

  // Needs you, the older first.
  const inbox::Inbox got = b.build();
  EXPECT_EQ(keys(got.needs_you), (std::vector<std::string>{"err|/repo/app-fix|1699999950",
                                                           "wait|/repo/app|1700000000"}));
  EXPECT_EQ(titles(got.needs_you),
            (std::vector<std::string>{"app / app-fix: the last turn ended with an error",
                                      "app / app is waiting for you"}));
  // The two kinds are opposites here: an error can be dismissed but has no reply to go to, while a
  // waiting agent can be replied to but not dismissed.
  EXPECT_TRUE(got.needs_you[0].dismissable);
  EXPECT_FALSE(got.needs_you[1].dismissable);
  EXPECT_FALSE(got.needs_you[0].go_reply());
  EXPECT_TRUE(got.needs_you[1].go_reply());
  EXPECT_EQ(got.needs_you[1].session, "s-app");
  EXPECT_EQ(keys(got.working),
            (std::vector<std::string>{"busy|/repo/app-ui", "busy|/repo/app-tool"}));
  // The prompt's human line; a prompt without one leaves the place alone.
  EXPECT_EQ(titles(got.working),
            (std::vector<std::string>{"app / app-ui  Make the header sticky", "app / app-tool"}));
  // The working agents were updated 10 s ago, far too recently to be listed as quiet.
  EXPECT_TRUE(got.worth_look.empty());
}

TEST_F(NetworkInbox, AnAgentWhoseStateStillSaysItWorksGoesQuietAfterTenMinutes) {
  struct Case {
    const char* what;
    uint8_t shown;                       // the phase net_agent gives the worktree
    AgentPhase stored;                   // the phase the agent's state holds
    int64_t updated_at;                  // of the agent's state
    std::vector<std::string> worth_look; // titles
  };
  // Quiet starts at exactly 600 s and the minutes are rounded down: 3700 s reads 61 min and 700 s
  // reads 11 min. The stored phase must be Working or Tool while the shown one is not busy. An
  // update time of 0 means unknown and gives no item, rather than one with an enormous age.
  const std::vector<Case> cases = {
      {"working, untouched for 600 s",
       0,
       AgentPhase::Working,
       kNow - 600,
       {"app / app-q hasn't done anything for 10 min"}},
      {"a tool call for an hour",
       0,
       AgentPhase::Tool,
       kNow - 3700,
       {"app / app-q hasn't done anything for 61 min"}},
      {"599 s is not yet quiet", 0, AgentPhase::Working, kNow - 599, {}},
      {"an idle agent is just idle", 0, AgentPhase::Idle, kNow - 5000, {}},
      {"no update time", 0, AgentPhase::Working, 0, {}},
      {"a terminal tab still at work shows it busy", 1, AgentPhase::Working, kNow - 700, {}},
      {"shown without agent",
       255,
       AgentPhase::Working,
       kNow - 700,
       {"app / app-q hasn't done anything for 11 min"}},
  };
  for (const Case& c : cases) {
    Board b;
    WorktreeEntry& e = b.add("app-q", AgentPhase::Idle, c.updated_at);
    // add() made the agent idle; the stored phase is set apart from it, which gives an agent that
    // looks idle while its state still says it works.
    e.agent->stored_phase = c.stored;
    // Replaces the phase add() recorded, so the shown phase comes from the case alone.
    b.phases["app-q"] = c.shown;
    b.link(LinkAction::Ask, LinkStatus::Done, 30, "", "api"); // an answer, after it in the list
    const inbox::Inbox got = b.build();
    std::vector<std::string> want = c.worth_look;
    // The answer is expected in each case, and after the quiet item where there is one, so the
    // order of the two kinds is checked as well.
    want.push_back("The AI in app / api answered your question");
    EXPECT_EQ(titles(got.worth_look), want) << c.what;
    EXPECT_TRUE(got.needs_you.empty()) << c.what;
    // Without a quiet item the first entry is the answer, and the checks below would read the
    // wrong item.
    if (c.worth_look.empty())
      continue;
    const inbox::Item& quiet = got.worth_look[0];
    EXPECT_EQ(quiet.kind, Kind::Quiet);
    // The update time is part of the key, which is what ties a dismissal to one state of the
    // agent.
    EXPECT_EQ(quiet.key, "quiet|/repo/app-q|" + std::to_string(c.updated_at)) << c.what;
    EXPECT_EQ(quiet.path, fs::path("/repo/app-q"));
    EXPECT_EQ(quiet.session, "s-app-q");
    EXPECT_TRUE(quiet.dismissable);
    EXPECT_FALSE(quiet.needs_you);
    EXPECT_FALSE(quiet.sort_time);
    // Dismissed until the agent's state changes again.
    b.dismissed = {quiet.key};
    // One item is left, the answer: the dismissal takes away the quiet item and nothing else.
    EXPECT_EQ(b.build().worth_look.size(), 1u) << c.what;
    // Moved back and not forward: the key changes either way, but 600 s less 60 would be 540 s,
    // under the limit, and the item would stay away for another reason. The reference still holds
    // because no worktree was added since.
    e.agent->state.updated_at -= 60;
    EXPECT_EQ(b.build().worth_look.size(), 2u) << c.what;
  }
}

TEST_F(NetworkInbox, TheWatchsUpdateTimeAndSessionMakeTheKeys) {
  Board b;
  b.add("app", AgentPhase::Error, 5);
  // Filled by hand because Board::build() has no `watched` callback to set.
  inbox::Inputs in;
  in.nodes = b.nodes;
  in.links = b.links;
  in.link_places = &b.places;
  in.phase = [](const WorktreeEntry&) { return uint8_t(4); };
  // These facts win over the agent's own state: the key and sort time carry 77 and not 5, and the
  // session is not the "s-app" that add() stored.
  in.watched = [](const fs::path&) { return inbox::AgentFacts{77, "watched-session"}; };
  in.dismissed = &b.dismissed;
  in.now = kNow;
  const inbox::Inbox got = inbox::build(in);
  ASSERT_EQ(got.needs_you.size(), 1u);
  EXPECT_EQ(got.needs_you[0].key, "err|/repo/app|77");
  EXPECT_EQ(got.needs_you[0].sort_time, 77);
  EXPECT_EQ(got.needs_you[0].session, "watched-session");
}

TEST_F(NetworkInbox, LinksGiveLinesAnswersAndStuckExchangesByTheirAge) {
  struct Case {
    const char* what;
    LinkAction action;
    LinkStatus status;
    int64_t age;
    const char* from; // "" for the user
    const char* to;
    std::vector<std::string> lines;      // under the busy item of app-ui
    std::vector<std::string> worth_look; // titles
  };
  // The limits are tried on both sides. A running question is a line under its asker until 360 s,
  // then a stuck item until 3600 s. An answer to the user lasts less than 86400 s. A delivered
  // message stays under the busy worktree for less than 1200 s. A pending one shows there even at
  // 900 s, but for a worktree that isn't busy it becomes an item of its own from 600 s.
  const std::vector<Case> cases = {
      {"an agent asking for 359 s",
       LinkAction::Ask,
       LinkStatus::Running,
       359,
       "app-ui",
       "api",
       {"Asking app / api: the question"},
       {}},
      {"an agent asking for 360 s is stuck",
       LinkAction::Ask,
       LinkStatus::Running,
       360,
       "app-ui",
       "api",
       {},
       {"app / app-ui has waited 6 min for app / api to answer"}},
      {"after an hour it is gone",
       LinkAction::Ask,
       LinkStatus::Running,
       3600,
       "app-ui",
       "api",
       {},
       {}},
      {"the user's answered question",
       LinkAction::Ask,
       LinkStatus::Done,
       100,
       "",
       "api",
       {},
       {"The AI in app / api answered your question"}},
      {"a failed one too",
       LinkAction::Ask,
       LinkStatus::Failed,
       100,
       "",
       "api",
       {},
       {"The AI in app / api answered your question"}},
      {"a day old answer is gone", LinkAction::Ask, LinkStatus::Done, 86400, "", "api", {}, {}},
      {"a pending message for the busy worktree",
       LinkAction::Tell,
       LinkStatus::Pending,
       900,
       "api",
       "app-ui",
       {"app / api left it a message, not delivered yet: the question"},
       {}},
      {"a delivered one, recent",
       LinkAction::Tell,
       LinkStatus::Done,
       1199,
       "",
       "app-ui",
       {"You left it a message: the question"},
       {}},
      {"a delivered one, old", LinkAction::Tell, LinkStatus::Done, 1200, "", "app-ui", {}, {}},
      {"a pending message 599 s old elsewhere",
       LinkAction::Tell,
       LinkStatus::Pending,
       599,
       "api",
       "app-idle",
       {},
       {}},
      {"at 600 s it shows",
       LinkAction::Tell,
       LinkStatus::Pending,
       600,
       "api",
       "app-idle",
       {},
       {"app / api left app / app-idle a message, not delivered yet: the question"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new board for each case, so the one link under test accounts for all the lines and
    // worth-a-look titles.
    Board b;
    b.add("app-ui", AgentPhase::Working);
    // A receiver that isn't busy has no item to hang a line under, which is why an old pending
    // message to it lands in worth_look.
    b.add("app-idle", AgentPhase::Idle);
    b.link(c.action, c.status, c.age, c.from, c.to);
    const inbox::Inbox got = b.build();
    ASSERT_EQ(got.working.size(), 1u);
    EXPECT_EQ(got.working[0].lines, c.lines);
    EXPECT_EQ(titles(got.worth_look), c.worth_look);
  }
}

// What the ledger holds is whatever agents wrote: empty and huge texts, and links whose ends no
// longer name a place, still give their rows.
TEST_F(NetworkInbox, EmptyHugeAndPlacelessLinksStillGiveTheirRows) {
  // The first line alone is far over the limit. In a row the text is cut to 60 characters and an
  // ellipsis, and the second line is left out.
  const std::string huge = std::string(200'000, 'x') + "\nsecond line";
  Board b;
  b.add("app-ui", AgentPhase::Working);
  b.link(LinkAction::Tell, LinkStatus::Pending, 900, "api", "app-ui", "");
  b.link(LinkAction::Ask, LinkStatus::Running, 10, "app-ui", "api", huge);
  // The answer is set through the returned reference at once, before the next link() can move it.
  // This is link 3, and the one below is link 4.
  b.link(LinkAction::Ask, LinkStatus::Done, 30, "", "api", "").answer = huge;
  b.link(LinkAction::Ask, LinkStatus::Done, 40, "", "api", huge).answer = "";
  // Its places gone from the state: the titles keep their words around empty places.
  b.link(LinkAction::Tell, LinkStatus::Pending, 700, "api", "app-idle");
  // Link 5 is the pending message just added. With both names empty its title starts with a blank
  // and has two blanks in the middle, yet the row still appears.
  b.places.erase(5);
  const inbox::Inbox got = b.build();

  ASSERT_EQ(got.working.size(), 1u);
  const std::vector<std::string>& lines = got.working[0].lines;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "app / api left it a message, not delivered yet: ");
  EXPECT_EQ(lines[1], "Asking app / api: " + std::string(60, 'x') + "…");

  EXPECT_EQ(titles(got.worth_look),
            (std::vector<std::string>{"The AI in app / api answered your question",
                                      "The AI in app / api answered your question",
                                      " left  a message, not delivered yet: the question"}));
  EXPECT_EQ(got.worth_look[0].answer, std::pair(int64_t(3), huge)) << "the answer is kept whole";
  EXPECT_EQ(got.worth_look[1].answer, std::pair(int64_t(4), std::string()));
  EXPECT_EQ(got.worth_look[2].key, "tell|5");
  // One working item and three worth a look; none is dropped for having empty or huge text.
  EXPECT_EQ(inbox::rows(got).size(), 4u);
}

TEST_F(NetworkInbox, AnAnswerCarriesItsLinkAndALostQuestionItsAsker) {
  // No worktree is added, so both items come from the links and their place names alone.
  Board b;
  b.link(LinkAction::Ask, LinkStatus::Done, 30, "", "api").answer = "42";
  b.link(LinkAction::Ask, LinkStatus::Running, 400, "app-ui", "api");
  const inbox::Inbox got = b.build();
  ASSERT_EQ(got.worth_look.size(), 2u);
  EXPECT_EQ(got.worth_look[0].key, "ans|1");
  EXPECT_EQ(got.worth_look[0].answer, std::pair(int64_t(1), std::string("42")));
  EXPECT_EQ(got.worth_look[0].sort_time, kNow - 30);
  // An answer has no worktree to open, while the lost question below points at the one that asked.
  EXPECT_FALSE(got.worth_look[0].path);
  EXPECT_EQ(got.worth_look[1].key, "lost|2");
  EXPECT_EQ(got.worth_look[1].path, fs::path("/repo/app-ui"));
}

TEST_F(NetworkInbox, OverlapGroupsShowTheThreeLargestAndCountTheRest) {
  Board b;
  // Five groups of 1, 4, 2, 4 and 3 files, each between another pair of worktrees; a file
  // committed on one side never counts.
  std::vector<OverlapEntry> overlaps;
  const std::vector<size_t> sizes = {1, 4, 2, 4, 3};
  // Each file is its own entry, and entries with the same pair of worktrees make one group. "main"
  // is given second here but comes first in the keys and titles.
  for (size_t g = 0; g < sizes.size(); ++g)
    for (size_t f = 0; f < sizes[g]; ++f)
      overlaps.push_back(OverlapEntry{
          .path = "g" + std::to_string(g) + "/f" + std::to_string(f),
          .parties = {{.name = "wt-" + std::to_string(g), .branch = "b", .committed = false},
                      {.name = "main", .branch = "main", .committed = false}},
          .kind = OverlapKind::DirtyDirty});
  // This shares its pair with the one-file group. Were it counted, that group would hold two
  // files, and its title at the end of the test could not read as a single file.
  overlaps.push_back(
      OverlapEntry{.path = "other",
                   .parties = {{.name = "wt-0", .branch = "b", .committed = true},
                               {.name = "main", .branch = "main", .committed = false}},
                   .kind = OverlapKind::DirtyCommitted});
  b.open.push_back({.name = "app", .root = "/repo/app", .overlaps = overlaps, .team = nullptr});
  inbox::Inbox got = b.build();
  // The largest groups come first, and the two groups of 4 keep the order they were given in: wt-1
  // before wt-3.
  EXPECT_EQ(keys(got.worth_look),
            (std::vector<std::string>{"ovg|/repo/app|app / main, app / wt-1|4|DirtyDirty",
                                      "ovg|/repo/app|app / main, app / wt-3|4|DirtyDirty",
                                      "ovg|/repo/app|app / main, app / wt-4|3|DirtyDirty"}));
  EXPECT_EQ(
      got.worth_look[0].title,
      "g1/f0 and 3 more files were changed in app / main, app / wt-1 (neither has committed)");
  // Five groups less the three shown: those of 2 files and of 1 file.
  EXPECT_EQ(got.more_groups, 2u);
  ASSERT_TRUE(got.worth_look[0].overlap);
  EXPECT_EQ(got.worth_look[0].overlap->second.path, "g1/f0");

  // Dismissed groups make room for the next ones; a one-file group reads so.
  b.dismissed.insert(got.worth_look[0].key);
  // With both groups of 4 dismissed, those of 3, 2 and 1 files remain. They fill the three places
  // exactly, so more_groups drops to 0.
  b.dismissed.insert(got.worth_look[1].key);
  got = b.build();
  ASSERT_EQ(got.worth_look.size(), 3u);
  EXPECT_EQ(
      got.worth_look[1].title,
      "g2/f0 and 1 more files were changed in app / main, app / wt-2 (neither has committed)");
  EXPECT_EQ(got.worth_look[2].title,
            "g0/f0 was changed in app / main, app / wt-0 (neither has committed)");
  EXPECT_EQ(got.more_groups, 0u);
}

TEST_F(NetworkInbox, TeammatesCollisionsAndMessages) {
  Board b;
  // The board keeps only a pointer to this, so it has to outlive the calls to build().
  kelmo::state::team::TeamView team;
  team.loaded = true;
  kelmo_net::team::Collision same;
  same.teammate.who = "ann";
  same.teammate.name = "Ann";
  same.teammate.branch = "feat/x";
  same.teammate.updated_at = kNow - 100;
  same.file = "src/a.rs";
  // Four ranges, one more than the title spells out: the last is replaced by an ellipsis. A range
  // with equal ends, such as 3 to 3, reads as a single line.
  same.ranges = {{3, 3}, {10, 12}, {20, 25}, {40, 41}};
  same.same_lines = true;
  kelmo_net::team::Collision fresh = same;
  fresh.file = "src/new.rs";
  fresh.ranges = {{0, 0}};
  kelmo_net::team::Collision other = same;
  other.file = "src/b.rs";
  // This flag picks the list: the same lines need the user, another part of the file is only worth
  // a look. It also ends the key, so the two cases are dismissed separately.
  other.same_lines = false;
  team.collisions = {same, fresh, other};
  kelmo_net::team::TeamMessage message;
  message.id = "1700-abc";
  message.name = "Bob";
  message.email = "bob@example.com";
  message.text = "Please look at the parser.\nIt breaks on tabs.";
  // Later than the collisions' kNow - 100, so the message comes last under needs_you.
  message.sent_at = kNow - 5;
  team.messages = {message};
  b.open.push_back({.name = "app", .root = "/repo/app", .overlaps = {}, .team = &team});

  const inbox::Inbox got = b.build();
  EXPECT_EQ(titles(got.needs_you),
            (std::vector<std::string>{
                "Ann is also changing src/a.rs (line 3, lines 10–12, lines 20–25, …) — the same "
                "place you're changing, not pushed yet",
                "Ann is also changing src/new.rs (new file) — the same place you're changing, not "
                "pushed yet",
                "Bob <bob@example.com> left you a message: Please look at the parser.\nIt breaks "
                "on tabs."}));
  EXPECT_EQ(got.needs_you[0].key, "team|ann|feat/x|src/a.rs|true");
  EXPECT_EQ(got.needs_you[2].key, "msg|1700-abc");
  ASSERT_TRUE(got.needs_you[2].message);
  // The first half is the project's index among the open ones, the second identifies the message
  // within it.
  EXPECT_EQ(got.needs_you[2].message->first, 0u);
  EXPECT_EQ(keys(got.worth_look), (std::vector<std::string>{"team|ann|feat/x|src/b.rs|false"}));
  EXPECT_EQ(got.worth_look[0].title,
            "Ann is also changing src/b.rs — a different part from yours, not pushed yet");
}

TEST_F(NetworkInbox, NeedsYouIsOldestFirstAndDismissalsSpareTheWorkingList) {
  Board b;
  b.add("a", AgentPhase::Error, 300);
  b.add("b", AgentPhase::Waiting, 0); // no time: last
  b.add("c", AgentPhase::Error, 100);
  b.add("d", AgentPhase::Working);
  EXPECT_EQ(keys(b.build().needs_you),
            (std::vector<std::string>{"err|/repo/c|100", "err|/repo/a|300", "wait|/repo/b|0"}));
  // The key of the working item is put in as well, to show that it has no effect there.
  b.dismissed = {"err|/repo/c|100", "busy|/repo/d"};
  const inbox::Inbox got = b.build();
  EXPECT_EQ(keys(got.needs_you), (std::vector<std::string>{"err|/repo/a|300", "wait|/repo/b|0"}));
  EXPECT_EQ(keys(got.working), (std::vector<std::string>{"busy|/repo/d"}));
  // A new update time brings a dismissed error back.
  b.nodes[0].worktrees[2].agent->state.updated_at = 101;
  // The third worktree is "c". Its key now ends in 101, which the dismissed key ending in 100 no
  // longer matches, so all three items are back.
  EXPECT_EQ(b.build().needs_you.size(), 3u);
}

TEST_F(NetworkInbox, RowsFollowTheDisplayOrder) {
  Board b;
  kelmo::state::team::TeamView team;
  kelmo_net::team::TeamMessage message;
  message.id = "m1";
  message.sent_at = kNow;
  team.messages = {message};
  b.open.push_back({.name = "app", .root = "/repo/app", .overlaps = {}, .team = &team});
  b.add("app-ui", AgentPhase::Working);
  b.link(LinkAction::Ask, LinkStatus::Done, 30, "", "api");
  const inbox::Inbox got = b.build();
  const std::vector<kelmo::views::network::NetRow> rows = inbox::rows(got);
  // One row from each list, in the order needs_you, worth_look, working.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "msg|m1");
  EXPECT_EQ(rows[0].team_message, std::pair(size_t(0), std::string("m1")));
  EXPECT_TRUE(rows[0].dismissable);
  // The answer's row carries its link's id to open and close it, and no folder to go to.
  EXPECT_EQ(rows[1].toggle, 1);
  EXPECT_FALSE(rows[1].workdir);
  EXPECT_EQ(rows[2].workdir, "/repo/app-ui");
  EXPECT_EQ(rows[2].session, "s-app-ui");
  EXPECT_FALSE(rows[2].dismissable);
  // Compared by address: a row's index leads to the very item in its list, not to a copy. Index 2
  // passes over one item in each of the two lists before it.
  EXPECT_EQ(&got.at(2), &got.working[0]);
}

TEST_F(NetworkInbox, UpAndDownStayInsideTheRows) {
  const std::vector<kelmo::views::network::NetRow> rows = {
      {.key = "a"}, {.key = "b"}, {.key = "c"}};
  struct Case {
    std::optional<std::string> selected;
    bool down;
    std::optional<size_t> want;
  };
  // Without a selection, or with one whose row is gone, both keys' steps start from row 0 as far
  // as tried here. At either end the selection stays put: down from "c" gives 2 again and up from
  // "a" gives 0.
  const std::vector<Case> cases = {
      {std::nullopt, true, 0}, {std::nullopt, false, 0}, {"a", true, 1},    {"c", true, 2},
      {"a", false, 0},         {"c", false, 1},          {"gone", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.value_or("none") + (c.down ? " down" : " up"));
    EXPECT_EQ(inbox::step(rows, c.selected, c.down), c.want);
  }
  // With no rows there is no index to give, even though a key is still selected.
  EXPECT_EQ(inbox::step({}, std::string("a"), true), std::nullopt);
}

} // namespace network_inbox_test
