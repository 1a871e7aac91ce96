// The history modal and the replay in a window of the test platform, over Claude Code and Codex
// logs of three days written under a real repository's folder, driven by real keys, typing and
// clicks: the day groups and their sticky header, the search rows with the marked match, the
// keys, continuing in a new tab with a stand-in claude, replaying read-only, and the replay's
// find bar over a log full of escape sequences.
#include <gtest/gtest.h>

#include <time.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_home.h"
#include "kelmo/app/actions.h"
#include "kelmo/i18n.h"
#include "kelmo/views/chat.h"
#include "kelmo/views/root.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/claude_sessions/transcript.h"
#include "kelmo_core/transcript.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/claude_stand_in.h"
#include "kelmo_test/repos.h"
#include "kit_scene.h"
#include "plume_component/theme.h"
#include "plume_term/terminal.h"
#include "root_window.h"
#include "uifw/scene.h"

namespace history_modal_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
namespace tab = kelmo::views::root::tab;
using FieldState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

int64_t now_secs() {
  return static_cast<int64_t>(std::time(nullptr));
}

// Noon of the local day `back` days before today.
int64_t local_noon(int back) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 12;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_mday -= back;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

// Lines of a Claude Code log in `cwd`.
std::string claude_line(const fs::path& cwd, const std::string& ts, const char* type,
                        Json content) {
  return Json{{"type", type},
              {"cwd", cwd.string()},
              {"timestamp", ts},
              {"gitBranch", "main"},
              {"message", {{"role", type}, {"content", std::move(content)}}}}
             .dump() +
         "\n";
}
std::string prompt_line(const fs::path& cwd, const std::string& ts, const std::string& text) {
  return claude_line(cwd, ts, "user", text);
}
std::string reply_line(const fs::path& cwd, const std::string& ts, const std::string& text) {
  return claude_line(cwd, ts, "assistant", Json::array({{{"type", "text"}, {"text", text}}}));
}

// A line of a Codex rollout.
std::string codex_line(const std::string& ts, const char* type, Json payload) {
  return Json{{"timestamp", ts}, {"type", type}, {"payload", std::move(payload)}}.dump() + "\n";
}

// A repository "proj" (its agent tab shown) with three conversations, newest first:
//   s-today   Claude Code, ended now        "fix the parser crash"
//   cx-yday   Codex, yesterday at noon      "review the parser"
//   s-old     Claude Code, 20 days ago      "write the docs"
// The first text run painted in `id` (a row's title): its glyphs and where they stand.
std::pair<std::vector<uint32_t>, std::vector<float>> first_run(uifw::TestWindow& window,
                                                              const ElementId& id);

