// Tables of a rich text view in a window of the test platform: the measured columns of a
// scrolling table and their cache, columns of a plain table shared by text length, a wide
// table scrolled sideways by the wheel while the page stays, the actions shown below a table,
// a drag from a paragraph into a cell copied as the model's text, cells aligned in their columns
// and not laid out again while unchanged, and links, cursors and clicks in cells.
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "plume_base/text/inline_flow.h"
#include "plume_base/text/state.h"
#include "plume_base/text/style.h"
#include "plume_base/text/table.h"
#include "plume_base/text_selection.h"
#include "plume_base/theme.h"
#include "plume_base_testing/frame_work.h"
#include "plume_base_testing/text_view_host.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace rich_table_test {

// Named, not anonymous: a test binary may compile its files in batches.
namespace rich_table_test {

using namespace uifw;
using namespace plume_base::text;

// With this style a table takes its scrolling form, with measured columns. Tests that pass a null
// style get the plain form instead, whose columns share the view's width.
std::shared_ptr<const style::TextViewStyle> scrolling_style() {
  StyleRefinement table;
  table.overflow.x = Overflow::Scroll;
  return std::make_shared<const style::TextViewStyle>(
      style::TextViewStyle::defaults().with_table(std::move(table)));
}

// Draws whatever its callback returns, which lets the window below put the text view in a box of
// fixed size without a view type of its own.
struct Page {
  std::function<AnyElement(Window&, App&)> build;
  AnyElement render(Window& window, Context<Page>& cx) { return build(window, cx); }
};

// A text view of a markdown document in a box `width` x `height`, drawn as a user sees it.
struct TableWindow {
  // The application is declared first and so destroyed last, after the entities and the window
  // that belong to it.
  TestApp t;
  // Kept by the test as well as by the application, because the clipboard and the opened links are
  // read back from it.
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  // Host and page are optional because they can be created only inside the callback that opens the
  // window.
  std::optional<Entity<plume_base_testing::TextViewHost>> host;
  std::optional<Entity<Page>> page;
  std::optional<TestWindow> window;

  // The window is 100 px larger than the view each way, so the view's own edges lie inside it and
  // a cell running past them can be told from one that is cut by the window.
  TableWindow(std::string markdown, std::shared_ptr<const style::TextViewStyle> style,
              bool scrollable = false, float width = 400, float height = 300, bool html = false) {
    install_platform(t.app(), platform);
    plume_base::init(t.app());
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(width + 100), px(height + 100)}, "tables"},
        [&](Window&, App& cx) -> AnyView {
          auto view = cx.new_entity<state::TextViewState>([&](Context<state::TextViewState>& scx) {
            return state::TextViewState(html, markdown, scx);
          });
          view.update(cx, [&](state::TextViewState& s, Context<state::TextViewState>&) {
            // Set for every window here, since the drag, copy and double click tests all need text
            // that can be selected.
            s.selectable = true;
            s.scrollable = scrollable;
            if (style)
              s.set_style(style);
          });
          host = cx.new_entity<plume_base_testing::TextViewHost>(
              [&](auto&) { return plume_base_testing::TextViewHost(view); });
          // Width and height are captured by value: the page is rendered again long after the
          // constructor's arguments are gone. The id "view" lets tests ask for the bounds of the
          // box.
          page = cx.new_entity<Page>(Page{[host = *host, width, height](Window&, App&) {
            return AnyElement(
                div().size_full().child(div().id("view").w(px(width)).h(px(height)).child(host)));
          }});
          return *page;
        });
    window.emplace(t, handle);
    // Two rounds of running and drawing: work that the first frame sets going can finish and be
    // drawn, so a test starts from a settled frame.
    window->run_until_parked();
    window->draw();
    window->run_until_parked();
    window->draw();
  }
  const state::TextViewState& view() { return host->read(t.app()).state.read(t.app()); }
  // The block has to be a table, as std::get throws for any other kind.
  const node::Table& table(size_t block) {
    return std::get<node::Table>((*view().parsed().document.blocks)[block].value);
  }
  std::optional<Bounds<Pixels>> bounds(const ElementId& id) {
    return window->update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  // The flow of table cell `number` (a cell holding inline code is drawn as a flow with an id).
  Bounds<Pixels> cell_flow(size_t block, size_t number) {
    // Cells are numbered from 1, row by row, header included: in a table of three columns the
    // first body cell is 4. The start of the table is part of the id, which keeps two tables
    // apart. The result is dereferenced unchecked, so ask only for a cell that is drawn with
    // inline code.
    const size_t start = table(block).span->start;
    return *bounds(ElementId("p:" + std::to_string(number), start));
  }
  // Whether a run of text drawn in the view is `text`.
  bool drew(const std::string& text) {
    for (const auto& run : view().adapter().runs)
      if (run.text && *run.text == text)
        return true;
    return false;
  }
  // A window point inside the first drawn run holding `word`, as last painted.
  Point<Pixels> on(const std::string& word) {
    for (const auto& run : view().adapter().runs)
      if (const size_t at = run.text->find(word); at != std::string::npos) {
        const Point<Pixels> caret = *run.layout.position_for_index(at + 1);
        return Point<Pixels>{caret.x + px(1), caret.y + run.layout.line_height() * 0.5f};
      }
    ADD_FAILURE() << word << " is drawn nowhere";
    return Point<Pixels>{};
  }
  // The bounds of the drawn run whose text is `text`.
  Bounds<Pixels> run_bounds(const std::string& text) {
    for (const auto& run : view().adapter().runs)
      if (run.text && *run.text == text)
        return run.layout.bounds();
    ADD_FAILURE() << text << " is drawn nowhere";
    return {};
  }
  CursorStyle cursor() {
    return window->update([](Window& win, App&) { return win.cursor_style(); });
  }
  std::string clipboard() {
    // The placeholder tells a clipboard that was not written from one that holds an empty text.
    return platform->clipboard ? platform->clipboard->text : std::string("<nothing>");
  }
};

