// Modal dialogs as a user meets them: opened over a page, closed with Escape, Enter, the close
// button or a click on the backdrop, the focus coming back where it was, stacked dialogs under
// one backdrop, and the panel's place and size in the window.
#include "modal_page.h"
#include "plume_base/dialog.h"
#include "plume_base/focus_trap.h"
#include "plume_component/dialog/dialog.h"
#include "plume_component/root.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/div.h"
#include "uifw/renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

using namespace uifw;
using modal_test::Page;
using modal_test::same;
using plume_component::dialog::dialog::Dialog;
using plume_component::root::WindowState;
using plume_component::window_ext::WindowExt;
using BaseDialog = plume_base::dialog::Dialog;
using plume_base::dialog::DialogChangeReason;
using plume_base::dialog::DialogClose;
using plume_base::dialog::DialogHandle;

namespace {

using namespace std::chrono_literals;

// A dialog holding one focusable field.
plume_component::root::DialogBuilder with_field(FocusHandle field, std::string id) {
  // The builder holds its own copy of the handle, so a test can still focus the field afterwards
  // through the handle it kept.
  return [field, id](Dialog d, Window&, App&) {
    return std::move(d).child(div().id(id).w(px(80)).h(px(24)).track_focus(field));
  };
}

// The two dialogs have different places to return to: the opener for the first, field-a for the
// second. Two Escapes undo the stack one step at a time, so a single shared return place would
// fail one of the two checks.
TEST(DialogFocus, ClosingGivesTheFocusBackWhereEachDialogFoundIt) {
  Page page;
  page.focus(page.opener);
  FocusHandle in_a = FocusHandle().tab_stop(true), in_b = FocusHandle().tab_stop(true);
  page.open(with_field(in_a, "field-a"));
  // Opening by itself takes the focus off the page, before the test focuses a field in the dialog.
  EXPECT_FALSE(page.focused(page.opener));
  // This has to come before the second open, because the focus at that moment is what the second
  // dialog gives back.
  page.focus(in_a);
  page.open(with_field(in_b, "field-b"));
  ASSERT_EQ(page.open_dialogs(), 2u);

  page.window->simulate_keystrokes("escape");
  page.window->run_until_parked();
  EXPECT_EQ(page.open_dialogs(), 1u);
  EXPECT_TRUE(page.focused(in_a));

  page.window->simulate_keystrokes("escape");
  page.window->run_until_parked();
  EXPECT_EQ(page.open_dialogs(), 0u);
  EXPECT_TRUE(page.focused(page.opener));
}

// Enter takes the dialog off the list at once but holds the focus back for 250 ms, unlike Escape
// in the test above, where the focus is back without any wait.
TEST(DialogFocus, AConfirmedCloseGivesTheFocusBackOnlyAfterTheAnimation) {
  Page page;
  page.focus(page.opener);
  page.open([](Dialog d, Window&, App&) { return d; });
  page.window->simulate_keystrokes("enter");
  page.window->run_until_parked();
  EXPECT_EQ(page.open_dialogs(), 0u);
  EXPECT_FALSE(page.focused(page.opener));
  // The waits add up to the exact boundary: at 249 ms the focus is still held back, and 1 ms more
  // reaches 250.
  page.wait(249ms);
  EXPECT_FALSE(page.focused(page.opener));
  page.wait(1ms);
  EXPECT_TRUE(page.focused(page.opener));
  // The stored handle must be cleared as well as used. The next test shows that a dialog opened
  // while one is pending takes it over as its own return place.
  EXPECT_FALSE(page.window->update(
      [](Window& w, App& cx) { return WindowState::read(w, cx).pending_focus().has_value(); }));
}

TEST(DialogFocus, ADialogOpenedDuringTheDelayTakesThePendingFocus) {
  Page page;
  page.focus(page.opener);
  page.open([](Dialog d, Window&, App&) { return d; });
  page.window->simulate_keystrokes("enter");
  // 100 ms is well inside the 250 ms delay, so the opener is still waiting for its focus when the
  // next dialog opens.
  page.wait(100ms);
  FocusHandle field = FocusHandle().tab_stop(true);
  page.open(with_field(field, "field"));
  page.focus(field);
  // This brings the time since Enter to 400 ms, past the moment when the first dialog's return was
  // due. A timer still acting would have pulled the focus out of the field.
  page.wait(300ms);
  EXPECT_TRUE(page.focused(field)) << "the timer leaves the focus alone";

  // The opener did not have the focus when this dialog opened, so it can only come back if the new
  // dialog took over the pending handle.
  page.window->simulate_keystrokes("escape");
  page.window->run_until_parked();
  EXPECT_TRUE(page.focused(page.opener));
}

// With dialogs 0 and 1 open and the top one closed, the next gets index 1 again, not 2. Indexes
// follow the number open, not the number ever opened.
TEST(DialogFocus, ANewDialogTakesTheIndexAboveThoseOpenAndTabStaysInTheTopOne) {
  Page page;
  FocusHandle a = FocusHandle().tab_stop(true), b = FocusHandle().tab_stop(true);
  FocusHandle c1 = FocusHandle().tab_stop(true), c2 = FocusHandle().tab_stop(true);
  page.open(with_field(a, "field-a"));
  page.open(with_field(b, "field-b"));
  page.window->simulate_keystrokes("escape");
  page.window->run_until_parked();
  page.open([c1, c2](Dialog d, Window&, App&) {
    return std::move(d)
        .child(div().id("c1").w(px(80)).h(px(24)).track_focus(c1))
        .child(div().id("c2").w(px(80)).h(px(24)).track_focus(c2));
  });
  EXPECT_TRUE(page.bounds("dialog-0"));
  EXPECT_TRUE(page.bounds("dialog-1"));
  EXPECT_FALSE(page.bounds("dialog-2"));
  EXPECT_TRUE(page.bounds("field-a")) << "the lower dialog is still drawn";

  page.focus(c1);
  // Six tabs are more than the two fields, so the focus has to wrap round inside the dialog or
  // leave it.
  for (int i = 0; i < 6; ++i) {
    page.window->simulate_keystrokes("tab");
    page.window->run_until_parked();
    // The test asks whether the top dialog contains the focus, not which element has it, so other
    // tab stops inside the dialog are allowed.
    EXPECT_TRUE(page.window->update([](Window& w, App& cx) {
      return WindowState::read(w, cx).active_dialogs().back().focus_handle.contains_focused(w);
    })) << "after tab "
        << i;
  }
}

// The base host drawn directly by the page, with counters on every hook.
struct BaseFixture {
  // The hooks below capture this fixture's address, so it must stay where it was built. The tests
  // keep it as a local and do not copy or move it.
  Page page;
  DialogHandle handle;
  FocusHandle focus;
  // A refused request raises only cancels; an accepted one goes on to requests and closes. changes
  // counts what the handle itself reports.
  int cancels = 0, requests = 0, closes = 0, changes = 0;
  // The cancel hook returns this when it is called, so a change takes effect without a redraw.
  bool allow = true;
  // This is copied into the dialog while the page draws, so a change needs a refresh before it
  // counts.
  bool keyboard = true;

