// The main window's sidebar on the test platform, over real repositories with linked worktrees
// (one merged into main, one in an agent's temporary folder, agents written as real state
// files), driven by real clicks, right clicks, keys and typing: the navigation entries, the
// projects (switch, fold, close, the attention dot), the worktree rows and groups, the first
// load's placeholder rows, very long and right-to-left names, the rows' tooltips in Japanese, a
// row's git menu, the project rename and the sticky project header.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/chrome.h"
#include "kelmo/views/overview.h"
#include "kelmo/views/root.h"
#include "kelmo/views/root_actions.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "kit_scene.h"
#include "plume_component/menu/popup_menu.h"
#include "root_window.h"
#include "uifw/scene.h"

namespace sidebar_test {

namespace fs = std::filesystem;
using kelmo::views::root::RootView;
using kelmo::views::root::tab::kAi;
using kelmo::views::root::tab::kDiff;
using kelmo::views::root::tab::kFile;
using kelmo::views::root::tab::kGraph;
using kelmo::views::root::tab::kNetwork;
using kelmo_core::GitOp;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
using uifw::MouseButton;
using uifw::Pixels;
using uifw::Point;
using uifw::px;

class Sidebar : public kelmo_test::RootWindow {
protected:
  using Cx = Context<RootView>;

  // "app" with the linked worktrees "done" (merged into main), "work" (a commit of its own and
  // a new file of ten lines) and "tmp1" in an agent's temporary folder, loaded.
  fs::path app_with_worktrees() {
    const fs::path app = repo("app");
    const fs::path base = fs::canonical(tmp.path());
    git(app, {"worktree", "add", "-q", "-b", "done", (base / "done").string()});
    git(app, {"worktree", "add", "-q", "-b", "work", (base / "work").string()});
    write_file(base / "work" / "lib.txt", "lib\n");
    commit_all(base / "work", "work");
    write_file(base / "work" / "notes.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    git(app, {"worktree", "add", "-q", "-b", "tmp1",
              (base / "x" / ".claude" / "worktrees" / "tmp1").string()});
    return app;
  }
  void start_on(const fs::path& project) {
    start(project);
    ASSERT_TRUE(until([&] {
      const auto& ws = view().projects.ws->read(app());
      return !ws.worktrees.empty() && !ws.loading;
    }));
    frames();
  }
  const kelmo::state::workspace::WorkspaceState& ws() { return view().projects.ws->read(app()); }
  // The index of the worktree named `name` (the count when there is none).
  size_t index_of(std::string_view name) {
    for (size_t i = 0; i < ws().worktrees.size(); ++i)
      if (ws().worktrees[i].name == name)
        return i;
    return ws().worktrees.size();
  }