// The width the text system gives `text` in the window's text style, code in the monospace
// family at seven eighths of the size.
float shaped_width(TestWindow& window, const std::string& text, bool code) {
  // Works out the expected width from the text system directly, so the column tests don't check
  // the table's measuring against itself.
  return window.update([&](Window& w, App& cx) {
    TextStyle style = w.text_style();
    Pixels size = style.font_size_in_pixels(w.rem_size());
    // Only the family changes in the style, while the size is passed to the shaper on its own: 16
    // px would become 14 px. The runs are built from the style, so they have to come after this
    // step.
    if (code) {
      style.font_family = plume_base::theme::Theme::global(cx).tokens.typography.mono_font_family;
      size = size * 0.875f;
    }
    const auto runs = inline_::text_runs(text.size(), style, {});
    return w.text_system().shape_line(text, size, runs).width().value;
  });
}

TEST(ScrollingTable, ColumnsAreMeasuredOnceAndAgainWhenTheRemSizeChanges) {
  TableWindow w("| | Name | `main` |\n|---|---|---|\n| | Alphabetical | |\n", scrolling_style());
  const node::Table& table = w.table(0);
  // Asks for the widths the way a frame would, with the same table and context, so it can be
  // answered from what the frame has kept.
  const auto measure = [&] {
    return w.window->update([&](Window& win, App& cx) {
      return table::column_widths(table, 3, w.view().parsed().context, win, cx);
    });
  };
  const auto widths = measure();
  ASSERT_EQ(widths->widths.size(), 3u);
  EXPECT_FLOAT_EQ(widths->widths[0], 48.0f) << "an empty column keeps its 48 px";
  // 16 is the cell's padding, 8 px on either side. "Alphabetical" sets the width because it is
  // wider than the header "Name".
  EXPECT_FLOAT_EQ(widths->widths[1], shaped_width(*w.window, "Alphabetical", false) + 16 + 1)
      << "the widest cell, padded, and the border of a column that is not the last";
  // The maximum is needed because a short word with its 20 px of extras may come out narrower than
  // the 48 px a column gets at least.
  EXPECT_FLOAT_EQ(widths->widths[2],
                  std::max(48.0f, shaped_width(*w.window, "main", true) + 4 + 16))
      << "code adds 4 px; the last column has no border";
  EXPECT_TRUE(widths->element_cells.empty());

  // The counter is the stricter check. Equal widths could also come from measuring twice, while an
  // unchanged count shows that neither the new frame nor the direct call measured.
  const uint64_t before = table::column_measurements();
  w.window->update([](Window& win, App&) { win.refresh(); });
  w.window->draw();
  EXPECT_EQ(measure(), widths) << "kept across frames";
  EXPECT_EQ(table::column_measurements(), before);

  w.window->update([](Window& win, App&) { win.set_rem_size(px(20)); });
  w.window->draw();
  EXPECT_NE(measure(), widths);
  // The draw after the change measures once and the call in the line above finds that result, so
  // the count rises by one and not by two.
  EXPECT_EQ(table::column_measurements(), before + 1) << "measured again once for the new size";
}

