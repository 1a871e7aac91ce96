// Selecting text in a kit window as a user does: presses, drags, double and triple clicks, the
// wheel and Ctrl+C with the mouse; long presses, double taps and handle drags on a touch screen;
// over test participants drawn in the window's root, with kit buttons and dialogs beside them.
#include "kit_window.h"
#include "plume_base/global_state.h"
#include "plume_base/text_selection.h"
#include "plume_base_testing/selection_participant.h"
#include "plume_component/button/button.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/canvas.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"

#include <gtest/gtest.h>

namespace {

using namespace uifw;
using namespace plume_base::text_selection;
using plume_base::touch_selection::SelectionEdge;
using plume_base::touch_selection::TouchSelectionSnapshot;
using plume_base_testing::TestParticipant;
using plume_component::button::button::Button;

constexpr Duration kLongPress = std::chrono::milliseconds(600);

// Participants in a column of a kit window, each `width` wide, with what a test adds below them.
struct SelectionWindow {
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::optional<TestWindow> window;
  std::vector<Entity<TestParticipant>> parts;
  // Draws more into the column after the participants.
  std::function<void(Div&, Window&, App&)> extra;
  // Wraps the participants (a scrolling container, say).
  std::function<AnyElement(Div)> wrap;

  explicit SelectionWindow(std::vector<std::vector<std::string>> paragraphs,
                           std::function<void(SelectionWindow&)> configure = {},
                           Size<Pixels> size = {px(600), px(400)}) {
    install_platform(t.app(), platform);
    plume_component::init(t.app());
    uifw::set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
    for (auto& texts : paragraphs)
      parts.push_back(t.app().new_entity<TestParticipant>(
          [&](Context<TestParticipant>& c) { return TestParticipant(texts, c); }));
    if (configure)
      configure(*this);
    window.emplace(open_root_window(
        t,
        [this](Window& w, App& cx) -> AnyElement {
          // Room above and beside the text for the handles' knobs.
          Div column = div().flex_col().size_full().pt(px(40)).pl(px(20));
          Div texts = div().flex_col();
          for (const Entity<TestParticipant>& part : parts)
            texts.child(part);
          if (wrap)
            column.child(wrap(std::move(texts)));
          else
            column.child(std::move(texts));
          if (extra)
            extra(column, w, cx);
          return column;
        },
        size));
  }

