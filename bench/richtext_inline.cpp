// A 2,000-character paragraph with marks, links and inline code drawn as one run of rich text
// in a selectable text view of a test window, at widths 300, 600 and 900 px: the first frame
// (the layout built) and a warm frame of the unchanged paragraph (the kept layout reused; the
// "layouts" counter gives the layouts a warm frame builds, 0 expected), beside Qt's QTextLayout
// laying out the same text in the same width once; and combine_highlights over 1,000 ranges.
// Run: build/bench/richtext_inline
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/paragraph.h"
#include "plume_base/text/state.h"
#include "plume_base/text/text_view.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using plume_base::text::state::ParsedContent;
using plume_base::text::state::TextViewState;

// Prose with bold, italic, links and inline code, 2,000 characters shown.
std::string paragraph_source() {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(0, 9);
  static const char* words[] = {"worktree", "**agent**", "commit",  "`git status`",
                                "*diff*",   "branch",    "session", "[docs](https://example.org)",
                                "ledger",   "`main`"};
  std::string text;
  while (text.size() < 2300)
    text += std::string(words[pick(rng)]) + " ";
  return text + "\n";
}

struct Page {
  Entity<TextViewState> view;
  ParsedContent content;
  float width = 300;

  AnyElement render(Window&, Context<Page>& cx) {
    const auto& paragraph =
        std::get<plume_base::text::node::Paragraph>((*content.document.blocks)[0].value);
    view.update(cx, [](TextViewState& s, Context<TextViewState>&) { s.adapter().runs.clear(); });
    auto run =
        plume_base::text::paragraph::render_text(paragraph, content.context, {}, nullptr, cx);
    return plume_base::text::text_view::TextViewScope(view.as_any(),
                                                      div().w(px(width)).child(std::move(*run)));
  }
};

struct Bench {
  TestApp t;
  std::optional<Entity<Page>> page;
  std::optional<TestWindow> window;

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
  // A paragraph not drawn before: new state, so nothing is kept for it.
  void fresh_paragraph() {
    page->update(t.app(), [](Page& p, Context<Page>&) {
      auto outcome = plume_base::text::state::parse_content(
          false, {}, {paragraph_source(), nullptr, 1, false});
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
    const uint64_t before = plume_base::text::inline_::layouts_built();
    state.ResumeTiming();
    b.frame();
    layouts += plume_base::text::inline_::layouts_built() - before;
  }
  state.counters["layouts"] =
      benchmark::Counter(static_cast<double>(layouts), benchmark::Counter::kAvgIterations);
}

void BM_WarmFrame(benchmark::State& state) {
  Bench b(static_cast<float>(state.range(0)));
  b.frame();
  b.frame();
  const uint64_t before = plume_base::text::inline_::layouts_built();
  for (auto _ : state)
    b.frame();
  state.counters["layouts"] =
      benchmark::Counter(static_cast<double>(plume_base::text::inline_::layouts_built() - before),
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

BENCHMARK(BM_FirstFrame)->Arg(300)->Arg(600)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmFrame)->Arg(300)->Arg(600)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtTextLayout)->Arg(300)->Arg(600)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombineHighlights)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // Qt's own layout needs its application; the framework's test platform shapes through Qt too.
  static int qt_argc = 1;
  static char qt_name[] = "richtext_inline";
  static char* qt_argv[] = {qt_name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(qt_argc, qt_argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
