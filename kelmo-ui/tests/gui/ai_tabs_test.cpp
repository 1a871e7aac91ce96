// The agent tabs of the main window on the test platform, with a stand-in claude on PATH that
// behaves as Claude Code does towards kelmo: it sets its title through the terminal, reports
// its start through the real hook subcommand and shows its prompt. Ctrl+T, the strip's label,
// KELMO_TAB, closing with and without asking, the forgotten state files, the strip's clicks and
// drags, and quoting that reaches claude word for word.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/live_app.h"
#include "app_home.h"
#include "claude_like.h"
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
#include "plume_component/theme.h"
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
  bool terminal_focused(size_t i) {
    return window_->update([&](uifw::Window& w, App& cx) {
      return tabs().tabs.at(i).view->read(cx).focus_handle().is_focused(w);
    });
  }
  std::optional<uifw::Bounds<uifw::Pixels>> bounds(const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  void open_picker() {
    update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.overlays.agent_picker = 0;
      w.focus(v.picker_focus);
      c.notify();
    });
  }
  void key(const char* keys) {
    window_->simulate_keystrokes(keys);
    window_->run_until_parked();
  }
  fs::path state_file(const std::string& session) {
    namespace agent = kelmo_core::agent;
    return agent::state_dir(kelmo_test::git_common_dir(dir)) /
           agent::session_file_name(dir, session);
  }
  // A new Claude Code tab, then the stand-in's idle title in the strip.
  void open_claude() {
    const size_t before = view().agents.terminals.count(dir) ? tabs().tabs.size() : 0;
    // Ctrl+T while nothing else has the keys; a focused terminal's program gets its Ctrl keys,
    // so with a tab open the command comes as the menu sends it.
    if (before == 0) {
      window_->simulate_keystrokes("ctrl-t");
      window_->run_until_parked();
    } else {
      dispatch(ch::NewAgentSession{});
    }
    ASSERT_EQ(tabs().tabs.size(), before + 1);
    ASSERT_TRUE(until([&] { return phase_of(tabs().active) == AgentPhase::Idle; }));
  }

  kelmo_test::ScopedEnv shell{"SHELL", "/bin/sh"};
  fs::path stand_dir = tmp / "stand-in";
  kelmo_test::ClaudeStandIn claude{stand_dir, claude_like::script()};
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

TEST_F(AgentTabs, TextIsPastedIntoTheFirstIdleAgentOnlyWhileItsPromptLineIsEmpty) {
  open_claude();
  open_claude();
  const auto screen = [&](size_t i) {
    return tabs().tabs.at(i).view->read(app()).terminal().read(app()).text();
  };
  ASSERT_TRUE(until([&] { return kelmo::views::ai_terminal::input_box_empty(screen(0)); }));
  // Something typed into the first agent's prompt: nothing is delivered, not even to the second.
  click(ElementId("ai-tab", size_t{0}));
  key("a b c");
  ASSERT_TRUE(until([&] { return screen(0).find("\u276F abc") != std::string::npos; }));
  bool delivered = true;
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
    delivered = v.paste_into_claude(dir, "hello", c);
  });
  EXPECT_FALSE(delivered);
  // Erased again: the text goes in as one bracketed paste and Enter.
  key("backspace backspace backspace");
  ASSERT_TRUE(until([&] { return kelmo::views::ai_terminal::input_box_empty(screen(0)); }));
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
    delivered = v.paste_into_claude(dir, "hello world", c);
  });
  EXPECT_TRUE(delivered);
  ASSERT_TRUE(until([&] {
    return fs::exists(stand_dir / "lines") &&
           kelmo_test::read_file(stand_dir / "lines") == "\x1b[200~hello world\x1b[201~\n";
  }));
  // Not into a working agent.
  type_line("w");
  ASSERT_TRUE(until([&] { return phase_of(0) == AgentPhase::Working; }));
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
    delivered = v.paste_into_claude(dir, "next", c);
  });
  EXPECT_TRUE(delivered); // the second, idle one takes it
  ASSERT_TRUE(until([&] {
    return kelmo_test::read_file(stand_dir / "lines").find("\x1b[200~next\x1b[201~") !=
           std::string::npos;
  }));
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

