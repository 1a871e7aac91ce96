// The network tab's inbox in the main window, over a real ledger and two real repositories: an
// agent waiting (through the real `kelmo agent-event`), one stopped on an error, the user's
// answered question, a message left for the waiting agent and a file both worktrees of a project
// change; the rows as drawn, "Got it", the keys, Compare, the empty state and the map toggle.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/root.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/agents.h"
#include "kit_scene.h"
#include "root_window.h"
#include "run_kelmo.h"

namespace network_tab_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;
using uifw::Context;
using uifw::ElementId;

class NetworkTab : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    app_repo = repo("app");
    web = repo("web");
    feat = fs::canonical(tmp.path()) / "app-feat";
    kelmo_test::git(app_repo, {"worktree", "add", "-q", "-b", "feat", feat.string()});
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    ASSERT_TRUE(ledger) << ledger.error().to_string();
    for (const fs::path& root : {app_repo, web})
      ASSERT_TRUE(ledger->upsert_project(root));
  }

  // One hook event of Claude Code in `cwd`, through the real hook handler.
  void hook(const std::string& name, const std::string& session, const fs::path& cwd,
            nlohmann::json extra = nlohmann::json::object()) {
    extra["hook_event_name"] = name;
    extra["session_id"] = session;
    extra["cwd"] = cwd.string();
    const auto ran = kelmo_test::kelmo({"agent-event", "--agent", "claude"},
                                       {{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()}},
                                       extra.dump(), home.path(), cwd.string());
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  int64_t link(LinkAction action, LinkStatus status, const fs::path& from, const fs::path& to,
               const std::string& question, const std::string& answer = {}) {
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    auto id = ledger->start_link({.from_session = from.empty() ? "" : "s-web",
                                  .from_workdir = from,
                                  .action = action,
                                  .to_session = "s-app",
                                  .to_workdir = to,
                                  .question = question,
                                  .status = status});
    EXPECT_TRUE(id) << id.error().to_string();
    if (!answer.empty()) {
      EXPECT_TRUE(ledger->finish_link(*id, status, answer, 10, 0.0, ""));
    }
    return *id;
  }

  // Opens the window on the app project and the web one, on the network tab.
  void open_tab() {
    start(app_repo);
    ASSERT_TRUE(until([&] { return !project(0).worktrees.empty() && !project(0).loading; }));
    open(web);
    ASSERT_TRUE(until([&] { return view().projects.projects.size() == 2 && !project(1).loading; }));
    update([](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.set_tab(kelmo::views::root::tab::kNetwork, c);
    });
    // The agent watch's first scan, 2 s after the window opened.
    for (int i = 0; i < 5; ++i) {
      t_.advance_clock(500ms);
      window_->run_until_parked();
    }
    ASSERT_TRUE(until([&] { return view().agents.watch_primed; }));
  }
  const kelmo::state::network::NetworkState& network() {
    return view().projects.network->read(app());
  }
  std::vector<std::string> row_keys() {
    std::vector<std::string> out;
    for (const auto& row : view().agents.net_rows)
      out.push_back(row.key);
    return out;
  }
  // A click on the action `name` of row `row`, with the pointer over the row first.
  void click_action(const char* name, size_t row) {
    window_->simulate_mouse_move(window_->center_of(ElementId("net-inbox", row)));
    frames(2);
    window_->simulate_click(window_->center_of(ElementId(name, row)));
    frames(2);
  }

  fs::path app_repo, web, feat;
};

