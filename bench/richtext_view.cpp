// A 1 MB markdown document of 4,000 sections (a heading, a paragraph with marks, links and inline
// code, a list, and a code block every tenth section) in a scrolling text view of a 1280 x 800
// test window, beside Qt's QTextDocument showing the same markdown in the same size:
// - first frame: from handing the view its text to the first frame drawn after the parse
//   (QTextDocument: setMarkdown, layout and the first paint of the viewport);
// - scroll frame: one wheel step of 40 px and the frame after it, over 500 frames, as the thread's
//   CPU time; the median is the figure (QTextDocument: painting the viewport at the new offset);
// - unchanged frame: a frame with nothing changed, and the paragraph layouts it builds (0).
// Run: build/bench/richtext_view
#include "medians.h"
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/block.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/text/state.h"
#include "plume_base/text/text_view.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using plume_base::text::share;
using plume_base::text::SharedString;
using plume_base::text::text_view::TextView;

constexpr float kWidth = 1280;
constexpr float kHeight = 800;
constexpr int kScrollFrames = 500;
constexpr float kStep = 40;

// The section number goes into heading, paragraph and code block, so those differ from section to
// section, while the list items repeat. Nothing is random, so repeated runs measure the same
// bytes.
std::string megabyte() {
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    text += "## Section " + std::to_string(i) + "\n\n";
    text += "The worktree **" + std::to_string(i) +
            "** holds an agent session; its [ledger](https://example.org/ledger) records each "
            "hook event with the file it touched, and `kelmo` warns when two sessions edit the "
            "same file at once. More words follow so that the paragraph wraps.\n\n";
    text += "- first item of the list\n- second *item*\n\n";
    // Sections 0, 10, ... 3990 get a code block, 400 in total; section 20 yields "fn section_20()
    // -> u32" with 20 as its body.
    if (i % 10 == 0)
      text += "```rust\nfn section_" + std::to_string(i) + "() -> u32 {\n    " + std::to_string(i) +
              "\n}\n```\n\n";
  }
  return text;
}

// Counts the calling thread's CPU time, so waiting and work on other threads are left out. The
// value means something as a difference between two readings.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Takes a copy, so sorting leaves the caller's frames in order. For an even count it picks the
// upper middle: of 500 frames, index 250, the 251st smallest. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A running total over both kinds of paragraph layout; callers subtract an earlier reading.
uint64_t paragraph_layouts() {
  return plume_base::text::inline_::layouts_built() +
         plume_base::text::inline_flow::flow_layouts_built();
}

struct Page {
  SharedString text;
  AnyElement render(Window&, Context<Page>&) {
    TextView view = TextView::markdown("document", text);
    view.scrollable = true;
    return div().id("page").size_full().child(std::move(view));
  }
};

// The app is declared first, so it is built before the page and window and destroyed after them.
// Those two are optional because they can be filled only once the constructor body has initialised
// the app.
struct Bench {
  TestApp t;
  std::optional<Entity<Page>> page;
  std::optional<TestWindow> window;

  explicit Bench(SharedString text) {
    plume_base::init(t.app());
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(kWidth), px(kHeight)}, "document"},
        [&](Window&, App& cx) -> AnyView {
          // The builder captures the constructor's parameter by reference and moves out of it, so
          // it has to run before the constructor returns, and a second run would find the text
          // gone.
          page = cx.new_entity<Page>([&](Context<Page>&) { return Page{std::move(text)}; });
          return *page;
        });
    window.emplace(t, handle);
    // Lets the work started by opening the window settle first, so that the draw below shows the
    // parsed document.
    window->run_until_parked();
    window->draw();
  }
  // The wheel event lands at the window's centre, (640, 400), over the view. Handling the event
  // and drawing are both part of the measured step.
  void scroll() {
    window->simulate_scroll_wheel({px(kWidth / 2), px(kHeight / 2)},
                                  ScrollDelta::of_pixels({px(0), px(-kStep)}));
    window->draw();
  }
};

const std::string& source() {
  static const std::string text = megabyte();
  return text;
}

void BM_FirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    Bench b(share(source()));
    benchmark::DoNotOptimize(b.window->handle());
  }
}

