// A focused text field of any mode drawn in a window of the test platform, with a recording
// platform (clipboard) and an owner: the events the field emits, and the actions that went on
// past the field to the element around it. Text and carets are read and written in marked-text
// notation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plume_base/input/state.h"
#include "plume_base_testing/marked_text.h"
#include "plume_base_testing/plain_field_view.h"
#include "uifw/check.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

namespace plume_base_testing {

// "change", "focus", "blur", or "enter" with "+secondary" and "+shift" for its flags.
inline std::string event_name(const plume_base::input::state::InputEvent& e) {
  namespace ev = plume_base::input::state::input_event;
  if (const auto* enter = std::get_if<ev::PressEnter>(&e))
    return std::string("enter") + (enter->secondary ? "+secondary" : "") +
           (enter->shift ? "+shift" : "");
  if (std::holds_alternative<ev::Change>(e))
    return "change";
  return std::holds_alternative<ev::Focus>(e) ? "focus" : "blur";
}

template <class M> class DrawnField {
public:
  using State = plume_base::input::state::InputBaseState<M>;
  using Cx = uifw::Context<State>;
  using View = plume_base::input::testing::PlainFieldView<M>;

  // The field between the owner's element, which records the actions that reach it, and an
  // element that hands the keys' actions to the field's handlers (what the field's own element
  // does in the application).
  struct Page {
    uifw::Entity<View> view;
    uifw::Entity<State> field;
    uifw::FocusHandle keys; // where dispatch() starts
    std::shared_ptr<std::vector<std::string>> reached;

    template <class A, class D, class F> static D route(D d, uifw::Entity<State> field, F f) {
      return std::move(d).template on_action<A>(
          [field, f](const A& a, uifw::Window& w, uifw::App& cx) {
            field.update(cx, [&](State& s, Cx& c) { f(s, a, w, c); });
          });
    }
    template <class A, class D> static D owner(D d, std::shared_ptr<std::vector<std::string>> r) {
      return std::move(d).template on_action<A>(
          [r](const A&, uifw::Window&, uifw::App&) { r->push_back(std::string(A::kName)); });
    }

    uifw::AnyElement render(uifw::Window&, uifw::Context<Page>&) {
      namespace st = plume_base::input::state;
      auto inner = uifw::div().track_focus(keys).w_full();
      inner = route<st::Enter>(
          std::move(inner), field,
          [](State& s, const st::Enter& a, uifw::Window& w, Cx& c) { s.enter(a, w, c); });
      inner = route<st::Backspace>(
          std::move(inner), field,
          [](State& s, const st::Backspace& a, uifw::Window& w, Cx& c) { s.backspace(a, w, c); });
      inner = route<st::Escape>(
          std::move(inner), field,
          [](State& s, const st::Escape& a, uifw::Window& w, Cx& c) { s.escape(a, w, c); });
      inner = route<st::IndentInline>(std::move(inner), field,
                                      [](State& s, const st::IndentInline& a, uifw::Window& w,
                                         Cx& c) { s.indent_inline(a, w, c); });
      // The key context gives the owner's element a dispatch node of its own: without a focus
      // handle or key context the framework drops an element's action listeners.
      auto outer = uifw::div().key_context("FieldOwner").size_full().p(uifw::px(4));
      outer = owner<st::Enter>(std::move(outer), reached);
      outer = owner<st::Backspace>(std::move(outer), reached);
      outer = owner<st::Escape>(std::move(outer), reached);
      outer = owner<st::IndentInline>(std::move(outer), reached);
      return std::move(outer).child(std::move(inner).child(view));
    }
  };

  explicit DrawnField(plume_base::input::state::LayoutMode layout = {},
                      uifw::Size<uifw::Pixels> size = {uifw::px(400), uifw::px(200)}) {
    uifw::install_platform(t.app(), platform);
    uifw::WindowHandle h = t.app().open_window(
        uifw::WindowOptions{size, "field"}, [&](uifw::Window& w, uifw::App& cx) {
          field = cx.new_entity<State>([&](Cx& c) { return State(w, c, layout); });
          view = cx.new_entity<View>([&](uifw::Context<View>& c) {
            View v(*field, c);
            v.rows = 5;
            return v;
          });
          return cx.new_entity<Page>(Page{*view, *field, keys, reached});
        });
    window.emplace(t, h);
    heard = t.app().subscribe<plume_base::input::state::InputEvent>(
        *field, [this](auto, const plume_base::input::state::InputEvent& e, uifw::App&) {
          events.push_back(event_name(e));
        });
    window->run_until_parked();
    focus();
  }
  DrawnField(const DrawnField&) = delete;
  DrawnField& operator=(const DrawnField&) = delete;

  const State& s() { return field->read(t.app()); }
  // f(State&, Window&, Context<State>&) inside an update of the field, then the next frame.
  template <class F> decltype(auto) act(F&& f) {
    auto done = [&] {
      return window->update([&](uifw::Window& w, uifw::App& cx) {
        return field->update(cx, [&](State& st, Cx& c) { return f(st, w, c); });
      });
    };
    if constexpr (std::is_void_v<decltype(done())>) {
      done();
      window->run_until_parked();
    } else {
      auto r = done();
      window->run_until_parked();
      return r;
    }
  }
  // An action dispatched as its key would be; true when it went on past the field.
  template <class A> bool dispatch(A action) {
    size_t before = reached->size();
    window->update([&](uifw::Window& w, uifw::App& cx) {
      w.dispatch_action_from(keys, uifw::AnyAction(std::move(action)), cx);
    });
    window->run_until_parked();
    return reached->size() > before;
  }
  // Replaces text and carets without history or event.
  void set(std::string_view marked) {
    MarkedText m = parse_marked(marked);
    act([&](State& st, uifw::Window& w, Cx& cx) {
      bool emit = std::exchange(st.emit_change, false);
      st.history.set_ignoring(true);
      st.replace_text_in_ranges({{{0, st.text.len()}, m.text}}, w, cx);
      st.history.set_ignoring(false);
      st.history.clear();
      st.emit_change = emit;
      while (st.selections.next_id() < m.selections.size()) {
      }
      st.selections.replace_all(m.selections);
    });
    events.clear();
  }
  std::string marked() { return format_marked(s().value(), s().selections.all()); }
  // Typing through the platform's text input, as a key press or an input method's commit.
  void type(std::u16string text) {
    uifw::InputMethodEvent e;
    e.commit = std::move(text);
    uifw::check(window->simulate_input_method(e), "the field has no focus");
  }
  void undo() {
    act([](State& st, uifw::Window& w, Cx& cx) { st.undo({}, w, cx); });
  }
  void redo() {
    act([](State& st, uifw::Window& w, Cx& cx) { st.redo({}, w, cx); });
  }
  void focus() {
    act([](State& st, uifw::Window& w, Cx& cx) { st.focus(w, cx); });
  }
  // The clipboard's text; empty when it holds nothing.
  std::string clipboard() const { return platform->clipboard ? platform->clipboard->text : ""; }

  uifw::TestApp t;
  std::shared_ptr<uifw::RecordingPlatform> platform = std::make_shared<uifw::RecordingPlatform>();
  std::shared_ptr<std::vector<std::string>> reached = std::make_shared<std::vector<std::string>>();
  uifw::FocusHandle keys;
  std::optional<uifw::Entity<State>> field;
  std::optional<uifw::Entity<View>> view;
  std::optional<uifw::TestWindow> window;
  std::vector<std::string> events; // what the owner heard since the last set()

private:
  uifw::Subscription heard;
};

} // namespace plume_base_testing
