// Handing a teammate's message to an agent: the choice of the agent as a table, then in the
// main window with a stand-in `claude` on PATH and a real ledger: typed into an idle agent with
// an empty prompt line, queued for a busy one, one with text typed or one without bracketed
// paste, a new session without any agent, a ledger that refuses the queued copy, the buttons of
// the message's inbox row, and the inbox following the agent tab's phase.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "claude_like.h"
#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/network/delivery.h"
#include "kelmo/views/root.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/texts.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/claude_stand_in.h"
#include "root_window.h"

namespace network_delivery_test {

namespace fs = std::filesystem;
namespace delivery = kelmo::views::network::delivery;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using kelmo_core::agent::AgentState;
using uifw::Context;

AgentState agent(std::string session, AgentPhase phase, int64_t updated,
                 fs::path workdir = "/repo/app") {
  return kelmo_test::agent_state(std::move(workdir), std::move(session), phase, updated);
}

TEST(DeliveryTarget, BusyAgentsFirstThenTheLatestNeverOneWithoutASessionOrInATemporaryWorktree) {
  struct Case {
    const char* what;
    std::vector<AgentState> agents;
    std::optional<size_t> want;
  };
  const std::vector<Case> cases = {
      {"no agent", {}, std::nullopt},
      {"working an hour ago beats idle now",
       {agent("idle", AgentPhase::Idle, 200), agent("busy", AgentPhase::Working, 100)},
       1},
      {"running a tool is busy too",
       {agent("wait", AgentPhase::Waiting, 300), agent("tool", AgentPhase::Tool, 1)},
       1},
      {"among idle ones the latest",
       {agent("a", AgentPhase::Idle, 100), agent("b", AgentPhase::Idle, 300),
        agent("c", AgentPhase::Error, 200)},
       1},
      {"equals keep the first",
       {agent("a", AgentPhase::Idle, 100), agent("b", AgentPhase::Idle, 100)},
       0},
      {"no session", {agent("", AgentPhase::Working, 500), agent("b", AgentPhase::Idle, 1)}, 1},
      {"a temporary worktree",
       {agent("t", AgentPhase::Working, 500, "/repo/app/.claude/worktrees/x"),
        agent("b", AgentPhase::Idle, 1)},
       1},
      {"only those", {agent("", AgentPhase::Idle, 5)}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(delivery::target(c.agents), c.want) << c.what;
}

class Delivery : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    fs::create_directories(stand_dir);
    std::ofstream(home / ".profile") << "PATH='" << stand_dir.string() << "':$PATH\nexport PATH\n";
    dir = repo("a");
    start(dir);
    ASSERT_TRUE(until([&] { return !project(0).worktrees.empty() && !project(0).loading; }));
    message.id = "1766200000-ann";
    message.name = "Ann";
    message.email = "ann@example.com";
    message.text = "Hold off on cart.ts until I push";
    message.sent_at = std::time(nullptr);
  }
  // The project's agents read again after a state file changed; then the teammate's message,
  // unread.
  void reload_agents(size_t count) {
    view().projects.ws->update(app(),
                               [](WorkspaceState& ws, auto& c) { ws.reload_inner(true, c); });
    ASSERT_TRUE(until([&] { return project(0).agents.size() == count && !project(0).loading; }));
    put_message();
  }
  void put_message() {
    view().projects.ws->update(app(), [&](WorkspaceState& ws, auto& c) {
      ws.team.loaded = true;
      ws.team.messages = {message};
      c.notify();
    });
  }
  void deliver() {
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.deliver_team_message(0, message, w, c);
    });
  }
  bool unread() { return !project(0).team.messages.empty(); }
  std::vector<kelmo_net::ledger::Link> tells() {
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    EXPECT_TRUE(ledger);
    auto links = ledger->recent_links(50);
    EXPECT_TRUE(links);
    return *links;
  }
  std::string lines() {
    return fs::exists(stand_dir / "lines") ? kelmo_test::read_file(stand_dir / "lines") : "";
  }
  const kelmo::views::root::WtTerminals& tabs() { return view().agents.terminals.at(dir); }
  // Claude Code in a new tab of the worktree, idle at its empty prompt.
  void open_claude() {
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.open_claude_tab(dir, true, w, c);
    });
    ASSERT_TRUE(until([&] {
      const auto& t = tabs().tabs.back();
      return t.status(app()).phase == AgentPhase::Idle &&
             kelmo::views::ai_terminal::input_box_empty(
                 t.view->read(app()).terminal().read(app()).text());
    }));
    reload_agents(1);
  }
  bool noticed(const std::string& text) {
    for (const std::string& note : notifications())
      if (note.find(text) != std::string::npos)
        return true;
    return false;
  }

  kelmo_test::ScopedEnv shell{"SHELL", "/bin/sh"};
  fs::path stand_dir = tmp / "stand-in";
  kelmo_test::ClaudeStandIn claude{stand_dir, claude_like::script()};
  fs::path dir;
  kelmo_net::team::TeamMessage message;
};

