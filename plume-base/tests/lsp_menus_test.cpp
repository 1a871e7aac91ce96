// The code editor's side of completions, inline suggestions, code actions and hover, with
// in-process providers and the framework's clock: what is asked, when, and what the answers
// leave in the editor's state for the popovers to show.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/lsp.h"
#include "plume_base/input/lsp/completions.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_base_testing/lsp_providers.h"

namespace lsp_menus_test {

namespace lsp_menus {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base::ByteRange;
using plume_base_testing::DrawnField;
using plume_base_testing::ScriptedCodeActions;
using plume_base_testing::ScriptedCompletions;
using plume_base_testing::ScriptedHover;
namespace input = plume_base::input;
namespace state = plume_base::input::state;
namespace protocol = plume_base::input::lsp::protocol;
namespace completions = plume_base::input::lsp::completions;

using Code = DrawnField<input::mode::EditorMode>;
using Cx = Code::Cx;

// Only the label is set, so an item built here has neither insert text nor a text edit. That is
// the case in which insertion falls back on the label and replaces the typed prefix with it.
protocol::CompletionItem item(std::string label) {
  protocol::CompletionItem i;
  i.label = std::move(label);
  return i;
}
// The arguments are start line, start character, end line and end character, counted from zero and
// with the end left out: range(0, 4, 0, 6) covers characters 4 and 5 of the first line.
protocol::Range range(uint32_t l0, uint32_t c0, uint32_t l1, uint32_t c1) {
  return {{l0, c0}, {l1, c1}};
}

// An editor with a scripted completion provider installed before any text is set. The test keeps
// the shared pointer, so it can change the answer, delay or error later and the editor's next
// request goes by the change.
struct Completing {
  Code f{state::CodeEditorLayout{}, {px(500), px(200)}};
  std::shared_ptr<ScriptedCompletions> provider = std::make_shared<ScriptedCompletions>();
  Completing() {
    provider->answer = std::vector<protocol::CompletionItem>{item("foo"), item("format")};
    f.act([&](auto& s, Window&, Cx&) { s.mode_state.lsp.completion_provider = provider; });
  }
  const input::lsp::overlay::ContextMenuContent& menu() { return f.s().mode_state.context_menu; }
  // One entry per request, in the order they were made. A request that carried no trigger
  // character shows as "?", so it cannot pass for a typed word.
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const auto& c : provider->contexts)
      out.push_back(c.trigger_character.value_or("?"));
    return out;
  }
};

TEST(CompletionTrigger, TheQueryIsTheWordTypedSinceItsStart) {
  {
    Completing c; // one input covering the word asks once
    // The bar marks the caret and is not part of the text. It stands at offset 8, so the word
    // typed next starts there, and the trigger has to store 8 together with the query.
    c.f.set("let x = |;");
    c.f.type(u"fo");
    EXPECT_EQ(c.asked(), std::vector<std::string>{"fo"});
    EXPECT_EQ(c.provider->contexts[0].trigger_kind,
              protocol::CompletionTriggerKind::TriggerCharacter);
    EXPECT_TRUE(c.menu().completion_shown);
    EXPECT_EQ(c.menu().completion_items->size(), 2u);
    EXPECT_EQ(c.menu().completion_trigger, (std::pair<size_t, std::string>{8, "fo"}));
    c.f.type(u"b"); // continues the word
    EXPECT_EQ(c.asked(), (std::vector<std::string>{"fo", "fob"}));
    c.f.type(u" "); // the trailing space is not part of it
    EXPECT_EQ(c.asked().back(), "fob");
  }
  {
    Completing c; // typing outside the stored word starts a new one
    c.f.set("ab|");
    // The query is "c" and not "abc": the word counts from where typing began, so the letters
    // already in front of the caret stay out of it.
    c.f.type(u"c");
    // The stored word lies at 2 to 3. With the caret at 0 the next letter falls outside it, so the
    // query becomes "x" with start 0 instead of growing to "cx".
    c.f.act([](auto& s, Window&, Cx& cx) { s.set_selected_range({0, 0}, cx); });
    c.f.type(u"x");
    EXPECT_EQ(c.asked(), (std::vector<std::string>{"c", "x"}));
    EXPECT_EQ(c.menu().completion_trigger->first, 0u);
  }
  {
    Completing c; // the provider declines the trigger: nothing is asked
    c.provider->triggers = [](size_t, std::string_view typed) { return typed != " "; };
    c.f.set("|");
    c.f.type(u" ");
    EXPECT_TRUE(c.asked().empty());
  }
}

