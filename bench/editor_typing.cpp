// Typing into the code editor with tree-sitter highlighting, on the test platform with real fonts:
// a generated 10 MB Rust file opened in the editor (the time to its first frame), then one
// character typed at each of 1,000 random positions, each keystroke followed by its frame (the
// median and p99 per keystroke). Beside it, in the same run, a QPlainTextEdit with a
// QSyntaxHighlighter that does nothing, holding the same text and typed at the same positions,
// each keystroke followed by a paint. Also the background re-parse of a 2 MiB file after an
// edit, the fold candidates of 256 KiB and the syntax context of an unchanged text.
//
//   build/bench/editor_typing
//   EDITOR_TYPING_KEYSTROKES=40 valgrind --tool=callgrind --toggle-collect='*keystroke*'
//     build/bench/editor_typing --benchmark_filter=TypingInto10MB/   (profile the keystrokes)
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "paired.h"
#include "rasterise.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_component/highlighter/input_adapter.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/input/syntax_context.h"

namespace {

using plume_base::rope::Rope;
using plume_component::highlighter::highlighter::SyntaxHighlighter;
namespace adapter = plume_component::highlighter::input_adapter;
namespace mode = plume_base::input::mode;
namespace state = plume_base::input::state;

constexpr uifw::Size<uifw::Pixels> kWindow{uifw::px(1280), uifw::px(800)};
// 1,000 keystrokes, or EDITOR_TYPING_KEYSTROKES of them (fewer for a profiler).
size_t keystrokes() {
  const char* n = std::getenv("EDITOR_TYPING_KEYSTROKES");
  return n && std::atoi(n) > 0 ? static_cast<size_t>(std::atoi(n)) : 1000;
}

// Rust items of a dozen lines each (functions with a match, a macro call, strings and comments,
// structs and impls) until the text reaches `bytes`.
std::string rust_file(size_t bytes) {
  std::string out;
  out.reserve(bytes + 400);
  for (size_t i = 0; out.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    if (i % 4 == 0) {
      out += "/// A record of item " + n + ".\npub struct Item" + n +
             " {\n    pub name: String,\n    pub count: usize,\n}\n\n";
      continue;
    }
    out += "pub fn compute_" + n +
           "(values: &[u32], limit: usize) -> Option<String> {\n"
           "    let mut total = 0u64;\n"
           "    for v in values.iter().take(limit) {\n"
           "        total += *v as u64; // running sum\n"
           "    }\n"
           "    match total {\n"
           "        0 => None,\n"
           "        t => Some(format!(\"total {} of " +
           n +
           "\", t)),\n"
           "    }\n"
           "}\n\n";
  }
  return out;
}

const std::string& big_text() {
  static const std::string text = rust_file(10'000'000);
  return text;
}

// The same 1,000 positions for both editors: line starts plus a few columns, so every insert
// lands on a character boundary.
const std::vector<size_t>& positions() {
  static const std::vector<size_t> at = [] {
    const std::string& text = big_text();
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n')
        starts.push_back(i + 1);
    std::mt19937 rng(7);
    std::vector<size_t> out;
    for (size_t i = 0, n = keystrokes(); i < n; ++i) {
      const size_t start = starts[rng() % starts.size()];
      size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end;
      out.push_back(start + (end > start ? rng() % (end - start) : 0));
    }
    return out;
  }();
  return at;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = percentile(ms, 1.0);
}

using Editor = plume_base_testing::DrawnField<mode::EditorMode>;

// The frame: drawn unless the test platform drew it already (as it does after simulated input),
// then rasterised.
template <class F> uint32_t frame(F& f) {
  return f.window->update([&](uifw::Window& w, uifw::App& cx) {
    if (w.is_dirty())
      w.draw(cx);
    return rasterise(w, cx);
  });
}

// One character typed and its frame: what a keystroke costs (a function of its own, so that a
// profiler can be limited to it: valgrind --tool=callgrind --toggle-collect='*keystroke*').
[[gnu::noinline]] uint32_t keystroke(Editor& f) {
  uifw::InputMethodEvent e;
  e.commit = u"x";
  f.window->simulate_input_method(e);
  return frame(f);
}

// The editor with the component layer's highlighter for Rust (or none) and the light highlight
// theme.
std::unique_ptr<Editor> open_editor(const std::string& text, bool highlighted = true) {
  state::CodeEditorLayout layout;
  layout.tab_size = {4, false};
  if (highlighted)
    layout.highlighter_factory = adapter::input_highlighter_factory();
  auto f = std::make_unique<Editor>(std::move(layout), kWindow);
  // As many rows as the window holds inside the page's 4 px padding: every line of the field is
  // on the screen, as in an editor pane.
  const float line_height = f->window->update([](uifw::Window& w, uifw::App&) {
    return w.text_style().line_height_in_pixels(w.rem_size()).value;
  });
  const auto rows = static_cast<size_t>((kWindow.height.value - 8) / line_height);
  f->view->update(f->t.app(), [&](auto& v, auto&) { v.rows = rows; });
  f->act([&](auto& s, uifw::Window& w, auto& cx) {
    plume_base::input::highlighting::InputEditorStyle style;
    style.highlight_styles =
        plume_component::highlighter::registry::HighlightTheme::default_light();
    s.set_editor_style(style);
    s.set_highlighter("rust", cx);
    s.replace_text_in_ranges({{{0, 0}, text}}, w, cx);
    s.history.clear();
  });
  return f;
}

// Opening the file: the text set, the first frame drawn, the background parse run to its end.
void BM_OpenFile10MB(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto f = open_editor(big_text());
    benchmark::DoNotOptimize(frame(*f));
    state.counters["first_frame_ms"] = paired::ms_since(start);
    start = std::chrono::steady_clock::now();
    f->t.advance_clock(adapter::kReparseDelay);
    state.counters["then_parsed_ms"] = paired::ms_since(start);
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenFile10MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The caret at a position in the middle of the field, as a click there would put it: the view
// is scrolled (through the field's clamping gate) so that the position's row is half the field's
// height down. Scrolling into view with padding instead would leave the caret two rows from the
// top, where the first keystroke scrolls one row further to keep three rows above it, and the
// bench would time a scroll of the whole window rather than a keystroke.
template <class S, class Cx> void put_caret_in_the_middle(S& s, size_t at, Cx& cx) {
  plume_base::input::cursor::CursorSelection caret;
  caret.id = s.selections.next_id();
  caret.range = {at, at};
  s.selections.replace_all({caret});
  const auto p = s.text.offset_to_point(at);
  const double top =
      static_cast<double>(s.display_map.buffer_pos_to_display_pos(p.row, p.column).first) *
      s.last_layout->line_height.value;
  const double y = s.last_bounds->size.height.value / 2.0 - top;
  s.update_scroll_offset(uifw::Point<uifw::Pixels>{uifw::px(0), uifw::px(static_cast<float>(y))},
                         cx);
}

// One character at each position, each followed by its frame. Between keystrokes the clock
// stands still, so every keystroke shifts the tree and replaces the pending re-parse. The same
// without a highlighter shows what the editor itself costs.
void typing(benchmark::State& state, bool highlighted) {
  auto f = open_editor(big_text(), highlighted);
  f->t.advance_clock(adapter::kReparseDelay);
  frame(*f);
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (size_t at : positions()) {
      f->act([&](auto& s, uifw::Window&, auto& cx) { put_caret_in_the_middle(s, at, cx); });
      frame(*f);
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(keystroke(*f));
      ms.push_back(paired::ms_since(start));
    }
  }
  report(state, ms);
}
void BM_TypingInto10MB(benchmark::State& state) {
  typing(state, true);
}
BENCHMARK(BM_TypingInto10MB)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_TypingInto10MBWithoutHighlighter(benchmark::State& state) {
  typing(state, false);
}
BENCHMARK(BM_TypingInto10MBWithoutHighlighter)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: a highlighter that is called for every changed block and does nothing.
class NoHighlighter : public QSyntaxHighlighter {
public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
  void highlightBlock(const QString&) override {}
};

void BM_PeerQPlainTextEditTyping(benchmark::State& state) {
  QPlainTextEdit edit;
  QFont font("JetBrains Mono");
  font.setPixelSize(13);
  edit.setFont(font);
  edit.setLineWrapMode(QPlainTextEdit::NoWrap);
  edit.resize(static_cast<int>(kWindow.width.value), static_cast<int>(kWindow.height.value));
  edit.setPlainText(QString::fromStdString(big_text()));
  NoHighlighter highlighter(edit.document());
  QImage image(edit.size(), QImage::Format_ARGB32_Premultiplied);
  edit.render(&image);
  // The positions as character indices (the text is ASCII).
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    size_t typed = 0;
    for (size_t at : positions()) {
      QTextCursor cursor(edit.document());
      cursor.setPosition(static_cast<int>(at + typed));
      edit.setTextCursor(cursor);
      edit.ensureCursorVisible();
      edit.render(&image);
      const auto start = std::chrono::steady_clock::now();
      edit.textCursor().insertText(QStringLiteral("x"));
      edit.render(&image);
      benchmark::DoNotOptimize(image.pixel(0, 0));
      ms.push_back(paired::ms_since(start));
      ++typed;
    }
  }
  report(state, ms);
}
BENCHMARK(BM_PeerQPlainTextEditTyping)->Unit(benchmark::kMillisecond)->Iterations(1);

