// The blocks of a document drawn in a window of the test platform: list markers by depth, start
// and kind, task boxes and their check mark in light and dark looks, headings, gaps, quotes and
// rules, and code blocks whose highlight runs are made once per highlighter.
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/block.h"
#include "plume_base/text/state.h"
#include "plume_base/text/style.h"
#include "plume_base/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Named, not anonymous: a test binary may compile its files in batches.
namespace rich_block_test {

using namespace uifw;
using namespace plume_base::text;

// Compares each channel within 0.01, so rounding on the way from a hex colour to a drawn one
// doesn't matter. The red used below has a lightness near 0.41 and full saturation, far from the
// greys of ordinary text.
bool near(const Hsla& a, const Hsla& b) {
  return std::abs(a.h - b.h) < 0.01f && std::abs(a.s - b.s) < 0.01f &&
         std::abs(a.l - b.l) < 0.01f && std::abs(a.a - b.a) < 0.01f;
}

// A view that hands its drawing to a callback, so a test can supply any element tree. The callback
// runs again on later renders, so whatever it captures by reference has to outlive the window.
struct Page {
  std::function<AnyElement(Window&, App&)> build;
  AnyElement render(Window& window, Context<Page>& cx) { return build(window, cx); }
};

// A document's blocks drawn as a column 500 px wide, with the frame's extras set by `setup`.
struct BlockWindow {
  // Declared first and so destroyed last: the window and the frame below go away while the
  // application still exists.
  TestApp t;
  state::ParsedContent content;
  // Shared with the page's callback, so a test can change the frame after the window has opened
  // and see the change at the next redraw.
  std::shared_ptr<block::BlockFrame> frame = std::make_shared<block::BlockFrame>();
  // Optional because it needs the handle, which exists only once the constructor's body has opened
  // the window.
  std::optional<TestWindow> window;

  explicit BlockWindow(const std::string& markdown,
                       std::shared_ptr<const style::TextViewStyle> style = nullptr,
                       std::function<void(block::BlockFrame&)> setup = {}) {
    plume_base::init(t.app());
    // std::get throws if the parser returned the other alternative, so a document that fails to
    // parse ends the test here and not in a later check.
    content = std::get<state::ParsedContent>(
        state::parse_content(false, {}, {markdown, nullptr, 1, false}));
    frame->blocks = content.document.blocks;
    frame->context = content.context;
    frame->context.style = std::move(style);
    // Runs after the frame is filled and before the window opens. A highlighter set here therefore
    // takes part in the very first frame, which the tests that count calls rely on.
    if (setup)
      setup(*frame);
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(600), px(800)}, "blocks"}, [&](Window&, App& cx) -> AnyView {
          // The shared pointer is copied into the callback, which keeps the frame alive for as
          // long as the page is.
          return cx.new_entity<Page>(Page{[frame = frame](Window& w, App& app) {
            return AnyElement(div().w(px(500)).child(block::render_root(frame, nullptr, w, app)));
          }});
        });
    window.emplace(t, handle);
    window->run_until_parked();
    window->draw();
  }
  // Asks for a new frame although nothing may have changed. The tests on kept runs depend on this,
  // as they must see the blocks drawn again.
  void redraw() {
    window->update([](Window& w, App&) { w.refresh(); });
    window->draw();
  }
  // Collects the primitives of type P that `keep` accepts, in the scene's order. They are copied
  // out, so a result stays usable after a later redraw has replaced the scene.
  template <class P, class F> std::vector<P> drawn(F&& keep) {
    return window->update([&](Window& w, App&) {
      std::vector<P> out;
      for (const P* p : w.scene().primitives<P>())
        if (keep(*p))
          out.push_back(*p);
      return out;
    });
  }
  // The glyphs `text` shapes to in the window's font at `size` px.
  std::vector<uint32_t> glyphs_of(const std::string& text, float size = 16) {
    // Shaping goes through the window's own text system, so the ids can be compared with those in
    // the drawn scene.
    return window->update([&](Window& w, App&) {
      const auto runs = inline_::text_runs(text.size(), w.text_style(), {});
      std::vector<uint32_t> ids;
      for (const auto& run : w.text_system().shape_line(text, px(size), runs).layout().runs)
        for (const auto& g : run.glyphs)
          ids.push_back(g.id);
      return ids;
    });
  }
  // The baselines (y) of the glyph runs that begin with the glyphs of `text`, top to bottom.
  std::vector<float> rows_of(const std::string& text) {
    const auto ids = glyphs_of(text);
    std::vector<float> ys;
    // The length check has to come first: std::equal walks over all of `ids` and would read past
    // the end of a shorter run. Since only the beginning is compared, a longer run counts as well.
    for (const GlyphRun& run : drawn<GlyphRun>([&](const GlyphRun& g) {
           return g.glyph_ids.size() >= ids.size() &&
                  std::equal(ids.begin(), ids.end(), g.glyph_ids.begin());
         }))
      ys.push_back(run.origin.y.value);
    // Sorted by height so callers needn't know the order in which the scene holds its runs.
    std::sort(ys.begin(), ys.end());
    return ys;
  }
};

