/*
 * Checks a tree of items with running summaries against plain vectors that mirror its contents.
 * The small item, summary and dimension types give each item a count and a value, so a cursor can
 * be positioned either by index or by accumulated sum. Random edits go to the tree and the vector
 * side by side, and copies kept along the way are compared at the end, since nodes shared between
 * copies must not change under later edits. Fixed cases cover build heights, seek bias, walking
 * both ways and updates in place.
 */
#include "plume_base/sum_tree.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace sum_tree_test {

namespace {

using plume_base::sum_tree::Bias;
using plume_base::sum_tree::SumTree;

struct NumSummary {
  size_t count = 0;
  long sum = 0;
  NumSummary& operator+=(const NumSummary& o) {
    count += o.count;
    sum += o.sum;
    return *this;
  }
};

struct Num {
  using Summary = NumSummary;
  long value = 0;
  NumSummary summary() const { return {1, value}; }
};

// Seek dimension that measures position as the number of items before the cursor, so Count{i}
// addresses index i.
struct Count {
  size_t n = 0;
  void add_summary(const NumSummary& s) { n += s.count; }
  auto operator<=>(const Count&) const = default;
};

// Seek dimension that measures position by value. An item of value 0 begins and ends at the same
// position.
struct Sum {
  long n = 0;
  void add_summary(const NumSummary& s) { n += s.sum; }
  auto operator<=>(const Sum&) const = default;
};

using Tree = SumTree<Num>;

std::vector<long> items_of(const Tree& tree) {
  std::vector<long> out;
  auto c = tree.cursor<Count>();
  for (; c.item(); c.next()) {
    // The cursor's start must equal the number of items already passed, so each full walk also
    // checks the accumulated position.
    EXPECT_EQ(c.start().n, out.size());
    out.push_back(c.item()->value);
  }
  return out;
}

Tree tree_of(const std::vector<long>& values) {
  std::vector<Num> items;
  for (long v : values)
    items.push_back({v});
  return Tree::from_items(items);
}

// Replaces items [from, to) of the tree by `with`, the way every editor of the tree splices.
Tree splice(const Tree& tree, size_t from, size_t to, const std::vector<long>& with) {
  auto c = tree.cursor<Count>();
  // Right bias puts the cursor on item `from` itself, so the prefix is exactly the items before
  // it. The prefix must be taken before the same cursor moves on to `to`.
  c.seek(Count{from}, Bias::Right);
  Tree out = c.prefix();
  c.seek(Count{to}, Bias::Right);
  out.append(tree_of(with));
  out.append(c.suffix());
  return out;
}

TEST(SumTree, RandomSplicesAgreeWithAVectorAndLeaveOlderVersionsIntact) {
  std::mt19937 rng(7);
  Tree tree;
  std::vector<long> model;
  std::vector<std::pair<Tree, std::vector<long>>> versions;
  for (int step = 0; step < 3000; ++step) {
    // The + 1 lets the edit begin at the very end and keeps the modulus above zero while the model
    // is empty.
    size_t from = rng() % (model.size() + 1);
    size_t to = from + rng() % (std::min<size_t>(model.size() - from, 40) + 1);
    // Mostly small edits, sometimes a large insertion so the tree grows several levels.
    size_t n = rng() % 100 == 0 ? rng() % 3000 : rng() % 20;
    // Past 20000 items a step removes up to 5000, which keeps the model from growing without
    // bound.
    if (model.size() > 20000)
      to = std::min(model.size(), from + 5000);
    std::vector<long> with;
    for (size_t i = 0; i < n; ++i)
      with.push_back(static_cast<long>(rng() % 1000));
    tree = splice(tree, from, to, with);
    model.erase(model.begin() + from, model.begin() + to);
    model.insert(model.begin() + from, with.begin(), with.end());

    ASSERT_EQ(tree.summary().count, model.size()) << "step " << step;
    if (step % 50 == 0) {
      ASSERT_EQ(items_of(tree), model) << "step " << step;
      // Nodes hold at most 12 entries and, away from a few seams, at least 6: the height
      // stays logarithmic however the tree was cut and glued.
      if (!model.empty()) {
        // Allows about four entries per level plus two levels of slack: for 1000 items log4 is
        // 4.98, cut to 4, so the limit is 6. An empty model is skipped because its logarithm is
        // not finite.
        EXPECT_LE(tree.height(), 2 + static_cast<int>(std::log(model.size()) / std::log(4)))
            << model.size() << " items at step " << step;
      }
    }
    if (step % 300 == 0)
      versions.emplace_back(tree, model);
  }
  for (auto& [old, expected] : versions)
    EXPECT_EQ(items_of(old), expected);
}

TEST(SumTree, BuildsBalancedTreesOfEverySize) {
  // Sizes sit on both sides of full levels: 12 items fill one leaf and 144 fill two levels, so 13
  // and 145 each need one more.
  for (long n : {0L, 1L, 11L, 12L, 13L, 17L, 144L, 145L, 1000L}) {
    std::vector<long> values;
    for (long i = 0; i < n; ++i)
      values.push_back(i);
    Tree tree = tree_of(values);
    EXPECT_EQ(items_of(tree), values);
    int expected = n == 0 ? 0 : n <= 12 ? 1 : n <= 144 ? 2 : n <= 1728 ? 3 : 4;
    EXPECT_EQ(tree.height(), expected) << n << " items";
  }
}

TEST(SumTree, SeekLandsByBiasAndWalksBothWays) {
  // Sums before each item: 0, 3, 3, 8, 10; the item of value 0 has no extent.
  Tree tree = tree_of({3, 0, 5, 2});
  struct Case {
    long target;
    Bias bias;
    long item; // -1: past the end
    long start;
  };
  // Left stops at the first item whose end reaches the target, Right at the first whose end lies
  // beyond it. Target 3 thus gives item 3 with Left, but with Right passes both 3 and the empty 0
  // and lands on 5.
  Case cases[] = {
      {0, Bias::Left, 3, 0},    {0, Bias::Right, 3, 0}, {2, Bias::Left, 3, 0},
      {3, Bias::Left, 3, 0},    {3, Bias::Right, 5, 3}, {8, Bias::Left, 5, 3},
      {8, Bias::Right, 2, 8},   {10, Bias::Left, 2, 8}, {10, Bias::Right, -1, 10},
      {99, Bias::Left, -1, 10},
  };
  for (const Case& k : cases) {
    auto c = tree.cursor<Sum>();
    c.seek(Sum{k.target}, k.bias);
    EXPECT_EQ(c.item() ? c.item()->value : -1, k.item) << k.target;
    EXPECT_EQ(c.start().n, k.start) << k.target;
  }

  auto c = tree.cursor<Sum>();
  c.seek(Sum{99}, Bias::Right);
  std::vector<std::pair<long, long>> back;
  // Stepping back from past the end begins at the last item and also visits the zero-value item,
  // which the seeks above never land on.
  for (c.prev(); c.item(); c.prev())
    back.emplace_back(c.item()->value, c.start().n);
  EXPECT_EQ(back, (std::vector<std::pair<long, long>>{{2, 8}, {5, 3}, {0, 3}, {3, 0}}));
  c.next(); // from before the first item back onto it
  ASSERT_TRUE(c.item());
  EXPECT_EQ(c.item()->value, 3);
  EXPECT_EQ(c.end().n, 3);
}

TEST(SumTree, WalkingCrossesLeavesInBothDirections) {
  std::vector<long> values;
  for (long i = 1; i <= 500; ++i)
    values.push_back(i);
  Tree tree = tree_of(values);
  auto c = tree.cursor<Sum>();
  // 250 * 251 / 2 is the sum of 1 to 250, where item 250 ends, so Right bias goes on to 251.
  c.seek(Sum{250 * 251 / 2}, Bias::Right); // lands on 251
  for (long expected = 251; expected <= 500; ++expected, c.next())
    ASSERT_EQ(c.item()->value, expected);
  EXPECT_EQ(c.item(), nullptr);
  EXPECT_EQ(c.start().n, 500 * 501 / 2);
  for (long expected = 500; expected >= 1; --expected) {
    c.prev();
    ASSERT_EQ(c.item()->value, expected);
    ASSERT_EQ(c.start().n, (expected - 1) * expected / 2);
  }
}

TEST(SumTree, UpdateCopiesOnlyWhatAnotherTreeShares) {
  std::vector<long> values(300, 1);
  Tree tree = tree_of(values);
  Tree snapshot = tree;
  EXPECT_TRUE(snapshot.same_root(tree));
  // Builds a predicate over the running summary that first holds once item i is included: for 150,
  // a count of 150 fails and 151 passes.
  auto at = [](size_t i) { return [i](const NumSummary& s) { return s.count > i; }; };

  tree.update(at(150), [](Num& n, const NumSummary& before, const NumSummary& summary) {
    EXPECT_EQ(before.count, 150u);
    EXPECT_EQ(summary.sum, 1);
    n.value = 42;
    // The returned summary replaces the item's old one in the totals, so it has to be computed
    // after the value is changed.
    return n.summary();
  });
  EXPECT_FALSE(snapshot.same_root(tree));
  EXPECT_EQ(tree.summary().sum, 300 - 1 + 42);
  EXPECT_EQ(snapshot.summary().sum, 300);
  EXPECT_EQ(snapshot.find(at(150)).item->value, 1);
  Tree::Found f = tree.find(at(150));
  EXPECT_EQ(f.item->value, 42);
  EXPECT_EQ(f.before.sum, 150);
  EXPECT_EQ(f.summary.sum, 42);

  // That path is no longer shared: a second update there edits in place.
  tree.update(at(151), [](Num& n, const NumSummary&, const NumSummary&) {
    n.value = 7;
    return n.summary();
  });
  // An equal address shows that the second update did not copy the node holding item 150.
  EXPECT_EQ(tree.find(at(150)).item, f.item);
  EXPECT_EQ(tree.summary().sum, 300 - 2 + 42 + 7);
  EXPECT_EQ(snapshot.summary().sum, 300);
}

TEST(SumTree, InsertAfterSplitsFullNodesAndLeavesCopiesAlone) {
  std::mt19937 rng(5);
  Tree tree = tree_of({0});
  // Starts with one item, because each insertion needs an existing item to follow.
  std::vector<long> model{0};
  std::vector<std::pair<Tree, std::vector<long>>> versions;
  for (long step = 1; step <= 5000; ++step) {
    size_t after = rng() % model.size();
    // Appending at the end of the tree as often as inside it fills the right spine.
    if (step % 3 == 0)
      after = model.size() - 1;
    // The predicate selects the item at index `after`; the new one goes behind it, hence `after +
    // 1` in the model.
    tree.insert_after([after](const NumSummary& s) { return s.count > after; }, Num{step},
                      NumSummary{1, step});
    model.insert(model.begin() + after + 1, step);
    if (step % 500 == 0) {
      ASSERT_EQ(items_of(tree), model) << "step " << step;
      versions.emplace_back(tree, model);
    }
  }
  EXPECT_EQ(tree.summary().sum, 5000L * 5001 / 2);
  // Six to twelve entries per node: 5001 items need three or four levels.
  EXPECT_GE(tree.height(), 4);
  // Three levels hold at most 12 x 12 x 12 = 1728 items, so 5001 need a fourth. With two entries
  // in the root and six in every other node, a sixth level would take at least 15552.
  EXPECT_LE(tree.height(), 5);
  for (auto& [old, expected] : versions)
    EXPECT_EQ(items_of(old), expected);
}

} // namespace

} // namespace sum_tree_test