TEST_F(Delivery, ABusyAgentGetsAPendingTellAtItsNextStep) {
  kelmo_test::save_state(agent("s-busy", AgentPhase::Working, std::time(nullptr), dir));
  reload_agents(1);
  deliver();
  ASSERT_TRUE(until([&] { return !unread(); }));
  const auto links = tells();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].action, kelmo_net::ledger::LinkAction::Tell);
  EXPECT_EQ(links[0].status, kelmo_net::ledger::LinkStatus::Pending);
  EXPECT_EQ(links[0].to_session, "s-busy");
  EXPECT_EQ(links[0].from_session, "team:Ann");
  EXPECT_TRUE(links[0].question.starts_with("[kelmo] Teammate")) << links[0].question;
  EXPECT_EQ(links[0].question, kelmo_net::team::message_for_agent(message));
  EXPECT_TRUE(noticed("The AI in a will see it at its next step"));
}

TEST_F(Delivery, AnIdleAgentWithTextAtItsPromptGetsItQueuedAndAtAnEmptyPromptTypedIn) {
  open_claude();
  // Something typed at the prompt: nothing is typed over it; the message waits in the ledger.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.set_tab(kelmo::views::root::tab::kAi, c);
  });
  window_->simulate_click(window_->center_of(uifw::ElementId("ai-tab", size_t{0})));
  window_->run_until_parked();
  const auto screen = [&] {
    return tabs().tabs.back().view->read(app()).terminal().read(app()).text();
  };
  window_->simulate_keystrokes("x y");
  window_->run_until_parked();
  ASSERT_TRUE(until([&] { return screen().find("\u276F xy") != std::string::npos; }));
  deliver();
  ASSERT_TRUE(until([&] { return !unread(); }));
  EXPECT_EQ(tells().size(), 1u);
  EXPECT_TRUE(noticed("The AI in a will see it at its next step"));
  EXPECT_EQ(lines(), "");

  // The prompt emptied again: the text goes in as one bracketed paste and Enter.
  window_->simulate_keystrokes("backspace backspace");
  window_->run_until_parked();
  ASSERT_TRUE(until([&] { return kelmo::views::ai_terminal::input_box_empty(screen()); }));
  put_message();
  deliver();
  EXPECT_FALSE(unread());
  EXPECT_TRUE(noticed("Typed into the AI in a"));
  ASSERT_TRUE(until([&] { return lines().find("\x1b[201~") != std::string::npos; }));
  EXPECT_TRUE(lines().starts_with("\x1b[200~[kelmo] Teammate")) << lines();
  EXPECT_TRUE(lines().ends_with("\x1b[201~\n")) << lines();
  EXPECT_EQ(tells().size(), 1u);
}

// A program that never turned bracketed paste on could take the pasted lines as separate
// prompts: the message waits in the ledger instead.
TEST_F(Delivery, AnIdleAgentWithoutBracketedPasteGetsItQueued) {
  std::string script = claude_like::script();
  const std::string paste_on = "\\033[?2004h";
  ASSERT_NE(script.find(paste_on), std::string::npos);
  script.erase(script.find(paste_on), paste_on.size());
  const kelmo_test::ClaudeStandIn plain{stand_dir, script};
  open_claude();
  deliver();
  ASSERT_TRUE(until([&] { return !unread(); }));
  EXPECT_EQ(tells().size(), 1u);
  EXPECT_TRUE(noticed("The AI in a will see it at its next step"));
  EXPECT_EQ(lines(), "") << "nothing typed into it";
}

