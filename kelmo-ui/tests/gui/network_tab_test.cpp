// The network tab's inbox in the main window, over a real ledger and two real repositories: an
// agent waiting (through the real `kelmo agent-event`), one stopped on an error, the user's
// answered question, a message left for the waiting agent and a file both worktrees of a project
// change; the rows as drawn, "Got it", the keys, Compare, a teammate's changes, the empty state,
// the map toggle, and each change to what the rows are built from reaching the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/root.h"
#include "kelmo/views/settings.h"
#include "kelmo_core/clock.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/agents.h"
#include "kit_scene.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "run_kelmo.h"

namespace network_tab_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::state::network::NetworkState;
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
  // The tab once the network state lists both projects.
  void open_tab_with_both_projects() {
    open_tab();
    ASSERT_TRUE(until([&] {
      frames(1);
      return network().nodes.size() == 2;
    }));
    frames(2);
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

  // A click on the action `name` of the first row, a row of app's while web is the active
  // project: app becomes the active one, on the diff tab; waits for the diff's files.
  void click_to_app_diff(const char* name) {
    ASSERT_EQ(view().projects.active_project, 1u);
    click_action(name, 0);
    EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kDiff);
    EXPECT_EQ(view().projects.active_project, 0u);
    ASSERT_TRUE(until([&] {
      const WorkspaceState& ws = project(0);
      return !ws.diff_computing && !ws.diff_files.empty();
    }));
  }

  // Gives app the teammates view `team`, as its loader would, until the inbox shows `rows` rows:
  // the project's own first refresh of its teammates (none here) may replace it meanwhile.
  bool shows_with_team(kelmo::state::team::TeamView team, size_t rows) {
    team.loaded = true;
    return until([&] {
      if (project(0).team.collisions.empty() && project(0).team.messages.empty())
        view().projects.projects.at(0).update(app(), [&](WorkspaceState& ws, auto& c) {
          ws.team = team;
          c.notify();
        });
      frames(1);
      return view().agents.net_rows.size() == rows;
    });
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

  // With nothing focused but the window, Down enters the inbox at its first entry, as Up would.
  update([](RootView& v, uifw::Window& w, Context<RootView>&) { w.focus(v.focus); });
  window_->simulate_keystrokes("down");
  frames(1);
  EXPECT_EQ(view().agents.inbox_sel, row_keys()[0]);
  EXPECT_TRUE(window_->update(
      [&](uifw::Window& w, uifw::App&) { return view().inbox_focus.is_focused(w); }));

  // Up and Down stay inside the rows; Enter on the waiting agent goes to its agent tab.
  window_->simulate_keystrokes("down down down up up up");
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

// What a refresh of the network state brings is drawn at once, with nothing else redrawing the
// window: no agent works here, so nothing on the tab moves.
TEST_F(NetworkTab, WhatARefreshBringsIsDrawnAtOnce) {
  ASSERT_NO_FATAL_FAILURE(open_tab_with_both_projects());
  EXPECT_TRUE(row_keys().empty()) << ::testing::PrintToString(row_keys());
  const int64_t asked = link(LinkAction::Ask, LinkStatus::Done, {}, web, "Which port?", "8080");
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.network->update(
        c, [](NetworkState& n, Context<NetworkState>& nc) { n.refresh(true, nc); });
  });
  ASSERT_TRUE(until([&] { return network().links.size() == 1; }));
  frames(1);
  EXPECT_EQ(row_keys(), std::vector<std::string>{"ans|" + std::to_string(asked)});
}

