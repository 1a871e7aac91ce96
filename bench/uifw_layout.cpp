// Layout of a tree shaped like a 1,000-row list of 8-node rows (row, icon, label, spacer,
// badge, a group of two buttons): cold (a fresh tree), warm (laid out again with nothing
// changed) and after one row changed.
#include "uifw/elements/div.h"
#include "uifw/layout.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using uifw::px;
using uifw::layout::AvailableSpace;
using uifw::layout::Engine;
using uifw::layout::NodeId;

// Resolves the partial style set on the div into a full one and keeps only its layout part, so the
// trees here are made of engine nodes and no element is rendered.
uifw::LayoutStyle style_of(uifw::Div&& d) {
  return uifw::Style::refined(d.style()).layout();
}

// Text of `chars` characters, 7 px each, 18 px lines, wrapping to the width it gets.
uifw::layout::MeasureFn text(int chars) {
  // A width already fixed by the parent wins; otherwise min-content gives 42 px, a definite space
  // caps the text, and any other case keeps it on one line. For 20 characters the full width is
  // 140, so 100 px of space gives two lines, 100 x 36.
  return [chars](uifw::Size<std::optional<uifw::Pixels>> known, uifw::Size<AvailableSpace> space) {
    float full = 7.0f * static_cast<float>(chars);
    float width = full;
    if (known.width) {
      width = known.width->value;
    } else if (space.width.kind == AvailableSpace::Kind::MinContent) {
      width = 42.0f;
    } else if (space.width.is_definite()) {
      width = std::min(full, space.width.value.value);
    }
    // The floor of 42 keeps a width of zero from dividing by zero: 140 px of text then counts as 4
    // lines. The min below stops short text from reporting more than its own width, such as 14 px
    // for two characters at min-content.
    float lines = std::ceil(full / std::max(width, 42.0f));
    return uifw::Size<uifw::Pixels>{px(std::min(width, full)), px(18.0f * lines)};
  };
}

struct Tree {
  Engine engine;
  NodeId root{};
  std::vector<NodeId> labels;
};

// Children are created before their parents, since a node takes the ids of its children. With
// 1,000 rows of 8 nodes and the root, the tree has 8,001 nodes.
void build(Tree& t, int rows) {
  Engine& e = t.engine;
  const auto row_style =
      style_of(uifw::div().flex_row().items_center().px(px(8)).gap_x(px(6)).h(px(28)));
  const auto icon = style_of(uifw::div().size(px(16)).flex_shrink_0());
  const auto label = style_of(uifw::div().overflow_hidden());
  const auto spacer = style_of(uifw::div().flex_1());
  const auto badge = style_of(uifw::div().px(px(4)).rounded(px(4)));
  const auto group = style_of(uifw::div().flex_row().gap_x(px(2)));
  const auto button = style_of(uifw::div().size(px(20)));
  std::vector<NodeId> row_ids;
  row_ids.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    // Label lengths cycle from 20 to 59 characters, and the ids are kept in row order so that one
    // row's text can be replaced later.
    NodeId l = e.new_measured(label, text(20 + r % 40));
    t.labels.push_back(l);
    NodeId g = e.new_node(group, std::vector<NodeId>{e.new_node(button), e.new_node(button)});
    std::vector<NodeId> cells{e.new_node(icon), l, e.new_node(spacer),
                              e.new_measured(badge, text(2 + r % 3)), g};
    row_ids.push_back(e.new_node(row_style, cells));
  }
  t.root = e.new_node(style_of(uifw::div().flex_col().w(px(800)).h(px(600)).overflow_y_scroll()),
                      row_ids);
}

const uifw::Size<AvailableSpace> kWindow{AvailableSpace::definite(px(1280)),
                                         AvailableSpace::definite(px(800))};

void BM_LayoutCold(benchmark::State& state) {
  for (auto _ : state) {
    // Building and freeing the tree both happen while the timer is paused, which is why the tree
    // is on the heap and reset by hand.
    state.PauseTiming();
    auto t = std::make_unique<Tree>();
    build(*t, 1000);
    state.ResumeTiming();
    t->engine.compute(t->root, kWindow, px(16));
    benchmark::DoNotOptimize(t->engine.layout(t->root));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
}

void BM_LayoutWarm(benchmark::State& state) {
  Tree t;
  build(t, 1000);
  // This untimed first pass does the cold work, so the loop measures only repeated layouts.
  t.engine.compute(t.root, kWindow, px(16));
  for (auto _ : state) {
    t.engine.compute(t.root, kWindow, px(16));
    benchmark::DoNotOptimize(t.engine.layout(t.root));
  }
}

void BM_LayoutOneRowChanged(benchmark::State& state) {
  Tree t;
  build(t, 1000);
  t.engine.compute(t.root, kWindow, px(16));
  int i = 0;
  for (auto _ : state) {
    // Row 500 starts with 40 characters and then gets 10, 11, up to 39 and 10 again, so its text
    // differs in length from the previous pass every time.
    t.engine.set_measure(t.labels[500], text(10 + (i++ % 30)));
    t.engine.compute(t.root, kWindow, px(16));
    benchmark::DoNotOptimize(t.engine.layout(t.root));
  }
}

BENCHMARK(BM_LayoutCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutOneRowChanged)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
