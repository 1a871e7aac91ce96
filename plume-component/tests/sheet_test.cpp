// Sheets as a user meets them, drawn directly over a page: where the panel sits by its edge,
// how it slides in, what presses on its backdrop do, and how Escape and the close button close
// it.
#include "modal_page.h"
#include "plume_component/sheet.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace sheet_test {

using namespace uifw;
using modal_test::Page;
using modal_test::same;
using plume_component::sheet::Sheet;
using plume_component::sheet::SheetPlacement;

namespace {

using namespace std::chrono_literals;

// A page drawing one sheet while `shown`; the sheet's on_close hides it, as an owner would.
struct SheetPage {
  Page page;
  FocusHandle focus;
  bool shown = true;
  int closes = 0;
  SheetPlacement placement = SheetPlacement::Right;
  bool overlay = true;
  bool overlay_closable = true;
  bool titled = true;

  // Stores the options, hooks the sheet into the page's drawing and draws once, so a test starts
  // with the slide at its first frame. The hook and the close handler hold `this`, so the object
  // has to stay where it was built.
  explicit SheetPage(SheetPlacement where = SheetPlacement::Right, bool overlay_on = true,
                     bool closable = true,
                     std::optional<WindowDecorations> decorations = std::nullopt)
      : page({px(800), px(600)}, decorations), placement(where), overlay(overlay_on),
        overlay_closable(closable) {
    // Reads the fields afresh when the page is drawn, so a test can change `shown` or `titled` and
    // call redraw() to see the effect.
    page.extra = [this](Div& p, Window&, App& cx) {
      if (!shown)
        return;
      Sheet sheet = Sheet(cx)
                        .focus_handle(focus)
                        .on_close([this](const ClickEvent&, Window&, App&) {
                          ++closes;
                          // Hiding is left to the next draw, which finds `shown` false and returns
                          // before it builds a sheet.
                          shown = false;
                        })
                        .child(div().id("body-line").h(px(20)).child(text("Body")));
      if (titled)
        std::move(sheet).title(AnyElement(div().id("title").child(text("Title"))));
      sheet.placement = placement;
      sheet.overlay = overlay;
      sheet.overlay_closable = overlay_closable;
      p.child(std::move(sheet));
    };
    redraw();
  }
  void redraw() {
    page.window->update([](Window& w, App&) { w.refresh(); });
    page.window->run_until_parked();
  }
  // Where the panel was last drawn. value() throws when no sheet is up, so a test that expects it
  // gone asks page.bounds() itself.
  Bounds<Pixels> panel() { return page.bounds("sheet-content").value(); }
  // A frame drawn `d` later: the animation frames come at their own pace.
  void frame_after(Duration d) {
    // The clock moves before the draw, so the frame shows the slide at the new time: halfway after
    // 75 ms, at rest after 150 ms.
    page.wait(d);
    page.window->draw();
  }
  // Looks a theme colour up by member pointer and converts it to RGBA, the form in which same()
  // compares it with a drawn pixel.
  Rgba theme_color(Hsla plume_component::theme::ThemeColor::*key) {
    return page.window->update([&](Window&, App& cx) {
      return (plume_component::theme::Theme::global(cx).colors.*key).to_rgba();
    });
  }
};

TEST(Sheet, ALeftSheetLiesAgainstItsEdgeBelowTheTitleBar) {
  struct Case {
    const char* what;
    std::optional<WindowDecorations> decorations;
    float edge; // how far the usable area stays from each window edge
  };
  WindowDecorations client;
  client.kind = WindowDecorations::Kind::Client;
  for (const Case& c :
       {Case{"system frame", std::nullopt, 0.0f}, Case{"own frame", client, 1.0f}}) {
    SCOPED_TRACE(c.what);
    SheetPage s(SheetPlacement::Left, true, true, c.decorations);
    s.frame_after(150ms);
    const float inset =
        s.page.window->update([](Window& w, App&) { return w.client_inset(); }).value;
    // Under the system frame the client inset is left out and the edge is 0. With its own frame
    // the window keeps the inset plus one pixel free, and the panel's left, top and bottom move in
    // by that much.
    const float edge = c.edge == 0 ? 0 : inset + c.edge;
    const Bounds<Pixels> panel = s.panel();
    EXPECT_FLOAT_EQ(panel.size.width.value, 350);
    EXPECT_FLOAT_EQ(panel.left().value, edge);
    EXPECT_FLOAT_EQ(panel.top().value, edge + 34);
    EXPECT_FLOAT_EQ(panel.bottom().value, 600 - edge);
    // The one-pixel line on its inner (right) edge is the theme's border colour, the panel
    // inside it its background.
    const float y = panel.center().y.value;
    // The samples fall on pixel centres: under the system frame the right edge is 350, so 349.5
    // lies in the border column and 347.5 two columns further in.
    EXPECT_TRUE(same(s.page.pixel({px(panel.right().value - 0.5f), px(y)}),
                     s.theme_color(&plume_component::theme::ThemeColor::border)));
    EXPECT_TRUE(same(s.page.pixel({px(panel.right().value - 2.5f), px(y)}),
                     s.theme_color(&plume_component::theme::ThemeColor::background)));
  }
}

TEST(Sheet, ARightSheetSlidesInFromBeyondTheEdge) {
  SheetPage s;
  // The slide covers 100 px in 150 ms: the right edge is at 900 in the first frame, at 850 after
  // 75 ms and at 800 at rest.
  EXPECT_FLOAT_EQ(s.panel().right().value, 800 + 100) << "right inset -100 at the start";
  s.frame_after(75ms);
  EXPECT_FLOAT_EQ(s.panel().right().value, 800 + 50);
  s.frame_after(75ms);
  EXPECT_FLOAT_EQ(s.panel().right().value, 800);
  EXPECT_FLOAT_EQ(s.panel().size.width.value, 350);
}

TEST(Sheet, BackdropPressesByOverlayAndButton) {
  struct Case {
    const char* what;
    bool overlay;
    bool closable;
    MouseButton button;
    bool closes;
  };
  // A backdrop press closes the sheet when the overlay is on, it is closable and the button is the
  // left one. The first three rows break one of these conditions each.
  for (const Case& c : {Case{"no overlay", false, true, MouseButton::Left, false},
                        Case{"overlay, not closable", true, false, MouseButton::Left, false},
                        Case{"right button", true, true, MouseButton::Right, false},
                        Case{"left button", true, true, MouseButton::Left, true}}) {
    SCOPED_TRACE(c.what);
    SheetPage s(SheetPlacement::Right, c.overlay, c.closable);
    s.frame_after(150ms);
    const Rgba page_colour = s.theme_color(&plume_component::theme::ThemeColor::background);
    // The panel at rest spans x 450 to 800, so (100, 300) is on the backdrop. Without the overlay
    // the page's own background shows there unchanged.
    EXPECT_EQ(same(s.page.pixel({px(100), px(300)}), page_colour), !c.overlay)
        << "the backdrop is coloured only with the overlay";
    s.page.click({px(100), px(300)}, c.button);
    EXPECT_EQ(s.closes, c.closes ? 1 : 0);
    // This holds for the row without an overlay too: an uncoloured backdrop still keeps presses
    // from the page.
    EXPECT_EQ(s.page.page_presses, 0) << "nothing reaches the page";
  }
  SheetPage s;
  s.frame_after(150ms);
  s.page.click(s.page.center("body-line"));
  EXPECT_EQ(s.closes, 0) << "a press on the panel is the panel's";
}

TEST(Sheet, EscapeAndTheCloseButtonCloseItWithOrWithoutTheOverlay) {
  for (bool overlay : {false, true}) {
    SCOPED_TRACE(overlay);
    SheetPage s(SheetPlacement::Right, overlay);
    // Keys go to the focused element, so the sheet's handle needs the focus before Escape is sent.
    s.page.focus(s.focus);
    s.page.window->simulate_keystrokes("escape");
    s.page.window->run_until_parked();
    EXPECT_EQ(s.closes, 1);
    EXPECT_FALSE(s.page.bounds("sheet-content"));

    // Reopens on the same object, so `closes` carries on from 1 and the button brings it to 2.
    s.shown = true;
    s.redraw();
    // The slide has to end first: at its start the panel reaches to x 900, which puts the close
    // button, 12 px in from that edge, outside the 800 px window.
    s.frame_after(150ms);
    s.page.focus(s.focus);
    s.page.click(s.page.center("close"));
    EXPECT_EQ(s.closes, 2);
  }
}

TEST(Sheet, WithoutATitleTheCloseButtonStaysAtTheRightEnd) {
  for (bool titled : {true, false}) {
    SCOPED_TRACE(titled);
    SheetPage s;
    s.titled = titled;
    // The constructor has already drawn a titled sheet, so the changed field needs another draw to
    // show.
    s.redraw();
    s.frame_after(150ms);
    EXPECT_EQ(s.page.bounds("title").has_value(), titled);
    const Bounds<Pixels> panel = s.panel(), close = *s.page.bounds("close");
    EXPECT_FLOAT_EQ(panel.right().value - close.right().value, 12) << "the header's right padding";
    EXPECT_LT(close.top().value - panel.top().value, 16);
  }
}

} // namespace

} // namespace sheet_test
