// The text view element as callers use it: a view builds `TextView::markdown` every frame and
// the element keeps one state per id, takes its look from its own style, the app-wide defaults
// or the inherited text colour, copies and selects all with the keys, cuts a clamped view on a
// line boundary, and sends link clicks to the desktop or to the view's handler.
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/block.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/text/state.h"
#include "plume_base/text/table.h"
#include "plume_base/text/text_view.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace text_view_element_test {

using namespace uifw;
using plume_base::text::share;
using plume_base::text::SharedString;
using plume_base::text::state::TextViewState;
using plume_base::text::style::TextViewStyle;
using plume_base::text::text_view::clamp_cut;
using plume_base::text::text_view::LineSpan;
using plume_base::text::text_view::resolve_style;
using plume_base::text::text_view::Text;
using plume_base::text::text_view::TextView;
using plume_base::text::text_view::TextViewDefaults;

namespace {

// What the page builds its view from each frame.
struct Settings {
  // The defaults describe a plain markdown view in a 300 px box. Tests change fields between
  // frames, and the page reads them afresh each time it renders.
  SharedString text = share(std::string("Hello"));
  bool html = false;
  bool scrollable = false;
  bool copy_as_markdown = false;
  float height = 0; // 0: as tall as the text
  // Unset means no clamp, which is how most tests leave it.
  std::optional<unsigned> line_clamp;
  std::optional<Hsla> text_color;
  plume_base::text::text_view::SharedLinkHandler link_handler;
  float width = 300;
  // Drives this state instead of the one the element keeps.
  std::optional<Entity<TextViewState>> state;
};

// A root view with no state of its own. It shares the settings with the test through the pointer,
// so a change made outside shows in the next frame without touching the entity.
struct Page {
  std::shared_ptr<Settings> settings;

  // Builds the whole tree anew from the settings. The optional colour and height are set on the
  // box around the view, so the view gets the colour by inheritance and the height from its
  // container, not from its own builder.
  AnyElement render(Window&, Context<Page>&) {
    const Settings& s = *settings;
    // Both formats use the id "doc". Switching `html` therefore meets the state already kept under
    // that id, which the first test depends on.
    TextView view = s.html ? TextView::html("doc", s.text) : TextView::markdown("doc", s.text);
    view.line_clamp = s.line_clamp;
    view.scrollable = s.scrollable;
    view.copy_as_markdown = s.copy_as_markdown;
    view.link_handler = s.link_handler;
    view.state = s.state;
    Div box = div().id("box").w(px(s.width));
    if (s.text_color)
      box.text_color(*s.text_color);
    // At zero the box gets no height at all, so its measured height is that of the text. The clamp
    // test relies on this.
    if (s.height > 0)
      box.h(px(s.height));
    return div().flex_col().size_full().child(std::move(box).child(std::move(view)));
  }
};

// Opens one window on a Page and gives the tests handles to its settings, its state and a platform
// that records the clipboard and opened links. Members are destroyed in reverse order, so the
// window and page handles go before the app they belong to.
struct ViewWindow {
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::shared_ptr<Settings> settings = std::make_shared<Settings>();
  std::optional<Entity<Page>> page;
  std::optional<TestWindow> window;

  // With `driven` false, `settings->state` stays empty and the element keeps a state itself;
  // `state()` must not be called then. `with_defaults` installs app-wide defaults that adapt to
  // the inherited text colour.
  explicit ViewWindow(std::string text, std::optional<Hsla> color = std::nullopt,
                      bool with_defaults = false, bool driven = true) {
    install_platform(t.app(), platform);
    plume_base::init(t.app());
    settings->text = share(std::move(text));
    settings->text_color = color;
    if (driven)
      settings->state = t.app().new_entity<TextViewState>(
          [&](Context<TextViewState>& cx) { return TextViewState(false, std::string(), cx); });
    // The highlighter returns no runs: the tests ask only whether a state carries one, not what it
    // colours. The defaults are installed before the window opens, so the first frame already sees
    // them.
    if (with_defaults) {
      TextViewDefaults defaults;
      defaults.adapt_to_text_color = true;
      defaults.code_block_highlighter =
          std::make_shared<const plume_base::text::block::CodeBlockHighlighter>(
              [](const plume_base::text::node::CodeBlock&) {
                return plume_base::text::node::CodeHighlightRuns{};
              });
      std::move(defaults).install(t.app());
    }
    // The callback stores the page entity in the fixture as well as returning it as the root's
    // content, so `page` is set once the window has been opened.
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(400), px(400)}, "text view"}, [&](Window&, App& cx) -> AnyView {
          page = cx.new_entity<Page>([&](Context<Page>&) { return Page{settings}; });
          return *page;
        });
    // `frame()` dereferences `window`, so it has to be filled first. The frame drawn here means
    // that a test starts with its text already laid out.
    window.emplace(t, handle);
    frame();
  }

  // Draws one full frame. Pending work runs first so that its results are in the picture. The
  // refresh is needed because tests edit the settings directly, which notifies nobody that the
  // page has changed.
  void frame() {
    window->run_until_parked();
    window->update([](Window& w, App&) { w.refresh(); });
    window->draw();
  }
  // Needs a driven window: without a state in the settings this would dereference an empty
  // optional.
  Entity<TextViewState> state() { return *settings->state; }
  // The marker text keeps "nothing was copied" apart from "an empty string was copied" in a failed
  // comparison.
  std::string clipboard() {
    return platform->clipboard ? platform->clipboard->text : std::string("<nothing>");
  }
};

