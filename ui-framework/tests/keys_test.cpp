// Keystrokes, key contexts, actions, the keymap and focus, in windows of the test platform.
#include "kelmo_test/input_harness.h"

#include "uifw/keymap.h"
#include "uifw/no_action.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace uifw;
using input_test::Harness;

namespace {

// A unit action: it has no fields, so two values of it are equal. kName is the text that named
// bindings and build_action look up.
struct Copy {
  static constexpr std::string_view kName = "test::Copy";
  bool operator==(const Copy&) const = default;
};
struct RootCopy {
  static constexpr std::string_view kName = "test::RootCopy";
  bool operator==(const RootCopy&) const = default;
};
// The registered name is "test::Tab", not the type's name; the expected name lists below use it.
struct TabNext {
  static constexpr std::string_view kName = "test::Tab";
  bool operator==(const TabNext&) const = default;
};
struct TabPrev {
  static constexpr std::string_view kName = "test::TabPrev";
  bool operator==(const TabPrev&) const = default;
};
// An action with parameters.
struct MoveLines {
  static constexpr std::string_view kName = "test::MoveLines";
  int lines = 0;
  bool select = false;
  bool operator==(const MoveLines&) const = default;
  // Fields left out keep their defaults, so {"lines": -1} gives MoveLines{-1, false}. One unknown
  // key or wrongly typed value rejects the whole object, even if other fields were already read,
  // and error then names that field.
  static std::optional<MoveLines> from_json(const nlohmann::json& v, std::string& error) {
    MoveLines m;
    if (!v.is_object()) {
      error = "test::MoveLines takes an object";
      return std::nullopt;
    }
    for (auto& [key, value] : v.items()) {
      // A fractional number is not an integer to the JSON library, so 1.5 lands in the bad field
      // branch instead of being cut to 1.
      if (key == "lines" && value.is_number_integer()) {
        m.lines = value.get<int>();
      } else if (key == "select" && value.is_boolean()) {
        m.select = value.get<bool>();
      } else {
        error = "test::MoveLines: bad field \"" + key + "\"";
        return std::nullopt;
      }
    }
    return m;
  }
};

// Several tests call this in one process, so registering the same type repeatedly has to be
// harmless.
void register_test_actions() {
  register_action<Copy>();
  register_action<RootCopy>();
  register_action<TabNext>();
  register_action<TabPrev>();
  register_action<MoveLines>();
}

// Neither the keys nor the context are parsed here. Malformed text gets this far unnoticed and is
// reported by bind_keys, which the tests of bad rows depend on.
KeyBindingSpec bind(std::string keys, AnyAction action, std::string context) {
  return {std::move(keys), std::move(action), std::move(context)};
}

// The action stays a name with JSON parameters until bind_keys builds it, so an unknown name or a
// bad field becomes an error of that row.
KeyBindingSpec bind_named(std::string keys, std::string name, nlohmann::json args,
                          std::string context) {
  return {std::move(keys),
          NamedAction{std::move(name), std::make_shared<const nlohmann::json>(std::move(args))},
          std::move(context)};
}

} // namespace