TEST_F(AgentTabs, ThePickerSwitchesWithItsKeysAndStartsTheChosenAgent) {
  // A stand-in Codex that shows a title of its own and waits.
  const fs::path codex = tmp / "codex-bin" / "codex";
  kelmo_test::write_file(codex, "#!/bin/sh\npwd -P > \"$0.cwd\"\nexec sleep 60\n");
  fs::permissions(codex, fs::perms::owner_all);
  kelmo_test::ScopedEnv codex_bin{"KELMO_CODEX_BIN", codex.string()};
  kelmo_test::ScopedEnv codex_home{"CODEX_HOME", (tmp / "codex-home").string()};

  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "shell", w, c);
  });
  open_picker();
  ASSERT_TRUE(bounds(ElementId("agent-picker")));
  // Under the new-tab control.
  const uifw::Bounds<uifw::Pixels> plus = *bounds(ElementId("ai-tab-new"));
  const uifw::Bounds<uifw::Pixels> card = *bounds(ElementId("agent-picker"));
  EXPECT_NEAR(card.origin.y.value, plus.origin.y.value + plus.size.height.value + 4.0f, 2.0f);
  EXPECT_LE(card.origin.x.value, plus.origin.x.value + 0.5f);
  EXPECT_LE(card.origin.x.value + card.size.width.value, 1280.0f - 8.0f + 0.5f);

  // Tab and the arrows toggle between the two items; the pointer selects too.
  const std::pair<const char*, size_t> steps[] = {
      {"tab", 1}, {"tab", 0}, {"up", 1}, {"down", 0}, {"down", 1}};
  for (const auto& [k, selected] : steps) {
    key(k);
    EXPECT_EQ(view().overlays.agent_picker, std::optional<size_t>(selected)) << k;
  }
  window_->simulate_mouse_move(window_->center_of(ElementId("agent-picker-item", size_t{0})));
  window_->run_until_parked();
  EXPECT_EQ(view().overlays.agent_picker, std::optional<size_t>(0));
  key("down");

  // Enter on Codex: a Codex tab in the worktree, the repository trusted in Codex's settings.
  key("enter");
  EXPECT_FALSE(view().overlays.agent_picker);
  ASSERT_EQ(tabs().tabs.size(), 2u);
  EXPECT_EQ(tabs().tabs.at(1).label, "codex");
  // The shell makes the file before pwd writes into it: wait for the whole line.
  ASSERT_TRUE(until([&] {
    return fs::exists(codex.string() + ".cwd") &&
           kelmo_test::read_file(codex.string() + ".cwd").ends_with('\n');
  }));
  EXPECT_EQ(kelmo_test::read_file(codex.string() + ".cwd"), dir.string() + "\n");
  EXPECT_EQ(tabs().tabs.at(1).title(1, app()), "codex 2");
  EXPECT_NE(kelmo_test::read_file(tmp / "codex-home" / "config.toml").find(dir.string()),
            std::string::npos);
  EXPECT_TRUE(terminal_focused(1));

  // Escape, a click outside the card and Ctrl+W each close it and give the terminal the focus.
  const std::vector<std::pair<const char*, std::function<void()>>> closers = {
      {"escape", [&] { key("escape"); }},
      {"scrim", [&] { click(ElementId("agent-picker-scrim")); }},
      {"ctrl-w", [&] { dispatch(ch::CloseActive{}); }},
  };
  for (const auto& [what, close] : closers) {
    open_picker();
    ASSERT_TRUE(bounds(ElementId("agent-picker"))) << what;
    close();
    frame();
    EXPECT_FALSE(view().overlays.agent_picker) << what;
    EXPECT_FALSE(bounds(ElementId("agent-picker"))) << what;
    EXPECT_EQ(tabs().tabs.size(), 2u) << what;
    EXPECT_TRUE(terminal_focused(1)) << what;
  }

  // Enter on Claude Code; an item's click starts it too.
  open_picker();
  key("enter");
  ASSERT_EQ(tabs().tabs.size(), 3u);
  EXPECT_EQ(tabs().tabs.at(2).label, "claude");
  open_picker();
  click(ElementId("agent-picker-item", size_t{0}));
  EXPECT_EQ(tabs().tabs.size(), 4u);
}

TEST_F(AgentTabs, ThePickerIsCentredNearTheTopBeforeTheControlWasDrawn) {
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
    *v.overlays.picker_anchor = std::nullopt;
    v.overlays.agent_picker = 0;
    w.focus(v.picker_focus);
    c.notify();
  });
  // The frame that draws the picker placed it before the control recorded where it is.
  const uifw::Bounds<uifw::Pixels> card = *bounds(ElementId("agent-picker"));
  EXPECT_NEAR(card.origin.x.value, 640.0f - 150.0f, 0.5f);
  EXPECT_NEAR(card.origin.y.value, 80.0f, 0.5f);
}

TEST_F(AgentTabs, TheStripAndThePickerSpeakJapanese) {
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "shell", w, c);
  });
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  open_picker();
  EXPECT_TRUE(shows_text(*window_, ElementId("ai-tab", size_t{0}), "ターミナル"));
  EXPECT_TRUE(shows_text(*window_, ElementId("ai-history-toggle"), "履歴"));
  EXPECT_TRUE(shows_text(*window_, ElementId("ai-term-restart"), "再起動"));
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("agent-picker-item", size_t{0}),
                            "新しい Claude Code セッション"));
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("agent-picker-item", size_t{1}),
                            "新しい Codex セッション"));
  EXPECT_FALSE(
      shows_ui_text(*window_, ElementId("agent-picker-item", size_t{1}), "New Codex session"));
}