class HistoryModal : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    fs::create_directories(stand_dir);
    std::ofstream(home / ".profile") << "PATH='" << stand_dir.string() << "':$PATH\nexport PATH\n";
    dir = repo("proj");
    const std::string today = kelmo_test::log_time(now_secs()),
                      yday = kelmo_test::log_time(local_noon(1)),
                      old = kelmo_test::log_time(local_noon(20));
    write_claude("s-today", prompt_line(dir, today, "fix the parser crash") +
                                reply_line(dir, today, "The parser no longer crashes."));
    kelmo_test::write_file(
        tmp / "codex" / "sessions" / "rollout-cx-yday.jsonl",
        codex_line(yday, "session_meta",
                   {{"id", "cx-yday"}, {"cwd", dir.string()}, {"git", {{"branch", "review"}}}}) +
            codex_line(yday, "event_msg",
                       {{"type", "user_message"}, {"message", "review the parser"}}) +
            codex_line(yday, "event_msg",
                       {{"type", "agent_message"}, {"message", "It reads well."}}));
    write_claude("s-old", prompt_line(dir, old, "write the docs") +
                              reply_line(dir, old, "The docs are written."));
    start();
    open(dir);
    ASSERT_TRUE(until([&] { return !project(0).worktrees.empty(); }));
    update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(tab::kAi, c); });
    (void)uifw::bind_keys(app(), kelmo::app::actions::menu_key_bindings());
  }

  fs::path log_of(const std::string& id) {
    return tmp / "claude" / "projects" / "-proj" / (id + ".jsonl");
  }
  void write_claude(const std::string& id, const std::string& text) {
    kelmo_test::write_file(log_of(id), text);
  }
  const kelmo::state::history::HistoryState& history() {
    return view().projects.history->read(app());
  }
  void keys(const char* keystrokes) {
    window_->simulate_keystrokes(keystrokes);
    window_->run_until_parked();
  }
  // The modal open (by its command: a focused terminal takes Ctrl+Y for its program), then
  // `sessions` sessions listed.
  void open_modal(size_t sessions = 3) {
    update([](RootView& v, uifw::Window& w, Context<RootView>& c) { v.open_history_modal(w, c); });
    ASSERT_TRUE(view().overlays.history_open);
    ASSERT_TRUE(until([&] {
      return history().sessions.size() == sessions && !history().list_loading &&
             drawn(ElementId("history-session", size_t{1}));
    }));
  }
  // The modal open over the three days' sessions and a fourth whose title is far too long for
  // its row, listed as row 1 (`kLongRow`), once that title is drawn.
  static inline const std::string kLongTitle =
      "make the parser accept trailing commas in every list, map and argument position it reads";
  static inline const ElementId kLongRow{"history-session", size_t{1}};
  void open_with_long_title() {
    write_claude("s-long", prompt_line(dir, kelmo_test::log_time(now_secs() + 60), kLongTitle) +
                               reply_line(dir, kelmo_test::log_time(now_secs() + 60), "Done."));
    open_modal(4);
    frames(1);
    ASSERT_TRUE(until([&] { return !first_run(*window_, kLongRow).first.empty(); }));
  }
  void click(const ElementId& id) {
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
  }
  float height(const ElementId& id) { return bounds(id).value().size.height.value; }
  // Whether `id` shows `text`: over the modal while it is open (what lies under it left out).
  bool shows(const ElementId& id, const std::string& text) {
    return shows_ui_text(*window_, id, text, bounds(ElementId("history-modal")));
  }
  std::optional<std::string> opened() {
    const auto& t = history().open_transcript;
    return t ? std::optional(t->summary.session_id) : std::nullopt;
  }
  // Two tabs of this window, the first shown, the agent of `session` running in the second.
  void run_in_second_tab(const std::string& session) {
    std::string second;
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "shell", w, c);
      v.push_terminal(dir, dir, "/bin/sleep", {"60"}, true, "shell", w, c);
      v.agents.terminals[dir].active = 0;
      second = v.agents.terminals[dir].tabs.back().tab_id();
    });
    kelmo_core::agent::AgentState state =
        kelmo_test::agent_state(dir, session, AgentPhase::Working, now_secs());
    state.tab = second;
    kelmo_test::save_state(state);
  }
  // Waits for the replay of `id` to be fed whole.
  ::testing::AssertionResult replayed(const std::string& id) {
    if (!until([&] {
          frames(1);
          return opened() == id && !history().open_transcript->loading &&
                 view().agents.replay_view && !view().agents.replay_filling;
        }))
      return ::testing::AssertionFailure() << "no replay of " << id;
    return ::testing::AssertionSuccess();
  }
  const plume_term::terminal::Terminal& replay_terminal() {
    return view().agents.replay_view->read(app()).terminal().read(app());
  }
  // The fourth conversation `id` chosen from the modal to replay read-only, fed whole.
  ::testing::AssertionResult replayed_view_only(const std::string& id) {
    open_modal(4);
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.history_select(id, c);
      v.history_confirm(true, w, c);
    });
    return replayed(id);
  }
  // What the conversation `id` leaves in a terminal of the replay's size fed at once, its text
  // longer than `at_least` bytes.
  std::string fed_whole(const std::string& id, size_t at_least) {
    auto entries = kelmo_core::claude_sessions::load_transcript(log_of(id));
    EXPECT_TRUE(entries);
    if (!entries)
      return {};
    const std::string text = kelmo_core::transcript::to_ansi(*entries);
    EXPECT_GT(text.size(), at_least);
    const plume_term::terminal::Terminal& replay = replay_terminal();
    auto whole = plume_term::terminal::Terminal::display(replay.theme(), 100000, app());
    whole.update(app(), [&](plume_term::terminal::Terminal& t, auto& c) {
      t.resize(replay.size());
      t.feed(text, c);
    });
    return whole.read(app()).text();
  }

  kelmo_test::ScopedEnv claude_dir{"CLAUDE_CONFIG_DIR", (tmp / "claude").string()};
  kelmo_test::ScopedEnv codex_dir{"CODEX_HOME", (tmp / "codex").string()};
  kelmo_test::ScopedEnv shell{"SHELL", "/bin/sh"};
  fs::path stand_dir = tmp / "stand-in";
  kelmo_test::ClaudeStandIn claude{stand_dir, "exec sleep 60\n"};
  fs::path dir;
};

