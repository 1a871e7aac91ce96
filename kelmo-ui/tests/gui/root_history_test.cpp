// Past conversations from the main window over session logs written on the spot in three
// worktrees of a real repository: the modal's highlight, the rows, where a conversation
// continues, confirming, and the agent tab's detail views.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_home.h"
#include "kelmo/app/actions.h"
#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/chat.h"
#include "kelmo/views/chrome.h"
#include "kelmo/views/root.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "root_window.h"

namespace root_history_test {

namespace fs = std::filesystem;
using kelmo::views::root::ResumeTarget;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using uifw::App;
using uifw::Context;
namespace tab = kelmo::views::root::tab;
namespace ch = kelmo::views::chrome;

int64_t now_secs() {
  return static_cast<int64_t>(std::time(nullptr));
}

// A line of a Claude Code session log.
std::string log_line(const char* type, const fs::path& cwd, const std::string& ts,
                     const std::string& text) {
  const std::string message =
      std::string(type) == "user"
          ? R"({"role":"user","content":")" + text + "\"}"
          : R"({"role":"assistant","content":[{"type":"text","text":")" + text + "\"}]}";
  return R"({"type":")" + std::string(type) + R"(","cwd":")" + cwd.string() + R"(","timestamp":")" +
         ts + R"(","message":)" + message + "}\n";
}

// A repository "main" with the worktree "inner" nested inside it and "side" beside it, and
// three conversations, newest first: "s-run" in side (its agent runs), "s-mid" in inner, "s-old"
// in main.
class Past : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    main = repo("main");
    inner = main / "nested" / "inner";
    side = fs::canonical(tmp.path()) / "side";
    kelmo_test::git(main, {"worktree", "add", "-q", "-b", "inner", inner.string()});
    kelmo_test::git(main, {"worktree", "add", "-q", "-b", "side", side.string()});
    write_log("s-old", main, "2026-03-01T09:00:00Z", "write the parser");
    write_log("s-mid", inner / "src", "2026-03-02T09:00:00Z", "fix the lexer");
    write_log("s-run", side, "2026-03-03T09:00:00Z", "tidy the docs");
    kelmo_test::save_state(kelmo_test::agent_state(side, "s-run", AgentPhase::Working, now_secs()));
    start();
    open(main);
    ASSERT_TRUE(until([&] {
      return project(0).worktrees.size() == 3 && history().sessions.size() == 3 &&
             !history().list_loading;
    }));
  }

  void write_log(const std::string& id, const fs::path& cwd, const std::string& ts,
                 const std::string& prompt) {
    kelmo_test::write_file(tmp / "claude" / "projects" / "-p" / (id + ".jsonl"),
                           log_line("user", cwd, ts, prompt) +
                               log_line("assistant", cwd, ts, "done: " + prompt));
  }
  const kelmo::state::history::HistoryState& history() {
    return view().projects.history->read(app());
  }
  void on_tab(kelmo::views::root::ActiveTab t) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(t, c); });
  }
  void dispatch(uifw::AnyAction action) {
    window_->update(
        [&](uifw::Window& w, App& cx) { w.dispatch_action_from(view().focus, action, cx); });
    window_->run_until_parked();
  }
  std::optional<std::string> highlighted() { return view().overlays.history_sel; }
  // Opens `id`'s conversation and waits for it to load.
  void show(const std::string& id) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.select_history(kelmo::views::chat::summary_for(v.projects.history->read(c), id), false, c);
    });
    ASSERT_TRUE(until([&] {
      const auto& t = history().open_transcript;
      return t && t->summary.session_id == id && !t->loading;
    }));
  }
  ResumeTarget target() { return view().resume_target(app()); }
  // Two tabs of this window in `worktree`, the first shown, the agent of `session` running in
  // the second.
  void run_in_second_tab_of(const fs::path& worktree, const std::string& session) {
    std::string second;
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.push_terminal(worktree, worktree, "/bin/sleep", {"60"}, true, "claude", w, c);
      v.push_terminal(worktree, worktree, "/bin/sleep", {"60"}, true, "claude", w, c);
      v.agents.terminals[worktree].active = 0;
      second = v.agents.terminals[worktree].tabs.back().tab_id();
    });
    kelmo_core::agent::AgentState state =
        kelmo_test::agent_state(worktree, session, AgentPhase::Working, now_secs());
    state.tab = second;
    kelmo_test::save_state(state);
  }

  fs::path main, inner, side;
  kelmo_test::ScopedEnv claude{"CLAUDE_CONFIG_DIR", (tmp / "claude").string()};
  kelmo_test::ScopedEnv codex{"CODEX_HOME", (tmp / "codex").string()};
};