// The background re-parse after one edit of a 2 MiB file: the shifted tree and the layers as
// the highlighter hands them over.
void BM_Reparse2MiBAfterAnEdit(benchmark::State& state) {
  std::string text = rust_file(2 << 20);
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  h.update_edits({}, Rope(text));
  const size_t at = text.find("let mut total", text.size() / 2);
  text.insert(at, 1, 'x');
  const Rope edited(text);
  const TSPoint point{static_cast<uint32_t>(edited.offset_to_point(at).row),
                      static_cast<uint32_t>(edited.offset_to_point(at).column)};
  const TSInputEdit edit{static_cast<uint32_t>(at),
                         static_cast<uint32_t>(at),
                         static_cast<uint32_t>(at + 1),
                         point,
                         point,
                         {point.row, point.column + 1}};
  h.edit_tree(edit, edited);
  for (auto _ : state) {
    std::atomic<bool> cancel{false};
    auto done = adapter::reparse(
        adapter::ReparseSnapshot{h.language(), edited, h.tree(), h.injection_parse_data(), true},
        cancel);
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_Reparse2MiBAfterAnEdit)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_FoldRanges256KiB(benchmark::State& state) {
  const Rope text(rust_file(256 << 10));
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  h.update_edits({}, text);
  for (auto _ : state)
    benchmark::DoNotOptimize(adapter::extract_fold_ranges_in_range(h.tree(), 0, text.len()));
}
BENCHMARK(BM_FoldRanges256KiB)->Unit(benchmark::kMillisecond);

// The syntax context asked again about the text it has parsed (a copy of the same rope, as the
// editor passes it on every keystroke that does not change the text).
void BM_ContextAtUnchangedText(benchmark::State& state) {
  const Rope text(rust_file(256 << 10));
  auto context = plume_component::input::syntax_context::syntax_context_provider("rust");
  context->context_at(text, text.len() / 2);
  size_t at = 0;
  for (auto _ : state) {
    const Rope same = text;
    benchmark::DoNotOptimize(context->context_at(same, at));
    at = (at + 4099) % text.len();
  }
}
BENCHMARK(BM_ContextAtUnchangedText)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::printf("load average before: %s\n", paired::load_average().c_str());
  int qargc = 1;
  char name[] = "editor_typing";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}