TEST_F(HistoryModal, CtrlYListsTheConversationsByDayInAnAreaOfAtMostTenRows) {
  keys("ctrl-y");
  ASSERT_TRUE(view().overlays.history_open);
  ASSERT_TRUE(until([&] {
    return history().sessions.size() == 3 && drawn(ElementId("history-session", size_t{5}));
  }));
  EXPECT_TRUE(drawn(ElementId("history-scrim")));
  // Today, s-today, Yesterday, cx-yday, Older, s-old.
  const std::pair<size_t, const char*> headers[] = {{0, "Today"}, {2, "Yesterday"}, {4, "Older"}};
  for (const auto& [row, label] : headers)
    EXPECT_TRUE(shows(ElementId("history-day", row), label)) << label;
  EXPECT_FALSE(drawn(ElementId("history-day", size_t{1})));
  EXPECT_TRUE(drawn(ElementId("history-session", size_t{5})));
  EXPECT_EQ(height(ElementId("history-list-area")), 6 * 32.0f + 8.0f);
  EXPECT_EQ(height(ElementId("history-session", size_t{1})), 32.0f);
  EXPECT_LE(bounds(ElementId("history-modal"))->size.width.value, 640.0f);

  // The newest is selected and drawn so; Yesterday's row names the branch it ran on.
  EXPECT_EQ(view().overlays.history_sel, "s-today");
  const auto accent = plume_component::theme::Theme::global(app()).colors.accent_background;
  EXPECT_EQ(
      kelmo_test::fill_at(*window_, window_->center_of(ElementId("history-session", size_t{1}))),
      accent);
  EXPECT_NE(
      kelmo_test::fill_at(*window_, window_->center_of(ElementId("history-session", size_t{3}))),
      accent);
  EXPECT_TRUE(shows(ElementId("history-footer"), "↩ Continue · Ctrl+↩ View only"));

  // Thirty conversations today: 35 rows scroll inside ten.
  for (int i = 1; i < 30; ++i) {
    const std::string ts = kelmo_test::log_time(now_secs() - i);
    write_claude("s-more-" + std::to_string(i), prompt_line(dir, ts, "more " + std::to_string(i)));
  }
  keys("escape");
  EXPECT_FALSE(view().overlays.history_open);
  open_modal(32);
  EXPECT_EQ(height(ElementId("history-list-area")), 328.0f);
  EXPECT_FALSE(drawn(ElementId("history-sticky-day")));

  // Scrolled by 10 px the first day stays on top.
  window_->simulate_scroll_wheel(window_->center_of(ElementId("history-session", size_t{2})),
                                 uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(-10)}));
  window_->run_until_parked();
  frames(2);
  ASSERT_TRUE(drawn(ElementId("history-sticky-day")));
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("history-sticky-day"), "Today",
                            bounds(ElementId("history-sticky-day"))));
  EXPECT_EQ(bounds(ElementId("history-sticky-day"))->origin.y,
            bounds(ElementId("history-list-area"))->origin.y + uifw::px(4));
}

