// The main area and the right panel of the main window on the test platform: which tabs show the
// panel, the turn list's share of it, the file tree's one reveal per opened file, the agent
// pane's terminal states and the seen marking of a visible agent.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "kit_scene.h"
#include "root_window.h"
#include "uifw/scene.h"

namespace root_main_area_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
namespace tab = kelmo::views::root::tab;

class MainArea : public kelmo_test::RootWindow {
protected:
  void open_project(const fs::path& dir) {
    start();
    open(dir);
    ASSERT_TRUE(
        until([&] { return !project(0).worktrees.empty() && project(0).file_tree_loaded; }));
  }
  void on_tab(kelmo::views::root::ActiveTab t) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(t, c); });
  }
  void frame() {
    update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  }
  std::optional<uifw::Bounds<uifw::Pixels>> bounds(const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  bool shows(const ElementId& id, const std::string& text) {
    return shows_text(*window_, id, text);
  }
};

TEST(TurnListRoom, TheTurnsTakeWhatTheChangesLeave) {
  struct Case {
    float panel, changes, room;
  };
  const Case cases[] = {
      {600, 500, 242}, // the changes capped at 55 %: max(600 - 330, 160) - 28
      {600, 100, 472}, // 600 - 100 - 28
      {300, 250, 132}, // at least 160 before the header
      {0, 0, 292},     // not measured yet
      {28, 10, 292},   // nothing beyond the header measured
      {1000, 0, 972},  // no changes
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(RootView::turn_list_room(c.panel, c.changes), c.room)
        << c.panel << " " << c.changes;
}

TEST_F(MainArea, TheRightPanelShowsOnTheAgentAndFileTabsOnly) {
  open_project(repo("a"));
  const std::pair<kelmo::views::root::ActiveTab, bool> cases[] = {
      {tab::kGraph, false},   {tab::kDiff, false}, {tab::kSnapshot, false},
      {tab::kNetwork, false}, {tab::kAi, true},    {tab::kFile, true},
  };
  for (const auto& [t, shown] : cases) {
    on_tab(t);
    EXPECT_EQ(bounds(ElementId("right-panel")).has_value(), shown) << int(t);
  }
  // Its tabs switch the body; its collapse button slides it shut.
  on_tab(tab::kAi);
  window_->simulate_click(window_->center_of(ElementId("right-tab-changes")));
  EXPECT_TRUE(view().panels.right_tab_changes);
  EXPECT_TRUE(bounds(ElementId("right-changes")));
  window_->simulate_click(window_->center_of(ElementId("right-tab-files")));
  EXPECT_FALSE(view().panels.right_tab_changes);
  EXPECT_TRUE(bounds(ElementId("file-tree")));
  window_->simulate_click(window_->center_of(ElementId("files-collapse")));
  EXPECT_FALSE(view().panels.files_panel.open);
}

TEST_F(MainArea, TheTurnListIsSizedByWhatIsMeasured) {
  open_project(repo("a"));
  on_tab(tab::kAi);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.show_right_tab(true, c); });
  const auto turn_box = [&] { return bounds(ElementId("turn-list-box"))->size.height.value; };
  const auto panel = [&] { return bounds(ElementId("right-changes"))->size.height.value; };
  ASSERT_TRUE(bounds(ElementId("turn-list-box")));
  // Both heights are measured on the first frames.
  EXPECT_NEAR(*view().panels.panel_height, panel(), 0.5f);
  // Expanded, the list fills the rest of the panel.
  EXPECT_NEAR(turn_box(), panel() - *view().panels.changes_height, 1.0f);

  // Halfway through expanding: half the room plus the header.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.turn_list.position = 0.5f;
    c.notify();
  });
  const float room =
      RootView::turn_list_room(*view().panels.panel_height, *view().panels.changes_height);
  EXPECT_NEAR(turn_box(), 0.5f * room + 28.0f, 0.5f);
  // Collapsed: the header alone.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.turns_collapsed = true;
    v.panels.turn_list.position = 0.0f;
    c.notify();
  });
  EXPECT_NEAR(turn_box(), 28.0f, 0.5f);
}

TEST_F(MainArea, TheFileTreeScrollsToANewlyOpenedFileOnce) {
  const fs::path dir = repo("tree");
  for (int i = 0; i < 120; ++i)
    kelmo_test::write_file(dir / "src" / fmt::format("f{:03}.txt", i), "x\n");
  kelmo_test::commit_all(dir, "files");
  open_project(dir);
  ASSERT_TRUE(until([&] { return project(0).file_tree.size() > 120; }));
  on_tab(tab::kAi);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.show_right_tab(false, c); });
  const auto shows = [&](const std::string& name) {
    const std::vector<kelmo_core::filetree::FileNode>& nodes = project(0).file_tree;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].path == name)
        return view().scrolls.file_tree.visible_range().contains(i);
    return false;
  };
  const auto open_file = [&](const std::string& path) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.projects.ws->update(c, [&](auto& w, auto& wc) { w.open_file_as(path, false, wc); });
    });
    frame();
  };
  ASSERT_FALSE(shows("src/f110.txt"));
  open_file("src/f110.txt");
  EXPECT_TRUE(shows("src/f110.txt"));

  // Scrolled back to the top, it stays there.
  window_->simulate_scroll_wheel(window_->center_of(ElementId("file-tree")),
                                 uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(5000)}));
  frame();
  EXPECT_FALSE(shows("src/f110.txt"));
  EXPECT_TRUE(shows("src/f000.txt"));
  // Another file is brought into view.
  open_file("src/f090.txt");
  EXPECT_TRUE(shows("src/f090.txt"));
}