// The inbox keeps its items across frames while nothing they are built from changed, so each
// change must reach the next frame on its own: the network state's, the agent watch's, an open
// project's teammates, a dismissal, the language, and the clock passing an item's age. Each
// change is made at the start of a second, so that the second turning cannot bring it instead.
TEST_F(NetworkTab, EachChangeToWhatTheItemsAreBuiltFromReachesTheNextFrame) {
  const int64_t now = std::time(nullptr);
  hook("UserPromptSubmit", "s-app", app_repo, {{"prompt", "fix the build"}});
  kelmo_test::save_state(kelmo_test::agent_state(web, "s-web", AgentPhase::Error, now - 30));
  open_tab();
  const std::string err = "err|" + web.string() + "|" + std::to_string(now - 30);
  ASSERT_TRUE(until([&] {
    frames(1);
    return network().nodes.size() == 2 && row_keys().size() == 2;
  })) << ::testing::PrintToString(row_keys());
  ASSERT_EQ(row_keys(), (std::vector<std::string>{err, "busy|" + app_repo.string()}));

  const auto has = [&](const std::string& key) {
    const std::vector<std::string> keys = row_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  const auto redraw = [&] {
    update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
    frames(1);
  };
  // Waits for the next second and draws a frame in it: the change made next is all that is
  // new to the frame after it.
  const auto fresh_second = [&] {
    const int64_t at = kelmo_core::clock::now_secs();
    while (kelmo_core::clock::now_secs() == at)
      std::this_thread::sleep_for(5ms);
    redraw();
  };
  // The network state as a refresh applies it, from the ledger, then `edit`ed, with its notify.
  const auto refreshed = [&](const std::function<void(NetworkState&)>& edit) {
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    ASSERT_TRUE(ledger);
    auto links = ledger->recent_links(kelmo::state::network::kRecentLinks);
    ASSERT_TRUE(links);
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.projects.network->update(c, [&](NetworkState& n, Context<NetworkState>& nc) {
        n.links = *links;
        n.link_places.clear();
        for (const auto& l : n.links)
          n.link_places[l.id] = {n.place(l.from_workdir), n.place(l.to_workdir)};
        edit(n);
        nc.notify();
      });
    });
    frames(1);
  };

  // The network state: the user's question answered.
  const int64_t asked = link(LinkAction::Ask, LinkStatus::Done, {}, web, "Which port?", "8080");
  const std::string ans = "ans|" + std::to_string(asked);
  fresh_second();
  refreshed([](NetworkState&) {});
  EXPECT_TRUE(has(ans)) << ::testing::PrintToString(row_keys());

  // The agent watch: the working agent now waits.
  fresh_second();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    for (auto& [worktree, agent] : v.agents.watched)
      if (agent.phase == kelmo::views::sidebar::phase::kWorking)
        agent.phase = kelmo::views::sidebar::phase::kWaiting;
    c.notify();
  });
  frames(1);
  EXPECT_FALSE(has("busy|" + app_repo.string()));
  EXPECT_TRUE(row_keys()[0].starts_with("wait|" + app_repo.string() + "|") ||
              row_keys()[1].starts_with("wait|" + app_repo.string() + "|"))
      << ::testing::PrintToString(row_keys());

  // An open project: a teammate on the same lines. Its own first refresh of its teammates may
  // replace them meanwhile: then they are given again, and the frame after that must show them.
  kelmo_net::team::Collision collision;
  collision.teammate.who = "ana";
  collision.teammate.name = "Ana";
  collision.teammate.branch = "feat/readme";
  collision.file = "README.md";
  collision.ranges = {{1, 1}};
  collision.same_lines = true;
  EXPECT_TRUE(until([&] {
    if (!project(0).team.collisions.empty())
      return has("team|ana|feat/readme|README.md|true");
    fresh_second();
    view().projects.projects.at(0).update(app(), [&](WorkspaceState& ws, auto& c) {
      ws.team.loaded = true;
      ws.team.collisions = {collision};
      c.notify();
    });
    frames(1);
    return has("team|ana|feat/readme|README.md|true");
  })) << ::testing::PrintToString(row_keys());

  // A dismissal.
  fresh_second();
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.agents.net_dismissed.insert(err);
    c.notify();
  });
  frames(1);
  EXPECT_FALSE(has(err));

  // The language.
  fresh_second();
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  redraw();
  const std::vector<std::string> keys = row_keys();
  const size_t answer = std::find(keys.begin(), keys.end(), ans) - keys.begin();
  ASSERT_LT(answer, keys.size());
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("net-row-title", answer),
                            kelmo::i18n::messages().network.ai_in_answered_your_question(
                                "web / web")));

  // The clock: a message left for a worktree without an item of its own is worth a look once
  // it waited 600 s undelivered, with nothing else changing.
  const int64_t told = link(LinkAction::Tell, LinkStatus::Pending, app_repo, feat, "Rebase");
  const std::string tell = "tell|" + std::to_string(told);
  fresh_second();
  int64_t second = 0;
  refreshed([&](NetworkState& n) {
    second = kelmo_core::clock::now_secs();
    for (auto& l : n.links)
      if (l.id == told)
        l.ts = second - 599;
  });
  EXPECT_FALSE(has(tell));
  while (kelmo_core::clock::now_secs() == second)
    std::this_thread::sleep_for(5ms);
  redraw();
  EXPECT_TRUE(has(tell)) << ::testing::PrintToString(row_keys());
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
  ASSERT_NO_FATAL_FAILURE(click_to_app_diff("net-row-cmp"));
  EXPECT_EQ(project(0).diff_files[0].path, "README.md");
  ASSERT_TRUE(project(0).diff_selected_file);
  EXPECT_EQ(project(0).diff_files[*project(0).diff_selected_file].path, "README.md");
}

