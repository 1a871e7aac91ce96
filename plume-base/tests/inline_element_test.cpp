// Runs of rich text in a window of the test platform, inside a selectable text view: a double
// click takes a word and a triple click the run, links show the pointing hand and follow a left
// or middle click (to the view's link handler when it has one), a right click or a click while
// text is selected follows nothing, and a run drawn again unchanged reuses its layout.
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/state.h"
#include "plume_base/text/text_view.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace inline_element_test {

using namespace uifw;
using plume_base::ByteRange;
using plume_base::text::share;
using plume_base::text::inline_::Inline;
using plume_base::text::inline_::LinkRanges;
using plume_base::text::node::InlineState;
using plume_base::text::node::LinkMark;
using plume_base::text::node::SharedInlineState;
using plume_base::text::state::TextViewState;
using plume_base::text::text_view::SharedLinkHandler;
using plume_base::text::text_view::TextViewScope;

namespace {

SharedInlineState run_of(std::string text) {
  auto state = std::make_shared<plume_base::text::Locked<InlineState>>();
  state->with([&](InlineState& s) { s.text = share(std::move(text)); });
  return state;
}

// Runs of text, one per line, drawn inside a text view's scope.
struct RunsPage {
  Entity<TextViewState> view;
  std::vector<SharedInlineState> runs;
  LinkRanges links; // of the first run
  SharedLinkHandler handler;

  AnyElement render(Window&, Context<RunsPage>& cx) {
    // The view's own rendering starts each frame's selection runs afresh; this page draws the
    // runs itself.
    view.update(cx, [](TextViewState& s, Context<TextViewState>&) { s.adapter().runs.clear(); });
    Div column = div().flex_col().w(px(300));
    for (size_t i = 0; i < runs.size(); ++i)
      column.child(Inline(runs[i], i == 0 ? links : LinkRanges{}, {}, handler));
    return TextViewScope(view.as_any(), std::move(column));
  }
};

struct RunsWindow {
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::optional<Entity<RunsPage>> page;
  std::optional<TestWindow> window;
  std::vector<std::string> handled;

  RunsWindow(std::vector<std::string> texts, LinkRanges links = {}, bool with_handler = false) {
    install_platform(t.app(), platform);
    plume_base::init(t.app());
    SharedLinkHandler handler;
    if (with_handler)
      handler = std::make_shared<const plume_base::text::text_view::LinkHandler>(
          [this](const plume_base::text::SharedString& url, const ClickEvent&, Window&, App&) {
            handled.push_back(*url);
          });
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(400), px(300)}, "runs"}, [&](Window&, App& cx) -> AnyView {
          page = cx.new_entity<RunsPage>([&](Context<RunsPage>& pcx) {
            auto view = pcx.new_entity<TextViewState>(
                [](Context<TextViewState>& scx) { return TextViewState(false, "", scx); });
            view.update(pcx,
                        [](TextViewState& s, Context<TextViewState>&) { s.selectable = true; });
            std::vector<SharedInlineState> runs;
            for (auto& text : texts)
              runs.push_back(run_of(text));
            return RunsPage{view, std::move(runs), std::move(links), handler};
          });
          return *page;
        });
    window.emplace(t, handle);
    window->run_until_parked();
    window->draw();
  }

  const TextViewState& view() { return page->read(t.app()).view.read(t.app()); }
  const SharedInlineState& run(size_t i) { return page->read(t.app()).runs.at(i); }
  std::optional<ByteRange> selection(size_t i) {
    return run(i)->with([](const InlineState& s) { return s.selection; });
  }
  // A window point inside byte `index` of run `i`, as last painted.
  Point<Pixels> on_run(size_t i, size_t index) {
    const auto& layout = view().adapter().runs.at(i).layout;
    const Point<Pixels> caret = *layout.position_for_index(index);
    return {caret.x + px(2), caret.y + layout.line_height() * 0.5f};
  }
  CursorStyle cursor() {
    return window->update([](Window& win, App&) { return win.cursor_style(); });
  }
  void press(Point<Pixels> at, uint32_t clicks, MouseButton button = MouseButton::Left) {
    window->simulate_mouse_down(at, button, {}, clicks);
    window->simulate_mouse_up(at, button);
    window->draw();
  }
};