TEST_F(MainArea, AnAgentTabShowsItsTerminalAndOnceItEndsOffersAnother) {
  open_project(repo("a"));
  const fs::path dir = project(0).worktrees.at(0).path;
  on_tab(tab::kAi);
  EXPECT_FALSE(bounds(ElementId("ai-terminal"))); // no tabs: the start page
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.push_terminal(dir, dir, "/bin/sh", {"-c", "exit 0"}, true, "shell", w, c);
  });
  ASSERT_TRUE(until([&] {
    const auto& tab = view().agents.terminals.at(dir).tabs.front();
    return tab.view->read(app()).terminal().read(app()).exit_status().has_value();
  }));
  frame();
  EXPECT_TRUE(shows(ElementId("ai-term-exit-text"), "Terminal exited (code 0)"));
  EXPECT_TRUE(shows(ElementId("ai-term-reopen"), "Reopen"));
  // "Reopen" replaces the ended tab by a fresh one.
  kelmo_test::ScopedEnv shell{"SHELL", "/bin/true"};
  const std::string ended = view().agents.terminals.at(dir).tabs.front().tab_id();
  window_->simulate_click(window_->center_of(ElementId("ai-term-reopen")));
  EXPECT_EQ(view().agents.terminals.at(dir).tabs.size(), 1u);
  EXPECT_NE(view().agents.terminals.at(dir).tabs.front().tab_id(), ended);
  EXPECT_EQ(view().agents.terminals.at(dir).tabs.front().label, "claude");
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "shell", w, c);
  });

  // A program that cannot start leaves a tab saying why.
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.push_terminal(dir, dir / "missing", "/bin/sh", {}, false, "shell", w, c);
  });
  const auto& shown = view().agents.terminals.at(dir);
  EXPECT_EQ(shown.tabs.size(), 2u);
  ASSERT_TRUE(shown.tabs.at(1).failed);
  EXPECT_TRUE(shows(ElementId("ai-terminal"), *shown.tabs.at(1).failed));

  // While a conversation is being looked up, it says so.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.history->update(c, [](auto& h, auto& hc) {
      h.pending_open = "s1";
      hc.notify();
    });
  });
  EXPECT_TRUE(shows(ElementId("ai-opening"), "Opening its conversation…"));
}

TEST_F(MainArea, AVisibleAgentIsMarkedSeenAtMostEveryTwoSeconds) {
  open_project(repo("a"));
  const fs::path dir = project(0).worktrees.at(0).path;
  on_tab(tab::kAi);
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "claude", w, c);
  });
  const std::string tab_id = view().agents.terminals.at(dir).tabs.front().tab_id();
  // The agent in the tab asks for the user.
  const auto waits = [&] {
    kelmo_core::agent::AgentState state = kelmo_test::agent_state(
        dir, "s-wait", AgentPhase::Waiting, static_cast<int64_t>(std::time(nullptr)),
        "Claude is waiting for your input");
    state.tab = tab_id;
    kelmo_test::save_state(state);
  };
  const auto phase = [&] {
    for (const auto& s : kelmo_core::agent::load_sessions(kelmo_test::git_common_dir(dir)))
      if (s.session == "s-wait")
        return s.phase;
    return AgentPhase::Error;
  };
  const auto active = [&](bool on) {
    window_->update([&](uifw::Window& w, App& cx) { w.set_window_active(on, cx); });
    frame();
  };

  // Not while the window is inactive.
  active(false);
  waits();
  frame();
  EXPECT_EQ(phase(), AgentPhase::Waiting);
  // At once when it becomes active; again only once 2 s have passed.
  active(true);
  EXPECT_EQ(phase(), AgentPhase::Idle);
  waits();
  t_.advance_clock(1500ms);
  frame();
  EXPECT_EQ(phase(), AgentPhase::Waiting);
  t_.advance_clock(500ms);
  frame();
  EXPECT_EQ(phase(), AgentPhase::Idle);
  // Not while the history modal is open.
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) { v.open_history_modal(w, c); });
  waits();
  t_.advance_clock(3s);
  frame();
  EXPECT_EQ(phase(), AgentPhase::Waiting);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.close_history_modal(c); });
  EXPECT_EQ(phase(), AgentPhase::Idle);
}

TEST_F(MainArea, ClearingTheGraphFilterReloadsOnlyWhenBranchesWereChosen) {
  const fs::path dir = repo("a");
  kelmo_test::git(dir, {"branch", "side"});
  open_project(dir);
  on_tab(tab::kGraph);
  const auto type_branch_search = [&] {
    update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.fields.branch_search_input->update(
          c, [&](auto& f, auto& fc) { f.replace_text("sid", w, fc); });
    });
  };
  const auto clear = [&] {
    update([](RootView& v, uifw::Window& w, Context<RootView>& c) { v.clear_graph_filter(w, c); });
  };
  // No branch chosen: only the search is emptied, the graph stays as it is.
  type_branch_search();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(c, [](auto& w, auto&) { w.graph_limit = 400; });
  });
  clear();
  EXPECT_EQ(view().fields.branch_search_input->read(app()).value(), "");
  EXPECT_EQ(project(0).graph_limit, 400u);
  // With a branch chosen: the choice goes and the graph reloads from its first page.
  type_branch_search();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(c, [](auto& w, auto& wc) { w.toggle_graph_branch_filter("side", wc); });
  });
  ASSERT_TRUE(until([&] { return !project(0).loading; }));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(c, [](auto& w, auto&) { w.graph_limit = 400; });
  });
  clear();
  EXPECT_EQ(view().fields.branch_search_input->read(app()).value(), "");
  EXPECT_TRUE(project(0).graph_branch_filter.empty());
  EXPECT_EQ(project(0).graph_limit, 200u);
}

} // namespace root_main_area_test
