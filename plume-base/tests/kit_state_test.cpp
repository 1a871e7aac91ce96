// The kit's application-wide state and the text-selection services the window root and the
// overlays use before any text is selectable.
#include "plume_base/global_state.h"
#include "plume_base/text_selection.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

#include <gtest/gtest.h>

namespace kit_state_test {

using namespace uifw;
using plume_base::global_state::GlobalState;
using plume_base::text_selection::TextSelection;
using plume_base::text_selection::TextSelectionScopeId;

namespace {

// The second init runs after two fields were changed, so an init that overwrote them would show as
// paint_order 1 instead of 5 and as selection no longer suppressed.
TEST(GlobalState, InitInstallsTheStartingValuesOnceAndKeepsAnExistingState) {
  TestApp t;
  GlobalState::init(t.app());
  const GlobalState& fresh = t.app().global<GlobalState>();
  EXPECT_TRUE(fresh.deferred_popovers.empty());
  EXPECT_FALSE(fresh.last_touch_press.has_value());
  EXPECT_EQ(fresh.paint_order, 1u);
  EXPECT_FALSE(fresh.text_selection_suppressed);

  GlobalState::suppress_text_selection(t.app());
  t.app().global_mut<GlobalState>().paint_order = 5;
  GlobalState::init(t.app());
  EXPECT_TRUE(t.app().global<GlobalState>().text_selection_suppressed);
  EXPECT_EQ(t.app().global<GlobalState>().paint_order, 5u);
}

TEST(GlobalState, AReleasedPopoverMarkerLeavesAtTheNextRegistration) {
  TestApp t;
  GlobalState::init(t.app());
  auto first = GlobalState::register_deferred_popover(t.app());
  auto second = GlobalState::register_deferred_popover(t.app());
  // Dropping the handle only expires the weak entry in the list; nothing removes it at that
  // moment, so the size is still 2. The next registration prunes it and appends its own marker: 2
  // - 1 + 1 = 2, with the survivors still in registration order.
  first.reset();
  EXPECT_EQ(t.app().global<GlobalState>().deferred_popovers.size(), 2u);
  auto third = GlobalState::register_deferred_popover(t.app());
  const auto& popovers = t.app().global<GlobalState>().deferred_popovers;
  ASSERT_EQ(popovers.size(), 2u);
  EXPECT_EQ(popovers[0].lock(), second);
  EXPECT_EQ(popovers[1].lock(), third);
}

TEST(GlobalState, APressWithinASecondOfATouchIsATouchPress) {
  TestApp t;
  EXPECT_FALSE(GlobalState::is_touch_press(t.app())); // no global yet
  GlobalState::init(t.app());
  EXPECT_FALSE(GlobalState::is_touch_press(t.app())); // no touch recorded
  struct Case {
    std::chrono::milliseconds since_touch;
    bool touch;
  };
  // The limit is exclusive: 999 ms still counts as a touch press and 1000 ms does not.
  for (const Case c :
       {Case{std::chrono::milliseconds(0), true}, Case{std::chrono::milliseconds(900), true},
        Case{std::chrono::milliseconds(999), true}, Case{std::chrono::milliseconds(1000), false},
        Case{std::chrono::milliseconds(2500), false}}) {
    // The touch time is set to the current clock again in each round, so the elapsed time is
    // exactly since_touch and not the sum of the earlier rounds.
    t.app().global_mut<GlobalState>().last_touch_press = t.app().now();
    t.advance_clock(c.since_touch);
    EXPECT_EQ(GlobalState::is_touch_press(t.app()), c.touch) << c.since_touch.count() << " ms";
  }
}

TEST(GlobalStateDeathTest, UsingTheStateBeforeTheKitStartedStops) {
  // The app is created inside the death statement, so it lives only in the child process that is
  // expected to stop. The expected text is matched against that child's error output.
  EXPECT_DEATH(
      {
        TestApp t;
        GlobalState::suppress_text_selection(t.app());
      },
      "the kit's global state is missing");
}

TEST(TextSelection, NothingIsSelectedAndScopesAreRememberedPerWindow) {
  TestApp t;
  WindowHandle one = t.app().open_window(WindowOptions{});
  WindowHandle two = t.app().open_window(WindowOptions{});
  const TextSelectionScopeId a = TextSelectionScopeId::unique();
  const TextSelectionScopeId b = TextSelectionScopeId::unique();
  EXPECT_NE(a, b);
  one.update(t.app(), [&](Window& w, App& cx) {
    EXPECT_EQ(TextSelection::selected_text(w, cx), "");
    TextSelection::activate_scope(a, w, cx);
  });
  two.update(t.app(), [&](Window& w, App& cx) {
    EXPECT_EQ(TextSelection::active_scope(w, cx), std::nullopt);
    TextSelection::activate_scope(b, w, cx);
    // Passing nullopt clears the scope of this window. Window two held b just before, so a store
    // shared by both windows would lose a here and fail the check on window one below.
    TextSelection::activate_scope(std::nullopt, w, cx);
  });
  one.update(t.app(),
             [&](Window& w, App& cx) { EXPECT_EQ(TextSelection::active_scope(w, cx), a); });
  two.update(t.app(), [&](Window& w, App& cx) {
    EXPECT_EQ(TextSelection::active_scope(w, cx), std::nullopt);
  });
}

} // namespace

} // namespace kit_state_test