TEST(ScrollingTable, EmptyCellsGiveColumnsOf48PxAndMinimumWidthsFollowTheWidth) {
  TableWindow w("| | | |\n|---|---|---|\n| | | |\n", scrolling_style());
  const auto widths = w.window->update([&](Window& win, App& cx) {
    return table::column_widths(w.table(0), 3, w.view().parsed().context, win, cx);
  });
  // Exactly 48 each, so the padding and the border between columns are inside that minimum and not
  // added to it.
  EXPECT_EQ(widths->widths, (std::vector<float>{48, 48, 48}));

  // A column that may wrap can be given less than its measured width, as 200 px going down to 160
  // shows. The narrow ones of 100 and 48 px keep all of theirs, and one that may not wrap keeps
  // its full 1000 px.
  const struct {
    float width;
    bool nowrap;
    float min;
  } cases[] = {{1000, false, 480},
               {200, false, 160},
               {100, false, 100},
               {48, false, 48},
               {1000, true, 1000}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(table::min_column_width(c.width, c.nowrap), c.min) << c.width;
}

TEST(ScrollingTable, AHorizontalWheelOverAWideTableScrollsItAndNotThePage) {
  std::string md = "Before the table.\n\n";
  // The inline code in the first header cell gives that cell an id, by which the test follows the
  // table's movement. The paragraph before it makes the table block 1.
  md += "| `first` | b | c | d | e | f | g | h |\n|---|---|---|---|---|---|---|---|\n";
  md += "| Alphabetical | Alphabetical | Alphabetical | Alphabetical | Alphabetical | "
        "Alphabetical | Alphabetical | Alphabetical |\n\n";
  // Forty paragraphs make the page far taller than its 300 px box. Without them the page could not
  // move at all and the check that it stays would prove nothing.
  for (int i = 0; i < 40; ++i)
    md += "Paragraph " + std::to_string(i) + ".\n\n";
  TableWindow w(md, scrolling_style(), true, 400, 300);
  const Bounds<Pixels> cell = w.cell_flow(1, 1);
  const auto page_offset = [&] { return w.view().list().scroll_px_offset_for_scrollbar(); };
  // A point in window coordinates, 20 px into the first cell. It stays over the table while the
  // table's content slides beneath it, so the later turns use it again.
  const Point<Pixels> over{cell.left() + px(20), cell.center().y};

  w.window->simulate_scroll_wheel(over, ScrollDelta::of_pixels({px(-60), px(0)}));
  w.window->draw();
  // A negative delta moves the content left, by the full 60 px since the table is wide enough.
  EXPECT_FLOAT_EQ(w.cell_flow(1, 1).left().value, cell.left().value - 60);
  EXPECT_EQ(page_offset(), (Point<Pixels>{}));

  // Drawn again, the table keeps its place; a turn far past its end stops at its right edge.
  w.window->update([](Window& win, App&) { win.refresh(); });
  w.window->draw();
  EXPECT_FLOAT_EQ(w.cell_flow(1, 1).left().value, cell.left().value - 60);
  w.window->simulate_scroll_wheel(over, ScrollDelta::of_pixels({px(-5000), px(0)}));
  w.window->draw();
  const auto container = *w.bounds(ElementId("table", w.table(1).span->start));
  // The sum starts at 2 for the table's left and right borders, and the widths come from the cache
  // that drawing has filled. The furthest scroll is this total less the container's inner width: a
  // 1000 px table in a 400 px container would stop at 1000 - 398 = 602 px.
  const float table_width = [&] {
    float sum = 2;
    for (const float x : w.table(1).column_widths_cache.get()->widths)
      sum += x;
    return sum;
  }();
  EXPECT_FLOAT_EQ(w.cell_flow(1, 1).left().value,
                  cell.left().value - (table_width - (container.size.width.value - 2)))
      << "the table's right edge at the container's, inside its 1 px border";

  // A vertical turn over the table scrolls the page.
  w.window->simulate_scroll_wheel(over, ScrollDelta::of_pixels({px(0), px(-40)}));
  w.window->draw();
  // The page's offset turns negative as it scrolls down, so anything below zero means that it
  // moved.
  EXPECT_LT(page_offset().y.value, 0.0f);
}

TEST(PlainTable, ColumnsShareTheWidthByTheLengthOfTheirText) {
  // The code in the header only gives the cells ids. The shares come from the body row, where "x"
  // counts as the least weight of 5 and "fifteen letters" as 15.
  TableWindow w("| `a` | `b` |\n|---|---|\n| x | fifteen letters |\n", nullptr);
  const Bounds<Pixels> view = *w.bounds("view");
  const Bounds<Pixels> second = w.cell_flow(0, 2);
  // Weights 5 (at least) and 15 share the 398 px inside the border less the cells' padding
  // (16 px each) and the border between them: the second column starts after a quarter of that,
  // the first cell's padding and border, then its own 8 px of padding.
  EXPECT_NEAR(second.left().value - view.left().value, 1 + (398.0f - 33) * 5 / 20 + 17 + 8, 1.0f);
}

TEST(PlainTable, MoreColumnsThanTheViewHoldsScrollSidewaysAndAFittingTableStays) {
  // Each column takes at least 4 rems: twelve of them need 768 px of a 400 px view.
  const auto md = [](int columns) {
    std::string head = "|", rule = "|", body = "|";
    // Only the last body cell holds inline code, so it is the one cell whose bounds can be looked
    // up.
    for (int c = 0; c < columns; ++c) {
      head += " h" + std::to_string(c) + " |";
      rule += "---|";
      body += c + 1 == columns ? " `last` |" : " x |";
    }
    return head + "\n" + rule + "\n" + body + "\n";
  };
  const struct {
    const char* name;
    int columns;
    bool scrolls;
  } cases[] = {{"twelve columns", 12, true}, {"three columns", 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableWindow w(md(c.columns), nullptr, false, 400, 300);
    const Bounds<Pixels> view = *w.bounds("view");
    // The header takes the first numbers and the body follows, so the last body cell of twelve
    // columns is number 24.
    const size_t last = 2 * static_cast<size_t>(c.columns);
    const Bounds<Pixels> before = w.cell_flow(0, last);
    EXPECT_EQ(before.right() > view.right(), c.scrolls);
    if (c.scrolls) {
      // Eleven columns of 64 px lie to the left: 1 px of border, 704 px of columns and 8 px of
      // padding put the cell's content at 713, well outside the 400 px view.
      EXPECT_NEAR(before.left().value - view.left().value, 1 + 11 * 64 + 8, 1.0f)
          << "every column at its 4 rems, none squeezed below";
    }

    // The height is taken from the last cell and the x from the view, because in the wide table
    // the cell itself lies out of reach of the mouse.
    const Point<Pixels> over{view.left() + px(100), before.center().y};
    // Far more than either table could scroll, so the wide one ends at its right edge and the
    // fitting one shows any movement it allows.
    w.window->simulate_scroll_wheel(over, ScrollDelta::of_pixels({px(-5000), px(0)}));
    w.window->draw();
    const Bounds<Pixels> after = w.cell_flow(0, last);
    if (c.scrolls) {
      EXPECT_LE(after.right().value, view.right().value) << "the last column scrolled into view";
      EXPECT_GE(after.left().value, view.left().value);
    } else {
      EXPECT_NEAR(after.left().value, before.left().value, 0.01f)
          << "a table that fits has nowhere to scroll";
    }
  }
}

TEST(Tables, TheActionsOfTheContextAreShownBelowATableWithItsData) {
  TestApp t;
  plume_base::init(t.app());
  auto content = std::get<state::ParsedContent>(
      state::parse_content(false, {}, {"| a | b |\n|---|---|\n| 1 | 2 |\n", nullptr, 1, false}));
  // Declared before the window, like the content, because the callbacks hold both by reference and
  // run whenever the table is drawn.
  std::vector<std::string> seen;
  content.context.table_actions = std::make_shared<const node::TableActions>(
      [&](std::shared_ptr<const node::TableData> data, Window&, App&) {
        // Drawing may ask for the actions more than once, so the checks look at the last entry and
        // not at the number of entries.
        seen.push_back(data->markdown);
        return AnyElement(div().id("copy").child(uifw::text("Copy")));
      });
  WindowHandle handle = plume_base::root::open_window(
      t.app(), WindowOptions{{px(400), px(300)}, "tables"}, [&](Window&, App& cx) -> AnyView {
        return cx.new_entity<Page>(Page{[&](Window& win, App& app) {
          const auto& table = std::get<node::Table>((*content.document.blocks)[0].value);
          return AnyElement(div().w(px(300)).child(
              table::render(table, 0, content.context, table::TableFrame{}, win, app)));
        }});
      });
  TestWindow window(t, handle);
  window.run_until_parked();
  window.draw();
  ASSERT_FALSE(seen.empty());
  // The markdown is written anew from the parsed table and not copied from the source: the
  // alignment row reads ":--" here where the document had "---".
  EXPECT_EQ(seen.back(), "| a | b |\n| :-- | :-- |\n| 1 | 2 |");
  const auto [actions, copy] = window.update([](Window& win, App&) {
    return std::pair(win.element_bounds_by_id(ElementId("table-actions", 0)),
                     win.element_bounds_by_id("copy"));
  });
  ASSERT_TRUE(actions && copy);
  // The top edge has to lie past the header and body rows, so the actions can't be drawn over the
  // table or beside its first row.
  EXPECT_GT(actions->top().value, 40.0f) << "below the two rows";
}

TEST(Tables, ADragFromAParagraphIntoACellCopiesTheModelsText) {
  TableWindow w("Intro words here.\n\n| Name | Value |\n|---|---|\n| alpha | beta |\n", nullptr);
  const auto& runs = w.view().adapter().runs;
  // Returns a copy of the run. The list it comes from belongs to the view, while the points below
  // are worked out between mouse events that may cause another drawing.
  const auto run_of = [&](const std::string& text) {
    for (const auto& run : runs)
      if (run.text && *run.text == text)
        return run;
    ADD_FAILURE() << "no run of " << text;
    return runs.at(0);
  };
  // One pixel right of the caret before `index`, at half the line's height: the point lies on that
  // letter but nearest to the caret in front of it, so a selection starts or ends exactly at
  // `index`.
  const auto at = [](const plume_base::text_selection::TextSelectionRun& run, size_t index) {
    const Point<Pixels> caret = *run.layout.position_for_index(index);
    return Point<Pixels>{caret.x + px(1), caret.y + run.layout.line_height() * 0.5f};
  };
  const auto intro = run_of("Intro words here.");
  const auto beta = run_of("beta");
  // Order matters here: the press sets the start, the two moves with the button held carry the
  // selection across blocks, and copying waits until the release has ended the drag.
  w.window->simulate_mouse_move(at(intro, 6));
  w.window->simulate_mouse_down(at(intro, 6));
  w.window->simulate_mouse_move(at(beta, 1), MouseButton::Left);
  w.window->simulate_mouse_move(at(beta, 2), MouseButton::Left);
  w.window->simulate_mouse_up(at(beta, 2));
  w.window->simulate_keystrokes("ctrl-c");
  // Index 6 lies after "Intro " and index 2 after "be". In between, the cells of a row are joined
  // by a space and rows by a line break, without pipes or the alignment row.
  EXPECT_EQ(w.clipboard(), "words here.\nName Value\nalpha be");
}

TEST(Tables, RaggedAndThousandColumnTablesDrawInBothForms) {
  // A markdown row of `columns` cells, its alignment row, and one short row.
  const auto wide_md = [](int columns) {
    // A row of n columns has n + 1 pipes: 999 columns make exactly 1,000 and 1,000 columns make
    // 1,001. The two sizes used below thus lie on either side of the reader's limit.
    std::string md = "|";
    for (int c = 0; c < columns; ++c)
      md += " c" + std::to_string(c) + " |";
    md += "\n|";
    for (int c = 0; c < columns; ++c)
      md += "---|";
    return md + "\n| last |\n";
  };
  // HTML has no pipes to count, so a full 1,000 columns are still read as a table here.
  std::string wide_html = "<table><tr>";
  for (int c = 0; c < 1000; ++c)
    wide_html += "<td>c" + std::to_string(c) + "</td>";
  wide_html += "</tr><tr><td>last</td></tr></table>";
  const struct {
    const char* name;
    std::string source;
    bool html;
    bool table;                     // read as a table
    std::vector<std::string> drawn; // texts of cells a user sees
  } cases[] = {
      {"markdown, rows short and long",
       "| a | b | c |\n|---|---|---|\n| x |\n| 1 | 2 | 3 | 4 |\n",
       false,
       true,
       {"a", "c", "x", "3"}},
      {"html, rows short and long",
       "<table><tr><th>a</th><th>b</th></tr><tr><td>x</td></tr>"
       "<tr><td>1</td><td>2</td><td>3</td></tr></table>",
       true,
       true,
       {"a", "b", "x", "3"}},
      {"markdown, 999 columns", wide_md(999), false, true, {"c0", "c998", "last"}},
      {"html, 1,000 columns", wide_html, true, true, {"c0", "c999", "last"}},
  };
  for (const auto& c : cases)
    for (const bool scrolling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (scrolling ? ", scrolling" : ", plain"));
      TableWindow w(c.source, scrolling ? scrolling_style() : nullptr, true, 400, 300, c.html);
      // Stops this test before table() is called on a block of another kind, where std::get would
      // throw.
      ASSERT_TRUE(
          std::holds_alternative<node::Table>((*w.view().parsed().document.blocks)[0].value));
      const node::Table& table = w.table(0);
      // HTML has no alignment row to pad or cut by. There the third cell of a row is drawn
      // although the header has only two, as the "3" among the expected texts shows.
      if (!c.html) {
        for (const auto& row : table.rows)
          EXPECT_EQ(row.cells.size(), table.alignments.size())
              << "markdown rows are padded or cut to the alignment row";
      }
      for (const auto& text : c.drawn)
        EXPECT_TRUE(w.drew(text)) << text;
      // Only the first document contains a "4", in the fourth cell of a row under three columns.
      // For the others this holds by itself.
      EXPECT_FALSE(w.drew("4")) << "a cell past the alignment row is cut";
    }

  // Past 1,000 pipes in a row the reader takes the piece as text: a paragraph drawn whole.
  TableWindow w(wide_md(1000), scrolling_style(), true);
  const auto& blocks = *w.view().parsed().document.blocks;
  // A paragraph is expected, not a table cut down to fewer columns, and its complete text has to
  // be found in a single drawn run.
  ASSERT_TRUE(std::holds_alternative<node::Paragraph>(blocks[0].value));
  EXPECT_TRUE(w.drew(std::get<node::Paragraph>(blocks[0].value).text()));
}

TEST(Tables, CellsAlignInTheirColumnsAndAnUnchangedTableIsNotLaidOutAgain) {
  // Inline code makes every cell keep an id, whose bounds are its content box.
  const std::string md = "| `l` | `c` | `r` |\n|:--|:-:|--:|\n| `left` | `centre` | `right` |\n";
  for (const bool scrolling : {false, true}) {
    SCOPED_TRACE(scrolling ? "scrolling" : "plain");
    TableWindow w(md, scrolling ? scrolling_style() : nullptr, false, 600, 300);
    // Numbers 4 to 6 are the body row, after the three header cells. Its words are longer than the
    // header's single letters, but still leave space in a 600 px view.
    const struct {
      size_t number;
      const char* text;
    } cells[] = {{4, "left"}, {5, "centre"}, {6, "right"}};
    for (const auto& c : cells) {
      SCOPED_TRACE(c.text);
      // The box is the room the cell offers and the run is the text placed in it. Comparing the
      // two shows the alignment.
      const Bounds<Pixels> box = w.cell_flow(0, c.number);
      const Bounds<Pixels> run = w.run_bounds(c.text);
      // Without spare width the three alignments would put the text in the same place, and the
      // checks below would pass whatever the table did.
      ASSERT_LT(run.size.width.value + 8, box.size.width.value) << "room to align in";
      // The chip insets its text by 2 px on either side.
      if (c.number == 4)
        EXPECT_NEAR(run.left().value, box.left().value + 2, 0.5f);
      else if (c.number == 5)
        EXPECT_NEAR(run.center().x.value, box.center().x.value, 0.5f);
      else
        EXPECT_NEAR(run.right().value, box.right().value - 2, 0.5f);
    }

    // The counts are taken around one more frame of the same content. Both have to stand still: no
    // text laid out again and no line shaped again.
    const plume_base_testing::FrameWork before = plume_base_testing::frame_work(*w.window);
    plume_base_testing::draw_unchanged(*w.window);
    const plume_base_testing::FrameWork after = plume_base_testing::frame_work(*w.window);
    EXPECT_EQ(after.layouts, before.layouts);
    EXPECT_EQ(after.shapes, before.shapes);
  }
}

TEST(Tables, ALinkInACellShowsTheHandAndOpensOnClickAndItsWordsTakeMultiClicks) {
  TableWindow w("| Name | Docs |\n|---|---|\n| kelmo workbench | see [manual](https://example.org/m) |\n",
                nullptr);
  // One press and release with a given click count, where 2 stands for a double click. The draw at
  // the end brings the view up to date before the next point is looked up.
  const auto press = [&](Point<Pixels> at, uint32_t clicks, MouseButton button) {
    w.window->simulate_mouse_down(at, button, {}, clicks);
    w.window->simulate_mouse_up(at, button);
    w.window->draw();
  };
  // The cursor belongs to the drawn frame, so each move is followed by a draw before it is read.
  w.window->simulate_mouse_move(w.on("manual"));
  w.window->draw();
  EXPECT_EQ(w.cursor(), CursorStyle::PointingHand);
  w.window->simulate_mouse_move(w.on("workbench"));
  w.window->draw();
  EXPECT_EQ(w.cursor(), CursorStyle::IBeam);

  // Three presses on the link lead to only two opened addresses, so one of the buttons opens
  // nothing. The press on plain text afterwards adds none either.
  for (const MouseButton button : {MouseButton::Left, MouseButton::Middle, MouseButton::Right})
    press(w.on("manual"), 1, button);
  press(w.on("workbench"), 1, MouseButton::Left);
  EXPECT_EQ(w.platform->opened,
            (std::vector<std::string>{"https://example.org/m", "https://example.org/m"}));

  press(w.on("workbench"), 2, MouseButton::Left);
  // A double click takes the one word under the mouse and not the whole cell, whose text is "kelmo
  // workbench". The view's selection has to agree with the word it noted for the click.
  EXPECT_EQ(w.view().multi_click_text, "workbench");
  EXPECT_EQ(w.view().selected_text_in(std::nullopt), "workbench");
}

} // namespace rich_table_test

} // namespace rich_table_test