TEST(Keystrokes, ParseTheTextFormAndRejectMalformedText) {
  struct Case {
    const char* text;
    const char* key; // null: malformed
    Modifiers modifiers;
    bool via_secondary;
    const char* key_char;
  };
  // On the test platform the secondary modifier is control, so the cmd- rows below expect control
  // to be set.
  Modifiers ctrl{.control = true}, ctrl_shift{.control = true, .shift = true}, alt{.alt = true},
      shift{.shift = true}, none{};
  // cmd- and secondary- give the same modifiers as ctrl- but also set via_secondary, which the
  // keymap later uses to rank bindings. In "cmd--" the last dash is the key itself. key_char is
  // filled for a character typed plainly or with shift, as "A" for shift-a, and stays empty for
  // named keys and for control or alt combinations. A sequence of two keystrokes is not one
  // keystroke and is rejected.
  const Case cases[] = {
      {"cmd-shift-p", "p", ctrl_shift, true, ""},
      {"secondary-enter", "enter", ctrl, true, ""},
      {"ctrl-c", "c", ctrl, false, ""},
      {"alt-left", "left", alt, false, ""},
      {"escape", "escape", none, false, ""},
      {"pageup", "pageup", none, false, ""},
      {"f5", "f5", none, false, ""},
      {"cmd--", "-", ctrl, true, ""},
      {"shift-a", "a", shift, false, "A"},
      {"x", "x", none, false, "x"},
      {"", nullptr, {}, false, ""},
      {"cmd-", nullptr, {}, false, ""},
      {"hyper-x", nullptr, {}, false, ""},
      {"f25", nullptr, {}, false, ""},
      {"pgup", nullptr, {}, false, ""},
      {"cmd-k cmd-s", nullptr, {}, false, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<Keystroke> k = Keystroke::parse(c.text, &error);
    if (!c.key) {
      EXPECT_FALSE(k.has_value()) << c.text;
      // The message has to quote the whole rejected text, so that a user can find the row in a
      // keymap.
      EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(k.has_value()) << c.text << ": " << error;
    EXPECT_EQ(k->key, c.key) << c.text;
    EXPECT_EQ(k->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(k->via_secondary, c.via_secondary) << c.text;
    EXPECT_EQ(k->key_char, c.key_char) << c.text;
  }
  // The text form names the resolved modifier: cmd- comes back as ctrl-, so via_secondary does not
  // survive a trip through to_string.
  EXPECT_EQ(Keystroke::parse("cmd-alt-shift-up")->to_string(), "ctrl-alt-shift-up");
}

TEST(KeyContexts, PredicatesMatchTheDeepestContextTheyAccept) {
  // Outermost context first, so the depths expected below are indices into this vector: 0 for
  // Root, 1 for Editor, 2 for Input.
  std::vector<KeyContext> stack = {*KeyContext::parse("Root"),
                                   *KeyContext::parse("Editor mode=full"),
                                   *KeyContext::parse("Input")};
  struct Case {
    const char* predicate;
    std::optional<std::size_t> depth; // nullopt: no match
  };
  // A predicate is tested against one context at a time, and the largest matching index wins.
  // "mode != full" gives 2 because Input has no mode at all, which counts as unequal. "Editor &&
  // Input" fails although both are on the stack, since no single context is both.
  const Case cases[] = {
      {"Root", 0},
      {"Input", 2},
      {"Editor", 1},
      {"mode == full", 1},
      {"mode != full", 2},
      {"!Editor", 2},
      {"Editor && mode == full", 1},
      {"(Root)", 0},
      {"Editor && Input", std::nullopt},
      {"Missing", std::nullopt},
  };
  for (const Case& c : cases) {
    auto p = KeyContextPredicate::parse(c.predicate);
    ASSERT_TRUE(p.has_value()) << c.predicate;
    EXPECT_EQ(p->deepest_match(stack), c.depth) << c.predicate;
  }
  // Each of these is incomplete or has tokens left over; "a b" is two names with no operator
  // between them.
  for (const char* bad : {"", "a &&", "(a", "a == ", "&& a", "a b"}) {
    std::string error;
    EXPECT_FALSE(KeyContextPredicate::parse(bad, &error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  EXPECT_FALSE(KeyContext::parse("mode=").has_value());
}

TEST(Actions, AreBuiltFromJsonByRegisteredNameAndCompareByValue) {
  register_test_actions();
  std::string error;
  auto moved = build_action("test::MoveLines", {{"lines", 3}, {"select", true}}, error);
  ASSERT_TRUE(moved.has_value()) << error;
  EXPECT_EQ(moved->name(), "test::MoveLines");
  EXPECT_EQ(*moved->downcast<MoveLines>(), (MoveLines{3, true}));
  EXPECT_EQ(*moved, AnyAction(MoveLines{3, true}));
  EXPECT_FALSE(*moved == AnyAction(MoveLines{3, false}));
  EXPECT_FALSE(AnyAction(Copy{}) == AnyAction(RootCopy{})) << "different types never equal";
  // Asking for the wrong type yields a null pointer, so a caller can use downcast as a type test.
  EXPECT_EQ(moved->downcast<Copy>(), nullptr);

  // The valid "lines" field does not rescue the object: the unknown "colour" rejects it all.
  EXPECT_FALSE(build_action("test::MoveLines", {{"lines", 3}, {"colour", "red"}}, error));
  EXPECT_EQ(error, "test::MoveLines: bad field \"colour\"") << "the action's own message";
  EXPECT_FALSE(build_action("test::Nope", nullptr, error));
  EXPECT_EQ(error, "unknown action \"test::Nope\"");
  auto copy = build_action("test::Copy", {{"anything", 1}}, error);
  ASSERT_TRUE(copy.has_value()) << "a unit action ignores its parameters";
  EXPECT_EQ(*copy, AnyAction(Copy{}));
  EXPECT_TRUE(is_action_registered("test::Tab"));
}

TEST(Keymap, SkipsBadRowsAndTellsObserversOfTheChange) {
  register_test_actions();
  TestApp t;
  // Bound before the observer exists, so this table adds a binding but is not counted in changes.
  bind_keys(t, {bind("cmd-x", Copy{}, "Input")});
  int changes = 0;
  Subscription watch = t.app().observe_global<Keymap>([&](App&) { ++changes; });
  // Two of the six rows are good, the first and the "lines" one. The errors come back in row
  // order, and a bad row does not keep those after it from being bound.
  std::vector<std::string> errors = bind_keys(
      t, {bind("cmd-c", Copy{}, "Input"), bind_named("cmd-k", "test::Missing", nullptr, "Input"),
          bind("cmd-shift-", Copy{}, "Input"), bind("cmd-v", Copy{}, "Input &&"),
          bind_named("alt-up", "test::MoveLines", {{"lines", -1}}, "Input"),
          bind_named("alt-down", "test::MoveLines", {{"line", 1}}, "Input")});
  t.run_until_parked();
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_NE(errors[0].find("unknown action \"test::Missing\""), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("invalid keystroke \"cmd-shift-\""), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("invalid key context predicate"), std::string::npos) << errors[2];
  EXPECT_NE(errors[3].find("bad field \"line\""), std::string::npos) << errors[3];
  const Keymap& keymap = t.app().global<Keymap>();
  // One binding from the first table plus two from the second: cmd-x, cmd-c, alt-up. The MoveLines
  // row is therefore at index 2.
  ASSERT_EQ(keymap.bindings().size(), 3u);
  EXPECT_EQ(keymap.bindings()[2].action, AnyAction(MoveLines{-1, false}));
  EXPECT_EQ(changes, 1) << "one notification per table";
}

TEST(Keymap, PrecedenceIsDeepestContextThenLaterBindingAndCmdBeatsCtrl) {
  register_test_actions();
  TestApp t;
  // The order of these rows is part of the test, as later rows beat earlier ones of the same
  // context, and the checks below refer to rows 6 and 7 by index. Both cmd- and ctrl- rows answer
  // to the same physical keys here.
  bind_keys(t, {bind("cmd-c", Copy{}, "Root"), bind("cmd-c", RootCopy{}, "Root"),
                bind("ctrl-x", Copy{}, "Editor"), bind("cmd-x", RootCopy{}, "Editor"),
                bind("cmd-x", TabNext{}, "Root"), bind("ctrl-x", TabPrev{}, "Root"),
                bind("cmd-c", TabNext{}, ""), bind("cmd-c", TabPrev{}, "Editor")});
  const Keymap& keymap = t.app().global<Keymap>();
  std::vector<KeyContext> stack = {*KeyContext::parse("Root"), *KeyContext::parse("Editor")};
  // Lists the names of the matching bindings from highest to lowest precedence, which is the order
  // in which a key press would try them.
  auto actions = [&](const char* keys, std::span<const KeyContext> s) {
    std::vector<std::string> names;
    for (const KeyBinding* b : keymap.bindings_for_keystroke(*Keystroke::parse(keys), s))
      names.emplace_back(b->action.name());
    return names;
  };
  // Row 7 is in Editor, the deepest context. Rows 1 and 0 share Root, so the later one leads, and
  // row 6 has no context and comes last.
  EXPECT_EQ(actions("ctrl-c", stack), (std::vector<std::string>{"test::TabPrev", "test::RootCopy",
                                                                "test::Copy", "test::Tab"}))
      << "deepest first, later before earlier, no context last";
  EXPECT_EQ(actions("ctrl-c", std::span(stack).first(1)),
            (std::vector<std::string>{"test::RootCopy", "test::Copy", "test::Tab"}));
  // In Editor the cmd- row follows the ctrl- one, in Root it precedes it. Both times the ctrl- row
  // is dropped from the list altogether, not merely placed lower.
  EXPECT_EQ(actions("ctrl-x", stack), (std::vector<std::string>{"test::RootCopy", "test::Tab"}))
      << "a ctrl- binding yields to the cmd- one of its context, before or after it";

  // Copy is bound in Editor too, by ctrl-x, but the cmd-x row there displaces it, so the answer is
  // cmd-c in Root. That row still counts although RootCopy is bound later to the same keys in the
  // same context.
  EXPECT_EQ(keymap.highest_precedence_binding(Copy{}, stack)->context, "Root");
  EXPECT_EQ(keymap.highest_precedence_binding(TabNext{}, {}), &keymap.bindings()[6])
      << "with no context only context-free bindings apply";
  EXPECT_EQ(keymap.highest_precedence_binding(RootCopy{}, {}), nullptr);
  // Here the context is given as text. An empty optional means that the text did not parse, as
  // with the "mode=" that has no value.
  EXPECT_EQ(*keymap.highest_precedence_binding_in(TabPrev{}, "Editor"), &keymap.bindings()[7]);
  EXPECT_FALSE(keymap.highest_precedence_binding_in(TabPrev{}, "Editor mode=").has_value());
}

TEST(Keymap, ANoActionBindingTakesItsKeysFromTheBindingsBelowIt) {
  register_test_actions();
  TestApp t;
  // The Terminal rows bind NoAction, which ends the search: bindings of lower precedence for the
  // same keys are hidden, those of higher precedence are not.
  bind_keys(t, {bind("tab", TabNext{}, "Root"), bind("cmd-p", Copy{}, ""),
                bind("tab", NoAction{}, "Terminal"), bind("ctrl-p", NoAction{}, "Terminal"),
                bind("ctrl-shift-p", RootCopy{}, ""), bind("tab", TabPrev{}, "Prompt")});
  const Keymap& keymap = t.app().global<Keymap>();
  const std::vector<KeyContext> root = {*KeyContext::parse("Root")};
  const std::vector<KeyContext> terminal = {*KeyContext::parse("Root"),
                                            *KeyContext::parse("Terminal")};
  const std::vector<KeyContext> prompt = {
      *KeyContext::parse("Root"), *KeyContext::parse("Terminal"), *KeyContext::parse("Prompt")};
  struct Case {
    const char* keys;
    // A reference, so the three stacks above must outlive the table.
    const std::vector<KeyContext>& stack;
    std::vector<std::string> actions;
  };
  // In a terminal, tab and ctrl-p find nothing. Its ctrl-p hides even the cmd-p row, because cmd-
  // beats ctrl- only within one context. ctrl-shift-p is a different keystroke and is untouched.
  // In the prompt TabPrev is deeper than the NoAction row, so it stays, while Root's tab remains
  // hidden.
  const Case cases[] = {
      {"tab", root, {"test::Tab"}},
      {"tab", terminal, {}},
      {"ctrl-p", terminal, {}},
      {"ctrl-p", root, {"test::Copy"}},
      {"ctrl-shift-p", terminal, {"test::RootCopy"}},
      {"tab", prompt, {"test::TabPrev"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const KeyBinding* b : keymap.bindings_for_keystroke(*Keystroke::parse(c.keys), c.stack))
      names.emplace_back(b->action.name());
    EXPECT_EQ(names, c.actions) << c.keys << " with " << c.stack.size() << " contexts";
  }
}

namespace {

// Root (key context "Root", handles RootCopy, Tab and TabPrev) holding an input (context
// "Input", handles Copy) and three buttons with tab indices 2, 0 and 1.
struct Form {
  // not_a_stop belongs to an element inside the input. It can be focused from code, but tab passes
  // over it.
  FocusHandle input, a, b, c, not_a_stop;
  std::vector<std::string> log;
  bool input_propagates = false;
  bool show_input = true;

  // The tab order is b, which keeps the default index, then c with 1, a with 2 and input with 3.
  // It differs from the order in the tree on purpose, so that a test can tell the two apart.
  Form() {
    a.tab_index(2).tab_stop(true);
    b.tab_stop(true);
    c.tab_index(1).tab_stop(true);
    input.tab_index(3).tab_stop(true);
  }

  // The handlers capture this, so the Form must stay in place and outlive the window that draws
  // it.
  AnyElement render() {
    auto button = [&](const char* id, FocusHandle& h) {
      // The click handler runs long after render has returned, so it copies id and holds this, and
      // takes nothing by reference from the render's locals.
      return div().id(id).w(px(20)).h(px(20)).track_focus(h).on_click(
          [this, id](const ClickEvent& e, Window&, App&) {
            std::string how = "mouse";
            if (const auto* k = std::get_if<ClickEvent::Keyboard>(&e.kind))
              how = k->key == ClickKey::Enter ? "enter" : "space";
            log.push_back(std::string("click ") + id + " " + how);
          });
    };
    Div root = div()
                   .id("root")
                   .size_full()
                   .key_context("Root")
                   .on_action<RootCopy>(
                       [this](const RootCopy&, Window&, App&) { log.push_back("root copy"); })
                   .on_action<TabNext>([](const TabNext&, Window& w, App&) { w.focus_next(); })
                   .on_action<TabPrev>([](const TabPrev&, Window& w, App&) { w.focus_prev(); });
    // Without the input, its inner element goes as well, which is how a test makes the focused
    // element vanish.
    if (show_input) {
      root.child(div()
                     .id("input")
                     .key_context("Input")
                     .track_focus(input)
                     .on_action<Copy>([this](const Copy&, Window& w, App&) {
                       log.push_back("input copy");
                       // An action counts as handled once a handler has run, unless the handler
                       // calls propagate.
                       if (input_propagates)
                         w.propagate();
                     })
                     .child(div().id("inside").track_focus(not_a_stop)));
    }
    return std::move(root).child(button("a", a)).child(button("b", b)).child(button("c", c));
  }
};

struct FormHarness {
  // Declared before h, because opening the window already draws a frame through form.render(), and
  // because h must be destroyed first.
  Form form;
  Harness h;
  FormHarness() : h([this](Window&, App&) { return form.render(); }) {
    register_test_actions();
    bind_keys(h.cx(), {bind("cmd-c", RootCopy{}, "Root"), bind("cmd-c", Copy{}, "Input"),
                       bind("tab", TabNext{}, "Root"), bind("shift-tab", TabPrev{}, "Root")});
  }
  TestWindow& w() { return h.window; }
  std::optional<FocusId> focused() {
    return w().update([](Window& win, App&) { return win.focused_id(); });
  }
};

} // namespace

TEST(KeyDispatch, TabCyclesThroughTheFocusablesInTabIndexOrder) {
  FormHarness f;
  std::vector<std::optional<FocusId>> seen;
  // There are four stops, so the fifth press shows the wrap from the last one back to b. The first
  // press starts with nothing focused and lands on the lowest index.
  for (int i = 0; i < 5; ++i) {
    f.w().simulate_keystrokes("tab");
    seen.push_back(f.focused());
  }
  Form& form = f.form;
  EXPECT_EQ(seen, (std::vector<std::optional<FocusId>>{form.b.id(), form.c.id(), form.a.id(),
                                                       form.input.id(), form.b.id()}));
  // Backwards from b: the first press wraps to the input, the second reaches a.
  f.w().simulate_keystrokes("shift-tab shift-tab");
  EXPECT_EQ(f.focused(), form.a.id());
}

TEST(KeyDispatch, ABindingInRootAppliesOnlyWhenNoDeeperContextHandlesTheKeys) {
  FormHarness f;
  Form& form = f.form;
  f.w().update([&](Window& w, App&) { form.a.focus(w); });
  f.w().simulate_keystrokes("cmd-c");
  EXPECT_EQ(form.log, (std::vector<std::string>{"root copy"})) << "no deeper context binds it";

  form.log.clear();
  // The focused element has no context or handler of its own. It lies inside the input, so the
  // path of the keys runs through both Root and Input.
  f.w().update([&](Window& w, App&) { form.not_a_stop.focus(w); });
  f.w().simulate_keystrokes("cmd-c");
  EXPECT_EQ(form.log, (std::vector<std::string>{"input copy"})) << "Input, inside Root, wins";

  form.log.clear();
  // Nothing but the input handles Copy, so "root copy" can come only from the next binding of the
  // keys, RootCopy in Root. Propagating therefore moves on to another action, not just to another
  // handler of the same one.
  form.input_propagates = true;
  f.w().simulate_keystrokes("cmd-c");
  EXPECT_EQ(form.log, (std::vector<std::string>{"input copy", "root copy"}))
      << "a handler that propagates lets the next binding apply";
}

TEST(KeyDispatch, EnterOrSpaceReleasedOnAFocusedElementClicksIt) {
  FormHarness f;
  Form& form = f.form;
  f.w().update([&](Window& w, App&) { form.b.focus(w); });
  f.w().run_until_parked();
  // Each simulated keystroke is a press with its release, so enter and space click once each and
  // shift-enter does not.
  f.w().simulate_keystrokes("enter space shift-enter");
  // This press is left open: the log must not grow until the release below, which then adds the
  // third entry.
  f.w().simulate_key_down("enter");
  f.w().simulate_key_down("enter", true); // auto-repeat
  EXPECT_EQ(form.log, (std::vector<std::string>{"click b enter", "click b space"}))
      << "on release, not on press or repeat; not with a modifier";
  f.w().simulate_key_up("enter");
  // The x arrives while space is held, so the release of space adds nothing.
  f.w().simulate_key_down("space");
  f.w().simulate_keystrokes("x");
  f.w().simulate_key_up("space");
  EXPECT_EQ(form.log, (std::vector<std::string>{"click b enter", "click b space", "click b enter"}))
      << "another key between press and release cancels the click";
  f.w().simulate_click(f.w().center_of("b"));
  EXPECT_EQ(form.log.back(), "click b mouse");
}

TEST(Focus, ListenersHearFocusAndBlurWithBothPathsAfterTheFrame) {
  FormHarness f;
  Form& form = f.form;
  std::vector<FocusEvent> events;
  std::vector<std::string> log;
  // The subscriptions are returned and kept in subs for the whole test, since a listener is heard
  // only as long as its subscription lives.
  auto subs = f.w().update([&](Window& w, App&) {
    std::vector<Subscription> s;
    s.push_back(
        w.on_focus_change([&](const FocusEvent& e, Window&, App&) { events.push_back(e); }));
    s.push_back(w.on_focus(
        form.input, [&](const FocusEvent&, Window&, App&) { log.push_back("input focused"); }));
    s.push_back(w.on_blur(
        form.input, [&](const FocusEvent&, Window&, App&) { log.push_back("input blurred"); }));
    return s;
  });

  f.w().update([&](Window& w, App&) {
    form.not_a_stop.focus(w);
    EXPECT_TRUE(form.not_a_stop.is_focused(w)) << "focused at once";
  });
  EXPECT_TRUE(events.empty()) << "heard after the next frame";
  f.w().run_until_parked();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].previous.empty());
  // The path runs from the outermost focus handle to the focused one. Root is missing from it
  // because it tracks no handle.
  EXPECT_EQ(events[0].current, (std::vector<FocusId>{form.input.id(), form.not_a_stop.id()}));
  EXPECT_TRUE(log.empty()) << "the input contains the focus but is not focused";
  EXPECT_TRUE(f.w().update([&](Window& w, App&) { return form.input.contains_focused(w); }));

  f.w().update([&](Window& w, App&) { form.input.focus(w); });
  f.w().run_until_parked();
  f.w().update([&](Window& w, App&) { form.a.focus(w); });
  f.w().run_until_parked();
  EXPECT_EQ(log, (std::vector<std::string>{"input focused", "input blurred"}));
  // One event per focus change: to the inner element, to the input, to a. Index 2 is the last of
  // them.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].previous, (std::vector<FocusId>{form.input.id()}));
  EXPECT_EQ(events[2].current, (std::vector<FocusId>{form.a.id()}));

  // An element no longer drawn loses the focus.
  f.w().update([&](Window& w, App&) { form.input.focus(w); });
  f.w().run_until_parked();
  // Hiding the input takes effect with the next frame, which drops the focus and reports a blur
  // with an empty current path.
  form.show_input = false;
  f.h.redraw();
  EXPECT_EQ(f.focused(), std::nullopt);
  EXPECT_EQ(log.back(), "input blurred");
  EXPECT_TRUE(events.back().current.empty());
}

TEST(KeyDispatch, ActionsAreDispatchedProgrammaticallyAndFallBackToAppHandlers) {
  FormHarness f;
  Form& form = f.form;
  std::vector<std::string> keystrokes, fallback;
  Subscription interceptor =
      intercept_keystrokes(f.h.cx(), [&](const KeyDownEvent& e, Window&, App&) {
        keystrokes.push_back(e.keystroke.to_string());
      });
  Subscription app_copy = on_app_action<Copy>(
      f.h.cx(), [&](const Copy&, Window&, App&) { fallback.push_back("copy"); });

  f.w().update([&](Window& w, App& cx) {
    form.a.focus(w);
    // Dispatching inside an update only queues the action, so a handler never runs in the middle
    // of the caller's own update.
    w.dispatch_action(RootCopy{}, cx);
    EXPECT_TRUE(form.log.empty()) << "dispatched once the update is over";
  });
  EXPECT_EQ(form.log, (std::vector<std::string>{"root copy"}));

  f.w().update([&](Window& w, App& cx) { w.dispatch_action_from(form.input, Copy{}, cx); });
  EXPECT_EQ(form.log.back(), "input copy") << "from a handle that is not focused";
  // The focus is on a, and neither a nor Root handles Copy, so it reaches the handler registered
  // on the app.
  f.w().update([&](Window& w, App& cx) { w.dispatch_action(Copy{}, cx); });
  EXPECT_EQ(fallback, (std::vector<std::string>{"copy"})) << "nobody on the path handles it";

  // With a focused, cmd-c finds RootCopy, tab moves from index 2 to the input at index 3, and z is
  // bound to nothing.
  f.w().simulate_keystrokes("cmd-c tab z");
  EXPECT_EQ(keystrokes, (std::vector<std::string>{"ctrl-c", "tab", "z"}))
      << "the interceptor sees handled keystrokes and unbound ones";
  EXPECT_EQ(form.log.back(), "root copy") << "and does not consume them";
  EXPECT_EQ(f.focused(), form.input.id());
}

namespace {

// A custom element that opens its own dispatch node in prepaint, with a focus handle and a key
// context.
class Field {
public:
  explicit Field(FocusHandle h) : h_(std::move(h)) {}
  using RequestLayoutState = NoState;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return ElementId("field"); }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& window, App&) {
    return {window.request_layout(Style{}, {}), {}};
  }
  NoState prepaint(const GlobalElementId*, Bounds<Pixels>, NoState&, Window& window, App&) {
    // The key context and the focus handle attach to the dispatch node that is open at the time,
    // so both calls have to be made inside this callback. Outside it they would not belong to the
    // field's own node.
    window.with_dispatch_node([&] {
      window.set_key_context(*KeyContext::parse("Field"));
      window.set_focus_handle(h_);
    });
    return {};
  }
  void paint(const GlobalElementId*, Bounds<Pixels>, NoState&, NoState&, Window&, App&) {}

private:
  FocusHandle h_;
};

} // namespace

TEST(KeyDispatch, BindingQueriesFollowTheFocusedPathOrAHandlesPath) {
  register_test_actions();
  FocusHandle field, other;
  Harness h([&](Window&, App&) -> AnyElement {
    return div().key_context("Root").child(Field(field)).child(div().track_focus(other));
  });
  bind_keys(h.cx(), {bind("cmd-c", Copy{}, "Root"), bind("cmd-shift-c", Copy{}, "Field"),
                     bind("alt-c", Copy{}, "")});
  auto keys = [](const KeyBinding* b) { return b ? b->keystroke.to_string() : "none"; };
  h.window.update([&](Window& w, App& cx) {
    // alt-c has no context, so it matches everywhere but ranks below the Root binding.
    EXPECT_EQ(keys(w.highest_precedence_binding(Copy{}, cx)), "ctrl-c") << "nothing focused";
    // Answers for the path of the given handle without moving the focus there, as a menu showing
    // shortcuts would need.
    EXPECT_EQ(keys(w.highest_precedence_binding_for(Copy{}, field, cx)), "ctrl-shift-c");
    other.focus(w);
    EXPECT_EQ(keys(w.highest_precedence_binding(Copy{}, cx)), "ctrl-c");
    // The queries follow a focus change at once, in the same update, using the nodes of the frame
    // already drawn. The stack then holds Root and Field.
    field.focus(w);
    EXPECT_EQ(keys(w.highest_precedence_binding(Copy{}, cx)), "ctrl-shift-c");
    EXPECT_EQ(w.context_stack().size(), 2u);
  });
}

// A root view around a main view that the window names for dispatch while nothing is focused.
TEST(KeyDispatch, WithNothingFocusedTheNamedViewsOutermostNodeTakesKeysAndActions) {
  register_test_actions();
  // The third case has two listening nodes next to each other in the named view, so there is no
  // single outermost one and dispatch starts at the element around them.
  const struct {
    const char* name;
    bool named;
    bool inner_has_node; // else two children of a plain root listen
    std::vector<std::string> heard;
  } cases[] = {
      {"no view named", false, true, {"outer"}},
      {"the view's outermost node", true, true, {"inner"}},
      {"two nodes side by side: the element around them", true, false, {"outer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> heard;
    std::vector<KeyContext> contexts;
    auto hear = [&heard](const char* who) {
      // who is copied because the returned handler outlives the call to hear; heard is referenced,
      // as it lives as long as the window does.
      return [&heard, who](const Copy&, Window&, App&) { heard.push_back(who); };
    };
    std::optional<Entity<input_test::Scene>> inner;
    Harness h([&](Window& w, App& cx) -> AnyElement {
      // The inner view is created and named during the first render only; later renders reuse the
      // same entity, so the id given to the window stays valid.
      if (!inner) {
        inner = cx.new_entity<input_test::Scene>(input_test::Scene{[&](Window&, App&) {
          if (c.inner_has_node)
            return AnyElement(
                div().size_full().key_context("Inner").on_action<Copy>(hear("inner")));
          return AnyElement(div()
                                .size_full()
                                .child(div().size(px(10)).on_action<Copy>(hear("left")))
                                .child(div().size(px(10)).on_action<Copy>(hear("right"))));
        }});
        if (c.named)
          w.set_unfocused_dispatch_view(inner->entity_id());
      }
      return AnyElement(
          div().size_full().key_context("Outer").on_action<Copy>(hear("outer")).child(*inner));
    });
    // The view was named while the first frame was being built, so another frame is drawn with the
    // name already set.
    h.redraw();
    (void)bind_keys(h.cx(), {{"ctrl-c", Copy{}, ""}});
    h.window.update([&](Window& w, App& cx) {
      // The action runs once this update has ended, whereas the context stack is read right away.
      // The handler's entry in heard is the first of two; the key press below adds the second.
      w.dispatch_action(Copy{}, cx);
      contexts = w.context_stack();
    });
    EXPECT_EQ(heard, c.heard);
    h.window.simulate_keystrokes("ctrl-c");
    EXPECT_EQ(heard.size(), 2u);
    if (!heard.empty()) {
      EXPECT_EQ(heard.back(), heard.front()) << "a key takes the same way";
    }
    // The inner context is on the path only if the view is named and has a node of its own. In the
    // other two cases Outer is the whole stack, so front and back are the same entry.
    const bool inner_context = c.named && c.inner_has_node;
    ASSERT_EQ(contexts.size(), inner_context ? 2u : 1u);
    EXPECT_TRUE(contexts.front().contains("Outer"));
    EXPECT_EQ(contexts.back().contains("Inner"), inner_context);
  }
}