TEST_F(HistoryModal, TypingSearchesAndTheKeysMoveThroughTheHitsInOrder) {
  open_modal();
  keys("p a r s e r");
  ASSERT_TRUE(until([&] { return history().groups.size() == 2; }));
  frames(1);
  EXPECT_EQ(height(ElementId("history-list-area")), 2 * 52.0f + 8.0f);
  EXPECT_EQ(height(ElementId("history-hit", size_t{0})), 52.0f);
  EXPECT_FALSE(drawn(ElementId("history-session", size_t{1})));
  const std::vector<std::string> ids = view().history_rows(app());
  ASSERT_EQ(ids.size(), 2u);

  // The match is drawn bold in the text colour, the rest of the snippet muted.
  const auto& colors = plume_component::theme::Theme::global(app()).colors;
  const auto runs = window_->update([&](uifw::Window& w, App&) {
    std::vector<uifw::GlyphRun> out;
    const auto box = w.element_bounds_by_id(ElementId("history-snippet", size_t{0}));
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
      if (box && box->contains(run->origin))
        out.push_back(*run);
    return out;
  });
  std::optional<uifw::GlyphRun> mark, rest;
  for (const uifw::GlyphRun& run : runs)
    (run.color == colors.foreground ? mark : rest) = run;
  ASSERT_TRUE(mark && rest);
  EXPECT_EQ(mark->glyph_ids.size(), std::string("parser").size());
  EXPECT_NE(mark->font_id, rest->font_id);
  EXPECT_EQ(rest->color, colors.muted_foreground);

  // Down and Up move within the hits and stop at their ends; the typed text stays.
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.history_select(ids[0], c); });
  const std::pair<const char*, std::string> steps[] = {
      {"down", ids[1]}, {"down", ids[1]}, {"up", ids[0]}, {"up", ids[0]}};
  for (const auto& [key, selected] : steps) {
    keys(key);
    EXPECT_EQ(view().overlays.history_sel, selected) << key;
  }
  EXPECT_EQ(view().fields.history_search_input->read(app()).value(), "parser");

  // Enter continues a conversation running nowhere in a new tab resuming it.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.history_select("s-today", c); });
  keys("enter");
  EXPECT_FALSE(view().overlays.history_open);
  ASSERT_TRUE(until([&] { return fs::exists(stand_dir / "args"); }));
  EXPECT_EQ(claude.args(), (std::vector<std::string>{"--resume", "s-today"}));
  ASSERT_EQ(view().agents.terminals.count(dir), 1u);
  EXPECT_EQ(view().agents.terminals.at(dir).tabs.size(), 1u);
  EXPECT_FALSE(opened());
}

TEST_F(HistoryModal, ASessionRunningHereOrElsewhereIsReplayedReadOnlyWithoutANewTab) {
  run_in_second_tab("s-today");
  kelmo_test::save_state(kelmo_test::agent_state(dir, "cx-yday", AgentPhase::Working, now_secs()));
  open_modal();
  frames(1);
  // Its title, its open mark and its time (the branch is the current one; "View only" shows
  // under the pointer only).
  EXPECT_TRUE(shows(ElementId("history-session", size_t{1}), "fix the parser crashOpenjust now"));
  EXPECT_TRUE(shows(ElementId("history-session", size_t{3}),
                    "review the parserreviewOpen elsewhere" +
                        kelmo::i18n::EN.common.relative_time(local_noon(1))));
  // The pointer selects.
  window_->simulate_mouse_move(window_->center_of(ElementId("history-session", size_t{1})));
  window_->run_until_parked();
  EXPECT_EQ(view().overlays.history_sel, "s-today");
  EXPECT_TRUE(shows(ElementId("history-footer"), "↩ Switch to it · Ctrl+↩ View only"));

  // Ctrl+Enter reaches the modal alone: the field says nothing of it.
  int enters = 0;
  uifw::Subscription counted = app().subscribe<plume_base::input::state::InputEvent>(
      *view().fields.history_search_input,
      [&](uifw::Entity<FieldState>, const plume_base::input::state::InputEvent& e, App&) {
        enters += std::holds_alternative<plume_base::input::state::input_event::PressEnter>(e);
      });
  keys("ctrl-enter");
  EXPECT_EQ(enters, 0);
  EXPECT_FALSE(view().overlays.history_open);
  ASSERT_TRUE(replayed("s-today"));
  EXPECT_EQ(view().agents.terminals.at(dir).active, 0u); // not switched
  EXPECT_TRUE(drawn(ElementId("chat-replay-resume")));   // it can go on here, in its tab
  EXPECT_FALSE(drawn(ElementId("chat-find-bar")));       // opened from the plain list

  // Plain Enter on a session a live agent runs outside this window only replays it.
  open_modal();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.history_select("cx-yday", c); });
  frames(1);
  EXPECT_TRUE(shows(ElementId("history-footer"), "↩ View only"));
  keys("enter");
  EXPECT_EQ(enters, 1); // the field's own Enter
  ASSERT_TRUE(replayed("cx-yday"));
  EXPECT_EQ(view().agents.terminals.at(dir).tabs.size(), 2u);
  EXPECT_TRUE(drawn(ElementId("chat-replay-readonly")));
  EXPECT_TRUE(shows(ElementId("chat-replay-title"), "review the parser"));
  EXPECT_NE(replay_terminal().text().find("review the parser"), std::string::npos);

  // Back to the live terminal.
  click(ElementId("chat-replay-back"));
  EXPECT_FALSE(opened());
  EXPECT_FALSE(view().agents.replay_view);
  EXPECT_TRUE(drawn(ElementId("ai-terminal")));
}

