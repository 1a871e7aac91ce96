// Soft wrapping at 80 columns with the real fonts (JetBrains Mono 13 px and Inter 14 px,
// offscreen), and beside it QTextLayout laying out the same lines at the same width and font, as
// QPlainTextEdit does for each of its blocks:
// - a full wrap of a 10 MB, 200,000-line text of code, prose and Chinese and Japanese lines, and
//   of the text buffer's 100 MB, 1,000,000-line text;
// - one character typed into and removed from the middle of the longest line of the 10 MB text;
// - one character typed into and removed from the middle of a 5 MB single-line JSON document.
// One arm wraps the 10 MB text with a fixed-advance measurer, to show the cost of the wrapping
// itself without the text system.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QGuiApplication>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <benchmark/benchmark.h>

#include "plume_base/input/display_map/display_map.h"
#include "text_data.h"

namespace {

using plume_base::ByteRange;
using plume_base::input::display_map::DisplayMap;
using plume_base::input::display_map::TextMeasurer;
using plume_base::rope::Rope;
namespace text_measurer = plume_base::input::display_map::text_measurer;
using uifw::Pixels;
using uifw::px;

struct FontArm {
  const char* family;
  float size;
};
constexpr FontArm kFonts[] = {{"JetBrains Mono", 13.0f}, {"Inter", 14.0f}};

uifw::Font font_of(const FontArm& arm) {
  uifw::Font f;
  f.family = arm.family;
  return f;
}

uifw::TextSystem& text_system() {
  static uifw::TextSystem system;
  return system;
}

TextMeasurer& real_measurer() {
  static text_measurer::TextSystemMeasurer m(text_system());
  return m;
}

// 80 columns of digits.
Pixels width_of_80(const FontArm& arm, TextMeasurer& m) {
  return m.advance(font_of(arm), px(arm.size), U'0') * 80.0f;
}

struct Corpus {
  std::string text;
  Rope rope;
  std::vector<std::string_view> lines;
  explicit Corpus(std::string t) : text(std::move(t)), rope(text) {
    std::string_view all = text;
    for (size_t start = 0;;) {
      size_t end = all.find('\n', start);
      lines.push_back(
          all.substr(start, (end == std::string_view::npos ? all.size() : end) - start));
      if (end == std::string_view::npos)
        break;
      start = end + 1;
    }
  }
};

const Corpus& mixed() {
  static const Corpus c(bench_data::mixed_text_10mb());
  return c;
}
const Corpus& code() {
  static const Corpus c(bench_data::code_text_100mb());
  return c;
}
const Corpus& json() {
  static const Corpus c(bench_data::json_line_5mb());
  return c;
}

DisplayMap wrapped(const Corpus& c, const FontArm& arm, TextMeasurer& m, Pixels width) {
  DisplayMap map(font_of(arm), width, px(arm.size));
  map.on_text_changed(c.rope, {0, 0}, c.text, m);
  return map;
}

void full_wrap(benchmark::State& state, const Corpus& c, const FontArm& arm, TextMeasurer& m) {
  Pixels width = width_of_80(arm, m);
  static const Corpus warm_up("fills the advance cache: 0123 naïve 中文 日本語");
  wrapped(warm_up, arm, m, width);
  size_t rows = 0;
  uint64_t shapes = text_system().shape_count();
  for (auto _ : state) {
    DisplayMap map = wrapped(c, arm, m, width);
    rows = map.display_row_count();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["MB"] = static_cast<double>(c.text.size()) / 1e6;
  state.counters["rows"] = static_cast<double>(rows);
  // Lines the text system shaped per full wrap (none for the fixed-advance arm).
  state.counters["shapes"] = static_cast<double>(text_system().shape_count() - shapes) /
                             static_cast<double>(state.iterations());
}

// QTextLayout over one line, rows created at the width until the text runs out.
class QtRows {
public:
  QtRows(const FontArm& arm, Pixels width)
      : font_(QString::fromUtf8(arm.family)), width_(width.value) {
    font_.setPixelSize(static_cast<int>(arm.size));
    option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option_.setUseDesignMetrics(true);
  }
  size_t rows(const QString& line) const {
    QTextLayout layout(line, font_);
    layout.setTextOption(option_);
    layout.beginLayout();
    size_t rows = 0;
    while (true) {
      QTextLine row = layout.createLine();
      if (!row.isValid())
        break;
      row.setLineWidth(width_);
      ++rows;
    }
    layout.endLayout();
    return rows;
  }

private:
  QFont font_;
  QTextOption option_;
  qreal width_;
};

// Every line of the text through QtRows.
void qt_layout(benchmark::State& state, const Corpus& c, const FontArm& arm) {
  Pixels width = width_of_80(arm, real_measurer());
  std::vector<QString> lines;
  lines.reserve(c.lines.size());
  for (std::string_view l : c.lines)
    lines.push_back(QString::fromUtf8(l.data(), static_cast<qsizetype>(l.size())));
  QtRows qt(arm, width);
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const QString& line : lines)
      rows += qt.rows(line);
    benchmark::DoNotOptimize(rows);
  }
  state.counters["MB"] = static_cast<double>(c.text.size()) / 1e6;
  state.counters["rows"] = static_cast<double>(rows);
}

