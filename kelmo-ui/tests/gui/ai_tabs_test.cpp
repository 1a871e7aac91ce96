// The agent tabs of the main window on the test platform, with a stand-in claude on PATH that
// behaves as Claude Code does towards kelmo: it sets its title through the terminal, reports
// its start through the real hook subcommand and shows its prompt. Ctrl+T, the strip's label,
// KELMO_TAB, closing with and without asking, the forgotten state files, the strip's clicks and
// drags, and quoting that reaches claude word for word.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/live_app.h"
#include "app_home.h"
#include "kelmo/app/actions.h"
#include "kelmo/i18n.h"
#include "kelmo/prefs.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/chrome.h"
#include "kelmo/views/root.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/claude_stand_in.h"
#include "kelmo_test/repos.h"
#include "kit_scene.h"
#include "plume_component/root.h"
#include "root_window.h"

namespace ai_tabs_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
namespace tab = kelmo::views::root::tab;
namespace ch = kelmo::views::chrome;

// The stand-in's behaviour after it noted how it was started: the idle title, the SessionStart
// hook (session id from STAND_IN_SESSION, else "s-stand"), the prompt; then each line it reads
// sets a title: "w" a spinner glyph, "i" the idle one.
std::string claude_like() {
  return std::string("printf '\\033]0;\\342\\234\\263 Fix the build\\007'\n"
                     "printf '{\"session_id\":\"%s\",\"hook_event_name\":\"SessionStart\","
                     "\"cwd\":\"%s\"}' \"${STAND_IN_SESSION:-s-stand}\" \"$(pwd -P)\" | '") +
         KELMO_EXE +
         "' agent-event\n"
         "printf '\\342\\235\\257 '\n"
         "while read line; do\n"
         "  case \"$line\" in\n"
         "    w) printf '\\033]0;\\342\\240\\202 Fix the build\\007' ;;\n"
         "    i) printf '\\033]0;\\342\\234\\263 Fix the build\\007' ;;\n"
         "  esac\n"
         "done\n";
}

class AgentTabs : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    fs::create_directories(stand_dir);
    // A login shell sets PATH afresh; the user's profile puts the stand-in first again.
    std::ofstream(home / ".profile") << "PATH='" << stand_dir.string() << "':$PATH\nexport PATH\n";
    dir = repo("a");
    start();
    open(dir);
    ASSERT_TRUE(until([&] { return !project(0).worktrees.empty(); }));
    update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(tab::kAi, c); });
    (void)uifw::bind_keys(app(), kelmo::app::actions::menu_key_bindings());
    // The close question is asked in the application's window, from its UI thread.
    kelmo::app::detail::set_live_app(app());
  }

  const kelmo::views::root::WtTerminals& tabs() { return view().agents.terminals.at(dir); }
  void dispatch(uifw::AnyAction action) {
    window_->update(
        [&](uifw::Window& w, App& cx) { w.dispatch_action_from(view().focus, action, cx); });
    window_->run_until_parked();
  }
  void frame() {
    update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  }
  std::optional<AgentPhase> phase_of(size_t i) { return tabs().tabs.at(i).status(app()).phase; }
  // Types a line into the shown terminal, as the user would.
  void type_line(const std::string& text) {
    window_->simulate_keystrokes(text + " enter");
    window_->run_until_parked();
  }
  size_t dialogs() {
    return window_->update([](uifw::Window& w, App& cx) {
      return plume_component::root::WindowState::read(w, cx).active_dialogs().size();
    });
  }
  void click(const ElementId& id) {
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
  }
  fs::path state_file(const std::string& session) {
    namespace agent = kelmo_core::agent;
    return agent::state_dir(kelmo_test::git_common_dir(dir)) /
           agent::session_file_name(dir, session);
  }
  // Ctrl+T, then the stand-in's idle title in the strip.
  void open_claude() {
    const size_t before = view().agents.terminals.count(dir) ? tabs().tabs.size() : 0;
    window_->simulate_keystrokes("ctrl-t");
    window_->run_until_parked();
    ASSERT_EQ(tabs().tabs.size(), before + 1);
    ASSERT_TRUE(until([&] { return phase_of(tabs().active) == AgentPhase::Idle; }));
  }

  kelmo_test::ScopedEnv shell{"SHELL", "/bin/sh"};
  fs::path stand_dir = tmp / "stand-in";
  kelmo_test::ClaudeStandIn claude{stand_dir, claude_like()};
  fs::path dir;
};