  // Lets asked-for frames and slides run on the test clock.
  void frames(int n = 40) {
    for (int i = 0; i < n; ++i) {
      t_.advance_clock(uifw::kFrameInterval);
      window_->run_until_parked();
    }
  }
  std::optional<uifw::Bounds<Pixels>> bounds(const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  bool drawn(const ElementId& id) { return bounds(id).has_value(); }
  void click(const ElementId& id) {
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
  }
  void double_click(const ElementId& id) {
    Point<Pixels> at = window_->center_of(id);
    window_->simulate_mouse_down(at);
    window_->simulate_mouse_up(at);
    // The first click may move the row (a worktree no longer current can go back into the
    // merged group): the second press goes where the row is now.
    at = window_->center_of(id);
    window_->simulate_mouse_down(at, MouseButton::Left, {}, 2);
    window_->simulate_input(uifw::MouseUpEvent{MouseButton::Left, at, {}, 2, false});
    window_->run_until_parked();
  }
  void right_click(const ElementId& id) {
    const Point<Pixels> at = window_->center_of(id);
    window_->simulate_mouse_down(at, MouseButton::Right);
    window_->simulate_mouse_up(at, MouseButton::Right);
    window_->run_until_parked();
    frames(3);
  }
  void keys(std::string_view k) {
    window_->simulate_keystrokes(k);
    window_->run_until_parked();
  }
  void type(std::string_view text) {
    ASSERT_TRUE(window_->simulate_input_method(
        uifw::InputMethodEvent{.commit = std::u16string(text.begin(), text.end()),
                               .preedit = {},
                               .preedit_selection = {}}));
    window_->run_until_parked();
  }
  bool shows(const ElementId& id, const std::string& text) {
    return shows_text(*window_, id, text);
  }
  // The asset keys of the icons painted visibly inside element `id`, in painting order.
  std::vector<std::string> icons_in(const ElementId& id) {
    std::vector<std::string> out;
    const std::optional<uifw::Bounds<Pixels>> box = bounds(id);
    if (!box)
      return out;
    window_->update([&](uifw::Window& w, App&) {
      for (const uifw::Scene::Entry& e : w.scene().entries())
        if (const auto* s = std::get_if<uifw::MonochromeSprite>(&e.primitive))
          if (box->contains(s->bounds.center()) && s->color.a * e.opacity > 0.01f)
            out.push_back(s->svg.key);
    });
    return out;
  }
  bool icon_painted(const ElementId& id) { return !icons_in(id).empty(); }
  bool painted_icon_is(const ElementId& id, std::string_view name) {
    const std::vector<std::string> icons = icons_in(id);
    return !icons.empty() && icons.front() == name;
  }
};

TEST_F(Sidebar, WorktreeRowsFallIntoTheirGroupsAndAClickMakesOneCurrent) {
  const fs::path app_repo = app_with_worktrees();
  start_on(app_repo);
  ASSERT_EQ(ws().worktrees.size(), 4u);
  ASSERT_TRUE(until([&] { return ws().merged_branches.count("done") > 0; }));
  frames();

  // main and work are ordinary rows; done waits folded in "Merged · 1", tmp1 in the agents'.
  EXPECT_TRUE(drawn(ElementId("worktree", 0)));
  EXPECT_TRUE(drawn(ElementId("worktree", 2)));
  EXPECT_FALSE(drawn(ElementId("worktree", 1)));
  EXPECT_FALSE(drawn(ElementId("worktree", 3)));
  EXPECT_TRUE(shows("wt-merged", "Merged · 1"));
  EXPECT_TRUE(shows("wt-ai-temp", "AI temporary workspaces · 1"));
  // The new file of ten lines.
  EXPECT_TRUE(shows(ElementId("wt-changes", 2), "+10"));

  // The merged group unfolds.
  click("wt-merged");
  frames();
  EXPECT_TRUE(view().repo.merged_expanded);
  ASSERT_TRUE(drawn(ElementId("worktree", 1)));

  // A click makes done current and shows the agent tab; current, it is ordinary again.
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kDiff, c); });
  click(ElementId("worktree", 1));
  EXPECT_EQ(ws().current, 1u);
  EXPECT_EQ(view().tabs.tab, kAi);
  frames();
  EXPECT_FALSE(drawn("wt-merged"));
  EXPECT_TRUE(drawn(ElementId("worktree", 1)));

  // A double click makes work current and shows the graph.
  double_click(ElementId("worktree", 2));
  EXPECT_EQ(ws().current, 2u);
  EXPECT_EQ(view().tabs.tab, kGraph);

  // The agents' group shows its rows at once, without its flag, while tmp1 is current; its
  // header's click turns the flag off and the rows stay.
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.projects.ws->update(c, [](auto& w, auto& wc) { w.switch_worktree(3, wc); });
  });
  frames(2);
  EXPECT_FALSE(view().repo.ai_temp_expanded);
  EXPECT_TRUE(drawn(ElementId("worktree", 3)));
  click("wt-ai-temp");
  frames();
  EXPECT_FALSE(view().repo.ai_temp_expanded);
  EXPECT_TRUE(drawn(ElementId("worktree", 3)));
}