// Types a character into the middle of a line and removes it again, alternately; each iteration
// is one edit and its re-wrap.
void keystroke(benchmark::State& state, const Corpus& c, size_t line, const FontArm& arm) {
  TextMeasurer& m = real_measurer();
  DisplayMap map = wrapped(c, arm, m, width_of_80(arm, m));
  size_t start = c.rope.line_start(line);
  size_t at = c.rope.clip(start + c.lines[line].size() / 2, plume_base::rope::Direction::Backward);
  Rope with = c.rope;
  with.insert(at, "x");
  bool inserted = false;
  for (auto _ : state) {
    if (inserted)
      map.on_text_changed(c.rope, {at, at + 1}, "", m);
    else
      map.on_text_changed(with, {at, at}, "x", m);
    inserted = !inserted;
  }
  state.counters["line_bytes"] = static_cast<double>(c.lines[line].size());
  state.counters["line_rows"] =
      static_cast<double>(map.wrap_map().buffer_line_to_wrap_row_range(line).len());
}

// QTextLayout laying out the edited line again, as a plain-text editor does for a changed block.
void qt_relayout(benchmark::State& state, const Corpus& c, size_t line, const FontArm& arm) {
  Pixels width = width_of_80(arm, real_measurer());
  std::string text(c.lines[line]);
  text.insert(text.size() / 2, "x");
  QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QtRows qt(arm, width);
  for (auto _ : state)
    benchmark::DoNotOptimize(qt.rows(q));
}

size_t longest_line(const Corpus& c) {
  return static_cast<size_t>(
      std::max_element(c.lines.begin(), c.lines.end(),
                       [](std::string_view a, std::string_view b) { return a.size() < b.size(); }) -
      c.lines.begin());
}

void register_all() {
  using benchmark::RegisterBenchmark;
  for (const FontArm& arm : kFonts) {
    std::string name = std::string(arm.family) + "/" + std::to_string(static_cast<int>(arm.size));
    RegisterBenchmark(("FullWrap10MB/" + name).c_str(),
                      [&arm](benchmark::State& s) { full_wrap(s, mixed(), arm, real_measurer()); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    RegisterBenchmark(("QTextLayout10MB/" + name).c_str(),
                      [&arm](benchmark::State& s) { qt_layout(s, mixed(), arm); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    RegisterBenchmark(("EditLongLine/" + name).c_str(), [&arm](benchmark::State& s) {
      keystroke(s, mixed(), longest_line(mixed()), arm);
    })->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(("QTextLayoutLongLine/" + name).c_str(), [&arm](benchmark::State& s) {
      qt_relayout(s, mixed(), longest_line(mixed()), arm);
    })->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(("KeystrokeJson5MB/" + name).c_str(), [&arm](benchmark::State& s) {
      keystroke(s, json(), 0, arm);
    })->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(("FullWrap100MB/" + name).c_str(),
                      [&arm](benchmark::State& s) { full_wrap(s, code(), arm, real_measurer()); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    RegisterBenchmark(("QTextLayout100MB/" + name).c_str(),
                      [&arm](benchmark::State& s) { qt_layout(s, code(), arm); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  static auto fixed = text_measurer::fixed_advance_measurer(px(8.0f));
  RegisterBenchmark("FullWrap10MB/FixedAdvance",
                    [](benchmark::State& s) { full_wrap(s, mixed(), kFonts[0], *fixed); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
