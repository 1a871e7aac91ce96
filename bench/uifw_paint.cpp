// Frames through the scene and the QPainter renderer, offscreen:
//  - 60 visible lines of 120 columns of code text with syntax-like highlights, shaped, laid out,
//    painted into the scene and rasterised: a first frame (every line shaped) and a frame with
//    the line-layout cache warm (the "shapes" counter shows what was shaped per frame);
//  - the same 60 lines drawn by QTextLayout and QPainter directly, with the layouts kept, as the
//    peer (Qt's own cost for the glyphs, without elements, layout or scene);
//  - a full 1280 x 800 frame of 2,000 rounded, bordered quads and 200 text runs.
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using namespace uifw;

constexpr int kLines = 60;
constexpr int kColumns = 120;

// A line of C++-looking code exactly kColumns bytes long, different per (line, salt).
std::string code_line(int line, int salt) {
  std::string s = "  auto value_" + std::to_string(line) + " = compute(items[" +
                  std::to_string(line * 7 + salt) + "], \"label\", 0x" + std::to_string(salt) +
                  "); // note";
  while (s.size() < kColumns)
    s += " tail" + std::to_string((line + salt) % 10);
  s.resize(kColumns);
  return s;
}

// Keyword, string and comment colours over a line.
std::vector<Highlight> highlights_of(const std::string& s) {
  auto colored = [](uint32_t hex) {
    HighlightStyle h;
    h.color = rgb(hex);
    return h;
  };
  std::vector<Highlight> out{{2, 6, colored(0x0000AA)}};
  if (auto q = s.find('"'); q != std::string::npos)
    out.push_back({q, std::min(s.size(), q + 7), colored(0x008800)});
  if (auto c = s.find("//"); c != std::string::npos)
    out.push_back({c, s.size(), colored(0x888888)});
  return out;
}

struct Root {
  std::function<AnyElement()> build;
  AnyElement render(Window&, Context<Root>&) { return build(); }
};

struct Fixture {
  TestApp t;
  std::optional<TestWindow> window;
  std::function<AnyElement()> build;

  Fixture(Size<Pixels> size, std::function<AnyElement()> b) : build(std::move(b)) {
    WindowHandle h = t.app().open_window(WindowOptions{size, "bench"}, [&](Window&, App& cx) {
      return cx.new_entity<Root>(Root{[this] { return build(); }});
    });
    window.emplace(t, h);
    window->run_until_parked();
  }
  // Draws a frame and rasterises it.
  uint32_t frame() {
    return window->update([](Window& w, App& cx) {
      w.draw(cx);
      return w.capture_image().argb(0, 0);
    });
  }
  uint64_t shapes() { return t.app().text_system().shape_count(); }
};

AnyElement code_view(int salt) {
  Div view = div()
                 .size_full()
                 .flex_col()
                 .bg(white())
                 .font_family("JetBrains Mono")
                 .text_size(px(13))
                 .line_height(px(18));
  for (int i = 0; i < kLines; ++i) {
    std::string s = code_line(i, salt);
    std::vector<Highlight> h = highlights_of(s);
    view.child(div().h(px(18)).flex_shrink_0().whitespace_nowrap().child(
        StyledText(std::move(s)).with_highlights(std::move(h))));
  }
  return view;
}

void BM_CodeFrameCold(benchmark::State& state) {
  int salt = 0;
  Fixture f({px(1000), px(1100)}, [&] { return code_view(salt); });
  uint64_t shapes = 0;
  for (auto _ : state) {
    ++salt; // new text: every line is shaped again
    uint64_t before = f.shapes();
    benchmark::DoNotOptimize(f.frame());
    shapes += f.shapes() - before;
  }
  state.counters["shapes"] =
      benchmark::Counter(static_cast<double>(shapes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CodeFrameCold)->Unit(benchmark::kMillisecond);

void BM_CodeFrameWarm(benchmark::State& state) {
  Fixture f({px(1000), px(1100)}, [&] { return code_view(0); });
  f.frame();
  uint64_t shapes = 0;
  for (auto _ : state) {
    uint64_t before = f.shapes();
    benchmark::DoNotOptimize(f.frame());
    shapes += f.shapes() - before;
  }
  state.counters["shapes"] =
      benchmark::Counter(static_cast<double>(shapes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CodeFrameWarm)->Unit(benchmark::kMillisecond);

// The peer: QTextLayout per line (kept across frames, like a warm cache) drawn with QPainter.
void BM_CodeFrameQtDirect(benchmark::State& state) {
  int argc = 1;
  char name[] = "bench";
  char* argv[] = {name, nullptr};
  std::optional<QGuiApplication> app;
  if (!QGuiApplication::instance())
    app.emplace(argc, argv);
  QFont font("JetBrains Mono");
  font.setPixelSize(13);
  std::vector<std::unique_ptr<QTextLayout>> layouts;
  for (int i = 0; i < kLines; ++i) {
    std::string s = code_line(i, 0);
    auto layout = std::make_unique<QTextLayout>(QString::fromStdString(s), font);
    QList<QTextLayout::FormatRange> formats;
    for (const Highlight& h : highlights_of(s)) {
      QTextCharFormat fmt;
      Rgba c = h.style.color->to_rgba();
      fmt.setForeground(QColor::fromRgbF(c.r, c.g, c.b));
      formats.append({static_cast<int>(h.start), static_cast<int>(h.end - h.start), fmt});
    }
    layout->setFormats(formats);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    layouts.push_back(std::move(layout));
  }
  for (auto _ : state) {
    QImage image(1000, 1100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kLines; ++i)
      layouts[static_cast<std::size_t>(i)]->draw(&p, QPointF(0, i * 18));
    p.end();
    benchmark::DoNotOptimize(image.pixel(0, 0));
  }
}
BENCHMARK(BM_CodeFrameQtDirect)->Unit(benchmark::kMillisecond);

void BM_QuadsAndTextFullWindow(benchmark::State& state) {
  Fixture f({px(1280), px(800)}, [] {
    Div grid = div().size_full().flex_row().flex_wrap().bg(white());
    for (int i = 0; i < 2000; ++i)
      grid.child(div()
                     .w(px(24))
                     .h(px(14))
                     .m(px(1))
                     .flex_shrink_0()
                     .rounded(px(3))
                     .border_1()
                     .border_color(rgb(0x334455))
                     .bg(rgb(0x99AACC)));
    Div texts = div().absolute().inset_0().flex_col().text_size(px(12)).line_height(px(4));
    for (int i = 0; i < 200; ++i)
      texts.child(text("run " + std::to_string(i) + " of the status text"));
    grid.child(std::move(texts));
    return AnyElement(std::move(grid));
  });
  f.frame();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.frame());
}
BENCHMARK(BM_QuadsAndTextFullWindow)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