TEST(TextViewElement, ABuilderMadeEveryFrameKeepsTheStateItsElementKeeps) {
  ViewWindow w("# Notes\n\nSome text.\n", std::nullopt, false, false);
  // A selection lives in the kept state: it lasts over frames that build new builders.
  const auto box =
      *w.window->update([](Window& win, App&) { return win.element_bounds_by_id("box"); });
  // Both ends lie just inside the box, near its top left and bottom right corners, so the drag
  // covers the heading and the paragraph.
  const Point<Pixels> from{box.left() + px(1), box.top() + px(2)};
  const Point<Pixels> to{box.right() - px(1), box.bottom() - px(1)};
  w.window->simulate_mouse_move(from);
  w.window->simulate_mouse_down(from);
  // The move names the left button as held, which makes it a drag rather than a hover.
  w.window->simulate_mouse_move(to, MouseButton::Left);
  w.window->simulate_mouse_up(to);
  for (int i = 0; i < 3; ++i)
    w.frame();
  w.window->simulate_keystrokes("ctrl-c");
  EXPECT_EQ(w.clipboard(), "Notes\nSome text.");
  // A new copy of the same text, now asking for HTML: the format is never taken over, so the
  // heading is still read as markdown.
  w.settings->text = share(std::string("# Notes\n\nSome text.\n"));
  // The format changes together with a new string of equal content, under the same id, so the kept
  // selection must survive both.
  w.settings->html = true;
  w.frame();
  // Emptied so that the text left by the first copy cannot satisfy the second check.
  w.platform->clipboard.reset();
  w.window->simulate_keystrokes("ctrl-c");
  EXPECT_EQ(w.clipboard(), "Notes\nSome text.");
}

// `update_seq` stands for the parsing here: it must not move over unchanged frames, nor when an
// equal text arrives in a newly made string. Comparing the strings by address alone would fail the
// second part.
TEST(TextViewElement, ADrivenStateIsNotParsedAgainForTheSameText) {
  ViewWindow w("# Notes\n\nSome text.\n");
  const uint64_t seq = w.state().read(w.t.app()).update_seq();
  for (int i = 0; i < 3; ++i)
    w.frame();
  w.settings->text = share(std::string("# Notes\n\nSome text.\n"));
  w.frame();
  EXPECT_EQ(w.state().read(w.t.app()).update_seq(), seq);
}