TEST_F(NetworkTab, SeeTheirChangesShowsTheTeammatesCommitBesideTheirBaseOnTheDiffTab) {
  // Ana's published work: a commit on feat changing README.md, over app's first commit.
  const std::string base(keel::text::trim(kelmo_test::git(app_repo, {"rev-parse", "HEAD"})));
  kelmo_test::write_file(feat / "README.md", "theirs\n");
  kelmo_test::commit_all(feat, "Ana's change");
  const std::string oid(keel::text::trim(kelmo_test::git(feat, {"rev-parse", "HEAD"})));
  open_tab();
  kelmo_net::team::Collision collision;
  collision.teammate.who = "ana";
  collision.teammate.name = "Ana";
  collision.teammate.branch = "feat/readme";
  collision.teammate.base = base;
  collision.teammate.oid = oid;
  collision.file = "README.md";
  collision.ranges = {{1, 1}};
  kelmo::state::team::TeamView team;
  team.collisions = {collision};
  ASSERT_TRUE(shows_with_team(team, 1)) << ::testing::PrintToString(row_keys());
  ASSERT_EQ(row_keys()[0], "team|ana|feat/readme|README.md|false");
  ASSERT_NO_FATAL_FAILURE(click_to_app_diff("net-row-team"));
  const WorkspaceState& ws = project(0);
  EXPECT_EQ(ws.diff_left_ref, base);
  EXPECT_EQ(ws.diff_right_ref, oid);
  EXPECT_EQ(ws.diff_left, "Main branch");
  EXPECT_EQ(ws.diff_right, "Ana is changing · feat/readme");
  ASSERT_TRUE(ws.diff_selected_file);
  EXPECT_EQ(ws.diff_files[*ws.diff_selected_file].path, "README.md");
}