  App& cx() { return t.app(); }
  const TestParticipant& part(std::size_t i) { return parts.at(i).read(cx()); }
  const TextSelectionRun& run(std::size_t i, std::size_t p) {
    return part(i).handle.state().read(cx()).runs.at(p);
  }
  // A window point on the left half of byte `index` of paragraph `p` of participant `i`.
  Point<Pixels> at(std::size_t i, std::size_t p = 0, std::size_t index = 0) {
    const TextSelectionRun& r = run(i, p);
    const Point<Pixels> caret = *r.layout.position_for_index(index);
    return {caret.x + px(1), caret.y + r.layout.line_height() * 0.5f};
  }
  // Just past the end of paragraph `p` of participant `i`, still over the participant.
  Point<Pixels> after(std::size_t i, std::size_t p = 0) {
    const TextSelectionRun& r = run(i, p);
    const Point<Pixels> caret = *r.layout.position_for_index(r.text->size());
    return {caret.x + px(4), caret.y + r.layout.line_height() * 0.5f};
  }
  // The middle of the character at byte `index` of paragraph `p` of participant `i`: on a space
  // only the highlight or the background shows.
  Point<Pixels> middle_of(std::size_t i, std::size_t p, std::size_t index) {
    const TextSelectionRun& r = run(i, p);
    const Point<Pixels> left = *r.layout.position_for_index(index);
    const Point<Pixels> right = *r.layout.position_for_index(index + 1);
    return {(left.x + right.x) * 0.5f, left.y + r.layout.line_height() * 0.5f};
  }
  std::string highlighted(std::size_t i) { return part(i).highlighted_text(); }
  std::vector<std::string> all_highlighted() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < parts.size(); ++i)
      texts.push_back(highlighted(i));
    return texts;
  }
  Entity<WindowSelectionState> state() {
    return window->update(
        [](Window& w, App& cx) { return *WindowSelectionState::existing(w.window_id(), cx); });
  }
  const WindowSelectionState& read_state() { return state().read(cx()); }
  std::optional<TouchSelectionSnapshot> touch() {
    return window->update([](Window& w, App& cx) { return TextSelection::touch_selection(w, cx); });
  }

  // Mouse presses: `clicks` presses and releases in a row, the last one left held when asked.
  void click(Point<Pixels> p, uint32_t clicks = 1, Modifiers mods = {}, bool hold = false) {
    window->simulate_mouse_move(p);
    for (uint32_t n = 1; n <= clicks; ++n) {
      window->simulate_mouse_down(p, MouseButton::Left, mods, n);
      if (n < clicks || !hold)
        window->simulate_mouse_up(p, MouseButton::Left, mods);
    }
  }
  void drag(Point<Pixels> from, Point<Pixels> to) {
    click(from, 1, {}, true);
    window->simulate_mouse_move(to, MouseButton::Left);
    window->simulate_mouse_up(to);
  }
  // A finger: touches (the pointer follows it, as the platform's own pointer does), moves, lifts.
  void touch_down(Point<Pixels> p) {
    window->simulate_mouse_move(p);
    window->simulate_touch(TouchPoint::State::Pressed, p);
  }
  void touch_move(Point<Pixels> p) {
    window->simulate_mouse_move(p);
    window->simulate_touch(TouchPoint::State::Moved, p);
  }
  void touch_up(Point<Pixels> p) { window->simulate_touch(TouchPoint::State::Released, p); }
  void long_press(Point<Pixels> p) {
    touch_down(p);
    t.advance_clock(kLongPress);
    window->run_until_parked();
  }
  // A double tap: the touches, and the presses the platform makes of them.
  void double_tap(Point<Pixels> p) {
    touch_down(p);
    touch_up(p);
    click(p, 2);
  }
  Rgba pixel(Point<Pixels> at) {
    Image image = window->update([](Window& w, App&) { return w.capture_image(); });
    return image.pixel(static_cast<uint32_t>(at.x.value), static_cast<uint32_t>(at.y.value));
  }
};

// Where to move a handle grabbed at `grab` so that its caret's centre comes to `target`.
Point<Pixels> handle_pointer(Bounds<Pixels> caret, Point<Pixels> grab, Point<Pixels> target) {
  const Point<Pixels> centre = caret.center();
  return {target.x - (centre.x - grab.x), target.y - (centre.y - grab.y)};
}

// A point on the knob below an end caret.
Point<Pixels> end_knob(Bounds<Pixels> caret) {
  return {caret.left(), caret.bottom() + px(5)};
}

// Drawn with the test participants' translucent blue highlight (or a handle's opaque blue).
bool highlighted_pixel(const Rgba& c) {
  return c.b - c.r > 0.08f;
}

// ---- The mouse

TEST(WindowSelection, ADragAcrossThreeParagraphsHighlightsThemAndCtrlCCopiesTheText) {
  SelectionWindow sw({{"alpha one"}, {"beta two"}, {"gamma three"}, {"delta four"}});
  // The spaces inside the paragraphs: background before, highlight after.
  const auto space = [&](std::size_t i) {
    return sw.middle_of(i, 0, sw.run(i, 0).text->find(' '));
  };
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_FALSE(highlighted_pixel(sw.pixel(space(i)))) << i;

  sw.click(sw.at(0), 1, {}, true);
  sw.window->simulate_mouse_move(sw.at(1, 0, 3), MouseButton::Left);
  sw.window->simulate_mouse_move(sw.after(2), MouseButton::Left);
  EXPECT_TRUE(sw.read_state().dragging);
  sw.window->simulate_mouse_up(sw.after(2));
  EXPECT_FALSE(sw.read_state().dragging);

  EXPECT_EQ(sw.all_highlighted(),
            (std::vector<std::string>{"alpha one", "beta two", "gamma three", ""}));
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(highlighted_pixel(sw.pixel(space(i)))) << i;
  EXPECT_FALSE(highlighted_pixel(sw.pixel(space(3))));

  sw.window->simulate_keystrokes("ctrl-c");
  ASSERT_TRUE(sw.platform->clipboard.has_value());
  EXPECT_EQ(sw.platform->clipboard->text, "alpha one\nbeta two\ngamma three");
}