TEST(TextViewElement, StyleResolution) {
  const TextViewStyle theme = TextViewStyle::defaults();
  TextViewStyle own = TextViewStyle::defaults();
  // A link colour unlike the theme's, so that the check below can tell whether the caller's own
  // style came through whole.
  own.link = hsla(0.5f, 1, 0.5f, 1);
  TextViewDefaults adapting;
  adapting.adapt_to_text_color = true;
  // A fixed style without adaptation: the white inherited colour in its case must leave the
  // foreground alone.
  TextViewDefaults fixed;
  fixed.style = TextViewStyle::from_colors(plume_base::theme_tokens::ColorTokens::light(), true);
  const Hsla white = hsla(0, 0, 1, 1);
  // A dark grey at lightness 0.2. It differs from the theme's foreground but is still dark, so it
  // replaces the foreground without turning the look over.
  const Hsla near = hsla(0, 0, 0.2f, 1);
  // Each row gives the three sources of a look in order of precedence: the view's own style, the
  // defaults (null when none are installed) and the inherited colour. The theme is the same
  // throughout.
  const struct {
    const char* name;
    std::optional<TextViewStyle> own;
    const TextViewDefaults* defaults;
    Hsla inherited;
    Hsla foreground;
    bool inverted;
  } cases[] = {
      {"own style ignores the defaults and the colour", own, &adapting, white, own.foreground,
       false},
      {"no defaults: the theme's colours", std::nullopt, nullptr, white, theme.foreground, false},
      {"defaults without adaptation", std::nullopt, &fixed, white, fixed.style->foreground, false},
      {"the default foreground itself", std::nullopt, &adapting, theme.foreground, theme.foreground,
       false},
      {"a slightly different colour", std::nullopt, &adapting, near, near, false},
      {"light text in a light look", std::nullopt, &adapting, white, white, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = resolve_style(c.own, c.defaults, theme, c.inherited);
    EXPECT_EQ(r.style.foreground, c.foreground);
    EXPECT_EQ(r.inverted, c.inverted);
    if (c.own) {
      EXPECT_EQ(r.style.link, own.link);
    }
    // Picks the rows that adapt without inverting, by the address of the defaults. There the
    // theme's other colours must stay as they are.
    if (!c.inverted && !c.own && c.defaults == &adapting) {
      EXPECT_EQ(r.style.link, theme.link) << "only the foreground follows";
      EXPECT_EQ(r.style.is_dark, theme.is_dark);
    }
  }
  // White text on a light theme turns the look over. The remaining colours are then derived from
  // the inherited one, at full strength for links and table heads and as fainter shades of it for
  // muted text, selection, borders and backgrounds.
  const auto inverted = resolve_style(std::nullopt, &adapting, theme, white).style;
  EXPECT_EQ(inverted.link, white);
  EXPECT_EQ(inverted.muted_foreground, white.opacity(0.7f));
  EXPECT_EQ(inverted.selection, white.opacity(0.25f));
  EXPECT_EQ(inverted.muted_background, white.opacity(0.12f));
  EXPECT_EQ(inverted.border, white.opacity(0.2f));
  EXPECT_EQ(inverted.inline_code.background_color, white.opacity(0.12f));
  EXPECT_EQ(inverted.table_head.text.color, white);
  // Fully transparent, so the unknown backdrop shows through the table instead of the theme's
  // light background.
  EXPECT_EQ(inverted.table_background, (Hsla{0, 0, 0, 0}));
  EXPECT_TRUE(inverted.is_dark);
}

TEST(TextViewElement, AnInvertedBackdropAdaptsTheTextAndDropsTheCodeColours) {
  // A tooltip-like box with light text in the light theme.
  const Hsla light = hsla(0, 0, 0.98f, 1);
  // The colour is set on the box and the defaults ask for adaptation; both are needed for the
  // state to end up with an inverted style.
  ViewWindow w("Some `code`.\n\n```rust\nfn main() {}\n```\n", light, true);
  const TextViewState& s = w.state().read(w.t.app());
  EXPECT_EQ(s.style()->foreground, light);
  EXPECT_TRUE(s.style()->is_dark);
  EXPECT_FALSE(s.code_block_highlighter) << "the defaults' code colours belong to the other look";

  // The counterpart with the same defaults but no colour on the box. It shows that the highlighter
  // does reach the state, so its absence above comes from the inversion.
  ViewWindow plain("```rust\nfn main() {}\n```\n", std::nullopt, true);
  EXPECT_TRUE(plain.state().read(plain.t.app()).code_block_highlighter);
  EXPECT_FALSE(plain.state().read(plain.t.app()).style()->is_dark);
}

// A span is the top, bottom and line height of one paragraph. A box ending at 70 px holds 70 / 20
// = 3.5 lines, so the cut falls after three, at 60. With a bottom of 95 the second paragraph has
// 45 px from its top at 50, which is two lines: 50 + 40 = 90. A box that already ends on a line
// boundary needs no cut.
TEST(TextViewElement, ClampCutsOnALineBoundary) {
  const struct {
    const char* name;
    float bottom;
    std::vector<LineSpan> spans;
    std::optional<float> cut;
  } cases[] = {
      {"a paragraph of five 20 px lines in a 60 px box", 60, {{0, 100, 20}}, std::nullopt},
      {"the box ends inside the fourth line", 70, {{0, 100, 20}}, 60.0f},
      {"a second paragraph starting below the first", 95, {{0, 40, 20}, {50, 110, 20}}, 90.0f},
      {"no spans", 70, {}, std::nullopt},
      {"a span above the end is not cut", 70, {{0, 40, 20}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clamp_cut(c.bottom, c.spans), c.cut);
  }
}

TEST(TextViewElement, ALineClampShowsThreeWholeLinesAndFollowsTheText) {
  std::string long_text;
  for (int i = 0; i < 60; ++i)
    long_text += "word ";
  // Sixty words make 300 characters, far more than three lines of a 300 px box can show, so the
  // clamp has something to hide.
  ViewWindow w(long_text);
  w.settings->line_clamp = 3;
  // Drawn twice so that the checks look at a view which has already been through a frame with the
  // clamp set.
  w.frame();
  w.frame();
  const auto box =
      w.window->update([](Window& win, App&) { return win.element_bounds_by_id("box"); });
  ASSERT_TRUE(box);
  // Rounded to whole pixels, because the clamped box is expected to be exactly three rounded lines
  // high.
  const float line = std::round(w.window->update([](Window& win, App&) {
    return win.text_style().line_height_in_pixels(win.rem_size()).value;
  }));
  EXPECT_FLOAT_EQ(box->size.height.value, 3 * line);
  EXPECT_TRUE(w.state().read(w.t.app()).clamped);
  EXPECT_FALSE(w.state().read(w.t.app()).line_spans->get().empty());

  // The clamp stays set while the text shrinks to one line. The flag must go back to false and the
  // box must shrink too, instead of keeping room for three lines.
  w.settings->text = share(std::string("short"));
  w.frame();
  w.frame();
  EXPECT_FALSE(w.state().read(w.t.app()).clamped);
  EXPECT_NEAR(w.window->update([](Window& win, App&) { return win.element_bounds_by_id("box"); })
                  ->size.height.value,
              line, 0.5f);
}

TEST(TextViewElement, SelectAllThenCopyGivesThePlainText) {
  ViewWindow w("# Notes\n\n- one\n- two\n");
  // Nothing has been clicked, so the view is focused by hand; the key strokes would not reach it
  // otherwise.
  w.window->update([&](Window& win, App&) { w.state().read(w.t.app()).focus_handle.focus(win); });
  w.window->simulate_keystrokes("ctrl-a");
  EXPECT_TRUE(w.state().read(w.t.app()).all_selected());
  w.window->simulate_keystrokes("ctrl-c");
  // Plain text drops the heading and list markers and puts a single line break between blocks and
  // items.
  EXPECT_EQ(w.clipboard(), "Notes\none\ntwo");
}

TEST(TextViewElement, ADragCopiesAListAndACodeBlockAsMarkdown) {
  ViewWindow w("- one\n- two\n\n```rust\nfn main() {}\n```\n");
  w.settings->copy_as_markdown = true;
  w.frame();
  const auto box =
      *w.window->update([](Window& win, App&) { return win.element_bounds_by_id("box"); });
  // From the start of "one" (past the list's marker) to the end of the code block.
  const auto& one = w.state().read(w.t.app()).adapter().runs.at(0);
  // One pixel into the first run and halfway down its line, so the press lands on the text itself
  // and the selection starts before the "o".
  const Point<Pixels> from{one.layout.bounds().left() + px(1),
                           one.layout.bounds().top() + one.layout.line_height() * 0.5f};
  const Point<Pixels> to{box.right() - px(1), box.bottom() - px(1)};
  w.window->simulate_mouse_move(from);
  w.window->simulate_mouse_down(from);
  w.window->simulate_mouse_move(to, MouseButton::Left);
  w.window->simulate_mouse_up(to);
  w.window->simulate_keystrokes("ctrl-c");
  // The markers, the blank line between the blocks and the fence with its language all come back,
  // though the drag began after the first marker.
  EXPECT_EQ(w.clipboard(), "- one\n- two\n\n```rust\nfn main() {}\n```");
}

TEST(TextViewElement, LinkClicksByButtonAndHandler) {
  const Point<Pixels> at{px(5), px(5)};
  const ClickEvent left{ClickEvent::Mouse{MouseDownEvent{MouseButton::Left, at, {}, 1, false},
                                          MouseUpEvent{MouseButton::Left, at, {}, 1, false}}};
  // Press and release share a button and a point, as in a real click, so only the button differs
  // between cases.
  const auto mouse = [&](MouseButton b) {
    return ClickEvent{
        ClickEvent::Mouse{MouseDownEvent{b, at, {}, 1, false}, MouseUpEvent{b, at, {}, 1, false}}};
  };
  const struct {
    const char* name;
    ClickEvent event;
    bool opens;
  } cases[] = {
      {"left", mouse(MouseButton::Left), true},
      {"middle", mouse(MouseButton::Middle), true},
      {"right", mouse(MouseButton::Right), false},
      {"back", mouse(MouseButton::Back), false},
      {"enter on a focused link", ClickEvent{ClickEvent::Keyboard{ClickKey::Enter, {}}}, true},
  };
  ViewWindow w("[site](https://example.org/)");
  std::vector<std::string> handled;
  // Records the address instead of opening anything, which lets the test see who received the
  // click.
  const auto handler = std::make_shared<const plume_base::text::text_view::LinkHandler>(
      [&](const SharedString& url, const ClickEvent&, Window&, App&) {
        handled.emplace_back(plume_base::text::view(url));
      });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.platform->opened.clear();
    handled.clear();
    // Each event is sent twice, to different addresses: first without a handler, then with one.
    // Had the second call also reached the desktop, `opened` would hold one entry too many.
    w.window->update([&](Window& win, App& cx) {
      plume_base::text::text_view::handle_link_click(nullptr, share(std::string("https://a.org/")),
                                                     c.event, win, cx);
      plume_base::text::text_view::handle_link_click(handler, share(std::string("https://b.org/")),
                                                     c.event, win, cx);
    });
    EXPECT_EQ(w.platform->opened.size(), c.opens ? 1u : 0u);
    EXPECT_EQ(handled, std::vector<std::string>{"https://b.org/"})
        << "the handler takes every click";
  }
  (void)left;

  // A left click on the drawn link opens it, or goes to the view's handler when it has one.
  w.platform->opened.clear();
  handled.clear();
  // A copy, so the click point does not hang on a reference into the runs while later frames are
  // drawn.
  const auto run = w.state().read(w.t.app()).adapter().runs.at(0);
  const Point<Pixels> on_link{run.layout.bounds().left() + px(3),
                              run.layout.bounds().top() + run.layout.line_height() * 0.5f};
  w.window->simulate_click(on_link);
  EXPECT_EQ(w.platform->opened, std::vector<std::string>{"https://example.org/"});
  w.settings->link_handler = handler;
  w.frame();
  // The text has not changed, so the same point still lies on the link. The desktop's count
  // staying at one shows that the handler took this click in its place.
  w.window->simulate_click(on_link);
  EXPECT_EQ(handled, std::vector<std::string>{"https://example.org/"});
  EXPECT_EQ(w.platform->opened.size(), 1u);
}

// About 1 MB of markdown in 4,000 sections: a heading, a paragraph with marks and a list each
// (no inline code: a paragraph of mixed items takes far longer to measure, which every block of
// the list is once).
std::string megabyte() {
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    text += "## Section " + std::to_string(i) + "\n\n";
    text += "The worktree **" + std::to_string(i) +
            "** holds an agent session; its ledger records each hook event with the file it "
            "touched, and kelmo warns when two sessions edit the same file at once. ";
    text += "More words follow here so that the paragraph wraps over a few lines of the view.\n\n";
    text += "- first item of the list\n- second item\n\n";
  }
  return text;
}