// Under the pointer a row's buttons take the place of its age, and a row without buttons keeps
// it; a teammate's message wraps its title where every other title keeps to one line; the
// column is never wider than 944 px; "Got it" on a row with a worktree only dismisses it.
TEST_F(NetworkTab, ARowsButtonsTakeThePlaceOfItsAgeUnderThePointerAndOnlyAMessageWraps) {
  const int64_t now = std::time(nullptr);
  hook("UserPromptSubmit", "s-app", app_repo, {{"prompt", "fix the build"}});
  hook("Notification", "s-app", app_repo, {{"message", "Claude is waiting for your input"}});
  kelmo_test::save_state(kelmo_test::agent_state(web, "s-web", AgentPhase::Error, now - 600));
  open_tab();
  // A tab far wider than the column may grow.
  window_->update([](uifw::Window& w, uifw::App&) {
    w.set_viewport_size({uifw::px(1600), uifw::px(900)});
  });
  kelmo_net::team::TeamMessage message;
  message.id = "1766200000-ann";
  message.name = "Ann";
  message.email = "ann@example.com";
  for (int i = 0; i < 12; ++i)
    message.text += "Hold off on cart.ts until I push the new checkout flow. ";
  message.sent_at = now - 1200;
  kelmo::state::team::TeamView team;
  team.messages = {message};
  ASSERT_TRUE(shows_with_team(team, 3)) << ::testing::PrintToString(row_keys());
  // Oldest first: the message, the failed agent, the waiting one.
  ASSERT_EQ(row_keys()[0], "msg|" + message.id);
  ASSERT_TRUE(row_keys()[1].starts_with("err|")) << row_keys()[1];
  ASSERT_TRUE(row_keys()[2].starts_with("wait|")) << row_keys()[2];

  // Whether a glyph run painted inside `id` is `text`, and whether an icon is painted there.
  const auto paints = [&](const ElementId& id, const std::string& text) {
    return window_->update([&](uifw::Window& w, uifw::App& cx) {
      const std::optional<uifw::Bounds<uifw::Pixels>> box = w.element_bounds_by_id(id);
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (box && box->contains(run->origin) && run->glyph_ids == shaped_glyphs(cx, text, *run))
          return true;
      return false;
    });
  };
  const auto paints_icon = [&](const ElementId& id) {
    return window_->update([&](uifw::Window& w, uifw::App&) {
      const std::optional<uifw::Bounds<uifw::Pixels>> box = w.element_bounds_by_id(id);
      for (const uifw::MonochromeSprite* sprite : w.scene().primitives<uifw::MonochromeSprite>())
        if (box && box->intersects(sprite->bounds))
          return true;
      return false;
    });
  };
  const auto hover = [&](size_t row) {
    window_->simulate_mouse_move(window_->center_of(ElementId("net-inbox", row)));
    frames(2);
  };
  const kelmo::i18n::Messages& t = kelmo::i18n::messages();
  const std::string ten_minutes = t.common.minutes_ago(10);
  const ElementId err("net-inbox", 1), got_it("net-row-dismiss", 1);
  EXPECT_TRUE(paints(err, ten_minutes));
  EXPECT_FALSE(paints_icon(got_it));
  hover(1);
  EXPECT_FALSE(paints(err, ten_minutes));
  EXPECT_TRUE(paints_icon(got_it));
  hover(2);
  EXPECT_TRUE(paints(ElementId("net-inbox", 2), std::string(t.common.just_now)));
  EXPECT_FALSE(drawn(ElementId("net-row-dismiss", 2))) << "a waiting agent has no buttons";

  const auto height = [&](size_t row) {
    return bounds(ElementId("net-row-title", row))->size.height.value;
  };
  EXPECT_GT(height(0), 2.5f * height(1)) << "the message wraps";
  EXPECT_FLOAT_EQ(height(1), height(2));
  for (size_t row = 0; row < 3; ++row) // 944 less the column's 32 px at each side
    EXPECT_FLOAT_EQ(bounds(ElementId("net-inbox", row))->size.width.value, 880.0f) << row;

  click_action("net-row-dismiss", 1);
  EXPECT_EQ(row_keys().size(), 2u);
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kNetwork);
}

