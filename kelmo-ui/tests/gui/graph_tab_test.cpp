// The commit graph tab as a user meets it on real repositories made with the git CLI: the rows
// with their lanes, HEAD badge and chips, the commit menu reaching the git confirmation, a double
// click on a branch chip switching the worktree, the working-changes row, the list loading older
// commits page by page as it is scrolled to its end, HEAD scrolled into view, a history that
// cannot be walked, and the toolbar in Japanese.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "graph_window.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/graph_view.h"
#include "kelmo/views/root.h"
#include "kelmo_core/graph.h"
#include "kelmo_test/repos.h"
#include "plume_component/theme.h"

namespace graph_tab_test {

namespace fs = std::filesystem;
namespace gv = kelmo::views::graph_view;
using kelmo::views::root::RootView;
using kelmo::views::root::tab::kDiff;
using kelmo::views::root::tab::kGraph;
using kelmo_core::GitOp;
using kelmo_core::graph::GraphRow;
using kelmo_test::git;
using kelmo_test::write_file;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
using uifw::MouseButton;
using uifw::Pixels;
using uifw::Point;
using uifw::px;

std::string trimmed(const std::string& s) {
  return std::string(keel::text::trim(s));
}

// main with a merged topic and an octopus merge of a and b, the tags v1 and v2 (annotated), the
// remote branches origin/main and origin/feature/x, the linked worktrees "wt-feature" (on
// feature) and "wt-detached" (detached), and one uncommitted file in the main worktree.
fs::path history_fixture(const fs::path& base) {
  const fs::path app = base / "app";
  kelmo_test::init_repo(app);
  int minute = 0;
  const auto commit = [&](const std::string& message) {
    ++minute;
    keel::process::Command cmd{
        .program = "git",
        .args = {"-C", app.string(), "commit", "-q", "--allow-empty", "-m", message}};
    const std::string when = fmt::format("@{} +0000", 1'700'000'000 + minute * 60);
    cmd.env_set = {{"GIT_AUTHOR_DATE", when}, {"GIT_COMMITTER_DATE", when}};
    ASSERT_TRUE(keel::process::run(cmd)->success()) << message;
  };
  const auto merge = [&](std::vector<std::string> branches, const std::string& message) {
    ++minute;
    keel::process::Command cmd{
        .program = "git", .args = {"-C", app.string(), "merge", "-q", "--no-ff", "-m", message}};
    cmd.args.insert(cmd.args.end(), branches.begin(), branches.end());
    const std::string when = fmt::format("@{} +0000", 1'700'000'000 + minute * 60);
    cmd.env_set = {{"GIT_AUTHOR_DATE", when}, {"GIT_COMMITTER_DATE", when}};
    ASSERT_TRUE(keel::process::run(cmd)->success()) << message;
  };
  git(app, {"checkout", "-q", "-b", "topic"});
  commit("Topic work");
  git(app, {"checkout", "-q", "main"});
  commit("Main work");
  merge({"topic"}, "Merge topic");
  git(app, {"branch", "-f", "topic", "HEAD^2"}); // topic stays at its own commit
  for (const char* b : {"a", "b"}) {
    git(app, {"checkout", "-q", "-b", b, "main"});
    commit(fmt::format("Work on {}", b));
  }
  git(app, {"checkout", "-q", "main"});
  git(app, {"tag", "v1"});
  merge({"a", "b"}, "Octopus of a and b");
  git(app, {"branch", "-D", "a", "b"});
  git(app, {"tag", "-a", "v2", "-m", "two", "HEAD~1"});
  git(app, {"update-ref", "refs/remotes/origin/main", "HEAD~1"});
  git(app, {"update-ref", "refs/remotes/origin/feature/x", "HEAD^3"});
  commit("A subject long enough that the row cuts it and shows all of it in a tooltip instead");
  git(app, {"branch", "feature", "HEAD~1"});
  git(app, {"worktree", "add", "-q", (base / "wt-feature").string(), "feature"});
  git(app, {"worktree", "add", "-q", "--detach", (base / "wt-detached").string(), "HEAD~2"});
  write_file(app / "notes.txt", "uncommitted\n");
  return app;
}

class GraphTab : public kelmo_test::GraphWindow {
protected:
  void double_click(const ElementId& id) {
    const Point<Pixels> at = bounds(id)->center();
    window_->simulate_mouse_down(at);
    window_->simulate_mouse_up(at);
    window_->simulate_mouse_down(at, MouseButton::Left, {}, 2);
    window_->simulate_input(uifw::MouseUpEvent{MouseButton::Left, at, {}, 2, false});
    window_->run_until_parked();
  }
  // Stroked paths painted with their centre inside `box`, by colour.
  size_t strokes_in(const uifw::Bounds<Pixels>& box, uifw::Hsla colour) {
    return window_->update([&](uifw::Window& w, App&) {
      size_t n = 0;
      for (const uifw::PathPrimitive* p : w.scene().primitives<uifw::PathPrimitive>())
        if (p->stroke && p->fill.solid == colour && box.contains(p->path.bounds().center()))
          ++n;
      return n;
    });
  }
};

TEST_F(GraphTab, RowsShowLanesTheHeadBadgeChipsAndTheWorkingChangesRow) {
  const fs::path app_repo = history_fixture(fs::canonical(tmp.path()));
  start_graph(app_repo);
  ASSERT_EQ(ws().worktrees.size(), 3u);
  const auto& commits = ws().commits;
  ASSERT_EQ(commits.size(), 8u);

  // The newest commit is HEAD, with its badge and its one chip.
  ASSERT_TRUE(drawn(ElementId("graph-row", 0)));
  EXPECT_TRUE(shows(ElementId("graph-head", 0), "HEAD"));
  EXPECT_TRUE(drawn("ref-main"));
  // "Merge topic" carries origin/main, v1 and v2: one chip, shown without "origin/", and "+2".
  const size_t labelled = row_of("Merge topic");
  ASSERT_EQ(commits[labelled].labels.size(), 3u);
  const std::string short_id = commits[labelled].id.substr(0, 7);
  EXPECT_TRUE(shows(ElementId("refs-more-" + short_id), "+2"));
  EXPECT_TRUE(drawn("ref-origin/main"));
  EXPECT_FALSE(drawn("ref-v1")) << "only the first label is a chip in the row";
  // feature is checked out in wt-feature: its chip names the worktree.
  EXPECT_TRUE(drawn("ref-feature"));
  EXPECT_TRUE(shows(ElementId("graph-msg", labelled), "Merge topic"));
  EXPECT_TRUE(shows("graph-working-label", "Uncommitted changes · 1 file"));

  // The octopus row: its dot on lane 0, curves out to its two further parents.
  const size_t octopus = row_of("Octopus of a and b");
  const uifw::Bounds<Pixels> row = *bounds(ElementId("graph-row", octopus));
  const GraphRow& lanes = ws().graph_rows[octopus];
  EXPECT_EQ(lanes.width, 3u);
  const uifw::Bounds<Pixels> canvas{row.origin, {px(gv::lane_area_width(3)), px(30)}};
  EXPECT_GE(strokes_in(canvas, gv::lane_colour(1)), 1u);
  EXPECT_GE(strokes_in(canvas, gv::lane_colour(2)), 1u);
  // Pixels of the HEAD row's dot: the node in its lane colour, the mark in the background.
  const uifw::Bounds<Pixels> head_row = *bounds(ElementId("graph-row", 0));
  const Point<Pixels> centre{head_row.origin.x + px(8), head_row.origin.y + px(15)};
  EXPECT_EQ(kelmo_test::fill_at(*window_, centre),
            plume_component::theme::Theme::global(app()).colors.background);
  EXPECT_EQ(kelmo_test::fill_at(*window_, {centre.x + px(3), centre.y}),
            gv::lane_colour(ws().graph_rows[0].color));
  // Below the dot the lane goes straight on down to the parent, in its edge's colour.
  const auto down =
      std::find_if(ws().graph_rows[0].edges.begin(), ws().graph_rows[0].edges.end(),
                   [](const kelmo_core::graph::GraphEdge& e) { return e.from == 0 && e.to == 0; });
  ASSERT_NE(down, ws().graph_rows[0].edges.end());
  EXPECT_EQ(kelmo_test::fill_at(*window_, {centre.x, centre.y + px(10)}),
            gv::lane_colour(down->color));

  // The working-changes row opens the working tree's diff on the compare tab.
  window_->simulate_click(window_->center_of("graph-working-changes"));
  window_->run_until_parked();
  EXPECT_EQ(view().tabs.tab, kDiff);
  EXPECT_TRUE(ws().diff_locked);
}

TEST_F(GraphTab, TheCommitMenuReachesTheConfirmationAndABranchChipSwitches) {
  const fs::path app_repo = history_fixture(fs::canonical(tmp.path()));
  start_graph(app_repo);

  // A right click on a row opens its menu; "Revert This Commit" waits in the confirmation.
  const size_t row = row_of("Main work");
  ASSERT_TRUE(drawn(ElementId("graph-row", row)));
  right_click(ElementId("graph-row", row));
  ASSERT_TRUE(drawn("popup-menu"));
  keys("down down down down down enter");
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::Revert);
  EXPECT_EQ(static_cast<int>(view().overlays.git_confirm->op), 28);
  EXPECT_EQ(view().overlays.git_confirm->text, ws().commits[row].id);
  EXPECT_EQ(view().overlays.git_confirm->worktree, 0u);
  keys("escape");
  EXPECT_FALSE(view().overlays.git_confirm);
  // The list's one menu is the menu of the row pressed.
  const size_t other = row_of("Topic work");
  ASSERT_NE(other, row);
  right_click(ElementId("graph-row", other));
  ASSERT_TRUE(drawn("popup-menu"));
  keys("down down down down down enter");
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->text, ws().commits[other].id);
  keys("escape");

  // A single click on a branch chip does not expand its row; a double click switches the
  // current worktree to the branch with git.
  const size_t topic = row_of("Topic work");
  ASSERT_TRUE(drawn("ref-topic"));
  window_->simulate_click(bounds("ref-topic")->center());
  window_->run_until_parked();
  EXPECT_FALSE(view().panels.expanded_commit);
  double_click("ref-topic");
  ASSERT_TRUE(until([&] {
    return trimmed(git(app_repo, {"branch", "--show-current"})) == "topic";
  }));
  EXPECT_FALSE(view().panels.expanded_commit);
  // A click elsewhere on a row expands it, a second collapses it.
  window_->simulate_click(bounds(ElementId("graph-msg", topic))->center());
  window_->run_until_parked();
  EXPECT_EQ(view().panels.expanded_commit, std::optional<size_t>(topic));
  window_->simulate_click(bounds(ElementId("graph-msg", topic))->center());
  window_->run_until_parked();
  EXPECT_EQ(view().panels.expanded_commit, std::optional<size_t>(topic))
      << "the drawer keeps its commit while it slides shut";
  frames(40);
  EXPECT_FALSE(view().panels.expanded_commit);
}

// 5,000 commits on main with a side branch merged in every 100, and a worktree at main~150.
fs::path long_history(const fs::path& base) {
  const fs::path repo = base / "long";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  std::string s;
  int mark = 0, main_tip = 0;
  const auto commit = [&](const std::string& ref, std::vector<int> parents) {
    ++mark;
    const int64_t when = 1'700'000'000 + int64_t(mark) * 60;
    s += fmt::format("commit {}\nmark :{}\nauthor A <a@example.com> {} +0000\n", ref, mark, when);
    s += fmt::format("committer C <c@example.com> {} +0000\n", when);
    const std::string msg = fmt::format("commit {}", mark);
    s += fmt::format("data {}\n{}\n", msg.size(), msg);
    if (!parents.empty())
      s += fmt::format("from :{}\n", parents[0]);
    for (size_t i = 1; i < parents.size(); ++i)
      s += fmt::format("merge :{}\n", parents[i]);
    s += "\n";
    return mark;
  };
  main_tip = commit("refs/heads/main", {});
  while (mark < 5000) {
    if (mark % 100 == 50) {
      const int side = commit("refs/heads/side", {main_tip});
      main_tip = commit("refs/heads/main", {main_tip, side});
    } else {
      main_tip = commit("refs/heads/main", {main_tip});
    }
  }
  kelmo_test::fast_import(repo, s);
  git(repo, {"reset", "-q", "--hard"});
  git(repo, {"worktree", "add", "-q", "--detach", (base / "deep").string(), "main~150"});
  return repo;
}

TEST_F(GraphTab, ScrollingToTheEndLoadsPageByPageUntilTheLastCommit) {
  const fs::path repo = long_history(fs::canonical(tmp.path()));
  start_graph(repo);
  ASSERT_EQ(ws().commits.size(), 200u);
  ASSERT_TRUE(ws().graph_has_more);

  size_t pages = 1;
  while (ws().graph_has_more) {
    const size_t before = ws().commits.size(), limit = ws().graph_limit;
    window_->simulate_scroll_wheel(window_->center_of("graph-list"),
                                   uifw::ScrollDelta::of_pixels({px(0), px(-1'000'000)}));
    ASSERT_TRUE(until([&] {
      frames(1);
      return ws().graph_limit > limit && !ws().graph_loading_more;
    })) << "page "
        << pages;
    ++pages;
    ASSERT_EQ(ws().graph_limit, 200 * pages);
    // Every page but the one that finds nothing more adds 200 rows.
    if (ws().graph_has_more || ws().commits.size() > before) {
      ASSERT_EQ(ws().commits.size(), before + 200) << "page " << pages;
    }
    ASSERT_EQ(ws().graph_rows.size(), ws().commits.size());
  }
  EXPECT_EQ(ws().commits.size(), 5000u);
  EXPECT_EQ(pages, 26u) << "the 26th page finds the history used up";
  // The pages are what one load of that many commits gives, rows and edges alike.
  auto fresh =
      kelmo_core::graph::load_graph_filtered(repo, ws().graph_limit, {}, std::nullopt, false, 0);
  ASSERT_TRUE(fresh) << fresh.error().to_string();
  ASSERT_EQ(fresh->size(), ws().commits.size());
  for (size_t i = 0; i < fresh->size(); ++i)
    ASSERT_EQ((*fresh)[i].id, ws().commits[i].id) << i;
  EXPECT_EQ(ws().graph_rows, kelmo_core::graph::layout(*fresh));
  // The last commit is shown.
  window_->simulate_scroll_wheel(window_->center_of("graph-list"),
                                 uifw::ScrollDelta::of_pixels({px(0), px(-1'000'000)}));
  frames();
  EXPECT_TRUE(drawn(ElementId("graph-row", 4999)));
  EXPECT_TRUE(shows(ElementId("graph-msg", 4999), "commit 1"));

  // Entering the tab on the worktree at main~150 brings its HEAD into view.
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.set_tab(kDiff, c);
    v.projects.ws->update(
        c, [](WorkspaceState& w, Context<WorkspaceState>& wc) { w.switch_worktree(1, wc); });
  });
  ASSERT_TRUE(until([&] { return ws().current == 1 && !ws().loading && !ws().commits.empty(); }));
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kGraph, c); });
  frames();
  EXPECT_FALSE(view().tabs.graph_scroll_to_head);
  const std::string deep = ws().worktrees[1].head;
  ASSERT_FALSE(deep.empty());
  size_t head = 0;
  while (head < ws().commits.size() && !ws().commits[head].id.starts_with(deep))
    ++head;
  ASSERT_LT(head, ws().commits.size());
  ASSERT_GT(head, 100u) << "far below the first screen";
  EXPECT_TRUE(drawn(ElementId("graph-row", head)));
  EXPECT_TRUE(shows(ElementId("graph-head", head), "HEAD"));
}