TEST_F(Delivery, WithoutAnAgentANewSessionStartsWithTheMessage) {
  put_message();
  deliver();
  EXPECT_FALSE(unread());
  ASSERT_EQ(tabs().tabs.size(), 1u);
  ASSERT_TRUE(until([&] { return fs::exists(stand_dir / "args"); }));
  const std::vector<std::string> args = claude.args();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), kelmo_net::team::message_for_agent(message));
  EXPECT_TRUE(noticed("Started a new AI in a with it"));
}

// The message's row in the inbox: "Hand to my AI" hands it over, "Got it" reads it without
// keeping a key; for a project closed since the row was drawn (an index past the open projects)
// both do nothing.
TEST_F(Delivery, TheMessagesRowHandsItOverOrReadsItAndAStaleProjectIndexDoesNothing) {
  kelmo_test::save_state(agent("s-busy", AgentPhase::Working, std::time(nullptr), dir));
  reload_agents(1);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.set_tab(kelmo::views::root::tab::kNetwork, c);
  });
  const std::string key = "msg|" + message.id;
  const auto first_row = [&] {
    frames(1);
    return !view().agents.net_rows.empty() && view().agents.net_rows.front().key == key;
  };
  const auto click_action = [&](const char* name) {
    window_->simulate_mouse_move(window_->center_of(uifw::ElementId("net-inbox", size_t{0})));
    frames(2);
    window_->simulate_click(window_->center_of(uifw::ElementId(name, size_t{0})));
    frames(2);
  };
  ASSERT_TRUE(until(first_row));
  click_action("net-row-msg");
  ASSERT_TRUE(until([&] { return !unread(); }));
  EXPECT_EQ(tells().size(), 1u);
  EXPECT_TRUE(noticed("The AI in a will see it at its next step"));

  put_message();
  ASSERT_TRUE(until(first_row));
  click_action("net-row-dismiss");
  EXPECT_FALSE(unread());
  EXPECT_TRUE(view().agents.net_dismissed.empty()) << "a message is read, not dismissed by key";
  EXPECT_EQ(tells().size(), 1u) << "nothing handed over";

  put_message();
  const size_t notices = notifications().size();
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.deliver_team_message(1, message, w, c);
    v.net_dismiss(key, std::pair(size_t{1}, message.id), c);
  });
  frames(2);
  EXPECT_TRUE(unread());
  EXPECT_TRUE(view().agents.net_dismissed.empty());
  EXPECT_EQ(tells().size(), 1u);
  EXPECT_EQ(notifications().size(), notices);
}

// The inbox follows the phase an agent's tab shows from one frame to the next: the agent in its
// tab starts working, and the frame that shows it lists its worktree under "Working now".
TEST_F(Delivery, TheInboxFollowsTheAgentTabsPhase) {
  open_claude();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.set_tab(kelmo::views::root::tab::kNetwork, c);
  });
  ASSERT_TRUE(until([&] {
    frames(1);
    return !view().projects.network->read(app()).nodes.empty();
  }));
  frames(2);
  const std::string busy = "busy|" + dir.string();
  const auto shows_busy = [&] {
    for (const auto& row : view().agents.net_rows)
      if (row.key == busy)
        return true;
    return false;
  };
  ASSERT_FALSE(shows_busy());
  const kelmo::views::root::AiTerminal& tab = tabs().tabs.back();
  tab.view->read(app()).terminal().update(
      app(), [](plume_term::terminal::Terminal& t, auto& tc) { t.input("w\r", tc); });
  ASSERT_TRUE(until([&] { return tab.status(app()).phase == AgentPhase::Working; }));
  frames(1);
  EXPECT_TRUE(shows_busy());
}

TEST_F(Delivery, ALedgerThatRefusesTheQueueLeavesTheMessageUnreadAndSaysWhy) {
  kelmo_test::save_state(agent("s-busy", AgentPhase::Working, std::time(nullptr), dir));
  reload_agents(1);
  // A folder where the ledger's file should be.
  const fs::path blocked = tmp / "blocked.db";
  fs::create_directories(blocked);
  kelmo_test::ScopedEnv db_here{"KELMO_DB", blocked.string()};
  deliver();
  ASSERT_TRUE(until([&] { return noticed("Couldn't leave it for the AI in a"); }))
      << ::testing::PrintToString(notifications());
  EXPECT_TRUE(unread());
}

} // namespace network_delivery_test