void BM_ScrollFrame(benchmark::State& state) {
  Bench b(share(source()));
  std::vector<double> frames;
  // Read after the constructor's first frame, so the rows built there are not charged to
  // scrolling.
  const uint64_t rows = plume_base::text::block::rows_built();
  for (auto _ : state) {
    const double before = thread_cpu_ms();
    b.scroll();
    frames.push_back(thread_cpu_ms() - before);
  }
  state.counters["median_cpu_ms"] = median(frames);
  // Dereferences the maximum, so at least one frame must have run; the fixed iteration count in
  // main provides that.
  state.counters["worst_cpu_ms"] = *std::max_element(frames.begin(), frames.end());
  state.counters["rows_per_frame"] =
      benchmark::Counter(static_cast<double>(plume_base::text::block::rows_built() - rows),
                         benchmark::Counter::kAvgIterations);
}

void BM_UnchangedFrame(benchmark::State& state) {
  Bench b(share(source()));
  // Moves 20 x 40 = 800 px down, one window height, before counting starts.
  for (int i = 0; i < 20; ++i)
    b.scroll();
  uint64_t layouts = 0;
  for (auto _ : state) {
    const uint64_t before = paragraph_layouts();
    b.window->update([](Window& w, App&) { w.refresh(); });
    b.window->draw();
    layouts += paragraph_layouts() - before;
  }
  state.counters["layouts"] =
      benchmark::Counter(static_cast<double>(layouts), benchmark::Counter::kAvgIterations);
}

// ---- The peer

void paint_viewport(QTextDocument& doc, QImage& image, double y) {
  // The image is reused between frames, so the previous frame's pixels must be cleared.
  image.fill(Qt::white);
  QPainter painter(&image);
  // Brings document offset y to the image's top row: at y = 40, the strip from 40 to 840 lands on
  // rows 0 to 800.
  painter.translate(0, -y);
  doc.drawContents(&painter, QRectF(0, y, kWidth, kHeight));
}

void BM_QtFirstFrame(benchmark::State& state) {
  QImage image(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32);
  for (auto _ : state) {
    QTextDocument doc;
    doc.setTextWidth(kWidth - 24);
    doc.setMarkdown(QString::fromStdString(source()));
    // Asking for the document's size makes Qt finish laying out the whole text, not just the part
    // the viewport needs.
    benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
    paint_viewport(doc, image, 0);
  }
}

void BM_QtScrollFrame(benchmark::State& state) {
  QImage image(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32);
  QTextDocument doc;
  doc.setTextWidth(kWidth - 24);
  doc.setMarkdown(QString::fromStdString(source()));
  // The first paint stays outside the timed loop, as the first draw does in Bench's constructor.
  paint_viewport(doc, image, 0);
  std::vector<double> frames;
  double y = 0;
  for (auto _ : state) {
    const double before = thread_cpu_ms();
    // The first timed frame is at 40 px and the 500th at 20,000 px, the same wheel distance as the
    // view's run.
    y += kStep;
    paint_viewport(doc, image, y);
    frames.push_back(thread_cpu_ms() - before);
  }
  state.counters["median_cpu_ms"] = median(frames);
}

} // namespace

int main(int argc, char** argv) {
  // Must precede QGuiApplication, which picks its platform when constructed. The final 0 keeps a
  // value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication qt(argc, argv);
  benchmark::Initialize(&argc, argv);
  register_ms("first_frame", BM_FirstFrame, 1, 1);
  register_ms("qt_first_frame", BM_QtFirstFrame, 1, 1);
  // A fixed count stops the library from choosing its own, so both scroll runs cover the same
  // distance.
  benchmark::RegisterBenchmark("scroll_frame", BM_ScrollFrame)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kScrollFrames);
  benchmark::RegisterBenchmark("qt_scroll_frame", BM_QtScrollFrame)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kScrollFrames);
  benchmark::RegisterBenchmark("unchanged_frame", BM_UnchangedFrame)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(20);
  Medians reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratio(reporter, "first_frame", "qt_first_frame");
  std::printf("(scroll frames: compare the median_cpu_ms counters)\n");
  benchmark::Shutdown();
  return 0;
}