TEST_F(NetworkTab, NothingWaitingShowsTheEmptyStateAndTheToggleOpensTheMap) {
  ASSERT_NO_FATAL_FAILURE(open_tab_with_both_projects());
  // An empty inbox: the arrow keys change nothing.
  update([](RootView& v, uifw::Window& w, Context<RootView>&) { w.focus(v.focus); });
  window_->simulate_keystrokes("down up");
  frames(1);
  EXPECT_EQ(view().agents.inbox_sel, std::nullopt);
  EXPECT_TRUE(
      window_->update([&](uifw::Window& w, uifw::App&) { return view().focus.is_focused(w); }));
  // Claude Code not connected: the plug and the connect button.
  EXPECT_TRUE(drawn(ElementId("net-connect")));
  EXPECT_FALSE(drawn(ElementId("net-board")));
  EXPECT_TRUE(drawn(ElementId("net-inbox-scroll")));
  // The toggle's chevron: right while the map is closed, down while it is open.
  const auto chevron = [&] {
    return window_->update([&](uifw::Window& w, uifw::App&) {
      const auto box = w.element_bounds_by_id(ElementId("net-graph-toggle"));
      for (const uifw::MonochromeSprite* sprite : w.scene().primitives<uifw::MonochromeSprite>())
        if (box && box->intersects(sprite->bounds))
          return sprite->svg.key;
      return std::string();
    });
  };
  EXPECT_EQ(chevron(), "lucide/chevron-right.svg");
  window_->simulate_click(window_->center_of(ElementId("net-graph-toggle")));
  frames(3);
  EXPECT_TRUE(view().agents.map_open);
  EXPECT_EQ(chevron(), "lucide/chevron-down.svg");
  ASSERT_TRUE(drawn(ElementId("net-board")));
  EXPECT_GE(bounds(ElementId("net-board"))->size.height.value, 320.0f);
  EXPECT_TRUE(drawn(ElementId("net-card", 0)));
  // The short inbox under it keeps its own height (the column ends 1 rem below the toggle),
  // leaving the map the rest.
  const uifw::Bounds<uifw::Pixels> inbox = *bounds(ElementId("net-inbox-scroll"));
  EXPECT_NEAR(bounds(ElementId("net-graph-toggle"))->bottom().value + 16, inbox.bottom().value,
              1.0f);
  EXPECT_GT(bounds(ElementId("net-board"))->size.height, inbox.size.height);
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

// The tab with its map laid out ahead in Japanese, as an open settings panel does for its switch:
// the inbox's pieces in view and the map's cards are made and shaped in Japanese (a list builds
// its pieces and a card shapes its lines only as they are drawn), while what the tab keeps stays
// the window's. The English frames after it shape nothing and ask for nothing; the switch's
// first frame then finds every line of the tab shaped.
TEST_F(NetworkTab, LaidOutAheadInAnotherLanguageTheInboxsPiecesAndTheCardsAreShapedAndNothingShownChanges) {
  ASSERT_NO_FATAL_FAILURE(open_tab_with_both_projects());
  window_->simulate_click(window_->center_of(ElementId("net-graph-toggle")));
  frames(3);
  ASSERT_TRUE(drawn(ElementId("net-card", 0)));
  frames(2);
  uifw::TextSystem& text =
      *window_->update([](uifw::Window& w, uifw::App&) { return &w.text_system().text_system(); });
  const auto draw_shapes = [&] {
    const uint64_t before = text.shape_count();
    window_->update([](uifw::Window& w, uifw::App& cx) {
      w.refresh();
      w.draw(cx);
    });
    return text.shape_count() - before;
  };
  EXPECT_EQ(draw_shapes(), 0u);
  const std::vector<std::string> rows = row_keys();

  const uint64_t before = text.shape_count();
  window_->update([](uifw::Window& w, uifw::App& cx) {
    for (size_t part = 0; kelmo::views::settings::lay_out_ahead(part, kelmo::Lang::Ja, w, cx);
         ++part) {
    }
  });
  EXPECT_GT(text.shape_count(), before);
  EXPECT_FALSE(window_->update([](uifw::Window& w, uifw::App&) { return w.needs_frame(); }));
  EXPECT_EQ(draw_shapes(), 0u);
  EXPECT_EQ(row_keys(), rows);
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("net-graph-toggle"),
                            std::string(kelmo::i18n::EN.network.project_map)));

  kelmo::i18n::set_language(kelmo::Lang::Ja);
  EXPECT_EQ(draw_shapes(), 0u);
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("net-graph-toggle"),
                            std::string(kelmo::i18n::JA.network.project_map)));
}

