// The window text selection over test participants painted in a column: who is told which part,
// what frames change, endpoints and words, commands and scopes, and the drag. Presses and
// releases call the selection's operations with window points, after moving the pointer there so
// that the hover test sees it; drag steps are pointer moves with the button held.
#include "plume_base/global_state.h"
#include "plume_base/text_selection.h"
#include "plume_base_testing/selection_participant.h"
#include "uifw/elements/div.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <gtest/gtest.h>

namespace text_selection_test {

using namespace uifw;
using namespace plume_base::text_selection;
using plume_base::global_state::GlobalState;
using plume_base_testing::SelectionFrame;
using plume_base_testing::TestParticipant;

namespace {

// Participants in a column, painted in list order; some inside a scope marker.
struct Page {
  std::vector<Entity<TestParticipant>> parts;
  // Per participant, the scopes it is wrapped in, outermost first.
  std::vector<std::vector<TextSelectionScopeId>> scopes;
  // May be shorter than parts: an index past its end counts as visible, so an empty list shows
  // everything.
  std::vector<bool> hidden;

  // A hidden participant is left out of the element tree but its entity stays in parts, so it
  // keeps its recorded events and can be painted again later.
  AnyElement render(Window&, Context<Page>&) {
    Div column = div().flex_col().size_full();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i < hidden.size() && hidden[i])
        continue;
      AnyElement element(parts[i]);
      if (i < scopes.size()) {
        // Wrapping runs from the last scope to the first, because each marker encloses what was
        // built before it. For {outer, inner} the part goes into inner, and that into outer.
        for (auto it = scopes[i].rbegin(); it != scopes[i].rend(); ++it)
          element = AnyElement(TextSelectionScopeMarker(std::move(element), *it));
      }
      column.child(std::move(element));
    }
    return SelectionFrame(std::move(column));
  }
};

using Snapshot = std::optional<WindowSelectionSnapshot>;

// Each test calls open first, or opens a plain window of its own. The helpers dereference window
// and page without a check, so they must not be used before open has filled both.
class Selection : public ::testing::Test {
protected:
  // Makes one participant per inner list and one paragraph per string in it. A scopes list shorter
  // than the paragraphs leaves the remaining participants unwrapped.
  void open(std::vector<std::vector<std::string>> paragraphs,
            std::vector<std::vector<TextSelectionScopeId>> scopes = {}) {
    WindowHandle handle =
        t.app().open_window(WindowOptions{{px(400), px(600)}, "selection"}, [&](Window&, App& cx) {
          return cx.new_entity<Page>([&](Context<Page>& pcx) {
            Page p;
            for (auto& texts : paragraphs)
              p.parts.push_back(pcx.new_entity<TestParticipant>(
                  [&](Context<TestParticipant>& c) { return TestParticipant(texts, c); }));
            p.scopes = scopes;
            return p;
          });
        });
    window.emplace(t, handle);
    // The first frame must be painted before a test asks for points, since at() reads the runs
    // that participants publish with their layout.
    window->draw();
    window->run_until_parked();
    page = window->update([](Window& w, App&) { return w.root_view()->downcast<Page>().value(); });
  }

  Entity<TestParticipant> part(std::size_t i) { return page->read(t.app()).parts[i]; }
  const TestParticipant& read(std::size_t i) { return part(i).read(t.app()); }
  // What the selection last told this participant, read from the handle's own state. It is empty
  // when the participant has no part in the selection.
  Snapshot published(std::size_t i) { return read(i).handle.state().read(t.app()).published; }
  std::optional<SelectionRole> role(std::size_t i) {
    Snapshot s = published(i);
    return s ? std::optional(s->role) : std::nullopt;
  }
  // Dereferences the lookup result, so the window must already have a selection state.
  Entity<WindowSelectionState> state() {
    return window->update(
        [](Window& w, App& cx) { return *WindowSelectionState::existing(w.window_id(), cx); });
  }
  // A window point on the left half of byte `index` of paragraph `p` of participant `i`.
  PixelPoint at(std::size_t i, std::size_t p = 0, std::size_t index = 0) {
    // One pixel to the right of the caret position keeps the point on the glyph's left half, so
    // that it resolves to `index` and not to the next one. Half a line height down puts it in the
    // middle of the row. The layout is the one last painted, so a point taken before a scroll or a
    // relayout is out of date afterwards.
    const TextSelectionRun& run = read(i).handle.state().read(t.app()).runs.at(p);
    const PixelPoint caret = *run.layout.position_for_index(index);
    return {caret.x + px(1), caret.y + run.layout.line_height() * 0.5f};
  }
  // Counts the SelectionChanged events since the participant was made. Other events, such as
  // Cleared and AutoScrollSpeed, are left out, so tests compare the number before and after a
  // step.
  std::size_t changes(std::size_t i) {
    std::size_t n = 0;
    for (const TextSelectionEvent& e : read(i).events)
      n += std::holds_alternative<SelectionChanged>(e);
    return n;
  }

