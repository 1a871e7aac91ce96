// Input dispatch in a window of the test platform: a mouse move over a 1,000-row list whose rows
// have hover styles and click listeners (hit test and listeners, no redraw), a click on a row,
// and a keystroke matched against 600 bindings in 60 contexts from a focus path 10 nodes deep.
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace uifw;

struct Root {
  std::function<AnyElement()> build;
  AnyElement render(Window&, Context<Root>&) { return build(); }
};

struct Hit {
  static constexpr std::string_view kName = "bench::Hit";
  int n = 0;
  bool operator==(const Hit&) const = default;
};

// The view's closure and the click and action listeners hold this fixture's address, so it must
// stay where it was constructed. The window is declared after the app and is therefore destroyed
// before it.
struct Fixture {
  TestApp t;
  std::optional<TestWindow> window;
  FocusHandle deepest;
  int clicks = 0, hits = 0;

  Fixture() {
    WindowHandle h =
        t.app().open_window(WindowOptions{{px(800), px(600)}, "bench"}, [&](Window&, App& cx) {
          return cx.new_entity<Root>(Root{[this] { return build(); }});
        });
    window.emplace(t, h);
    std::vector<KeyBindingSpec> specs;
    for (int c = 0; c < 60; ++c) {
      for (int k = 0; k < 10; ++k) {
        std::string keys = "ctrl-" + std::string(1, char('a' + k));
        // Each context binds ctrl-a to ctrl-j, and the payload is unique: context 59 with k = 2
        // gives ctrl-c and Hit 592. Sixty bindings thus share every keystroke and differ only by
        // context.
        specs.push_back({keys, AnyAction(Hit{c * 10 + k}), "Ctx" + std::to_string(c)});
      }
    }
    bind_keys(t, std::move(specs));
    // Key dispatch needs the focus on the handle that build() attaches to the innermost node,
    // where the Hit handler sits.
    window->update([&](Window& w, App&) { deepest.focus(w); });
    window->run_until_parked();
  }

  AnyElement build() {
    Div list = div().id("list").flex_col().size_full().overflow_y_scroll();
    for (int i = 0; i < 1000; ++i) {
      list.child(div()
                     .id(ElementId("row", i))
                     .h(px(20))
                     .flex_shrink_0()
                     .hover([](StyleBuilder s) { return s.bg(rgb(0xeeeeee)); })
                     .on_click([this](const ClickEvent&, Window&, App&) { ++clicks; }));
    }
    // Ten nested contexts around the focused element.
    AnyElement inner = div().track_focus(deepest).key_context("Ctx59").on_action<Hit>(
        [this](const Hit&, Window&, App&) { ++hits; });
    // Wrapping runs from the inside out: nine wrappers, Ctx58 down to Ctx50, go around the Ctx59
    // node, which leaves Ctx50 outermost and makes the path ten contexts deep.
    for (int depth = 58; depth >= 50; --depth)
      inner = div().key_context("Ctx" + std::to_string(depth)).child(std::move(inner));
    return div().size_full().flex_col().child(std::move(list)).child(std::move(inner));
  }
};

void BM_MouseMoveOverList(benchmark::State& state) {
  Fixture f;
  int i = 0;
  for (auto _ : state) {
    // The pointer steps through y = 5, 25, up to 485 and then starts over, so each move lands in a
    // different 20 px row than the one before and the hover target changes every time.
    Point<Pixels> at{px(100), px(static_cast<float>(5 + (i++ % 25) * 20))};
    f.window->update([&](Window& w, App& cx) {
      return w.dispatch_input(MouseMoveEvent{at, std::nullopt, {}, false}, cx);
    });
  }
}
BENCHMARK(BM_MouseMoveOverList);

void BM_ClickOnRow(benchmark::State& state) {
  Fixture f;
  // y = 15 lies inside the first row, which covers 0 to 20. Press and release use the same point
  // so that they form a click on one row.
  Point<Pixels> at{px(100), px(15)};
  for (auto _ : state) {
    f.window->update([&](Window& w, App& cx) {
      w.dispatch_input(MouseDownEvent{MouseButton::Left, at}, cx);
      return w.dispatch_input(MouseUpEvent{MouseButton::Left, at}, cx);
    });
  }
  benchmark::DoNotOptimize(f.clicks);
}
BENCHMARK(BM_ClickOnRow);

void BM_KeystrokeThroughKeymap(benchmark::State& state) {
  Fixture f;
  KeyDownEvent key{*Keystroke::parse("ctrl-c"), false};
  for (auto _ : state) {
    f.window->update([&](Window& w, App& cx) { return w.dispatch_input(key, cx); });
  }
  // Hits add up over the whole run, so zero means that no keystroke got as far as the handler.
  if (f.hits == 0)
    state.SkipWithError("the keystroke reached no handler");
}
BENCHMARK(BM_KeystrokeThroughKeymap);

} // namespace

BENCHMARK_MAIN();
