// A 2,000-character paragraph with marks, links, inline code chips and two images drawn as an
// inline flow in a selectable text view of a test window, at widths 300, 600 and 900 px: the
// first frame (the flow laid out, its fragments shaped) and a warm frame of the unchanged
// paragraph (the kept layouts reused; the "layouts" counter gives the flow and text layouts a
// warm frame builds, 0 expected), beside Qt's QTextLayout laying out the same text in the same
// width once; Paragraph::render of an unchanged 2,000-character paragraph (its element built
// again, as every frame does); combine_highlights over 1,000 ranges; and a 20 x 8 table of a
// text view: the first measurement of its columns and a warm frame of it, plain and scrolling,
// beside an empty frame of the same window (the frame's floor).
// Run: build/bench/richtext_inline
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/text/paragraph.h"
#include "plume_base/text/state.h"
#include "plume_base/text/style.h"
#include "plume_base/text/table.h"
#include "plume_base/text/text_view.h"
#include "plume_base_testing/text_view_host.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using plume_base::text::state::ParsedContent;
using plume_base::text::state::TextViewState;

// A 30 x 20 red PNG.
constexpr const char* kRedPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAB4AAAAUCAIAAAAVyRqTAAAAH0lEQVR4nGO4o6FBI8QwavSo"
    "0aNGjxo9avSo0UPRaACjR78/R9/F8gAAAABJRU5ErkJggg==";

// Prose with bold, italic, links and inline code, 2,000 characters shown, and two images; each
// seed gives other words.
std::string paragraph_source(bool images = true, unsigned seed = 11) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, 9);
  static const char* words[] = {"worktree", "**agent**", "commit",  "`git status`",
                                "*diff*",   "branch",    "session", "[docs](https://example.org)",
                                "ledger",   "`main`"};
  std::string text;
  while (text.size() < 2300) {
    text += std::string(words[pick(rng)]) + " ";
    if (images && (text.size() / 800) != ((text.size() + 20) / 800) && text.size() < 1700)
      text += std::string("![dot](") + kRedPng + ") ";
  }
  return text + "\n";
}

uint64_t layouts_built() {
  return plume_base::text::inline_::layouts_built() +
         plume_base::text::inline_flow::flow_layouts_built();
}

struct Page {
  Entity<TextViewState> view;
  ParsedContent content;
  float width = 300;

  AnyElement render(Window&, Context<Page>& cx) {
    const auto& paragraph =
        std::get<plume_base::text::node::Paragraph>((*content.document.blocks)[0].value);
    view.update(cx, [](TextViewState& s, Context<TextViewState>&) { s.adapter().runs.clear(); });
    plume_base::text::paragraph::LeafFrame leaf;
    leaf.key = plume_base::text::stream_fade::TextLeafKey{0, 0};
    return plume_base::text::text_view::TextViewScope(
        view.as_any(), div().w(px(width)).child(plume_base::text::paragraph::render(
                           paragraph, content.context, leaf, nullptr, cx)));
  }
};

struct Bench {
  TestApp t;
  std::optional<Entity<Page>> page;
  std::optional<TestWindow> window;
  unsigned seed = 100;

  Bench(float width) {
    plume_base::init(t.app());
    const std::string source = paragraph_source();
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(1000), px(800)}, "inline"}, [&](Window&, App& cx) -> AnyView {
          page = cx.new_entity<Page>([&](Context<Page>& pcx) {
            auto view = pcx.new_entity<TextViewState>(
                [](Context<TextViewState>& scx) { return TextViewState(false, "", scx); });
            view.update(pcx,
                        [](TextViewState& s, Context<TextViewState>&) { s.selectable = true; });
            auto outcome =
                plume_base::text::state::parse_content(false, {}, {source, nullptr, 1, false});
            return Page{view, std::get<ParsedContent>(outcome), width};
          });
          return *page;
        });
    window.emplace(t, handle);
    window->run_until_parked();
  }
  void frame() {
    window->update([](Window& w, App&) { w.refresh(); });
    window->draw();
  }
  // A paragraph not drawn before, of other words: nothing is kept for it.
  void fresh_paragraph() {
    page->update(t.app(), [&](Page& p, Context<Page>&) {
      auto outcome = plume_base::text::state::parse_content(
          false, {}, {paragraph_source(true, ++seed), nullptr, 1, false});
      p.content = std::get<ParsedContent>(outcome);
    });
  }
};

