// A text field of any mode in a window of the test platform, read and written in marked-text
// notation, counting the change events its owner hears.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plume_base/input/state.h"
#include "plume_base_testing/marked_text.h"
#include "uifw/check.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

namespace plume_base_testing {

template <class M> class TestField {
public:
  using State = plume_base::input::state::InputBaseState<M>;
  using Cx = uifw::Context<State>;

  explicit TestField(uifw::TestApp& t, plume_base::input::state::LayoutMode layout = {})
      : t_(&t),
        window_(t.app().open_window(uifw::WindowOptions{{uifw::px(400), uifw::px(300)}, "field"})) {
    window_.update(t.app(), [&](uifw::Window& w, uifw::App& cx) {
      entity_ = cx.new_entity<State>([&](Cx& c) { return State(w, c, std::move(layout)); });
    });
    subscription_ = t.app().subscribe<plume_base::input::state::InputEvent>(
        *entity_, [this](auto, const plume_base::input::state::InputEvent& e, uifw::App&) {
          changes += std::holds_alternative<plume_base::input::state::input_event::Change>(e);
        });
  }
  TestField(const TestField&) = delete;
  TestField& operator=(const TestField&) = delete;

  // f(State&, Window&, Context<State>&) inside an update of the field; effects (events,
  // notifications) are delivered before this returns.
  template <class F> decltype(auto) update(F&& f) {
    using R =
        decltype(f(std::declval<State&>(), std::declval<uifw::Window&>(), std::declval<Cx&>()));
    auto run = [&] {
      return window_.update(t_->app(), [&](uifw::Window& w, uifw::App& cx) {
        return entity_->update(cx, [&](State& s, Cx& c) { return f(s, w, c); });
      });
    };
    if constexpr (std::is_void_v<R>) {
      uifw::check(run(), "the field's window is closed");
      t_->run_until_parked();
    } else {
      auto result = run();
      uifw::check(result.has_value(), "the field's window is closed");
      t_->run_until_parked();
      return R(std::move(*result));
    }
  }
  const State& state() const { return entity_->read(t_->app()); }
  uifw::Entity<State> entity() const { return *entity_; }

  // Replaces text, carets and selections without history or event; ids are 0, 1, ... in text
  // order, and new carets take ids after them.
  void set(std::string_view marked) {
    MarkedText m = parse_marked(marked);
    update([&](State& s, uifw::Window& w, Cx& cx) {
      bool emit = std::exchange(s.emit_change, false);
      s.history.set_ignoring(true);
      s.replace_text_in_ranges({{{0, s.text.len()}, m.text}}, w, cx);
      s.history.set_ignoring(false);
      s.history.clear();
      s.emit_change = emit;
      while (s.selections.next_id() < m.selections.size()) {
      }
      s.selections.replace_all(m.selections);
    });
    changes = 0;
  }
  std::string marked() const {
    const State& s = state();
    std::vector<plume_base::input::cursor::CursorSelection> all = s.selections.all();
    return format_marked(s.value(), all);
  }
  // What typing or an input method's commit does at the carets.
  void type(std::string_view text) {
    update([&](State& s, uifw::Window& w, Cx& cx) {
      s.replace_text_in_range(std::nullopt, text, w, cx);
    });
  }
  void undo() {
    update([](State& s, uifw::Window& w, Cx& cx) { s.replay_history(true, w, cx); });
  }
  void redo() {
    update([](State& s, uifw::Window& w, Cx& cx) { s.replay_history(false, w, cx); });
  }

  size_t changes = 0; // change events heard since the last set()

private:
  uifw::TestApp* t_;
  uifw::WindowHandle window_;
  std::optional<uifw::Entity<State>> entity_;
  uifw::Subscription subscription_;
};

} // namespace plume_base_testing
