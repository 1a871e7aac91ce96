// The graph tab's filters and search as a user meets them on a repository made with git: the
// author and time filters dimming rows, the Branch list reloading the graph with one branch's
// history, "Clear filters", stepping through the search's matches with the keys and arrows, and
// the filter panel in Chinese.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "graph_window.h"
#include "keel/process.h"
#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo_core/clock.h"
#include "kelmo_test/repos.h"

namespace graph_filters_test {

namespace fs = std::filesystem;
using kelmo::views::root::RootView;
using kelmo_test::git;
using uifw::App;
using uifw::Bounds;
using uifw::Context;
using uifw::ElementId;
using uifw::Pixels;

// One commit of the fixture as it was made.
struct Made {
  std::string subject, author;
  int64_t hours_ago = 0;
};

// main: 40 commits by "ann" and "bob" (every third), 36 hours apart from 58.5 days ago to an
// hour ago, five of them "Fix …"; the tags v1 and v2; the branch "side" forked after commit 20
// with two commits of its own and merged back without fast-forward as commit 25.
std::vector<Made> spread_fixture(const fs::path& dir) {
  fs::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  std::vector<Made> made;
  const int64_t now = kelmo_core::clock::now_secs();
  const auto run = [&](std::vector<std::string> args, const Made& m) {
    const std::string when = fmt::format("@{} +0000", now - m.hours_ago * 3600);
    keel::process::Command cmd{.program = "git", .args = {"-C", dir.string()}};
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    cmd.env_set = {{"GIT_AUTHOR_DATE", when},          {"GIT_COMMITTER_DATE", when},
                   {"GIT_AUTHOR_NAME", m.author},      {"GIT_COMMITTER_NAME", m.author},
                   {"GIT_AUTHOR_EMAIL", "a@x.test"},   {"GIT_COMMITTER_EMAIL", "a@x.test"},
                   {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    const auto out = keel::process::run(cmd);
    ASSERT_TRUE(out && out->success()) << m.subject;
    made.push_back(m);
  };
  const std::set<int> fixes = {3, 11, 19, 27, 35};
  for (int k = 0; k < 40; ++k) {
    const Made m{fixes.contains(k) ? fmt::format("Fix defect {}", k) : fmt::format("Work {}", k),
                 k % 3 == 0 ? "bob" : "ann", (39 - k) * 36 + 1};
    if (k == 25) {
      run({"merge", "-q", "--no-ff", "-m", "Merge side", "side"},
          {"Merge side", m.author, m.hours_ago});
      continue;
    }
    run({"commit", "-q", "--allow-empty", "-m", m.subject}, m);
    if (k == 10)
      git(dir, {"tag", "v1"});
    if (k == 30)
      git(dir, {"tag", "-a", "v2", "-m", "two"});
    if (k == 20) {
      git(dir, {"checkout", "-q", "-b", "side"});
      for (int s = 1; s <= 2; ++s)
        run({"commit", "-q", "--allow-empty", "-m", fmt::format("Side work {}", s)},
            {fmt::format("Side work {}", s), "bob", m.hours_ago - 10 * s});
      git(dir, {"checkout", "-q", "main"});
    }
  }
  return made;
}

class GraphFilters : public kelmo_test::GraphWindow {
protected:
  void SetUp() override {
    dir_ = fs::canonical(tmp.path()) / "spread";
    made_ = spread_fixture(dir_);
    start_graph(dir_);
  }
  // The same for an element of a popup, whose box also covers the list's texts painted below
  // it: only the glyphs painted after the last filled quad that covers the element count.
  bool shows_over(const ElementId& id, const std::string& text) {
    return window_->update([&](uifw::Window& w, App& cx) {
      const std::optional<Bounds<Pixels>> box = w.element_bounds_by_id(id);
      if (!box)
        return false;
      const auto& entries = w.scene().entries();
      size_t from = 0;
      for (size_t i = 0; i < entries.size(); ++i)
        if (const auto* q = std::get_if<uifw::Quad>(&entries[i].primitive))
          if (q->background.solid.a > 0.99f && q->bounds.contains(box->origin) &&
              q->bounds.contains({box->right() - uifw::px(1), box->bottom() - uifw::px(1)}))
            from = i;
      std::vector<uint32_t> painted;
      std::optional<uifw::GlyphRun> first;
      for (size_t i = from; i < entries.size(); ++i)
        if (const auto* run = std::get_if<uifw::GlyphRun>(&entries[i].primitive))
          if (box->contains(run->origin)) {
            if (!first)
              first = *run;
            painted.insert(painted.end(), run->glyph_ids.begin(), run->glyph_ids.end());
          }
      return first && painted == shaped_glyphs(cx, text, *first);
    });
  }
  void type(const ElementId& field, const std::string& text) {
    click(field);
    ASSERT_TRUE(window_->simulate_input_method(
        uifw::InputMethodEvent{.commit = std::u16string(text.begin(), text.end()),
                               .preedit = {},
                               .preedit_selection = {}}));
    window_->run_until_parked();
    frames(2);
  }
  // The opacity the row's subject was painted at; none when the row is not drawn.
  std::optional<float> row_opacity(size_t row) {
    const std::optional<Bounds<Pixels>> box = bounds(ElementId("graph-msg", row));
    if (!box)
      return std::nullopt;
    return window_->update([&](uifw::Window& w, App&) -> std::optional<float> {
      std::optional<float> out;
      for (const uifw::Scene::Entry& e : w.scene().entries())
        if (const auto* run = std::get_if<uifw::GlyphRun>(&e.primitive))
          if (box->contains(run->origin))
            out = std::min(out.value_or(1.0f), e.opacity);
      return out;
    });
  }
  // The subjects of the rows on screen drawn at full opacity, and how many rows are on screen.
  std::pair<std::set<std::string>, size_t> bright_rows() {
    std::set<std::string> bright;
    size_t drawn_rows = 0;
    for (size_t i = 0; i < ws().commits.size(); ++i)
      if (const std::optional<float> o = row_opacity(i)) {
        ++drawn_rows;
        if (*o > 0.99f)
          bright.insert(ws().commits[i].subject);
      }
    return {bright, drawn_rows};
  }
  size_t git_count(const std::string& rev) {
    return std::stoul(git(dir_, {"rev-list", "--count", rev}));
  }

  fs::path dir_;
  std::vector<Made> made_;
};

TEST_F(GraphFilters, AuthorAndTimeDimRowsTheBranchListReloadsAndClearRestores) {
  ASSERT_EQ(ws().commits.size(), 42u);
  click("graph-filter-toggle");
  ASSERT_TRUE(drawn("graph-filter-panel"));
  EXPECT_TRUE(shows("graph-filter-toggle", "Filter"));
  EXPECT_TRUE(shows("graph-branch-dd", "All branches"));
  EXPECT_TRUE(shows("graph-time-dd", "Any time"));

  // "ANN" and the last 7 days: only ann's commits of the last week stay bright.
  type("graph-author", "ANN");
  click("graph-time-dd");
  ASSERT_TRUE(drawn(ElementId("gto", 4)));
  click(ElementId("gto", 2));
  EXPECT_FALSE(drawn(ElementId("gto", 0))) << "a choice closes the list";
  EXPECT_TRUE(shows("graph-time-dd", "Last 7 days"));
  EXPECT_TRUE(shows("graph-filter-toggle", "Filter · 2"));
  std::set<std::string> expected;
  for (const Made& m : made_)
    if (m.author == "ann" && m.hours_ago < 7 * 24)
      expected.insert(m.subject);
  ASSERT_EQ(expected, (std::set<std::string>{"Fix defect 35", "Work 37", "Work 38"}));
  auto [bright, on_screen] = bright_rows();
  EXPECT_GE(on_screen, 15u);
  EXPECT_EQ(bright, expected);
  EXPECT_EQ(ws().commits.size(), 42u) << "filters dim rows, they never drop them";
  const float dim = *row_opacity(0);
  EXPECT_LT(dim, 0.5f) << "the newest commit is bob's";

  // Clear filters: every row bright again, the panel still open, nothing reloaded.
  const uint64_t version = ws().graph_version;
  click("graph-filter-clear");
  EXPECT_TRUE(drawn("graph-filter-panel"));
  EXPECT_EQ(view().fields.author_input->read(app()).value(), "");
  EXPECT_TRUE(shows("graph-time-dd", "Any time"));
  EXPECT_TRUE(shows("graph-filter-toggle", "Filter"));
  std::tie(bright, on_screen) = bright_rows();
  EXPECT_EQ(bright.size(), on_screen);
  EXPECT_EQ(ws().graph_version, version) << "no branch was chosen: no reload";

  // The Branch list narrowed by its search to "side", then chosen: only side's history.
  click("graph-branch-dd");
  ASSERT_TRUE(drawn("graph-branch-opts"));
  EXPECT_TRUE(shows_over(ElementId("gbo", 0), "All branches"));
  type("graph-branch-search", "SID");
  EXPECT_TRUE(shows_over(ElementId("gbo", 1), "side"));
  EXPECT_FALSE(drawn(ElementId("gbo", 2))) << "main is not in the narrowed list";
  click(ElementId("gbo", 1));
  ASSERT_TRUE(until([&] { return !ws().loading && ws().commits.size() == git_count("side"); }));
  frames();
  EXPECT_EQ(ws().graph_branch_filter, std::vector<std::string>{"side"});
  EXPECT_EQ(ws().commits.size(), 23u);
  for (const auto& c : ws().commits)
    EXPECT_NE(c.subject, "Merge side") << "main's later commits are not side's history";
  EXPECT_TRUE(drawn("graph-branch-opts")) << "the list stays open for more choices";
  EXPECT_TRUE(shows("graph-branch-dd", "side"));
  EXPECT_TRUE(shows("graph-filter-toggle", "Filter · 1"));

  // Clear filters empties the choice and the branch search and loads every branch again.
  click("graph-filter-clear");
  EXPECT_FALSE(drawn("graph-branch-opts"));
  ASSERT_TRUE(until([&] { return !ws().loading && ws().commits.size() == 42u; }));
  EXPECT_TRUE(ws().graph_branch_filter.empty());
  EXPECT_EQ(view().fields.branch_search_input->read(app()).value(), "");
  frames();
  EXPECT_TRUE(shows("graph-branch-dd", "All branches"));
}

TEST_F(GraphFilters, SearchStepsThroughFiveMatchesWithWrapAndScrollsEachIntoView) {
  type("graph-search", "fix");
  EXPECT_TRUE(shows("graph-match-count", "1/5"));
  std::vector<size_t> rows;
  for (size_t i = 0; i < ws().commits.size(); ++i)
    if (ws().commits[i].subject.starts_with("Fix"))
      rows.push_back(i);
  ASSERT_EQ(rows.size(), 5u);
  ASSERT_GT(rows.back(), 30u) << "the oldest match is below the first screen";

  const auto at_match = [&](size_t n) {
    EXPECT_TRUE(shows("graph-match-count", fmt::format("{}/5", n + 1)));
    const std::optional<Bounds<Pixels>> row = bounds(ElementId("graph-row", rows[n]));
    const std::optional<Bounds<Pixels>> list = bounds("graph-list");
    ASSERT_TRUE(row && list) << "match " << n + 1;
    EXPECT_GE(row->top(), list->top()) << "match " << n + 1;
    EXPECT_LE(row->bottom(), list->bottom()) << "match " << n + 1;
  };
  // Enter steps forward from the first match to the last and wraps to the first.
  for (size_t n = 1; n < 5; ++n) {
    keys("enter");
    at_match(n);
  }
  keys("enter");
  at_match(0);
  // Shift-Enter steps back from the first to the last; the arrows step too.
  keys("shift-enter");
  at_match(4);
  click("graph-prev");
  at_match(3);
  click("graph-next");
  click("graph-next");
  at_match(0);

  // Typing again starts from the first match; an author filter takes bob's fixes out.
  type("graph-search", " defect");
  EXPECT_TRUE(shows("graph-match-count", "1/5"));
  click("graph-filter-toggle");
  type("graph-author", "ann");
  EXPECT_TRUE(shows("graph-match-count", "1/3")) << "the fixes of commits 3 and 27 are bob's";
  click("graph-next");
  EXPECT_TRUE(shows("graph-match-count", "2/3"));
  // A text found nowhere: "No matches", and the arrows change nothing.
  type("graph-search", "zzz");
  EXPECT_TRUE(shows("graph-match-count", "No matches"));
  const uint64_t before = view().repo.graph_match;
  click("graph-next");
  EXPECT_EQ(view().repo.graph_match, before);
}

TEST_F(GraphFilters, TheFilterPanelInChinese) {
  Language zh(kelmo::Lang::Zh);
  update([](RootView&, uifw::Window&, Cx& c) { c.notify(); });
  click("graph-filter-toggle");
  const auto& t = kelmo::i18n::messages().graph;
  EXPECT_NE(std::string(t.clear_filters), "Clear filters");
  EXPECT_TRUE(shows("graph-author-label", std::string(t.author)));
  EXPECT_TRUE(shows("graph-branch-label", std::string(t.branch)));
  EXPECT_TRUE(shows("graph-time-label", std::string(t.time)));
  EXPECT_TRUE(shows("graph-branch-dd", std::string(t.all_branches)));
  EXPECT_TRUE(shows("graph-time-dd", std::string(t.any_time)));
  EXPECT_TRUE(shows("graph-filter-clear", std::string(t.clear_filters)));
  // The options of the Time list in Chinese (those made of Chinese characters only: the check
  // reads glyphs of one face).
  click("graph-time-dd");
  EXPECT_TRUE(shows_over(ElementId("gto", 0), std::string(t.any_time)));
  click(ElementId("gto", 3));
  EXPECT_EQ(view().repo.graph_flags.time_filter, 3);
  EXPECT_FALSE(shows("graph-filter-toggle", std::string(t.filter))) << "one filter is on";
}

} // namespace graph_filters_test