// Paragraphs go through one of two paths, plain inline text or a flow of mixed items. Adding both
// counters means that a layout on either path is noticed.
uint64_t paragraph_layouts() {
  return plume_base::text::inline_::layouts_built() +
         plume_base::text::inline_flow::flow_layouts_built();
}

TEST(TextViewElement, ScrollingAMegabyteBuildsOnlyTheVisibleBlocks) {
  ViewWindow w(megabyte());
  w.settings->scrollable = true;
  w.settings->height = 380;
  w.frame();
  w.frame();
  const size_t blocks = w.state().read(w.t.app()).parsed().document.blocks->size();
  // 4,000 sections of a heading, a paragraph and a list give 12,000 blocks. Checking it guards the
  // row limit below from passing on a short document.
  ASSERT_GE(blocks, 12000u);

  const auto box =
      *w.window->update([](Window& win, App&) { return win.element_bounds_by_id("box"); });
  for (int step = 0; step < 5; ++step) {
    // The counter runs on from earlier frames, so each step is judged by the difference.
    const uint64_t rows = plume_base::text::block::rows_built();
    w.window->simulate_scroll_wheel(box.center(), ScrollDelta::of_pixels({px(0), px(-600)}));
    w.window->draw();
    const uint64_t built = plume_base::text::block::rows_built() - rows;
    // Without this a scroll that did nothing would pass the upper limit.
    EXPECT_GT(built, 0u);
    EXPECT_LT(built, 120u) << "the rows on screen and the list's overdraw, not " << blocks;
  }
  // The offset is negative once scrolled down. Five steps of 600 px ask for 3,000, and more than
  // 2,000 must have been covered.
  EXPECT_LT(w.state().read(w.t.app()).list().scroll_px_offset_for_scrollbar().y.value, -2000);

  // An unchanged frame lays out no paragraph.
  const uint64_t layouts = paragraph_layouts();
  w.window->update([](Window& win, App&) { win.refresh(); });
  w.window->draw();
  EXPECT_EQ(paragraph_layouts(), layouts);
}

