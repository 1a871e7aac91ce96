// Lane layout of the commit graph: hand-checked rows for small histories, and the joins
// between rows on a large random one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "kelmo_core/graph.h"

using namespace kelmo_core::graph;

namespace {

// Checks layout() in two ways. The table test turns short Spec lists into commits with nodes() and
// compares every returned row with one written out through row(), up() and down(). The random test
// has no expected rows and checks rules that each row must keep, alone and against the next row.
// Lanes count from 0, and an edge covers either the upper half of a row (0 to 0.5) or the lower
// half (0.5 to 1), meeting the commit's dot in the middle.
struct Spec {
  std::string id;
  std::vector<std::string> parents;
};

std::vector<CommitNode> nodes(const std::vector<Spec>& specs) {
  std::vector<CommitNode> out;
  for (const Spec& s : specs) {
    CommitNode node;
    node.id = s.id;
    node.parents = s.parents;
    out.push_back(std::move(node));
  }
  return out;
}

// Runs from a lane at the row's top edge to the middle: up(1, 0, 1) is lane 1 bending into a dot
// in lane 0, still in color 1.
GraphEdge up(std::uint32_t from, std::uint32_t to, std::uint32_t color) {
  return {from, to, color, 0.0f, 0.5f};
}
// Runs from the middle to a lane at the bottom edge. The color is that of the lane reached, so
// down(0, 1, 1) leaves a dot in lane 0 with color 1.
GraphEdge down(std::uint32_t from, std::uint32_t to, std::uint32_t color) {
  return {from, to, color, 0.5f, 1.0f};
}
// The lane is passed twice because a commit's color is its lane number.
GraphRow row(std::uint32_t lane, std::uint32_t width, std::vector<GraphEdge> edges) {
  return GraphRow{std::move(edges), lane, lane, width};
}

// Row 3 of the two-parent merge prints as "lane 0 width 2: U0>0c0 U1>0c1". The row's color and the
// edges' y1 are not printed.
std::string describe_row(const GraphRow& r) {
  std::string s = "lane " + std::to_string(r.lane) + " width " + std::to_string(r.width) + ":";
  for (const GraphEdge& e : r.edges)
    s += " " + std::string(e.y0 == 0.0f ? "U" : "L") + std::to_string(e.from) + ">" +
         std::to_string(e.to) + "c" + std::to_string(e.color);
  return s;
}

} // namespace

// Expected edges stand in this order: upper pieces by lane, the dot's own lower pieces in parent
// order, then the lanes passing by.
TEST(GraphLayout, SmallHistoriesGiveTheirRows) {
  struct Case {
    std::string what;
    std::vector<Spec> commits;
    std::vector<GraphRow> rows;
  } cases[] = {
      {"empty list", {}, {}},
      {"linear history stays in lane 0",
       {{"c3", {"c2"}}, {"c2", {"c1"}}, {"c1", {}}},
       {row(0, 1, {down(0, 0, 0)}), row(0, 1, {up(0, 0, 0), down(0, 0, 0)}),
        row(0, 1, {up(0, 0, 0)})}},
      {"merge opens a lane for the second parent, which joins back at their base",
       {{"m", {"a", "b"}}, {"a", {"c"}}, {"b", {"c"}}, {"c", {}}},
       {row(0, 2, {down(0, 0, 0), down(0, 1, 1)}),
        row(0, 2, {up(0, 0, 0), up(1, 1, 1), down(0, 0, 0), down(1, 1, 1)}),
        row(1, 2, {up(0, 0, 0), up(1, 1, 1), down(1, 1, 1), down(0, 0, 0)}),
        row(0, 2, {up(0, 0, 0), up(1, 0, 1)})}},
      {"two tips on one parent: the second takes a new lane, both end in lane 0",
       {{"t1", {"p"}}, {"t2", {"p"}}, {"p", {}}},
       {row(0, 1, {down(0, 0, 0)}), row(1, 2, {up(0, 0, 0), down(1, 1, 1), down(0, 0, 0)}),
        row(0, 2, {up(0, 0, 0), up(1, 0, 1)})}},
      {"a parent past the end of the list keeps its lane to the last row",
       {{"m", {"b", "x"}}, {"b", {"c"}}, {"c", {}}},
       {row(0, 2, {down(0, 0, 0), down(0, 1, 1)}),
        row(0, 2, {up(0, 0, 0), up(1, 1, 1), down(0, 0, 0), down(1, 1, 1)}),
        row(0, 2, {up(0, 0, 0), up(1, 1, 1), down(1, 1, 1)})}},
      {"a free lane in the middle stays and a new tip takes it before a new lane",
       {{"a", {"pa"}},
        {"b", {"pb"}},
        {"c", {"pc"}},
        {"pb", {}},
        {"e", {"pe"}},
        {"pa", {}},
        {"pe", {}},
        {"pc", {}}},
       {row(0, 1, {down(0, 0, 0)}), row(1, 2, {up(0, 0, 0), down(1, 1, 1), down(0, 0, 0)}),
        row(2, 3, {up(0, 0, 0), up(1, 1, 1), down(2, 2, 2), down(0, 0, 0), down(1, 1, 1)}),
        row(1, 3, {up(0, 0, 0), up(1, 1, 1), up(2, 2, 2), down(0, 0, 0), down(2, 2, 2)}),
        row(1, 3, {up(0, 0, 0), up(2, 2, 2), down(1, 1, 1), down(0, 0, 0), down(2, 2, 2)}),
        row(0, 3, {up(0, 0, 0), up(1, 1, 1), up(2, 2, 2), down(1, 1, 1), down(2, 2, 2)}),
        row(1, 3, {up(1, 1, 1), up(2, 2, 2), down(2, 2, 2)}), row(2, 3, {up(2, 2, 2)})}},
      {"octopus merge: a parent that a lane waits for joins it, the others open lanes in order",
       {{"t", {"b"}}, {"o", {"a", "b", "c", "d"}}},
       {row(0, 1, {down(0, 0, 0)}), row(1, 4,
                                        {up(0, 0, 0), down(1, 1, 1), down(1, 0, 0), down(1, 2, 2),
                                         down(1, 3, 3), down(0, 0, 0)})}},
      {"first parent keeps the commit's lane although another lane waits for it",
       {{"t", {"p"}}, {"m", {"q", "p"}}, {"n", {"p"}}},
       {row(0, 1, {down(0, 0, 0)}),
        row(1, 2, {up(0, 0, 0), down(1, 1, 1), down(1, 0, 0), down(0, 0, 0)}),
        row(2, 3, {up(0, 0, 0), up(1, 1, 1), down(2, 2, 2), down(0, 0, 0), down(1, 1, 1)})}},
  };
  for (const Case& c : cases) {
    const auto commits = nodes(c.commits);
    const auto rows = layout(commits);
    // Must stop the test on a mismatch, as the loop below indexes the expected rows by the size of
    // the actual ones.
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i], c.rows[i])
          << c.what << ", row " << i << "\n  got      " << describe_row(rows[i]) << "\n  expected "
          << describe_row(c.rows[i]);
  }
}