// A commit object lost from the middle of the history: the walk cannot go past it, so the tab
// shows the empty list instead of a broken one, and once the object is back a reload lists
// every commit.
TEST_F(GraphTab, AHistoryThatCannotBeWalkedShowsNoCommitsUntilItCanBe) {
  const fs::path repo = fs::canonical(tmp.path()) / "broken";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  for (const char* m : {"first", "second", "third"})
    git(repo, {"commit", "-q", "--allow-empty", "-m", m});
  const std::string middle = trimmed(git(repo, {"rev-parse", "HEAD~1"}));
  const fs::path object = repo / ".git" / "objects" / middle.substr(0, 2) / middle.substr(2);
  const fs::path kept = fs::canonical(tmp.path()) / "kept-object";
  fs::rename(object, kept);

  start(repo);
  ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kGraph, c); });
  ASSERT_TRUE(until([&] { return !ws().loading; }));
  frames();
  EXPECT_TRUE(ws().commits.empty());
  EXPECT_FALSE(ws().graph_has_more);
  EXPECT_TRUE(shows("graph-empty", "No commits"));
  EXPECT_FALSE(drawn(ElementId("graph-row", 0)));

  fs::rename(kept, object);
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.projects.ws->update(
        c, [](WorkspaceState& w, Context<WorkspaceState>& wc) { w.reload_graph(wc); });
  });
  ASSERT_TRUE(until([&] { return ws().commits.size() == 3 && !ws().loading; }));
  frames();
  EXPECT_FALSE(drawn("graph-empty"));
  EXPECT_TRUE(shows(ElementId("graph-msg", 1), "second"));
}