TEST_F(NetworkTab, TheInboxListsWhatNeedsTheUserAndActsOnIt) {
  const int64_t now = std::time(nullptr);
  // README.md changed in both worktrees of app, neither committed.
  kelmo_test::write_file(app_repo / "README.md", "mine\n");
  kelmo_test::write_file(feat / "README.md", "theirs\n");
  hook("UserPromptSubmit", "s-app", app_repo, {{"prompt", "fix the build"}});
  hook("Notification", "s-app", app_repo, {{"message", "Claude is waiting for your input"}});
  kelmo_test::save_state(kelmo_test::agent_state(web, "s-web", AgentPhase::Error, now - 30));
  link(LinkAction::Ask, LinkStatus::Done, {}, web, "What does the parser do?", "It reads tabs.");
  link(LinkAction::Tell, LinkStatus::Pending, web, app_repo, "Rebase onto main first");
  open_tab();
  ASSERT_TRUE(until([&] {
    frames(1);
    return network().nodes.size() == 2 && network().links.size() == 2 &&
           view().agents.net_rows.size() == 4;
  })) << ::testing::PrintToString(row_keys());

  // The waiting agent and the failed one (older first), then the answer and the overlap group.
  const std::vector<std::string> keys = row_keys();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0], "err|" + web.string() + "|" + std::to_string(now - 30));
  EXPECT_TRUE(keys[1].starts_with("wait|" + app_repo.string() + "|")) << keys[1];
  EXPECT_TRUE(keys[2].starts_with("ans|")) << keys[2];
  EXPECT_EQ(keys[3], "ovg|" + app_repo.string() + "|app / app, app / app-feat|1|DirtyDirty");
  EXPECT_TRUE(shows_text(*window_, ElementId("net-row-title", 0),
                         "web / web: the last turn ended with an error"));
  EXPECT_TRUE(
      shows_text(*window_, ElementId("net-row-title", 1),
                 "app / app: " + kelmo::i18n::agent_detail("Claude is waiting for your input")));
  // The message left for the waiting agent is a line of its row.
  EXPECT_TRUE(drawn(ElementId("net-row-line", 1000)));
  const auto items = view().net_inbox_items(app());
  ASSERT_EQ(items.needs_you.size(), 2u);
  EXPECT_EQ(items.needs_you[1].lines,
            std::vector<std::string>{
                "web / web left it a message, not delivered yet: Rebase onto main first"});
  const size_t count = view().inbox_count(app());

  // "Got it" on the failed agent: gone at once, and counted no more.
  click_action("net-row-dismiss", 0);
  EXPECT_EQ(row_keys().size(), 3u);
  EXPECT_TRUE(row_keys()[0].starts_with("wait|"));
  EXPECT_EQ(view().inbox_count(app()), count - 1);

  // The answer opens under its row on a click and closes on the next.
  window_->simulate_click(window_->center_of(ElementId("net-inbox", 1)));
  frames(2);
  EXPECT_TRUE(shows_text(*window_, ElementId("net-answer", 1), "It reads tabs."));
  window_->simulate_click(window_->center_of(ElementId("net-inbox", 1)));
  frames(2);
  EXPECT_FALSE(drawn(ElementId("net-answer", 1)));

  // Up and Down stay inside the rows; Enter on the waiting agent goes to its agent tab.
  update([](RootView& v, uifw::Window& w, Context<RootView>&) { w.focus(v.inbox_focus); });
  window_->simulate_keystrokes("down down down down up up up");
  frames(1);
  EXPECT_EQ(view().agents.inbox_sel, row_keys()[0]);
  window_->simulate_keystrokes("backspace");
  frames(1);
  EXPECT_EQ(row_keys().size(), 3u) << "a waiting agent is not dismissed";
  window_->simulate_keystrokes("enter");
  frames(2);
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kAi);
  EXPECT_EQ(view().projects.active_project, 0u);
}

TEST_F(NetworkTab, CompareOnAnOverlapOpensThePairDiffOfItsFile) {
  kelmo_test::write_file(app_repo / "README.md", "mine\n");
  kelmo_test::write_file(feat / "README.md", "theirs\n");
  open_tab();
  ASSERT_TRUE(until([&] {
    frames(1);
    return view().agents.net_rows.size() == 1;
  }));
  // The group belongs to app; the web project is the active one.
  ASSERT_EQ(view().projects.active_project, 1u);
  click_action("net-row-cmp", 0);
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kDiff);
  EXPECT_EQ(view().projects.active_project, 0u);
  ASSERT_TRUE(until([&] {
    const WorkspaceState& ws = project(0);
    return !ws.diff_computing && !ws.diff_files.empty();
  }));
  EXPECT_EQ(project(0).diff_files[0].path, "README.md");
  ASSERT_TRUE(project(0).diff_selected_file);
  EXPECT_EQ(project(0).diff_files[*project(0).diff_selected_file].path, "README.md");
}

TEST_F(NetworkTab, NothingWaitingShowsTheEmptyStateAndTheToggleOpensTheMap) {
  open_tab();
  ASSERT_TRUE(until([&] {
    frames(1);
    return network().nodes.size() == 2;
  }));
  frames(2);
  // Claude Code not connected: the plug and the connect button.
  EXPECT_TRUE(drawn(ElementId("net-connect")));
  EXPECT_FALSE(drawn(ElementId("net-board")));
  EXPECT_TRUE(drawn(ElementId("net-inbox-scroll")));
  window_->simulate_click(window_->center_of(ElementId("net-graph-toggle")));
  frames(3);
  EXPECT_TRUE(view().agents.map_open);
  ASSERT_TRUE(drawn(ElementId("net-board")));
  EXPECT_GE(bounds(ElementId("net-board"))->size.height.value, 320.0f);
  EXPECT_TRUE(drawn(ElementId("net-card", 0)));
  window_->simulate_click(window_->center_of(ElementId("net-graph-toggle")));
  frames(3);
  EXPECT_FALSE(drawn(ElementId("net-board")));

  // Connected: "All good" and the way to the agent page.
  app().update_global<kelmo::views::claude_section::ClaudeState>(
      [](kelmo::views::claude_section::ClaudeState& s, uifw::App&) {
        s.status.emplace();
        s.status->installed = true;
      });
  update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  frames(2);
  ASSERT_TRUE(drawn(ElementId("net-go-ai")));
  window_->simulate_click(window_->center_of(ElementId("net-go-ai")));
  frames(2);
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kAi);
}

} // namespace network_tab_test
