// Frames of the code editor drawn by the text element, in a 1280x800 window over a generated
// 10 MB Rust file (lines of about 100 characters, keywords and types coloured by a test
// highlighter, the gutter with line numbers and indent guides, three carets): a full frame
// (layout pass, paint, rasterisation into the window's kept picture, which repaints only what
// changed) while the text and carets stand still, the same frame with the whole picture painted
// again (as after a scroll or a resize), a frame of the caret's blink, the still frame with semantic tokens, colour swatches and diagnostics laid over
// the syntax colours, and the first layout of the file with soft wrap on; the completion menu
// open with 5,000 items and its documentation, and opening it (the answer taken over and the
// first frame drawn; freeing the replaced answer, left to the background executor, untimed).
// Then a keystroke to its
// drawn frame in a single-line field and in a text area holding 100 KB, and a still frame of a
// text area holding 1,000 inline token chips. Beside them, in the same
// run, a QPlainTextEdit (offscreen, same window size and font) painting the same 50 lines.
//
//   build/bench/editor_frame
#include <sys/resource.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frame_stats.h"
#include "kelmo_test/input_harness.h"
#include "paired.h"
#include "plume_base/input/diagnostics.h"
#include "plume_base/input/lsp.h"
#include "plume_base/input/state.h"
#include "plume_base/root.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_base_testing/recording_highlighter.h"
#include "plume_component/input/editor.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "rasterise.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"
#include "uifw/test_window.h"