TEST_F(GraphTab, AnEmptyHistoryAndTheToolbarInJapanese) {
  const fs::path empty = fs::canonical(tmp.path()) / "empty";
  fs::create_directories(empty);
  git(empty, {"init", "-q", "-b", "main"});
  start(empty);
  ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kGraph, c); });
  ASSERT_TRUE(until([&] { return !ws().loading; }));
  frames();
  EXPECT_TRUE(shows("graph-empty", "No commits"));
  EXPECT_FALSE(drawn("graph-working-changes"));

  Language ja(kelmo::Lang::Ja);
  update([](RootView&, uifw::Window&, Cx& c) { c.notify(); });
  frames();
  const auto& t = kelmo::i18n::messages().graph;
  EXPECT_TRUE(shows("graph-empty", std::string(t.no_commits)));
  EXPECT_TRUE(shows("graph-filter-toggle", std::string(t.filter)));
  EXPECT_TRUE(shows("graph-tags-toggle", std::string(t.tags)));
  EXPECT_TRUE(shows("graph-agent-toggle", std::string(t.ai_turns)));
  EXPECT_TRUE(shows("graph-merged-toggle", std::string(t.merged_branches)));
  EXPECT_TRUE(shows("graph-stash-toggle", t.stash_count(0)));
  EXPECT_NE(std::string(t.tags), "Tags");
}

} // namespace graph_tab_test