TEST_F(Past, TheModalOpensOnTheAgentTabOnlyAndMovesWithoutWrapping) {
  on_tab(tab::kGraph);
  dispatch(ch::ToggleHistory{});
  EXPECT_FALSE(view().overlays.history_open);

  // Opening (by its key) highlights the newest conversation whose agent does not run.
  on_tab(tab::kAi);
  (void)uifw::bind_keys(app(), kelmo::app::actions::menu_key_bindings());
  window_->simulate_keystrokes("ctrl-y");
  window_->run_until_parked();
  ASSERT_TRUE(view().overlays.history_open);
  EXPECT_EQ(highlighted(), "s-mid");
  EXPECT_EQ(view().history_rows(app()), (std::vector<std::string>{"s-run", "s-mid", "s-old"}));

  struct Step {
    std::optional<std::string> from;
    int step;
    std::string to;
  };
  const Step steps[] = {
      {std::nullopt, 1, "s-run"},  // nothing highlighted: the first row, not the second
      {std::nullopt, -1, "s-run"}, //
      {"s-run", -1, "s-run"},      // the first stays
      {"s-run", 1, "s-mid"},       //
      {"s-mid", 1, "s-old"},       //
      {"s-old", 1, "s-old"},       // the last stays
      {"s-old", -2, "s-run"},      //
      {"gone", 1, "s-run"},        // a highlight not among the rows counts as none
  };
  for (const Step& s : steps) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.overlays.history_sel = s.from;
      v.history_move(s.step, c);
    });
    EXPECT_EQ(highlighted(), s.to) << s.from.value_or("none") << " " << s.step;
  }

  // A query makes the rows its groups; clearing it brings the session list back.
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.fields.history_search_input->update(
        c, [&](auto& f, auto& fc) { f.replace_text("lexer", w, fc); });
  });
  ASSERT_TRUE(until([&] { return history().groups.size() == 1; }));
  EXPECT_EQ(view().history_rows(app()), (std::vector<std::string>{"s-mid"}));
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.fields.history_search_input->update(c, [&](auto& f, auto& fc) { f.replace_text("", w, fc); });
  });
  EXPECT_EQ(view().history_rows(app()).size(), 3u);

  // Toggling again closes it and hands the focus back to the terminal.
  update([](RootView& v, uifw::Window&, Context<RootView>&) { v.tabs.focus_terminal = false; });
  dispatch(ch::ToggleHistory{});
  EXPECT_FALSE(view().overlays.history_open);
  EXPECT_FALSE(highlighted());
  EXPECT_TRUE(view().tabs.focus_terminal);
}

TEST_F(Past, WithNoConversationsTheKeysDoNothing) {
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.refresh_history_with({fs::path("/nowhere")}, c);
  });
  ASSERT_TRUE(until([&] { return history().sessions.empty() && !history().list_loading; }));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.history_move(1, c); });
  EXPECT_FALSE(highlighted());
}