void BM_FirstFrame(benchmark::State& state) {
  Bench b(static_cast<float>(state.range(0)));
  b.frame();
  uint64_t layouts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.fresh_paragraph();
    const uint64_t before = layouts_built();
    state.ResumeTiming();
    b.frame();
    layouts += layouts_built() - before;
  }
  state.counters["layouts"] =
      benchmark::Counter(static_cast<double>(layouts), benchmark::Counter::kAvgIterations);
}

void BM_WarmFrame(benchmark::State& state) {
  Bench b(static_cast<float>(state.range(0)));
  b.frame();
  b.frame();
  const uint64_t before = layouts_built();
  for (auto _ : state)
    b.frame();
  state.counters["layouts"] = benchmark::Counter(static_cast<double>(layouts_built() - before),
                                                 benchmark::Counter::kAvgIterations);
}

// One frame's render of an unchanged paragraph of plain marked text (one run; its text,
// highlights and links kept in the paragraph) and of the mixed paragraph (its flow items built
// again): the element only, its layout reused by the frame that draws it.
void BM_RenderUnchanged(benchmark::State& state) {
  TestApp t;
  plume_base::init(t.app());
  const bool mixed = state.range(0) != 0;
  std::string source = paragraph_source(mixed);
  if (!mixed)
    for (const char* code : {"`git status`", "`main`"})
      for (size_t at = source.find(code); at != std::string::npos; at = source.find(code))
        source.replace(at, std::string(code).size(), "status");
  auto outcome = plume_base::text::state::parse_content(false, {}, {source, nullptr, 1, false});
  const auto content = std::get<ParsedContent>(outcome);
  const auto& paragraph =
      std::get<plume_base::text::node::Paragraph>((*content.document.blocks)[0].value);
  plume_base::text::paragraph::LeafFrame leaf;
  leaf.key = plume_base::text::stream_fade::TextLeafKey{0, 0};
  const uint64_t renders = plume_base::text::paragraph::renders_built();
  for (auto _ : state) {
    AnyElement element =
        plume_base::text::paragraph::render(paragraph, content.context, leaf, nullptr, t.app());
    benchmark::DoNotOptimize(element);
  }
  state.counters["rebuilt"] = benchmark::Counter(
      static_cast<double>(plume_base::text::paragraph::renders_built() - renders),
      benchmark::Counter::kAvgIterations);
}

// The peer: the shown text of the same paragraph laid out by Qt at the same width.
void BM_QtTextLayout(benchmark::State& state) {
  auto outcome =
      plume_base::text::state::parse_content(false, {}, {paragraph_source(), nullptr, 1, false});
  const QString text = QString::fromStdString(std::get<ParsedContent>(outcome).document.text());
  QFont font("Inter");
  font.setPixelSize(16);
  const double width = static_cast<double>(state.range(0));
  int lines = 0;
  for (auto _ : state) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
    benchmark::DoNotOptimize(layout.boundingRect());
  }
  state.counters["lines"] = lines;
}

void BM_CombineHighlights(benchmark::State& state) {
  using plume_base::text::inline_::HighlightRange;
  std::vector<HighlightRange> a, b;
  std::mt19937 rng(3);
  std::uniform_int_distribution<size_t> start(0, 20'000), len(1, 40);
  for (int i = 0; i < 500; ++i) {
    const size_t s = start(rng);
    HighlightRange x{{s, s + len(rng)}, {}};
    x.second.style.font_weight = FontWeight::bold();
    a.push_back(x);
    const size_t t = start(rng);
    HighlightRange y{{t, t + len(rng)}, {}};
    y.second.style.color = hsla(0.6f, 1.0f, 0.5f, 1.0f);
    b.push_back(y);
  }
  std::sort(a.begin(), a.end(), [](auto& x, auto& y) { return x.first.start < y.first.start; });
  for (auto _ : state)
    benchmark::DoNotOptimize(plume_base::text::inline_::combine_highlights(a, b));
}

// A 20-row, 8-column table with marks and a code cell per row; `seed` changes its words.
std::string table_source(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, 5);
  static const char* words[] = {"worktree", "**agent**", "commit", "`main`", "*diff*", "branch"};
  std::string md = "| Name | Status | Branch | Ahead | Behind | Agent | Files | Note |\n";
  md += "|---|:-:|---|--:|--:|---|---|---|\n";
  for (int r = 0; r < 19; ++r) {
    md += "|";
    for (int c = 0; c < 8; ++c)
      md += " " + std::string(words[pick(rng)]) + " " + words[pick(rng)] + " |";
    md += "\n";
  }
  return md;
}