TEST_F(Sidebar, RowsFarBelowTheViewStandInAsBoxesUntilScrolledTo) {
  // Sixty more worktrees than the window shows, all merged (their branches are main's commit),
  // with the merged group open and the agents' group folded: groups at rest, open or folded,
  // must not stop the far rows from standing in as boxes.
  const fs::path app_repo = app_with_worktrees();
  const fs::path base = fs::canonical(tmp.path());
  for (int i = 0; i < 60; ++i) {
    const std::string name = fmt::format("w{:02}", i);
    git(app_repo, {"worktree", "add", "-q", "-b", name, (base / name).string()});
  }
  start_on(app_repo);
  ASSERT_TRUE(until([&] { return ws().merged_branches.count("done") > 0; }));
  frames();
  const ElementId first("worktree", index_of("w00")), last("worktree", index_of("w59"));
  click("wt-merged");
  frames();
  ASSERT_TRUE(view().repo.merged_expanded);
  EXPECT_TRUE(drawn(first));
  // The last row holds its place (the section keeps its height) but is not built.
  EXPECT_FALSE(drawn(last));
  // Where a row lies in the scrolled content.
  const auto content_top = [&](const ElementId& id) {
    return bounds(id)->origin.y.value - view().scrolls.sidebar.offset().y.value;
  };
  const float first_top = content_top(first);
  const float row_step = bounds(first)->size.height.value + 1.0f; // a row and the gap below it

  window_->simulate_scroll_wheel(bounds("projects")->center(),
                                 uifw::ScrollDelta::of_pixels({px(0), px(-20000)}));
  frames(3);
  EXPECT_TRUE(drawn(last));
  EXPECT_FALSE(drawn(first));
  // The blank space stood for the rows between exactly: the last row is 59 rows below the first.
  EXPECT_NEAR(content_top(last) - first_top, 59.0f * row_step, 0.5f);
}

TEST_F(Sidebar, TheFirstLoadShowsFourPlaceholderRowsWhereTheWorktreesWillBe) {
  start_on(repo("app"));
  const auto placeholder_bars = [&] {
    const uifw::Bounds<Pixels> list = *bounds("projects");
    const uifw::Hsla bar = plume_component::theme::Theme::global(app()).colors.skeleton_background;
    return window_->update([&](uifw::Window& w, App&) {
      std::vector<float> heights;
      for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
        if (list.contains(q->bounds.center()) && q->background.kind == uifw::Fill::Kind::Solid &&
            q->background.solid.h == bar.h && q->background.solid.s == bar.s &&
            q->background.solid.l == bar.l)
          heights.push_back(q->bounds.size.height.value);
      return heights;
    });
  };
  EXPECT_TRUE(placeholder_bars().empty());
  const std::vector<kelmo::state::workspace::WorktreeInfo> worktrees = ws().worktrees;
  const auto with_state = [&](auto change) {
    update([&](RootView& v, uifw::Window&, Cx& c) {
      v.projects.ws->update(c, [&](kelmo::state::workspace::WorkspaceState& s,
                                   Context<kelmo::state::workspace::WorkspaceState>& wc) {
        change(s);
        wc.notify();
      });
    });
    frames();
  };

  // Before the first load has listed any worktree: four two-line placeholders under the
  // project's row, no worktree row.
  with_state([](kelmo::state::workspace::WorkspaceState& s) {
    s.loading = true;
    s.worktrees.clear();
  });
  EXPECT_FALSE(drawn(ElementId("worktree", 0)));
  EXPECT_EQ(placeholder_bars(), (std::vector<float>{10, 8, 10, 8, 10, 8, 10, 8}));

  // Loaded: the rows replace them.
  with_state([&](kelmo::state::workspace::WorkspaceState& s) {
    s.loading = false;
    s.worktrees = worktrees;
  });
  EXPECT_TRUE(drawn(ElementId("worktree", 0)));
  EXPECT_TRUE(placeholder_bars().empty());
}