TEST_F(NetworkTab, ALongInboxBuildsTheRowsInViewAndKeepsTheSelectedRowInView) {
  // 80 answered questions of the user, newest first.
  for (int i = 0; i < 80; ++i)
    link(LinkAction::Ask, LinkStatus::Done, {}, web, "Question " + std::to_string(i),
         "Answer " + std::to_string(i));
  open_tab();
  ASSERT_TRUE(until([&] {
    frames(1);
    return view().agents.net_rows.size() == 80;
  }));
  frames(2);
  const uifw::Bounds<uifw::Pixels> list = *bounds(ElementId("net-inbox-scroll"));
  // Shown inside the list's bounds, not merely built beyond them.
  const auto in_view = [&](size_t row) {
    const auto b = bounds(ElementId("net-inbox", row));
    return b && b->top() >= list.top() && b->bottom() <= list.bottom();
  };
  EXPECT_TRUE(in_view(0));
  EXPECT_FALSE(drawn(ElementId("net-inbox", 79))) << "a row far below the view is not built";

  // Down to row 60: the list follows it; Up back to the first.
  update([](RootView& v, uifw::Window& w, Context<RootView>&) { w.focus(v.inbox_focus); });
  for (int i = 0; i < 60; ++i)
    window_->simulate_keystrokes("down");
  frames(2);
  EXPECT_EQ(view().agents.inbox_sel, row_keys()[59]);
  EXPECT_TRUE(in_view(59));
  EXPECT_FALSE(drawn(ElementId("net-inbox", 0)));
  window_->simulate_keystrokes("enter");
  frames(2);
  EXPECT_TRUE(drawn(ElementId("net-answer", 59))) << "Enter opens the selected row's answer";
  for (int i = 0; i < 59; ++i)
    window_->simulate_keystrokes("up");
  frames(2);
  EXPECT_EQ(view().agents.inbox_sel, row_keys()[0]);
  EXPECT_TRUE(in_view(0));

  // A click on another row's answer moves the open answer there; a second click closes it.
  for (size_t row : {0u, 1u}) {
    window_->simulate_click(window_->center_of(ElementId("net-inbox", row)));
    frames(2);
    EXPECT_TRUE(drawn(ElementId("net-answer", row))) << row;
    EXPECT_FALSE(drawn(ElementId("net-answer", row == 0 ? 59 : 0))) << row;
  }
  window_->simulate_click(window_->center_of(ElementId("net-inbox", 1)));
  frames(2);
  EXPECT_FALSE(drawn(ElementId("net-answer", 1)));

  // The wheel scrolls the list; the toggle at its foot is reached at the end.
  for (int i = 0; i < 100 && !drawn(ElementId("net-graph-toggle")); ++i) {
    window_->simulate_scroll_wheel(list.center(),
                                   uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(-400)}));
    frames(1);
  }
  EXPECT_FALSE(drawn(ElementId("net-inbox", 0)));
  ASSERT_TRUE(drawn(ElementId("net-graph-toggle")));
  window_->simulate_click(window_->center_of(ElementId("net-graph-toggle")));
  frames(3);
  // Under the open map the inbox takes half the tab, and still scrolls.
  ASSERT_TRUE(drawn(ElementId("net-board")));
  const uifw::Bounds<uifw::Pixels> half = *bounds(ElementId("net-inbox-scroll"));
  const uifw::Bounds<uifw::Pixels> board = *bounds(ElementId("net-board"));
  EXPECT_NEAR(half.size.height.value, board.size.height.value + 1, 2.0f);
}