TEST(WindowSelection, DoubleAndTripleClicksSelectAWordAndALineAndShiftClickExtends) {
  SelectionWindow sw({{"alpha beta gamma"}, {"delta epsilon"}});
  // The highlight marks the selected characters only: the spaces around a selected word stay
  // background until the whole line is selected.
  const auto spaces_highlighted = [&] {
    return std::pair{highlighted_pixel(sw.pixel(sw.middle_of(0, 0, 5))),
                     highlighted_pixel(sw.pixel(sw.middle_of(0, 0, 10)))};
  };
  sw.click(sw.at(0, 0, 7), 2);
  EXPECT_EQ(sw.highlighted(0), "beta");
  EXPECT_EQ(spaces_highlighted(), std::pair(false, false));
  sw.click(sw.at(0, 0, 7), 3);
  EXPECT_EQ(sw.highlighted(0), "alpha beta gamma");
  EXPECT_EQ(spaces_highlighted(), std::pair(true, true));

  sw.click(sw.at(0, 0, 6));
  sw.click(sw.at(1, 0, 5), 1, Modifiers{.shift = true});
  EXPECT_EQ(sw.all_highlighted(), (std::vector<std::string>{"beta gamma", "delta"}));
}

TEST(WindowSelection, ARightPressNeitherClearsNorStartsButItsReleaseEndsADrag) {
  SelectionWindow sw({{"alpha one"}, {"beta two"}});
  sw.drag(sw.at(0), sw.after(0));
  const int clears = sw.part(0).clear_hook_calls;
  sw.window->simulate_mouse_down(sw.at(1), MouseButton::Right);
  sw.window->simulate_mouse_up(sw.at(1), MouseButton::Right);
  EXPECT_EQ(sw.highlighted(0), "alpha one");
  EXPECT_EQ(sw.part(0).clear_hook_calls, clears);

  sw.click(sw.at(0), 1, {}, true);
  sw.window->simulate_mouse_move(sw.at(1, 0, 4), MouseButton::Left);
  ASSERT_TRUE(sw.read_state().dragging);
  sw.window->simulate_mouse_up(sw.at(1, 0, 4), MouseButton::Right);
  EXPECT_FALSE(sw.read_state().dragging);
  EXPECT_EQ(sw.all_highlighted(), (std::vector<std::string>{"alpha one", "beta"}));
}