TEST_F(Sidebar, VeryLongAndRightToLeftNamesKeepTheirRowOnOneLineEachCutWithAnEllipsis) {
  const fs::path app_repo = repo("app");
  const fs::path base = fs::canonical(tmp.path());
  std::string long_name;
  while (long_name.size() < 200)
    long_name += "refactor-the-whole-thing-";
  long_name.resize(200);
  // Hebrew with a Latin ticket number, and an Arabic word, in one name.
  const std::string rtl_name =
      "\u05EA\u05D9\u05E7\u05D5\u05DF-\u05D4\u05EA\u05E6\u05D5\u05D2"
      "\u05D4-\u05D4\u05E8\u05D0\u05E9\u05D9\u05EA-1234-\u0645\u0631\u062D"
      "\u0628\u0627-\u05D1\u05E2\u05D5\u05DC\u05DD-\u05DB\u05D5\u05DC\u05D5-"
      "\u05D1\u05D3\u05D9\u05E7\u05D4-\u05E0\u05D5\u05E1\u05E4\u05EA";
  int own = 0;
  for (const std::string& name : {long_name, rtl_name}) {
    git(app_repo, {"worktree", "add", "-q", "-b", name, (base / name).string()});
    // A file of its own committed, so that it is an ordinary row, neither merged nor sharing.
    write_file(base / name / fmt::format("own-{}.txt", ++own), "own\n");
    commit_all(base / name, "own");
  }
  start_on(app_repo);
  ASSERT_EQ(ws().worktrees.size(), 3u);
  const uifw::Bounds<Pixels> plain = *bounds(ElementId("worktree", index_of("app")));
  // The ellipsis in the face of the main worktree's name.
  const uint32_t ellipsis = window_->update([&](uifw::Window& w, App& cx) {
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
      if (plain.contains(run->origin))
        return shaped_glyphs(cx, "\u2026", *run).back();
    return uint32_t{0};
  });
  ASSERT_NE(ellipsis, 0u);
  for (const std::string& name : {long_name, rtl_name}) {
    SCOPED_TRACE(name);
    const size_t index = index_of(name);
    ASSERT_LT(index, ws().worktrees.size());
    const std::optional<uifw::Bounds<Pixels>> row = bounds(ElementId("worktree", index));
    ASSERT_TRUE(row);
    // The row is as high and as wide as the main worktree's.
    EXPECT_EQ(row->size, plain.size);
    // Its text: two lines (name and branch), every glyph inside the row, each line ending in
    // the ellipsis.
    std::map<float, std::vector<uint32_t>> lines;
    window_->update([&](uifw::Window& w, App&) {
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>()) {
        if (!row->contains(run->origin))
          continue;
        for (size_t g = 0; g < run->glyph_ids.size(); ++g) {
          const float x = run->origin.x.value + run->positions[g].x.value;
          EXPECT_GE(x, row->origin.x.value);
          EXPECT_LT(x, row->origin.x.value + row->size.width.value);
        }
        std::vector<uint32_t>& line = lines[run->origin.y.value];
        line.insert(line.end(), run->glyph_ids.begin(), run->glyph_ids.end());
      }
    });
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& [y, glyphs] : lines)
      EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), ellipsis), 1) << "the line at " << y;
  }
}

