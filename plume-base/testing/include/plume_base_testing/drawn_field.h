// A focused text field of any mode drawn in a window of the test platform of a kit application
// (its key bindings installed), with a recording platform (clipboard) and an owner: the events
// the field emits, and the actions that went on past the field to the element around it. Text and
// carets are read and written in marked-text notation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plume_base/actions.h"
#include "plume_base/input/state.h"
#include "plume_base/plume_base.h"
#include "plume_base_testing/marked_text.h"
#include "plume_base_testing/plain_field_view.h"
#include "uifw/check.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"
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

  // The field inside the owner's element, which records the actions that go on past the field,
  // and an element around the field that takes the focus away from it (`keys`). The field's
  // view installs the field's own listeners, as its element does in the application.
  struct Page {
    uifw::Entity<View> view;
    uifw::FocusHandle keys;
    std::shared_ptr<std::vector<std::string>> reached;

    template <class... A, class D>
    static D owner(D d, const std::shared_ptr<std::vector<std::string>>& r) {
      // Reserved as the field reserves its own: fifty listeners grown one by one reallocate
      // the list seven times every frame.
      d.interactivity().listeners().actions.reserve(sizeof...(A));
      (d.template on_action<A>(
           [r](const A&, uifw::Window&, uifw::App&) { r->push_back(std::string(A::kName)); }),
       ...);
      return d;
    }

    uifw::AnyElement render(uifw::Window&, uifw::Context<Page>&) {
      namespace st = plume_base::input::state;
      namespace ui = plume_base::actions;
      // The key context gives the owner's element a dispatch node of its own: without a focus
      // handle or key context the framework drops an element's action listeners.
      auto outer = uifw::div().key_context("FieldOwner").size_full().p(uifw::px(4));
      outer = owner<st::Backspace, st::Delete, st::DeleteToBeginningOfLine, st::DeleteToEndOfLine,
                    st::DeleteToPreviousWordStart, st::DeleteToNextWordEnd, st::Enter, st::Escape,
                    st::MoveUp, st::MoveDown, st::MoveLeft, st::MoveRight, st::MovePageUp,
                    st::MovePageDown, st::IndentInline, st::OutdentInline, st::Indent, st::Outdent,
                    st::AddCursorAbove, st::AddCursorBelow, st::MoveHome, st::MoveEnd,
                    st::SelectToStartOfLine, st::SelectToEndOfLine, st::SelectToPreviousWordStart,
                    st::SelectToNextWordEnd, st::ShowCharacterPalette, st::SelectAll, st::Copy,
                    st::Cut, st::Paste, st::Undo, st::Redo, st::MoveToStart, st::MoveToEnd,
                    st::MoveToPreviousWord, st::MoveToNextWord, st::SelectToStart, st::SelectToEnd,
                    st::ToggleCodeActions, st::Search, st::Replace, st::GoToDefinition,
                    st::ActivateToken, st::MoveToStartOfLine, st::MoveToEndOfLine, ui::SelectLeft,
                    ui::SelectRight, ui::SelectUp, ui::SelectDown>(std::move(outer), reached);
      // A wheel turn the field let go on reaches the owner, as an enclosing scroll container.
      outer.on_scroll_wheel([r = reached](const uifw::ScrollWheelEvent&, uifw::Window&,
                                          uifw::App&) { r->push_back("wheel"); });
      auto inner = uifw::div().track_focus(keys).w_full().child(view);
      return std::move(outer).child(std::move(inner));
    }
  };

  explicit DrawnField(plume_base::input::state::LayoutMode layout = {},
                      uifw::Size<uifw::Pixels> size = {uifw::px(400), uifw::px(200)}) {
    uifw::install_platform(t.app(), platform);
    plume_base::init(t.app());
    uifw::WindowHandle h = t.app().open_window(
        uifw::WindowOptions{size, "field"}, [&](uifw::Window& w, uifw::App& cx) {
          field = cx.new_entity<State>([&](Cx& c) { return State(w, c, layout); });
          view = cx.new_entity<View>([&](uifw::Context<View>& c) {
            View v(*field, c);
            v.rows = 5;
            return v;
          });
          return cx.new_entity<Page>(Page{*view, keys, reached});
        });
    window.emplace(t, h);
    // The window is the active one, as a window the user types into is: its carets and
    // selections show.
    window->update([](uifw::Window& w, uifw::App& cx) { w.set_window_active(true, cx); });
    heard = t.app().subscribe<plume_base::input::state::InputEvent>(
        *field, [this](auto, const plume_base::input::state::InputEvent& e, uifw::App&) {
          events.push_back(event_name(e));
        });
    window->run_until_parked();
    focus();
    events.clear();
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
    const uifw::FocusHandle handle = s().focus_handle;
    window->update([&](uifw::Window& w, uifw::App& cx) {
      w.dispatch_action_from(handle, uifw::AnyAction(std::move(action)), cx);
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
  // Keystrokes in their text form ("ctrl-shift-left enter"), through the window's key bindings;
  // true when an action went on past the field.
  bool press(std::string_view keystrokes) {
    size_t before = reached->size();
    window->simulate_keystrokes(keystrokes);
    return reached->size() > before;
  }
  // The window point at the middle of the caret before byte `offset`, in the last frame.
  uifw::Point<uifw::Pixels> point_at(size_t offset) {
    auto at = s().line_and_position_for_offset(offset);
    uifw::check(at.has_value() && s().last_bounds && s().last_layout, "the offset was not drawn");
    const uifw::Bounds<uifw::Pixels> b = *s().last_bounds;
    return {b.left() + at->position.x,
            b.top() + at->position.y + s().last_layout->line_height * 0.5f};
  }
  // The window's pixel at a point of the last frame, as RGBA.
  uifw::Rgba pixel(uifw::Point<uifw::Pixels> at) {
    return window->update([&](uifw::Window& w, uifw::App&) {
      return w.capture_image().pixel(static_cast<uint32_t>(at.x.value),
                                     static_cast<uint32_t>(at.y.value));
    });
  }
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