TEST(CompletionTrigger, EmptyFailedAndUnfocusedAnswersCloseOrLeaveTheMenu) {
  // The three flags set up the provider and the focus. `shown` is the expectation for both the
  // visible flag and the item list, which must be empty exactly when the menu is hidden.
  struct Case {
    const char* name;
    bool empty, fails, blur;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"items", false, false, false, true},
      {"an empty answer", true, false, false, false},
      {"a failure", false, true, false, false},
      {"the field lost the focus", false, false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Completing c;
    // The delay keeps the answer pending after the key is typed, which leaves room to take the
    // focus away before it arrives.
    c.provider->delay = 20ms;
    if (k.empty)
      c.provider->answer = protocol::CompletionList{true, {}};
    if (k.fails)
      c.provider->error = "server gone";
    c.f.set("|");
    c.f.type(u"f");
    if (k.blur) {
      // Moves the focus off the field while the request is in flight. The window then runs until
      // parked, so the change of focus is handled before the clock lets the answer in.
      c.f.window->update([&](Window& w, App&) { c.f.keys.focus(w); });
      c.f.window->run_until_parked();
    }
    c.f.t.advance_clock(20ms);
    EXPECT_EQ(c.menu().completion_shown, k.shown);
    EXPECT_EQ(c.menu().completion_items->empty(), !k.shown);
  }
  // A list marked incomplete counts as its items.
  Completing c;
  c.provider->answer = protocol::CompletionList{true, {item("a")}};
  c.f.set("|");
  c.f.type(u"a");
  EXPECT_TRUE(c.menu().completion_shown);
}

TEST(CompletionInsert, AChosenItemReplacesWhatItsEditSays) {
  struct Case {
    const char* name;
    const char* before; // the caret after the typed prefix
    // Together with the caret taken below, this bounds the typed prefix: 4 to 6 for "va" in "a =
    // va|lue;".
    size_t start;       // where the word began
    protocol::CompletionItem item;
    const char* after;
  };
  protocol::CompletionItem insert = item("log");
  // An explicit insert text goes in at the caret and keeps the prefix, so "lo" and "log" give
  // "lolog", whereas the bare label gives "log".
  insert.insert_text = "log";
  protocol::CompletionItem edit = item("log");
  edit.text_edit = protocol::TextEdit{range(0, 0, 0, 2), "console.log"};
  protocol::CompletionItem both = item("log");
  // The insert range 4 to 6 covers "va", the replace range 4 to 9 covers "value". Taking the
  // insert range would leave the tail behind, as "a = valuelue;".
  both.text_edit = protocol::InsertReplaceEdit{"value", range(0, 4, 0, 6), range(0, 4, 0, 9)};
  protocol::CompletionItem wild = item("x");
  wild.text_edit = protocol::TextEdit{range(0, 3, 7, 99), "!"};
  const std::vector<Case> cases = {
      {"an insert text goes in after the prefix", "lo|", 0, insert, "lolog|"},
      {"a label alone replaces the prefix", "lo|", 0, item("log"), "log|"},
      {"a text edit replaces its range", "lo|", 0, edit, "console.log|"},
      {"an insert-or-replace edit replaces its replace range", "a = va|lue;", 4, both,
       "a = value|;"},
      {"a range past the text is clamped", "abc|", 0, wild, "abc!|"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Completing c;
    c.f.set(k.before);
    const size_t end = c.f.s().selections.active().caret();
    // Calls the insertion directly, without opening the menu, so a request recorded afterwards
    // could only come from the insertion itself.
    c.f.act([&](auto& s, Window& w, Cx& cx) { s.insert_completion(k.item, k.start, end, w, cx); });
    EXPECT_EQ(c.f.marked(), k.after);
    EXPECT_TRUE(c.asked().empty()) << "inserting asks for nothing";
    // A single undo has to bring back the text from before the insertion. If removing the prefix
    // and adding the new text were two history steps, half of the change would remain.
    c.f.undo();
    EXPECT_EQ(c.f.s().value(), plume_base_testing::parse_marked(k.before).text) << "one step";
  }
}

TEST(InlineCompletion, ASuggestionAfterTheDelayIsTabbedInAsOneStep) {
  Completing c;
  // Declining every trigger keeps the completion menu closed, which leaves the inline suggestion
  // as the only thing to react to the typing and to Tab.
  c.provider->triggers = [](size_t, std::string_view) { return false; };
  c.provider->suggestion.answer = std::vector<protocol::InlineCompletionItem>{
      {"(value)", std::nullopt, std::nullopt, std::nullopt}};
  c.f.set("print|");
  c.f.type(u"l");
  // 49 ms and then 1 ms pin the wait to 50 ms: nothing may be there just before, and the
  // suggestion must be there on the mark.
  c.f.t.advance_clock(49ms);
  EXPECT_FALSE(c.f.s().mode_state.inline_completion.text);
  c.f.t.advance_clock(1ms);
  ASSERT_EQ(c.f.s().mode_state.inline_completion.text, std::optional<std::string>("(value)"));
  c.f.press("tab");
  EXPECT_EQ(c.f.marked(), "printl(value)|");
  EXPECT_FALSE(c.f.s().mode_state.inline_completion.text);
  // The accepted suggestion is its own undo step, so the "l" typed before it stays.
  c.f.undo();
  EXPECT_EQ(c.f.s().value(), "printl");

  // A different character drops the suggestion; so does a caret that moved before the answer.
  c.f.set("x|");
  c.f.type(u"y");
  c.f.t.advance_clock(50ms);
  ASSERT_TRUE(c.f.s().mode_state.inline_completion.text);
  c.f.type(u"z");
  EXPECT_FALSE(c.f.s().mode_state.inline_completion.text);
  c.f.press("left");
  c.f.t.advance_clock(50ms);
  EXPECT_FALSE(c.f.s().mode_state.inline_completion.text) << "the caret moved";
  // Without a suggestion Tab indents.
  c.f.set("|x");
  c.f.press("tab");
  EXPECT_EQ(c.f.marked(), "  |x");
}

// An editor with two code action providers, registered as A and then B. Their answers differ in
// title, so a menu entry shows which of them it came from.
struct Acting {
  Code f{state::CodeEditorLayout{}, {px(500), px(200)}};
  std::shared_ptr<ScriptedCodeActions> a = std::make_shared<ScriptedCodeActions>("A");
  std::shared_ptr<ScriptedCodeActions> b = std::make_shared<ScriptedCodeActions>("B");
  Acting() {
    a->answer = {{"Add import", {}, {}, {}, {}, {}, {}, {}},
                 {"Rename", {}, {}, {}, {}, {}, {}, {}}};
    b->answer = {{"Extract", {}, {}, {}, {}, {}, {}, {}}};
    f.act([&](auto& s, Window&, Cx&) { s.mode_state.lsp.code_action_providers = {a, b}; });
    // The brackets mark a selection and are not text. "x" is selected, bytes 4 to 5, and that is
    // the range both providers must receive.
    f.set("let [x|] = 1;");
  }
  // Joins provider id and title in menu order, so one comparison checks the entries, their origin
  // and their order.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto& i : f.s().mode_state.context_menu.code_action_items)
      out.push_back(*i.provider_id + ":" + i.action.title);
    return out;
  }
};

