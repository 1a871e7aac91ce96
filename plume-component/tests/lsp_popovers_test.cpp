// The code editor's popovers as a user meets them in a kit window, with in-process providers and
// real keys: the completion menu under the caret and its documentation, the code-action menu,
// the hover and diagnostic popovers, and their entities released with the host.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit_window.h"
#include "plume_base/input/diagnostics.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/lsp_providers.h"
#include "plume_component/highlighter/diagnostic_styles.h"
#include "plume_component/input/editor.h"
#include "plume_component/input/overlay.h"
#include "plume_component/input/popovers.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "plume_kit_assets/native_assets.h"
#include "uifw/app.h"
#include "uifw/assets.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

namespace lsp_popovers_test {

namespace popovers_page {

using namespace uifw;
using namespace std::chrono_literals;
namespace st = plume_base::input::state;
namespace protocol = plume_base::input::lsp::protocol;
namespace overlay = plume_component::input::overlay;
using plume_component::input::editor::Editor;
using EditorState = st::InputBaseState<plume_base::input::mode::EditorMode>;

// An item built without `doc` leaves its documentation unset, so a test can mix entries with and
// without a documentation popover in one answer.
protocol::CompletionItem item(std::string label, std::optional<std::string> doc = std::nullopt) {
  protocol::CompletionItem i;
  i.label = std::move(label);
  if (doc)
    i.documentation = *doc;
  return i;
}

// A code editor in a kit window of the given size, focused, with a completion provider.
struct Page {
  // Declared first and so destroyed last: the window and the field's handle go before the app that
  // owns their entities.
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::optional<TestWindow> window;
  // Empty until the window's first draw, because building the state needs a live Window.
  std::optional<Entity<EditorState>> field;
  // Shared with the editor's state, so a test can change `answer` or `delay` later and read back
  // `contexts`, one for each request made.
  std::shared_ptr<plume_base_testing::ScriptedCompletions> completions =
      std::make_shared<plume_base_testing::ScriptedCompletions>();