TEST(BlockRendering, ListItemsAreMarkedByDepthStartAndKind) {
  // The counts below add up over all the lists of this one document. Item texts must not begin
  // with a marker, as the prefix match would count them too. The items "a" and "b" are fine: one
  // glyph is shorter than "a." or "b.".
  BlockWindow w("1. one\n   1. nested\n      1. deep\n      2. deeper\n2. two\n\n"
                "- a\n  - b\n    - c\n      - d\n        - e\n\n"
                "0. zero\n1. first\n\n"
                "- outer\n\n  0. kept\n  1. numbers\n\n"
                "- top\n\n  more of top\n\n"
                "  - inside\n\n  after the list\n");
  const struct {
    const char* marker;
    size_t count;
  } cases[] = {
      {"1.", 3},            // the outer list's first item, and item 1 of both lists that start at 0
      {"2.", 1},            // the outer list's second item
      {"A.", 1},            // an ordered list one deep counts in capitals
      {"a.", 1},            // two deep, small letters
      {"b.", 1}, {"0.", 2}, // a list starting at 0 keeps numbers, at depth 0 and nested
      {"•", 4},             // depth 0: "a", "outer", "top", and "top" again after its nested list
      {"◦", 2},             // depth 1: "b" and "inside"
      {"▪", 1},             // depth 2
      {"‣", 1},             // depth 3
      {"⁃", 1},             // deeper
  };
  for (const auto& c : cases)
    EXPECT_EQ(w.rows_of(c.marker).size(), c.count) << c.marker;
}

TEST(BlockRendering, TaskBoxesShowTheirStateAndANestedPlainListNoMarkers) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto look = style::TextViewStyle::defaults();
    look.is_dark = dark;
    look.foreground = dark ? Hsla{0, 0, 0.95f, 1} : Hsla{0, 0, 0.1f, 1};
    BlockWindow w("- [x] done\n- [ ] todo\n  - plain\n",
                  std::make_shared<const style::TextViewStyle>(look));
    // The boxes are recognised by size alone: 0.875 of a 16 px rem is 14 px. They come in drawing
    // order, the checked item first.
    const auto boxes = w.drawn<Quad>([](const Quad& q) {
      return q.bounds.size.width == px(14) && q.bounds.size.height == px(14);
    });
    ASSERT_EQ(boxes.size(), 2u) << "a 0.875 rem box per task item";
    EXPECT_EQ(boxes[0].background.solid, look.foreground) << "checked: filled";
    EXPECT_EQ(boxes[0].border_widths.left, px(1));
    EXPECT_EQ(boxes[1].background.solid.a, 0.0f) << "unchecked: only its border";
    EXPECT_EQ(boxes[1].border_color, look.foreground);

    // The filter accepts every sprite, so a count of one also shows that the unchecked box draws
    // no mark.
    const auto marks = w.drawn<MonochromeSprite>([](const MonochromeSprite&) { return true; });
    ASSERT_EQ(marks.size(), 1u);
    ASSERT_TRUE(marks[0].svg.bytes);
    EXPECT_EQ(*marks[0].svg.bytes, block::check_mark_svg(dark));
    // Checked in both passes of the loop, so the light and the dark drawing have the same length.
    EXPECT_EQ(marks[0].svg.bytes->size(), 191u);
    EXPECT_EQ(marks[0].color.l, dark ? 0.0f : 1.0f) << "white on light, black on dark";
    EXPECT_TRUE(marks[0].bounds.size.width == px(10));
    EXPECT_TRUE(w.rows_of("◦").empty()) << "a plain list inside a task item has no markers";
    EXPECT_TRUE(w.rows_of("•").empty());
  }
}