TEST(CodeActions, EveryProviderIsAskedAndTheMenuListsThemInProviderOrder) {
  {
    Acting e; // B answers first; the order stays A, A, B
    e.a->delay = 30ms;
    e.b->delay = 10ms;
    e.f.press("ctrl-.");
    EXPECT_EQ(e.a->ranges, (std::vector<ByteRange>{{4, 5}}));
    EXPECT_EQ(e.b->ranges, (std::vector<ByteRange>{{4, 5}}));
    e.f.t.advance_clock(30ms);
    EXPECT_EQ(e.shown(), (std::vector<std::string>{"A:Add import", "A:Rename", "B:Extract"}));
    EXPECT_TRUE(e.f.s().mode_state.context_menu.code_action_shown);
    // The second item goes back to its provider.
    const auto chosen = e.f.s().mode_state.context_menu.code_action_items[2];
    // The chosen entry is index 2, "B:Extract". Its provider id decides who applies it, so B gets
    // exactly one action and A none.
    e.f.act([&](auto& s, Window& w, Cx& cx) { s.perform_code_action(chosen, w, cx); });
    ASSERT_EQ(e.b->applied.size(), 1u);
    EXPECT_EQ(e.b->applied[0].title, "Extract");
    EXPECT_TRUE(e.a->applied.empty());
  }
  {
    Acting e; // a failing provider adds nothing
    e.a->error = "gone";
    e.f.press("ctrl-.");
    EXPECT_EQ(e.shown(), std::vector<std::string>{"B:Extract"});
  }
  {
    Acting e; // the field lost the focus: no menu
    e.a->delay = e.b->delay = 10ms;
    e.f.press("ctrl-.");
    e.f.window->update([&](Window& w, App&) { e.f.keys.focus(w); });
    e.f.window->run_until_parked();
    e.f.t.advance_clock(10ms);
    EXPECT_FALSE(e.f.s().mode_state.context_menu.code_action_shown);
  }
  {
    Acting e; // a second request cancels the first
    e.a->delay = e.b->delay = 10ms;
    e.f.press("ctrl-.");
    // From here B answers with another title and A with nothing, so any entry left over from the
    // first request would show in the list.
    e.b->answer = {{"Inline", {}, {}, {}, {}, {}, {}, {}}};
    e.a->answer = {};
    e.f.press("ctrl-.");
    e.f.t.advance_clock(10ms);
    EXPECT_EQ(e.shown(), std::vector<std::string>{"B:Inline"});
  }
  {
    Acting e; // without providers Ctrl+. closes an open menu
    e.f.press("ctrl-.");
    ASSERT_TRUE(e.f.s().mode_state.context_menu.code_action_shown);
    // The menu is still open from the first key press. With no provider left to ask, the second
    // press has to close it rather than leave its old entries up.
    e.f.act([](auto& s, Window&, Cx&) { s.mode_state.lsp.code_action_providers.clear(); });
    e.f.press("ctrl-.");
    EXPECT_FALSE(e.f.s().mode_state.context_menu.code_action_shown);
  }
  {
    Acting e; // two providers under one id: the first applies
    auto twin = std::make_shared<ScriptedCodeActions>("A");
    e.f.act([&](auto& s, Window&, Cx&) { s.mode_state.lsp.code_action_providers = {e.a, twin}; });
    // The item carries only the id "A", which both registered providers have, so the order of
    // registration has to settle which one applies it.
    const input::lsp::code_actions::CodeActionItem chosen{{"Twin", {}, {}, {}, {}, {}, {}, {}},
                                                          twin->id()};
    e.f.act([&](auto& s, Window& w, Cx& cx) { s.perform_code_action(chosen, w, cx); });
    EXPECT_EQ(e.a->applied.size(), 1u);
    EXPECT_TRUE(twin->applied.empty());
  }
}