TEST_F(HistoryModal, TheRowsClicksTheScrimAndEscape) {
  open_modal();
  // "View only" shows while the pointer is over its row; its click views only.
  window_->simulate_mouse_move(window_->center_of(ElementId("history-session", size_t{5})));
  window_->run_until_parked();
  EXPECT_EQ(view().overlays.history_sel, "s-old");
  click(ElementId("history-view-only", size_t{5}));
  ASSERT_TRUE(replayed("s-old"));
  EXPECT_FALSE(view().overlays.history_open);
  EXPECT_TRUE(view().agents.terminals.empty());

  // A click on the scrim closes, as Escape does; the selection goes with it.
  open_modal();
  click(ElementId("history-scrim"));
  EXPECT_FALSE(view().overlays.history_open);
  EXPECT_FALSE(view().overlays.history_sel);
  open_modal();
  keys("escape");
  EXPECT_FALSE(view().overlays.history_open);
  EXPECT_EQ(opened(), "s-old"); // the replay stays

  // A click on a row continues it.
  open_modal();
  click(ElementId("history-session", size_t{1}));
  ASSERT_TRUE(until([&] { return fs::exists(stand_dir / "args"); }));
  EXPECT_EQ(claude.args(), (std::vector<std::string>{"--resume", "s-today"}));
}

std::pair<std::vector<uint32_t>, std::vector<float>> first_run(uifw::TestWindow& window,
                                                              const ElementId& id) {
  return window.update([&](uifw::Window& w, App&) {
    std::pair<std::vector<uint32_t>, std::vector<float>> out;
    const std::optional<uifw::Bounds<uifw::Pixels>> box = w.element_bounds_by_id(id);
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>()) {
      if (!box || !box->contains(run->origin))
        continue;
      out.first = run->glyph_ids;
      for (const uifw::Point<uifw::Pixels>& p : run->positions)
        out.second.push_back(run->origin.x.value + p.x.value);
      break;
    }
    return out;
  });
}

TEST_F(HistoryModal, ARowsTitleIsCutTheSameWithItsViewOnlyButtonShownOrNot) {
  // A title far too long for its row, cut where the "View only" button's room begins: the
  // button is built under the pointer only, the other rows keep its room empty.
  open_with_long_title();
  const ElementId& row = kLongRow;
  const ElementId button("history-view-only", size_t{1});
  const uifw::Point<uifw::Pixels> footer = bounds(ElementId("history-footer")).value().center();
  window_->simulate_mouse_move(footer);
  window_->run_until_parked();
  EXPECT_FALSE(drawn(button));
  const auto away = first_run(*window_, row);
  EXPECT_LT(away.first.size(), kLongTitle.size()); // cut

  window_->simulate_mouse_move(window_->center_of(row));
  window_->run_until_parked();
  ASSERT_TRUE(drawn(button));
  EXPECT_TRUE(shows(button, "View only"));
  EXPECT_EQ(first_run(*window_, row), away);

  // Off the row again, the button goes and its room stays.
  window_->simulate_mouse_move(footer);
  window_->run_until_parked();
  EXPECT_FALSE(drawn(button));
  EXPECT_EQ(first_run(*window_, row), away);
}