TEST(BlockRendering, HeadingsGapsQuotesAndRules) {
  // The sizes are 14 px times 2, 1.5, 1.25 and 1.125, then 14 px itself. Level 7 lies past the six
  // levels of markdown and gets the body size at normal weight.
  const struct {
    uint8_t level;
    float size, weight;
  } looks[] = {{1, 28, 700}, {2, 21, 600}, {3, 17.5f, 600}, {4, 15.75f, 600},
               {5, 14, 600}, {6, 14, 500}, {7, 14, 400}};
  for (const auto& l : looks)
    EXPECT_EQ(block::heading_look(l.level), std::make_pair(l.size, l.weight)) << int(l.level);

  BlockWindow w("# Title\n\nFirst.\n\nSecond.\n\n> Quoted.\n\n---\n\nLast.\n");
  const auto heading = w.drawn<GlyphRun>([](const GlyphRun& g) { return g.font_size == px(28); });
  EXPECT_FALSE(heading.empty()) << "the level 1 heading at 28 px";

  const auto first = w.rows_of("First.");
  const auto second = w.rows_of("Second.");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // Taken from the window's style and not written as a number, so the gap check below holds
  // whatever the default line height is. The rem size is passed for heights given relative to it.
  const float line = w.window->update([](Window& win, App&) {
    return win.text_style().line_height_in_pixels(win.rem_size()).value;
  });
  // Both paragraphs are one line in the same font, so the distance between their baselines is one
  // line height plus the gap, here 16 px.
  EXPECT_FLOAT_EQ(second[0] - first[0], line + 16) << "one rem between paragraphs";

  // Height alone picks out the rule, and its width is that of the 500 px column the blocks are
  // drawn in.
  const auto rule = w.drawn<Quad>([](const Quad& q) { return q.bounds.size.height == px(2); });
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_EQ(rule[0].bounds.size.width, px(500)) << "the rule spans the view";
  EXPECT_EQ(rule[0].background.solid, style::TextViewStyle::defaults().border);

  // The quote is found by its 3 px left border. The text's baseline must then fall between the top
  // and bottom of that quad, which shows that the border runs beside the text.
  const auto quote = w.drawn<Quad>([](const Quad& q) { return q.border_widths.left == px(3); });
  ASSERT_EQ(quote.size(), 1u);
  const auto quoted = w.rows_of("Quoted.");
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_GT(quoted[0], quote[0].bounds.top().value);
  EXPECT_LT(quoted[0], quote[0].bounds.bottom().value);
}

TEST(BlockRendering, CodeBlocksAreHighlightedOncePerHighlighterAndKeyedByTheirStart) {
  const Hsla red = rgb(0xd00000).to_hsla();
  // Raised by both highlighters of this test through a reference, so it is declared before the
  // window that keeps them.
  int calls = 0;
  const std::string md = "Intro.\n\n```rust\nfn main() {}\n```\n";
  BlockWindow w(md, nullptr, [&](block::BlockFrame& f) {
    f.code_block_highlighter =
        std::make_shared<const block::CodeBlockHighlighter>([&](const node::CodeBlock&) {
          ++calls;
          HighlightStyle keyword;
          keyword.color = red;
          // The code "fn main() {}" is 12 bytes long. The run from 0 to 2 covers "fn". The one
          // from 5 to 400 starts inside the text but ends past it, and is left out whole instead
          // of being cut at 12, as the single red run below shows.
          return node::CodeHighlightRuns{{{0, 2}, keyword}, {{5, 400}, keyword}};
        });
    f.code_block_actions =
        std::make_shared<const block::CodeBlockActions>([](const node::CodeBlock&, Window&, App&) {
          return AnyElement(div().w(px(20)).h(px(10)));
        });
  });
  // The constructor has already drawn the first frame, so this one call comes from there.
  EXPECT_EQ(calls, 1);
  const auto keyword = w.drawn<GlyphRun>([&](const GlyphRun& g) { return near(g.color, red); });
  ASSERT_EQ(keyword.size(), 1u) << "fn in the keyword colour; the run past the end dropped";
  EXPECT_EQ(keyword[0].glyph_ids.size(), 2u);
  EXPECT_EQ(keyword[0].font_size, px(13)) << "the theme's code size";
  w.redraw();
  w.redraw();
  EXPECT_EQ(calls, 1) << "kept in the block across frames";

  // Block 0 is the intro paragraph, so the code block has index 1.
  const auto& code = std::get<node::CodeBlock>((*w.content.document.blocks)[1].value);
  const auto bounds = w.window->update([&](Window& win, App&) {
    return win.element_bounds_by_id(ElementId("codeblock", code.span->start));
  });
  ASSERT_TRUE(bounds.has_value()) << "with actions, the block takes its start as its id";
  const auto actions = w.window->update(
      [&](Window& win, App&) { return win.element_bounds_by_id(ElementId("actions")); });

  // Another highlighter makes the runs again.
  w.frame->code_block_highlighter =
      std::make_shared<const block::CodeBlockHighlighter>([&](const node::CodeBlock&) {
        ++calls;
        return node::CodeHighlightRuns{};
      });
  w.redraw();
  // The document is the same, but the frame holds a different highlighter, and that alone causes
  // the second call. The new one returns no runs, so the red must be gone as well.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(w.drawn<GlyphRun>([&](const GlyphRun& g) { return near(g.color, red); }).empty());
  (void)actions;
}