TEST_F(NetworkTab, ShowMapDrawsTheProjectsTheirDependencyAndTheComposerInEnglishAndJapanese) {
  // web uses lib; the three projects' cards on the map opened from the inbox's foot.
  const fs::path lib = repo("lib");
  {
    auto ledger = kelmo_net::ledger::Ledger::open_default();
    ASSERT_TRUE(ledger->upsert_project(lib));
    ASSERT_TRUE(ledger->add_manual_dep(web, lib, "lib/package.json"));
  }
  open_tab();
  ASSERT_TRUE(until([&] {
    frames(1);
    return network().nodes.size() == 3 && network().edges.size() == 1;
  }));
  window_->simulate_click(window_->center_of(ElementId("net-graph-toggle")));
  frames(3);
  ASSERT_TRUE(drawn(ElementId("net-board")));
  // The cards by project, and a click on web's first row opens the composer on it.
  const auto card_of = [&](const fs::path& root) -> size_t {
    for (size_t p = 0; p < network().nodes.size(); ++p)
      if (network().nodes[p].project.root == root)
        return p;
    ADD_FAILURE() << root;
    return 0;
  };
  const size_t from = card_of(web), to = card_of(lib);
  for (size_t p = 0; p < 3; ++p)
    EXPECT_TRUE(drawn(ElementId("net-card", p))) << p;
  window_->simulate_click(window_->center_of(ElementId("net-wt", from * 1000)));
  frames(3);
  ASSERT_TRUE(drawn(ElementId("net-composer-input")));
  EXPECT_EQ(view().agents.composer_target, web);
  const auto root_focused = [&] {
    return window_->update([&](uifw::Window& w, uifw::App&) { return view().focus.is_focused(w); });
  };
  EXPECT_FALSE(root_focused()) << "the composer has the keys";
  // A press on an empty corner of the board gives the keys back to the window.
  const uifw::Bounds<uifw::Pixels> board = *bounds(ElementId("net-board"));
  window_->simulate_click(
      {board.right() - uifw::px(8), board.origin.y + board.size.height * 0.5f});
  frames(2);
  EXPECT_TRUE(root_focused());
  EXPECT_EQ(view().agents.composer_target, web) << "the composer stays open";

  // The wire from web's card to lib's, which the layout puts in the next column: between the
  // two cards, beside their headers, columns of pixels that are the wire's, not the board's.
  const auto wire_pixels = [&] {
    const uifw::Image image =
        window_->update([](uifw::Window& w, uifw::App&) { return w.capture_image(); });
    const uifw::Bounds<uifw::Pixels> a = *bounds(ElementId("net-card", from));
    const uifw::Bounds<uifw::Pixels> b = *bounds(ElementId("net-card", to));
    EXPECT_GT(b.origin.x, a.right()) << "lib stands to the right of web";
    const uifw::Rgba ground =
        plume_component::theme::Theme::global(app()).colors.sidebar_background.to_rgba();
    size_t wire = 0;
    for (float x = a.right().value + 1; x < b.origin.x.value - 1; x += 1.0f) {
      bool marked = false;
      for (float y = a.origin.y.value; y < a.origin.y.value + 40 && !marked; y += 1.0f) {
        const uifw::Rgba p = image.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        marked = std::fabs(p.r - ground.r) + std::fabs(p.g - ground.g) + std::fabs(p.b - ground.b) >
                 0.1f;
      }
      wire += marked;
    }
    return wire;
  };
  EXPECT_GT(wire_pixels(), 10u);

  // As PNGs: where KELMO_TEST_SHOTS names a folder there, else beside the test's files.
  const char* shots = std::getenv("KELMO_TEST_SHOTS");
  const fs::path folder = shots && *shots ? fs::path(shots) : tmp.path();
  const auto save = [&](const std::string& name) {
    const fs::path png = folder / name;
    ASSERT_TRUE(
        window_->update([&](uifw::Window& w, uifw::App&) { return w.save_png(png.string()); }));
    EXPECT_GT(fs::file_size(png), 10'000u) << png;
  };
  save("network-show-map.png");

  // In Japanese: the toggle, the composer and the inbox speak it, the wire stays.
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  frames(3);
  EXPECT_TRUE(shows_ui_text(*window_, ElementId("net-graph-toggle"), "プロジェクトマップ"));
  EXPECT_GT(wire_pixels(), 10u);
  save("network-show-map-ja.png");

  // web's dependency line follows each switch, with the model loaded once in English and not
  // read again in between (as when the settings' switch redraws the window).
  const struct {
    kelmo::Lang lang;
    std::string line;
  } lines[] = {
      {kelmo::Lang::En, "Depends on lib (lib/package.json)"},
      {kelmo::Lang::Ja, "lib に依存(lib/package.json)"},
      {kelmo::Lang::Zh, "依赖 lib(lib/package.json)"},
  };
  for (const auto& row : lines) {
    kelmo::i18n::set_language(row.lang);
    update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
    frames(2);
    EXPECT_TRUE(shows_ui_text(*window_, ElementId("net-card-subtitle", from), row.line))
        << row.lang.code();
  }
}

} // namespace network_tab_test