TEST_F(HistoryModal, TheViewOnlyButtonsRoomFollowsTheLanguageTheRemSizeAndTheFont) {
  // The room the rows keep for the button is measured once and kept from frame to frame: a
  // change of language, rem size or font must reach it, or a title would be cut at another
  // place as the pointer enters its row.
  open_with_long_title();
  const ElementId& row = kLongRow;
  const ElementId button("history-view-only", size_t{1});
  // The title's first run with the pointer away and then over the row, the button shown.
  const auto both_ways = [&] {
    frames(1);
    window_->simulate_mouse_move(bounds(ElementId("history-footer")).value().center());
    window_->run_until_parked();
    const auto away = first_run(*window_, row);
    window_->simulate_mouse_move(window_->center_of(row));
    window_->run_until_parked();
    EXPECT_TRUE(drawn(button));
    return std::pair{away, first_run(*window_, row)};
  };
  using Theme = plume_component::theme::Theme;
  const auto en = both_ways();
  EXPECT_EQ(en.second, en.first);

  kelmo::i18n::set_language(kelmo::Lang::Ja);
  const auto ja = both_ways();
  EXPECT_TRUE(shows(button, "表示のみ"));
  EXPECT_EQ(ja.second, ja.first) << "in Japanese";
  EXPECT_NE(ja.first, en.first) << "the room did not change with the label";

  app().update_global<Theme>([](Theme& t, App&) { t.font_size = 20; });
  const auto larger = both_ways();
  EXPECT_EQ(larger.second, larger.first) << "at a larger rem size";

  app().update_global<Theme>([](Theme& t, App&) { t.font_family = "JetBrains Mono"; });
  const auto mono = both_ways();
  EXPECT_EQ(mono.second, mono.first) << "in another font";
  EXPECT_NE(mono.first, larger.first) << "the font did not change";
}

TEST_F(HistoryModal, ACodexConversationGoesOnInCodex) {
  // A stand-in codex that notes its arguments.
  const fs::path codex = stand_dir / "codex";
  const std::string noted = (stand_dir / "codex-args").string();
  kelmo_test::write_file(codex, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                    noted + ".part'\nmv '" + noted + ".part' '" + noted +
                                    "'\nexec sleep 60\n");
  fs::permissions(codex, fs::perms::owner_all);
  kelmo_test::ScopedEnv bin{"KELMO_CODEX_BIN", codex.string()};
  open_modal();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.history_select("cx-yday", c); });
  keys("enter");
  ASSERT_TRUE(until([&] { return fs::exists(stand_dir / "codex-args"); }));
  EXPECT_EQ(kelmo_test::read_file(stand_dir / "codex-args"), std::string("resume\0cx-yday\0", 15));
  EXPECT_FALSE(fs::exists(stand_dir / "args")) << "Claude Code was started";
  ASSERT_EQ(view().agents.terminals.count(dir), 1u);
  EXPECT_EQ(view().agents.terminals.at(dir).tabs.size(), 1u);
}

TEST_F(HistoryModal, AReplayKeepsEscapesFromTheTerminalAndStepsThroughTheFoundWords) {
  // Tool output that would set the clipboard, the title and a link if it reached the terminal.
  const std::string ts = kelmo_test::log_time(now_secs());
  const std::string hostile =
      "\x1b]52;c;aGk=\x07\x1b]0;pwned\x07\x1b]8;;https://example.com\x07link\x1b]8;;\x07\x1b[2J";
  write_claude("s-esc", prompt_line(dir, ts, "why the Error?") +
                            reply_line(dir, ts, "One error here, another error there.") +
                            claude_line(dir, ts, "assistant",
                                        Json::array({{{"type", "tool_use"},
                                                      {"id", "t1"},
                                                      {"name", "Bash"},
                                                      {"input", {{"command", "cat notes"}}}}})) +
                            claude_line(dir, ts, "user",
                                        Json::array({{{"type", "tool_result"},
                                                      {"tool_use_id", "t1"},
                                                      {"content", hostile}}})));
  open_modal(4);
  keys("e r r o r");
  ASSERT_TRUE(until([&] { return history().groups.size() == 1; }));
  keys("ctrl-enter");
  ASSERT_TRUE(replayed("s-esc"));
  frames(1);

  EXPECT_FALSE(platform_->clipboard);
  EXPECT_EQ(replay_terminal().title(), "");
  EXPECT_EQ(replay_terminal().text().find('\x1b'), std::string::npos);
  EXPECT_NE(replay_terminal().text().find("$ cat notes"), std::string::npos);

  ASSERT_TRUE(drawn(ElementId("chat-find-bar")));
  const auto counter = [&] {
    frames(1);
    return shows(ElementId("chat-find-count"), "1 / 3")   ? 1
           : shows(ElementId("chat-find-count"), "2 / 3") ? 2
           : shows(ElementId("chat-find-count"), "3 / 3") ? 3
                                                          : 0;
  };
  EXPECT_EQ(counter(), 1);
  const std::pair<const char*, int> steps[] = {
      {"chat-find-next", 2}, {"chat-find-next", 3}, {"chat-find-next", 1}, {"chat-find-prev", 3}};
  for (const auto& [button, shown] : steps) {
    click(ElementId(button));
    EXPECT_EQ(counter(), shown) << button;
  }
  // Drawing again feeds nothing again: the same terminal, the same match.
  const auto before = view().agents.replay_view;
  frames(3);
  EXPECT_EQ(view().agents.replay_view, before);
  EXPECT_EQ(counter(), 3);
}