struct Hovering {
  Code f{state::CodeEditorLayout{}, {px(500), px(200)}};
  std::shared_ptr<ScriptedHover> provider = std::make_shared<ScriptedHover>();
  Hovering() {
    // This answer has no range of its own, so the popover has to be anchored to the word under the
    // pointer.
    provider->answer =
        protocol::Hover{protocol::MarkedString{std::nullopt, "a number"}, std::nullopt};
    f.act([&](auto& s, Window&, Cx&) { s.mode_state.lsp.hover_provider = provider; });
    // The offsets used below: "total" is 4 to 9, "sum" is 12 to 15 and "items" is 16 to 21.
    f.set("|let total = sum(items);");
  }
  // Moves the pointer with no button held and runs the work that is ready, without advancing the
  // clock. A request still waiting for its delay therefore stays unsent.
  void move(size_t offset, Modifiers mods = {}) {
    f.window->simulate_input(MouseMoveEvent{f.point_at(offset), std::nullopt, mods, false});
    f.window->run_until_parked();
  }
  const auto& held() { return f.s().mode_state.hover_popover; }
};

TEST(HoverRequests, ThePointerRestingOverASymbolAsksAfter150ms) {
  Hovering h;
  h.move(6);
  h.f.t.advance_clock(100ms);
  h.move(7); // every move restarts the wait while nothing shows
  // 249 ms have passed since the first move but only 149 since the second, so a wait that was not
  // restarted would have asked by now.
  h.f.t.advance_clock(149ms);
  EXPECT_TRUE(h.provider->offsets.empty());
  h.f.t.advance_clock(1ms);
  ASSERT_EQ(h.provider->offsets, std::vector<size_t>{7});
  ASSERT_TRUE(h.held());
  EXPECT_EQ(h.held()->range, (ByteRange{4, 9})) << "the word under the pointer";
  h.move(8); // inside the shown range: nothing asked
  EXPECT_EQ(h.provider->offsets.size(), 1u);

  // The next word is asked at once, and the answer's own range anchors it.
  h.provider->answer =
      protocol::Hover{protocol::MarkedString{std::nullopt, "fn sum"}, range(0, 12, 0, 15)};
  // While a popover shows, moving to another word skips the wait: the request and its answer are
  // complete with no clock advance.
  h.move(13);
  EXPECT_EQ(h.provider->offsets.size(), 2u);
  EXPECT_EQ(h.held()->range, (ByteRange{12, 15}));

  // An answer without a hover removes it; Alt clears it at once.
  h.provider->answer = std::nullopt;
  h.move(18);
  EXPECT_FALSE(h.held());
  h.provider->answer = protocol::Hover{protocol::MarkedString{std::nullopt, "x"}, std::nullopt};
  // Nothing shows any more, so the full 150 ms wait applies again.
  h.move(5);
  h.f.t.advance_clock(150ms);
  ASSERT_TRUE(h.held());
  h.move(5, Modifiers{.alt = true});
  EXPECT_FALSE(h.held());
}

TEST(HoverRequests, NothingIsAskedWhileDraggingASelection) {
  Hovering h;
  h.f.window->simulate_mouse_down(h.f.point_at(1));
  // The move reports the left button as held, which makes it a drag. The 200 ms that follow are
  // longer than the hover wait, so a request would have gone out by then.
  h.f.window->simulate_mouse_move(h.f.point_at(6), MouseButton::Left);
  h.f.t.advance_clock(200ms);
  EXPECT_TRUE(h.provider->offsets.empty());
}

} // namespace lsp_menus

} // namespace lsp_menus_test