TEST(WindowSelection, AKitButtonOverTextClaimsItsPressesSoNoSelectionStartsThere) {
  int clicks = 0;
  SelectionWindow sw(
      {{"alpha one", "alpha two"}, {"beta two three four"}}, [&](SelectionWindow& w) {
        w.wrap = [&](Div texts) {
          return AnyElement(div()
                                .relative()
                                .child(std::move(texts))
                                .child(div().absolute().left(px(0)).top(px(0)).child(
                                    Button("over").label("Push").on_click(
                                        [&](const ClickEvent&, Window&, App&) { ++clicks; }))));
        };
      });
  const Point<Pixels> on_button = sw.window->center_of("over");
  ASSERT_TRUE(sw.run(0, 0).bounds.contains(on_button)) << "the button lies over text";
  sw.drag(sw.at(1), sw.after(1));
  ASSERT_EQ(sw.highlighted(1), "beta two three four");

  // The press clears the old selection before the button sees it, and starts none.
  sw.click(on_button, 1, {}, true);
  sw.window->simulate_mouse_move(sw.after(1), MouseButton::Left);
  sw.window->simulate_mouse_up(sw.after(1));
  EXPECT_EQ(sw.all_highlighted(), (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(sw.read_state().anchor.has_value());

  // Without the claim the double click would select the word under the button.
  sw.click(on_button, 2);
  EXPECT_EQ(sw.all_highlighted(), (std::vector<std::string>{"", ""}));
  EXPECT_GE(clicks, 1);
}

TEST(WindowSelection, ASecondLeftPressWhileTheFirstIsHeldDoesNotClearAgain) {
  SelectionWindow sw({{"alpha one"}, {"beta two"}});
  sw.click(sw.at(0), 1, {}, true);
  sw.window->simulate_mouse_move(sw.after(1), MouseButton::Left);
  const int clears = sw.part(0).clear_hook_calls;
  sw.window->simulate_mouse_down(sw.after(1), MouseButton::Left);
  EXPECT_EQ(sw.part(0).clear_hook_calls, clears);
  EXPECT_EQ(sw.all_highlighted(), (std::vector<std::string>{"alpha one", "beta two"}));
  sw.window->simulate_mouse_up(sw.after(1));
  EXPECT_FALSE(sw.read_state().pointer_down);
}

TEST(WindowSelection, EveryMoveOfADragIsAStepEvenOnePixel) {
  SelectionWindow sw({{"alpha one"}});
  const Point<Pixels> from = sw.at(0, 0, 2);
  sw.click(from, 1, {}, true);
  const Point<Pixels> before = sw.read_state().focus->position;
  sw.window->simulate_mouse_move({from.x + px(1), from.y}, MouseButton::Left);
  EXPECT_EQ(sw.read_state().focus->position.x, before.x + px(1));
  sw.window->simulate_mouse_up(from);
}

TEST(WindowSelection, TheWheelDuringADragExtendsToWhatScrollsUnderTheStillPointer) {
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 12; ++i)
    many.push_back({"line " + std::to_string(i)});
  SelectionWindow sw(many, [](SelectionWindow& w) {
    w.wrap = [](Div texts) {
      return AnyElement(
          div().id("scroller").h(px(120)).overflow_y_scroll().child(std::move(texts)));
    };
  });
  const Point<Pixels> pointer = sw.after(2);
  sw.click(sw.at(0), 1, {}, true);
  sw.window->simulate_mouse_move(pointer, MouseButton::Left);
  ASSERT_EQ(sw.highlighted(2), "line 2");
  ASSERT_EQ(sw.highlighted(3), "");
  sw.window->simulate_scroll_wheel(pointer, ScrollDelta::of_pixels({px(0), px(-60)}));
  // Later lines scrolled under the pointer: the selection reaches them.
  EXPECT_EQ(sw.highlighted(3), "line 3");
  EXPECT_EQ(sw.highlighted(4), "line 4");
  sw.window->simulate_mouse_up(pointer);
}

TEST(WindowSelection, AnOpenDialogConfinesSelectingAndClearsTheSelectionBehindIt) {
  SelectionWindow sw({{"alpha one"}, {"beta two"}});
  sw.drag(sw.at(0), sw.after(0));
  ASSERT_EQ(sw.highlighted(0), "alpha one");
  const int clears = sw.part(0).clear_hook_calls;
  sw.window->update([](Window& w, App& cx) {
    plume_component::window_ext::WindowExt::open_dialog(
        w, cx, [](plume_component::dialog::dialog::Dialog d, Window&, App&) { return d; });
  });
  sw.window->run_until_parked();
  EXPECT_EQ(sw.highlighted(0), "");
  EXPECT_GT(sw.part(0).clear_hook_calls, clears);

  // The text behind the dialog lies beside it: it is hit, but out of the dialog's scope.
  const Entity<WindowSelectionState> state = sw.state();
  const Point<Pixels> from = sw.at(1), to = sw.after(1);
  sw.window->update([&](Window& w, App& cx) {
    state.update(cx, [&](WindowSelectionState& s, Context<WindowSelectionState>& scx) {
      s.begin_impl(from, false, w, scx);
      s.update_in_window(w, scx, to);
      s.end(scx);
    });
  });
  sw.window->run_until_parked();
  EXPECT_EQ(sw.all_highlighted(), (std::vector<std::string>{"", ""}));
}

TEST(WindowSelection, AWindowOfNoSizeDrawsTheLayerAndTakesInputWithoutHarm) {
  SelectionWindow sw({{"alpha"}}, {}, {px(0), px(0)});
  sw.window->simulate_mouse_down({px(0), px(0)});
  sw.window->simulate_mouse_move({px(3), px(3)}, MouseButton::Left);
  sw.window->simulate_mouse_up({px(3), px(3)});
  sw.window->simulate_scroll_wheel({px(1), px(1)}, ScrollDelta::of_pixels({px(0), px(-5)}));
  EXPECT_EQ(sw.highlighted(0), "");
}

// ---- Touch

// The touch overlay's stand-in: observes the touch interface, draws its edit menu as a box above
// the selection and registers the box, as the kit's overlay does.
struct TouchOverlay {
  int notifications = 0;
  std::optional<Bounds<Pixels>> menu;
  std::optional<Subscription> observation;
};

void add_touch_overlay(SelectionWindow& sw, std::shared_ptr<TouchOverlay> overlay) {
  sw.extra = [overlay](Div& column, Window& w, App& cx) {
    if (!overlay->observation)
      overlay->observation.emplace(TextSelection::observe_touch_selection(
          w, cx, [o = overlay.get()](App&) { ++o->notifications; }));
    column.child(
        canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
               [overlay](Bounds<Pixels>, int, Window& win, App& app) {
                 overlay->menu.reset();
                 std::optional<TouchSelectionSnapshot> s = TextSelection::touch_selection(win, app);
                 if (!s || !s->edit_menu_shown || !s->bounds())
                   return;
                 const Bounds<Pixels> b = *s->bounds();
                 overlay->menu = Bounds<Pixels>{{b.left(), b.top() - px(40)}, {px(120), px(30)}};
                 win.paint_quad(Quad{*overlay->menu, {}, Fill(hsla(0, 0, 0.2f, 1)), {}, {}});
                 TextSelection::register_touch_ui(*overlay->menu, win, app);
               })
            .absolute()
            .size_full());
  };
}