TEST_F(Sidebar, TheRowsTooltipsSpeakJapanese) {
  // "work": a new file of ten lines; "one" and "two" change the same committed file.
  const fs::path app_repo = repo("app");
  write_file(app_repo / "f.txt", "base\n");
  commit_all(app_repo, "f");
  const fs::path base = fs::canonical(tmp.path());
  for (const char* name : {"work", "one", "two"}) {
    git(app_repo, {"worktree", "add", "-q", "-b", name, (base / name).string()});
    write_file(base / name / fmt::format("own-{}.txt", name), name);
    commit_all(base / name, "own");
  }
  write_file(base / "work" / "notes.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  write_file(base / "one" / "f.txt", "one\n");
  write_file(base / "two" / "f.txt", "two\n");
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  start_on(app_repo);
  ASSERT_TRUE(until([&] { return !ws().overlaps.empty(); }));
  frames();
  const kelmo::i18n::Messages& ja = kelmo::i18n::JA;
  const struct {
    ElementId over;
    std::string tip;
  } cases[] = {
      {ElementId("wt-changes", index_of("work")), ja.common.uncommitted_summary(1, 1, "+10")},
      {ElementId("wt-ov", index_of("one")), ja.ai.files_are_also_being_changed(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tip);
    ASSERT_TRUE(drawn(c.over));
    EXPECT_FALSE(drawn("tooltip-popup"));
    window_->simulate_mouse_move(window_->center_of(c.over));
    window_->run_until_parked();
    frames(60); // the show delay, then the fade-in
    EXPECT_TRUE(shows_ui_text(*window_, "tooltip-popup", c.tip));
    // Away from it, the tooltip goes.
    window_->simulate_mouse_move(Point<Pixels>{px(700), px(500)});
    window_->run_until_parked();
    frames(60);
  }
}

TEST_F(Sidebar, AWaitingAgentIsJumpedToAndShowsItsDotWhereItsRowIsHidden) {
  const fs::path app_repo = app_with_worktrees();
  const fs::path work = fs::canonical(tmp.path()) / "work";
  const fs::path tmp1 = fs::canonical(tmp.path()) / "x" / ".claude" / "worktrees" / "tmp1";
  const int64_t now = std::time(nullptr);
  kelmo_test::save_state(
      kelmo_test::agent_state(work, "s-work", kelmo_core::agent::AgentPhase::Waiting, now));
  kelmo_test::save_state(
      kelmo_test::agent_state(tmp1, "s-tmp", kelmo_core::agent::AgentPhase::Error, now));
  start_on(app_repo);
  ASSERT_TRUE(until([&] { return ws().agents.size() == 2; }));
  frames();

  // The waiting agent's row shows its icon, not the change count.
  EXPECT_TRUE(drawn(ElementId("wt-agent", 2)));
  EXPECT_FALSE(drawn(ElementId("wt-changes", 2)));
  // The failed agent of the folded agents' group: the header's dot.
  EXPECT_TRUE(icon_painted("wt-ai-temp"));

  // A click (single or double) on the waiting worktree goes to its agent: the worktree made
  // current on the agent tab, not the graph a double click on another row opens.
  ASSERT_NE(ws().current, 2u);
  double_click(ElementId("worktree", 2));
  frames();
  EXPECT_EQ(ws().current, 2u);
  EXPECT_EQ(ws().worktrees[2].path.filename(), "work");
  EXPECT_EQ(view().tabs.tab, kAi);

  // A second project: this one, inactive, shows the attention dot on its row.
  const fs::path other = repo("other");
  open(other);
  ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
  frames();
  EXPECT_EQ(view().projects.active_project, 1u);
  const auto dots = [&](size_t i) {
    // The row holds the folder icon, the name, the dot and the hidden close button.
    const uifw::Bounds<Pixels> row = *bounds(ElementId("project", i));
    return window_->update([&](uifw::Window& w, App&) {
      size_t quads = 0;
      for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
        if (row.contains(q->bounds.center()) && q->bounds.size.width.value < 8.0f &&
            q->bounds.size.width.value > 4.0f)
          ++quads;
      return quads;
    });
  };
  EXPECT_EQ(dots(0), 1u);
  EXPECT_EQ(dots(1), 0u);
}

TEST_F(Sidebar, TheGitMenuOffersTheWorktreesOperations) {
  const fs::path app_repo = app_with_worktrees();
  start_on(app_repo);
  frames();

  // The items and their codes, as the menu is built for a linked worktree of four.
  auto built = [&](size_t index, size_t count, bool main) {
    return window_->update([&](uifw::Window& w, App& cx) {
      uifw::Entity<PopupMenu> menu =
          PopupMenu::build(w, cx, [&](PopupMenu m, uifw::Window& mw, Context<PopupMenu>& mcx) {
            return kelmo::views::overview::wt_git_menu(std::move(m), index, count, main, mw, mcx);
          });
      std::vector<std::pair<std::string, int>> out;
      auto walk = [&](const PopupMenu& m, const std::string& indent, auto& self) -> void {
        for (const PopupMenuItem& item : m.items()) {
          if (item.kind() == PopupMenuItem::Kind::Separator) {
            out.emplace_back("-", -1);
            continue;
          }
          int code = -1;
          if (item.action_value())
            if (const auto* g =
                    item.action_value()->downcast<kelmo::views::root::actions::GitMenu>()) {
              EXPECT_EQ(g->index, index);
              code = static_cast<int>(g->op);
            }
          EXPECT_TRUE(item.icon_value()) << item.text();
          out.emplace_back(indent + item.text(), code);
          if (item.child())
            self(item.child()->read(cx), indent + "  ", self);
        }
      };
      walk(menu.read(cx), "", walk);
      return out;
    });
  };
  const std::vector<std::pair<std::string, int>> linked = {
      {"Push…", -1},
      {"  Push (sets upstream for new branches)", 0},
      {"  Force Push (force-with-lease)", 1},
      {"Pull", 4},
      {"Pull --rebase", 5},
      {"Create Merge Request (current branch → main)", 7},
      {"-", -1},
      {"Commit (stage all)", 11},
      {"Amend Last Commit…", 13},
      {"Rebase Current Branch…", 8},
      {"-", -1},
      {"Switch Branch…", 20},
      {"New Branch…", 19},
      {"New Worktree…", 22},
      {"-", -1},
      {"Discard Uncommitted Changes…", 14},
      {"Remove Worktree…", 23},
  };
  EXPECT_EQ(built(2, 4, false), linked);
  std::vector<std::pair<std::string, int>> no_remove(linked.begin(), linked.end() - 1);
  EXPECT_EQ(built(0, 4, true), no_remove);  // the main worktree
  EXPECT_EQ(built(0, 1, false), no_remove); // a project of one worktree

  // A right click on work's row opens its menu; the last item removes it, after a confirmation.
  right_click(ElementId("worktree", 2));
  ASSERT_TRUE(drawn("popup-menu"));
  keys("up enter");
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->worktree, 2u);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::WorktreeRemove);
  keys("escape");
  // On the main worktree the last item discards its changes.
  right_click(ElementId("worktree", 0));
  ASSERT_TRUE(drawn("popup-menu"));
  keys("up enter");
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->worktree, 0u);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::DiscardAll);
}

