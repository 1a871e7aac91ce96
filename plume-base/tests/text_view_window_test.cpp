// A rich text view in a window of the test platform, between two labels, met the way a user
// meets it: select all and copy with the keys, drags from a label across the view or from inside
// it, a drag held at the view's bottom edge, and what the clipboard then holds. Most blocks of the
// long document are scrolled out and never drawn; a copy still takes them.
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/state.h"
#include "plume_base_testing/selection_participant.h"
#include "plume_base_testing/text_view_host.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace text_view_window_test {

using namespace uifw;
using plume_base::text::state::TextViewState;
using plume_base_testing::TestParticipant;
using plume_base_testing::TextViewHost;

namespace {

using namespace std::chrono_literals;

// "Paragraph 0." to "Paragraph n-1.", one block each.
std::string paragraphs(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "Paragraph " + std::to_string(i) + ".\n\n";
  return text;
}

// A label, the view in a box of `height` pixels, and another label.
struct Page {
  Entity<TestParticipant> before;
  Entity<TextViewHost> host;
  Entity<TestParticipant> after;
  float height = 120;

  AnyElement render(Window&, Context<Page>&) {
    return div()
        .flex_col()
        .size_full()
        .child(before)
        .child(div().w(px(300)).h(px(height)).child(host))
        .child(after);
  }
};

struct ViewWindow {
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::optional<Entity<Page>> page;
  std::optional<TestWindow> window;

  ViewWindow(std::string text, bool scrollable) {
    install_platform(t.app(), platform);
    plume_base::init(t.app());
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(400), px(400)}, "text view"}, [&](Window&, App& cx) -> AnyView {
          page = cx.new_entity<Page>([&](Context<Page>& pcx) {
            auto state = pcx.new_entity<TextViewState>([&](Context<TextViewState>& scx) {
              return TextViewState(false, std::move(text), scx);
            });
            state.update(pcx, [&](TextViewState& s, Context<TextViewState>&) {
              s.selectable = true;
              s.scrollable = scrollable;
            });
            return Page{
                pcx.new_entity<TestParticipant>([](Context<TestParticipant>& c) {
                  return TestParticipant({"Before the view"}, c);
                }),
                pcx.new_entity<TextViewHost>(
                    [&](Context<TextViewHost>&) { return TextViewHost(state); }),
                pcx.new_entity<TestParticipant>([](Context<TestParticipant>& c) {
                  return TestParticipant({"After the view"}, c);
                }),
            };
          });
          return *page;
        });
    window.emplace(t, handle);
    window->run_until_parked();
    window->draw();
  }

  Entity<TextViewState> state() { return page->read(t.app()).host.read(t.app()).state; }
  const TextViewState& view() { return state().read(t.app()); }
  std::string clipboard() {
    return platform->clipboard ? platform->clipboard->text : std::string("<nothing>");
  }
  // A window point on byte `index` of a label's text.
  Point<Pixels> on_label(const Entity<TestParticipant>& label, size_t index) {
    const auto& run = label.read(t.app()).handle.state().read(t.app()).runs.at(0);
    const Point<Pixels> caret = *run.layout.position_for_index(index);
    return {caret.x + px(1), caret.y + run.layout.line_height() * 0.5f};
  }
  Point<Pixels> view_point(float x, float y) {
    const auto bounds = *view().bounds();
    return {bounds.left() + px(x), bounds.top() + px(y)};
  }
  // Presses at `from`, moves through `steps` with the button held and releases at the last.
  void drag(Point<Pixels> from, std::vector<Point<Pixels>> steps) {
    window->simulate_mouse_move(from);
    window->simulate_mouse_down(from);
    for (const auto& p : steps)
      window->simulate_mouse_move(p, MouseButton::Left);
    window->simulate_mouse_up(steps.back());
  }
};

TEST(TextViewWindow, SelectAllThenCopyPutsThePlainTextOnTheClipboard) {
  ViewWindow w("# Notes\n\nSome **bold** text.\n\n- one\n- two\n", false);
  w.window->update([&](Window& win, App&) { w.view().focus_handle.focus(win); });
  w.window->simulate_keystrokes("ctrl-a");
  EXPECT_TRUE(w.view().all_selected());
  w.window->simulate_keystrokes("ctrl-c");
  EXPECT_EQ(w.clipboard(), "Notes\nSome bold text.\none\ntwo");
  // A press elsewhere clears the window's selection, the view's select-all with it.
  const auto& page = w.page->read(w.t.app());
  w.window->simulate_click(w.on_label(page.before, 3));
  EXPECT_FALSE(w.view().all_selected());
  w.platform->clipboard.reset();
  w.window->simulate_keystrokes("ctrl-c");
  EXPECT_EQ(w.clipboard(), "<nothing>");
}

TEST(TextViewWindow, ADragAcrossTheViewCopiesEveryBlockThoughMostWereNeverDrawn) {
  ViewWindow w(paragraphs(200), true);
  const auto& page = w.page->read(w.t.app());
  w.drag(w.on_label(page.before, 0),
         {w.on_label(page.after, std::string("After the view").size())});
  w.window->simulate_keystrokes("ctrl-c");
  std::string blocks = w.view().parsed().document.text();
  blocks.pop_back();
  EXPECT_EQ(w.clipboard(), "Before the view\n" + blocks + "\n\nAfter the view");
}