TEST_F(HistoryModal, ALongHistoryIsSearchedWhileTheWindowGoesOnDrawing) {
  // A reply of 30,000 lines, each with the word: the find goes over them in several UI tasks.
  const std::string ts = kelmo_test::log_time(now_secs());
  std::string reply;
  for (int i = 0; i < 30000; ++i)
    reply += "error " + std::to_string(i) + "\n";
  write_claude("s-many", prompt_line(dir, ts, "list the errors") + reply_line(dir, ts, reply));
  open_modal(4);
  keys("e r r o r");
  ASSERT_TRUE(until([&] { return history().groups.size() == 1; }));

  // Once the replay's terminal starts searching, a task of the test runs between the UI
  // thread's other tasks: while the search goes on it draws the window, which shows the counter
  // still locating.
  int frames_while_searching = 0;
  bool locating = true;
  std::optional<uifw::Task<void>> drawer;
  const uifw::Subscription watch =
      app().observe(*root_, [&](uifw::Entity<RootView>, uifw::App& cx) {
        if (drawer || !view().agents.replay_view || !replay_terminal().searching())
          return;
        drawer = cx.spawn([&](uifw::AsyncApp acx) -> uifw::Async<void> {
          while (view().agents.replay_view && replay_terminal().searching()) {
            window_->draw();
            ++frames_while_searching;
            locating = locating && shows(ElementId("chat-find-count"), "Locating…");
            uifw::Timer pause = acx.foreground_executor().timer(uifw::Duration::zero());
            co_await pause;
          }
        });
      });
  keys("ctrl-enter");
  ASSERT_TRUE(replayed("s-many"));
  EXPECT_GE(frames_while_searching, 2);
  EXPECT_TRUE(locating);
  // The same matches as one search of the whole buffer, the first current.
  const plume_term::terminal::Terminal& replay = replay_terminal();
  const std::vector<std::string> words{"error"};
  const auto at_once = replay.with_term([&](const plume_term::vt::Term& term) {
    std::optional<plume_term::vt::Search> search;
    plume_term::vt::find(term, search, words);
    return search ? search->matches : std::vector<plume_term::vt::Match>{};
  });
  ASSERT_TRUE(replay.search());
  EXPECT_EQ(replay.search()->matches, at_once);
  EXPECT_GT(replay.match_count(), 30000u);
  EXPECT_EQ(replay.active_match(), std::optional<size_t>(0));
  frames(1);
  EXPECT_TRUE(shows(ElementId("chat-find-count"), fmt::format("1 / {}", replay.match_count())));
}

TEST_F(HistoryModal, ALongConversationIsReplayedWholeAndInOrder) {
  // Enough to be made into text in several parts and fed in several slices.
  const std::string ts = kelmo_test::log_time(local_noon(3));
  std::string log;
  for (int i = 0; i < 700; ++i)
    log += prompt_line(dir, ts, "prompt " + std::to_string(i)) +
           reply_line(dir, ts, "reply " + std::to_string(i) + " " + std::string(400, 'x'));
  write_claude("s-long", log);
  ASSERT_TRUE(replayed_view_only("s-long"));
  EXPECT_EQ(replay_terminal().text(), fed_whole("s-long", 256 * 1024));
}