namespace {

using namespace std::chrono_literals;
using plume_base::ByteRange;
using plume_base::input::cursor::CursorSelection;
namespace mode = plume_base::input::mode;
namespace state = plume_base::input::state;
namespace testing = plume_base::input::testing;

constexpr uifw::Size<uifw::Pixels> kWindow{uifw::px(1280), uifw::px(800)};

// Lines of about 100 characters of Rust-like code until the text reaches `bytes`.
std::string rust_text(size_t bytes) {
  std::mt19937 rng(11);
  const char* words[] = {"let",   "mut",      "value",  "=",        "self.total", "+",
                         "fn",    "compute(", "index:", "usize)",   "->",         "String",
                         "match", "Some(x)",  "=>",     "HashMap",  "return",     "if",
                         "else",  "{",        "}",      "x.len();", "// note:",   "\"text\""};
  std::string text;
  text.reserve(bytes + 200);
  while (text.size() < bytes) {
    std::string line(4 * (rng() % 3), ' ');
    const size_t target = 80 + rng() % 40;
    while (line.size() < target) {
      line += words[rng() % (sizeof words / sizeof *words)];
      line += ' ';
    }
    text += line;
    text += '\n';
  }
  return text;
}

std::shared_ptr<testing::HighlighterLog> rust_words() {
  auto log = std::make_shared<testing::HighlighterLog>();
  log->keep_texts = false;
  log->comments_and_strings = true;
  for (const char* k : {"let", "mut", "fn", "match", "return", "if", "else", "self"})
    log->words.emplace_back(k, "keyword");
  for (const char* t : {"String", "usize", "HashMap"})
    log->words.emplace_back(t, "type");
  return log;
}

// A resolver giving each style name its own colour.
struct Colours final : plume_base::input::highlighting::HighlightStyleResolver {
  std::optional<uifw::HighlightStyle> style(std::string_view name) const override {
    uifw::HighlightStyle s;
    s.color = name == "keyword"  ? uifw::Hsla{0.75f, 0.6f, 0.45f, 1}
              : name == "type"   ? uifw::Hsla{0.5f, 0.7f, 0.35f, 1}
              : name == "string" ? uifw::Hsla{0.3f, 0.6f, 0.35f, 1}
                                 : uifw::Hsla{0, 0, 0.5f, 1};
    return s;
  }
};

using Editor = plume_base_testing::DrawnField<mode::EditorMode>;
using EditorState = state::InputBaseState<mode::EditorMode>;
using input_test::Scene;

// The editor over the text, focused, three carets in the visible lines, scrolled to the middle.
std::unique_ptr<Editor> make_editor(const std::string& text, bool soft_wrap) {
  state::CodeEditorLayout layout;
  layout.tab_size = {4, false};
  layout.language.set_name("rust");
  layout.highlighter_factory = testing::recording_factory(rust_words());
  auto f = std::make_unique<Editor>(std::move(layout), kWindow);
  f->view->update(f->t.app(), [](auto& v, auto&) { v.rows = 44; });
  f->act([&](auto& s, uifw::Window& w, auto& cx) {
    plume_base::input::highlighting::InputEditorStyle style;
    style.highlight_styles = std::make_shared<const Colours>();
    s.set_editor_style(style);
    s.soft_wrap = soft_wrap;
    s.replace_text_in_ranges({{{0, 0}, text}}, w, cx);
    s.history.clear();
    const size_t middle = s.text.line_start(s.text.line_count() / 2);
    std::vector<CursorSelection> all;
    for (size_t line = 0; line < 3; ++line) {
      CursorSelection c;
      c.id = s.selections.next_id();
      const size_t at = s.text.line_start(s.text.offset_to_point(middle).row + 10 * line) + 8;
      c.range = {at, at};
      all.push_back(c);
    }
    s.selections.replace_all(std::move(all));
    s.scroll_to_with_padding(middle, plume_base::input::scroll::ScrollDirection::Either, true, cx);
  });
  return f;
}

template <class F> uint32_t frame(F& f, bool refresh = true) {
  return f.window->update([&](uifw::Window& w, uifw::App& cx) {
    if (refresh)
      w.refresh();
    w.draw(cx);
    return rasterise(w, cx);
  });
}

// The frame the test platform drew after simulated input, rasterised.
template <class F> uint32_t rasterise_drawn(F& f) {
  return f.window->update([](uifw::Window& w, uifw::App& cx) { return rasterise(w, cx); });
}

template <class F> uint64_t shapes(F& f) {
  return f.t.app().text_system().shape_count();
}

const std::string& big_text() {
  static const std::string text = rust_text(10'000'000);
  return text;
}

void BM_EditorFrame(benchmark::State& state) {
  auto f = make_editor(big_text(), false);
  frame(*f);
  uint64_t shaped = 0;
  for (auto _ : state) {
    const uint64_t before = shapes(*f);
    benchmark::DoNotOptimize(frame(*f));
    shaped += shapes(*f) - before;
  }
  state.counters["shapes"] =
      benchmark::Counter(static_cast<double>(shaped), benchmark::Counter::kAvgIterations);
  state.counters["lines"] = static_cast<double>(f->s().last_layout->lines.size());
}
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

// The still frame with every glyph of it rasterised again.
void BM_EditorFrameRepaintAll(benchmark::State& state) {
  auto f = make_editor(big_text(), false);
  frame(*f);
  for (auto _ : state)
    benchmark::DoNotOptimize(f->window->update([](uifw::Window& w, uifw::App& cx) {
      w.refresh();
      w.draw(cx);
      return rasterise_all(w, cx);
    }));
}
BENCHMARK(BM_EditorFrameRepaintAll)->Unit(benchmark::kMillisecond)->MinTime(2);

// The same frame with the language-server layers on: a semantic token on every word of the
// 4,000 lines around the visible ones, a colour swatch on every third line and a warning or an
// error on every fifth, laid over the syntax colours.
void BM_EditorFrameLanguageLayers(benchmark::State& state) {
  namespace lsp = plume_base::input::lsp;
  namespace diagnostics = plume_base::input::diagnostics;
  auto f = make_editor(big_text(), false);
  f->act([&](auto& s, uifw::Window&, auto& cx) {
    const uint32_t middle = static_cast<uint32_t>(s.text.line_count() / 2);
    lsp::protocol::SemanticTokens tokens;
    std::vector<lsp::protocol::ColorInformation> colors;
    std::vector<diagnostics::Diagnostic> marks;
    uint32_t last_line = 0, last_column = 0;
    for (uint32_t line = middle - 2000; line < middle + 2000; ++line) {
      const std::string text = s.text.text_in({s.text.line_start(line), s.text.line_end(line)});
      for (uint32_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) {
          const uint32_t delta = line - last_line;
          tokens.data.insert(tokens.data.end(), {delta, delta ? at : at - last_column,
                                                 static_cast<uint32_t>(end - at), line % 3, 0});
          last_line = line;
          last_column = at;
        }
        at = static_cast<uint32_t>(end) + 1;
      }
      if (line % 3 == 0)
        colors.push_back({{{line, 4}, {line, 12}}, {0.9f, 0.3f, 0.2f, 1}});
      if (line % 5 == 0) {
        diagnostics::Diagnostic d;
        d.range = {{line, 10}, {line, 30}};
        d.severity = line % 2 ? diagnostics::Severity::Warning : diagnostics::Severity::Error;
        marks.push_back(d);
      }
    }
    const lsp::protocol::SemanticTokensLegend legend{{"function", "variable", "type"}, {}};
    s.mode_state.lsp.apply_semantic_tokens(
        lsp::semantic_tokens::decode_semantic_tokens(tokens, legend));
    s.mode_state.lsp.apply_document_colors(colors);
    std::get<state::CodeEditorLayout>(s.layout).diagnostics.extend(marks);
    cx.notify();
  });
  frame(*f);
  for (auto _ : state)
    benchmark::DoNotOptimize(frame(*f));
  state.counters["tokens"] = static_cast<double>(f->s().mode_state.lsp.semantic_tokens().size());
}
BENCHMARK(BM_EditorFrameLanguageLayers)->Unit(benchmark::kMillisecond)->MinTime(2);