TEST_F(AgentTabs, CtrlTStartsClaudeWhoseTopicNamesTheTabAndWhoseSessionKnowsIt) {
  open_claude();
  frame();
  EXPECT_TRUE(shows_text(*window_, ElementId("ai-tab", 0), "Fix the build"));
  // Started in the worktree through the login shell, with the tab's id.
  const std::string id = tabs().tabs.at(0).tab_id();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(until([&] { return fs::exists(state_file("s-stand")); }));
  EXPECT_EQ(claude.env().at("KELMO_TAB"), id);
  EXPECT_EQ(claude.cwd(), dir);
  EXPECT_TRUE(claude.args().empty());
  // The hook recorded the tab in the session's state; the window finds the session's tab.
  const std::vector<kelmo_core::agent::AgentState> live =
      kelmo_core::agent::load_sessions(kelmo_test::git_common_dir(dir));
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].tab, id);
  EXPECT_EQ(view().session_tab("s-stand", app()), (std::pair{dir, size_t{0}}));
  EXPECT_EQ(view().open_session_ids(app()), (std::set<std::string>{"s-stand"}));
  EXPECT_EQ(view().ai_terminal_topic(dir, app()), "Fix the build");
  EXPECT_EQ(view().running_agent_sessions(app()), 1u);
  EXPECT_EQ(view().ai_terminal_status(dir, app()), (std::pair{uint8_t{0}, true}));
  // Its prompt line is empty.
  EXPECT_TRUE(kelmo::views::ai_terminal::input_box_empty(
      tabs().tabs.at(0).view->read(app()).terminal().read(app()).text()));
}

TEST_F(AgentTabs, AWorkingAgentsTabAsksBeforeClosingUntilToldNotToAndForgetsItsSessions) {
  open_claude();
  const std::string id = tabs().tabs.at(0).tab_id();
  ASSERT_TRUE(until([&] { return fs::exists(state_file("s-stand")); }));
  type_line("w");
  ASSERT_TRUE(until([&] { return phase_of(0) == AgentPhase::Working; }));
  EXPECT_EQ(view().ai_terminal_status(dir, app()).first, uint8_t{1});

  // Asked; cancelled, nothing changes.
  dispatch(ch::CloseActive{});
  EXPECT_EQ(tabs().tabs.size(), 1u);
  ASSERT_EQ(dialogs(), 1u);
  click(ElementId("alert-cancel"));
  EXPECT_EQ(dialogs(), 0u);
  EXPECT_EQ(tabs().tabs.size(), 1u);

  // "Don't ask again" and Close: the tab goes, and so does its session's state file.
  dispatch(ch::CloseActive{});
  ASSERT_EQ(dialogs(), 1u);
  click(ElementId("suppress-box"));
  click(ElementId("alert-confirm"));
  EXPECT_TRUE(tabs().tabs.empty());
  EXPECT_EQ(kelmo::prefs::get_i64("confirm_close_claude"), std::optional<int64_t>(0));
  EXPECT_FALSE(fs::exists(state_file("s-stand")));
  // A state file its agent writes while ending is forgotten too, 3 s after the close.
  t_.advance_clock(1s);
  kelmo_core::agent::AgentState late =
      kelmo_test::agent_state(dir, "s-late", AgentPhase::Working, std::time(nullptr));
  late.tab = id;
  kelmo_test::save_state(late);
  t_.advance_clock(1500ms);
  EXPECT_TRUE(fs::exists(state_file("s-late")));
  t_.advance_clock(600ms);
  EXPECT_FALSE(fs::exists(state_file("s-late")));

  // The next working agent closes without asking.
  open_claude();
  type_line("w");
  ASSERT_TRUE(until([&] { return phase_of(0) == AgentPhase::Working; }));
  dispatch(ch::CloseActive{});
  EXPECT_EQ(dialogs(), 0u);
  EXPECT_TRUE(tabs().tabs.empty());
}