TEST(WindowSelection, ADoubleTapSelectsAWordWithHandlesAndMenuButADoubleClickShowsNone) {
  auto overlay = std::make_shared<TouchOverlay>();
  SelectionWindow sw({{"alpha beta gamma"}},
                     [&](SelectionWindow& w) { add_touch_overlay(w, overlay); });
  sw.click(sw.at(0, 0, 7), 2);
  EXPECT_EQ(sw.highlighted(0), "beta");
  EXPECT_FALSE(sw.touch().has_value());

  const int before = overlay->notifications;
  sw.double_tap(sw.at(0, 0, 12));
  EXPECT_EQ(sw.highlighted(0), "gamma");
  std::optional<TouchSelectionSnapshot> shown = sw.touch();
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->edit_menu_shown && shown->start_visible && shown->end_visible);
  EXPECT_GT(overlay->notifications, before);
  EXPECT_TRUE(overlay->menu.has_value());
  EXPECT_EQ(sw.read_state().touch_handles_of(sw.part(0).handle.state().entity_id()).size(), 2u);

  // More than a second after the touch, a double click is the mouse's again.
  sw.t.advance_clock(std::chrono::seconds(2));
  sw.click(sw.at(0, 0, 1), 2);
  EXPECT_EQ(sw.highlighted(0), "alpha");
  EXPECT_FALSE(sw.touch().has_value());
}