TEST_F(AgentTabs, TheStartPageOpensClaudeOrALoginShellInTheWorktree) {
  frame();
  click(ElementId("start-term"));
  ASSERT_EQ(tabs().tabs.size(), 1u);
  EXPECT_EQ(tabs().tabs.at(0).label, "shell");
  EXPECT_FALSE(tabs().tabs.at(0).tab_id().empty()); // shells carry KELMO_TAB too
  EXPECT_TRUE(tabs().tabs.at(0).status(app()).running);
  EXPECT_EQ(tabs().tabs.at(0).title(0, app()), "Terminal");
  // A shell closes without asking; the start page comes back and starts Claude Code.
  dispatch(ch::CloseActive{});
  EXPECT_TRUE(tabs().tabs.empty());
  frame();
  click(ElementId("start-claude"));
  ASSERT_EQ(tabs().tabs.size(), 1u);
  EXPECT_EQ(tabs().tabs.at(0).label, "claude");
  ASSERT_TRUE(until([&] { return phase_of(0) == AgentPhase::Idle; }));
}

// The processes below `pid` (its children, theirs, …) and itself, from /proc.
std::set<int> process_tree(int pid) {
  std::set<int> tree{pid};
  for (bool grew = true; grew;) {
    grew = false;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
        continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close == std::string::npos)
        continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || state == 'Z')
        continue;
      if (tree.contains(parent) && tree.insert(std::stoi(name)).second)
        grew = true;
    }
  }
  return tree;
}

bool any_alive(const std::set<int>& pids) {
  for (int pid : pids) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (std::getline(stat, line) && line.find(") Z") == std::string::npos)
      return true;
  }
  return false;
}

TEST_F(AgentTabs, TheRealClaudeCodeAndCodexDrawTheirFirstScreensTakeKeysAndEndWithTheirTabs) {
  ASSERT_TRUE(fs::exists(KELMO_CLAUDE_CODE)) << "scripts/setup installs Claude Code";
  ASSERT_TRUE(fs::exists(KELMO_CODEX)) << "scripts/setup installs Codex";
  std::ofstream(home / ".profile")
      << "PATH='" << fs::path(KELMO_CLAUDE_CODE).parent_path().string() << "':$PATH\nexport PATH\n";
  kelmo_test::ScopedEnv claude_dir{"CLAUDE_CONFIG_DIR", (tmp / "claude-config").string()};
  kelmo_test::ScopedEnv codex_bin{"KELMO_CODEX_BIN", KELMO_CODEX};
  kelmo_test::ScopedEnv codex_home{"CODEX_HOME", (tmp / "codex-home").string()};
  const auto screen = [&](size_t i) {
    return tabs().tabs.at(i).view->read(app()).terminal().read(app()).text();
  };
  dispatch(ch::NewAgentSession{});
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.spawn_codex_terminal(dir, w, c);
  });
  ASSERT_EQ(tabs().tabs.size(), 2u);
  // Claude Code: its first screen, read back from the terminal's grid once it settled for
  // half a second, answers a key.
  click(ElementId("ai-tab", size_t{0}));
  std::string shown;
  auto settled_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(kelmo_test::run_until(*window_, [&] {
    const std::string now = screen(0);
    if (now != shown) {
      shown = now;
      settled_since = std::chrono::steady_clock::now();
    }
    return shown.find("Welcome to Claude Code") != std::string::npos &&
           std::chrono::steady_clock::now() - settled_since > 500ms;
  })) << shown;
  const auto tree_of = [&](size_t i) {
    const std::optional<uint32_t> pid =
        tabs().tabs.at(i).view->read(app()).terminal().read(app()).child_pid();
    return pid ? process_tree(int(*pid)) : std::set<int>{};
  };
  // Without an account Claude Code ends after its greeting here; the tab goes on with the
  // login shell, which the key then reaches.
  std::set<int> trees = tree_of(0);
  key("down");
  EXPECT_TRUE(kelmo_test::run_until(*window_, [&] { return screen(0) != shown; }));
  // Codex: its first screen (the greeting or its prompt, by what it finds in its home) with its
  // name, drawn while its logo moves.
  click(ElementId("ai-tab", size_t{1}));
  EXPECT_TRUE(kelmo_test::run_until(*window_, [&] {
    const std::string now = screen(1);
    return now.find("Welcome to Codex") != std::string::npos ||
           now.find("Codex (v") != std::string::npos;
  })) << screen(1);
  const std::set<int> codex_tree = tree_of(1);
  EXPECT_GT(codex_tree.size(), 1u); // the shell and Codex's own processes
  trees.insert(codex_tree.begin(), codex_tree.end());
  // Closing the tabs ends their whole process trees.
  for (size_t i = 2; i-- > 0;) {
    const std::set<int> now = tree_of(i);
    trees.insert(now.begin(), now.end());
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.remove_ai_tab(dir, i, c); });
  }
  EXPECT_TRUE(kelmo_test::run_until(*window_, [&] { return !any_alive(trees); }));
}