TEST_F(HistoryModal, AConversationLongerThanTheHistoryLeavesWhatFeedingItWholeLeaves) {
  // Replies of many short lines: well over the 100,000 lines the history keeps.
  const std::string ts = kelmo_test::log_time(local_noon(3));
  std::string log;
  for (int i = 0; i < 1100; ++i) {
    std::string reply = "reply " + std::to_string(i);
    for (int line = 0; line < 100; ++line)
      reply += fmt::format("\nline {} of {}", line, i);
    log += prompt_line(dir, ts, "prompt " + std::to_string(i)) + reply_line(dir, ts, reply);
  }
  write_claude("s-longer", log);
  ASSERT_TRUE(replayed_view_only("s-longer"));
  const std::string shown = fed_whole("s-longer", 0);
  // The oldest replies have left the history.
  ASSERT_EQ(shown.find("line 50 of 0\n"), std::string::npos);
  ASSERT_NE(shown.find("line 99 of 1099"), std::string::npos);
  EXPECT_EQ(replay_terminal().text(), shown);
}

TEST_F(HistoryModal, LogsThatVanishOrBreakOffAndSearchesWithoutHits) {
  // A log cut off inside its last line shows what came before; one gone since it was listed
  // shows why.
  const std::string ts = kelmo_test::log_time(now_secs());
  write_claude("s-cut", prompt_line(dir, ts, "the first prompt") + "{\"type\":\"assistant\",\"cwd");
  open_modal(4);
  fs::remove(log_of("s-old"));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.history_select("s-old", c); });
  keys("ctrl-enter");
  ASSERT_TRUE(until([&] { return opened() == "s-old" && !history().open_transcript->loading; }));
  frames(1);
  ASSERT_TRUE(history().open_transcript->message);
  EXPECT_TRUE(shows(ElementId("chat-replay-empty"), *history().open_transcript->message));
  EXPECT_FALSE(view().agents.replay_view);

  open_modal(3); // the vanished log is no longer listed
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.history_select("s-cut", c); });
  keys("ctrl-enter");
  ASSERT_TRUE(replayed("s-cut"));
  EXPECT_NE(replay_terminal().text().find("the first prompt"), std::string::npos);

  // Quotes, regex characters and bytes that are not UTF-8 are searched for as they are.
  open_modal(3);
  const auto search = [&](const std::string& text) {
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      v.fields.history_search_input->update(
          c, [&](FieldState& f, Context<FieldState>& fc) { f.replace_text(text, w, fc); });
    });
    // What the field holds (it takes text as UTF-8, a stray byte replaced).
    return until([&] {
      frames(1);
      return !history().query.empty() &&
             history().query == view().fields.history_search_input->read(app()).value() &&
             drawn(ElementId("history-empty"));
    });
  };
  ASSERT_TRUE(search("\"(par.*"));
  EXPECT_TRUE(history().groups.empty());
  EXPECT_EQ(height(ElementId("history-list-area")), 60.0f);
  EXPECT_EQ(history().query, "\"(par.*");
  EXPECT_TRUE(shows(ElementId("history-empty"), "No results for \"\"(par.*\""));
  EXPECT_TRUE(search("pars\xff"));
  EXPECT_TRUE(history().groups.empty());
}

TEST_F(HistoryModal, ARepositoryWithoutConversationsSaysSo) {
  const fs::path empty = repo("empty");
  open(empty);
  ASSERT_TRUE(until([&] { return view().projects.projects.size() == 2; }));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(tab::kAi, c); });
  keys("ctrl-y");
  ASSERT_TRUE(until([&] {
    frames(1);
    return history().sessions.empty() && !history().list_loading &&
           drawn(ElementId("history-empty"));
  }));
  EXPECT_TRUE(shows(ElementId("history-empty"),
                    "No conversations in this repo yetPress Ctrl+T to start one"));
  EXPECT_EQ(height(ElementId("history-list-area")), 40.0f);
  EXPECT_TRUE(shows(ElementId("history-footer"), "↩ Continue · Ctrl+↩ View only"));
}

TEST_F(HistoryModal, TheModalInJapanese) {
  Language ja(kelmo::Lang::Ja);
  open_modal();
  frames(1);
  const auto& t = kelmo::i18n::JA.ai;
  EXPECT_TRUE(shows(ElementId("history-day", size_t{0}), std::string(t.today)));
  EXPECT_TRUE(shows(ElementId("history-day", size_t{2}), std::string(t.yesterday)));
  EXPECT_TRUE(shows(ElementId("history-footer"), std::string(t.continue_view_only)));
}

} // namespace history_modal_test