TEST(WindowSelection, ALongPressSelectsAWordOnTextOnlyAndMovingExtendsIt) {
  SelectionWindow sw({{"alpha beta gamma"}}, [](SelectionWindow& w) {
    w.extra = [](Div& column, Window&, App&) { column.child(div().id("empty").h(px(100))); };
  });
  // On empty space: nothing is claimed or stopped, so others may take the gesture.
  const Point<Pixels> empty = sw.window->update(
      [](Window& w, App&) { return w.element_bounds_by_id(ElementId("empty"))->center(); });
  sw.window->simulate_mouse_move(empty);
  EXPECT_FALSE(sw.window->simulate_input(LongPressEvent{empty, empty, GesturePhase::Began}));
  EXPECT_FALSE(sw.window->update([](Window& w, App&) { return w.long_press_owner(); }));
  sw.long_press(empty);
  sw.touch_up(empty);
  EXPECT_EQ(sw.highlighted(0), "");
  EXPECT_FALSE(sw.read_state().touch_ui_active);

  sw.long_press(sw.at(0, 0, 7));
  EXPECT_EQ(sw.highlighted(0), "beta");
  sw.touch_move(sw.after(0));
  EXPECT_EQ(sw.highlighted(0), "beta gamma");
  EXPECT_FALSE(sw.touch().has_value()) << "handles come on release";
  sw.touch_up(sw.after(0));
  ASSERT_TRUE(sw.touch().has_value());
  EXPECT_TRUE(sw.touch()->edit_menu_shown);
}

TEST(WindowSelection, AcrossThreeParticipantsTheFirstShowsTheStartHandleAndTheLastTheEnd) {
  SelectionWindow sw({{"alpha one"}, {"beta two"}, {"gamma three"}});
  sw.double_tap(sw.at(0, 0, 1));
  ASSERT_TRUE(sw.read_state().touch_ui_active);
  // Grab the end handle and pull it into the third participant.
  const Bounds<Pixels> end = sw.touch()->end_caret;
  sw.click(end_knob(end), 1, {}, true);
  sw.window->simulate_mouse_move(handle_pointer(end, end_knob(end), sw.at(2, 0, 4)),
                                 MouseButton::Left);
  sw.window->simulate_mouse_up(sw.at(2, 0, 4));
  EXPECT_EQ(sw.all_highlighted(), (std::vector<std::string>{"alpha one", "beta two", "gamm"}));
  ASSERT_TRUE(sw.read_state().touch_ui_active);
  const auto handles = [&](std::size_t i) {
    std::vector<SelectionEdge> edges;
    for (const auto& [edge, caret] :
         sw.read_state().touch_handles_of(sw.part(i).handle.state().entity_id()))
      edges.push_back(edge);
    return edges;
  };
  EXPECT_EQ(handles(0), std::vector{SelectionEdge::Start});
  EXPECT_EQ(handles(1), std::vector<SelectionEdge>{});
  EXPECT_EQ(handles(2), std::vector{SelectionEdge::End});
}

TEST(WindowSelection, AHandleScrolledOutOfItsParticipantIsNeitherPaintedNorHit) {
  SelectionWindow sw({{"alpha one", "beta two", "gamma three"}}, [](SelectionWindow& w) {
    w.parts[0].update(w.cx(), [](TestParticipant& p, Context<TestParticipant>&) {
      p.height = 24; // one line shows; the rest lies below its visible area
    });
  });
  sw.double_tap(sw.at(0, 0, 1));
  sw.window->update([](Window& w, App& cx) { TextSelection::select_all(w, cx); });
  sw.window->run_until_parked();
  EXPECT_EQ(sw.highlighted(0), "alpha one\nbeta two\ngamma three");
  std::optional<TouchSelectionSnapshot> s = sw.touch();
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->start_visible);
  EXPECT_FALSE(s->end_visible);
  const auto handles = sw.read_state().touch_handles_of(sw.part(0).handle.state().entity_id());
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0].first, SelectionEdge::Start);
  // Where the end's knob would be, a press is the text's: it clears the selection. (The kit's
  // edit menu, flipped below the start for want of room above, would cover that spot.)
  sw.window->update([](Window& w, App& cx) { TextSelection::close_edit_menu(w, cx); });
  sw.window->run_until_parked();
  sw.click(end_knob(s->end_caret));
  EXPECT_EQ(sw.highlighted(0), "");
}