TEST(BlockRendering, AMegabyteCodeBlockIsHighlightedAndLaidOutOnlyInItsFirstFrame) {
  std::string code;
  // Each line carries its own offset, so no two are alike. At about 49 bytes a line, a million
  // bytes make some 20,000 lines.
  while (code.size() < 1'000'000)
    code += "let worktree_" + std::to_string(code.size()) + " = open(\"kelmo\"); // the hook\n";
  int calls = 0;
  BlockWindow w("```rust\n" + code + "```\n", nullptr, [&](block::BlockFrame& f) {
    f.code_block_highlighter =
        std::make_shared<const block::CodeBlockHighlighter>([&](const node::CodeBlock& b) {
          ++calls;
          // "let" on every line in the keyword colour: some 20,000 runs.
          HighlightStyle keyword;
          keyword.color = rgb(0xd00000).to_hsla();
          node::CodeHighlightRuns runs;
          const std::string text = b.code();
          // `at` is the start of a line. The search finds its newline and the step goes one past
          // it. After the final newline `at` equals the text's size and the loop ends, so no run
          // is made for an empty last line.
          for (size_t at = 0; at != std::string::npos && at < text.size();) {
            runs.push_back({{at, at + 3}, keyword});
            at = text.find('\n', at);
            at = at == std::string::npos ? at : at + 1;
          }
          return runs;
        });
  });
  EXPECT_EQ(calls, 1);
  // Read after the first frame, so the comparison below counts only what the two redraws build.
  const uint64_t layouts = inline_::layouts_built();
  w.redraw();
  w.redraw();
  EXPECT_EQ(calls, 1) << "its runs are kept in the block";
  EXPECT_EQ(inline_::layouts_built(), layouts) << "and its laid-out text with the run";
}

TEST(BlockRendering, ARevealedCodeBlockKeepsItsHighlightsAndReportsTheTarget) {
  const Hsla red = rgb(0xd00000).to_hsla();
  // The frame and the test share this slot: drawing fills it in and the test reads it afterwards.
  // Until then it holds no report.
  const auto slot =
      std::make_shared<plume_base::text::Locked<std::optional<range_highlight::RevealReport>>>();
  BlockWindow w("```\nfn main() {}\n```\n", nullptr, [&](block::BlockFrame& f) {
    f.code_block_highlighter =
        std::make_shared<const block::CodeBlockHighlighter>([&](const node::CodeBlock&) {
          HighlightStyle keyword;
          keyword.color = red;
          return node::CodeHighlightRuns{{{0, 2}, keyword}};
        });
    // The start of the block's source: the fence.
    f.reveal = range_highlight::RevealRequest{slot, {0, 0}, 3};
  });
  EXPECT_EQ(w.drawn<GlyphRun>([&](const GlyphRun& g) { return near(g.color, red); }).size(), 1u)
      << "the highlight survives the reveal";
  // Bytes 0 to 2 of the source are the fence, byte 3 is its newline and the code begins at byte 4.
  // A target just before the code is still reported by the code element.
  const auto report = slot->get();
  ASSERT_TRUE(report.has_value()) << "the code element reported where byte 3 lies";
  EXPECT_TRUE(report->visible);
}

} // namespace rich_block_test
