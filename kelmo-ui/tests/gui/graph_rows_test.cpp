// The commit graph's row pieces without a window: what a row item holds under each filter, the
// load-more rule and the lane column's width, the lane painter's paths and quads, the names a
// chip shows and acts on, and the commit and reference menus with their actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/graph_view.h"
#include "kelmo/views/root_actions.h"
#include "kit_scene.h"
#include "plume_component/menu/popup_menu.h"
#include "uifw/elements/div.h"

namespace graph_rows_test {

namespace gv = kelmo::views::graph_view;
namespace ra = kelmo::views::root::actions;
using gv::CommitNode;
using gv::GraphEdge;
using gv::GraphRow;
using gv::RefKind;
using gv::RefLabel;
using kelmo_core::GitOp;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
using uifw::px;

// Builds a node from just the fields these tests read; whatever else CommitNode holds keeps its
// default.
CommitNode commit(std::string id, std::string subject, std::string author, int64_t time,
                  std::vector<RefLabel> labels = {}) {
  CommitNode c;
  c.id = std::move(id);
  c.subject = std::move(subject);
  c.author = std::move(author);
  c.time = time;
  c.labels = std::move(labels);
  return c;
}

// Keeps the order of item.refs, so comparing the result checks both which chips are left and how
// they are ordered.
std::vector<std::string> chip_names(const gv::GraphRowItem& item) {
  std::vector<std::string> out;
  for (const gv::RowRef& r : item.refs)
    out.push_back(r.label.name);
  return out;
}

// The commit times sit on the edge of the one-day window: with now at 1,000,000 the limit is
// 1,000,000 - 86,400 = 913,600. The second commit is exactly there and still passes, while the
// third, one second older, is dimmed.
TEST(GraphRowItems, FiltersDimSearchMatchesAndLabelsFollowTheToggles) {
  const std::vector<CommitNode> commits = {
      commit("a1b2c3d4e5", "Fix the parser", "Anna", 1'000'000,
             {{"main", RefKind::LocalBranch},
              {"topic", RefKind::LocalBranch},
              {"origin/topic", RefKind::RemoteBranch},
              {"topic", RefKind::Tag}}),
      commit("b2c3d4e5f6", "Release notes", "Bob", 913'600, {{"v1.0", RefKind::Tag}}),
      commit("c3d4e5f6a7", "Old parser work", "Bob", 913'599),
  };
  // The two flag lists hold one entry per commit, in the order of `commits`. The chips are given
  // for the first commit alone, the one that has labels of every kind tested here.
  struct Case {
    const char* what;
    gv::FilterContext ctx;
    std::vector<bool> dimmed, matched;
    std::vector<std::string> first_chips;
  };
  // The merged names and the worktree map are present in every case, yet by themselves they hide
  // and dim nothing: the "nothing" case uses this context unchanged and expects all chips.
  gv::FilterContext base;
  base.now = 1'000'000;
  base.merged = {"topic"};
  base.worktree_of = {{"main", "wt-main"}};
  // Works on a copy of the base, so a case differs from it just by what its lambda sets and no
  // change leaks into the next case.
  auto with = [&](auto change) {
    gv::FilterContext c = base;
    change(c);
    return c;
  };
  // "topic" stands twice because a local branch and a tag share the name. The hide-merged case
  // tells them apart: the branch goes, the tag stays.
  const std::vector<std::string> all_chips = {"main", "topic", "origin/topic", "topic"};
  const Case cases[] = {
      {"nothing", base, {false, false, false}, {false, false, false}, all_chips},
      {"author ann",
       with([](auto& c) { c.author = "ann"; }),
       {false, true, true},
       {false, false, false},
       all_chips},
      {"the last 24 hours",
       with([](auto& c) { c.window = gv::time_window(1); }),
       {false, false, true},
       {false, false, false},
       all_chips},
      {"a search by subject",
       with([](auto& c) { c.query = "parser"; }),
       {false, false, false},
       {true, false, true},
       all_chips},
      {"a dimmed commit never matches",
       with([](auto& c) {
         // The query alone would match the first and third commits. The author filter dims the
         // third, by Bob, and a dimmed row must not count as a match, so one match is left.
         c.query = "parser";
         c.author = "ann";
       }),
       {false, true, true},
       {true, false, false},
       all_chips},
      {"by id, author and a hidden tag's name",
       with([](auto& c) {
         // Hiding tags removes their chips but not their names from the search: the second commit
         // is still found by "v1.0", and the first one loses its "topic" tag chip.
         c.query = "v1.0";
         c.show_tags = false;
       }),
       {false, false, false},
       {false, true, false},
       {"main", "topic", "origin/topic"}},
      {"by author",
       with([](auto& c) { c.query = "bob"; }),
       {false, false, false},
       {false, true, true},
       all_chips},
      {"merged branches hidden, the tag of that name kept",
       with([](auto& c) { c.hide_merged = true; }),
       {false, false, false},
       {false, false, false},
       {"main", "origin/topic", "topic"}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < commits.size(); ++i) {
      // A null layout row is allowed, so the filter results can be checked without computing any
      // lanes.
      const gv::GraphRowItem item = gv::row_item(commits[i], nullptr, c.ctx);
      EXPECT_EQ(item.dimmed, c.dimmed[i]) << c.what << ", commit " << i;
      EXPECT_EQ(item.matched, c.matched[i]) << c.what << ", commit " << i;
      // The row's flag and the free function are held to the same expectation, since a highlighted
      // row and a counted match have to agree.
      EXPECT_EQ(gv::matches(commits[i], c.ctx), c.matched[i]) << c.what << ", commit " << i;
    }
    EXPECT_EQ(chip_names(gv::row_item(commits[0], nullptr, c.ctx)), c.first_chips) << c.what;
  }

  // The chips carry their worktree (local branches only) and merged flag.
  const gv::GraphRowItem first = gv::row_item(commits[0], nullptr, base);
  // The indexes follow the label order of the first commit, which holds here because the base
  // context hides nothing: 0 is main, 1 the branch topic, 3 the tag topic.
  EXPECT_EQ(first.refs[0].worktree, std::optional<std::string>("wt-main"));
  EXPECT_FALSE(first.refs[0].merged);
  EXPECT_TRUE(first.refs[1].merged);
  EXPECT_TRUE(first.refs[3].merged) << "a tag of a merged branch's name";
  // The short id is the first seven characters of the ten-character id.
  EXPECT_EQ(first.short_id, "a1b2c3d");
  // No layout row: no edges, lane 0, colour 0.
  EXPECT_TRUE(first.edges.empty());
  EXPECT_EQ(first.lane, 0u);
  EXPECT_EQ(first.color, 0u);
  // The edge runs down lane 1 from the top of the row to its middle. With a layout row given, the
  // item takes edges and lane from it instead of the defaults checked above.
  const GraphRow row{{{1, 1, 1, 0.0f, 0.5f}}, 1, 1, 2};
  const gv::GraphRowItem laid = gv::row_item(commits[0], &row, base);
  EXPECT_EQ(laid.edges, row.edges);
  EXPECT_EQ(laid.lane, 1u);

  // HEAD by the worktree's short id; none without one.
  gv::FilterContext head = base;
  head.head = "a1b2c3d";
  EXPECT_TRUE(gv::row_item(commits[0], nullptr, head).is_head);
  EXPECT_FALSE(gv::row_item(commits[1], nullptr, head).is_head);
  // The base context has an empty head, which must mark no row. A bare prefix test would accept
  // the empty string for every commit.
  EXPECT_FALSE(gv::row_item(commits[0], nullptr, base).is_head);

  // Control characters and broken bytes draw as replacement characters.
  const CommitNode odd = commit("d4", "tab\there\x1b[31m red \xc2\x85", "", 0);
  // Three characters are replaced: the tab, the escape byte and U+0085, a control character that
  // is well-formed UTF-8. The "[31m" after the escape byte is printable and stays as plain text.
  EXPECT_EQ(gv::row_item(odd, nullptr, base).subject, "tab\uFFFDhere\uFFFD[31m red \uFFFD");
}

TEST(GraphSearch, TextIsFoundLiterallyAfterUnicodeLowerCasing) {
  const std::vector<CommitNode> commits = {
      commit("e1", "Fix (a|b)* in \"quoted\" [paths]", "ÉLODIE", 0),
      commit("e2", "Fix ab in quoted paths", "Ann", 0),
      commit("e3", "broken \xff\xfe bytes", "Straße", 0),
  };
  struct Case {
    const char* query; // as typed; the field's text is trimmed and lower-cased
    std::vector<bool> matched;
  };
  // Pattern characters must have no special meaning. As a regular expression ".*" would match all
  // three commits, but here it matches none. Lower-casing is not case folding either: "STRASSE"
  // becomes "strasse", which does not occur in "straße".
  const Case cases[] = {
      {"(A|B)*", {true, false, false}},
      {"\"QUOTED\"", {true, false, false}},
      {"[paths]", {true, false, false}},
      {".*", {false, false, false}},
      {"élodie", {true, false, false}},
      {"STRASSE", {false, false, false}},
      {"straße", {false, false, true}},
      {"\xff", {false, false, true}}, // both sides read broken bytes as U+FFFD
      {"  fix  ", {true, true, false}},
  };
  for (const Case& c : cases) {
    gv::FilterContext ctx;
    // The context expects a query that is already trimmed and lower-cased, so the test does what
    // the field does before filling it in. "  fix  " becomes "fix" and finds the first two
    // commits.
    ctx.query = keel::text::to_lower(keel::text::trim(c.query));
    std::vector<size_t> expected;
    for (size_t i = 0; i < commits.size(); ++i) {
      EXPECT_EQ(gv::matches(commits[i], ctx), c.matched[i]) << c.query << ", commit " << i;
      if (c.matched[i])
        expected.push_back(i);
    }
    // The list's one pass over its texts finds the same commits.
    gv::ListCache cache;
    // A fresh cache for each query means the matches come from this refresh and not from state
    // kept for an earlier case.
    cache.refresh(1, 1, commits, {}, ctx);
    EXPECT_EQ(cache.matches, expected) << c.query;
  }
  // An author filter with pattern characters is a plain text too.
  gv::FilterContext ctx;
  // As a pattern "a.n" would fit "Ann"; as plain text it does not. Like the query, the author has
  // to be given in lower case, and "élo" then finds "ÉLODIE" because the commit's side is lowered
  // by Unicode rules.
  ctx.author = "a.n";
  EXPECT_FALSE(gv::passes(commits[1], ctx));
  ctx.author = "élo";
  EXPECT_TRUE(gv::passes(commits[0], ctx));
}

// A long scroll's kept rows: trimmed towards the cap from the end farther from the rows shown,
// a bounded number a call, never a row shown.
TEST(GraphSearch, TheKeptRowsGoFarthestFirstAFewAtATime) {
  gv::ListCache cache;
  // Fills the range from `from` up to but not including `to` with empty items. Trimming goes by
  // the row index, so the contents don't matter here.
  const auto keep = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      cache.items.emplace(i, std::make_shared<const gv::GraphRowItem>());
  };
  keep(0, 3000);
  // The shown range is half-open, rows 2000 to 2039. Of the kept rows 0 to 2999, 2000 lie above it
  // and 960 below, so the upper end is farther away and the first step is taken from there.
  cache.trim(2000, 2040);
  ASSERT_EQ(cache.items.size(), 3000 - gv::ListCache::kTrimStep);
  EXPECT_EQ(cache.items.begin()->first, gv::ListCache::kTrimStep) << "the far end goes first";
  while (cache.items.size() > gv::ListCache::kMaxItems)
    cache.trim(2000, 2040);
  // Exact equality shows that the last call stops at the cap instead of removing a full step and
  // going below it.
  ASSERT_EQ(cache.items.size(), gv::ListCache::kMaxItems);
  // What is left is one stretch around the rows shown, as much of it below them as above.
  const size_t low = cache.items.begin()->first, high = std::prev(cache.items.end())->first;
  // The keys are unique, so a span from lowest to highest that equals the number of items proves
  // there are no gaps.
  EXPECT_EQ(high - low + 1, gv::ListCache::kMaxItems);
  EXPECT_LE(low, 2000u);
  EXPECT_GE(high, 2039u);
  // The rows left above and below differ by at most one. The values are unsigned, hence the larger
  // minus the smaller; the two bounds checked just before keep the inner subtractions from
  // wrapping.
  EXPECT_LE(std::max(2000 - low, high - 2039) - std::min(2000 - low, high - 2039), 1u);
  // Under the cap nothing goes; more rows shown than the step free as many as are shown.
  cache.trim(0, 10);
  EXPECT_EQ(cache.items.size(), gv::ListCache::kMaxItems);
  cache.items.clear();
  keep(0, 4000);
  // 300 rows are shown, more than the usual step, so 300 are freed: 4000 - 300 = 3700. Otherwise a
  // scroll that brings in a whole view per call could add rows faster than trimming removes them.
  cache.trim(0, 300);
  EXPECT_EQ(cache.items.size(), 3700u);
  EXPECT_TRUE(cache.items.contains(0) && cache.items.contains(299));
}

// Follows one cache through a chain of refreshes, so the order matters: each block relies on the
// project, version and filter left by the one before. The first two arguments of refresh are the
// project and the graph version.
TEST(GraphSearch, TheListCacheFindsMatchesOncePerGraphAndFilterAndStepsWrap) {
  std::vector<CommitNode> commits;
  // The pattern gives known answers: indexes 0, 4 and 8 say "fix it", even indexes are by ann, odd
  // ones by bob, and times fall from 1000 by one per commit.
  for (int i = 0; i < 12; ++i)
    commits.push_back(commit(fmt::format("{:02}aa", i), i % 4 == 0 ? "fix it" : "work",
                             i % 2 == 0 ? "ann" : "bob", 1'000 - i));
  gv::FilterContext ctx;
  ctx.query = "fix";
  gv::ListCache cache;
  cache.refresh(1, 7, commits, {}, ctx);
  EXPECT_EQ(cache.matches, (std::vector<size_t>{0, 4, 8}));
  EXPECT_EQ(cache.starts.size(), commits.size() + 1);
  // Kept items survive a refresh with nothing changed and go with any change.
  cache.items.emplace(3, std::make_shared<const gv::GraphRowItem>());
  cache.refresh(1, 7, commits, {}, ctx);
  EXPECT_EQ(cache.items.size(), 1u);
  // A filter change finds the matches again over the texts lowered before.
  commits[4].subject = "changed without a new graph version";
  ctx.query = "fix it";
  cache.refresh(1, 7, commits, {}, ctx);
  EXPECT_TRUE(cache.items.empty());
  EXPECT_EQ(cache.matches, (std::vector<size_t>{0, 4, 8})) << "the lowered texts are the graph's";
  // A new graph version lowers the texts again; so does another project.
  cache.refresh(1, 8, commits, {}, ctx);
  EXPECT_EQ(cache.matches, (std::vector<size_t>{0, 8}));
  commits[0].subject = "other";
  // The version is still 8 and just the project differs. The number alone can't identify a graph,
  // since two projects may reach the same one; commit 0 drops out because its new subject is now
  // read.
  cache.refresh(2, 8, commits, {}, ctx);
  EXPECT_EQ(cache.matches, (std::vector<size_t>{8}));
  // The time window and the author filter leave the failing commits out of the matches.
  ctx.query = "work";
  ctx.author = "ann";
  cache.refresh(2, 8, commits, {}, ctx);
  // "work" is in every subject whose index is not a multiple of 4, and ann wrote the even ones,
  // which leaves 2, 6 and 10.
  EXPECT_EQ(cache.matches, (std::vector<size_t>{2, 6, 10}));
  ctx.now = 1'000;
  // The limit is now 1000 - 5 = 995. Commit 2 has time 998 and passes; 6 and 10, with 994 and 990,
  // fail.
  ctx.window = 5;
  cache.refresh(2, 8, commits, {}, ctx);
  EXPECT_EQ(cache.matches, (std::vector<size_t>{2})) << "time 998 is in, 994 is older";
  // No search: no matches, and without an author filter nothing is lowered for a new graph.
  cache.refresh(3, 1, commits, {}, gv::FilterContext{});
  EXPECT_TRUE(cache.matches.empty());
  EXPECT_TRUE(cache.text.empty());

  struct Step {
    uint64_t current;
    int step;
    size_t count;
    std::optional<size_t> to;
  };
  // Steps wrap at both ends: 4 forward in a list of 5 gives 0, and 0 backward gives 4. For a stale
  // position, 7 modulo 5 is 2, and one forward is 3. An empty list has no position to go to, so it
  // returns nothing instead of dividing by zero.
  const Step steps[] = {
      {0, 1, 5, 1},  {4, 1, 5, 0}, {0, -1, 5, 4}, {3, -1, 5, 2},
      {7, 1, 5, 3}, // a position past a list that shrank counts modulo its size
      {7, -1, 3, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, std::nullopt},
  };
  for (const Step& s : steps)
    EXPECT_EQ(gv::step_match(s.current, s.step, s.count), s.to)
        << s.current << " by " << s.step << " of " << s.count;
}

TEST(GraphFilterRules, TheActiveCountAndTheBranchListsEntries) {
  // Each kind of filter adds at most one to the count, whatever its number says, and an empty
  // author or a zero adds nothing.
  EXPECT_EQ(gv::active_filters("", 0, 0), 0u);
  EXPECT_EQ(gv::active_filters("ann", 1, 2), 3u);
  EXPECT_EQ(gv::active_filters("", 2, 0), 1u) << "two branches are one filter";
  const std::vector<kelmo_core::branch::BranchInfo> branches = {
      {"main", 0, false}, {"Feature/Login", 0, false}, {"origin/main", 0, true}};
  EXPECT_EQ(gv::branch_options(branches, ""),
            (std::vector<std::string>{"main", "Feature/Login", "origin/main"}));
  // Unlike the search context, this function trims and lower-cases the typed text itself. It looks
  // for it anywhere in the name, which is why "origin/main" is found too.
  EXPECT_EQ(gv::branch_options(branches, " MAIN "),
            (std::vector<std::string>{"main", "origin/main"}));
  // Case is ignored for the comparison, but the entry comes back as the branch is spelled, and "*"
  // is not a wildcard.
  EXPECT_EQ(gv::branch_options(branches, "feature/l"), (std::vector<std::string>{"Feature/Login"}));
  EXPECT_TRUE(gv::branch_options(branches, "*").empty());
}

TEST(GraphRowItems, WorktreeMapLoadMoreRuleLaneColumnAndTimeWindows) {
  std::vector<kelmo_core::worktree::WorktreeInfo> wts(3);
  wts[0].name = "a";
  wts[0].branch = "main";
  wts[1].name = "b";
  wts[1].branch = "main";
  wts[2].name = "c";
  wts[2].branch = "(1234567)";
  const auto map = gv::branch_worktrees(wts);
  EXPECT_EQ(map.at("main"), "b") << "the later worktree wins";

  // `end` is the row just past the last one shown. More is wanted once no more than 30 rows
  // remain: 100 - 70 = 30 asks, 100 - 69 = 31 does not. An empty list asks too, as long as there
  // is more to load.
  struct More {
    bool has_more;
    size_t end, rows;
    bool wanted;
  } more[] = {
      {true, 70, 100, true}, {true, 69, 100, false}, {false, 100, 100, false}, {true, 0, 0, true}};
  for (const More& m : more)
    EXPECT_EQ(gv::wants_more(m.has_more, m.end, m.rows), m.wanted) << m.end << " of " << m.rows;

  // The width is 16 per lane plus 8, with the lane count held between 1 and 14: two lanes give 2 *
  // 16 + 8 = 40, and both 14 and 40 lanes give 14 * 16 + 8 = 232.
  const std::pair<uint32_t, float> widths[] = {{0, 24}, {1, 24}, {2, 40}, {14, 232}, {40, 232}};
  for (auto [lanes, width] : widths)
    EXPECT_EQ(gv::lane_area_width(lanes), width) << lanes;

  // Index 0 means no limit, 2 is 7 days and 4 is 90 days in seconds. Index 5 is past the last
  // choice and also gives no limit.
  EXPECT_EQ(gv::time_window(0), std::nullopt);
  EXPECT_EQ(gv::time_window(2), 604'800);
  EXPECT_EQ(gv::time_window(4), 7'776'000);
  EXPECT_EQ(gv::time_window(5), std::nullopt);
}

// The points of a path, with its verbs as letters: M, L, C (three points), Z.
std::string shape(const uifw::Path& path) {
  std::string out;
  size_t p = 0;
  const auto point = [&] {
    // The points lie in one flat list shared by all verbs, so `p` moves on with every point read:
    // one for a move or line, three for a cubic, none for a close. `at` throws if the verbs ask
    // for more points than there are.
    const auto& pt = path.points().at(p++);
    out += fmt::format(" {},{}", pt.x.value, pt.y.value);
  };
  for (uifw::Path::Verb v : path.verbs()) {
    switch (v) {
    case uifw::Path::Verb::Move:
      out += out.empty() ? "M" : " M";
      point();
      break;
    case uifw::Path::Verb::Line:
      out += " L";
      point();
      break;
    case uifw::Path::Verb::Cubic:
      out += " C";
      point();
      point();
      point();
      break;
    case uifw::Path::Verb::Close:
      out += " Z";
      break;
    }
  }
  return out;
}

// The expected numbers follow from the origin (100, 60). The centre of lane n is at x = 100 + 8 +
// 16n, so lane 0 is 108, lane 2 is 140 and lane 13 is 316. The row is 30 high, which puts its
// middle at y = 75 and its bottom at 90. A straight piece is a bar 2 wide and therefore starts one
// left of the centre, as 139 for lane 2.
TEST(LanePainter, EdgesNodeAndHeadMarkSitOnTheirLanes) {
  const uifw::Point<uifw::Pixels> origin{px(100), px(60)};
  struct Case {
    const char* what;
    // An edge lists the lane it starts on, the lane it ends on, its colour lane, and its start and
    // end height as fractions of the row. An edge between two lanes becomes a cubic with both
    // control points at half its height, so it leaves and arrives vertically: from 75 to 90 they
    // sit at 82.5.
    std::vector<GraphEdge> edges;
    uint32_t lane;
    std::vector<std::string> strokes;
    float node_x;
  } cases[] = {
      {"a lane that stays, top to middle", {{2, 2, 2, 0.0f, 0.5f}}, 2, {"bar 139,60 2x15"}, 140},
      {"a curve to a further parent",
       {{0, 3, 3, 0.5f, 1.0f}},
       0,
       {"M 108,75 C 108,82.5 156,82.5 156,90"},
       108},
      {"a merge joining from above",
       {{1, 0, 1, 0.0f, 0.5f}, {0, 0, 0, 0.5f, 1.0f}},
       0,
       {"M 124,60 C 124,67.5 108,67.5 108,75", "bar 107,75 2x15"},
       108},
      {"lanes past 13 are drawn on 13",
       {{15, 18, 18, 0.5f, 1.0f}, {12, 16, 16, 0.5f, 1.0f}},
       20,
       {"bar 315,75 2x15", "M 300,75 C 300,82.5 316,82.5 316,90"},
       316},
      {"pieces on one place past 13 are drawn once",
       {{14, 14, 1, 0.0f, 1.0f}, {0, 0, 0, 0.0f, 1.0f}, {20, 20, 2, 0.0f, 1.0f}},
       0,
       {"bar 107,60 2x30", "bar 315,60 2x30"},
       108},
      {"no edges", {}, 0, {}, 108},
  };
  for (const Case& c : cases) {
    // Lanes past 13 share the place of lane 13. An edge from 15 to 18 thus turns into a straight
    // bar, while one from 12 to 16 remains a curve, from 300 to 316.
    const gv::LanePaint paint = gv::lane_paint(c.edges, c.lane, c.lane, false, origin);
    std::vector<std::string> strokes;
    // A stroke carries either a path or a bar; the bar is read when no path is set.
    for (const gv::LaneStroke& s : paint.strokes)
      strokes.push_back(s.path ? shape(*s.path)
                               : fmt::format("bar {},{} {}x{}", s.bar.origin.x.value,
                                             s.bar.origin.y.value, s.bar.size.width.value,
                                             s.bar.size.height.value));
    EXPECT_EQ(strokes, c.strokes) << c.what;
    // The node is a square of 9 centred on the lane and the row's middle, so its corner lies 4.5
    // before each centre.
    EXPECT_EQ(paint.node.origin.x.value, c.node_x - 4.5f) << c.what;
    EXPECT_EQ(paint.node.origin.y.value, 75.0f - 4.5f) << c.what;
    EXPECT_EQ(paint.node.size.width.value, 9.0f) << c.what;
    EXPECT_FALSE(paint.head_mark) << c.what;
  }
  // Position and colour lane differ on purpose, 1 and 13, to show that the node's colour comes
  // from its own argument. The mark is 4 wide and centred on lane 1 at 124.
  const gv::LanePaint head = gv::lane_paint({}, 1, 13, true, origin);
  ASSERT_TRUE(head.head_mark);
  EXPECT_EQ(head.head_mark->origin.x.value, 124.0f - 2.0f);
  EXPECT_EQ(head.head_mark->size.width.value, 4.0f);
  EXPECT_EQ(head.node_colour_lane, 13u);
  EXPECT_EQ(gv::lane_colour(13), uifw::rgb(0xea580c).to_hsla());
  EXPECT_EQ(gv::lane_colour(0), uifw::rgb(0x2563eb).to_hsla());
  // Each stroke takes the colour lane of its edge.
  EXPECT_EQ(gv::lane_paint(cases[2].edges, 0, 0, false, origin).strokes[0].colour_lane, 1u);
  // Of pieces on one place, the last one drawn, on top, is the one kept.
  EXPECT_EQ(gv::lane_paint(cases[4].edges, 0, 0, false, origin).strokes[1].colour_lane, 2u);
}

// The shown name drops the remote part for origin alone, so a branch of another remote stays
// recognisable. The name acted on drops it for every remote: "upstream/main" is shown in full but
// targets "main". The cut is at the first slash, which keeps "feature/x" whole, and local branches
// and tags are left as they are even when a tag starts with "origin/".
TEST(RefChips, DisplayAndTargetNames) {
  struct Case {
    RefLabel label;
    std::string display, target;
  } cases[] = {
      {{"origin/feature/x", RefKind::RemoteBranch}, "feature/x", "feature/x"},
      {{"upstream/main", RefKind::RemoteBranch}, "upstream/main", "main"},
      {{"lonely", RefKind::RemoteBranch}, "lonely", "lonely"},
      {{"feature/x", RefKind::LocalBranch}, "feature/x", "feature/x"},
      {{"origin/v1", RefKind::Tag}, "origin/v1", "origin/v1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gv::display_name(c.label), c.display) << c.label.name;
    EXPECT_EQ(gv::target_name(c.label), c.target) << c.label.name;
  }
}

// The menu's entries as "text code" lines ("-" for a rule; submenus indented), with the action's
// code, name or target and worktree, and " *" where the item has an icon.
std::vector<std::string> entries(KitScene& scene, const PopupMenu::Builder& builder) {
  std::vector<std::string> out;
  scene.window->update([&](uifw::Window& w, uifw::App& cx) {
    uifw::Entity<PopupMenu> menu = PopupMenu::build(w, cx, builder);
    // The lambda gets itself as a parameter because one declared with auto can't name itself in
    // its own body. Each level of submenu adds two spaces of indent.
    auto walk = [&](const PopupMenu& m, const std::string& indent, auto& self) -> void {
      for (const PopupMenuItem& item : m.items()) {
        if (item.kind() == PopupMenuItem::Kind::Separator) {
          out.push_back(indent + "-");
          continue;
        }
        std::string line = indent + item.text();
        // An item that just opens a submenu may have no action, and then prints its text alone.
        // The codes are the enum values as numbers, so renumbering either enum changes the
        // expected lines.
        if (const std::optional<uifw::AnyAction>& a = item.action_value()) {
          if (const auto* c = a->downcast<ra::CommitMenu>())
            line += fmt::format(" #{} {}@{}", int(c->item), c->sha, c->index);
          else if (const auto* r = a->downcast<ra::RefMenu>())
            line += fmt::format(" op{} {}@{}", int(r->op), r->name, r->index);
        }
        line += item.icon_value() ? " *" : "";
        out.push_back(line);
        if (item.child())
          self(item.child()->read(cx), indent + "  ", self);
      }
    };
    walk(menu.read(cx), "", walk);
  });
  return out;
}

TEST(GraphMenus, TheCommitMenuAndItsReferenceSubmenus) {
  KitScene scene([](uifw::Window&, uifw::App&) { return uifw::AnyElement(uifw::div()); });
  // The hash "c0ffee" and the worktree index 2 come back in the actions as "c0ffee@2", which shows
  // that both are passed through unchanged.
  const auto commit_entries = [&](std::vector<gv::RowRef> refs) {
    return entries(scene, [refs](PopupMenu m, uifw::Window& w, uifw::Context<PopupMenu>& cx) {
      return gv::commit_menu(std::move(m), "c0ffee", refs, 2, w, cx);
    });
  };
  // The menu order is not the code order: the rebase, #8, stands before the resets #5 to #7. The
  // reset parent has no action of its own, and its three children have no icon.
  const std::vector<std::string> own = {
      "Copy Commit Hash #0 c0ffee@2 *",
      "-",
      "Create Branch Here… #1 c0ffee@2 *",
      "Add Tag Here… #2 c0ffee@2 *",
      "-",
      "Cherry-pick onto Current Branch #3 c0ffee@2 *",
      "Revert This Commit #4 c0ffee@2 *",
      "Rebase Current Branch onto This #8 c0ffee@2 *",
      "Reset to Here… *",
      "  Reset --soft #5 c0ffee@2",
      "  Reset --mixed #6 c0ffee@2",
      "  Reset --hard #7 c0ffee@2",
  };
  EXPECT_EQ(commit_entries({}), own);

  std::vector<std::string> with_refs = own;
  // A separator and one entry per reference follow the commit's own items. For a remote branch,
  // switching and deleting use the target name "feature/x", while merging and rebasing use the
  // full "origin/feature/x", the ref that was clicked. The checkpoint is a bare entry without
  // action or submenu.
  with_refs.insert(with_refs.end(),
                   {
                       "-",
                       "main *",
                       "  Switch to This Branch op20 main@2 *",
                       "  Push This Branch op2 main@2 *",
                       "  -",
                       "  Merge into Current Branch op9 main@2 *",
                       "  Rebase Current Branch onto This op8 main@2 *",
                       "  -",
                       "  Delete Local Branch op21 main@2 *",
                       "  Delete Remote Branch op31 main@2 *",
                       "  Delete Local + Remote op32 main@2 *",
                       "origin/feature/x *",
                       "  Switch to This Branch op20 feature/x@2 *",
                       "  -",
                       "  Merge into Current Branch op9 origin/feature/x@2 *",
                       "  Rebase Current Branch onto This op8 origin/feature/x@2 *",
                       "  -",
                       "  Delete Remote Branch op31 feature/x@2 *",
                       "v1 *",
                       "  Push Tag to Remote op3 v1@2 *",
                       "  -",
                       "  Delete Tag op33 v1@2 *",
                       "  Delete Remote Tag op34 v1@2 *",
                       "  Delete Local + Remote op35 v1@2 *",
                       "claude · 1234abcd *",
                   });
  EXPECT_EQ(commit_entries({{{"main", RefKind::LocalBranch}},
                            {{"origin/feature/x", RefKind::RemoteBranch}},
                            {{"v1", RefKind::Tag}},
                            {{"claude · 1234abcd", RefKind::AgentCheckpoint}}}),
            with_refs);

  // The chip's own menu adds the merge request; a checkpoint's has nothing.
  const auto chip = [&](RefLabel label) {
    // The index is 1 here, unlike the 2 above, so the expected lines end in "@1".
    return entries(scene, [label](PopupMenu m, uifw::Window& w, uifw::Context<PopupMenu>& cx) {
      return gv::ref_menu(std::move(m), label, 1, w, cx);
    });
  };
  const std::vector<std::string> remote = {
      "Switch to This Branch op20 feature/x@1 *",
      "Create Merge Request (this branch → main) op7 feature/x@1 *",
      "-",
      "Merge into Current Branch op9 origin/feature/x@1 *",
      "Rebase Current Branch onto This op8 origin/feature/x@1 *",
      "-",
      "Delete Remote Branch op31 feature/x@1 *",
  };
  EXPECT_EQ(chip({"origin/feature/x", RefKind::RemoteBranch}), remote);
  EXPECT_EQ(chip({"main", RefKind::LocalBranch}).at(2),
            "Create Merge Request (this branch → main) op7 main@1 *");
  // Ten lines: the nine of the branch's submenu in the commit menu, separators included, plus the
  // merge request.
  EXPECT_EQ(chip({"main", RefKind::LocalBranch}).size(), 10u);
  EXPECT_TRUE(chip({"claude · 1", RefKind::AgentCheckpoint}).empty());

  // The reset items read the same in Japanese.
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  const std::vector<std::string> ja = commit_entries({});
  // The language is global state, so English is set again before anything is compared; the tests
  // that read English labels depend on it.
  kelmo::i18n::set_language(kelmo::Lang::En);
  EXPECT_EQ(std::vector<std::string>(ja.end() - 3, ja.end()),
            std::vector<std::string>(own.end() - 3, own.end()));
  // Proves the language switch took effect. Without it, equal reset lines would also come from two
  // English menus.
  EXPECT_NE(ja.front(), own.front());
}

} // namespace graph_rows_test