TEST(WindowSelection, DraggingAHandleMovesItsEndSwapsPastTheOtherAndNeverEmptiesTheSelection) {
  SelectionWindow sw({{"alpha beta gamma"}, {"delta epsilon"}});
  sw.double_tap(sw.at(1, 0, 8));
  ASSERT_EQ(sw.highlighted(1), "epsilon");
  const Bounds<Pixels> end = sw.touch()->end_caret;
  const Point<Pixels> grab = end_knob(end);
  sw.click(grab, 1, {}, true);
  EXPECT_FALSE(sw.read_state().edit_menu_shown) << "the menu hides while a handle moves";

  // Above the start: the moving end becomes the start, its knob drawn above its caret.
  sw.window->simulate_mouse_move(handle_pointer(end, grab, sw.at(0, 0, 6)), MouseButton::Left);
  EXPECT_EQ(sw.all_highlighted(), (std::vector<std::string>{"beta gamma", "delta "}));
  ASSERT_TRUE(sw.touch().has_value());
  EXPECT_EQ(sw.touch()->dragging_edge, SelectionEdge::Start);
  const Bounds<Pixels> start = sw.touch()->start_caret;
  EXPECT_TRUE(highlighted_pixel(sw.pixel({start.left(), start.top() - px(5)})));

  // Onto the fixed end itself, where no character lies between: the selection stays.
  const std::vector<std::string> kept = sw.all_highlighted();
  const Point<Pixels> fixed = *sw.run(1, 0).layout.position_for_index(6);
  sw.window->simulate_mouse_move(
      handle_pointer(end, grab, {fixed.x, fixed.y + sw.run(1, 0).layout.line_height() * 0.5f}),
      MouseButton::Left);
  EXPECT_EQ(sw.all_highlighted(), kept);
  sw.window->simulate_mouse_up(grab);
  EXPECT_FALSE(sw.read_state().handle_drag.has_value());
  EXPECT_TRUE(sw.read_state().edit_menu_shown);
}

TEST(WindowSelection, APressOnAHandleOrTheMenuKeepsTheSelectionAndElsewhereClearsIt) {
  auto overlay = std::make_shared<TouchOverlay>();
  SelectionWindow sw({{"alpha beta gamma"}},
                     [&](SelectionWindow& w) { add_touch_overlay(w, overlay); });
  sw.double_tap(sw.at(0, 0, 7));
  ASSERT_EQ(sw.highlighted(0), "beta");
  const Bounds<Pixels> start = sw.touch()->start_caret;
  ASSERT_TRUE(overlay->menu.has_value());
  // 21 px left of the start caret lies inside its 44 px area; the menu is the overlay's.
  for (Point<Pixels> p :
       {Point<Pixels>{start.left() - px(21), start.top() - px(8)}, overlay->menu->center()}) {
    sw.click(p);
    EXPECT_EQ(sw.highlighted(0), "beta") << p.x.value << "," << p.y.value;
    EXPECT_TRUE(sw.read_state().touch_ui_active);
  }
  sw.click(sw.after(0));
  EXPECT_EQ(sw.highlighted(0), "");
  EXPECT_FALSE(sw.read_state().touch_ui_active);
}