TEST(TextViewElement, ParagraphsScrolledBackIntoViewAreNotLaidOutAgain) {
  // Inline code makes each paragraph a flow.
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "Section " + std::to_string(i) + " runs `kelmo hook` for each agent session, and " +
            "the words after it wrap over a few lines of the view.\n\n";
  ViewWindow w(text);
  w.settings->scrollable = true;
  w.settings->height = 380;
  w.frame();
  w.frame();
  const auto box =
      *w.window->update([](Window& win, App&) { return win.element_bounds_by_id("box"); });
  // Draws after each wheel step, so that the rows passed on the way are really built instead of
  // being jumped over.
  const auto scroll = [&](float dy, int steps) {
    for (int step = 0; step < steps; ++step) {
      w.window->simulate_scroll_wheel(box.center(), ScrollDelta::of_pixels({px(0), px(dy)}));
      w.window->draw();
    }
  };
  // Eight steps of 600 px ask for 4,800; the check leaves some slack but makes sure that the view
  // has moved well away from its first rows.
  scroll(-600, 8);
  ASSERT_LT(w.state().read(w.t.app()).list().scroll_px_offset_for_scrollbar().y.value, -3000);
  // Every row on the way back was drawn on the way down: its layouts and shaped text are kept.
  const uint64_t layouts = paragraph_layouts();
  // The same number of steps back must end exactly at the top.
  scroll(600, 8);
  EXPECT_EQ(w.state().read(w.t.app()).list().scroll_px_offset_for_scrollbar().y.value, 0);
  EXPECT_EQ(paragraph_layouts(), layouts);
}