TEST_F(AgentTabs, AShellClosesWithoutAskingAndAnAnswerClosesOnlyTheTabAskedAbout) {
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "shell", w, c);
  });
  dispatch(ch::CloseActive{});
  EXPECT_EQ(dialogs(), 0u);
  EXPECT_TRUE(tabs().tabs.empty());

  // Asked about the working first tab; meanwhile it is closed by its button and another tab
  // takes its index: the answer closes nothing.
  open_claude();
  type_line("w");
  ASSERT_TRUE(until([&] { return phase_of(0) == AgentPhase::Working; }));
  dispatch(ch::CloseActive{});
  ASSERT_EQ(dialogs(), 1u);
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.remove_ai_tab(dir, 0, c);
    v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "claude", w, c);
  });
  const std::string other = tabs().tabs.at(0).tab_id();
  click(ElementId("alert-confirm"));
  ASSERT_EQ(tabs().tabs.size(), 1u);
  EXPECT_EQ(tabs().tabs.at(0).tab_id(), other);
}

TEST_F(AgentTabs, TheStripSelectsClosesAndReordersByDragging) {
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    for (int i = 0; i < 3; ++i)
      v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "shell", w, c);
  });
  std::vector<std::string> ids;
  for (const auto& t : tabs().tabs)
    ids.push_back(t.tab_id());
  const auto order = [&] {
    std::vector<std::string> now;
    for (const auto& t : tabs().tabs)
      now.push_back(t.tab_id());
    return now;
  };
  // A click selects; the shown tab follows a move of another tab over it.
  click(ElementId("ai-tab", 1));
  EXPECT_EQ(tabs().active, 1u);
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.move_ai_tab(dir, 0, 2, c); });
  EXPECT_EQ(order(), (std::vector<std::string>{ids[1], ids[2], ids[0]}));
  EXPECT_EQ(tabs().active, 0u);

  // Dragging the third tab onto the first moves it to the front; the same tab stays shown.
  const uifw::Point<uifw::Pixels> from = window_->center_of(ElementId("ai-tab", 2));
  const uifw::Point<uifw::Pixels> to = window_->center_of(ElementId("ai-tab", 0));
  window_->simulate_mouse_down(from);
  window_->simulate_mouse_move({from.x + uifw::px(8), from.y}, uifw::MouseButton::Left);
  window_->simulate_mouse_move(to, uifw::MouseButton::Left);
  window_->simulate_mouse_up(to);
  window_->run_until_parked();
  EXPECT_EQ(order(), (std::vector<std::string>{ids[0], ids[1], ids[2]}));
  EXPECT_EQ(tabs().active, 1u);

  // The close button of a tab not shown appears under the pointer; it closes without asking.
  const std::string shown = tabs().tabs.at(tabs().active).tab_id();
  window_->simulate_mouse_move(window_->center_of(ElementId("ai-tab", 2)));
  click(ElementId("ai-tab-close", 2));
  EXPECT_EQ(order(), (std::vector<std::string>{ids[0], ids[1]}));
  EXPECT_EQ(tabs().tabs.at(tabs().active).tab_id(), shown);

  // Restart replaces the shown tab by Claude Code.
  click(ElementId("ai-term-restart"));
  ASSERT_EQ(tabs().tabs.size(), 2u);
  EXPECT_NE(tabs().tabs.at(1).tab_id(), shown);
  EXPECT_EQ(tabs().tabs.at(1).label, "claude");
  ASSERT_TRUE(until([&] { return phase_of(1) == AgentPhase::Idle; }));
}

TEST_F(AgentTabs, AResumedSessionIdReachesClaudeAsOneWord) {
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    kelmo::views::ai_terminal::ShellCommand command =
        kelmo::views::ai_terminal::shell_command("x; touch pwned", std::nullopt);
    v.push_terminal(dir, dir, command.program, command.args, true, "claude", w, c);
  });
  ASSERT_TRUE(until([&] { return phase_of(0) == AgentPhase::Idle; }));
  EXPECT_EQ(claude.args(), (std::vector<std::string>{"--resume", "x; touch pwned"}));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

} // namespace ai_tabs_test
