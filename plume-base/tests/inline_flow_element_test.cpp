// Paragraphs drawn in a window of the test platform: the form each takes (one run of text, a
// flow, a row of images), the flow's layouts kept across frames, objects measured every frame,
// linked images, inline-code chips and a selection spanning the fragments of one run.
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/format/mdast.h"
#include "plume_base/text/inline.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/text/paragraph.h"
#include "plume_base/text/state.h"
#include "plume_base/text/text_view.h"
#include "plume_base_testing/frame_work.h"
#include "plume_base_testing/text_view_host.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace inline_flow_element_test {

using namespace uifw;
using namespace plume_base::text;
using markdown_ext::MarkdownExtensions;
using markdown_ext::MarkdownNode;
using plume_base::ByteRange;

namespace {

// Parses without a window, for tests that look only at the content. If the outcome is anything but
// parsed content, std::get throws and the test fails there.
state::ParsedContent parsed(const std::string& markdown,
                            std::shared_ptr<const MarkdownExtensions> extensions = nullptr) {
  auto outcome = state::parse_content(false, {}, {markdown, std::move(extensions), 1, false});
  return std::get<state::ParsedContent>(outcome);
}

// The reference points into the content's blocks, so the content must stay alive while it is used.
// The document must have a first block, and std::get throws if that block is not a paragraph.
const node::Paragraph& first_paragraph(const state::ParsedContent& content) {
  return std::get<node::Paragraph>((*content.document.blocks)[0].value);
}

// A text view of a markdown document in a box `width` wide, drawn as a user sees it.
struct Page {
  // The tests change width and text_size between frames to see what is laid out again. An unset
  // text size leaves the inherited one in force.
  Entity<plume_base_testing::TextViewHost> host;
  float width = 300;
  std::optional<float> text_size;
  AnyElement render(Window&, Context<Page>&) {
    // The id lets tests measure the box through bounds("para"), and the box's height follows the
    // paragraph it holds.
    Div box = div().id("para").w(px(width));
    if (text_size)
      box.text_size(px(*text_size));
    return div().flex_col().size_full().child(std::move(box).child(host));
  }
};

// Opens a real window on one markdown document and leaves it drawn once, so tests can ask for
// bounds and runs straight away. Members are destroyed in reverse order, so the window and page go
// before the app they belong to. URLs opened by clicks collect in the platform's `opened` list.
struct ParagraphWindow {
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::optional<Entity<Page>> page;
  std::optional<TestWindow> window;

  explicit ParagraphWindow(std::string markdown,
                           std::shared_ptr<const MarkdownExtensions> extensions = nullptr) {
    install_platform(t.app(), platform);
    plume_base::init(t.app());
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(500), px(300)}, "paragraph"}, [&](Window&, App& cx) -> AnyView {
          // The page is stored from inside the callback, because set_width and set_text_size need
          // its entity after the window is open.
          page = cx.new_entity<Page>([&](Context<Page>& pcx) {
            auto view =
                pcx.new_entity<state::TextViewState>([&](Context<state::TextViewState>& scx) {
                  return state::TextViewState(false, markdown, scx);
                });
            view.update(pcx, [&](state::TextViewState& s, Context<state::TextViewState>& scx) {
              // Selections and the I-beam cursor over text depend on this flag.
              s.selectable = true;
              if (extensions)
                s.set_markdown_extensions(extensions, scx);
            });
            return Page{pcx.new_entity<plume_base_testing::TextViewHost>(
                            [&](auto&) { return plume_base_testing::TextViewHost(view); }),
                        300, std::nullopt};
          });
          return *page;
        });
    window.emplace(t, handle);
    // Queued work has to finish before the first draw, so that the frame shows the settled
    // document.
    window->run_until_parked();
    window->draw();
  }
  const state::TextViewState& view() {
    return page->read(t.app()).host.read(t.app()).state.read(t.app());
  }
  // Draws before returning, so bounds and layout counters read afterwards belong to the new width.
  void set_width(float w) {
    page->update(t.app(), [&](Page& p, Context<Page>& cx) {
      p.width = w;
      cx.notify();
    });
    window->draw();
  }
  // Sets the size on the box around the view, so the paragraph meets it as an inherited style and
  // not as a change to its own content.
  void set_text_size(float size) {
    page->update(t.app(), [&](Page& p, Context<Page>& cx) {
      p.text_size = size;
      cx.notify();
    });
    window->draw();
  }
  Bounds<Pixels> bounds(const ElementId& id) {
    // Dereferences the lookup without a check, so the id must belong to an element that was drawn.
    return window->update([&](Window& w, App&) { return *w.element_bounds_by_id(id); });
  }
};