// Past their first run (their settings say so) and sent to an address where nothing listens, the
// real Claude Code and Codex wait at their prompts; what the user types into each one's tab shows
// on its prompt line, drawn by the program itself.
TEST_F(AgentTabs, TheRealClaudeCodeAndCodexShowWhatIsTypedAtTheirPrompts) {
  ASSERT_TRUE(fs::exists(KELMO_CLAUDE_CODE)) << "scripts/setup installs Claude Code";
  ASSERT_TRUE(fs::exists(KELMO_CODEX)) << "scripts/setup installs Codex";
  std::ofstream(home / ".profile")
      << "PATH='" << fs::path(KELMO_CLAUDE_CODE).parent_path().string() << "':$PATH\nexport PATH\n";
  const std::string project = fs::canonical(dir).string();
  const fs::path claude_config = tmp / "claude-config";
  fs::create_directories(claude_config);
  nlohmann::json seen;
  seen["hasCompletedOnboarding"] = true;
  seen["projects"][project] = {{"hasTrustDialogAccepted", true},
                               {"hasCompletedProjectOnboarding", true}};
  std::ofstream(claude_config / ".claude.json") << seen.dump();
  const fs::path codex_config = tmp / "codex-home";
  fs::create_directories(codex_config);
  std::ofstream(codex_config / "config.toml") << "model_provider = \"offline\"\n"
                                                 "check_for_update_on_startup = false\n"
                                                 "[model_providers.offline]\n"
                                                 "name = \"offline\"\n"
                                                 "base_url = \"http://127.0.0.1:9/v1\"\n";
  kelmo_test::ScopedEnv claude_dir{"CLAUDE_CONFIG_DIR", claude_config.string()};
  kelmo_test::ScopedEnv base_url{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"};
  kelmo_test::ScopedEnv retries{"CLAUDE_CODE_MAX_RETRIES", "0"};
  kelmo_test::ScopedEnv updater{"DISABLE_AUTOUPDATER", "1"};
  kelmo_test::ScopedEnv traffic{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"};
  kelmo_test::ScopedEnv api_key{"ANTHROPIC_API_KEY", std::nullopt};
  kelmo_test::ScopedEnv auth_token{"ANTHROPIC_AUTH_TOKEN", std::nullopt};
  kelmo_test::ScopedEnv codex_bin{"KELMO_CODEX_BIN", KELMO_CODEX};
  kelmo_test::ScopedEnv codex_home{"CODEX_HOME", codex_config.string()};
  const auto screen = [&](size_t i) {
    return tabs().tabs.at(i).view->read(app()).terminal().read(app()).text();
  };
  // The text after `prompt` on the lowest line that has it, without the spaces (ASCII or
  // no-break) around it.
  const auto typed_at = [](const std::string& text, const std::string& prompt) {
    const size_t at = text.rfind(prompt);
    if (at == std::string::npos)
      return std::string();
    std::string rest = text.substr(at + prompt.size());
    rest = rest.substr(0, rest.find('\n'));
    for (const std::string space : {" ", "\u00a0"}) {
      while (rest.starts_with(space))
        rest.erase(0, space.size());
      while (rest.ends_with(space))
        rest.erase(rest.size() - space.size());
    }
    return rest;
  };
  dispatch(ch::NewAgentSession{});
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.spawn_codex_terminal(dir, w, c);
  });
  ASSERT_EQ(tabs().tabs.size(), 2u);
  struct Agent {
    size_t tab;
    std::string prompt; // the program's own prompt glyph
  };
  for (const Agent& agent : {Agent{0, "\u276f"}, Agent{1, "\u203a"}}) {
    click(ElementId("ai-tab", agent.tab));
    ASSERT_TRUE(kelmo_test::run_until(*window_, [&] {
      return screen(agent.tab).find(agent.prompt) != std::string::npos;
    })) << screen(agent.tab);
    ASSERT_TRUE(terminal_focused(agent.tab));
    key("k e l m o t y p e d");
    EXPECT_TRUE(kelmo_test::run_until(*window_, [&] {
      return typed_at(screen(agent.tab), agent.prompt) == "kelmotyped";
    })) << screen(agent.tab);
  }
  for (size_t i = 2; i-- > 0;)
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.remove_ai_tab(dir, i, c); });
}

} // namespace ai_tabs_test