TEST_F(Past, AConversationContinuesInTheDeepestWorktreeHoldingItsLastFolder) {
  const auto& t = kelmo::i18n::EN.root;
  EXPECT_EQ(target(), ResumeTarget{}); // nothing open

  show("s-mid"); // last ran in inner/src: inner, not main
  EXPECT_EQ(target(), ResumeTarget{.worktree = 1});
  show("s-old");
  EXPECT_EQ(target(), ResumeTarget{.worktree = 0});

  // Still loading, or failed to load.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.history->update(c, [](auto& h, auto&) { h.open_transcript->loading = true; });
  });
  EXPECT_EQ(target().reason, t.this_conversation_hasnt_finished_loading);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.history->update(c, [](auto& h, auto&) {
      h.open_transcript->loading = false;
      h.open_transcript->message = "unreadable";
    });
  });
  EXPECT_EQ(target().reason, t.this_conversation_hasnt_finished_loading);

  // No folder, or one no worktree holds.
  const auto with_folder = [&](std::optional<fs::path> folder) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.projects.history->update(c, [&](auto& h, auto&) {
        h.open_transcript->message.reset();
        h.open_transcript->summary.last_cwd = folder;
      });
    });
    return target();
  };
  EXPECT_EQ(with_folder(std::nullopt).reason, t.unknown_which_folder_this_conversation);
  EXPECT_EQ(with_folder(fs::canonical(tmp.path()) / "gone").reason, t.worktree_it_last_ran_in);
  // A folder that does not resolve is taken as given.
  EXPECT_EQ(with_folder(inner / "not" / "made"), ResumeTarget{.worktree = 1});

  // Its agent runs outside this window; then in a tab of this window.
  show("s-run");
  EXPECT_EQ(target().reason, t.this_session_is_open_in);
  run_in_second_tab_of(side, "s-run");
  EXPECT_EQ(target(), ResumeTarget{.worktree = 2});
  EXPECT_EQ(view().open_session_ids(app()), (std::set<std::string>{"s-run"}));
  EXPECT_EQ(view().session_tab("s-run", app()), (std::pair{side, size_t{1}}));
  EXPECT_FALSE(view().session_tab("s-mid", app()));
}

TEST_F(Past, ConfirmingShowsAndContinuesByWhereTheAgentRuns) {
  on_tab(tab::kAi);
  const auto confirm = [&](const std::string& id, bool view_only) {
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.open_history_modal(w, c);
      v.history_select(id, c);
      v.history_confirm(view_only, w, c);
    });
  };

  // Running in another process: only shown, however confirmed.
  confirm("s-run", false);
  EXPECT_FALSE(view().overlays.history_open);
  ASSERT_TRUE(
      until([&] { return history().open_transcript && !history().open_transcript->loading; }));
  EXPECT_EQ(history().open_transcript->summary.session_id, "s-run");
  EXPECT_FALSE(view().overlays.pending_resume);
  EXPECT_TRUE(view().agents.terminals.empty());

  // View-only: shown, nothing started.
  confirm("s-old", true);
  ASSERT_TRUE(until([&] {
    return history().open_transcript && history().open_transcript->summary.session_id == "s-old" &&
           !history().open_transcript->loading;
  }));
  EXPECT_TRUE(view().agents.terminals.empty());

  // Continued while its transcript still loads: once it has loaded, a tab in inner resumes it
  // and the replay closes. `SHELL` runs the command line as given, so the tab's child ends.
  kelmo_test::ScopedEnv shell{"SHELL", "/bin/true"};
  confirm("s-mid", false);
  ASSERT_TRUE(until([&] { return !view().agents.terminals.empty(); }));
  EXPECT_FALSE(view().overlays.pending_resume);
  ASSERT_EQ(view().agents.terminals.count(inner), 1u);
  EXPECT_EQ(view().agents.terminals.at(inner).tabs.size(), 1u);
  EXPECT_EQ(project(0).current, 1u);
  EXPECT_FALSE(history().open_transcript);
  // The next frame handed the focus to the new tab's terminal.
  EXPECT_FALSE(view().tabs.focus_terminal);
  EXPECT_TRUE(window_->update([&](uifw::Window& w, App& cx) {
    return view().agents.terminals.at(inner).tabs.front().view->read(cx).focus_handle().is_focused(
        w);
  }));

  // Running in a tab of this window: that worktree and tab come up, no second agent starts.
  run_in_second_tab_of(side, "s-run");
  confirm("s-run", false);
  ASSERT_TRUE(until([&] { return project(0).current == 2; }));
  EXPECT_EQ(view().agents.terminals.at(side).tabs.size(), 2u);
  EXPECT_EQ(view().agents.terminals.at(side).active, 1u);
  EXPECT_EQ(view().agents.terminals.at(inner).tabs.size(), 1u);
}