  BaseFixture() {
    page.window->update(
        [&](Window& w, App& cx) { handle.set_open(true, DialogChangeReason::Trigger, w, cx); });
    // Registered after the handle is opened, so the opening is not counted and changes starts at
    // 0.
    handle.on_change([this](bool, DialogChangeReason, Window&, App&) { ++changes; });
    page.extra = [this](Div& p, Window&, App& cx) {
      BaseDialog d = BaseDialog(cx)
                         .on_cancel([this](const ClickEvent&, Window&, App&) {
                           ++cancels;
                           return allow;
                         })
                         .request_close([this](bool, Window&, App&) { ++requests; })
                         .on_close([this](const ClickEvent&, Window&, App&) { ++closes; })
                         .focus_handle(focus);
      // The dialog is rebuilt on each draw while the open state lives in the handle. Closing
      // through the dialog therefore shows up in the fixture's copy.
      d.handle = handle;
      d.keyboard = keyboard;
      // Presses above y 34 belong to the title bar; the backdrop cases below use 20 and 40 to land
      // on either side.
      d.title_bar_height = 34.0f;
      d.overlay.emplace(div().size_full());
      d.content.emplace(div().id("content").occlude().w(px(200)).h(px(100)).child(
          DialogClose().child(div().id("x").w(px(20)).h(px(20)))));
      p.child(std::move(d));
    };
    // The page already existed before extra was set, so a redraw is forced to bring the dialog in.
    page.window->update([](Window& w, App&) { w.refresh(); });
    page.window->run_until_parked();
  }
};

TEST(BaseDialog, WithoutKeyboardEscapeAndEnterDoNothingButTheCloseElementStillCloses) {
  BaseFixture f;
  f.keyboard = false;
  f.page.window->update([](Window& w, App&) { w.refresh(); });
  f.page.window->run_until_parked();
  // The keys must have the dialog as their target; without the focus there, their having no effect
  // would prove nothing.
  f.page.focus(f.focus);
  f.page.window->simulate_keystrokes("escape enter");
  f.page.window->run_until_parked();
  EXPECT_EQ(f.requests, 0);
  EXPECT_TRUE(f.handle.is_open());

  f.page.window->simulate_click(f.page.center("x"));
  f.page.window->run_until_parked();
  EXPECT_EQ(f.requests, 1);
  EXPECT_EQ(f.closes, 1);
  EXPECT_FALSE(f.handle.is_open());
  EXPECT_FALSE(f.page.bounds(ElementId("dialog-host", 0))) << "a closed handle draws nothing";
}

// Escape, the close element and the backdrop each ask the cancel hook once, which makes 3. A false
// answer stops the close before any other hook runs.
TEST(BaseDialog, ARefusingOnCancelKeepsItOpenWhateverAsksAndChangesNothing) {
  BaseFixture f;
  f.allow = false;
  f.page.focus(f.focus);
  f.page.window->simulate_keystrokes("escape");
  f.page.window->run_until_parked();
  f.page.window->simulate_click(f.page.center("x"));
  f.page.window->run_until_parked();
  f.page.click({px(10), px(300)});
  EXPECT_EQ(f.cancels, 3);
  // The counters only go up, so a sum of 0 means that all three are 0.
  EXPECT_EQ(f.requests + f.closes + f.changes, 0);
  EXPECT_TRUE(f.handle.is_open());
}

// The right button is the middle case: the backdrop does not close on it, yet still keeps it from
// the page.
TEST(BaseDialog, BackdropPressesByPlaceAndButton) {
  struct Case {
    const char* what;
    float y;
    MouseButton button;
    bool closes;
    bool reaches_page;
  };
  for (const Case& c : {Case{"in the title bar band", 20, MouseButton::Left, false, true},
                        Case{"below the band", 40, MouseButton::Left, true, false},
                        Case{"right button", 40, MouseButton::Right, false, false}}) {
    // A fresh fixture for each case, since the second one closes its dialog and the press counts
    // would carry over.
    BaseFixture f;
    f.page.click({px(10), px(c.y)}, c.button);
    EXPECT_EQ(f.requests == 1, c.closes) << c.what;
    EXPECT_EQ(!f.handle.is_open(), c.closes) << c.what;
    EXPECT_EQ(f.page.page_presses == 1, c.reaches_page) << c.what;
  }
  BaseFixture f;
  f.page.click(f.page.center("content"));
  EXPECT_EQ(f.cancels, 0) << "a press on the content never reaches the backdrop";
}

TEST(BaseDialog, SetOpenWithTheStoredValueCallsNothingAndLeavesTheWindowClean) {
  BaseFixture f;
  f.page.window->update([&](Window& w, App& cx) {
    f.handle.set_open(true, DialogChangeReason::Trigger, w, cx);
    // Checked inside the same update, before a redraw could clear the mark.
    EXPECT_FALSE(w.is_dirty());
  });
  EXPECT_EQ(f.changes, 0);
}

TEST(BaseDialog, AHigherIdPaintsAboveAndEachIsItsOwnTrap) {
  Page page;
  page.extra = [](Div& p, Window&, App& cx) {
    // The higher id is added first. If the order of adding decided, the red dialog 0 would paint
    // last and cover the blue one.
    for (uint64_t id : {1u, 0u}) {
      BaseDialog d(cx);
      d.id = id;
      d.content.emplace(div().w(px(100)).h(px(100)).bg(id == 0 ? rgb(0xff0000) : rgb(0x0000ff)));
      p.child(std::move(d));
    }
  };
  page.window->update([](Window& w, App&) { w.refresh(); });
  page.window->run_until_parked();
  EXPECT_TRUE(same(page.pixel({px(400), px(300)}), Rgba{0, 0, 1, 1}));
  EXPECT_TRUE(page.bounds("dialog-0"));
  EXPECT_TRUE(page.bounds("dialog-1"));
}

// ---- The component dialog

TEST(ComponentDialog, PanelWidthFollowsTheUsableWidth) {
  // The narrow window leaves 400 - 32 = 368 for the panel; the wide one would leave 968, but the
  // panel stops at 448.
  for (auto [window_width, panel_width] : {std::pair{400.0f, 368.0f}, {1000.0f, 448.0f}}) {
    Page page({px(window_width), px(600)});
    page.open([](Dialog d, Window&, App&) { return d; });
    page.wait(300ms);
    std::optional<Bounds<Pixels>> panel = page.bounds(ElementId(0));
    ASSERT_TRUE(panel);
    EXPECT_FLOAT_EQ(panel->size.width.value, panel_width) << window_width;
  }
}

// Each further dialog starts 16 px lower, 80 and then 96. The third has a child of 3000 px, so its
// height shows the limit: 800 - 32 - 32 = 736.
TEST(ComponentDialog, StackedDialogsSitLowerAndShorter) {
  Page page({px(800), px(800)});
  page.open([](Dialog d, Window&, App&) { return d; });
  page.open([](Dialog d, Window&, App&) { return d; });
  page.wait(300ms);
  EXPECT_FLOAT_EQ(page.bounds(ElementId(0))->origin.y.value, 80.0f);
  EXPECT_FLOAT_EQ(page.bounds(ElementId(1))->origin.y.value, 96.0f);

  page.open(
      [](Dialog d, Window&, App&) { return std::move(d).child(div().w(px(10)).h(px(3000))); });
  page.wait(300ms);
  EXPECT_FLOAT_EQ(page.bounds(ElementId(2))->size.height.value, 800.0f - 32.0f - 32.0f);
}

TEST(ComponentDialog, CloseButtonSitsByThePaddings) {
  for (auto [padding, offset] : {std::pair{-1.0f, 8.0f}, {24.0f, 14.0f}}) {
    Page page;
    page.open([padding](Dialog d, Window&, App&) {
      // A padding of -1 stands for "leave the default". The move is only a cast, so p changes d
      // itself and the return below hands back the padded dialog.
      if (padding >= 0)
        std::move(d).p(uifw::px(padding));
      return d;
    });
    page.wait(300ms);
    Bounds<Pixels> panel = *page.bounds(ElementId(0));
    Bounds<Pixels> close = *page.bounds("close");
    // Measured from inside the panel's 1 px border.
    EXPECT_FLOAT_EQ((close.origin.y - panel.origin.y).value, offset + 1) << padding;
    EXPECT_FLOAT_EQ((panel.right() - close.right()).value, offset + 1) << padding;
  }
}

TEST(ComponentDialog, ThreeStackedDialogsShowOneBackdropAndItClosesOnlyTheTop) {
  Page page;
  EXPECT_FALSE(page.bounds("dialog")) << "no dialog layer while none is open";
  // This point lies outside the panel and below the title bar, so it shows the page alone now and
  // the backdrop over it later.
  const Rgba bare = page.pixel({px(10), px(500)});
  page.open([](Dialog d, Window&, App&) { return d; });
  page.wait(300ms);
  const Rgba one = page.pixel({px(10), px(500)});
  EXPECT_FALSE(same(one, bare));
  // The theme's overlay colour laid over the page once, at full strength once faded in.
  const Rgba overlay = page.window->update([](Window&, App& cx) {
    return plume_component::theme::Theme::global(cx).colors.overlay.to_rgba();
  });
  const auto over = [&](float below, float above) {
    return below * (1 - overlay.a) + above * overlay.a;
  };
  // One layer of the overlay mixes as below * (1 - a) + above * a. With a = 0.5, white under black
  // gives 0.5; three layers would give 0.125, which the check after the next two dialogs would
  // catch.
  EXPECT_TRUE(same(
      one, Rgba{over(bare.r, overlay.r), over(bare.g, overlay.g), over(bare.b, overlay.b), 1}));
  page.open([](Dialog d, Window&, App&) { return d; });
  page.open([](Dialog d, Window&, App&) { return d; });
  page.wait(300ms);
  EXPECT_TRUE(same(page.pixel({px(10), px(500)}), one));

  page.click({px(10), px(500)});
  EXPECT_EQ(page.open_dialogs(), 2u);
  page.click({px(10), px(20)});
  EXPECT_EQ(page.open_dialogs(), 2u) << "the title bar band keeps its presses";
}

TEST(ComponentDialog, ARefusingCancelHandlerKeepsItOpenOnEveryWayOut) {
  Page page;
  int asked = 0;
  page.open([&asked](Dialog d, Window&, App&) {
    plume_component::dialog::dialog::DialogButtonProps props;
    props.on_cancel = [&asked](const ClickEvent&, Window&, App&) {
      ++asked;
      return false;
    };
    return std::move(d).button_props(std::move(props));
  });
  // The opening animation must end first, so that the close button is at rest when its centre is
  // looked up and clicked.
  page.wait(300ms);
  page.window->simulate_keystrokes("escape");
  page.window->run_until_parked();
  page.click(page.center("close"));
  page.click({px(10), px(500)});
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(page.open_dialogs(), 1u);
}

// The second call sets only ok_text, so the first call's cancel_text and on_ok must survive it.
// on_cancel is set by neither and stays empty.
TEST(ComponentDialog, ButtonPropsMergeOnlyWhatIsSet) {
  TestApp t;
  plume_component::init(t.app());
  plume_component::dialog::dialog::DialogButtonProps first, second;
  first.on_ok = [](const ClickEvent&, Window&, App&) { return false; };
  first.cancel_text = "Keep";
  second.ok_text = "Go";
  Dialog d = Dialog(t.app()).button_props(first).button_props(second);
  EXPECT_EQ(d.buttons().ok_text, "Go");
  EXPECT_EQ(d.buttons().cancel_text, "Keep");
  EXPECT_TRUE(d.buttons().on_ok.has_value());
  EXPECT_FALSE(d.buttons().on_cancel.has_value());
}

TEST(ComponentDialog, TheFirstFrameIsTransparentAndHigherTheLastInPlaceAndOpaque) {
  Page page;
  const Rgba bare = page.pixel({px(400), px(100)});
  page.open([](Dialog d, Window&, App&) {
    // Without the backdrop, the pixel in the first frame can be compared with the bare page
    // directly.
    d.overlay = false;
    return d;
  });
  // Read with no wait, so this is the start of the animation: the panel is above its final 60 px
  // and does not yet tint the page.
  const Bounds<Pixels> first = *page.bounds(ElementId(0));
  EXPECT_LT(first.origin.y.value, 60.0f);
  EXPECT_TRUE(same(page.pixel({px(400), px(100)}), bare));
  // Exactly the animation's length, so the end position and full opacity must be reached at 250
  // ms, not some time after.
  page.wait(250ms);
  const Bounds<Pixels> placed = *page.bounds(ElementId(0));
  EXPECT_FLOAT_EQ(placed.origin.y.value, 60.0f);
  const Rgba panel_fill = page.window->update([](Window&, App& cx) {
    return plume_component::theme::Theme::global(cx).colors.background.to_rgba();
  });
  EXPECT_TRUE(same(page.pixel({px(400), px(100)}), panel_fill));
}

} // namespace
