/*
 * Checks the text model from single blocks up to whole documents: what each gives as plain text,
 * as selected text and as Markdown source of the selection. Selections are not made by a user
 * interface; helpers write byte ranges straight into the inline states, which copies of a
 * paragraph share. The document tests then combine those ranges with an optional block range and
 * source spans to see which blocks are taken whole, in part or not at all. Shared locking, list
 * prefixes and table export are tested separately at the end.
 */
#include "plume_base/text/document.h"
#include "plume_base/text/node.h"
#include "plume_base/text/table.h"
#include "plume_base/text/utils.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace rich_text_model_test {

namespace {

using namespace plume_base::text;
using namespace plume_base::text::node;
using document::ParsedDocument;
using plume_base::ByteRange;

// Shows `text` in the state and selects bytes s..e of it, as rendering and selection do.
void show(const SharedInlineState& state, std::string text, std::optional<ByteRange> sel) {
  // Text and selection change within one `with` call, so no other thread can see the new text
  // together with the old range. Passing `nullopt` clears an earlier selection.
  state->with([&](InlineState& st) {
    st.set_text(share(std::move(text)));
    st.selection = sel;
  });
}

// A text-only paragraph with bytes s..e selected.
Paragraph selected_paragraph(std::string text, size_t s, size_t e) {
  // The state is reached through a shared pointer, so the selection set here stays with the
  // paragraph when it is returned or moved into a block.
  Paragraph p(text);
  show(p.state, text, ByteRange{s, e});
  return p;
}

Paragraph fully_selected(std::string text) {
  return selected_paragraph(text, 0, text.size());
}

ListItem item(std::vector<BlockNode> blocks, std::optional<bool> checked = std::nullopt) {
  ListItem i;
  i.blocks = std::move(blocks);
  i.checked = checked;
  return i;
}

List list(std::vector<BlockNode> items, bool ordered, std::optional<uint32_t> start) {
  List l;
  l.items = std::move(items);
  l.ordered = ordered;
  l.start = start;
  return l;
}

// Builds a header row and two body rows; `selected_cell` is a row and column counted from zero,
// with the header as row 0. Only that cell gets a selection, and it covers the cell's whole text.
Table table_3x2(std::optional<std::pair<size_t, size_t>> selected_cell) {
  Table t;
  t.alignments = {ColumnumnAlign::Center, ColumnumnAlign::Right};
  const char* texts[3][2] = {{"h1", "h2"}, {"a", "b"}, {"c", "d"}};
  for (size_t r = 0; r < 3; ++r) {
    TableRow row;
    for (size_t c = 0; c < 2; ++c) {
      bool sel = selected_cell && selected_cell->first == r && selected_cell->second == c;
      row.cells.push_back(
          TableCell{sel ? fully_selected(texts[r][c]) : Paragraph(texts[r][c]), {}});
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Sets the selection directly and does not go through `show`, so the state keeps whatever text the
// constructor gave it.
CodeBlock code_block(std::string code, bool select) {
  CodeBlock c(share(code), std::nullopt, std::nullopt);
  if (select)
    c.state->with([&](InlineState& st) { st.selection = ByteRange{0, code.size()}; });
  return c;
}

Heading heading(Paragraph p, uint8_t level) {
  Heading h;
  h.paragraph = std::move(p);
  h.level = level;
  return h;
}

Blockquote quote(std::vector<BlockNode> blocks) {
  Blockquote q;
  q.blocks = std::move(blocks);
  return q;
}

// The block is made by a function so that every case gets new inline states; a shared block would
// carry its selection into other cases.
struct KindCase {
  const char* name;
  std::function<BlockNode()> block;
  TextKind kind;
  std::string expected;
};

// `Plain` takes all text whether selected or not, `Selected` takes the selected bytes, and
// `SelectedSource` writes the selection as Markdown. A block with nothing selected gives an empty
// string as source, with no marker left behind.
TEST(RichTextBlocks, TextOfEachKind) {
  std::vector<KindCase> cases = {
      {"heading plain", [] { return BlockNode(heading(fully_selected("Title"), 2)); },
       TextKind::Plain, "Title\n"},
      {"heading source", [] { return BlockNode(heading(fully_selected("Title"), 2)); },
       TextKind::SelectedSource, "## Title\n"},
      {"heading unselected source", [] { return BlockNode(heading(Paragraph("Title"), 2)); },
       TextKind::SelectedSource, ""},
      {"quote lines", [] { return BlockNode(quote({fully_selected("a\n\nb\n")})); },
       TextKind::SelectedSource, "> a\n>\n> b\n"},
      {"quote crlf", [] { return BlockNode(quote({fully_selected("a\r\nb")})); },
       TextKind::SelectedSource, "> a\n> b\n"},
      {"quote plain", [] { return BlockNode(quote({Paragraph("q")})); }, TextKind::Plain, "q\n\n"},
      {"ordered from 3",
       [] {
         // Numbers count up from the list's start: 3 + 0 for "x" and 3 + 1 for "y".
         return BlockNode(
             list({item({fully_selected("x")}), item({fully_selected("y")})}, true, 3));
       },
       TextKind::SelectedSource, "3. x\n4. y\n"},
      {"number capped",
       [] {
         // The start is the largest 32-bit value, so the second item would wrap to 0 if it were
         // simply added; the number stays at the maximum instead.
         return BlockNode(
             list({item({fully_selected("x")}), item({fully_selected("y")})}, true, 4294967295u));
       },
       TextKind::SelectedSource, "4294967295. x\n4294967295. y\n"},
      {"unchecked task",
       [] { return BlockNode(list({item({fully_selected("x")}, false)}, false, {})); },
       TextKind::SelectedSource, "- [ ] x\n"},
      {"checked item holding only a list",
       [] {
         // With no text of its own, the outer item still writes its marker and tick box on a line.
         // The nested list goes below it, indented by two spaces, the width of "- ".
         return BlockNode(
             list({item({list({item({fully_selected("n")})}, false, {})}, true)}, false, {}));
       },
       TextKind::SelectedSource, "- [x]\n  - n\n"},
      {"two-line item", [] { return BlockNode(list({item({fully_selected("a\nb")})}, false, {})); },
       TextKind::SelectedSource, "- a\n  b\n"},
      {"unselected item skipped",
       [] {
         // The skipped first item still counts, so "y" keeps the number 2 that it has in the whole
         // list.
         return BlockNode(list({item({Paragraph("x")}), item({fully_selected("y")})}, true, {}));
       },
       TextKind::SelectedSource, "2. y\n"},
      {"list plain",
       [] {
         // Plain text leaves out the numbers even though the list is ordered.
         return BlockNode(list({item({Paragraph("x")}), item({Paragraph("y")})}, true, {}));
       },
       TextKind::Plain, "x\ny\n"},
      {"code source", [] { return BlockNode(code_block("fn x\n\n", true)); },
       TextKind::SelectedSource, "```\nfn x\n```\n"},
      {"code plain", [] { return BlockNode(code_block("fn x\n\n", true)); }, TextKind::Plain,
       "fn x\n\n\n"},
      {"code selected", [] { return BlockNode(code_block("fn", true)); }, TextKind::Selected,
       "fn\n"},
      {"code unselected source", [] { return BlockNode(code_block("fn", false)); },
       TextKind::SelectedSource, ""},
      {"table one cell",
       [] {
         // Row 1, column 1 is "b". As soon as one cell is selected, the full grid is written with
         // the other cells blank, header included, so that the result is still a valid table with
         // its alignment row.
         return BlockNode(table_3x2(std::pair<size_t, size_t>{1, 1}));
       },
       TextKind::SelectedSource, "|  |  |\n| :-: | --: |\n|  | b |\n|  |  |\n"},
      {"table no selection", [] { return BlockNode(table_3x2(std::nullopt)); },
       TextKind::SelectedSource, ""},
      {"table plain", [] { return BlockNode(table_3x2(std::nullopt)); }, TextKind::Plain,
       "h1 h2\na b\nc d\n\n"},
      {"table selected",
       [] {
         // Row 2, column 0 is "c". Unselected cells are empty, but the space between cells and the
         // line feed after each row remain, so the first two rows come out as a space and a line
         // feed.
         return BlockNode(table_3x2(std::pair<size_t, size_t>{2, 0}));
       },
       TextKind::Selected, " \n \nc \n\n"},
      {"custom plain",
       [] {
         MarkdownNode n;
         n.text = share("math");
         return BlockNode(Custom{n});
       },
       TextKind::Plain, "math\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.block().text_by_kind(c.kind), c.expected) << c.name;

  // Blocks that never show text add nothing in any kind.
  for (TextKind kind : {TextKind::Plain, TextKind::Selected, TextKind::SelectedSource}) {
    EXPECT_EQ(BlockNode(Definition{}).text_by_kind(kind), "");
    EXPECT_EQ(BlockNode(Break{}).text_by_kind(kind), "");
    EXPECT_EQ(BlockNode(ThematicBreak{}).text_by_kind(kind), "");
    EXPECT_EQ(BlockNode(Unknown{}).text_by_kind(kind), "");
  }
}

ImageNode image(std::string alt, std::string url, std::optional<std::string> title) {
  ImageNode i;
  i.alt = share(alt);
  i.url = share(url);
  if (title)
    i.title = share(*title);
  return i;
}

// An image splits the paragraph's text into runs with separate states: the image node's state
// holds the run before it, and the paragraph's own state the run after the last image. A selection
// across the image is therefore two ranges. The image counts as selected when the first range
// reaches the end of its run and the second starts at 0. Only the source shows it; the selected
// text is just "bc".
TEST(RichTextParagraph, SelectionAcrossAnImageTakesTheImage) {
  Paragraph p;
  p.push(InlineNode("ab"));
  p.push_image(image("cat", "c.png", std::nullopt));
  p.push(InlineNode("cd"));
  show(p.inline_nodes[1].state, "ab", ByteRange{1, 2});
  show(p.state, "cd", ByteRange{0, 1});

  EXPECT_TRUE(p.has_selection());
  EXPECT_EQ(p.selected_text(), "bc");
  EXPECT_EQ(p.selected_source(), "b![cat](c.png)c");

  // A selection that starts inside the trailing leaf leaves the image out.
  show(p.state, "cd", ByteRange{1, 2});
  EXPECT_EQ(p.selected_source(), "bd");
  // One that stops short of the image's leaf end leaves it out too.
  show(p.inline_nodes[1].state, "ab", ByteRange{0, 1});
  show(p.state, "cd", ByteRange{0, 1});
  EXPECT_EQ(p.selected_source(), "ac");

  // Clearing has to reach the states of the inline nodes as well as the paragraph's own, or "a"
  // would still be selected.
  p.clear_selection();
  EXPECT_FALSE(p.has_selection());
  EXPECT_EQ(p.selected_text(), "");
  EXPECT_EQ(p.text(), "abcd");
}

// The two strings differ on purpose: `text` is what plain text gives, `markdown` what source
// output gives.
InlineNode custom_node(std::string text, std::string markdown) {
  InlineNode n{share(text)};
  MarkdownNode m;
  m.text = share(text);
  m.markdown = share(markdown);
  n.custom = m;
  return n;
}

// A custom node is selected as a whole through its own flag, not by a byte range. Here the runs on
// both sides have no selection, so the flag alone must make `has_selection` true and supply the
// output.
TEST(RichTextParagraph, SelectedCustomNodeAlone) {
  Paragraph p;
  p.push(InlineNode("x "));
  p.push(custom_node("E=mc2", "$E=mc2$"));
  p.push(InlineNode(" y"));
  show(p.inline_nodes[1].state, "x ", std::nullopt);
  show(p.state, " y", std::nullopt);
  EXPECT_FALSE(p.has_selection());
  p.inline_nodes[1].selected->set(true);
  EXPECT_TRUE(p.has_selection());
  EXPECT_EQ(p.selected_text(), "E=mc2");
  EXPECT_EQ(p.selected_source(), "$E=mc2$");
  EXPECT_EQ(p.to_markdown(), "x $E=mc2$ y\n\n");
  p.clear_selection();
  EXPECT_FALSE(p.inline_nodes[1].is_selected());
}

// Copying a paragraph copies its list of nodes but shares the states and flags they point to.
// Selecting in the copy therefore shows in the original, and clearing the original clears the
// copy.
TEST(RichTextParagraph, CopiesShareSelections) {
  Paragraph original;
  original.push(InlineNode("ab"));
  original.push_image(image("", "u", std::nullopt));
  Paragraph copy = original;
  show(copy.inline_nodes[1].state, "ab", ByteRange{0, 2});
  copy.inline_nodes[1].selected->set(true);
  EXPECT_TRUE(original.has_selection());
  EXPECT_EQ(original.selected_text(), "ab");
  original.clear_selection();
  EXPECT_FALSE(copy.has_selection());
  // The copy's nodes are its own: growing it leaves the original alone.
  copy.push_str("more");
  EXPECT_EQ(original.inline_nodes.size(), 2u);
}

// `take` moves the content out and leaves an empty paragraph that can still be written to. `merge`
// adds the other paragraph's nodes after the existing ones, hence "c" followed by "ab".
TEST(RichTextParagraph, TakeAndMerge) {
  Paragraph p("a");
  p.push_str("b");
  Paragraph taken = p.take();
  EXPECT_TRUE(p.inline_nodes.empty());
  EXPECT_EQ(taken.text(), "ab");
  ASSERT_EQ(taken.inline_nodes[1].marks.size(), 1u);
  // Mark ranges count from the start of their own node, so "b" has 0..1 although it is the second
  // byte of the paragraph.
  EXPECT_EQ(taken.inline_nodes[1].marks[0].first, (ByteRange{0, 1}));
  p.push_str("c");
  p.merge(std::move(taken));
  EXPECT_EQ(p.text(), "cab");
}

// `compact` replaces a root by its only child and repeats this for nested roots, so two wrappers
// round one paragraph both vanish. With two children a root is still needed to hold them.
TEST(RichTextBlocks, CompactUnwrapsSingleRoots) {
  Root inner;
  inner.blocks.push_back(Paragraph("p"));
  Root outer;
  outer.blocks.push_back(std::move(inner));
  BlockNode compacted = BlockNode(std::move(outer)).compact();
  EXPECT_TRUE(std::holds_alternative<Paragraph>(compacted.value));

  Root two;
  two.blocks.push_back(Paragraph("a"));
  two.blocks.push_back(Paragraph("b"));
  BlockNode kept = BlockNode(std::move(two)).compact();
  ASSERT_TRUE(std::holds_alternative<Root>(kept.value));
  EXPECT_EQ(std::get<Root>(kept.value).blocks.size(), 2u);
}

// A document of one paragraph per text, each with the span of its text in the source (the
// texts joined by blank lines), or without spans.
struct DocFixture {
  ParsedDocument doc;
  std::vector<Paragraph*> paragraphs;

  explicit DocFixture(std::vector<std::string> texts, bool spans = true) {
    std::string source;
    auto blocks = std::make_shared<std::vector<BlockNode>>();
    for (const auto& t : texts) {
      Paragraph p(t);
      // Spans are taken before the text is appended, so `source.size()` is where it will begin.
      // For "one" and "**two**" they are 0..3 and 5..12, the blank line taking bytes 3 and 4.
      if (spans)
        p.span = Span{source.size(), source.size() + t.size()};
      // The state gets its text now because `select` sets only the range later.
      show(p.state, t, std::nullopt);
      source += t + "\n\n";
      blocks->push_back(std::move(p));
    }
    // The pointers are taken only after all blocks are in place, since a growing vector moves its
    // elements and would leave earlier pointers dangling.
    for (auto& b : *blocks)
      paragraphs.push_back(&std::get<Paragraph>(b.value));
    doc.source = share(source);
    doc.blocks = std::make_shared<const plume_base::text::document::BlockList>(blocks);
  }
  void select(size_t i, size_t s, size_t e) {
    paragraphs[i]->state->with([&](InlineState& st) { st.selection = ByteRange{s, e}; });
  }
};

// The first and last blocks in reach give just their selected part, and blocks between them are
// taken whole. In source form whole means the bytes of the block's span, so without spans an
// unselected middle block drops out. Text form puts a line feed after each block; source form
// joins blocks with blank lines.
TEST(RichTextDocument, SelectedText) {
  std::vector<std::string> texts = {"one", "**two**", "three", "\n", "five"};
  // Each selection is a block index with a byte range in that block. `range` names the first and
  // last block, both included, and may go past the end: 2..9 stops at block 4.
  struct Case {
    const char* name;
    std::vector<std::tuple<size_t, size_t, size_t>> selections;
    bool as_source;
    std::optional<std::pair<size_t, size_t>> range;
    bool spans;
    std::string expected;
  };
  std::vector<Case> cases = {
      // A window selection over blocks never drawn leaves no selection in them.
      {"a range with nothing selected takes its blocks whole",
       {},
       true,
       std::pair<size_t, size_t>{0, 4},
       true,
       "one\n\n**two**\n\nthree\n\nfive"},
      {"nothing selected, text", {}, false, std::nullopt, true, ""},
      {"source: ends by selection, middle by span",
       {{0, 1, 3}, {2, 0, 2}},
       true,
       std::nullopt,
       true,
       "ne\n\n**two**\n\nth"},
      {"source: middle without span",
       {{0, 1, 3}, {2, 0, 2}},
       true,
       std::nullopt,
       false,
       "ne\n\nth"},
      {"source: line-feed-only block dropped",
       {{2, 0, 1}, {4, 0, 4}},
       true,
       std::nullopt,
       true,
       "t\n\nfive"},
      {"text: middle block whole",
       {{0, 1, 3}, {2, 0, 2}},
       false,
       std::nullopt,
       true,
       "ne\n**two**\nth\n"},
      {"text: selected but empty adds nothing",
       {{0, 1, 3}, {1, 2, 2}, {2, 0, 2}},
       false,
       std::nullopt,
       true,
       "ne\nth\n"},
      {"text: range past the last block",
       {{4, 0, 2}},
       false,
       std::pair<size_t, size_t>{2, 9},
       true,
       "three\n\n\nfi\n"},
      {"text: range widens the walk",
       {{1, 0, 2}},
       false,
       std::pair<size_t, size_t>{0, 2},
       true,
       "one\n**two**\nthree\n"},
      {"source: range past the last block",
       {{4, 0, 2}},
       true,
       std::pair<size_t, size_t>{2, 9},
       true,
       "three\n\nfi"},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps the selections of one case out of the next.
    DocFixture f(texts, c.spans);
    for (auto [i, s, e] : c.selections)
      f.select(i, s, e);
    EXPECT_EQ(f.doc.selected_text(c.as_source, c.range), c.expected) << c.name;
  }
  DocFixture f(texts);
  // The block holding only a line feed adds its own and the one that ends each block, which
  // explains the three in a row after "three".
  EXPECT_EQ(f.doc.text(), "one\n**two**\nthree\n\n\nfive\n");
}

// A span is used only if it lies within the source and does not cut a UTF-8 character. Otherwise
// the block falls back to its selected source, which is empty for the unselected "mid", so the
// block disappears from the result.
TEST(RichTextDocument, SpanOutsideOrInsideACharacterFallsBackToSelectedSource) {
  DocFixture f({"é", "mid", "z"});
  // Written as bytes to make the offsets plain: the accented letter is 0..2, "mid" is 4..7 and "z"
  // is 9..10. A span starting at 1 falls inside the letter.
  f.doc.source = share("\xc3\xa9\n\nmid\n\nz\n\n");
  f.paragraphs[1]->span = Span{1, 2}; // inside "é"
  f.select(0, 0, 2);
  f.select(2, 0, 1);
  EXPECT_EQ(f.doc.selected_text(true), "é\n\nz");
  f.paragraphs[1]->span = Span{5, 100}; // past the source
  EXPECT_EQ(f.doc.selected_text(true), "é\n\nz");
  f.paragraphs[1]->span = Span{4, 7};
  EXPECT_EQ(f.doc.selected_text(true), "é\n\nmid\n\nz");
}

// A value's lock keeps out every other thread: threads adding to one value under it, some of
// them waiting for it most of the time, lose no addition.
TEST(RichTextLocked, ThreadsTakingTheLockLoseNoUpdate) {
  Locked<uint64_t> total(0);
  constexpr int kThreads = 6, kAdds = 100000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kAdds; ++i)
        total.with([](uint64_t& v) { v = v + 1; });
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(total.get(), uint64_t(kThreads) * kAdds);
}

// Numbers are the start, 1 if none is given, plus the zero-based ordinal: 7 + 2 gives "9. ", and a
// sum beyond 32 bits stays at the maximum. Without a start, depth 1 uses capital letters and depth
// 2 small ones, picked by the ordinal modulo 26. Bullets change with depth until the fifth shape,
// which deeper levels reuse.
TEST(ListItemPrefix, BulletsNumbersAndLetters) {
  using plume_base::text::utils::list_item_prefix;
  const struct {
    size_t ordinal;
    std::optional<uint32_t> start;
    bool ordered;
    size_t depth;
    const char* expected;
  } cases[] = {
      {0, std::nullopt, false, 0, "• "},
      {3, std::nullopt, false, 1, "◦ "},
      {0, std::nullopt, false, 2, "▪ "},
      {0, std::nullopt, false, 3, "‣ "},
      {0, std::nullopt, false, 4, "⁃ "},
      {0, std::nullopt, false, 9, "⁃ "},
      {0, std::nullopt, true, 0, "1. "},
      {2, 7u, true, 0, "9. "},
      {0, std::nullopt, true, 1, "A. "},
      {1, std::nullopt, true, 2, "b. "},
      {26, std::nullopt, true, 1, "A. "}, // 27 wraps round the alphabet
      {3, 0u, true, 1, "3. "},            // a list that starts at 0 keeps numbers
      {5, UINT32_MAX, true, 0, "4294967295. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(list_item_prefix(c.ordinal, c.start, c.ordered, c.depth), c.expected);
  }
}

// Cells are trimmed for both forms. The Markdown also escapes the pipe and turns a line feed into
// a space, because either would break the row; the plain data keeps them unchanged. A row with too
// few cells is not padded.
TEST(TableMarkdown, PipeTableAndPlainData) {
  using namespace plume_base::text::node;
  const auto row = [](std::vector<std::string> texts) {
    TableRow r;
    for (const auto& t : texts)
      r.cells.push_back(TableCell{Paragraph(t), std::nullopt});
    return r;
  };
  Table table;
  table.rows = {row({" Name ", "a|b", "Line\nbreak"}), row({"x", "", "z"}), row({"1", "2"})};
  table.alignments = {ColumnumnAlign::Center, ColumnumnAlign::Right}; // the third: left
  EXPECT_EQ(table.to_markdown(), "| Name | a\\|b | Line break |\n"
                                 "| :-: | --: | :-- |\n"
                                 "| x |  | z |\n"
                                 "| 1 | 2 |");

  const auto data = table.cached_table_data();
  EXPECT_EQ(data->headers, (std::vector<std::string>{"Name", "a|b", "Line\nbreak"}));
  EXPECT_EQ(data->rows, (std::vector<std::vector<std::string>>{{"x", "", "z"}, {"1", "2"}}));
  EXPECT_EQ(data->markdown, table.to_markdown());
  // The pointers are compared, so an equal table built a second time would fail here.
  EXPECT_EQ(table.cached_table_data(), data) << "built once";

  // A table without rows must give empty results instead of reading a header that is not there.
  EXPECT_EQ(Table().to_markdown(), "");
  EXPECT_TRUE(Table().cached_table_data()->headers.empty());
}

} // namespace

} // namespace rich_text_model_test