TEST_F(Past, EnterInTheSearchFieldViewsWithTheSecondaryModifierAndContinuesWithout) {
  using State = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
  on_tab(tab::kAi);
  // Enter as the field reports it, from outside any window update.
  const auto press = [&](bool secondary) {
    view().fields.history_search_input->update(app(), [&](State&, Context<State>& fc) {
      plume_base::input::state::input_event::PressEnter e;
      e.secondary = secondary;
      fc.emit(plume_base::input::state::InputEvent(e));
    });
    window_->run_until_parked();
  };
  const auto enter = [&](const std::string& id, bool secondary) {
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.open_history_modal(w, c);
      v.history_select(id, c);
    });
    press(secondary);
  };
  kelmo_test::ScopedEnv shell{"SHELL", "/bin/true"};
  enter("s-old", true);
  ASSERT_TRUE(
      until([&] { return history().open_transcript && !history().open_transcript->loading; }));
  EXPECT_EQ(history().open_transcript->summary.session_id, "s-old");
  EXPECT_FALSE(view().overlays.history_open);
  EXPECT_TRUE(view().agents.terminals.empty());
  enter("s-old", false);
  ASSERT_TRUE(until([&] { return view().agents.terminals.count(main) == 1; }));
  EXPECT_FALSE(history().open_transcript);
  // With the modal shut, Enter there does nothing.
  update([](RootView& v, uifw::Window&, Context<RootView>&) { v.overlays.history_sel = "s-mid"; });
  press(false);
  EXPECT_FALSE(history().open_transcript);
  EXPECT_EQ(view().agents.terminals.count(inner), 0u);
}

TEST_F(Past, TheDetailViewsFollowTheirWorktreeAndReplaceEachOther) {
  on_tab(tab::kGraph);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.turn_side_panel = {0.6f, 1.0f, true, true};
    v.open_turn(c);
  });
  EXPECT_EQ(view().tabs.tab, tab::kAi);
  EXPECT_EQ(view().panels.turn_side_panel.position, 0.0f); // shut at once, no slide
  EXPECT_FALSE(view().panels.turn_side_panel.running);
  EXPECT_FALSE(view().turn_showing(app())); // the worktree matches, but no turn is selected
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(c, [](auto& w, auto&) { w.selected_turn = 0; });
  });
  EXPECT_TRUE(view().turn_showing(app()));

  // The changes replace the turn; closing them shows neither.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.open_changes(std::nullopt, c); });
  EXPECT_TRUE(view().changes_showing(app()));
  EXPECT_FALSE(view().turn_showing(app()));
  dispatch(ch::CloseActive{});
  EXPECT_FALSE(view().changes_showing(app()));
  EXPECT_FALSE(view().turn_showing(app()));

  // Another worktree shows none; coming back shows them again.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.open_changes(std::nullopt, c); });
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(c, [](auto& w, auto& wc) { w.switch_worktree(2, wc); });
  });
  EXPECT_FALSE(view().changes_showing(app()));
  EXPECT_TRUE(view().tabs.changes_wt);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(c, [](auto& w, auto& wc) { w.switch_worktree(0, wc); });
  });
  EXPECT_TRUE(view().changes_showing(app()));
}

TEST_F(Past, CtrlWOnTheAgentTabClosesItsViewsInTurnThenTheWindow) {
  on_tab(tab::kAi);
  int close_requests = 0;
  window_->update([&](uifw::Window& w, App&) {
    w.on_close_request([&](uifw::Window&, App&) {
      ++close_requests;
      return false;
    });
  });
  show("s-old");
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.open_changes(std::nullopt, c); });
  // The changes, then the replayed conversation, then a tab whose child has ended, then the
  // window.
  dispatch(ch::CloseActive{});
  EXPECT_FALSE(view().changes_showing(app()));
  EXPECT_TRUE(history().open_transcript);
  dispatch(ch::CloseActive{});
  EXPECT_FALSE(history().open_transcript);
  EXPECT_EQ(close_requests, 0);

  kelmo_test::ScopedEnv shell{"SHELL", "/bin/true"};
  dispatch(ch::NewAgentSession{});
  ASSERT_EQ(view().agents.terminals.count(main), 1u);
  ASSERT_EQ(view().agents.terminals.at(main).tabs.size(), 1u);
  ASSERT_TRUE(until([&] {
    const auto& tab = view().agents.terminals.at(main).tabs.front();
    return tab.view && tab.view->read(app()).terminal().read(app()).exit_status().has_value();
  }));
  dispatch(ch::CloseActive{});
  EXPECT_TRUE(view().agents.terminals.at(main).tabs.empty());
  EXPECT_EQ(close_requests, 0);
  dispatch(ch::CloseActive{});
  EXPECT_EQ(close_requests, 1);
}

} // namespace root_history_test