TEST_F(Sidebar, TheNavigationEntriesShowTheirTabs) {
  start_on(repo("one"));
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kDiff, c); });
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kFile, c); });
  click("nav-changes");
  EXPECT_EQ(view().tabs.tab, kDiff);
  click("nav-network");
  EXPECT_EQ(view().tabs.tab, kNetwork);
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kGraph, c); });
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kAi, c); });
  click("nav-changes");
  EXPECT_EQ(view().tabs.tab, kGraph);
  EXPECT_TRUE(shows("nav-changes", "History"));
  EXPECT_TRUE(shows("sidebar-settings", "EN"));
}

TEST_F(Sidebar, ProjectsSwitchFoldAndCloseFromTheirRows) {
  start_on(repo("one"));
  open(repo("two"));
  open(repo("three"));
  ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
  frames();
  ASSERT_EQ(view().projects.active_project, 2u);

  // Another project's row makes it active with its section shown.
  click(ElementId("project", 0));
  EXPECT_EQ(view().projects.active_project, 0u);
  ASSERT_TRUE(until([&] { return !ws().worktrees.empty(); }));
  frames();
  EXPECT_TRUE(drawn(ElementId("worktree", 0)));
  EXPECT_TRUE(painted_icon_is(ElementId("project", 0), "lucide/folder-open.svg"));

  // The active row folds and unfolds its section.
  click(ElementId("project", 0));
  EXPECT_TRUE(view().repo.project_collapsed);
  frames();
  EXPECT_FALSE(drawn(ElementId("worktree", 0)));
  EXPECT_TRUE(painted_icon_is(ElementId("project", 0), "lucide/folder.svg"));
  click(ElementId("project", 0));
  EXPECT_FALSE(view().repo.project_collapsed);
  frames();
  EXPECT_TRUE(drawn(ElementId("worktree", 0)));

  // Folded, then another project: it opens unfolded.
  click(ElementId("project", 0));
  click(ElementId("project", 1));
  EXPECT_EQ(view().projects.active_project, 1u);
  EXPECT_FALSE(view().repo.project_collapsed);

  // The close button shows only under the pointer and closes without switching.
  const ElementId close("project-close", 2);
  EXPECT_FALSE(icon_painted(close));
  window_->simulate_mouse_move(window_->center_of(ElementId("project", 2)));
  window_->run_until_parked();
  EXPECT_TRUE(icon_painted(close));
  click(close);
  ASSERT_EQ(view().projects.projects.size(), 2u);
  EXPECT_EQ(view().projects.active_project, 1u);
  EXPECT_EQ(ws().root.filename(), "two");

  // The project add button opens the open menu over the list and closes it again.
  const uifw::Bounds<Pixels> row = *bounds(ElementId("project", 0));
  click("project-add");
  EXPECT_TRUE(view().overlays.open_menu_open);
  EXPECT_TRUE(drawn("open-menu"));
  EXPECT_EQ(*bounds(ElementId("project", 0)), row);
  click("project-add");
  EXPECT_FALSE(view().overlays.open_menu_open);
}