// The blink turns the carets off and on: a frame whose only change is the carets.
void BM_EditorBlinkFrame(benchmark::State& state) {
  auto f = make_editor(big_text(), false);
  frame(*f);
  for (auto _ : state) {
    state.PauseTiming();
    f->t.advance_clock(500ms);
    f->t.run_until_parked();
    state.ResumeTiming();
    benchmark::DoNotOptimize(frame(*f, false));
  }
}
BENCHMARK(BM_EditorBlinkFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

// The file set into a soft-wrapping editor and its first frame drawn.
void BM_EditorFirstLayoutSoftWrap(benchmark::State& state) {
  big_text(); // generated before the clock runs: opening a file does not write it
  for (auto _ : state) {
    auto f = make_editor(big_text(), true);
    benchmark::DoNotOptimize(frame(*f));
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditorFirstLayoutSoftWrap)->Unit(benchmark::kMillisecond)->Iterations(3);

// A character typed (through the platform's text input) and the frame it draws. The text is set
// back after every 30 characters (untimed): typed on and on, the line would grow by a character
// an iteration, and the figure with the number of iterations the library picks (a search query
// of 1,500 characters after 1,500 of them).
template <class M>
void keystroke(benchmark::State& state, state::LayoutMode layout, const std::string& text) {
  plume_base_testing::DrawnField<M> f(std::move(layout), kWindow);
  f.set(text + "|");
  int typed = 0;
  for (auto _ : state) {
    if (++typed > 30) {
      state.PauseTiming();
      f.set(text + "|");
      typed = 1;
      state.ResumeTiming();
    }
    uifw::InputMethodEvent e;
    e.commit = u"x";
    // The test platform draws the frames the keystroke asks for before this returns.
    f.window->simulate_input_method(e);
    benchmark::DoNotOptimize(rasterise_drawn(f));
  }
}
void BM_KeystrokeSingleLine(benchmark::State& state) {
  keystroke<mode::InputMode>(state, {}, "a search query typed into the field");
}
BENCHMARK(BM_KeystrokeSingleLine)->Unit(benchmark::kMillisecond);
void BM_KeystrokeTextArea100KB(benchmark::State& state) {
  keystroke<mode::TextareaMode>(state, state::FixedRowsLayout{40, {}}, rust_text(100'000));
}
BENCHMARK(BM_KeystrokeTextArea100KB)->Unit(benchmark::kMillisecond);

// Pages this process touched for the first time so far.
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// A 5 MB JSON document on one line (as minified files come), open in the code editor with soft
// wrap on and off with the caret in view: its first frame ("open_ms"), then a character typed
// there, near the line's start,
// and the frame it draws, each keystroke timed on its own ("max_ms": the slowest; "first_ms": the
// first after opening, "first_cpu_ms" the time this thread ran in it, "first_faults" the pages it
// touched for the first time; "shapes": the pieces of text shaped a keystroke).
std::string json_line(size_t bytes) {
  std::string text = "[";
  for (size_t i = 0; text.size() < bytes; ++i)
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
            "\",\"tags\":[\"a\",\"b\"],\"ok\":true},";
  text.back() = ']';
  return text;
}
void long_line_keystrokes(benchmark::State& state, bool soft_wrap) {
  static const std::string text = json_line(5'000'000);
  state::CodeEditorLayout layout;
  layout.tab_size = {2, false};
  auto f = std::make_unique<Editor>(std::move(layout), kWindow);
  f->view->update(f->t.app(), [](auto& v, auto&) { v.rows = 44; });
  const auto opened = std::chrono::steady_clock::now();
  f->act([&](auto& s, uifw::Window& w, auto& cx) {
    s.soft_wrap = soft_wrap;
    s.replace_text_in_ranges({{{0, 0}, text}}, w, cx);
    s.history.clear();
    s.set_selected_range({100'000, 100'000}, cx);
  });
  frame(*f);
  // The caret shown, as where one types is: else the first keystroke would be a jump of
  // thousands of rows to it, a scroll frame repainting the whole picture. The rows it lies on
  // are known once the first frame wrapped the line at the field's width.
  f->act([&](auto& s, uifw::Window&, auto& cx) {
    s.scroll_to_with_padding(100'000, plume_base::input::scroll::ScrollDirection::Either, true,
                             cx);
  });
  frame(*f);
  const double open_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened).count();
  std::vector<double> times;
  const uint64_t shaped = shapes(*f);
  long first_faults = 0;
  double first_cpu = 0;
  for (auto _ : state) {
    const long faults_before = times.empty() ? minor_faults() : 0;
    const double cpu_before = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    uifw::InputMethodEvent e;
    e.commit = u"x";
    // The test platform draws the frame the keystroke asks for before this returns; only its
    // rasterisation is left.
    f->window->simulate_input_method(e);
    benchmark::DoNotOptimize(rasterise_drawn(*f));
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (times.size() == 1) {
      first_faults = minor_faults() - faults_before;
      first_cpu = thread_cpu_ms() - cpu_before;
    }
  }
  state.counters["shapes"] = benchmark::Counter(static_cast<double>(shapes(*f) - shaped),
                                                benchmark::Counter::kAvgIterations);
  state.counters["open_ms"] = open_ms;
  state.counters["median_ms"] = median_of(times);
  state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
  state.counters["first_ms"] = times.front();
  state.counters["first_cpu_ms"] = first_cpu;
  state.counters["first_faults"] = static_cast<double>(first_faults);
}
void BM_KeystrokeLongLineNoWrap(benchmark::State& state) {
  long_line_keystrokes(state, false);
}
BENCHMARK(BM_KeystrokeLongLineNoWrap)->Unit(benchmark::kMillisecond)->Iterations(30);
void BM_KeystrokeLongLineSoftWrap(benchmark::State& state) {
  long_line_keystrokes(state, true);
}
BENCHMARK(BM_KeystrokeLongLineSoftWrap)->Unit(benchmark::kMillisecond)->Iterations(30);

// A text area holding 1,000 chips (a mention every few words over 200 wrapped lines), drawn
// while nothing changes: every visible chip is laid out and placed, none is laid out again only
// to learn its width ("remeasured" counts those).
void BM_TextAreaThousandChips(benchmark::State& state) {
  namespace inline_tokens = plume_base::input::inline_tokens;
  plume_base_testing::DrawnField<mode::TextareaMode> f(state::FixedRowsLayout{40, {}}, kWindow);
  f.view->update(f.t.app(), [](auto& v, auto&) { v.rows = 44; });
  std::string text;
  std::vector<inline_tokens::InlineTokenSpan> spans;
  for (size_t i = 0; i < 1000; ++i) {
    text += i % 5 == 4 ? "and a few more words\n" : "see ";
    const std::string label = "file_" + std::to_string(i % 37) + ".rs";
    spans.push_back({inline_tokens::InlineToken("file", label, label),
                     {text.size(), text.size() + label.size() + 1}});
    text += "@" + label + " ";
  }
  f.act([&](auto& s, uifw::Window& w, auto& cx) {
    s.set_value(inline_tokens::InputContent(text, std::move(spans)), w, cx);
  });
  frame(f);
  const uint64_t measured = f.s().token_layout_cache->measured_off_screen;
  for (auto _ : state)
    benchmark::DoNotOptimize(frame(f));
  state.counters["remeasured"] =
      static_cast<double>(f.s().token_layout_cache->measured_off_screen - measured);
  state.counters["chips"] = static_cast<double>(f.s().chip_bounds.size());
}
BENCHMARK(BM_TextAreaThousandChips)->Unit(benchmark::kMillisecond)->MinTime(2);

// The completion menu of a code editor in a kit window, open with 5,000 items (each with a
// detail and a line of documentation) and the documentation panel of the selected one: a still
// frame of the window (and of the window with the menu closed), and opening the menu (the answer
// stored, the menu shown and the first frame drawn).
struct CompletionPage {
  uifw::TestApp t;
  std::optional<uifw::TestWindow> window;
  std::optional<uifw::Entity<EditorState>> field;
  std::vector<plume_base::input::lsp::protocol::CompletionItem> items;

  CompletionPage() {
    uifw::install_platform(t.app(), std::make_shared<uifw::RecordingPlatform>());
    plume_component::init(t.app());
    plume_component::theme::Theme::change(plume_component::theme::ThemeMode::Light, nullptr,
                                          t.app());
    uifw::WindowHandle h = plume_base::root::open_window(
        t.app(), uifw::WindowOptions{kWindow, "completions"},
        [&](uifw::Window& w, uifw::App& cx) -> uifw::AnyView {
          state::CodeEditorLayout layout;
          layout.rows = 40;
          field = cx.new_entity<EditorState>(
              [&](uifw::Context<EditorState>& c) { return EditorState(w, c, layout); });
          return cx.new_entity<Scene>(Scene{[this](uifw::Window&, uifw::App&) {
            return uifw::AnyElement(
                uifw::div().size_full().child(plume_component::input::editor::Editor(*field)));
          }});
        });
    window.emplace(t, h);
    for (size_t i = 0; i < 5000; ++i) {
      plume_base::input::lsp::protocol::CompletionItem item;
      item.label = "format_" + std::to_string(i);
      item.detail = "(spec: string) => string";
      item.documentation = "Formats the value by **spec** number " + std::to_string(i) + ".";
      items.push_back(std::move(item));
    }
    act([&](EditorState& s, uifw::Window& w, uifw::Context<EditorState>& c) {
      s.replace_text_in_ranges({{{0, 0}, rust_text(20'000)}}, w, c);
      s.set_selected_range({100, 100}, c);
      s.focus(w, c);
    });
  }
  template <class F> void act(F&& f) {
    window->update([&](uifw::Window& w, uifw::App& cx) {
      field->update(cx, [&](EditorState& s, uifw::Context<EditorState>& c) { f(s, w, c); });
    });
    window->run_until_parked();
  }
  // The provider's answer arriving: the field takes its items over, as it does a reply, and the
  // window draws its next frame. The work queued meanwhile is left waiting (see `settle`).
  void answer_and_draw(std::vector<plume_base::input::lsp::protocol::CompletionItem> answer) {
    window->update([&](uifw::Window&, uifw::App& cx) {
      field->update(cx, [&](EditorState& s, uifw::Context<EditorState>& c) {
        auto& menu = s.mode_state.context_menu;
        menu.completion_trigger = std::pair(size_t{98}, std::string("fo"));
        auto replaced = std::exchange(
            menu.completion_items,
            std::make_shared<const std::vector<plume_base::input::lsp::protocol::CompletionItem>>(
                std::move(answer)));
        if (replaced.use_count() == 1)
          c.background_executor()
              .spawn([old = std::move(replaced)]() mutable { old.reset(); })
              .detach();
        menu.completion_shown = true;
        ++menu.completion_revision;
        c.notify();
      });
    });
    window->draw();
  }
  // The work queued until then, and any frame it asks for. The test scheduler runs background
  // work on this thread too; the app runs it on a pool thread, beside the UI.
  void settle() { window->run_until_parked(); }
  void open(std::vector<plume_base::input::lsp::protocol::CompletionItem> answer) {
    answer_and_draw(std::move(answer));
    settle();
  }
  void close() {
    act([&](EditorState& s, uifw::Window&, uifw::Context<EditorState>& c) {
      s.mode_state.context_menu.completion_shown = false;
      ++s.mode_state.context_menu.completion_revision;
      c.notify();
    });
  }
};

void BM_CompletionMenuFrame(benchmark::State& state) {
  CompletionPage p;
  p.open(p.items);
  for (auto _ : state)
    benchmark::DoNotOptimize(frame(p));
}
BENCHMARK(BM_CompletionMenuFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

// The same window with the menu closed: what of the frame is the menu's own.
void BM_CompletionMenuClosedFrame(benchmark::State& state) {
  CompletionPage p;
  for (auto _ : state)
    benchmark::DoNotOptimize(frame(p));
}
BENCHMARK(BM_CompletionMenuClosedFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_CompletionMenuOpen(benchmark::State& state) {
  CompletionPage p;
  uint64_t frames = 0, shaped = 0;
  for (auto _ : state) {
    auto drawn = [&] {
      return p.window->update([](uifw::Window& w, uifw::App&) { return w.frames_drawn(); });
    };
    // The items the provider built: its work, not the editor's.
    state.PauseTiming();
    std::vector<plume_base::input::lsp::protocol::CompletionItem> answer = p.items;
    state.ResumeTiming();
    const uint64_t before = drawn(), shapes_before = shapes(p);
    p.answer_and_draw(std::move(answer)); // the menu shown and its first frame drawn
    shaped += shapes(p) - shapes_before;
    state.PauseTiming();
    // Freeing the replaced answer, handed to the background executor. A frame asked for here
    // would still count below: the opening must take one.
    p.settle();
    frames += drawn() - before;
    p.close();
    state.ResumeTiming();
  }
  // Frames drawn per opening: one when showing the menu asks for no second.
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  // Pieces of text shaped per opening.
  state.counters["shapes"] =
      benchmark::Counter(static_cast<double>(shaped), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CompletionMenuOpen)->Unit(benchmark::kMillisecond)->MinTime(2);

// The peer: QPlainTextEdit holding the 50 lines the editor shows, painted into an image.
void BM_PeerQPlainTextEdit(benchmark::State& state) {
  const std::string& text = big_text();
  size_t start = text.size() / 2;
  start = text.find('\n', start) + 1;
  size_t end = start;
  for (int i = 0; i < 50; ++i)
    end = text.find('\n', end) + 1;
  QPlainTextEdit edit;
  QFont font("Inter");
  font.setPixelSize(16);
  edit.setFont(font);
  edit.setLineWrapMode(QPlainTextEdit::NoWrap);
  edit.resize(static_cast<int>(kWindow.width.value), static_cast<int>(kWindow.height.value));
  edit.setPlainText(QString::fromStdString(text.substr(start, end - start)));
  QImage image(edit.size(), QImage::Format_ARGB32_Premultiplied);
  edit.render(&image);
  for (auto _ : state) {
    edit.viewport()->update();
    edit.render(&image);
    benchmark::DoNotOptimize(image.pixel(0, 0));
  }
}
BENCHMARK(BM_PeerQPlainTextEdit)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::printf("load average before: %s\n", paired::load_average().c_str());
  // The widgets' application, which the framework's text system then shares.
  int qargc = 1;
  char name[] = "editor_frame";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}