TEST(TextViewWindow, ADragFromInsideTheViewCopiesFromTheBlockItBeganIn) {
  ViewWindow w(paragraphs(200), true);
  // The third block's row: each block is a line of text and a gap of one rem.
  const auto third = w.view().list().bounds_for_item(2);
  ASSERT_TRUE(third);
  const Point<Pixels> start{third->left() + px(2), third->top() + px(4)};
  const auto& page = w.page->read(w.t.app());
  // Off text in the view: the selection holds once the pointer has passed over the label's text.
  w.drag(start,
         {w.on_label(page.after, 1), w.on_label(page.after, std::string("After the view").size())});
  w.window->simulate_keystrokes("ctrl-c");
  std::string expected;
  for (int i = 2; i < 200; ++i)
    expected += "Paragraph " + std::to_string(i) + ".\n";
  EXPECT_EQ(w.clipboard(), expected + "\nAfter the view");
}

TEST(TextViewWindow, ADragWithinAParagraphCopiesTheCharactersItCrossed) {
  ViewWindow w("Alpha beta gamma.\n\nSecond paragraph.\n", false);
  // The first run of text painted is the first paragraph's.
  const auto layout = w.view().adapter().runs.at(0).layout;
  const auto at = [&](size_t index) {
    const Point<Pixels> caret = *layout.position_for_index(index);
    return Point<Pixels>{caret.x + px(1), caret.y + layout.line_height() * 0.5f};
  };
  // From just inside "b" to just inside the second "m": the cells whose middles lie between.
  w.drag(at(6), {at(10), at(14)});
  w.window->simulate_keystrokes("ctrl-c");
  EXPECT_EQ(w.clipboard(), "beta gam");
}

TEST(TextViewWindow, ADragHeldAtTheBottomEdgeScrollsTheBlocks) {
  ViewWindow w(paragraphs(200), true);
  const auto top = [&] { return w.view().list().scroll_px_offset_for_scrollbar().y.value; };
  ASSERT_EQ(top(), 0.0f);
  w.window->simulate_mouse_move(w.view_point(4, 4));
  w.window->simulate_mouse_down(w.view_point(4, 4));
  w.window->simulate_mouse_move(w.view_point(4, 118), MouseButton::Left);
  w.t.advance_clock(200ms);
  w.window->draw();
  EXPECT_LT(top(), 0.0f) << "the content moved up under the held pointer";
  EXPECT_TRUE(w.view().auto_scrolling());
  w.window->simulate_mouse_up(w.view_point(4, 118));
  w.t.advance_clock(100ms);
  EXPECT_FALSE(w.view().auto_scrolling());
}

TEST(TextViewWindow, AResizeWithAnEndpointInsideClearsTheSelectionUnlessTextWasAppended) {
  for (const bool appended : {false, true}) {
    SCOPED_TRACE(appended);
    ViewWindow w(paragraphs(200), true);
    const auto& page = w.page->read(w.t.app());
    w.drag(w.view_point(4, 4), {w.on_label(page.after, 1), w.on_label(page.after, 5)});
    ASSERT_TRUE(w.view().adapter().participant().state().read(w.t.app()).published);
    if (appended) {
      w.state().update(w.t.app(), [](TextViewState& s, Context<TextViewState>& cx) {
        s.set_text(paragraphs(201), cx);
      });
      w.window->run_until_parked();
    }
    w.page->update(w.t.app(), [](Page& p, Context<Page>& cx) {
      p.height = 160;
      cx.notify();
    });
    w.window->run_until_parked();
    w.window->draw();
    EXPECT_EQ(w.view().adapter().participant().state().read(w.t.app()).published.has_value(),
              appended);
  }
}

TEST(TextViewWindow, ABlockRevealScrollsToItOnceAndAStaleLeafRevealIsDropped) {
  ViewWindow w(paragraphs(200), true);
  w.state().update(w.t.app(),
                   [](TextViewState& s, Context<TextViewState>& cx) { s.reveal(size_t{150}, cx); });
  w.window->run_until_parked();
  w.window->draw();
  const auto shown = w.view().list().visible_range();
  EXPECT_LE(shown.start, 150u);
  EXPECT_GT(shown.end, 150u);
  EXPECT_FALSE(w.view().pending_reveal());

  // The list now shows block 150: nothing lays out the first paragraph, and after a second the
  // next render gives up.
  const auto key = plume_base::text::stream_fade::TextLeafKey{0, 0};
  w.state().update(w.t.app(), [&](TextViewState& s, Context<TextViewState>& cx) {
    s.reveal(plume_base::text::range_highlight::LeafTarget{key, 3}, cx);
  });
  w.window->draw();
  EXPECT_TRUE(w.view().pending_reveal());
  w.t.advance_clock(1001ms);
  w.window->draw();
  EXPECT_FALSE(w.view().pending_reveal());
}

} // namespace

} // namespace text_view_window_test