TEST_F(Sidebar, ARenameSavesOnEnterOrBlurAndEscapeKeepsTheName) {
  const fs::path one = repo("one");
  start_on(one);
  open(repo("two"));
  frames();
  auto rename_from_menu = [&](size_t index) {
    right_click(ElementId("project", index));
    ASSERT_TRUE(drawn("popup-menu"));
    // "Rename" is the first item.
    keys("down enter");
    frames(2);
    ASSERT_TRUE(view().overlays.project_rename);
    ASSERT_EQ(view().overlays.project_rename->index, index);
  };
  const auto name = [&](size_t i) { return project(i).display_name(); };

  // The folder name selected, typing replaces it, Enter shows the new name.
  rename_from_menu(0);
  EXPECT_TRUE(drawn("project-rename"));
  type("Billing");
  keys("enter");
  EXPECT_FALSE(view().overlays.project_rename);
  EXPECT_EQ(name(0), "Billing");
  frames(2);
  EXPECT_TRUE(shows(ElementId("project", 0), "Billing"));

  // Escape keeps the name.
  rename_from_menu(0);
  type("Other");
  keys("escape");
  EXPECT_FALSE(view().overlays.project_rename);
  EXPECT_EQ(name(0), "Billing");

  // The window's close action (Ctrl+W) ends the rename without saving, and does nothing else.
  rename_from_menu(0);
  type("Other");
  update([](RootView& v, uifw::Window& w, Cx& c) {
    w.dispatch_action_from(v.focus, uifw::AnyAction(kelmo::views::chrome::CloseActive{}), c);
  });
  frames();
  EXPECT_FALSE(view().overlays.project_rename);
  EXPECT_EQ(name(0), "Billing");
  EXPECT_TRUE(drawn(ElementId("project", 0)));

  // Enter on the unchanged name or one with spaces around it renames nothing.
  rename_from_menu(0);
  keys("end");
  type("  ");
  keys("enter");
  EXPECT_EQ(project(0).custom_name, std::optional<std::string>("Billing"));

  // A click elsewhere saves; blanks clear the custom name.
  rename_from_menu(0);
  type(" ");
  click("nav-changes");
  EXPECT_FALSE(view().overlays.project_rename);
  EXPECT_EQ(project(0).custom_name, std::nullopt);
  EXPECT_EQ(name(0), "one");

  // "Restore folder name" shows only with a custom name, and clears it.
  rename_from_menu(1);
  type("Second");
  keys("enter");
  EXPECT_EQ(name(1), "Second");
  right_click(ElementId("project", 1));
  keys("up enter");
  EXPECT_EQ(name(1), "two");
  right_click(ElementId("project", 1));
  keys("up enter"); // only "Rename": it opens the field
  EXPECT_TRUE(view().overlays.project_rename);

  // A rename of a project closed meanwhile saves nothing.
  type("Gone");
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.close_ws(1, c);
    v.finish_project_rename(true, c);
  });
  EXPECT_FALSE(view().overlays.project_rename);
  EXPECT_EQ(name(0), "one");
  EXPECT_EQ(view().projects.projects.size(), 1u);
}