std::shared_ptr<const plume_base::text::style::TextViewStyle> table_style(bool scrolling) {
  if (!scrolling)
    return nullptr;
  StyleRefinement table;
  table.overflow.x = Overflow::Scroll;
  return std::make_shared<const plume_base::text::style::TextViewStyle>(
      plume_base::text::style::TextViewStyle::defaults().with_table(std::move(table)));
}

struct Blank {
  AnyElement render(Window&, Context<Blank>&) { return AnyElement(div().size_full()); }
};

// A text view of one table, 600 px wide, in a test window (empty: nothing in the window).
struct TableBench {
  TestApp t;
  std::optional<Entity<plume_base_testing::TextViewHost>> host;
  std::optional<TestWindow> window;

  TableBench(bool scrolling, bool empty = false) {
    plume_base::init(t.app());
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(1000), px(800)}, "table"}, [&](Window&, App& cx) -> AnyView {
          if (empty)
            return cx.new_entity<Blank>([](Context<Blank>&) { return Blank{}; });
          auto view = cx.new_entity<TextViewState>([](Context<TextViewState>& scx) {
            return TextViewState(false, table_source(1), scx);
          });
          view.update(cx, [&](TextViewState& s, Context<TextViewState>&) {
            s.selectable = true;
            if (auto style = table_style(scrolling))
              s.set_style(std::move(style));
          });
          host = cx.new_entity<plume_base_testing::TextViewHost>(
              [&](auto&) { return plume_base_testing::TextViewHost(view); });
          return *host;
        });
    window.emplace(t, handle);
    window->run_until_parked();
    frame();
  }
  void frame() {
    window->update([](Window& w, App&) { w.refresh(); });
    window->draw();
  }
};

// The columns of a scrolling table measured for the first time (a table not seen before).
void BM_TableFirstMeasure(benchmark::State& state) {
  TableBench b(true);
  const auto style = table_style(true);
  unsigned seed = 1;
  const uint64_t before = plume_base::text::table::column_measurements();
  for (auto _ : state) {
    state.PauseTiming();
    auto outcome = plume_base::text::state::parse_content(
        false, {}, {table_source(++seed), nullptr, 1, false});
    auto content = std::get<ParsedContent>(outcome);
    content.context.style = style;
    const auto& table =
        std::get<plume_base::text::node::Table>((*content.document.blocks)[0].value);
    state.ResumeTiming();
    b.window->update([&](Window& w, App& cx) {
      benchmark::DoNotOptimize(
          plume_base::text::table::column_widths(table, 8, content.context, w, cx));
    });
  }
  state.counters["measured"] = benchmark::Counter(
      static_cast<double>(plume_base::text::table::column_measurements() - before),
      benchmark::Counter::kAvgIterations);
}

// A warm frame of the table's text view: plain (0) or scrolling (1); 2 is the empty window.
void BM_TableWarmFrame(benchmark::State& state) {
  TableBench b(state.range(0) == 1, state.range(0) == 2);
  b.frame();
  const uint64_t before = layouts_built();
  const uint64_t measured = plume_base::text::table::column_measurements();
  for (auto _ : state)
    b.frame();
  state.counters["layouts"] = benchmark::Counter(static_cast<double>(layouts_built() - before),
                                                 benchmark::Counter::kAvgIterations);
  state.counters["measured"] = benchmark::Counter(
      static_cast<double>(plume_base::text::table::column_measurements() - measured),
      benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_FirstFrame)->Arg(300)->Arg(600)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmFrame)->Arg(300)->Arg(600)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtTextLayout)->Arg(300)->Arg(600)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombineHighlights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFirstMeasure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableWarmFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration (ms) by name, for the ratios printed at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      ms[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

void print_ratios(const Reporter& reporter) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nflow frames beside QTextLayout of the same text (load average %.2f %.2f %.2f)\n",
              load[0], load[1], load[2]);
  for (const char* width : {"300", "600", "900"}) {
    const auto find = [&](const std::string& name) {
      const auto it = reporter.ms.find(name + "/" + width);
      return it == reporter.ms.end() ? 0.0 : it->second;
    };
    const double qt = find("BM_QtTextLayout");
    if (qt <= 0)
      continue;
    std::printf("  %s px: first frame %.2fx, warm frame %.2fx\n", width, find("BM_FirstFrame") / qt,
                find("BM_WarmFrame") / qt);
  }
}

} // namespace

int main(int argc, char** argv) {
  // Qt's own layout needs its application; the framework's test platform shapes through Qt too.
  static int qt_argc = 1;
  static char qt_name[] = "richtext_inline";
  static char* qt_argv[] = {qt_name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(qt_argc, qt_argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_ratios(reporter);
  return 0;
}