TEST(TextViewElement, AScrollingViewsRowsAreAsTallAsTheirWrappedText) {
  const std::string paragraph =
      "A paragraph long enough to wrap over several lines of a view three hundred pixels wide, "
      "each of them shown whole above the list that follows it.";
  for (const bool scrollable : {false, true}) {
    SCOPED_TRACE(scrollable ? "scrolling" : "a column");
    ViewWindow w("# Title\n\n" + paragraph + "\n\n- the item below\n");
    w.settings->scrollable = scrollable;
    w.settings->height = 300;
    w.frame();
    w.frame();
    const auto& runs = w.state().read(w.t.app()).adapter().runs;
    // Finds a drawn run by its whole text, or null when there is none. The pointer leads into the
    // state's runs, so it is used before another frame is drawn.
    const auto run_of = [&](const std::string& text) -> const TextLayout* {
      for (const auto& run : runs)
        if (run.text && *run.text == text)
          return &run.layout;
      return nullptr;
    };
    const TextLayout* wrapped = run_of(paragraph);
    const TextLayout* item = run_of("the item below");
    ASSERT_TRUE(wrapped && item);
    float height = 0;
    // One WrappedLine may take up several visual lines, so its own size is added rather than one
    // line height for each.
    for (const WrappedLine& line : wrapped->lines())
      height += line.size(wrapped->line_height()).height.value;
    ASSERT_GE(height, 3 * wrapped->line_height().value) << "the paragraph wraps";
    EXPECT_NEAR(wrapped->bounds().size.height.value, height, 0.5f) << "its box holds every line";
    EXPECT_GE(item->bounds().top().value, wrapped->bounds().top().value + height)
        << "the list starts below the last line";
  }
}

