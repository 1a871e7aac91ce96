// A text field's own view as a user meets it: which keys it answers and which it leaves to the
// element around it, the pointer over it, the editor scrollbar, the container's state styles and
// what assistive technology is told about the field.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelmo_test/input_harness.h"
#include "plume_base/input/base.h"
#include "plume_base/input/state.h"
#include "plume_base/theme.h"
#include "plume_base_testing/drawn_field.h"
#include "uifw/elements/div.h"
#include "uifw/scene.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

namespace field_view_test {

namespace field_view_test {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base::input::base::describe_field;
using plume_base::input::base::FieldAccessibility;
using plume_base::input::base::InputBase;
using plume_base_testing::DrawnField;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;

// A window point inside the field's text area.
template <class M> Point<Pixels> inside(DrawnField<M>& f) {
  // last_bounds is set only by a drawn frame, so the field must have been drawn before this is
  // called. The small offset keeps the point off the left and top edges.
  const Bounds<Pixels> b = *f.s().last_bounds;
  return {b.left() + px(20), b.top() + px(5)};
}

// press() returns false when the field consumed the key and true when the key went on to an
// ancestor. In the marked text the brackets enclose the selection and the bar is the caret.
TEST(FieldView, AReadOnlyFieldAnswersCopyAndMotionsAndLeavesEditingKeysToItsAncestor) {
  DrawnField<mode::InputMode> f;
  f.set("[hello|] world");
  f.act([](auto& s, Window&, auto& cx) {
    s.readonly = true;
    // The switch is a plain member write, so notify is what asks for the new frame, and the key
    // listeners change only with that frame.
    cx.notify();
  });
  EXPECT_FALSE(f.press("ctrl-c"));
  EXPECT_EQ(f.clipboard(), "hello");
  // The motion collapses the selection to its right end instead of stepping one character on,
  // hence "hello| world".
  EXPECT_FALSE(f.press("right"));
  EXPECT_EQ(f.marked(), "hello| world");
  // These keys would edit the text or its history. Each has to reach the ancestor, and the value
  // check after the loop shows that none of them changed the text on its way.
  for (const char* key : {"backspace", "ctrl-v", "enter", "ctrl-z"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(f.press(key)) << "went on past the field";
  }
  EXPECT_EQ(f.s().value(), "hello world");

  // Editable again: the next frame brings the editing listeners back.
  f.act([](auto& s, Window&, auto& cx) {
    s.readonly = false;
    cx.notify();
  });
  // The caret still stands after "hello" from the motion above, so one backspace takes the "o" and
  // leaves "hell| world".
  EXPECT_FALSE(f.press("backspace"));
  EXPECT_EQ(f.marked(), "hell| world");
  // A single-line field leaves the vertical motions to its ancestor in any state.
  EXPECT_TRUE(f.press("up"));
}

TEST(FieldView, ThePointerOverTheTextIsAnIBeamUnlessTheFieldIsDisabled) {
  DrawnField<mode::InputMode> line;
  line.set("hello|");
  // The cursor style belongs to the window and depends on what lies under the pointer, so the
  // pointer is moved first. The parameter is generic because the single-line and multi-line fields
  // have different types.
  auto cursor_at = [](auto& f, Point<Pixels> p) {
    f.window->simulate_mouse_move(p);
    return f.window->update([](Window& w, App&) { return w.cursor_style(); });
  };
  EXPECT_EQ(cursor_at(line, inside(line)), CursorStyle::IBeam);
  line.act([](auto& s, Window&, auto& cx) {
    s.disabled = true;
    cx.notify();
  });
  EXPECT_EQ(cursor_at(line, inside(line)), CursorStyle::Arrow);

  // A multi-line field turns it into a crosshair while Alt is held.
  DrawnField<mode::TextareaMode> area;
  area.set("one\ntwo|");
  EXPECT_EQ(cursor_at(area, inside(area)), CursorStyle::IBeam);
  // No mouse move follows the modifier event: the pointer rests where cursor_at left it, so the
  // cursor has to react to the key alone.
  area.window->simulate_input(ModifiersChangedEvent{Modifiers{.alt = true}});
  area.window->run_until_parked();
  EXPECT_EQ(area.window->update([](Window& w, App&) { return w.cursor_style(); }),
            CursorStyle::Crosshair);
  // An empty Modifiers value stands for the release of Alt.
  area.window->simulate_input(ModifiersChangedEvent{Modifiers{}});
  area.window->run_until_parked();
  EXPECT_EQ(area.window->update([](Window& w, App&) { return w.cursor_style(); }),
            CursorStyle::IBeam);
}

TEST(FieldView, ADisabledFieldDrawsItsTextAtHalfAlphaAndTakesNoEdits) {
  DrawnField<mode::InputMode> f;
  f.set("hello|");
  // Takes the largest alpha over all glyph runs of the last scene, so a fainter run, if there is
  // one, does not decide the result.
  auto glyph_alpha = [&] {
    return f.window->update([](Window& w, App&) {
      float a = 0;
      for (const GlyphRun* g : w.scene().primitives<GlyphRun>())
        a = std::max(a, g->color.a);
      return a;
    });
  };
  // Measured before the field is disabled, so the check is a ratio and does not depend on the text
  // colour of the theme.
  const float enabled = glyph_alpha();
  f.act([](auto& s, Window&, auto& cx) {
    s.disabled = true;
    cx.notify();
  });
  EXPECT_FLOAT_EQ(glyph_alpha(), enabled / 2);
  EXPECT_TRUE(f.press("backspace"));
  EXPECT_EQ(f.s().value(), "hello");
}

// A code editor of 100 numbered lines, five rows tall, under a scrollbar always shown.
struct ScrolledEditor : DrawnField<mode::EditorMode> {
  // Static because its result is an argument to the base constructor, which runs before this
  // object's own part exists.
  static state::LayoutMode layout() {
    state::CodeEditorLayout l;
    l.rows = 10;
    return l;
  }
  ScrolledEditor() : DrawnField<mode::EditorMode>(layout(), {px(400), px(300)}) {
    // The theme is global to this test's app. thumb() looks for painted quads without hovering
    // first, so the bar must be drawn at rest.
    plume_base::theme::Theme::global_mut(t.app()).scrollbar_show_mode = 2;
    std::string text;
    for (int i = 0; i < 100; ++i)
      text += "line " + std::to_string(i) + "\n";
    set(text + "|");
    // The text was set with the caret behind the last newline. Resetting the offset makes the
    // tests start from the top, which the drag test asserts through first_line().
    act([](auto& s, Window&, auto& cx) {
      s.scroll_handle.set_offset({});
      cx.notify();
    });
  }
  // The thumb: the topmost drawn quad right of the text, in the bar's strip.
  std::optional<Bounds<Pixels>> thumb() {
    // Pending frames are drawn first, otherwise the viewport and the scene could still show the
    // state before a scroll.
    window->run_until_parked();
    const Bounds<Pixels> b = s().scroll_geometry->viewport;
    return window->update([&](Window& w, App&) -> std::optional<Bounds<Pixels>> {
      std::optional<Bounds<Pixels>> found;
      // Later quads are painted over earlier ones, so the last match wins. The height test rules
      // out anything as tall as the viewport, such as a full-height track. With a right edge at
      // 390, only quads starting beyond 374 count.
      for (const Quad* q : w.scene().primitives<Quad>())
        if (q->background.solid.a > 0 && q->bounds.left() > b.right() - px(16) &&
            q->bounds.size.height < b.size.height && q->bounds.size.width < px(16))
          found = q->bounds;
      return found;
    });
  }
  // Index of the first line laid out in the last frame, so it follows a scroll only after that
  // frame is drawn.
  size_t first_line() { return s().last_layout->lines.front(); }
};

TEST(FieldView, DraggingTheThumbScrollsTheEditorAndTheWheelMovesTheThumb) {
  ScrolledEditor e;
  ASSERT_EQ(e.first_line(), 0u);
  std::optional<Bounds<Pixels>> thumb = e.thumb();
  ASSERT_TRUE(thumb);
  // Grabbing the centre and moving 60 pixels should carry the top edge down by the same 60, which
  // is checked below within one pixel.
  const Point<Pixels> grab = thumb->center();
  e.window->simulate_mouse_down(grab);
  e.window->simulate_mouse_move(grab + Point<Pixels>{px(0), px(60)}, MouseButton::Left);
  e.window->simulate_mouse_up(grab + Point<Pixels>{px(0), px(60)});
  e.window->run_until_parked();
  // The offset moves the content, so it turns negative as the view goes down.
  EXPECT_LT(e.s().scroll_handle.offset().y, px(0));
  EXPECT_GT(e.first_line(), 10u) << "the next frame draws lines further down";
  std::optional<Bounds<Pixels>> dragged = e.thumb();
  ASSERT_TRUE(dragged);
  EXPECT_NEAR(dragged->top().value, thumb->top().value + 60, 1.0);

  // The wheel over the text moves the thumb back up.
  e.window->simulate_scroll_wheel(inside(e), ScrollDelta::of_pixels({px(0), px(200)}));
  e.window->run_until_parked();
  std::optional<Bounds<Pixels>> wheeled = e.thumb();
  ASSERT_TRUE(wheeled);
  // The thumb must end strictly between the dragged and the starting position: the wheel step
  // undoes part of the drag but does not reach the top.
  EXPECT_LT(wheeled->top(), dragged->top());
  EXPECT_GT(wheeled->top(), thumb->top());
}

TEST(FieldView, AScrollbarShowsOnlyOverContentTallerThanTheField) {
  DrawnField<mode::TextareaMode> area;
  plume_base::theme::Theme::global_mut(area.t.app()).scrollbar_show_mode = 2;
  area.set("one\ntwo|");
  // Counts painted quads in the strip at the right edge. Unlike ScrolledEditor::thumb() it has no
  // height test, so a full-height track would count too, and zero means that no part of the bar is
  // drawn.
  auto bar_quads = [&] {
    const Bounds<Pixels> b = area.s().scroll_geometry->viewport;
    return area.window->update([&](Window& w, App&) {
      size_t n = 0;
      for (const Quad* q : w.scene().primitives<Quad>())
        n += q->background.solid.a > 0 && q->bounds.left() > b.right() - px(16) &&
             q->bounds.size.width < px(16);
      return n;
    });
  };
  EXPECT_EQ(bar_quads(), 0u) << "two lines fit in five rows";
  area.set("1\n2\n3\n4\n5\n6\n7\n8\n9|");
  EXPECT_GT(bar_quads(), 0u);
}

// A field in its container with the records the container gives assistive technology.
struct DescribedField {
  // The root view of the window. It wraps the field in the container "frame", and that id is how
  // node() finds the record again.
  struct Page {
    Entity<state::InputBaseState<mode::InputMode>> field;
    FieldAccessibility accessibility;
    AnyElement render(Window& window, Context<Page>& cx) {
      return describe_field(InputBase("frame"), field, accessibility, window, cx)
          .w(px(300))
          .child(field);
    }
  };
  using State = state::InputBaseState<mode::InputMode>;

  // Members are destroyed in reverse order, so the app outlives the window and the entities. Those
  // are optional because they can only be made inside or after the open_window callback.
  TestApp t;
  std::optional<Entity<State>> field;
  std::optional<Entity<Page>> page;
  std::optional<TestWindow> window;

  DescribedField(FieldAccessibility a, std::string text, bool masked, bool readonly) {
    WindowHandle h =
        t.app().open_window(WindowOptions{{px(400), px(100)}, "a11y"}, [&](Window& w, App& cx) {
          field = cx.new_entity<State>([&](Context<State>& c) { return State(w, c); });
          page = cx.new_entity<Page>(Page{*field, a});
          return *page;
        });
    window.emplace(t, h);
    window->update([&](Window& w, App& cx) {
      // Switched on before the frame that run_until_parked draws, so that this frame carries the
      // nodes the tests read.
      w.set_accessibility_active(true);
      field->update(cx, [&](State& s, Context<State>& c) {
        s.set_placeholder("Name", c);
        // The field starts empty, so replacing the range 0 to 0 inserts the whole text.
        s.replace_text_in_ranges({{{0, 0}, text}}, w, c);
        s.masked = masked;
        s.readonly = readonly;
      });
    });
    window->run_until_parked();
  }
  // Compares only the last part of the global id, whatever surrounds the container. Without a
  // match it returns a default node that has no id, and set_value() relies on there being one.
  AccessibilityNode node() {
    return window->update([](Window& w, App&) {
      for (const AccessibilityNode& n : w.accessibility_nodes())
        if (n.id && n.id->path.back() == ElementId("frame"))
          return n;
      return AccessibilityNode{};
    });
  }
  // Returns whether the window carried out the action. The wait afterwards lets a new frame
  // publish the changed value before node() is read again.
  bool set_value(const std::string& v) {
    const GlobalElementId id = *node().id;
    const bool ran = window->update([&](Window& w, App& cx) {
      return w.perform_accessibility_action(id, AccessibilityAction::SetValue, v, cx);
    });
    window->run_until_parked();
    return ran;
  }
};

TEST(FieldView, TheContainerTellsRoleLabelPlaceholderAndValueButNeverASecretsText) {
  struct Case {
    const char* name;
    std::optional<std::string> content_type;
    bool masked;
    Role role;
    std::optional<std::string> value;
  };
  // Either condition alone withholds the value: the content type also changes the role, while
  // masking leaves it a plain text input. An empty optional means no value is told at all, not an
  // empty string.
  const Case cases[] = {
      {"plain", std::nullopt, false, Role::TextInput, "secret word"},
      {"password", "password", false, Role::PasswordInput, std::nullopt},
      {"masked", std::nullopt, true, Role::TextInput, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescribedField f({c.content_type, std::nullopt, "login.name", {}}, "secret word", c.masked,
                     false);
    const AccessibilityNode n = f.node();
    EXPECT_EQ(n.role, c.role);
    EXPECT_EQ(n.label, "Name") << "the placeholder stands for a missing label";
    EXPECT_EQ(n.placeholder, "Name");
    EXPECT_EQ(n.identifier, "login.name");
    EXPECT_EQ(n.text_value, c.value);
    EXPECT_TRUE(n.actions.focus);
  }
}

TEST(FieldView, SetValueReplacesTheTextAndAReadOnlyFieldOffersNone) {
  DescribedField editable({}, "old", false, false);
  EXPECT_TRUE(editable.set_value("new text"));
  EXPECT_EQ(editable.field->read(editable.t.app()).value(), "new text");
  EXPECT_EQ(editable.node().text_value, "new text");

  DescribedField readonly({}, "kept", false, true);
  EXPECT_FALSE(readonly.node().actions.set_value);
  // The action is refused when it is performed, not merely left out of the offered ones, and the
  // stored text stays as it was.
  EXPECT_FALSE(readonly.set_value("lost"));
  EXPECT_EQ(readonly.field->read(readonly.t.app()).value(), "kept");
}

// The container's style: state styles only while their switch is on, the second winning, and
// the role its override gives.
TEST(FieldView, TheContainerMergesItsStateStylesOnlyWhileSwitchedOn) {
  struct Case {
    bool first, second;
    uint32_t border, background;
  };
  // In the last row both switches are on: the second style's blue border beats the first one's
  // green, and its grey replaces the white background. In the middle row the first style sets only
  // the border, so the base background remains.
  const Case cases[] = {{false, false, 0xFF0000, 0xFFFFFF},
                        {true, false, 0x00FF00, 0xFFFFFF},
                        {true, true, 0x0000FF, 0x808080}};
  for (const Case& c : cases) {
    input_test::Harness h([&](Window&, App&) -> AnyElement {
      InputBase base("frame");
      base.w(px(100)).h(px(40)).border_1().border_color(rgb(0xFF0000)).bg(rgb(0xFFFFFF));
      base.styles([](StyleBuilder s) { return s.border_color(rgb(0x00FF00)); });
      base.input_styles.second =
          StyleBuilder().border_color(rgb(0x0000FF)).bg(rgb(0x808080)).style();
      base.first_state = c.first;
      base.second_state = c.second;
      return div().size_full().bg(rgb(0xFFFFFF)).child(std::move(base));
    });
    // With a 100 by 40 box at the origin and a one pixel border, (0, 20) lies on the left border
    // and (50, 20) in the middle. The mask below drops the alpha byte, so 0xFFFF0000 compares as
    // 0xFF0000.
    auto at = [&](uint32_t x, uint32_t y) {
      return h.window.update([&](Window& w, App&) { return w.capture_image().argb(x, y); });
    };
    EXPECT_EQ(at(0, 20) & 0xFFFFFF, c.border);
    EXPECT_EQ(at(50, 20) & 0xFFFFFF, c.background);
  }
  // Unset: a text input; none: the container's own, here none.
  input_test::Harness roles([&](Window&, App&) -> AnyElement {
    InputBase none("none");
    none.role = RoleOverride::none();
    return div().child(InputBase("unset")).child(std::move(none));
  });
  auto nodes = roles.window.update([](Window& w, App&) { return w.accessibility_nodes(); });
  ASSERT_EQ(nodes.size(), 1u) << "the container without a role tells nothing";
  EXPECT_EQ(nodes[0].id->path.back(), ElementId("unset"));
  EXPECT_EQ(nodes[0].role, Role::TextInput);
}

} // namespace field_view_test

} // namespace field_view_test
