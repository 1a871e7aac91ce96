// Caret work in a large code-editor field: the 100 MB, 1,000,000-line text in the window's font,
// soft-wrapped at a 600 px wide text area (each 100-byte line takes two rows) and drawn by the
// development view, so motions read a real painted frame.
// AddCursorBelow 999 times from one caret (a column of 1,000 carets; the run prints the count);
// MoveDown and Shift+Right with those carets;
// one step of a column drag over 1,000 rows; the previous-word motion at the end of the text
// and at the end of a 5 MB single line. The handlers are timed alone; the window is drawn
// between steps, untimed, as the frame after each key would be. Beside it, in the same run,
// QTextCursor::movePosition(PreviousWord) in a QPlainTextEdit (offscreen) at the same places.
// Enter and Backspace, alternately, with the 1,000 carets (before the vertical motions).
//
//   build/bench/text_carets [repetitions]
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "paired.h"
#include "plume_base/actions.h"
#include "plume_base/input/display_map/text_measurer.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/plain_field_view.h"
#include "text_data.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

namespace {

using plume_base::input::mode::EditorMode;
using plume_base::input::testing::PlainFieldView;
using State = plume_base::input::state::InputBaseState<EditorMode>;
using View = PlainFieldView<EditorMode>;
using Clock = std::chrono::steady_clock;
namespace st = plume_base::input::state;

// Words and spaces, no line feed.
std::string single_line_5mb() {
  static const char* const words[] = {"the",  "quick", "brown", "fox",  "jumps", "over",
                                      "lazy", "dog",   "café",  "名前", "value", "x.y"};
  std::mt19937 rng(5);
  std::string out;
  out.reserve(5'000'100);
  while (out.size() < 5'000'000) {
    out += words[rng() % std::size(words)];
    out += ' ';
  }
  out += "end";
  return out;
}

struct Stat {
  std::vector<double> ms;
  void print(const char* what, double target) const {
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    std::printf("  %-40s median %8.3f ms  min %8.3f  max %8.3f  (n %zu, target <= %.0f ms)\n", what,
                paired::Times::median(v), v.empty() ? 0 : v.front(), v.empty() ? 0 : v.back(),
                v.size(), target);
  }
};

// A code editor holding `text`, drawn in a 600 x 800 window.
struct Editor {
  uifw::TestApp* t;
  std::optional<uifw::TestWindow> window;
  std::optional<uifw::Entity<State>> field;

  Editor(uifw::TestApp& app, const std::string& text) : t(&app) {
    std::optional<uifw::Entity<State>> made;
    uifw::WindowHandle handle = app.app().open_window(
        uifw::WindowOptions{{uifw::px(600), uifw::px(800)}, "text_carets"},
        [&](uifw::Window& w, uifw::App& cx) {
          auto f = cx.new_entity<State>(
              [&](uifw::Context<State>& c) { return State(w, c, st::CodeEditorLayout{}); });
          f.update(cx, [&](State& s, uifw::Context<State>& c) {
            s.replace_text_in_ranges({{{0, 0}, text}}, w, c);
            s.history.clear();
          });
          made = f;
          auto v = cx.new_entity<View>([&](uifw::Context<View>& c) {
            View view(f, c);
            view.rows = 36;
            return view;
          });
          v.update(cx, [&](View& view, uifw::Context<View>& c) { view.focus(w, c); });
          return v;
        });
    field = made;
    window.emplace(app, handle);
    draw();
  }
  void draw() { window->run_until_parked(); }
  // f(State&, Window&, Context&) timed alone, then a frame.
  template <class F> double step(F&& f) {
    double ms = 0;
    window->update([&](uifw::Window& w, uifw::App& cx) {
      field->update(cx, [&](State& s, uifw::Context<State>& c) {
        auto start = Clock::now();
        f(s, w, c);
        ms = paired::ms_since(start);
      });
    });
    draw();
    return ms;
  }
  // Previous word right after the caret went to the end, `reps` times in one update as the
  // peer does it (End, then PreviousWord, no frame between), so both run on warm caches.
  std::vector<double> word_steps(size_t reps) {
    std::vector<double> ms;
    window->update([&](uifw::Window& w, uifw::App& cx) {
      field->update(cx, [&](State& s, uifw::Context<State>& c) {
        for (size_t i = 0; i < reps; ++i) {
          s.move_to_end(st::MoveToEnd{}, w, c);
          auto start = Clock::now();
          s.move_to_previous_word(st::MoveToPreviousWord{}, w, c);
          ms.push_back(paired::ms_since(start));
        }
      });
    });
    draw();
    return ms;
  }
};

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  size_t reps = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30;
  std::printf("load average before: %s\n", paired::load_average().c_str());
  const std::string code = bench_data::code_text_100mb();
  const std::string line = single_line_5mb();
  std::printf("text: %zu bytes, %zu lines; single line: %zu bytes\n", code.size(),
              bench_data::kCodeLines, line.size());