// A random history, newest first: runs of first parents, merges and octopus merges into
// older commits, several roots, and parents that lie beyond the end of the list.
TEST(GraphLayout, RowsOfARandomHistoryJoinAndStayWithinTheirWidth) {
  // The fixed seed repeats the history from run to run, but the standard leaves the distributions'
  // algorithm open, so another standard library may build a different one.
  std::mt19937 rng(20261217);
  const std::size_t n = 4000;
  std::vector<CommitNode> commits(n);
  // Ids shaped like object ids: 40 hexadecimal digits.
  for (std::size_t i = 0; i < n; ++i)
    commits[i].id = fmt::format("{:016x}{:024x}", rng(), i);
  // Needs i < n - 1, or the range would be empty. Near the end the reach is cut: i = 3990 with
  // reach 40 draws from 3991 to 3999.
  auto older = [&](std::size_t i, std::size_t reach) {
    const std::size_t hi = std::min(n - 1, i + reach);
    return commits[std::uniform_int_distribution<std::size_t>(i + 1, hi)(rng)].id;
  };
  // Counting up gives each absent parent an id of its own, so no two of them share a lane.
  std::size_t missing = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // One roll sets the whole shape, and the upper bands add up: 90 gives two parents, 96 gives
    // five, and 98 also five, the second of them absent.
    const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
    auto& parents = commits[i].parents;
    if (i + 1 == n || roll < 2)
      continue; // a root
    if (roll < 5) {
      parents.push_back(fmt::format("{:040x}", ++missing));
      continue;
    }
    parents.push_back(roll < 70 ? commits[i + 1].id : older(i, 40));
    if (roll >= 85)
      parents.push_back(roll < 97 ? older(i, 200) : fmt::format("{:040x}", ++missing));
    // The draws are independent, so a commit may name the same parent twice.
    if (roll >= 95)
      for (int k = 0; k < 3; ++k)
        parents.push_back(older(i, 400));
  }

  const auto rows = layout(commits);
  ASSERT_EQ(rows.size(), n);
  std::uint32_t widest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const GraphRow& r = rows[i];
    EXPECT_EQ(r.color, r.lane);
    // Starts at the dot's lane, because a root that no lane waits for has no piece of its own to
    // count.
    std::uint32_t span = r.lane;
    for (const GraphEdge& e : r.edges) {
      span = std::max({span, e.from, e.to});
      const bool upper = e.y0 == 0.0f && e.y1 == 0.5f;
      const bool lower = e.y0 == 0.5f && e.y1 == 1.0f;
      ASSERT_TRUE(upper || lower) << "row " << i;
      // Pieces either run straight or meet the dot.
      if (upper)
        EXPECT_TRUE(e.to == e.from || e.to == r.lane) << "row " << i;
      else
        EXPECT_TRUE(e.from == e.to || e.from == r.lane) << "row " << i;
      // The color follows the lane at the row's edge, not the dot's, so a line keeps its color
      // from one row to the next.
      EXPECT_EQ(e.color, upper ? e.from : e.to) << "row " << i;
    }
    EXPECT_EQ(r.width, span + 1) << "row " << i;
    widest = std::max(widest, r.width);

    if (i + 1 < n) {
      // Sets, because several pieces may reach one lane at the bottom edge while a single piece
      // continues below: the octopus row above has both down(1, 0, 0) and down(0, 0, 0).
      std::set<std::uint32_t> below, above;
      for (const GraphEdge& e : r.edges)
        if (e.y0 == 0.5f)
          below.insert(e.to);
      for (const GraphEdge& e : rows[i + 1].edges)
        if (e.y0 == 0.0f)
          above.insert(e.from);
      ASSERT_EQ(below, above) << "between rows " << i << " and " << i + 1;
    }
  }
  EXPECT_GT(widest, 3u); // the history really branched
}