  // The steps depend on each other. The platform goes in before the library's init, and the theme
  // is fixed to Light so that pixel checks have one known background. Opening the window must draw
  // it once, since that draw creates `field` and the `act` at the end dereferences it.
  explicit Page(Size<Pixels> size = {px(900), px(500)}) {
    install_platform(t.app(), platform);
    plume_component::init(t.app());
    set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
    plume_component::theme::Theme::change(plume_component::theme::ThemeMode::Light, nullptr,
                                          t.app());
    window.emplace(open_root_window(
        t,
        [this](Window& w, App& cx) -> AnyElement {
          // The builder runs again on each redraw; the check keeps one state, with its text, caret
          // and menus, across frames.
          if (!field) {
            st::CodeEditorLayout layout;
            layout.rows = 10;
            field = cx.new_entity<EditorState>(
                [&](Context<EditorState>& c) { return EditorState(w, c, layout); });
          }
          return div().size_full().p(px(8)).child(Editor(*field).height(px(300)));
        },
        size));
    // The provider is set before a test can type, and the focus is what brings typed text and keys
    // to this field.
    act([&](EditorState& s, Window& w, Context<EditorState>& c) {
      s.mode_state.lsp.completion_provider = completions;
      s.focus(w, c);
    });
  }
  // Runs `body` with the state, the window and the state's context together, then lets pending
  // work and redraws finish, so the next line of a test sees the settled result. Inside `body`
  // itself nothing has been redrawn yet.
  template <class F> void act(F&& body) {
    window->update([&](Window& w, App& cx) {
      field->update(cx, [&](EditorState& s, Context<EditorState>& c) { body(s, w, c); });
    });
    window->run_until_parked();
  }
  const EditorState& s() { return field->read(t.app()); }
  // Commits the whole string in one input-method event. "fo" is therefore a single insertion and a
  // single completion request, where two key presses would be two edits.
  void type(std::u16string text) {
    InputMethodEvent e;
    e.commit = std::move(text);
    window->simulate_input_method(e);
    window->run_until_parked();
  }
  // Gives nothing when no element with this id was drawn, which is how the tests check that a
  // popover is open or closed.
  std::optional<Bounds<Pixels>> bounds(const ElementId& id) {
    return window->update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  // Needs a frame in which the caret was laid out, as both the layout and the caret's bounds are
  // dereferenced unchecked.
  Bounds<Pixels> caret() { return *s().last_layout->cursor_bounds; }
  // Null both when the field has no overlay host and when the host holds no language popovers. The
  // pointer leads into the host's own storage, so fetch it again after an update instead of
  // keeping it.
  const overlay::LspOverlays* lsp() {
    const auto* host =
        overlay::overlay_host<plume_base::input::mode::EditorMode>(t.app(), field->entity_id());
    return host && host->lsp ? &*host->lsp : nullptr;
  }
};

TEST(CompletionPopover, TypingOpensTheListUnderTheCaretAndTheKeysDriveIt) {
  Page p;
  protocol::CompletionItem edited = item("forEach", "Runs **once** per item.");
  edited.text_edit = protocol::TextEdit{{{0, 0}, {0, 2}}, "forEach()"};
  p.completions->answer =
      std::vector<protocol::CompletionItem>{item("foo"), item("format"), edited};
  p.type(u"fo");
  ASSERT_EQ(p.completions->contexts.size(), 1u) << "asked once";
  std::optional<Bounds<Pixels>> menu = p.bounds("completion-menu");
  ASSERT_TRUE(menu);
  const Bounds<Pixels> caret = p.caret();
  // The menu starts 4 px left of the caret, and its top lies less than 12 px under the caret's
  // bottom edge.
  EXPECT_NEAR(menu->left().value, caret.left().value - 4, 1.0);
  EXPECT_GT(menu->top().value, caret.bottom().value) << "below the caret's line";
  EXPECT_LT(menu->top().value, caret.bottom().value + 12);

  // The first item is selected as soon as the list opens, so two Downs move from index 0 to index
  // 2, the one item with documentation.
  p.window->simulate_keystrokes("down down");
  p.window->run_until_parked();
  EXPECT_EQ(p.s().value(), "fo") << "Down moved the list, not the caret";
  EXPECT_TRUE(p.bounds("completion-documentation")) << "the third item's documentation";
  p.window->simulate_keystrokes("enter");
  p.window->run_until_parked();
  EXPECT_EQ(p.s().value(), "forEach()");
  // Checks the state's flag as well as the drawn element, since the two could disagree if closing
  // did not cause a redraw.
  EXPECT_FALSE(p.s().mode_state.context_menu.completion_shown);
  EXPECT_FALSE(p.bounds("completion-menu"));

  // Escape closes a new one and leaves the text alone.
  p.type(u"x");
  ASSERT_TRUE(p.bounds("completion-menu"));
  p.window->simulate_keystrokes("escape");
  p.window->run_until_parked();
  EXPECT_FALSE(p.bounds("completion-menu"));
  EXPECT_EQ(p.s().value(), "forEach()x");
}

TEST(CompletionPopover, AnAnswerOpensTheMenuInOneFrame) {
  Page p;
  // The delay runs on the fake clock, so the answer stays pending until the test advances it.
  p.completions->delay = 40ms;
  p.completions->answer = std::vector<protocol::CompletionItem>{item("foo", "The **foo**."),
                                                                item("format")};
  p.type(u"fo");
  ASSERT_FALSE(p.bounds("list")) << "not answered yet";
  auto frames = [&] { return p.window->update([](Window& w, App&) { return w.frames_drawn(); }); };
  // Counted after the frames that typing caused, which leaves the answer's own frame as the single
  // one in the difference.
  const uint64_t before = frames();
  p.t.advance_clock(40ms);
  p.window->run_until_parked();
  EXPECT_TRUE(p.bounds("list"));
  EXPECT_TRUE(p.bounds("completion-documentation"));
  // The menu is updated while the field draws, before the menu draws in that same frame: that
  // frame already shows it, and nothing asks for a second.
  EXPECT_EQ(frames(), before + 1);
}

TEST(CompletionPopover, ANarrowWindowPutsTheDocumentationBelowTheList) {
  // At 560 px there is too little room to put the documentation beside the list, unlike the 900 px
  // default.
  Page p({px(560), px(500)});
  // A lone item is selected on opening, so its documentation shows without a key press.
  p.completions->answer =
      std::vector<protocol::CompletionItem>{item("format", "First line\nsecond line")};
  p.type(u"fo");
  const std::optional<Bounds<Pixels>> list = p.bounds("list");
  const std::optional<Bounds<Pixels>> doc = p.bounds("completion-documentation");
  ASSERT_TRUE(list && doc);
  // One pixel of slack lets the two boxes touch or share an edge.
  EXPECT_GE(doc->top().value, list->bottom().value - 1);
}

TEST(CompletionPopover, AMenuInASidewaysScrolledEditorOpensAtTheCaret) {
  Page p;
  p.completions->answer = std::vector<protocol::CompletionItem>{item("value")};
  p.act([](EditorState& s, Window& w, Context<EditorState>& c) {
    // Without wrapping the long line runs past the right edge, which forces the sideways scroll
    // this test is about.
    s.soft_wrap = false;
    // 300 letters and a space make 301 bytes, so the caret at 301 stands at the line's end. The
    // space separates the "v" typed next from the run of x's.
    s.replace_text_in_ranges({{{0, 0}, std::string(300, 'x') + " "}}, w, c);
    s.set_selected_range({301, 301}, c);
  });
  p.type(u"v");
  // Guards the premise: in an unscrolled editor the position check below would pass without
  // testing anything.
  ASSERT_LT(p.s().scroll_handle.offset().x.value, -100) << "scrolled sideways to the caret";
  const std::optional<Bounds<Pixels>> menu = p.bounds("completion-menu");
  ASSERT_TRUE(menu);
  // At the caret, or pulled left just enough to stay 8 px inside the window; never shifted by the
  // sideways scroll.
  const float at_caret = p.caret().left().value - 4;
  // The second bound is the furthest right the menu may start. A menu 200 px wide, for example,
  // could start no further than 900 - 8 - 200 = 692.
  EXPECT_NEAR(menu->left().value, std::min(at_caret, 900 - 8 - menu->size.width.value), 1.0);
}

TEST(CodeActionPopover, CtrlDotListsTheActionsAndEnterAppliesTheChosenOne) {
  Page p;
  auto a = std::make_shared<plume_base_testing::ScriptedCodeActions>("A");
  // Only the titles are filled in. The provider records what was applied, so an action needs no
  // edit for the test to see which one was chosen.
  a->answer = {{"Add import", {}, {}, {}, {}, {}, {}, {}}, {"Rename", {}, {}, {}, {}, {}, {}, {}}};
  p.act([&](EditorState& s, Window& w, Context<EditorState>& c) {
    s.mode_state.lsp.code_action_providers = {a};
    s.replace_text_in_ranges({{{0, 0}, "let x = 1;"}}, w, c);
  });
  p.window->simulate_keystrokes("ctrl-.");
  p.window->run_until_parked();
  ASSERT_TRUE(p.bounds("code-action-menu"));
  // The first action is selected on opening, so a single Down reaches "Rename".
  p.window->simulate_keystrokes("down enter");
  p.window->run_until_parked();
  ASSERT_EQ(a->applied.size(), 1u);
  EXPECT_EQ(a->applied[0].title, "Rename");
  EXPECT_FALSE(p.bounds("code-action-menu"));
  EXPECT_EQ(p.s().value(), "let x = 1;") << "Enter went to the menu, not the text";

  // With both menus open the completion menu takes the keys.
  p.completions->answer = std::vector<protocol::CompletionItem>{item("one"), item("two")};
  p.window->simulate_keystrokes("ctrl-.");
  p.window->run_until_parked();
  p.type(u"o");
  // Sets the flag by hand, so that both menus count as open whatever typing did to the code-action
  // menu.
  p.act([](EditorState& s, Window&, Context<EditorState>& c) {
    s.mode_state.context_menu.code_action_shown = true;
    c.notify();
  });
  // Escape has to close the completion menu first. The count of applied actions staying at one
  // shows that the other menu ran nothing.
  p.window->simulate_keystrokes("escape");
  p.window->run_until_parked();
  EXPECT_FALSE(p.s().mode_state.context_menu.completion_shown);
  EXPECT_EQ(a->applied.size(), 1u);

  // Ctrl+. with no provider left closes the menu that is open.
  p.window->simulate_keystrokes("ctrl-.");
  p.window->run_until_parked();
  ASSERT_TRUE(p.bounds("code-action-menu"));
  // Removes the provider while its menu is still open, so the next Ctrl+. finds nobody to ask.
  p.act([](EditorState& s, Window&, Context<EditorState>&) {
    s.mode_state.lsp.code_action_providers.clear();
  });
  p.window->simulate_keystrokes("ctrl-.");
  p.window->run_until_parked();
  EXPECT_FALSE(p.bounds("code-action-menu"));
  // The trailing "o" is the one typed above; neither Ctrl+. nor Escape added or removed text.
  EXPECT_EQ(p.s().value(), "let x = 1;o");
}

TEST(HoverPopovers, AHoverShowsBelowTheLineAndADiagnosticInItsColours) {
  Page p;
  auto hover = std::make_shared<plume_base_testing::ScriptedHover>();
  hover->answer = protocol::Hover{
      protocol::MarkupContent{protocol::MarkupKind::Markdown, "**total**: number"}, std::nullopt};
  p.act([&](EditorState& s, Window& w, Context<EditorState>& c) {
    s.mode_state.lsp.hover_provider = hover;
    s.replace_text_in_ranges({{{0, 0}, "let total = 1;\nsum(total);"}}, w, c);
  });
  // Turns a byte offset into a window point. The laid-out position is relative to the field, so
  // the field's origin is added, then 2 px and 6 px to land inside the character and not on its
  // edge. The offset must be laid out, as the result is dereferenced.
  auto point_at = [&](size_t offset) {
    auto spot = p.s().line_and_position_for_offset(offset);
    return Point<Pixels>{p.s().last_bounds->left() + spot->position.x + px(2),
                         p.s().last_bounds->top() + spot->position.y + px(6)};
  };
  // Offset 5 is the "o" of `total` on the first line.
  p.window->simulate_mouse_move(point_at(5));
  p.t.advance_clock(150ms);
  p.window->run_until_parked();
  std::optional<Bounds<Pixels>> shown = p.bounds("hover-popover-content");
  ASSERT_TRUE(shown) << "after 150 ms at rest";
  EXPECT_GE(shown->top().value, point_at(5).y.value) << "below the first line: no room above";
  // Leaving the word and the popover clears it.
  p.window->simulate_mouse_move({px(880), px(480)});
  p.window->run_until_parked();
  EXPECT_FALSE(p.bounds("hover-popover-content"));

  // A diagnostic under the pointer: its popover in the severity's colours.
  p.act([&](EditorState& s, Window&, Context<EditorState>& c) {
    plume_base::input::diagnostics::Diagnostic d;
    d.range = {{1, 4}, {1, 9}};
    d.message = std::make_shared<const std::string>("unused value");
    std::get<st::CodeEditorLayout>(s.layout).diagnostics.extend({d});
    c.notify();
  });
  // With no hover answer, the popover found next can come only from the diagnostic; both kinds are
  // drawn under the same id.
  hover->answer = std::nullopt;
  // The second line starts at offset 15, so 21 is its column 6, within the diagnostic's range. The
  // clock stays still: a diagnostic shows without the 150 ms rest a hover takes.
  p.window->simulate_mouse_move(point_at(21));
  p.window->run_until_parked();
  std::optional<Bounds<Pixels>> popover = p.bounds("hover-popover-content");
  ASSERT_TRUE(popover);
  const Hsla want = plume_component::highlighter::diagnostic_styles::diagnostic_background(
      plume_base::input::diagnostics::Severity::Error, p.t.app());
  // Samples 3 px in from the bottom left corner, to hit the popover's background instead of its
  // border or text.
  const Rgba at = p.window->update([&](Window& w, App&) {
    return w.capture_image().pixel(static_cast<uint32_t>(popover->left().value + 3),
                                   static_cast<uint32_t>(popover->bottom().value - 3));
  });
  const Rgba expected = want.to_rgba();
  EXPECT_NEAR(at.r, expected.r, 0.05);
  EXPECT_NEAR(at.g, expected.g, 0.05);
  EXPECT_NEAR(at.b, expected.b, 0.05);
}

// A symbol near the window's foot: the popover sits above its line, and a click elsewhere in
// the editor dismisses it.
TEST(HoverPopovers, AHoverWithNoRoomBelowShowsAboveAndAClickElsewhereDismissesIt) {
  // Only 200 px high, so the seventh line of the text lies too near the foot for the popover to
  // fit under it.
  Page p({px(900), px(200)});
  auto hover = std::make_shared<plume_base_testing::ScriptedHover>();
  hover->answer = protocol::Hover{
      protocol::MarkupContent{protocol::MarkupKind::Markdown,
                              "**total**: number\n\nThe running sum.\n\nReset on each call."},
      std::nullopt};
  const std::string text = "one\ntwo\nthree\nfour\nfive\nsix\nlet total = 1;";
  p.act([&](EditorState& s, Window& w, Context<EditorState>& c) {
    s.mode_state.lsp.hover_provider = hover;
    s.replace_text_in_ranges({{{0, 0}, text}}, w, c);
  });
  // `total` starts at byte 32, so this is 34, the middle of the word.
  const size_t total = text.find("total") + 2;
  auto point_at = [&](size_t offset) {
    auto spot = p.s().line_and_position_for_offset(offset);
    return Point<Pixels>{p.s().last_bounds->left() + spot->position.x + px(2),
                         p.s().last_bounds->top() + spot->position.y + px(6)};
  };
  p.window->simulate_mouse_move(point_at(total));
  p.t.advance_clock(150ms);
  p.window->run_until_parked();
  std::optional<Bounds<Pixels>> shown = p.bounds("hover-popover-content");
  ASSERT_TRUE(shown);
  // Takes back the 6 px that `point_at` added, which gives the top edge of the symbol's line.
  const Pixels line_top = point_at(total).y - px(6);
  const Pixels line_bottom = line_top + p.s().last_layout->line_height;
  // Checks the premise, that the space under the line is smaller than the popover, before asking
  // where it went.
  ASSERT_LT((px(200) - line_bottom).value, shown->size.height.value) << "no room below";
  EXPECT_LE(shown->bottom().value, line_top.value + 0.5f) << "above the line";

  // Offset 1 is in "one" on the first line. The press is 2 px past that character's left edge, so
  // the caret settles at 1.
  p.window->simulate_click(point_at(1));
  p.window->run_until_parked();
  EXPECT_FALSE(p.bounds("hover-popover-content"));
  EXPECT_EQ(p.s().selections.active().range, (plume_base::ByteRange{1, 1}))
      << "the click still places the caret";
}

TEST(PopoverEntities, DroppingTheHostReleasesTheMenusAndTheirLists) {
  Page p;
  p.completions->answer = std::vector<protocol::CompletionItem>{item("foo")};
  p.type(u"f");
  ASSERT_TRUE(p.lsp());
  // Weak handles let the test watch the entities without keeping them alive; a strong one would
  // make the checks at the end fail by itself.
  const WeakEntity<plume_component::input::popovers::completion_menu::CompletionMenu> menu =
      p.lsp()->completion_menu.downgrade();
  const WeakEntity<plume_component::list::list::ListState> list =
      p.lsp()->completion_menu.read(p.t.app()).list().downgrade();
  const auto actions = p.lsp()->code_action_menu.downgrade();
  p.window->simulate_keystrokes("escape");
  p.window->run_until_parked();
  // Forces one more frame after the menu has closed, so the checks look at the state once a frame
  // without popovers has been drawn.
  p.window->update([](Window& w, App&) { w.refresh(); });
  p.window->run_until_parked();
  EXPECT_FALSE(p.lsp()) << "nothing shows: the host is gone";
  EXPECT_FALSE(menu.upgrade());
  EXPECT_FALSE(list.upgrade());
  EXPECT_FALSE(actions.upgrade());
}

} // namespace popovers_page

} // namespace lsp_popovers_test
