// Typing into a large code-editor field: a 10 MB, 200,000-line text soft-wrapped at 100 columns
// in the window's font, one character typed at random positions (one caret each time), then
// 1,000 carets typing one character together and the undo of that step. Beside it, in the same
// run, a QPlainTextEdit (offscreen) holding the same text inserts the same characters at the same
// positions with QTextCursor::insertText, and undoes the multi-caret step.
// Then the whole text set as a code editor's value, soft-wrapped in JetBrains Mono, and one
// input-method composition step in it, beside QPlainTextEdit::setPlainText and a preedit
// QInputMethodEvent sent to the QPlainTextEdit. Last the whole text pasted into the emptied code
// editor, beside QPlainTextEdit::insertPlainText into the emptied QPlainTextEdit. Last a
// character typed as a key press into the drawn, focused editor holding the text (dispatch through
// the key bindings and the field's listeners, then the edit; the frame after it untimed), beside a
// QKeyEvent sent to the QPlainTextEdit, and one drag step held near the field's bottom edge (the
// selection extended and edge auto-scroll aimed).
//
//   build/bench/text_field_edit [keystrokes]
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "paired.h"
#include "plume_base/input/display_map/text_measurer.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_base_testing/field.h"
#include "uifw/platform.h"

namespace {

using plume_base::input::cursor::CursorSelection;
using plume_base::input::mode::EditorMode;
using plume_base::input::state::CodeEditorLayout;
using Field = plume_base_testing::TestField<EditorMode>;
using Clock = std::chrono::steady_clock;

std::string make_text() {
  std::mt19937 rng(7);
  std::string text;
  text.reserve(10'500'000);
  const char* words[] = {"let", "value", "=", "compute(", "index", ");", "return", "x", "//"};
  for (int line = 0; line < 200'000; ++line) {
    size_t target = 10 + rng() % 90; // 10..99 bytes: about 50 on average, with long lines wrapped
    std::string l;
    while (l.size() < target) {
      l += words[rng() % 9];
      l += ' ';
    }
    text += l;
    text += '\n';
  }
  // Long lines so that the text reaches 10 MB and soft wrap has work.
  std::string filler(150, 'y');
  for (size_t i = 0; text.size() < 10'000'000; i = (i + 997 * 53) % (text.size() - 200)) {
    size_t at = text.find('\n', i);
    text.insert(at, " " + filler);
  }
  return text;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

struct Figures {
  std::vector<double> keys;
  double carets = 0;
  double undo = 0;
};

void print(const char* what, const Figures& kelmo, const Figures& peer) {
  double km = paired::Times::median(kelmo.keys), pm = paired::Times::median(peer.keys);
  std::printf("%s\n", what);
  std::printf("  keystroke  median %.3f ms  p99 %.3f ms  (peer median %.3f ms  p99 %.3f ms)  "
              "ratio %.2f\n",
              km, percentile(kelmo.keys, 0.99), pm, percentile(peer.keys, 0.99), km / pm);
  std::printf("  1000 carets typing  %.2f ms  (peer %.2f ms)  ratio %.2f\n", kelmo.carets,
              peer.carets, kelmo.carets / peer.carets);
  std::printf("  undo of that step   %.2f ms  (peer %.2f ms)  ratio %.2f\n", kelmo.undo, peer.undo,
              kelmo.undo / peer.undo);
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  size_t keystrokes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  std::printf("load average before: %s\n", paired::load_average().c_str());
  const std::string text = make_text();
  std::printf("text: %zu bytes, 200000 lines\n", text.size());

  std::mt19937 rng(69);
  std::vector<size_t> positions;
  for (size_t i = 0; i < keystrokes; ++i)
    positions.push_back(rng() % text.size());
  std::vector<size_t> carets;
  for (int i = 0; i < 1000; ++i)
    carets.push_back(rng() % text.size());
  std::sort(carets.begin(), carets.end());
  carets.erase(std::unique(carets.begin(), carets.end()), carets.end());

  Figures kelmo, peer;
  {
    uifw::TestApp t;
    Field f(t, CodeEditorLayout{});
    f.update([&](auto& s, uifw::Window& w, auto& cx) {
      plume_base::input::display_map::text_measurer::TextSystemMeasurer m(cx.text_system());
      uifw::Font font = uifw::font_of(w.text_style());
      uifw::Pixels size = w.text_style().font_size_in_pixels(w.rem_size());
      s.display_map.on_layout_changed(m.advance(font, size, 'm') * 100.0f, m);
    });
    auto load = Clock::now();
    f.set("|" + text);
    std::printf("load into the field (wrapped): %.0f ms\n", paired::ms_since(load));
    size_t len = text.size();
    for (size_t p : positions) {
      p = p * f.state().text.len() / len; // the text grows by one byte per keystroke
      f.update([&](auto& s, auto&, auto&) {
        CursorSelection c;
        c.id = s.selections.active().id;
        c.range = {p, p};
        s.selections.replace_all({c});
        s.history.break_transaction_coalescing();
      });
      auto start = Clock::now();
      f.type("x");
      kelmo.keys.push_back(paired::ms_since(start));
    }
    f.update([&](auto& s, auto&, auto&) {
      std::vector<CursorSelection> all;
      for (size_t p : carets) {
        CursorSelection c;
        c.id = all.empty() ? s.selections.active().id : s.selections.next_id();
        c.range = {p, p};
        all.push_back(c);
      }
      s.selections.replace_all(std::move(all));
      s.history.break_transaction_coalescing();
    });
    auto start = Clock::now();
    f.type("z");
    kelmo.carets = paired::ms_since(start);
    start = Clock::now();
    f.undo();
    kelmo.undo = paired::ms_since(start);
  }
  // The value set whole, wrapped at 100 columns of JetBrains Mono, then one composition step,
  // then the field emptied and the whole text pasted.
  std::vector<double> set_ms, compose_ms, paste_ms, peer_set_ms, peer_compose_ms, peer_paste_ms;
  std::vector<double> key_ms, drag_ms, peer_key_ms;
  const int rounds = 5;
  {
    uifw::TestApp t;
    auto platform = std::make_shared<uifw::RecordingPlatform>();
    platform->clipboard = uifw::ClipboardItem{text, std::nullopt};
    uifw::install_platform(t.app(), platform);
    Field f(t, CodeEditorLayout{});
    for (int i = 0; i < rounds; ++i) {
      f.update([&](auto& s, uifw::Window& w, auto& cx) {
        uifw::Font mono = uifw::font_of(w.text_style());
        mono.family = "JetBrains Mono";
        uifw::Pixels size = w.text_style().font_size_in_pixels(w.rem_size());
        s.display_map.set_font(mono, size, s.text_measurer());
        plume_base::input::display_map::text_measurer::TextSystemMeasurer m(cx.text_system());
        s.display_map.on_layout_changed(m.advance(mono, size, 'm') * 100.0f, s.text_measurer());
        s.set_value("", w, cx);
        auto start = Clock::now();
        s.set_value(text, w, cx);
        set_ms.push_back(paired::ms_since(start));
        s.set_cursor_to(text.size() / 2);
        start = Clock::now();
        s.replace_and_mark_text_in_range(std::nullopt, "日本", std::nullopt, w, cx);
        compose_ms.push_back(paired::ms_since(start));
        s.unmark_text(cx);
        s.set_value("", w, cx);
        start = Clock::now();
        s.paste(plume_base::input::state::Paste{}, w, cx);
        paste_ms.push_back(paired::ms_since(start));
      });
      if (f.state().text.len() != text.size()) {
        std::fprintf(stderr, "the paste did not land\n");
        return 1;
      }
    }
  }
  {
    // The text drawn in a focused editor: keys through the window's dispatch.
    plume_base_testing::DrawnField<EditorMode> f(CodeEditorLayout{},
                                                 {uifw::px(800), uifw::px(600)});
    f.set("|" + text);
    const uifw::Keystroke x = *uifw::Keystroke::parse("x");
    for (size_t i = 0; i < std::min<size_t>(keystrokes, 300); ++i) {
      const size_t p = positions[i] * f.s().text.len() / text.size();
      f.act([&](auto& s, uifw::Window&, auto& cx) {
        s.set_cursor_to(p);
        s.history.break_transaction_coalescing();
        cx.notify();
      });
      auto start = Clock::now();
      f.window->update(
          [&](uifw::Window& w, uifw::App& cx) { w.dispatch_input(uifw::KeyDownEvent{x}, cx); });
      key_ms.push_back(paired::ms_since(start));
      f.window->run_until_parked();
    }
    // A press on the first visible row, then the pointer held moving just above the bottom edge.
    const uifw::Bounds<uifw::Pixels> area = f.s().input_bounds;
    const uifw::Point<uifw::Pixels> first{area.left() + uifw::px(5), area.top() + uifw::px(5)};
    f.window->simulate_mouse_down(first);
    for (int i = 0; i < 300; ++i) {
      const uifw::Point<uifw::Pixels> at{area.left() + uifw::px(10.0f + static_cast<float>(i % 50)),
                                         area.bottom() - uifw::px(8)};
      auto start = Clock::now();
      f.window->update([&](uifw::Window& w, uifw::App& cx) {
        w.dispatch_input(uifw::MouseMoveEvent{at, uifw::MouseButton::Left, {}, false}, cx);
      });
      drag_ms.push_back(paired::ms_since(start));
      f.t.advance_clock(std::chrono::milliseconds(16));
      f.window->run_until_parked();
    }
    f.window->simulate_mouse_up(first);
  }
  {
    int qargc = 1;
    char name[] = "text_field_edit";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.resize(1000, 800);
    edit.setPlainText(QString::fromStdString(text));
    edit.show();
    QApplication::processEvents();
    size_t len = text.size();
    int doc_len = edit.document()->characterCount();
    for (size_t p : positions) {
      int at = static_cast<int>(p * static_cast<size_t>(doc_len - 1) / len);
      QTextCursor c(edit.document());
      c.setPosition(at);
      auto start = Clock::now();
      c.insertText("x");
      QApplication::processEvents();
      peer.keys.push_back(paired::ms_since(start));
      ++doc_len;
    }
    auto start = Clock::now();
    QTextCursor block(edit.document());
    block.beginEditBlock();
    for (auto it = carets.rbegin(); it != carets.rend(); ++it) {
      QTextCursor c(edit.document());
      c.setPosition(static_cast<int>(*it));
      c.insertText("z");
    }
    block.endEditBlock();
    QApplication::processEvents();
    peer.carets = paired::ms_since(start);
    start = Clock::now();
    edit.document()->undo();
    QApplication::processEvents();
    peer.undo = paired::ms_since(start);
    for (size_t i = 0; i < std::min<size_t>(keystrokes, 300); ++i) {
      QTextCursor c(edit.document());
      c.setPosition(static_cast<int>(positions[i] * static_cast<size_t>(doc_len - 1) / len));
      edit.setTextCursor(c);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
      auto start = Clock::now();
      QApplication::sendEvent(&edit, &press);
      peer_key_ms.push_back(paired::ms_since(start));
      QApplication::sendEvent(&edit, &release);
      QApplication::processEvents();
      ++doc_len;
    }
    edit.setFont(QFont("JetBrains Mono"));
    const QString value = QString::fromStdString(text);
    for (int i = 0; i < rounds; ++i) {
      edit.setPlainText({});
      QApplication::processEvents();
      auto start = Clock::now();
      edit.setPlainText(value);
      QApplication::processEvents();
      peer_set_ms.push_back(paired::ms_since(start));
      QTextCursor c(edit.document());
      c.setPosition(value.size() / 2);
      edit.setTextCursor(c);
      QInputMethodEvent preedit(QStringLiteral("日本"), {});
      start = Clock::now();
      QApplication::sendEvent(&edit, &preedit);
      QApplication::processEvents();
      peer_compose_ms.push_back(paired::ms_since(start));
      QInputMethodEvent done;
      QApplication::sendEvent(&edit, &done);
      edit.setPlainText({});
      QApplication::processEvents();
      start = Clock::now();
      edit.insertPlainText(value);
      QApplication::processEvents();
      peer_paste_ms.push_back(paired::ms_since(start));
    }
  }
  print("code-editor field beside QPlainTextEdit (offscreen)", kelmo, peer);
  // A target of 0: the row is judged by its ratio to the peer.
  auto line = [](const char* what, const std::vector<double>& k, const std::vector<double>& p,
                 double target) {
    double km = paired::Times::median(k), pm = paired::Times::median(p);
    std::printf("  %-40s median %8.3f ms  min %8.3f  max %8.3f  (peer median %.3f ms) ratio %.2f",
                what, km, *std::min_element(k.begin(), k.end()),
                *std::max_element(k.begin(), k.end()), pm, km / pm);
    if (target > 0)
      std::printf("  (target <= %.0f ms)", target);
    std::printf("\n");
  };
  std::printf("whole value, JetBrains Mono, wrapped at 100 columns (%d rounds)\n", rounds);
  line("set_value of the text", set_ms, peer_set_ms, 400);
  line("one composition step in it", compose_ms, peer_compose_ms, 2);
  line("paste of the text into the empty editor", paste_ms, peer_paste_ms, 0);
  std::printf("drawn, focused editor holding the text (%zu keys, 300 drag steps)\n", key_ms.size());
  line("a key typed (dispatch and edit, no paint)", key_ms, peer_key_ms, 2);
  std::printf("  %-40s median %8.3f ms  max %8.3f  (target <= 1 ms)\n",
              "a drag step with edge auto-scroll", paired::Times::median(drag_ms),
              *std::max_element(drag_ms.begin(), drag_ms.end()));
  std::printf("load average after: %s\n", paired::load_average().c_str());
}