TEST(WindowSelection, APlainWheelStepLeavesTheEditMenuAndAGestureHidesItUntilItEnds) {
  SelectionWindow sw({{"alpha beta gamma"}});
  sw.double_tap(sw.at(0, 0, 7));
  ASSERT_TRUE(sw.read_state().edit_menu_shown);
  const Point<Pixels> p = sw.at(0, 0, 2);
  const auto wheel = [&](TouchPhase phase) {
    sw.window->simulate_scroll_wheel(p, ScrollDelta::of_pixels({px(0), px(-3)}), phase);
    return sw.read_state().edit_menu_shown;
  };
  EXPECT_TRUE(wheel(TouchPhase::None));
  EXPECT_FALSE(wheel(TouchPhase::Started));
  EXPECT_FALSE(wheel(TouchPhase::Moved));
  EXPECT_FALSE(wheel(TouchPhase::None));
  EXPECT_TRUE(wheel(TouchPhase::Ended));
  sw.window->update([](Window& w, App& cx) { TextSelection::close_edit_menu(w, cx); });
  EXPECT_FALSE(sw.read_state().edit_menu_shown);
  EXPECT_TRUE(sw.read_state().touch_ui_active);
}

TEST(WindowSelection, AClearHookThatClearsTheSelectionAgainSurvivesAHandleGrab) {
  SelectionWindow sw({{"alpha beta gamma"}});
  const WindowId id = sw.window->update([](Window& w, App&) { return w.window_id(); });
  // The hook reaches the window's selection, as a hook that copies or moves the focus may.
  auto reentered = std::make_shared<int>(0);
  sw.part(0).handle.clear_with(
      [id, reentered](App& app) {
        if ((*reentered)++ > 0)
          return;
        std::optional<Entity<WindowSelectionState>> s = WindowSelectionState::existing(id, app);
        ClearHooks hooks =
            s->update(app, [](WindowSelectionState& st, Context<WindowSelectionState>& scx) {
              return st.clear_state(scx);
            });
        dispatch_clear_handlers(hooks, app);
      },
      sw.cx());
  sw.double_tap(sw.at(0, 0, 7));
  ASSERT_EQ(sw.highlighted(0), "beta");
  *reentered = 0;
  const Bounds<Pixels> end = sw.touch()->end_caret;
  sw.click(end_knob(end), 1, {}, true);
  EXPECT_GE(*reentered, 1);
  sw.window->simulate_mouse_up(end_knob(end));
}


// The kit's own touch menu over the window's selection: its two entries, Copy (the selection
// trimmed, then the menu closes; only white space copies nothing) and Select All.
TEST(WindowSelection, TheWindowsTouchMenuCopiesTheTrimmedSelectionAndSelectsAll) {
  SelectionWindow sw({{"alpha beta   gamma"}});
  auto buttons = [&] { return labelled_buttons(*sw.window); };
  sw.double_tap(sw.at(0, 0, 7));
  ASSERT_EQ(sw.highlighted(0), "beta");
  auto shown = buttons();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, "Copy");
  EXPECT_EQ(shown[1].first, "Select All");
  sw.window->simulate_click(shown[0].second.center());
  ASSERT_TRUE(sw.platform->clipboard);
  EXPECT_EQ(sw.platform->clipboard->text, "beta");
  EXPECT_FALSE(sw.touch()->edit_menu_shown);
  EXPECT_TRUE(buttons().empty());

  sw.double_tap(sw.at(0, 0, 1));
  sw.window->simulate_click(buttons().at(1).second.center());
  EXPECT_EQ(sw.highlighted(0), "alpha beta   gamma");

  // The run of spaces alone: nothing to copy, the menu closes all the same.
  sw.double_tap(sw.at(0, 0, 11));
  ASSERT_EQ(sw.highlighted(0), "   ");
  sw.window->simulate_click(buttons().at(0).second.center());
  EXPECT_EQ(sw.platform->clipboard->text, "beta");
  EXPECT_TRUE(buttons().empty());
}

} // namespace