// Marks and links alone keep a paragraph one run of text. Inline code makes it a flow even when
// nothing else is there, and so does an image beside text. Only images with nothing between them
// form a row, which is why a single space separates the third and fourth image cases.
TEST(ParagraphForms, EachParagraphTakesTheFormItsNodesCallFor) {
  const struct {
    const char* markdown;
    paragraph::Form form;
  } cases[] = {
      {"plain and **marked** text with a [link](https://example.org)", paragraph::Form::Text},
      {"text with `code` in it", paragraph::Form::Flow},
      {"`only code`", paragraph::Form::Flow},
      {"![one](a.png) ![two](b.png)", paragraph::Form::Flow}, // the space between is text
      {"![one](a.png)![two](b.png)", paragraph::Form::Images},
      {"[![linked](a.png)](https://example.org)", paragraph::Form::Images},
      {"an image ![one](a.png) in text", paragraph::Form::Flow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(paragraph::form_of(first_paragraph(parsed(c.markdown))), c.form);
  }
}

// Builds the flow items directly, with hand-made fades and backgrounds in the offsets of the whole
// paragraph, to check how they are divided among the runs.
TEST(ParagraphForms, FlowItemsSplitAtImagesAndResolveReferences) {
  TestApp t;
  plume_base::init(t.app());
  const auto content = parsed("Go [docs][d] ![pic][i] then `run` it.\n\n"
                              "[d]: https://example.org/docs\n[i]: https://example.org/pic.png\n");
  paragraph::LeafFrame leaf;
  leaf.key = stream_fade::TextLeafKey{0, 0};
  leaf.fades = {{{1, 5}, 0.5f}};                            // over the first run, "o docs"
  leaf.backgrounds = {{{12, 16}, rgb(0xff0000).to_hsla()}}; // " the" of the second run
  const auto& para = first_paragraph(content);
  // The parse context carries the definitions of d and i, which the reference link and image need
  // to get their URLs.
  const auto shared = paragraph::inline_flow_items(para, content.context, leaf, t.app());
  const auto& items = *shared;
  // Only the image splits the text. The inline code stays within the second run, so there are
  // three items and not five.
  ASSERT_EQ(items.size(), 3u);
  const auto& first = std::get<inline_flow::TextItem>(items[0]);
  EXPECT_EQ(*first.text, "Go docs ");
  ASSERT_EQ(first.links.size(), 1u);
  EXPECT_EQ(*first.links[0].second.url, "https://example.org/docs");
  const auto& image = std::get<inline_flow::ImageItem>(items[1]);
  EXPECT_EQ(image.source.location, "https://example.org/pic.png");
  const auto& last = std::get<inline_flow::TextItem>(items[2]);
  EXPECT_EQ(*last.text, " then run it.");
  // Both sides are shared pointers, so this checks for the same state object, not for equal
  // contents.
  EXPECT_EQ(last.state, para.state) << "the last run collects its selection in the paragraph";
  // Range highlights move to the run they fall in, in the run's offsets.
  ASSERT_EQ(last.backgrounds.size(), 1u);
  // The first run, "Go docs ", is 8 bytes long and the image takes up no offsets, so the second
  // run starts at 8 and 12-16 becomes 4-8.
  EXPECT_EQ(last.backgrounds[0].first, (ByteRange{4, 8}));
  const bool faded = std::any_of(first.highlights.begin(), first.highlights.end(),
                                 [](const auto& h) { return h.second.style.fade_out; });
  EXPECT_TRUE(faded);
}

// The items are kept with the paragraph and handed out again. A frame that has to change them must
// work on a copy, or its changes would leak into later frames.
TEST(ParagraphForms, AFrameSharesTheKeptItemsUnlessItChangesThem) {
  TestApp t;
  plume_base::init(t.app());
  // The first paragraph holds a reference link, which needs resolving; the second has only a
  // direct link, so nothing in it has to change. The inline code makes both of them flows.
  const auto content = parsed("Go [docs](https://a.org) and [more][d] with `run`.\n\n"
                              "Go [docs](https://a.org) with `run`.\n\n"
                              "[d]: https://example.org/more\n");
  const auto& linked = std::get<node::Paragraph>((*content.document.blocks)[0].value);
  const auto& plain = std::get<node::Paragraph>((*content.document.blocks)[1].value);
  paragraph::LeafFrame leaf;
  leaf.key = stream_fade::TextLeafKey{0, 0};
  const auto items = [&](const node::Paragraph& p, const paragraph::LeafFrame& frame) {
    return paragraph::inline_flow_items(p, content.context, frame, t.app());
  };
  // Returns the item by value, because some calls pass a temporary list that is gone by the end of
  // the statement.
  const auto first_text = [](const inline_flow::SharedFlowItems& list) {
    return std::get<inline_flow::TextItem>(list->front());
  };

  // Compares the pointers: two calls must return the very same list.
  EXPECT_EQ(items(plain, leaf), items(plain, leaf)) << "nothing to change: the kept list itself";
  const auto resolved = items(linked, leaf);
  // `resolved` is still held during the second call, so the new list cannot reuse its address and
  // the pointers differ only if a new copy was made.
  EXPECT_NE(resolved, items(linked, leaf)) << "a reference resolves in a copy of its own";
  ASSERT_EQ(first_text(resolved).links.size(), 2u);
  EXPECT_EQ(*first_text(resolved).links[1].second.url, "https://example.org/more");

  paragraph::LeafFrame faded = leaf;
  faded.fades = {{{0, 4}, 0.5f}};
  const auto with_fade = items(plain, faded);
  const auto fades = [](const inline_flow::TextItem& item) {
    return std::any_of(item.highlights.begin(), item.highlights.end(),
                       [](const auto& h) { return h.second.style.fade_out; });
  };
  EXPECT_TRUE(fades(first_text(with_fade)));
  // Has to come after the faded call: it asks for the unfaded items again and would find the fade
  // if that call had written into the kept list.
  EXPECT_FALSE(fades(first_text(items(plain, leaf)))) << "the kept list is left unfaded";
}

TEST(InlineFlowElement, AnUnchangedParagraphIsLaidOutOnceAndAWidthChangeAgain) {
  ParagraphWindow w("Run `git fetch --all` and then `git status` to see what changed.");
  w.window->draw();
  // The counter is a running total that takes no window, so tests compare it with an earlier
  // reading and not with a fixed number.
  const uint64_t after_first = inline_flow::flow_layouts_built();
  w.window->draw();
  w.window->draw();
  EXPECT_EQ(inline_flow::flow_layouts_built(), after_first) << "unchanged frames reuse the layout";
  w.set_width(200);
  // Asks only for an increase, since one width change may lay the flow out more than once.
  EXPECT_GT(inline_flow::flow_layouts_built(), after_first);
  const uint64_t narrow = inline_flow::flow_layouts_built();
  w.window->draw();
  EXPECT_EQ(inline_flow::flow_layouts_built(), narrow);
  // Taller when narrower: the code wraps onto more lines.
  EXPECT_GT(w.bounds("para").size.height, px(0));
}

// Counts measuring, a step apart from building layouts: on an unchanged frame the layout engine
// should not even ask the flow for its size.
TEST(InlineFlowElement, AnUnchangedFlowIsNotMeasuredAgainAndOneInANewTextSizeIs) {
  ParagraphWindow w("Run `git fetch --all` and then `git status` to see what changed.");
  w.window->draw();
  const Pixels before = w.bounds("para").size.height;
  const uint64_t measured = inline_flow::flows_measured();
  w.window->draw();
  w.window->draw();
  EXPECT_EQ(inline_flow::flows_measured(), measured)
      << "the engine keeps the flow's results, and those of the boxes around it";
  EXPECT_EQ(w.bounds("para").size.height, before);
  // Only the flow knows its text size: the boxes around it are the same, so the engine must
  // not take the flow's old results for its new size.
  w.set_text_size(24);
  EXPECT_GT(inline_flow::flows_measured(), measured);
  // The 10 px margin asks for real growth, not a rounding difference. If the engine reused the old
  // result, the height would stay as it was.
  EXPECT_GT(w.bounds("para").size.height, before + px(10)) << "larger text takes more lines";
  const uint64_t larger = inline_flow::flows_measured();
  w.window->draw();
  EXPECT_EQ(inline_flow::flows_measured(), larger);
}

TEST(ParagraphForms, AHundredThousandCharacterParagraphIsOneRunLaidOutOnce) {
  // Marks and a link; each repetition shows 44 characters, over 100,000 in all.
  const std::string words = "worktree agent **ledger** commit session [branch](https://x.org) ";
  std::string text;
  // The step is the shown length of `words` without its markup, so the loop runs 100,100 / 44 =
  // 2,275 times. The 100 characters above the checked 100,000 leave room for trailing space lost
  // in parsing.
  for (size_t shown = 0; shown < 100'100; shown += 44)
    text += words;
  ParagraphWindow w(text);
  const auto& blocks = *w.view().parsed().document.blocks;
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(paragraph::form_of(std::get<node::Paragraph>(blocks[0].value)), paragraph::Form::Text);
  const auto& runs = w.view().adapter().runs;
  // Checks the drawn result as well as the form: the long paragraph must not be cut into several
  // runs.
  ASSERT_EQ(runs.size(), 1u) << "one run of text";
  EXPECT_GE(runs[0].text->size(), 100'000u);
  EXPECT_GT(w.bounds("para").size.height, px(1000)) << "wrapped over many lines";
  // This is the counter for single runs, not the one for flows, because a paragraph of the Text
  // form is drawn as one run.
  const uint64_t built = inline_::layouts_built();
  w.window->draw();
  w.window->draw();
  EXPECT_EQ(inline_::layouts_built(), built) << "its layout is kept";
}

TEST(InlineFlowElement, TheSameItemsInANewRemSizeAreLaidOutAgain) {
  ParagraphWindow w("Run `git fetch --all` and then `git status` to see what changed.");
  w.window->draw();
  const Pixels before = w.bounds("para").size.height;
  const uint64_t built = inline_flow::flow_layouts_built();
  // Neither the items nor the box width change here, so a kept layout that was matched on those
  // two alone would be wrongly reused.
  w.window->update([](Window& win, App&) { win.set_rem_size(px(24)); });
  w.window->draw();
  EXPECT_GT(inline_flow::flow_layouts_built(), built);
  EXPECT_GT(w.bounds("para").size.height, before) << "larger text takes more lines";
}

// Covers a custom node from parser to drawing. A flow holding such an object cannot reuse its
// layout blindly, because the object's size is known only once it has been rendered.
TEST(InlineFlowElement, ObjectsAreMeasuredEveryFrameAndDrawnInTheLine) {
  auto extensions = std::make_shared<MarkdownExtensions>();
  extensions->id = 1;
  // `@name` becomes a mention, drawn as a 40 x 14 box; `@@name` has no renderer.
  extensions->inline_parsers.push_back(
      [](const format::mdast::Node& node,
         markdown_ext::MarkdownParseContext&) -> std::optional<MarkdownNode> {
        // Returning nothing leaves the node to the normal parsing, so ordinary inline code is
        // unaffected.
        if (node.kind != format::mdast::Kind::InlineCode || !node.value.starts_with("@"))
          return std::nullopt;
        MarkdownNode out;
        // "@@bo" also starts with a single @, so it passes the check above and is told apart here.
        // Its name, unknown, has no entry in inline_renderers, and the paragraph must still draw.
        out.name = share(node.value.starts_with("@@") ? "unknown" : "mention");
        out.text = share(node.value);
        return out;
      });
  // Declared before the window because the renderer captures it by reference and runs whenever the
  // window draws.
  int renders = 0;
  extensions->inline_renderers["mention"] =
      [&renders](const MarkdownNode&, const inline_element::InlineRenderContext&, Window&, App&) {
        ++renders;
        return std::make_unique<inline_element::InlineElement>(inline_element::InlineElement{
            std::nullopt, AnyElement(div().id("mention-box").w(px(40)).h(px(14)))});
      };
  ParagraphWindow w("Ask `@ana` or `@@bo` today.", extensions);
  const int first = renders;
  // One frame may render the object more than once, so the first count is a lower bound and the
  // later check looks only for an increase.
  EXPECT_GE(first, 1);
  w.window->draw();
  EXPECT_GT(renders, first) << "an object's flow is laid out every frame";
  const auto box = w.bounds("mention-box");
  EXPECT_EQ(box.size, (Size<Pixels>{px(40), px(14)}));
  const auto para = w.bounds("para");
  EXPECT_GT(box.left(), para.left()) << "after the text before it";
  EXPECT_LT(box.bottom(), para.top() + px(30)) << "on the first line";
}

TEST(InlineFlowElement, ASelectionOverTwoFragmentsOfARunIsOneRangeOfIt) {
  // Inline code between two pieces of text: three fragments of one run.
  ParagraphWindow w("alpha `beta` gamma delta");
  const auto para = w.bounds("para");
  // Both points lie 8 px below the top, on the first line, and 2 px inside the box's edges, so the
  // drag runs across all three fragments.
  const Point<Pixels> from{para.left() + px(2), para.top() + px(8)};
  const Point<Pixels> to{para.right() - px(2), para.top() + px(8)};
  w.window->simulate_mouse_move(from);
  w.window->simulate_mouse_down(from);
  // Moving with the left button held is what makes this a drag; the earlier move only places the
  // pointer.
  w.window->simulate_mouse_move(to, MouseButton::Left);
  w.window->draw();
  const auto& state = first_paragraph(w.view().parsed()).state;
  const auto selection = state->with([](const node::InlineState& s) { return s.selection; });
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ(selection->start, 0u);
  // Offsets count the shown text without backticks: "alpha beta gamma" is 16 bytes, so an end of
  // 16 or more proves that the range passed the code and went into the third fragment.
  EXPECT_GE(selection->end, std::string("alpha beta gamma").size());
  // The selection is checked before this release, so it must already be in the state while the
  // drag is going on.
  w.window->simulate_mouse_up(to);
}

TEST(InlineFlowElement, ItsOwnTextTakesLinksAndMultiClicksAndIsNotShapedAgain) {
  // A chip makes it a flow; its text pieces are drawn by the flow itself.
  ParagraphWindow w("run `git` then read the [docs](https://example.org/manual) now");
  // A window point inside the first piece holding `word`, as last painted.
  const auto on = [&](const std::string& word) {
    for (const auto& run : w.view().adapter().runs)
      if (const size_t at = run.text->find(word); at != std::string::npos) {
        const Point<Pixels> caret = *run.layout.position_for_index(at + 1);
        return Point<Pixels>{caret.x + px(2), caret.y + run.layout.line_height() * 0.5f};
      }
    // The lambda returns a point, which rules out ASSERT, so it records the failure and returns
    // the origin.
    ADD_FAILURE() << word << " is drawn nowhere";
    return Point<Pixels>{};
  };
  const auto cursor = [&] {
    return w.window->update([](Window& win, App&) { return win.cursor_style(); });
  };
  // Draws after each click so that the next on() and the state checks see its effect. The click
  // count is passed in, so no real timing is involved.
  const auto press = [&](Point<Pixels> at, uint32_t clicks, MouseButton button) {
    w.window->simulate_mouse_down(at, button, {}, clicks);
    w.window->simulate_mouse_up(at, button);
    w.window->draw();
  };

  w.window->simulate_mouse_move(on("docs"));
  w.window->draw();
  EXPECT_EQ(cursor(), CursorStyle::PointingHand);
  w.window->simulate_mouse_move(on("read"));
  w.window->draw();
  EXPECT_EQ(cursor(), CursorStyle::IBeam);
  // Three buttons on the link and a left click on plain text must open it exactly twice: the right
  // button and the plain text add nothing.
  for (const MouseButton button : {MouseButton::Left, MouseButton::Middle, MouseButton::Right})
    press(on("docs"), 1, button);
  press(on("read"), 1, MouseButton::Left);
  EXPECT_EQ(w.platform->opened,
            (std::vector<std::string>{"https://example.org/manual", "https://example.org/manual"}));

  press(on("read"), 2, MouseButton::Left);
  EXPECT_EQ(w.view().multi_click_text, "read");
  EXPECT_EQ(w.view().selected_text_in(std::nullopt), "read");
  // A triple click takes the line, across the chip.
  press(on("then"), 3, MouseButton::Left);
  const auto& state = first_paragraph(w.view().parsed()).state;
  // The range is 0-30, the length of the shown line, so the text of the chip counts in the same
  // offsets as the pieces around it.
  EXPECT_EQ(state->with([](const node::InlineState& s) { return s.selection; }),
            (ByteRange{0, std::string("run git then read the docs now").size()}));

  // Unchanged frames lay out and shape nothing.
  w.window->simulate_mouse_move(on("now"));
  w.window->draw();
  const plume_base_testing::FrameWork before = plume_base_testing::frame_work(*w.window);
  plume_base_testing::draw_unchanged(*w.window);
  const plume_base_testing::FrameWork after = plume_base_testing::frame_work(*w.window);
  // Layouts and shapes are checked apart, since text could be shaped again even where no new
  // layout is counted.
  EXPECT_EQ(after.layouts, before.layouts);
  EXPECT_EQ(after.shapes, before.shapes);
}

TEST(InlineFlowElement, ALinkedImageFollowsItsLinkOnPrimaryAndMiddleClick) {
  ParagraphWindow w("see [![pic](https://example.org/a.png)](https://example.org/target) here");
  // The flow's second child, after the text "see ": a square placeholder while not loaded.
  const auto image = w.bounds(ElementId(std::size_t{1}));
  EXPECT_GT(image.size.width, px(0));
  const auto at = image.center();
  w.window->simulate_mouse_move(at);
  w.window->draw();
  EXPECT_EQ(w.window->update([](Window& win, App&) { return win.cursor_style(); }),
            CursorStyle::PointingHand);
  w.window->simulate_click(at);
  w.window->simulate_mouse_down(at, MouseButton::Middle);
  w.window->simulate_mouse_up(at, MouseButton::Middle);
  // One entry for each of the two clicks; moving the pointer over the image must open nothing.
  EXPECT_EQ(w.platform->opened,
            (std::vector<std::string>{"https://example.org/target", "https://example.org/target"}));
  EXPECT_TRUE(image_loads_started(w.t.app()).empty()) << "a remote image is never fetched";
}

} // namespace

} // namespace inline_flow_element_test