TEST(InlineElement, DoubleClickTakesAWordAndTripleClickTheRun) {
  RunsWindow w({"Hello brave new world", "A second run"});
  const auto brave = w.on_run(0, 7);
  w.press(brave, 1);
  w.press(brave, 2);
  EXPECT_EQ(w.selection(0), (ByteRange{6, 11}));
  EXPECT_EQ(w.view().multi_click_text, "brave");
  EXPECT_EQ(w.selection(1), std::nullopt) << "the other run holds no selection";
  EXPECT_EQ(w.view().selected_text_in(std::nullopt), "brave");

  w.press(brave, 3);
  EXPECT_EQ(w.selection(0), (ByteRange{0, 21}));
  EXPECT_EQ(w.view().multi_click_text, "Hello brave new world");
}

TEST(InlineElement, LinksShowTheHandAndFollowLeftAndMiddleClicks) {
  // "see the docs here": "docs" links to the manual.
  const LinkRanges links = {{{8, 12}, LinkMark{share("https://example.org/manual"), {}, {}}}};
  RunsWindow w({"see the docs here"}, links);
  const auto docs = w.on_run(0, 9);
  w.window->simulate_mouse_move(docs);
  w.window->draw();
  EXPECT_EQ(w.cursor(), CursorStyle::PointingHand);
  w.window->simulate_mouse_move(w.on_run(0, 1));
  w.window->draw();
  EXPECT_EQ(w.cursor(), CursorStyle::IBeam) << "text of a selectable view";

  w.press(docs, 1);
  w.press(docs, 1, MouseButton::Middle);
  w.press(docs, 1, MouseButton::Right);
  w.press(w.on_run(0, 1), 1);
  EXPECT_EQ(w.platform->opened,
            (std::vector<std::string>{"https://example.org/manual", "https://example.org/manual"}));

  // With a word selected, a click on the link only ends the selection.
  w.press(w.on_run(0, 1), 2);
  ASSERT_TRUE(w.view().multi_click_text);
  w.press(docs, 1);
  EXPECT_EQ(w.platform->opened.size(), 2u);
}

TEST(InlineElement, AViewsLinkHandlerTakesTheClickInstead) {
  const LinkRanges links = {{{0, 4}, LinkMark{share("https://example.org/"), {}, {}}}};
  RunsWindow w({"site"}, links, true);
  w.press(w.on_run(0, 1), 1);
  EXPECT_EQ(w.handled, (std::vector<std::string>{"https://example.org/"}));
  EXPECT_TRUE(w.platform->opened.empty());
}

TEST(InlineElement, AnUnchangedRunReusesItsLayout) {
  RunsWindow w({"First run of text", "Second run of text"});
  const uint64_t built = plume_base::text::inline_::layouts_built();
  const uint64_t shaped = w.window->update(
      [](Window& win, App&) { return win.text_system().text_system().shape_count(); });
  for (int frame = 0; frame < 3; ++frame) {
    w.window->update([](Window& win, App&) { win.refresh(); });
    w.window->draw();
  }
  EXPECT_EQ(plume_base::text::inline_::layouts_built(), built);
  EXPECT_EQ(w.window->update(
                [](Window& win, App&) { return win.text_system().text_system().shape_count(); }),
            shaped);

  // New text is laid out anew, once.
  w.run(1)->with([](InlineState& s) { s.text = share("Second run, changed"); });
  for (int frame = 0; frame < 2; ++frame) {
    w.window->update([](Window& win, App&) { win.refresh(); });
    w.window->draw();
  }
  EXPECT_EQ(plume_base::text::inline_::layouts_built(), built + 1);
}

} // namespace

} // namespace inline_element_test
