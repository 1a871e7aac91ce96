// Focus and blur of a text field with its caret blink on the fake clock and the number field's
// clamp, and Escape dismissing one thing per press.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_base_testing/plain_field_view.h"
#include "uifw/elements/div.h"

namespace text_field_focus_test {

namespace {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base_testing::DrawnField;
namespace input = plume_base::input;
namespace state = input::state;
namespace mode = input::mode;
using input::mask_pattern::MaskPattern;
using input::mask_pattern::NumberFormat;
using Code = DrawnField<mode::EditorMode>;
using Area = DrawnField<mode::TextareaMode>;
using Line = DrawnField<mode::InputMode>;

template <class F> bool caret_shown(F& f) {
  return f.s().blink_cursor.read(f.t.app()).showing();
}
// Runs the field's blur handler without moving the window's focus, so a test can blur a field that
// has no neighbour to take the focus.
template <class F> void blur(F& f) {
  f.act([](auto& s, Window& w, auto& cx) { s.on_blur(w, cx); });
}

TEST(FocusTest, TheCaretBlinksWhileFocusedAndStaysShownWhileTheUserTypes) {
  Area f;
  // Blurring first gives a known start: caret hidden and no blink step pending, so what follows
  // comes from on_focus() alone.
  blur(f);
  EXPECT_FALSE(caret_shown(f));
  EXPECT_FALSE(f.s().blink_cursor.read(f.t.app()).scheduled());
  EXPECT_EQ(f.events, (std::vector<std::string>{"blur"}));

  // The owner hears Focus once the caret already shows.
  std::vector<bool> shown_at_focus;
  // The caret is read inside the callback, at the moment the event arrives; a check after
  // on_focus() returned could not tell which came first.
  Subscription sub =
      f.t.app().subscribe<state::InputEvent>(*f.field, [&](auto, const state::InputEvent& e, App&) {
        if (std::holds_alternative<state::input_event::Focus>(e))
          shown_at_focus.push_back(caret_shown(f));
      });
  f.act([](auto& s, Window& w, auto& cx) { s.on_focus(w, cx); });
  EXPECT_EQ(shown_at_focus, std::vector<bool>{true});
  std::string trace;
  // Samples fall at 250, 500, 750 and 1000 ms. The caret starts shown, hides at 500 and shows
  // again at 1000, which gives "1001".
  for (int i = 0; i < 4; ++i) {
    f.t.advance_clock(250ms);
    trace += caret_shown(f) ? '1' : '0';
  }
  EXPECT_EQ(trace, "1001");

  // A key every 200 ms keeps it shown; 300 ms after the last one it blinks again, hiding first.
  trace.clear();
  // Five rounds of 200 ms make a full second, longer than the 500 ms step that would have hidden
  // the caret without the pauses.
  for (int i = 0; i < 5; ++i) {
    f.act([](auto& s, Window&, auto& cx) { s.pause_blink_cursor(cx); });
    f.t.advance_clock(200ms);
    trace += caret_shown(f) ? '1' : '0';
  }
  // The last pause is already 200 ms old here, so this step reaches 299 ms, still shown, and the
  // next one 301 ms, hidden.
  f.t.advance_clock(99ms);
  trace += caret_shown(f) ? '1' : '0';
  f.t.advance_clock(2ms);
  trace += caret_shown(f) ? '1' : '0';
  EXPECT_EQ(trace, "1111110");
}

TEST(FocusTest, BlurEndsWhatOnlyTheFocusKept) {
  Area f;
  f.set("one [two|]");
  // Typing replaces the selected "two", leaving "one x", in which the range 0 to 3 below covers
  // "one".
  f.type(u"x");
  f.act([](auto& s, Window&, auto& cx) {
    s.set_selected_range({0, 3}, cx);
    s.keep_touch_selection(cx);
  });
  // Makes sure there is a touch selection to lose; otherwise the check after the blur would pass
  // without proving anything.
  ASSERT_TRUE(f.s().touch_selection().has_value());
  blur(f);
  EXPECT_FALSE(f.s().touch_selection().has_value());
  EXPECT_FALSE(f.s().edit_menu_visible);
  EXPECT_EQ(f.marked(), "[one|] x"); // text and selections stay

  // A code editor whose completion menu is open lost the focus to that menu: nothing changes.
  Code code;
  code.act([](auto& s, Window&, auto&) {
    s.mode_state.context_menu.completion_shown = true;
    s.mode_state.inline_completion.text = "x";
  });
  blur(code);
  EXPECT_TRUE(code.events.empty());
  // A pending blink step shows that the handler returned before stopping the caret, not just
  // before sending the event.
  EXPECT_TRUE(code.s().blink_cursor.read(code.t.app()).scheduled());
  EXPECT_TRUE(code.s().mode_state.inline_completion.text.has_value());
  // With the menu closed the same call is a real blur: the owner hears it and the inline
  // suggestion is dropped.
  code.act([](auto& s, Window&, auto&) { s.mode_state.context_menu.completion_shown = false; });
  blur(code);
  EXPECT_EQ(code.events, (std::vector<std::string>{"blur"}));
  EXPECT_FALSE(code.s().mode_state.inline_completion.text.has_value());
}

// Each row sets a mask, bounds and a starting value, then blurs once. A value that does not parse,
// such as the empty one, is left as it is instead of being raised to the minimum.
TEST(NumberClampTest, BlurPullsTheValueIntoItsBounds) {
  struct Case {
    const char* name;
    std::optional<double> min, max;
    std::optional<char32_t> separator;
    const char* value;
    const char* after;
    bool refuse_bound = false;
  };
  // The row with the separator reads "2,000,000" as two million, goes down to 1e6 and shows it
  // grouped again as "1,000,000". In the last row the validator refuses "100", so "150" stays
  // although it is out of bounds.
  const Case cases[] = {
      {"above the maximum", std::nullopt, 100, std::nullopt, "150", "100"},
      {"inside the bounds", 0, 100, std::nullopt, "50", "50"},
      {"empty does not parse", 0, 100, std::nullopt, "", ""},
      {"below a fractional minimum", 0.5, std::nullopt, std::nullopt, "-1", "0.5"},
      {"a plus sign", std::nullopt, 100, std::nullopt, "+150", "100"},
      {"a large bound in plain digits, masked again", std::nullopt, 1e6, U',', "2,000,000",
       "1,000,000"},
      {"a bound the owner refuses", std::nullopt, 100, std::nullopt, "150", "150", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line f;
    f.act([&](auto& s, Window&, auto&) {
      s.mask_pattern = MaskPattern(NumberFormat{c.separator, std::nullopt});
      s.number_step.min = c.min;
      s.number_step.max = c.max;
      // The validator turns down the bound's text and nothing else, so the starting "150" can
      // still be set.
      if (c.refuse_bound)
        s.validate = [](std::string_view text, App&) { return text != "100"; };
    });
    f.set(std::string(c.value) + "|");
    // Checks that the mask took the starting text unchanged, so a later difference is the work of
    // the blur.
    ASSERT_EQ(f.s().value(), c.value);
    blur(f);
    EXPECT_EQ(f.s().value(), c.after);
    // A row whose text changes must report the change before the blur and leave one undo entry;
    // the others report the blur alone and add nothing to the history.
    const bool clamped = std::string(c.value) != c.after;
    const std::vector<std::string> heard =
        clamped ? std::vector<std::string>{"change", "blur"} : std::vector<std::string>{"blur"};
    EXPECT_EQ(f.events, heard);
    EXPECT_EQ(f.s().history.undo_stack().size(), clamped ? 1u : 0u);
  }
}

TEST(EscapeTest, EachPressDismissesOneThingThenTheKeyGoesOn) {
  Code f;
  f.set("[ab|]");
  auto offered = std::make_shared<int>(0);
  // All three things Escape can dismiss are set up at once, so the presses below show their order:
  // menu, suggestion, touch selection.
  f.act([&](auto& s, Window&, auto& cx) {
    s.mode_state.context_menu.completion_shown = true;
    // Like the completion menu: it takes Escape and lets the enclosing elements have it too.
    s.mode_state.menu_action_handler = std::make_shared<const input::kind::MenuActionHandler>(
        [offered](const AnyAction& a, input::kind::OpenMenu, Window& w, App&) {
          ++*offered;
          // This is why the first press goes on although the menu takes it: the two presses after
          // it are taken by the field itself and stop there.
          w.propagate();
          return a.downcast<state::Escape>() != nullptr;
        });
    s.mode_state.inline_completion.text = "cd";
    s.keep_touch_selection(cx);
  });
  // The menu.
  EXPECT_TRUE(f.dispatch(state::Escape{}));
  EXPECT_FALSE(f.s().mode_state.context_menu.completion_shown);
  EXPECT_TRUE(f.s().mode_state.inline_completion.text.has_value());
  // The inline suggestion.
  EXPECT_FALSE(f.dispatch(state::Escape{}));
  EXPECT_FALSE(f.s().mode_state.inline_completion.text.has_value());
  ASSERT_TRUE(f.s().touch_selection().has_value());
  // The touch selection.
  EXPECT_FALSE(f.dispatch(state::Escape{}));
  EXPECT_FALSE(f.s().touch_selection().has_value());
  // Nothing left: the key goes on, and the selection never collapsed.
  EXPECT_TRUE(f.dispatch(state::Escape{}));
  EXPECT_EQ(f.marked(), "[ab|]");
  // Four presses but one offer: once the menu is closed its handler is not asked again.
  EXPECT_EQ(*offered, 1);
}

TEST(EscapeTest, ExtraCaretsGoFirstAndACompositionEndsKeepingItsText) {
  Area f;
  f.set("[a|]b|c|");
  // The first press is used up by dropping the extra carets, and the selection "[a|]" is the one
  // that stays. The second finds nothing to dismiss and goes on.
  EXPECT_FALSE(f.dispatch(state::Escape{}));
  EXPECT_EQ(f.marked(), "[a|]bc");
  EXPECT_TRUE(f.dispatch(state::Escape{}));

  Area ime;
  ime.set("|");
  InputMethodEvent compose;
  compose.preedit = u"に";
  ASSERT_TRUE(ime.window->simulate_input_method(compose));
  ASSERT_TRUE(ime.s().marked_range.has_value());
  // Ending the composition does not hold the key back: the mark is gone, the text stays and
  // dispatch() still returns true.
  EXPECT_TRUE(ime.dispatch(state::Escape{}));
  EXPECT_FALSE(ime.s().marked_range.has_value());
  EXPECT_EQ(ime.marked(), "に|");
  // The kept text counts as one edit that can be undone, as if it had been committed.
  EXPECT_EQ(ime.s().history.undo_stack().size(), 1u);
}

// Two single-line fields in a kit window, whose root moves the focus with Tab.
struct TwoFields {
  using State = state::InputBaseState<mode::InputMode>;
  using View = input::testing::PlainFieldView<mode::InputMode>;
  struct Page {
    Entity<View> a, b;
    AnyElement render(Window&, Context<Page>&) { return div().flex_col().child(a).child(b); }
  };

  // Members are destroyed in reverse order, so the subscriptions, the window and the field handles
  // go before the app they belong to. Keep this one ahead of them.
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  // Optional because the fields need a Window to be built and so come into being inside the
  // open_window() callback.
  std::optional<Entity<State>> a, b;
  std::optional<TestWindow> window;
  std::vector<std::string> heard; // "a focus", "b blur", ...
  std::vector<Subscription> subs;

  TwoFields() {
    install_platform(t.app(), platform);
    plume_base::init(t.app());
    WindowHandle h = plume_base::root::open_window(
        t.app(), WindowOptions{{px(300), px(100)}, "two"}, [&](Window& w, App& cx) -> AnyView {
          a = cx.new_entity<State>([&](Context<State>& c) { return State(w, c); });
          b = cx.new_entity<State>([&](Context<State>& c) { return State(w, c); });
          auto view = [&](Entity<State> f) {
            return cx.new_entity<View>([&](Context<View>& c) { return View(f, c); });
          };
          return cx.new_entity<Page>(Page{view(*a), view(*b)});
        });
    window.emplace(t, h);
    auto listen = [&](std::string name, Entity<State> field) {
      // The callback keeps "this", so a TwoFields must stay where it was built; copying or moving
      // it would leave the callback writing to the old object.
      subs.push_back(t.app().subscribe<state::InputEvent>(
          field, [this, name, field](auto, const state::InputEvent& e, App&) {
            // The suffix records the caret at the moment of the event, which lets one string check
            // both the order of events and the state of the blink.
            heard.push_back(name + " " + plume_base_testing::event_name(e) +
                            (shown(field) ? " (caret shown)" : ""));
          }));
    };
    listen("a", *a);
    listen("b", *b);
    window->run_until_parked();
  }
  bool shown(const Entity<State>& f) {
    return f.read(t.app()).blink_cursor.read(t.app()).showing();
  }
  bool scheduled(const Entity<State>& f) {
    return f.read(t.app()).blink_cursor.read(t.app()).scheduled();
  }
};

TEST(FocusSubscriptionTest, TabStartsTheBlinkAndTellsTheOwnerAfterIt) {
  TwoFields w;
  w.window->simulate_keystrokes("tab");
  EXPECT_EQ(w.heard, std::vector<std::string>{"a focus (caret shown)"});
  w.t.advance_clock(500ms);
  EXPECT_FALSE(w.shown(*w.a)); // it blinks
  w.heard.clear();
  w.window->simulate_keystrokes("tab");
  // The blur comes before the other field's focus. It has no suffix because a's caret was already
  // in the hidden half of its blink, as checked above.
  EXPECT_EQ(w.heard, (std::vector<std::string>{"a blur", "b focus (caret shown)"}));
  // The caret being hidden would not prove that the blink has ended; no pending step does.
  EXPECT_FALSE(w.scheduled(*w.a));
}

TEST(FocusSubscriptionTest, AKeyPausesOnlyTheFocusedFieldsCaret) {
  TwoFields w;
  w.window->simulate_keystrokes("tab");
  // b blinks without the focus (as an owner may start it).
  w.b->update(w.t.app(), [](auto& s, auto& cx) {
    s.blink_cursor.update(cx, [](auto& blink, auto& bcx) { blink.start(bcx); });
  });
  // Both blinks began at the same clock time, so one 500 ms step hides both carets and the key
  // press has something to show again.
  w.t.advance_clock(500ms);
  ASSERT_FALSE(w.shown(*w.a));
  ASSERT_FALSE(w.shown(*w.b));
  w.window->simulate_keystrokes("f5"); // a key nothing takes
  EXPECT_TRUE(w.shown(*w.a));
  EXPECT_FALSE(w.shown(*w.b));
}

TEST(FocusSubscriptionTest, ReactivatingTheWindowRestartsTheFocusedFieldsBlink) {
  TwoFields w;
  w.window->simulate_keystrokes("tab");
  w.t.advance_clock(100ms);
  ASSERT_TRUE(w.shown(*w.a));
  auto activate = [&](bool on) {
    // Changes the window's active state without touching the focus, so field a remains the focused
    // one throughout.
    w.window->update([&](Window& win, App& cx) { win.set_window_active(on, cx); });
    w.window->run_until_parked();
  };
  activate(false);
  EXPECT_TRUE(w.shown(*w.a)); // deactivation leaves it alone
  activate(true);
  EXPECT_FALSE(w.shown(*w.a)); // a blink step at once, 100 ms into the old step
  // The old step was due 400 ms after the reactivation. The caret still being hidden at 450 ms
  // shows that it was dropped, and the new step turns it on at 500 ms.
  w.t.advance_clock(450ms);
  EXPECT_FALSE(w.shown(*w.a));
  w.t.advance_clock(50ms);
  EXPECT_TRUE(w.shown(*w.a));
}

} // namespace

} // namespace text_field_focus_test