TEST_F(Sidebar, TheActiveRowSticksToTheTopUntilTheNextProjectPushesItAway) {
  // "big" with 16 worktrees of their own work, then enough small projects to scroll past it.
  const fs::path big = repo("big");
  const fs::path base = fs::canonical(tmp.path());
  for (int i = 0; i < 16; ++i) {
    const fs::path wt = base / fmt::format("big-{:02}", i);
    git(big, {"worktree", "add", "-q", "-b", fmt::format("b{}", i), wt.string()});
    write_file(wt / "own.txt", "own\n");
    commit_all(wt, "own");
  }
  start_on(big);
  for (int i = 0; i < 21; ++i)
    open(repo(fmt::format("small-{:02}", i)));
  click(ElementId("project", 0));
  ASSERT_TRUE(until([&] { return ws().worktrees.size() == 17 && !ws().loading; }));
  frames();
  const ElementId sticky("project-sticky", 0);
  EXPECT_FALSE(drawn(sticky));
  const uifw::Bounds<Pixels> list = *bounds("projects");
  const Point<Pixels> inside = list.center();
  auto scroll = [&](float dy) {
    window_->simulate_scroll_wheel(inside, uifw::ScrollDelta::of_pixels({px(0), px(-dy)}));
    frames(3);
  };

  // Scrolled down: the copy sits at the list's top. It never shows the rename field: the one
  // field is the row's (a second would make its id ambiguous).
  scroll(200);
  ASSERT_TRUE(drawn(sticky));
  EXPECT_EQ(bounds(sticky)->origin.y, list.origin.y);
  update([](RootView& v, uifw::Window& w, Cx& c) { v.start_project_rename(0, w, c); });
  frames(2);
  EXPECT_TRUE(drawn("project-rename"));
  EXPECT_TRUE(drawn(sticky));
  keys("escape");

  // The next project's row 12 px below the top pushes the copy up by 18 px.
  const float next = (bounds(ElementId("project", 1))->origin.y - list.origin.y).value;
  scroll(next - 12.0f);
  ASSERT_NEAR((bounds(ElementId("project", 1))->origin.y - list.origin.y).value, 12.0f, 0.5f);
  ASSERT_TRUE(drawn(sticky));
  EXPECT_NEAR((bounds(sticky)->origin.y - list.origin.y).value, -18.0f, 0.5f);
  // Clicking the copy folds the section like the row does.
  scroll(-next + 12.0f + 20.0f);
  click(sticky);
  EXPECT_TRUE(view().repo.project_collapsed);

  // Back at the top there is no copy.
  click(ElementId("project", 0));
  scroll(-5000);
  EXPECT_FALSE(drawn(sticky));
}

} // namespace sidebar_test