  // Plays a mouse press in order: move the pointer, prepare the state, run the clear handlers, let
  // an element claim the press, then begin a selection or select a word or line. A changed order
  // would test a different press.
  void press(PixelPoint p, unsigned clicks = 1, bool shift = false, bool claimed = false) {
    window->simulate_mouse_move(p);
    Entity<WindowSelectionState> s = state();
    window->update([&](Window& w, App& cx) {
      GlobalState::init(cx);
      // The flag is global and a claimed press leaves it set, so it is lowered here; otherwise one
      // claimed press would suppress the ones after it.
      cx.global_mut<GlobalState>().text_selection_suppressed = false;
      // The hooks are returned from the update and dispatched after it has ended, so the handlers
      // do not run while the state is being updated.
      ClearHooks hooks =
          s.update(cx, [&](WindowSelectionState& st, Context<WindowSelectionState>& scx) {
            return st.prepare_for_mouse_down(clicks == 1 && shift, scx);
          });
      dispatch_clear_handlers(hooks, cx);
      // The claim falls after the preparation and before the start, so the old selection has
      // already been prepared for this press when the claim is made.
      if (claimed)
        GlobalState::suppress_text_selection(cx);
      // Called for claimed presses too: it is up to begin_impl and select_at to see the flag and
      // start nothing.
      s.update(cx, [&](WindowSelectionState& st, Context<WindowSelectionState>& scx) {
        if (clicks == 1)
          st.begin_impl(p, shift, w, scx);
        else
          st.select_at(clicks, w, scx, p);
      });
      // Takes the entity and not the state, and runs once the update above is over. This is the
      // step that the content key test relies on.
      WindowSelectionState::resolve_content_keys(s, cx);
    });
    window->run_until_parked();
  }
  // The window's selection layer takes the move as a drag step.
  void drag_to(PixelPoint p) { window->simulate_mouse_move(p, MouseButton::Left); }
  void release() {
    Entity<WindowSelectionState> s = state();
    window->update([&](Window&, App& cx) {
      s.update(cx,
               [](WindowSelectionState& st, Context<WindowSelectionState>& scx) { st.end(scx); });
    });
    window->run_until_parked();
  }
  // Both points are computed by the caller before the press, so they refer to the same painted
  // layout.
  void select(PixelPoint from, PixelPoint to) {
    press(from);
    drag_to(to);
    release();
  }
  // The notify asks for a new render, and running until parked lets that frame and its follow-up
  // work finish, so a test sees the selection as it is after the change.
  void change_page(const std::function<void(Page&)>& f) {
    page->update(t.app(), [&](Page& p, Context<Page>& cx) {
      f(p);
      cx.notify();
    });
    window->run_until_parked();
  }
  void change_part(std::size_t i, const std::function<void(TestParticipant&)>& f) {
    part(i).update(t.app(), [&](TestParticipant& p, Context<TestParticipant>& cx) {
      f(p);
      cx.notify();
    });
    window->run_until_parked();
  }
  // `from` is an event count taken earlier, so the result holds what arrived after that moment, in
  // order of arrival.
  std::vector<TextSelectionEvent> events_since(std::size_t i, std::size_t from) {
    const auto& all = read(i).events;
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  std::string selected_text() {
    return window->update([](Window& w, App& cx) { return TextSelection::selected_text(w, cx); });
  }

  // Declared before window and page, so it is destroyed after them and the app outlives the
  // handles into it.
  TestApp t;
  std::optional<TestWindow> window;
  std::optional<Entity<Page>> page;
};

// ---- Roles

TEST_F(Selection, EachParticipantIsToldItsPartInPaintOrder) {
  open({{"alpha one"}, {"beta two"}, {"gamma three"}, {"delta four"}});
  EXPECT_EQ(state().read(t.app()).participants.size(), 4u);

  select(at(0, 0, 4), at(1, 0, 4));
  EXPECT_EQ(role(0), SelectionRole::StartsHere);
  EXPECT_EQ(role(1), SelectionRole::EndsHere);
  EXPECT_EQ(role(2), std::nullopt);
  // Byte 4 of "alpha one" is the last "a" of "alpha", where the selection begins. Byte 4 of "beta
  // two" is the space, and as the end is exclusive "beta" remains.
  EXPECT_EQ(read(0).highlighted_text(), "a one");
  EXPECT_EQ(read(1).highlighted_text(), "beta");
  EXPECT_EQ(published(0)->anchor_window, published(1)->anchor_window);

  // The same two points dragged upwards. The anchor now lies in the lower participant, yet the
  // roles follow the paint order and not the direction of the drag.
  select(at(1, 0, 4), at(0, 0, 4));
  EXPECT_EQ(role(0), SelectionRole::StartsHere);
  EXPECT_EQ(role(1), SelectionRole::EndsHere);

  select(at(0, 0, 4), at(2, 0, 5));
  EXPECT_EQ(role(0), SelectionRole::StartsHere);
  EXPECT_EQ(role(1), SelectionRole::Spans);
  EXPECT_EQ(role(2), SelectionRole::EndsHere);
  EXPECT_EQ(role(3), std::nullopt);

  select(at(1, 0, 1), at(1, 0, 6));
  EXPECT_EQ(role(1), SelectionRole::Within);
  for (std::size_t other : {0u, 2u, 3u}) {
    EXPECT_EQ(role(other), std::nullopt) << other;
  }
}

TEST_F(Selection, AParticipantOutsideTheActiveScopeIsNeverSelected) {
  // Just the middle participant is wrapped, in a scope that nobody activates. The window's active
  // scope is none, which matches the two unwrapped ones.
  open({{"alpha one"}, {"beta two"}, {"gamma three"}}, {{}, {TextSelectionScopeId::unique()}});
  select(at(0, 0, 4), at(2, 0, 5));
  EXPECT_EQ(role(0), SelectionRole::StartsHere);
  EXPECT_EQ(role(1), std::nullopt); // its order lies between, its scope does not match
  EXPECT_EQ(role(2), SelectionRole::EndsHere);
}

TEST_F(Selection, AClickWithoutMovementPublishesNothing) {
  open({{"alpha one"}, {"beta two"}});
  press(at(0));
  release();
  const WindowSelectionState& s = state().read(t.app());
  EXPECT_TRUE(s.anchor.has_value()); // kept, but it resolves to the focus's point
  EXPECT_FALSE(s.snapshot().has_value());
  EXPECT_EQ(published(0), std::nullopt);
  // Events may arrive during a click, but none of them may carry a snapshot.
  for (const TextSelectionEvent& e : read(0).events) {
    if (auto* changed = std::get_if<SelectionChanged>(&e)) {
      EXPECT_FALSE(changed->snapshot.has_value());
    }
  }
}

// ---- Frames

TEST_F(Selection, AParticipantThatLeavesTheScreenIsClearedAndComesBackWhenItPaintsAgain) {
  open({{"alpha one"}, {"beta two"}, {"gamma three"}});
  select(at(0, 0, 4), at(2, 0, 5));
  ASSERT_EQ(role(1), SelectionRole::Spans);

  // A frame in which nobody registers keeps participants whose elements are still rendered.
  state().update(t.app(), [](WindowSelectionState& s, Context<WindowSelectionState>& cx) {
    EXPECT_TRUE(s.finish_frame(cx).empty());
  });
  EXPECT_EQ(state().read(t.app()).participants.size(), 3u);

  const std::size_t before = read(1).events.size();
  const int cleared_before = read(1).clear_hook_calls;
  change_page([](Page& p) { p.hidden = {false, true, false}; });
  // C moving up changes the focus's window point (B may hear of it first); then B is cleared.
  const std::vector<TextSelectionEvent> told = events_since(1, before);
  // The Cleared event has to come directly before the final change without a snapshot, so the last
  // two events are checked by position and earlier ones are allowed.
  ASSERT_GE(told.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Cleared>(told[told.size() - 2]));
  ASSERT_TRUE(std::holds_alternative<SelectionChanged>(told.back()));
  EXPECT_FALSE(std::get<SelectionChanged>(told.back()).snapshot.has_value());
  EXPECT_EQ(read(1).clear_hook_calls, cleared_before + 1);
  // Participants are keyed by the entity id of their handle's state, so the count tells whether
  // this one is still registered.
  EXPECT_EQ(state().read(t.app()).participants.count(read(1).handle.state().entity_id()), 0u);
  EXPECT_EQ(role(2), SelectionRole::EndsHere);

  // The anchor's participant leaves: nothing resolves, nobody is selected; it paints again and
  // the selection is back.
  change_page([](Page& p) { p.hidden = {true, false, false}; });
  EXPECT_EQ(role(1), std::nullopt);
  EXPECT_EQ(role(2), std::nullopt);
  // The anchor is kept although it resolves to nothing at the moment. That is what lets the
  // selection return once its participant paints again.
  EXPECT_TRUE(state().read(t.app()).anchor.has_value());
  change_page([](Page& p) { p.hidden = {}; });
  EXPECT_EQ(role(0), SelectionRole::StartsHere);
  EXPECT_EQ(role(1), SelectionRole::Spans);
}

TEST_F(Selection, ScrollingTheAnchorsParticipantRepublishesAndAStillFrameTellsNobody) {
  open({{"alpha one"}, {"beta two"}});
  select(at(0, 0, 2), at(1, 0, 3));
  const std::size_t a = changes(0), b = changes(1);
  // Forces a frame in which nothing has moved. Snapshots equal to the published ones must not be
  // sent again.
  window->update([](Window& w, App&) { w.refresh(); });
  window->run_until_parked();
  EXPECT_EQ(changes(0), a);
  EXPECT_EQ(changes(1), b);

  const PixelPoint old_anchor = published(1)->anchor_window;
  change_part(0, [](TestParticipant& p) { p.scroll_offset = {px(0), px(-4)}; });
  // Scrolling participant 0 by 4 px also concerns participant 1, whose own layout is unchanged,
  // because the anchor's window point is part of the snapshot it holds.
  EXPECT_EQ(changes(0), a + 1);
  EXPECT_EQ(changes(1), b + 1);
  EXPECT_EQ(published(1)->anchor_window.y, old_anchor.y - px(4));
}

TEST_F(Selection, ReleasingAStateLeavesANewerStateOfTheSameWindowRegistered) {
  TestWindow plain(t, t.app().open_window(WindowOptions{}));
  std::optional<Entity<WindowSelectionState>> newer;
  plain.update([&](Window& w, App& cx) {
    std::optional<Entity<WindowSelectionState>> older = WindowSelectionState::acquire(w, cx);
    // The older state is let go and a newer one acquired within one update. Whatever the release
    // does to the window's entry, at once or later, must not remove the newer state.
    older.reset();
    newer = WindowSelectionState::acquire(w, cx);
  });
  plain.run_until_parked();
  plain.update([&](Window& w, App& cx) {
    EXPECT_EQ(WindowSelectionState::existing(w.window_id(), cx), newer);
  });
}

// ---- Commands and scopes

TEST_F(Selection, SelectedTextJoinsTheVisiblePiecesInPaintOrder) {
  open({{"alpha one"}, {"beta two"}, {"gamma three"}, {"delta four"}});
  change_part(0, [](TestParticipant& p) { p.copy_text = "alpha"; });
  change_part(1, [](TestParticipant& p) { p.copy_text = "   "; }); // adds no empty line
  change_part(2, [](TestParticipant& p) { p.copy_text = "beta"; });
  select(at(0, 0, 4), at(2, 0, 5));
  EXPECT_EQ(selected_text(), "alpha\nbeta");

  // Without a published part, a participant's own selection still counts.
  const int cleared = read(0).clear_hook_calls;
  window->update([](Window& w, App& cx) { TextSelection::clear(w, cx); });
  window->run_until_parked();
  EXPECT_EQ(selected_text(), "");
  // One clear command calls the hook exactly once.
  EXPECT_EQ(read(0).clear_hook_calls, cleared + 1);
  // Participant 3 was outside the dragged range and the selection has been cleared, so its text
  // can come from nothing but this local flag.
  read(3).handle.set_local_selection(true, t.app());
  change_part(3, [](TestParticipant& p) { p.copy_text = "delta"; });
  EXPECT_EQ(selected_text(), "delta");
}

TEST_F(Selection, ActivatingTheActiveScopeAgainChangesNothing) {
  const TextSelectionScopeId dialog = TextSelectionScopeId::unique();
  open({{"alpha one"}, {"beta two"}});
  select(at(0, 0, 2), at(1, 0, 3));
  const std::size_t events = read(0).events.size();
  const int cleared = read(0).clear_hook_calls;
  // No scope is the scope a new window starts with, so this activation repeats the current one and
  // must neither clear nor send anything.
  window->update([](Window& w, App& cx) { TextSelection::activate_scope(std::nullopt, w, cx); });
  window->run_until_parked();
  EXPECT_EQ(read(0).events.size(), events);
  EXPECT_EQ(read(0).clear_hook_calls, cleared);
  EXPECT_EQ(role(0), SelectionRole::StartsHere);

  window->update([&](Window& w, App& cx) { TextSelection::activate_scope(dialog, w, cx); });
  window->run_until_parked();
  // A real change of scope clears the old selection and calls the hook once more.
  EXPECT_EQ(read(0).clear_hook_calls, cleared + 1);
  EXPECT_EQ(role(0), std::nullopt);
  // Text outside the dialog's scope cannot be selected.
  select(at(0, 0, 2), at(1, 0, 3));
  EXPECT_EQ(role(0), std::nullopt);
  EXPECT_EQ(role(1), std::nullopt);
}

TEST_F(Selection, AScopeActivatedBeforeTheWindowHasAStateIsTheFirstStatesScope) {
  const TextSelectionScopeId first = TextSelectionScopeId::unique();
  const TextSelectionScopeId second = TextSelectionScopeId::unique();
  TestWindow plain(t, t.app().open_window(WindowOptions{}));
  plain.update([&](Window& w, App& cx) {
    // The window has no state yet, so the scope has to be remembered elsewhere until acquire makes
    // one. Of two activations the later one counts.
    TextSelection::activate_scope(first, w, cx);
    TextSelection::activate_scope(second, w, cx);
    Entity<WindowSelectionState> s = WindowSelectionState::acquire(w, cx);
    EXPECT_EQ(s.read(cx).active_scope, second);
    EXPECT_EQ(TextSelection::active_scope(w, cx), second);
  });
}

TEST_F(Selection, NestedScopeMarkersRegisterTheInnermostScopeAndCloseBehindThem) {
  const TextSelectionScopeId outer = TextSelectionScopeId::unique();
  const TextSelectionScopeId inner = TextSelectionScopeId::unique();
  open({{"alpha one"}, {"beta two"}, {"gamma three"}}, {{}, {outer, inner}, {outer}});
  auto scope_of = [&](std::size_t i) {
    return state()
        .read(t.app())
        .participants.at(read(i).handle.state().entity_id())
        .registration->scope;
  };
  EXPECT_EQ(scope_of(0), std::nullopt);
  EXPECT_EQ(scope_of(1), inner);
  EXPECT_EQ(scope_of(2), outer);
  // Registering after the markers' phases finds no scope left open.
  window->update([&](Window& w, App& cx) {
    // This registration names no scope and is made outside any marker. If a marker had left its
    // scope open, participant 0 would be registered under it.
    read(0).handle.register_participant(TextSelectionRegistration{}, w, cx);
  });
  EXPECT_EQ(scope_of(0), std::nullopt);
}

// ---- Endpoints and words

TEST_F(Selection, TheEndpointIsTheSmallestHitParticipantElseTheNearestAboveElseTheTopmost) {
  TestWindow plain(t, t.app().open_window(WindowOptions{}));
  TextSelectionHandle outer(t.app()), inner(t.app()), lower(t.app());
  plain.update([&](Window& w, App& cx) {
    Entity<WindowSelectionState> s = WindowSelectionState::acquire(w, cx);
    // Registers a handle directly, without an element. The text bounds equal the whole bounds, so
    // in these cases a direct hit is also a hit on text.
    auto put = [&](const TextSelectionHandle& h, PixelRect b, uint64_t order) {
      TextSelectionRegistration r;
      r.bounds = b;
      r.text_bounds = {b};
      r.order = order;
      h.register_participant(std::move(r), w, cx);
    };
    put(outer, bounds({px(0), px(0)}, {px(300), px(300)}), 1);
    put(inner, bounds({px(10), px(10)}, {px(50), px(50)}), 2);
    put(lower, bounds({px(0), px(400)}, {px(300), px(100)}), 3);
    struct Case {
      PixelPoint at;
      const TextSelectionHandle* owner;
      bool direct;
    };
    // The outer rectangle covers y 0 to 300, the inner one 10 to 60 and the lower one 400 to 500.
    // At y 350 nothing is hit; of the two tops above, 10 is greater than 0, so the inner one is
    // chosen although the outer one ends closer to the point.
    const Case cases[] = {
        {{px(20), px(20)}, &inner, true},   // nested: the smaller wins
        {{px(200), px(200)}, &outer, true}, //
        {{px(20), px(350)}, &inner, false}, // between: the greatest top above
        {{px(20), px(550)}, &lower, false}, // 50 px below the last one
        {{px(20), px(-30)}, &outer, false}, // above all: the topmost
    };
    s.update(cx, [&](WindowSelectionState& st, Context<WindowSelectionState>& scx) {
      for (const Case& c : cases) {
        const SelectionEndpoint e = st.endpoint(nullptr, scx, c.at);
        ASSERT_TRUE(e.participant.has_value());
        EXPECT_EQ(e.participant->entity_id(), c.owner->state().entity_id()) << c.at.y.value;
        EXPECT_EQ(e.direct_hit, c.direct) << c.at.y.value;
        EXPECT_EQ(e.on_text, c.direct) << c.at.y.value;
      }
      // The content position is relative to the participant's origin.
      EXPECT_EQ(st.endpoint(nullptr, scx, {px(20), px(550)}).position,
                (PixelPoint{px(20), px(150)}));
    });
  });
}

TEST_F(Selection, DoubleAndTripleClicksSelectAWordOrALine) {
  open({{"foo_bar baz"}, {"été αβγ"}, {"日本語 text"}, {"x\nyes no"}});
  struct Case {
    std::size_t part;
    std::size_t index;
    unsigned clicks;
    std::string selected;
  };
  // Indexes count bytes, not characters: "日" takes three, so byte 3 is where "本" begins. In
  // "x\nyes no" the line feed is byte 1, so byte 2 is the "y", and the triple click must not reach
  // back to the "x".
  const Case cases[] = {
      {0, 4, 2, "foo_bar"}, // underscore joins a word
      {1, 0, 2, "été"},     // Latin-1 letters are word characters
      {1, 7, 2, "β"},       // a Greek letter is a word of its own
      {2, 3, 2, "本"},      // so is an ideograph
      {3, 2, 3, "yes no"},  // the line, without its line feed
      {3, 2, 2, "yes"},     //
  };
  for (const Case& c : cases) {
    press(at(c.part, 0, c.index), c.clicks);
    release();
    EXPECT_EQ(role(c.part), SelectionRole::Within) << c.selected;
    EXPECT_EQ(read(c.part).highlighted_text(), c.selected);
    // The hook counter is never reset and some participants are pressed several times, so just a
    // lower bound can be checked.
    EXPECT_GE(read(c.part).focus_hook_calls, 1);
  }
}

TEST_F(Selection, ARunWrappedOnThreeRowsIsSelectedFromTheUpperToTheLowerPoint) {
  open({{"one two three four five six seven eight nine ten eleven twelve"}});
  change_part(0, [](TestParticipant& p) { p.width = 150; });
  // Copied after the width has changed, so it holds the wrapped layout. With fewer than three rows
  // the point q below would not lie on the third one.
  const TextSelectionRun run = read(0).handle.state().read(t.app()).runs.at(0);
  const Pixels h = run.layout.line_height();
  ASSERT_GE(run.layout.lines().at(0).row_count(), 3u);
  const Pixels top = run.bounds.top();
  // Half a line height is the middle of the first row and two and a half the middle of the third.
  const PixelPoint p{run.bounds.left() + px(100), top + h * 0.5f};
  const PixelPoint q{run.bounds.left() + px(40), top + h * 2.5f};
  // The lower point is passed first, so the function has to put the two in order itself.
  const std::optional<plume_base::ByteRange> range = selection_range_for_run(run, q, p);
  ASSERT_TRUE(range.has_value());
  // Where each selected character lies: from x 100 on the first row, to x 40 on the third.
  const PixelPoint first = *run.layout.position_for_index(range->start);
  const PixelPoint last = *run.layout.position_for_index(range->end - 1);
  EXPECT_EQ(first.y, top);
  // The 10 px of slack allow for a character that begins a little left of x 100 but still counts
  // as selected.
  EXPECT_GE(first.x, run.bounds.left() + px(90));
  EXPECT_EQ(last.y, top + h * 2.0f);
  EXPECT_LE(last.x, run.bounds.left() + px(40));
  const PixelPoint before = *run.layout.position_for_index(range->start - 1);
  // The character just before the range must begin left of the point, which shows that the range
  // does not start too late.
  EXPECT_LT(before.x, run.bounds.left() + px(100));
  EXPECT_EQ(selection_range_for_run(run, {p.x, top - px(50)}, {p.x, top + h * 5.0f}),
            (plume_base::ByteRange{0, run.text->size()}));
}

// ---- The drag

TEST_F(Selection, AClickOnEmptySpaceLeavesNoSelectionButADragOntoTextDoes) {
  open({{"alpha"}, {"beta two"}});
  const PixelPoint empty{px(280), at(0).y}; // inside the participant, right of its text
  press(empty);
  release();
  // A click on text keeps its anchor, but one beside the text must leave none behind.
  EXPECT_FALSE(state().read(t.app()).anchor.has_value());
  EXPECT_EQ(selected_text(), "");

  press(empty);
  drag_to(at(1, 0, 3));
  release();
  EXPECT_EQ(role(0), SelectionRole::StartsHere);
  EXPECT_EQ(role(1), SelectionRole::EndsHere);
}

TEST_F(Selection, ShiftClickExtendsFromTheOldAnchorButShiftDoubleClickDoesNot) {
  open({{"alpha one"}, {"beta two"}});
  select(at(0, 0, 2), at(0, 0, 5));
  // Only the position is copied, so that the comparison after the next press is made with the
  // value from before it.
  const PixelPoint anchor = state().read(t.app()).anchor->position;
  press(at(1, 0, 3), 1, true);
  release();
  EXPECT_EQ(state().read(t.app()).anchor->position, anchor);
  EXPECT_EQ(role(0), SelectionRole::StartsHere);
  // The shift press extends the selection to byte 3 of "beta two", so its first three letters are
  // covered.
  EXPECT_EQ(read(1).highlighted_text(), "bet");

  // Byte 6 is the "w" of "two". The double click replaces the selection, so participant 0 loses
  // its part even though shift is held.
  press(at(1, 0, 6), 2, true);
  release();
  EXPECT_EQ(role(0), std::nullopt);
  EXPECT_EQ(read(1).highlighted_text(), "two");
}

TEST_F(Selection, AClaimedPressStartsNothingAndForgetsTheShiftAnchor) {
  open({{"alpha one"}, {"beta two"}});
  select(at(0, 0, 2), at(0, 0, 5));
  press(at(1, 0, 3), 1, true, /*claimed=*/true);
  // The button is held over text during this move, so a drag left running by the claimed press
  // would show up here.
  drag_to(at(1, 0, 6));
  const WindowSelectionState& s = state().read(t.app());
  EXPECT_FALSE(s.dragging);
  EXPECT_FALSE(s.anchor.has_value());
  EXPECT_FALSE(s.pending_anchor.has_value());
  // A double click takes the select_at path, which has to respect the claim as begin_impl does.
  press(at(1, 0, 3), 2, false, /*claimed=*/true);
  EXPECT_FALSE(state().read(t.app()).anchor.has_value());
}

TEST_F(Selection, ContentKeysNameTheParagraphsAndAResolverAnsweringNoneLeavesTheKeyUnset) {
  open({{"alpha", "one"}, {"beta two"}});
  change_part(1, [](TestParticipant& p) { p.resolves_keys = false; });
  select(at(0, 1, 1), at(1, 0, 2));
  const WindowSelectionState& s = state().read(t.app());
  // The press was in the second paragraph of participant 0, whose key is 1. Once the key is known,
  // the resolver is no longer held.
  EXPECT_EQ(s.anchor->content_key, 1u);
  EXPECT_FALSE(s.anchor->key_resolver);
  EXPECT_EQ(s.focus->content_key, std::nullopt);
  EXPECT_TRUE(s.focus->key_resolver); // asked again next time
  EXPECT_EQ(published(0)->anchor_key, 1u);
}

TEST_F(Selection, DraggingBelowAnAreaAtItsEndSendsTwoWheelEventsAfterItStopsMoving) {
  open({{"alpha one"}, {"beta two"}});
  change_part(0, [](TestParticipant& p) { p.height = 200; });
  press(at(0, 0, 2));
  const PixelRect mask = state()
                             .read(t.app())
                             .participants.at(read(0).handle.state().entity_id())
                             .registration->hitbox.bounds;
  // The target lies 40 px below the area's visible bottom, taken from the registered hitbox, which
  // starts the auto-scroll loop.
  drag_to({px(20), mask.bottom() + px(40)});
  ASSERT_TRUE(state().read(t.app()).auto_scroll.is_running());
  // Wheel events may have been counted earlier, so the result is the difference between two
  // readings. Eight ticks of 16 ms are more than the three events expected, which shows that the
  // sending stops.
  const int before =
      window->update([](Window& w, App& cx) { return plume_base_testing::wheel_events(w, cx); });
  for (int tick = 0; tick < 8; ++tick)
    t.advance_clock(std::chrono::milliseconds(16));
  window->run_until_parked();
  const int sent = window->update([](Window& w, App& cx) {
    return plume_base_testing::wheel_events(w, cx);
  }) - before;
  // One for the layout first seen, two while it stays the same, then none while ticking on.
  EXPECT_EQ(sent, 3);
  EXPECT_TRUE(state().read(t.app()).auto_scroll.is_running());

  // Back in the middle of the area: the loop ends.
  drag_to({px(20), mask.top() + px(100)});
  EXPECT_FALSE(state().read(t.app()).auto_scroll.is_running());
  release();
}

TEST_F(Selection, ASelfScrollingAnchorIsToldTheSpeedAndTheSelectionFollowsItsScrolling) {
  open({{"alpha one", "two", "three"}, {"beta two"}});
  change_part(0, [](TestParticipant& p) {
    p.height = 200;
    p.scrolls_itself = true;
  });
  // Collects the speeds the participant was told, in order. An entry without a value tells it to
  // stop scrolling.
  auto speeds = [&] {
    std::vector<std::optional<float>> out;
    for (const TextSelectionEvent& e : read(0).events) {
      if (auto* s = std::get_if<AutoScrollSpeed>(&e))
        out.push_back(s->speed);
    }
    return out;
  };
  press(at(0, 0, 2));
  const std::size_t told = speeds().size();
  drag_to({px(20), px(195)}); // inside its bottom band
  // Compared with the count after the press, so that speeds sent by the press itself do not
  // matter: the drag step must send exactly one.
  ASSERT_EQ(speeds().size(), told + 1);
  ASSERT_TRUE(speeds().back().has_value());
  EXPECT_GT(*speeds().back(), 0);
  // The participant scrolls its own content, so the window's loop must stay off; otherwise both
  // would scroll.
  EXPECT_FALSE(state().read(t.app()).auto_scroll.is_running());

  // Its content scrolls under the still pointer: after the frame the focus follows.
  const PixelPoint focus_before = state().read(t.app()).focus->position;
  change_part(0, [](TestParticipant& p) { p.scroll_offset = {px(0), px(-30)}; });
  EXPECT_FALSE(state().read(t.app()).anchor_moved);
  // The content moved up by 30 px under a pointer that stood still, so the pointer now lies 30 px
  // further down in the content.
  EXPECT_EQ(state().read(t.app()).focus->position.y, focus_before.y + px(30));

  drag_to({px(20), px(100)});
  // The middle of the 200 px high area is outside the edge bands, so the participant is told to
  // stop.
  EXPECT_EQ(speeds().back(), std::nullopt);
  release();
}

} // namespace

} // namespace text_selection_test