  Stat add, down, right, column, word_end, word_line, enter, backspace;
  {
    uifw::TestApp t;
    auto load = Clock::now();
    Editor e(t, code);
    std::printf("load into the field (wrapped, drawn): %.0f ms\n", paired::ms_since(load));
    // One caret in the middle of the text, then a thousand more below it.
    size_t middle = e.field->read(t.app()).text.line_start(500'000) + 10;
    e.step([&](State& s, uifw::Window&, auto& cx) { s.move_to_with_affinity(middle, false, cx); });
    for (int i = 0; i < 999; ++i)
      add.ms.push_back(e.step([](State& s, uifw::Window& w, auto& cx) {
        s.add_cursor_below(st::AddCursorBelow{}, w, cx);
      }));
    std::printf("carets: %zu\n", e.field->read(t.app()).selections.size());
    for (size_t i = 0; i < reps; ++i) {
      enter.ms.push_back(
          e.step([](State& s, uifw::Window& w, auto& cx) { s.enter(st::Enter{}, w, cx); }));
      backspace.ms.push_back(
          e.step([](State& s, uifw::Window& w, auto& cx) { s.backspace(st::Backspace{}, w, cx); }));
    }
    std::printf("carets after Enter and Backspace: %zu\n",
                e.field->read(t.app()).selections.size());
    for (size_t i = 0; i < reps; ++i)
      down.ms.push_back(
          e.step([](State& s, uifw::Window& w, auto& cx) { s.down(st::MoveDown{}, w, cx); }));
    for (size_t i = 0; i < reps; ++i)
      right.ms.push_back(e.step([](State& s, uifw::Window& w, auto& cx) {
        s.select_right(plume_base::actions::SelectRight{}, w, cx);
      }));
    size_t anchor = e.field->read(t.app()).text.line_start(600'000) + 5;
    for (size_t i = 0; i < reps; ++i) {
      size_t head = e.field->read(t.app()).text.line_start(600'999) + 10 + i % 40;
      column.ms.push_back(e.step([&](State& s, uifw::Window&, auto& cx) {
        s.build_columnar_selection(anchor, 0, head, 0, cx);
      }));
    }
    word_end.ms = e.word_steps(reps);
  }
  {
    uifw::TestApp t;
    Editor e(t, line);
    word_line.ms = e.word_steps(reps);
  }

  Stat peer_end, peer_line;
  {
    int qargc = 1;
    char name[] = "text_carets";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    for (auto [text, stat] : {std::pair(&code, &peer_end), std::pair(&line, &peer_line)}) {
      QPlainTextEdit edit;
      edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
      edit.resize(600, 800);
      edit.setPlainText(QString::fromStdString(*text));
      edit.show();
      QApplication::processEvents();
      for (size_t i = 0; i < reps; ++i) {
        QTextCursor c(edit.document());
        c.movePosition(QTextCursor::End);
        auto start = Clock::now();
        c.movePosition(QTextCursor::PreviousWord);
        stat->ms.push_back(paired::ms_since(start));
      }
    }
  }

  std::printf("code-editor field, 100 MB text wrapped at 600 px\n");
  add.print("AddCursorBelow (per add, 999 adds)", 5);
  enter.print("Enter with those carets", 16);
  backspace.print("Backspace with those carets", 16);
  down.print("MoveDown with those carets", 5);
  right.print("Shift+Right with those carets", 5);
  column.print("column drag step over 1,000 rows", 16);
  auto ratio = [](const Stat& a, const Stat& b) {
    return paired::Times::median(a.ms) / paired::Times::median(b.ms);
  };
  word_end.print("previous word at the end of the text", 1);
  peer_end.print("  peer QTextCursor PreviousWord", 1);
  std::printf("    ratio %.2f\n", ratio(word_end, peer_end));
  word_line.print("previous word at the end of a 5 MB line", 1);
  peer_line.print("  peer QTextCursor PreviousWord", 1);
  std::printf("    ratio %.2f\n", ratio(word_line, peer_line));
  std::printf("load average after: %s\n", paired::load_average().c_str());
}