TEST(TextViewElement, UnchangedTablesAreNotMeasuredAgainAndEachKeepsItsOwnSize) {
  // Two tables alike but for the text of their last cells: the boxes around their grids are
  // the same, so each grid must keep results of its own.
  const std::string wrapping = "a cell of words enough to wrap over several lines of its "
                               "column, which a table three hundred pixels wide holds";
  const std::string before = "Words.\n\n| a | b |\n|---|---|\n| `c` | d |\n\nMore.\n\n"
                             "| e | f |\n|---|---|\n| g | " +
                             wrapping + " |\n";
  ViewWindow w(before);
  // A table's id holds the byte offset where its source starts, so the ids are worked out from the
  // markdown itself.
  const ElementId first("table", before.find('|'));
  const ElementId second("table", before.find("| e"));
  const auto height = [&](const ElementId& table) {
    return w.window->update(
        [&](Window& win, App&) { return win.element_bounds_by_id(table)->size.height; });
  };
  w.frame();
  const Pixels short_height = height(first);
  const Pixels tall_height = height(second);
  // The gap proves that the two grids do not share one result, and makes the swapped heights below
  // easy to tell apart.
  EXPECT_GT(tall_height, short_height + px(20));
  // Read after the heights have settled, so that the next two frames are expected to add nothing.
  const uint64_t grids = plume_base::text::table::grids_measured();
  const uint64_t flows = plume_base::text::inline_flow::flows_measured();
  w.frame();
  w.frame();
  EXPECT_EQ(plume_base::text::table::grids_measured(), grids)
      << "the engine keeps the grids' results, and those of the document around them";
  EXPECT_EQ(plume_base::text::inline_flow::flows_measured(), flows);
  EXPECT_EQ(height(first), short_height);
  EXPECT_EQ(height(second), tall_height);
  // The long cell moved to the first table: both measured again, each its new height, in
  // this frame and those after it.
  const std::string after = "Words.\n\n| a | b |\n|---|---|\n| `c` | " + wrapping +
                            " |\n\nMore.\n\n| e | f |\n|---|---|\n| g | h |\n";
  w.settings->text = share(after);
  // The text before the first table is unchanged, so `first` is still valid. The longer cell
  // pushes the second table further on, which gives it a new offset and so a new id.
  const ElementId moved("table", after.find("| e"));
  for (int frame = 0; frame < 3; ++frame) {
    w.frame();
    EXPECT_NEAR(height(first).value, tall_height.value, 0.5f);
    EXPECT_NEAR(height(moved).value, short_height.value, 0.5f);
  }
  EXPECT_GT(plume_base::text::table::grids_measured(), grids);
}

TEST(TextViewElement, AWideTableScrollsInsideTheBoxOfAViewSizedByItsContent) {
  // Twelve columns of at least 4 rems each need 768 px; the view sits in a 300 px box and
  // takes its width from its content.
  std::string md = "Words before the table.\n\n|";
  for (int c = 0; c < 12; ++c)
    md += " h" + std::to_string(c) + " |";
  md += "\n|";
  for (int c = 0; c < 12; ++c)
    md += "---|";
  md += "\n";
  ViewWindow w(md);
  // The first pipe in the source is the start of the header row, hence the table's offset in its
  // id.
  const auto [box, table] = w.window->update([&](Window& win, App&) {
    return std::pair(*win.element_bounds_by_id("box"),
                     *win.element_bounds_by_id(ElementId("table", md.find('|'))));
  });
  EXPECT_NEAR(table.left().value, box.left().value, 0.5f);
  EXPECT_NEAR(table.right().value, box.right().value, 0.5f)
      << "the table scrolls inside the box instead of widening the view past it";
}

TEST(TextViewElement, TextIsAStringOrAView) {
  ViewWindow w("x");
  EXPECT_EQ(Text("plain").get_text(w.t.app()), "plain");
  EXPECT_EQ(
      Text::from(TextView::markdown("never-drawn", std::string("# Title"))).get_text(w.t.app()), "")
      << "a view never laid out shows nothing yet";
  // The state wins over the builder's own text, and its text can be read although this builder is
  // never drawn.
  TextView driven = TextView::markdown("driven", std::string("ignored"));
  driven.state = w.state();
  EXPECT_EQ(Text::from(std::move(driven)).get_text(w.t.app()), "x");
}

} // namespace

} // namespace text_view_element_test
