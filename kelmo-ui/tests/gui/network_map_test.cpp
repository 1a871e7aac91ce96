// The project map's pure rules, as tables: the placement of cards in layers and in the masonry
// grid, a card's rows, the one human line, the zoom arithmetic, the anchors and both kinds of
// wire.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kelmo/views/network/board.h"
#include "kelmo/views/network/layout.h"
#include "kelmo/views/network/net_row.h"
#include "kelmo_test/fixture.h"
#include "views/network/places.h"

namespace network_map_test {

namespace fs = std::filesystem;
namespace net = kelmo::views::network;
using kelmo_core::agent::AgentPhase;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;
using net::DepEdge;
using net::Placement;
using net::ProjectNode;
using net::WorktreeEntry;
using uifw::px;

// Builds a project rooted at /code/<name>. Worktree 0 takes the project's own name, so its path
// equals the root and it counts as the main worktree; the others get a numbered suffix.
// project("a", 3) gives /code/a, /code/a-1 and /code/a-2. No agent or change counts are set, so
// tests that need those use wt() instead.
ProjectNode project(std::string name, size_t worktrees = 1) {
  ProjectNode node;
  node.project.name = name;
  node.project.root = "/code/" + name;
  for (size_t i = 0; i < worktrees; ++i) {
    WorktreeEntry e;
    e.name = i == 0 ? name : name + "-" + std::to_string(i);
    e.path = "/code/" + e.name;
    e.root = node.project.root;
    node.worktrees.push_back(std::move(e));
  }
  return node;
}

// Both ends are spelt the way project() spells its roots, so an edge finds its card by name alone.
// A name that no node carries makes an edge that leaves the board.
DepEdge edge(const std::string& from, const std::string& to, bool manual = false) {
  return DepEdge{.from = "/code/" + from, .to = "/code/" + to, .manual = manual, .via = {}};
}

// The default of 1280 is the board width for tests in which the number of grid columns plays no
// part.
net::MapLayout lay(const std::vector<ProjectNode>& nodes, const std::vector<size_t>& rows,
                   const std::vector<DepEdge>& edges, float width = 1280.0f) {
  return net::layout(nodes, rows, edges, width);
}

// No two cards share any area.
void expect_apart(const net::MapLayout& l, const std::string& what) {
  // Visits each unordered pair once. Cards whose edges merely touch count as apart, hence <= and
  // not <. EXPECT rather than ASSERT lets one run report every colliding pair.
  for (size_t i = 0; i < l.cards.size(); ++i)
    for (size_t j = i + 1; j < l.cards.size(); ++j) {
      const Placement& a = l.cards[i];
      const Placement& b = l.cards[j];
      const bool apart = a.x + net::kCardWidth <= b.x || b.x + net::kCardWidth <= a.x ||
                         a.y + a.height <= b.y || b.y + b.height <= a.y;
      EXPECT_TRUE(apart) << what << ": cards " << i << " and " << j;
    }
}

// Compares whole placements exactly, so a change to a margin, a gap or the row height shows up
// here first. The cards come back in the order of the nodes, not in the order in which they were
// placed.
TEST(NetworkLayout, PlacesLayersAndTheGridAsTheCardGeometrySays) {
  const ProjectNode a = project("a"), b = project("b"), c = project("c"), d = project("d");
  struct Case {
    const char* what;
    std::vector<ProjectNode> nodes;
    std::vector<size_t> rows;
    std::vector<DepEdge> edges;
    float width;
    std::vector<Placement> cards;
    float total_width, total_height;
  };
  // The numbers share one geometry. Cards are 264 wide and start at (32, 64), and their height is
  // 62 + 48 per row: 110, 158, 206. Layer columns step by 344 with 28 between stacked cards; grid
  // columns step by 288 with 24 between. The board ends 32 right of the last card and 192 below
  // the lowest, so one single-row card gives 32 + 264 + 32 = 328 by 64 + 110 + 192 = 366. In the
  // grid of five, card d goes left because that column is free from 64 + 206 + 24 = 294, the right
  // one only from 332.
  const std::vector<Case> cases = {
      {"no projects", {}, {}, {}, 1280, {}, 32, 192},
      {"one project of three rows", {a}, {3}, {}, 1280, {{32, 64, 206}}, 328, 462},
      {"no rows is one row's height", {a}, {0}, {}, 1280, {{32, 64, 110}}, 328, 366},
      {"a uses b",
       {a, b},
       {1, 1},
       {edge("a", "b")},
       1280,
       {{32, 64, 110}, {376, 64, 110}},
       672,
       366},
      {"a and b both use c: one column above the other",
       {a, b, c},
       {1, 1, 1},
       {edge("a", "c"), edge("b", "c")},
       1280,
       {{32, 64, 110}, {32, 202, 110}, {376, 64, 110}},
       672,
       504},
      {"an unconnected card goes 28 below the lowest layered card's gap",
       {a, b, d},
       {1, 2, 1},
       {edge("a", "b")},
       1280,
       {{32, 64, 110}, {376, 64, 158}, {32, 64 + 158 + 28 + 28, 110}},
       672,
       278 + 110 + 192},
      {"an edge from a project not on the board leaves its other end in the grid",
       {a, b},
       {1, 1},
       {edge("x", "b")},
       1280,
       {{32, 64, 110}, {320, 64, 110}},
       616,
       366},
      {"both ends on one node is no edge",
       {a},
       {1},
       {DepEdge{.from = "/code/a", .to = "/code//a/./", .manual = false, .via = {}}},
       1280,
       {{32, 64, 110}},
       328,
       366},
      {"grid of five, width 900: two columns, the shorter filled first, ties to the left",
       {a, b, c, d, project("e")},
       {3, 1, 1, 1, 1},
       {},
       900,
       {{32, 64, 206}, {320, 64, 110}, {320, 198, 110}, {32, 294, 110}, {320, 332, 110}},
       616,
       442 + 192},
      {"a width that fits no column still gives one",
       {a, b},
       {1, 1},
       {},
       10,
       {{32, 64, 110}, {32, 198, 110}},
       328,
       308 + 192},
      {"a width that is not a number gives one column",
       {a, b},
       {1, 1},
       {},
       std::numeric_limits<float>::quiet_NaN(),
       {{32, 64, 110}, {32, 198, 110}},
       328,
       308 + 192},
      {"never more columns than cards", {a}, {1}, {}, 5000, {{32, 64, 110}}, 328, 366},
  };
  for (const Case& c : cases) {
    const net::MapLayout l = lay(c.nodes, c.rows, c.edges, c.width);
    // Indexes line up with the nodes, and the exact comparison works because the expected
    // positions are whole numbers that a float holds without rounding.
    EXPECT_EQ(l.cards, c.cards) << c.what;
    EXPECT_FLOAT_EQ(l.width, c.total_width) << c.what;
    EXPECT_FLOAT_EQ(l.height, c.total_height) << c.what;
  }
}

// A used project must stand right of its users, which a cycle can never satisfy. The cap on the
// layer number is what makes the calculation end, and these tables fix where it ends.
TEST(NetworkLayout, LayersFollowTheUsersAndStopOnCyclesWithEmptyLayersSkipped) {
  struct Case {
    const char* what;
    size_t n;
    // Each pair is {user, used} by node index, and the used node is the one pushed to a higher
    // layer.
    std::vector<std::pair<size_t, size_t>> pairs;
    std::vector<size_t> layers;
  };
  // With {1, 0} before {2, 1}, node 0 first reaches layer 1 and must rise again once node 1 has
  // moved, so a single pass over the pairs would give {1, 1, 0}. The reversed order is settled in
  // one pass. Both must agree, or the board would depend on the order of the edges.
  const std::vector<Case> cases = {
      // C uses B, B uses A: A two layers right of C, whatever the order of the pairs.
      {"chain a <- b <- c", 3, {{1, 0}, {2, 1}}, {2, 1, 0}},
      {"chain given the other way", 3, {{2, 1}, {1, 0}}, {2, 1, 0}},
      // Both rise until the cap n - 1 = 1 stops a.
      {"two-node cycle", 2, {{0, 1}, {1, 0}}, {0, 1}},
      {"three-node cycle ends within the bound", 3, {{0, 1}, {1, 2}, {2, 0}}, {0, 1, 2}},
      {"no pairs", 3, {}, {0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(net::layers(c.n, c.pairs), c.layers) << c.what;

  // The chain on the board: three columns from right to left.
  const std::vector<ProjectNode> chain = {project("a"), project("b"), project("c")};
  const net::MapLayout l = lay(chain, {1, 1, 1}, {edge("b", "a"), edge("c", "b")});
  EXPECT_EQ(l.cards[0].x, 32 + 2 * 344);
  EXPECT_EQ(l.cards[1].x, 32 + 344);
  EXPECT_EQ(l.cards[2].x, 32);
  // Project d is used by a directly and also through b and c. The longest chain decides, so d
  // lands in column 3 and not in column 1 next to b.
  const std::vector<ProjectNode> spread = {project("a"), project("b"), project("c"), project("d")};
  const net::MapLayout gap =
      lay(spread, {1, 1, 1, 1}, {edge("a", "b"), edge("b", "c"), edge("c", "d"), edge("a", "d")});
  EXPECT_EQ(gap.cards[3].x, 32 + 3 * 344);
  // One of the four edges survives: a to x and y to d each have an end that is on no card, and d
  // to d joins a node with itself.
  const std::vector<ProjectNode> two = {project("a"), project("d")};
  EXPECT_EQ(net::edge_pairs(two, std::vector<DepEdge>{edge("a", "d"), edge("a", "x"),
                                                      edge("y", "d"), edge("d", "d")}),
            (std::vector<std::pair<size_t, size_t>>{{0, 1}}));
}

// Roots and edge ends can reach the board in different spellings, so a plain text comparison would
// lose edges. This covers extra slashes and dots as well as a symlink that only the disk can
// resolve.
TEST(NetworkLayout, EdgeEndsMatchTheSamePlaceByComponentsOrOnDisk) {
  kelmo_test::TempDir dir;
  const fs::path real = dir.path() / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, dir.path() / "link");
  std::vector<ProjectNode> nodes = {project("a"), project("b")};
  nodes[1].project.root = real;
  // The first two edges name the same places in different ways; appending "" in the second leaves
  // a trailing slash. The third points at a path that does not exist and has to drop out without
  // an error.
  const std::vector<DepEdge> edges = {
      {.from = "/code//a/", .to = dir.path() / "link", .manual = false, .via = {}},
      {.from = "/code/a/.", .to = real / "." / "", .manual = false, .via = {}},
      {.from = "/code/a", .to = dir.path() / "missing", .manual = false, .via = {}},
  };
  // Two edges between the same projects stay two pairs; duplicates are not merged at this step.
  EXPECT_EQ(net::edge_pairs(nodes, edges),
            (std::vector<std::pair<size_t, size_t>>{{0, 1}, {0, 1}}));
}

// Checks properties instead of positions, so it keeps its worth when the geometry constants
// change: no overlap, and a board large enough for the cards plus their margins.
TEST(NetworkLayout, CardsNeverOverlapWhateverTheirHeightsAndTheWidth) {
  std::vector<ProjectNode> nodes;
  std::vector<size_t> rows;
  for (size_t i = 0; i < 23; ++i) {
    nodes.push_back(project("p" + std::to_string(i)));
    rows.push_back((i * 7) % 9); // 0 … 8 rows, in no order
  }
  // Mixes the hard cases on one board: a chain p0, p1, p2 with extra users joining it, a cycle
  // between p5 and p9, and sixteen unconnected projects that fill the grid below the layers.
  const std::vector<DepEdge> edges = {edge("p0", "p1"), edge("p1", "p2"), edge("p3", "p2"),
                                      edge("p4", "p1"), edge("p5", "p9"), edge("p9", "p5")};
  // The widths sit around the column limits. 328 holds exactly one column with its margins, 616 =
  // 32 + 264 + 24 + 264 + 32 exactly two, 615 is one short of that, and 0 fits none.
  for (float width : {0.0f, 328.0f, 615.0f, 616.0f, 900.0f, 1280.0f, 3000.0f}) {
    const net::MapLayout l = lay(nodes, rows, edges, width);
    expect_apart(l, "width " + std::to_string(width));
    for (const Placement& p : l.cards) {
      // The right margin of 32 and the bottom margin of 192 must be left over for each card, not
      // just for the last one. The 0.01 absorbs float rounding.
      EXPECT_LE(p.x + net::kCardWidth + 32, l.width + 0.01f);
      EXPECT_LE(p.y + p.height + 192, l.height + 0.01f);
    }
  }
}

// ---- Rows of a card

WorktreeEntry wt(std::string name, std::optional<AgentPhase> phase = {}, uint32_t changes = 0,
                 uint32_t ahead = 0) {
  WorktreeEntry e;
  e.name = name;
  e.path = "/code/" + name;
  e.change_count = changes;
  e.ahead = ahead;
  // Without a phase the agent stays empty, which the row order treats differently from an idle
  // agent: a worktree with no agent and no changes is clean and sorts last.
  if (phase) {
    e.agent.emplace();
    e.agent->state.phase = *phase;
  }
  return e;
}

// The order decides which worktrees are cut when the card is collapsed, so a wrong rank could hide
// a busy agent behind clean worktrees.
TEST(NetworkRows, MainBusyIdleUnfinishedThenCleanEachInListOrderCutAtSix) {
  ProjectNode card;
  card.project.root = "/code/app";
  // Given in an order that the rule must change.
  card.worktrees = {wt("c1"), wt("idle", AgentPhase::Idle),
                    wt("c2"), wt("busy", AgentPhase::Waiting),
                    wt("c3"), wt("app"),
                    wt("c4")};
  card.worktrees[5].path = "/code//app/"; // the main worktree, spelt otherwise
  // The result lists indexes into card.worktrees, then the number hidden. Main is 5, busy 3, idle
  // 1, and the clean ones follow as 0, 2, 4, which makes six; index 6 is cut and counted.
  net::ShownRows rows = net::visible_rows(card, false);
  EXPECT_EQ(rows, (net::ShownRows{{5, 3, 1, 0, 2, 4}, 1}));
  // Six worktrees plus one row for the expander. The layout takes this count for the card's
  // height, so both must come from the same ShownRows.
  EXPECT_EQ(net::card_rows(card, rows), 7u);
  rows = net::visible_rows(card, true);
  EXPECT_EQ(rows, (net::ShownRows{{5, 3, 1, 0, 2, 4, 6}, 0}));
  // Expanded, nothing is hidden, yet the card still has the extra row: 7 worktrees + 1. The
  // expander therefore depends on there being more than six worktrees, not on the hidden count.
  EXPECT_EQ(net::card_rows(card, rows), 8u);

  struct Case {
    const char* what;
    std::vector<WorktreeEntry> worktrees;
    std::vector<size_t> shown;
  };
  // No case goes beyond six worktrees, so hidden is 0 and the row count equals the worktrees
  // shown. For the empty card that count is 0, which the layout then draws at the height of one
  // row.
  const std::vector<Case> cases = {
      {"ahead or changed before clean, clean ones keep their order",
       {wt("clean1"), wt("ahead", {}, 0, 2), wt("clean2"), wt("dirty", {}, 3), wt("app")},
       {4, 1, 3, 0, 2}},
      {"every busy phase before idle",
       {wt("idle", AgentPhase::Idle), wt("tool", AgentPhase::Tool), wt("error", AgentPhase::Error),
        wt("work", AgentPhase::Working)},
       {1, 2, 3, 0}},
      {"an idle agent before changes without one",
       {wt("dirty", {}, 1), wt("idle", AgentPhase::Idle)},
       {1, 0}},
      {"one worktree", {wt("x", AgentPhase::Working)}, {0}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    ProjectNode node;
    node.project.root = "/code/app";
    node.worktrees = c.worktrees;
    EXPECT_EQ(net::visible_rows(node, false), (net::ShownRows{c.shown, 0})) << c.what;
    EXPECT_EQ(net::card_rows(node, net::visible_rows(node, false)), c.shown.size()) << c.what;
  }
  // Six exactly: all shown and no expander.
  ProjectNode six = project("six", 6);
  // The boundary: an expander at exactly six would add a row that reveals nothing.
  EXPECT_EQ(net::visible_rows(six, false).hidden, 0u);
  EXPECT_EQ(net::card_rows(six, net::visible_rows(six, false)), 6u);
}

// The project root is a symlink while the worktree carries the resolved path. The two share no
// spelling, so the match has to go through the disk.
TEST(NetworkRows, TheMainWorktreeIsFoundThroughALinkedRoot) {
  kelmo_test::TempDir dir;
  fs::create_directories(dir.path() / "app");
  fs::create_directory_symlink(dir.path() / "app", dir.path() / "alias");
  ProjectNode node;
  node.project.root = dir.path() / "alias";
  node.worktrees = {wt("other"), wt("app")};
  // Replaces the made-up /code/app from wt() with the real directory. canonical() also resolves
  // links above the temporary directory, so the path is fully resolved on any machine.
  node.worktrees[1].path = fs::canonical(dir.path() / "app");
  EXPECT_EQ(net::visible_rows(node, false).shown, (std::vector<size_t>{1, 0}));
}

// Picks one readable line out of a prompt. A line left empty once its markers are removed is
// skipped, while a line that starts with a tag ends the search with an empty result, even if real
// words follow.
TEST(HumanLine, TakesTheFirstLineWithWordsWithoutMarkersOrTags) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A "<" followed by a space or a digit is ordinary text, and a marker without its closing
  // bracket stays as written. Square brackets that are no known marker, as in [docs], are kept
  // too. Runs of white space shrink to one plain space, the full-width space included.
  const std::vector<Case> cases = {
      {"[Image #1] fix   the\tlogin  page", "fix the login page"},
      {"\n  \r\n   third line  \nfourth", "third line"},
      {"first\r\nsecond", "first"},
      {"<command-name>/clear</command-name>\nreal words", ""},
      {"\n<b>bold", ""},
      {"< 3 items", "< 3 items"},
      {"<3 you", "<3 you"},
      {"see [docs] and [Image: a.png] now", "see [docs] and now"},
      {"[Pasted text #2 +40 lines]", ""},
      {"[Pasted text #2 +40 lines]\nnext", "next"},
      {"keep [Pasted text without end", "keep [Pasted text without end"},
      {"[Image #1][Image #2]two[Pasted text #1]", "two"},
      {"", ""},
      {"   \n\t\n", ""},
      {"単語　と　単語", "単語 と 単語"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(net::human_line(c.text), c.want) << c.text;
}

// ---- Zoom

TEST(NetworkZoom, FitNeverEnlargesAndStaysWithinTheRange) {
  net::MapLayout small{.cards = {}, .width = 600, .height = 400};
  net::MapLayout large{.cards = {}, .width = 3000, .height = 2000};
  net::MapLayout huge{.cards = {}, .width = 10000, .height = 400};
  struct Case {
    const char* what;
    float width;
    const net::MapLayout* first;
    std::optional<float> viewport;
    float want;
  };
  // In the first row 1500 / 600 = 2.5 is cut to 1. For the large board 1500 / 3000 = 0.5 wins,
  // since 5000 px of height would allow about 2.5. When the height decides, 2400 / 3000 = 0.8
  // loses to 800 / 1996, about 0.4008.
  const std::vector<Case> cases = {
      {"fit 2.5 shows at 1", 1500, &small, 1000, 1.0f},
      {"no viewport yet: only the width counts", 1200, &large, std::nullopt, 0.4f},
      {"the width decides", 1500, &large, 5000, 0.5f},
      // 800 / (2000 - 64 + 60)
      {"the height decides", 2400, &large, 800, 800.0f / 1996.0f},
      {"fit 0.2 is raised to 0.4", 2000, &huge, 1000, 0.4f},
      {"a tab without width", 0, &small, 1000, 1.0f},
      {"a viewport without height", 1500, &large, 0.0f, 1.0f},
      {"a width that is not a number", std::numeric_limits<float>::quiet_NaN(), &small, 100, 1.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(net::fit_zoom(c.width, *c.first, c.viewport), c.want, 1e-5f) << c.what;
}

// Every route to a new zoom ends in the range 0.4 to 1.6. A NaN must not get through, because
// comparisons with it are false and a simple clamp could pass it on into every later position.
TEST(NetworkZoom, StepsWheelAndPinchStayInRangeAndIgnoreNonNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  using uifw::ScrollDelta;
  struct Case {
    const char* what;
    float got, want;
  };
  // At zoom 1, 25 px of wheel take off 0.1, or 0.004 per px, so the 0.064 of one line equals 16
  // px. A pinch multiplies by 1 + delta: 0.8 * 1.25 = 1, and a delta of -5 gives a negative
  // product that is raised to 0.4. Huge finite input goes to the nearest limit, while NaN and
  // infinite wheel input leave the zoom as it was.
  const std::vector<Case> cases = {
      {"in from 1.5", net::clamp_zoom(1.5f * net::kZoomInStep), 1.6f},
      {"out from 0.45", net::clamp_zoom(0.45f * net::kZoomOutStep), 0.4f},
      {"out from 1", net::clamp_zoom(net::kZoomOutStep), 0.8333333f},
      {"not a number", net::clamp_zoom(nan, 0.7f), 0.7f},
      {"a wheel line up", net::wheel_zoom(1.0f, ScrollDelta::of_lines({0, 1})), 1.064f},
      {"25 px down", net::wheel_zoom(1.0f, ScrollDelta::of_pixels({px(0), px(-25)})), 0.9f},
      {"a huge wheel", net::wheel_zoom(1.0f, ScrollDelta::of_pixels({px(0), px(1e30f)})), 1.6f},
      {"a huge wheel down", net::wheel_zoom(1.0f, ScrollDelta::of_lines({0, -1e30f})), 0.4f},
      {"a wheel of no number", net::wheel_zoom(0.8f, ScrollDelta::of_lines({0, nan})), 0.8f},
      {"an infinite wheel", net::wheel_zoom(0.8f, ScrollDelta::of_pixels({px(0), px(inf)})), 0.8f},
      {"pinch +0.25", net::pinch_zoom(0.8f, 0.25f), 1.0f},
      {"pinch of no number", net::pinch_zoom(0.8f, nan), 0.8f},
      {"a huge pinch", net::pinch_zoom(0.8f, 1e20f), 1.6f},
      {"a pinch closing past nothing", net::pinch_zoom(0.8f, -5.0f), 0.4f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.got, c.want, 1e-5f) << c.what;
}

// Offsets are zero or negative, as scrolling moves the content left and up. In the first case the
// pointer is 500 px from the origin and 300 px are scrolled away, so it rests on 800 px of
// content; at 1.6 that becomes 1280, and the new x offset is 500 - 1280 = -780.
TEST(NetworkZoom, ZoomingAtAPointKeepsTheContentPointUnderThePointer) {
  struct Case {
    float px_, py, ox, oy, from, to;
  };
  const uifw::Point<uifw::Pixels> origin{px(200), px(100)};
  const std::vector<Case> cases = {
      {700, 500, -300, -120, 1.0f, 1.6f}, {700, 500, -300, -120, 1.6f, 0.4f},
      {250, 130, 0, 0, 0.6f, 0.72f},      {1100, 700, -2000, -900, 0.4f, 1.25f},
      {201, 101, -50, -50, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const uifw::Point<uifw::Pixels> pointer{px(c.px_), px(c.py)};
    const auto o = net::anchored_offset(pointer, origin, {px(c.ox), px(c.oy)}, c.from, c.to);
    // The content point under the pointer, in board units, before and after.
    const float bx = (c.px_ - 200 - c.ox) / c.from, by = (c.py - 100 - c.oy) / c.from;
    // Multiplying by the new zoom below turns the difference back into screen pixels, so the
    // tolerance means half a pixel at any zoom.
    const float ax = (c.px_ - 200 - o.x.value) / c.to, ay = (c.py - 100 - o.y.value) / c.to;
    // An offset held at 0 cannot keep the point under the pointer, so the check applies only to an
    // axis that is still scrolled.
    if (o.x.value < 0) {
      EXPECT_NEAR(ax * c.to, bx * c.to, 0.5f) << c.px_ << "," << c.from << "→" << c.to;
    }
    if (o.y.value < 0) {
      EXPECT_NEAR(ay * c.to, by * c.to, 0.5f) << c.py << "," << c.from << "→" << c.to;
    }
    EXPECT_LE(o.x.value, 0.0f);
    EXPECT_LE(o.y.value, 0.0f);
  }
  // Zooming out near the top-left would scroll past the start: held at 0.
  const auto o = net::anchored_offset({px(210), px(110)}, origin, {px(-5), px(-5)}, 1.6f, 0.4f);
  // The pointer is 10 px inside the origin with 5 px scrolled, so it rests on 15 px of content,
  // which shrink to 3.75 at the new zoom. Keeping that point in place would take an offset of
  // +6.25, a gap before the start of the board.
  EXPECT_EQ(o.x.value, 0.0f);
  EXPECT_EQ(o.y.value, 0.0f);
}

TEST(NetworkZoom, DraggingPansByThePointersMoveWithinTheContent) {
  // The offset is worked out from the press point and the offset at that moment, not from the
  // previous move. Dragging past an edge and back therefore returns the content to where it was.
  const net::Pan pan{.active = true, .press = {px(500), px(400)}, .offset = {px(-150), px(-60)}};
  const uifw::Size<uifw::Pixels> max{px(1000), px(300)};
  struct Case {
    float x, y, want_x, want_y;
  };
  // The new offset is the old one plus the pointer's move, held between -max and 0. At (400, 300)
  // it is -150 - 100 = -250 and -60 - 100 = -160; at (900, 900) the sums 250 and 440 are held at
  // 0.
  const std::vector<Case> cases = {
      {400, 300, -250, -160}, // 100 px left and up: the content follows
      {600, 450, -50, -10},
      {900, 900, 0, 0},
      {-2000, -2000, -1000, -300}};
  for (const Case& c : cases) {
    const auto o = net::pan_offset(pan, {px(c.x), px(c.y)}, max);
    EXPECT_EQ(o.x.value, c.want_x) << c.x;
    EXPECT_EQ(o.y.value, c.want_y) << c.y;
  }
  // Content no larger than the viewport does not move.
  const auto o = net::pan_offset(pan, {px(0), px(0)}, {px(0), px(-3)});
  EXPECT_EQ(o.x.value, 0.0f);
  EXPECT_EQ(o.y.value, 0.0f);
}

TEST(NetworkZoom, BoardUnitsMapToContentPixels) {
  // The x axis scales as a whole, but in y the 64 board units above the cards become a fixed 60
  // px: 60 + 0.5 * (164 - 64) = 110.
  const auto p = net::to_content(100, 164, 0.5f);
  EXPECT_FLOAT_EQ(p.x, 50);
  EXPECT_FLOAT_EQ(p.y, 110);
  const net::MapLayout l{.cards = {}, .width = 672, .height = 366};
  EXPECT_FLOAT_EQ(net::content_size(l, 1.0f).width, 672);
  // The same top strip: 366 - 64 + 60 = 362.
  EXPECT_FLOAT_EQ(net::content_size(l, 1.0f).height, 362);
  // The bare product would be 672 * 0.4 = 268.8.
  EXPECT_FLOAT_EQ(net::content_size(l, 0.4f).width, 400); // never narrower than 400
}

// ---- Wires

// Two projects side by side: "a" (eight worktrees, collapsed) uses "b".
struct Board {
  // With eight worktrees, card a shows six rows, an expander, and hides a-6 and a-7. Its worktrees
  // are clean and main comes first already, so row k is worktree k, which the expected y values
  // rely on.
  std::vector<ProjectNode> nodes = {project("a", 8), project("b", 2)};
  std::vector<net::ShownRows> shown;
  net::MapLayout layout;
  std::vector<net::Anchor> anchors;
  float zoom;

  // The rows shown must be chosen before the layout, since they set the card heights, and the
  // anchors need both. Zoom enters only with the anchors; the layout stays in board units.
  explicit Board(float z, std::vector<DepEdge> edges = {edge("a", "b")}) : zoom(z) {
    std::vector<size_t> rows;
    for (const ProjectNode& n : nodes) {
      shown.push_back(net::visible_rows(n, false));
      rows.push_back(net::card_rows(n, shown.back()));
    }
    layout = net::layout(nodes, rows, edges, 1280);
    anchors = net::anchors(nodes, shown, layout, zoom);
  }
};

TEST(NetworkWires, AnchorsSitOnTheirRowsOrOnTheHeaderOfTheirCard) {
  const Board b(0.5f);
  // One anchor per worktree, hidden ones included, in the order of the nodes and their worktrees:
  // 0 to 7 belong to card a, 8 and 9 to card b.
  ASSERT_EQ(b.anchors.size(), 10u);
  // Card a at (32, 64): row k's middle at 64 + 54 + 48k + 24, mapped: 60 + 0.5 (y - 64).
  EXPECT_EQ(*b.anchors[0].path, "/code/a");
  EXPECT_FLOAT_EQ(b.anchors[0].left, 16);
  EXPECT_FLOAT_EQ(b.anchors[0].right, 148);
  EXPECT_FLOAT_EQ(b.anchors[0].y, 60 + 0.5f * 78);
  EXPECT_FLOAT_EQ(b.anchors[3].y, 60 + 0.5f * (78 + 3 * 48));
  // Worktrees 6 and 7 are hidden: the header's middle.
  EXPECT_FLOAT_EQ(b.anchors[6].y, 60 + 0.5f * 27);
  EXPECT_FLOAT_EQ(b.anchors[7].y, 60 + 0.5f * 27);
  EXPECT_FLOAT_EQ(b.anchors[8].left, 0.5f * 376);
}

// These wires join headers, not rows: at zoom 1 both ends are at y = 60 + 27 = 87. They leave the
// edge that faces the other card, so the direction on screen follows the cards' positions.
TEST(NetworkWires, DependencyWiresRunBetweenFacingEdgesTowardsTheUsedProject) {
  const Board right(1.0f, {edge("a", "b", true)});
  const std::vector<net::Wire> w = net::dependency_wires(
      right.nodes, std::vector<DepEdge>{edge("a", "b", true), edge("x", "b"), edge("a", "y")},
      right.layout, 1.0f);
  // The edges to x and y have no card at one end and yield no wire. The remaining one was added by
  // hand, which makes it strong.
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], (net::Wire{.link = false,
                             .strong = true,
                             .loop_back = false,
                             .from = {296, 87},
                             .to = {376, 87},
                             .color = {}}));
  // b uses a while the board stands as if a used b (a cycle): from b's left edge in column 1
  // to a's right edge in column 0.
  const std::vector<net::Wire> back =
      net::dependency_wires(right.nodes, std::vector<DepEdge>{edge("b", "a")}, right.layout, 1.0f);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back[0].strong);
  EXPECT_FLOAT_EQ(back[0].from.x, 376);
  EXPECT_FLOAT_EQ(back[0].to.x, 296);
}

// The defaults describe a link that is drawn: a running ask with ts 1000, which is 100 s old at
// the test's now of 1100. Each case below changes just what it is about.
kelmo_net::ledger::Link link(std::string from, std::string to, LinkAction action = LinkAction::Ask,
                             LinkStatus status = LinkStatus::Running, int64_t ts = 1000) {
  kelmo_net::ledger::Link l;
  l.from_workdir = "/code/" + from;
  l.to_workdir = "/code/" + to;
  l.action = action;
  l.status = status;
  l.ts = ts;
  return l;
}

// A link ends on the worktree that contains its folder, compared by path components. As text,
// /code/a is also a prefix of /code/a-1, and a match on that would put the wire on the wrong row.
TEST(NetworkWires, AgentWiresJoinLiveExchangesFannedOutBetweenTheSamePoints) {
  const Board b(1.0f);
  const uifw::Hsla ai{0.7f, 0.6f, 0.5f, 1.0f};
  const int64_t now = 1100;
  struct Case {
    const char* what;
    kelmo_net::ledger::Link link;
    std::optional<net::Wire> want;
  };
  auto wire = [&](float fx, float fy, float tx, float ty, bool loop) {
    return net::Wire{.link = true,
                     .strong = true,
                     .loop_back = loop,
                     .from = {fx, fy},
                     .to = {tx, ty},
                     .color = ai};
  };
  // Card a: x 32 … 296, rows from y 60 + 54 + 24 = 138; card b: x 376 … 640.
  const std::vector<Case> cases = {
      {"an ask across", link("a", "b"), wire(296, 138, 376, 138, false)},
      {"from a subfolder", link("a-1/src/deep", "b-1"), wire(296, 186, 376, 186, false)},
      {"spelled with repeated, trailing and inner dot slashes", link("a-1//src/./deep/", "./b-1/"),
       wire(296, 186, 376, 186, false)},
      {"backwards", link("b", "a-2"), wire(376, 138, 296, 234, false)},
      {"inside one card: a loop on its right", link("a-1", "a-3"), wire(296, 186, 296, 282, true)},
      {"a hidden worktree attaches to the header", link("a-7", "b"),
       wire(296, 87, 376, 138, false)},
      {"a pending tell", link("a", "b-1", LinkAction::Tell, LinkStatus::Pending, 10),
       wire(296, 138, 376, 186, false)},
      {"a running tell", link("a", "b-1", LinkAction::Tell), wire(296, 138, 376, 186, false)},
      {"a running ask 360 s old", link("a", "b", LinkAction::Ask, LinkStatus::Running, 740), {}},
      {"a finished ask", link("a", "b", LinkAction::Ask, LinkStatus::Done), {}},
      {"a pending ask", link("a", "b", LinkAction::Ask, LinkStatus::Pending), {}},
      {"a look", link("a", "b", LinkAction::Look), {}},
      {"a delegation", link("a", "b", LinkAction::Delegate), {}},
      {"an end on no card", link("a", "elsewhere"), {}},
      {"from a worktree to itself", link("a", "a/sub"), {}},
  };
  for (const Case& c : cases) {
    const std::vector<net::Wire> got =
        net::agent_wires(std::vector<kelmo_net::ledger::Link>{c.link}, b.anchors, now, ai);
    if (!c.want) {
      EXPECT_TRUE(got.empty()) << c.what;
      continue;
    }
    // ASSERT leaves the test here, because got[0] on an empty vector would be undefined behaviour.
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0], *c.want) << c.what;
  }

  // Five asks between the same two worktrees fan out 0 … 20 px down; another pair starts at 0.
  std::vector<kelmo_net::ledger::Link> five(5, link("a", "b"));
  // The odd link sits in the middle to show that the shift is counted per pair of end points, not
  // per position in the list. It ends on the same row of b as the others and still starts
  // unshifted at 186.
  five.insert(five.begin() + 2, link("a-1", "b"));
  const std::vector<net::Wire> fan = net::agent_wires(five, b.anchors, now, ai);
  ASSERT_EQ(fan.size(), 6u);
  const std::vector<float> ys = {138, 143, 186, 148, 153, 158};
  for (size_t i = 0; i < fan.size(); ++i)
    EXPECT_FLOAT_EQ(fan[i].from.y, ys[i]) << i;
  // Both ends move by the same 20 px, so the fanned wires run parallel and do not meet at the
  // target.
  EXPECT_FLOAT_EQ(fan[5].to.y, 158);
}

// A path's key is its own text where that spells it, else the key built aside: the same key
// either way.
TEST(NetworkPlaces, AKeyIsThePathItselfOnlyWhereItSpellsItsKey) {
  namespace places = kelmo::views::network::places;
  // The list mixes paths that are already their own key with ones that need rewriting. "/r/.a" and
  // "/r/a.." contain dots as part of a name, which must not be taken for a "." component.
  for (const char* path : {"/r/a", "/", "", "r/a", "./a", "/r/.a", "/r/a..", "/r//a", "/r/a/",
                           "/r/./a", "/r/a/.", "//", "a/"}) {
    // Storage for a key that has to be built. The returned view may point into it, so it must
    // outlive the view; a fresh one per path keeps the cases apart.
    std::string room;
    const std::string_view key = places::key_view(path, room);
    EXPECT_EQ(key, places::key_of(path)) << path;
    // Compares addresses, not text: the view must point at the caller's own characters exactly
    // when the path already equals its key, and elsewhere otherwise.
    EXPECT_EQ(key.data() == path, places::key_of(path) == path) << path;
  }
}

} // namespace network_map_test
