/*
 * Checks the Markdown reader by turning parsed documents into plain text and comparing that text
 * with expected dumps. In most tests read() parses with a fresh context, then dump() walks the
 * block tree and prints spans, marks and, on request, the segments that tie shown text to source
 * bytes. Tests that need an offset, the collected links or an error call md::parse directly. A
 * second walk, Invariants, needs no expected text: it tests properties of spans and segments on
 * randomly assembled documents and on Markdown files found on the machine.
 */
#include "plume_base/text/format/markdown_parse.h"
#include "plume_base/utf8.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace rich_text_markdown_parse_test {

namespace {

using namespace plume_base::text;
using namespace plume_base::text::node;
namespace md = plume_base::text::format::markdown;
namespace mdast = plume_base::text::format::mdast;

// Spans are half-open byte offsets: "a\nb" prints 0..3. A block without a span prints "-", as the
// paragraph inside an HTML block does, so a lost span shows up in a comparison.
std::string range(const std::optional<Span>& s) {
  return s ? std::to_string(s->start) + ".." + std::to_string(s->end) : "-";
}

// The letters come in a fixed order whatever the nesting in the source, so "***x***" prints "bi"
// whichever emphasis is outermost. Expected strings depend on this order, and a new flag needs a
// letter of its own.
std::string mark_text(const TextMark& m) {
  std::string s;
  if (m.bold)
    s += "b";
  if (m.italic)
    s += "i";
  if (m.strikethrough)
    s += "s";
  if (m.underline)
    s += "u";
  if (m.code)
    s += "c";
  if (m.link) {
    // A link made through a reference is expected to have no address of its own: [a][r] prints
    // "link( ref=r title=r)", where the space after the parenthesis comes from the " ref=" part.
    s += "link(" + std::string(view(m.link->url));
    if (m.link->reference)
      s += " ref=" + std::string(view(*m.link->reference));
    // For a reference link the expected title is the label as written, not the title in the
    // definition: [R] with [r]: /u "T" gives title=R.
    if (m.link->title)
      s += " title=" + std::string(view(*m.link->title));
    s += ")";
  }
  return s;
}

// Every run gets a leading space and quotes of its own, so the dump shows where the reader split
// the text: "\"a\" \" \" \"b\"" is three runs, "\"a b\"" is one.
void dump_paragraph(std::ostringstream& os, const Paragraph& p, bool segments) {
  for (const auto& n : p.inline_nodes) {
    if (n.image) {
      // An image prints its address, alt text and whether it is linked, but not the link's target.
      // The continue below also leaves out any text, marks and segments the node has.
      os << " [img " << view(n.image->url) << " alt=" << (n.image->alt ? view(*n.image->alt) : "")
         << (n.image->link ? " linked" : "") << "]";
      continue;
    }
    os << " \"" << view(n.text) << "\"";
    if (n.custom)
      os << "{custom " << view(n.custom->name) << " src=" << view(n.custom->markdown) << "}";
    // Mark ranges count bytes of this run's text, not of the source. "**a *b* c**" shows "a b c",
    // with italic on 2..3 and bold on 0..5.
    for (const auto& [r, m] : n.marks)
      os << "<" << r.start << ".." << r.end << " " << mark_text(m) << ">";
    // "(0-2>2-4)" says that text bytes 0 to 2 came from source bytes 2 to 4. A "~" marks a segment
    // that is not exact, such as one space standing for the two bytes of CR LF.
    if (segments)
      for (const auto& s : n.source_segments)
        os << "(" << s.text_range.start << "-" << s.text_range.end << ">" << s.source_range.start
           << "-" << s.source_range.end << (s.exact ? "" : "~") << ")";
  }
}

// Recurses once per level of nesting, so its stack use follows the depth of the tree the reader
// returns. The two spaces a level are also what the nesting test divides by to get depth back from
// the text.
void dump_block(std::ostringstream& os, const BlockNode& b, int depth, bool segments) {
  std::string pad(static_cast<size_t>(depth) * 2, ' ');
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Paragraph>) {
          os << pad << "para " << range(v.span) << ":";
          dump_paragraph(os, v, segments);
          os << "\n";
        } else if constexpr (std::is_same_v<T, Heading>) {
          os << pad << "h" << int(v.level) << " " << range(v.span) << ":";
          dump_paragraph(os, v.paragraph, segments);
          os << "\n";
        } else if constexpr (std::is_same_v<T, CodeBlock>) {
          // Only the number of segments is printed, not their ranges. That is enough to tell
          // fenced code (segs=1) from front matter (segs=0) in the expected strings.
          os << pad << "code " << range(v.span) << " lang=" << v.lang().value_or("-") << " \""
             << v.code() << "\" segs=" << v.source_segments.size() << "\n";
        } else if constexpr (std::is_same_v<T, Table>) {
          // The column count comes from the alignments rather than from any row, so rows that were
          // padded or cut can be compared with it.
          os << pad << "table " << range(v.span) << " cols=" << v.alignments.size() << "\n";
          for (const auto& row : v.rows) {
            os << pad << "  row:";
            for (const auto& c : row.cells) {
              // The bar is written before the cell, so an empty cell still leaves a trace: the
              // short row "| 4 |" in a table of two columns prints as | "4" | with nothing after
              // the second bar.
              os << " |";
              // Segments are left out for cells even when the caller asked for them; the
              // Invariants walk is what checks those.
              dump_paragraph(os, c.paragraph, false);
            }
            os << "\n";
          }
        } else if constexpr (std::is_same_v<T, List>) {
          os << pad << "list " << range(v.span) << (v.ordered ? " ordered" : "") << "\n";
          for (const auto& i : v.items)
            dump_block(os, i, depth + 1, segments);
        } else if constexpr (std::is_same_v<T, ListItem>) {
          // The optional flag has three states: absent for a plain item, false for "[ ]" and true
          // for "[x]".
          os << pad << "item " << range(v.span) << (v.checked ? (*v.checked ? " [x]" : " [ ]") : "")
             << "\n";
          for (const auto& i : v.blocks)
            dump_block(os, i, depth + 1, segments);
        } else if constexpr (std::is_same_v<T, Blockquote>) {
          os << pad << "quote " << range(v.span) << "\n";
          for (const auto& i : v.blocks)
            dump_block(os, i, depth + 1, segments);
        } else if constexpr (std::is_same_v<T, Root>) {
          os << pad << "root " << range(v.span) << "\n";
          for (const auto& i : v.blocks)
            dump_block(os, i, depth + 1, segments);
        } else if constexpr (std::is_same_v<T, ThematicBreak>) {
          os << pad << "hr " << range(v.span) << "\n";
        } else if constexpr (std::is_same_v<T, Custom>) {
          os << pad << "custom " << view(v.node.name) << " " << range(v.node.source_range) << "\n";
        } else if constexpr (std::is_same_v<T, Definition>) {
          // The definition's title is not printed, so [r]: /u "T" shows only its label and
          // address; its span still covers the title.
          os << pad << "def " << range(v.span) << " " << view(v.label) << " -> " << view(v.url)
             << "\n";
        } else {
          // A block type without a branch above still prints a line, so it makes a comparison fail
          // instead of vanishing from the dump.
          os << pad << "other\n";
        }
      },
      b.value);
}

std::string dump(const document::ParsedDocument& doc, bool segments = false) {
  std::ostringstream os;
  for (const auto& b : *doc.blocks)
    dump_block(os, b, 0, segments);
  return os.str();
}

// The context is local and dropped on return, so tests that look at collected links or need a
// non-zero offset cannot use this helper. With segments set, the result also pins down where each
// run came from.
std::string read(std::string_view text, bool segments = false, bool front_matter = false) {
  NodeContext ctx;
  auto ext = std::make_shared<MarkdownExtensions>();
  ext->front_matter = front_matter;
  ctx.extensions = ext;
  auto r = md::parse(text, ctx);
  // The fatal ASSERT macros only work in functions returning void, so failure is recorded here and
  // an empty string returned. An empty document dumps to the same string, and this check is what
  // tells the two apart.
  EXPECT_TRUE(r.document) << view(r.error);
  return r.document ? dump(*r.document, segments) : "";
}

// One row of a table-driven test. The name goes into the failure message, and since the loops use
// EXPECT, a failing row does not stop the rows after it.
struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

// One row per construct, with segments off. Block spans leave out the final line ending: in "#
// T\n\n> q\n" the heading is 0..3 and the quote 5..8. Inline spans are not printed, so tag and
// emphasis markers show only as the gap between the paragraph's length and its text.
TEST(MarkdownParse, Documents) {
  std::vector<Case> cases = {
      {"empty", "", ""},
      {"soft break joins one run", "a\nb", "para 0..3: \"a b\"\n"},
      {"nested emphasis overlaps", "**a *b* c**", "para 0..11: \"a b c\"<2..3 i><0..5 b>\n"},
      {"strong emphasis is one mark", "***x***", "para 0..7: \"x\"<0..1 bi>\n"},
      {"underline tag", "<u>x</u>", "para 0..8: \"x\"<0..1 u>\n"},
      {"upper-case tag", "<U>x</U>", "para 0..8: \"x\"<0..1 u>\n"},
      {"lone tag", "<u>x", "para 0..4: \"x\"\n"},
      {"lone tags of formatting show nothing, others are read", "a</b> <i title=\"t\">b<br>c",
       "para 0..25: \"a\" \" \" \"b\" \"\n\" \"c\"\n"},
      {"unpaired element", "<mark>x</mark>", "para 0..14: \"x\"\n"},
      {"nested bold tags", "<b>a<b>b</b>c</b>", "para 0..17: \"abc\"<1..2 b><0..3 b>\n"},
      {"link with title", "[a](u \"t\")", "para 0..10: \"a\"<0..1 link(u title=t)>\n"},
      {"bold inside link", "[see **this**](u)", "para 0..17: \"see this\"<4..8 b><0..8 link(u)>\n"},
      {"image splits a bold run", "**a ![i](p) b**",
       "para 0..15: \"a \"<0..2 b> [img p alt=i] \" b\"<0..2 b>\n"},
      {"linked image", "[![i](p)](u)", "para 0..12: [img p alt=i linked]\n"},
      {"strikethrough one and two tildes", "~a~ ~~b~~",
       "para 0..9: \"a\"<0..1 s> \" \" \"b\"<0..1 s>\n"},
      {"code span", "x `y` z", "para 0..7: \"x \" \"y\"<0..1 c> \" z\"\n"},
      {"fenced code keeps the info word", "```abc more\nfn x\n```\n",
       "code 0..20 lang=abc \"fn x\" segs=1\n"},
      {"math shows as written", "$x^2$", "para 0..5: \"$x^2$\"\n"},
      {"prices are not math", "a $5 *b* $ c",
       "para 0..12: \"a \" \"$5 \" \"b\"<0..1 i> \" $\" \" c\"\n"},
      {"escaped dollar opens nothing", "\\$a$", "para 0..4: \"$a$\"\n"},
      {"math in a table cell is kept", "| a |\n|---|\n| $x$ y $5 |\n",
       "table 0..24 cols=1\n  row: | \"a\"\n  row: | \"$x$\" \" y $5\"\n"},
      {"footnote", "text[^n]\n\n[^n]: note\n",
       "para 0..8: \"text\" \"[n]\"<0..3 i>\npara 10..20: \"[n]: \"<0..5 i> \"note\"\n"},
      {"table pads and cuts rows", "| a | b |\n|:-:|--:|\n| 1 | 2 | 3 |\n| 4 |\n",
       "table 0..39 cols=2\n  row: | \"a\" | \"b\"\n  row: | \"1\" | \"2\"\n  row: | \"4\" |\n"},
      {"task list", "- [x] done\n- [ ] open\n- plain\n",
       "list 0..29\n  item 0..10 [x]\n    para 6..10: \"done\"\n  item 11..21 [ ]\n    "
       "para 17..21: \"open\"\n  item 22..29\n    para 24..29: \"plain\"\n"},
      {"quote and heading", "# T\n\n> q\n", "h1 0..3: \"T\"\nquote 5..8\n  para 7..8: \"q\"\n"},
      {"hard break", "a  \nb", "para 0..5: \"a\" \"\n\" \"b\"\n"},
      {"break tag", "x<br>y", "para 0..6: \"x\" \"\n\" \"y\"\n"},
      {"html block", "<div>\n<b>a</b>\n</div>\n", "root 0..21\n  para -: \"a\"<0..1 b>\n"},
  };
  for (auto& c : cases)
    EXPECT_EQ(read(c.text), c.expected) << c.name;
}

// Definitions and footnotes are expected as blocks where they stand in the source, not moved to
// the end or dropped. In the first row the paragraph takes 16 bytes and the blank line two more,
// so the definition is 18..29. A footnote becomes a paragraph opening with its label in italics,
// "[n]: ", whether or not anything refers to it.
TEST(MarkdownParse, ReferencesDefinitionsAndFootnotesKeepTheirPlace) {
  std::vector<Case> cases = {
      {"definition after its use, full and collapsed references",
       "[a][r] [r][] [R]\n\n[r]: /u \"T\"\n",
       "para 0..16: \"a\"<0..1 link( ref=r title=r)> \" \" \"r\"<0..1 link( ref=r title=r)> \" "
       "\" \"R\"<0..1 link( ref=r title=R)>\ndef 18..29 r -> /u\n"},
      {"definitions opening a paragraph", "[a]: /x\n[b]:\n  /y 'z'\ntext [a]\n",
       "def 0..7 a -> /x\ndef 8..21 b -> /y\npara 22..30: \"text \" \"a\"<0..1 link( ref=a "
       "title=a)>\n"},
      {"references whose text crosses quoted lines",
       "> [a\n> b][] and [c\n> d]\n\n[a b]: /x\n[c d]: /y\n",
       "quote 0..23\n  para 2..23: \"a b\"<0..3 link( ref=a b title=a\nb)> \" and \" \"c d\"<0..3 "
       "link( ref=c d title=c\nd)>\ndef 25..34 a b -> /x\ndef 35..44 c d -> /y\n"},
      {"reference-style image shows", "![logo][l]\n\n[l]: /l.png\n",
       "para 0..10: [img /l.png alt=logo]\ndef 12..23 l -> /l.png\n"},
      {"unreferenced footnote stays in place", "[^x]: early\n\nbody\n",
       "para 0..11: \"[x]: \"<0..5 i> \"early\"\npara 13..17: \"body\"\n"},
      {"footnotes in source order", "a[^2] b[^1]\n\n[^1]: one\n\n[^2]: two\n",
       "para 0..11: \"a\" \"[2]\"<0..3 i> \" b\" \"[1]\"<0..3 i>\npara 13..22: \"[1]: \"<0..5 i> "
       "\"one\"\npara 24..33: \"[2]: \"<0..5 i> \"two\"\n"},
      {"footnotes back in a quote and inside another footnote",
       "> [^a]: in quote\n\nx[^a][^b][^c]\n\n[^b]: top\n\n    [^c]: nested\n",
       "quote 0..16\n  para 2..16: \"[a]: \"<0..5 i> \"in quote\"\npara 18..31: \"x\" \"[a]\"<0..3 "
       "i> "
       "\"[b]\"<0..3 i> \"[c]\"<0..3 i>\npara 33..42: \"[b]: \"<0..5 i> \"top\"\npara 48..60: "
       "\"[c]: "
       "\"<0..5 i> \"nested\"\n"},
      {"footnote label inside an open code fence", "```\n[^a]: x\n",
       "code 0..11 lang=- \"[^a]: x\" segs=1\n"},
      {"flow math", "a\n\n$$\nx^2\n$$\nb\n",
       "para 0..1: \"a\"\ncode 3..12 lang=- \"x^2\" segs=1\npara 13..14: \"b\"\n"},
      {"an unclosed math fence is text", "$$\nx\n", "para 0..4: \"$$ x\"\n"},
      {"dollars inside code fences are code", "```\n$$\n```\n",
       "code 0..10 lang=- \"$$\" segs=1\n"},
      {"definitions alone in a quote", "> [a]: /x\n> [b]:\n>   /y 'long\n> title'\n\n[a] [b]\n",
       "quote 0..38\n  def 2..9 a -> /x\n  def 12..38 b -> /y\npara 40..47: \"a\"<0..1 link( ref=a "
       "title=a)> \" \" \"b\"<0..1 link( ref=b title=b)>\n"},
      {"definitions opening a quoted paragraph", "> [a]: /x\n> [b]: /y\n> text [a]\n",
       "quote 0..30\n  def 2..9 a -> /x\n  def 12..19 b -> /y\n  para 22..30: \"text \" "
       "\"a\"<0..1 link( ref=a title=a)>\n"},
      {"definitions in list items", "- [a]: /x\n- item\n\n  [b]: /y\n\n   1. [c]:\n      /z\n",
       "list 0..48\n  item 0..9\n    def 2..9 a -> /x\n  item 10..48\n    para 12..16: \"item\"\n"
       "    def 20..27 b -> /y\n    list 32..48 ordered\n      item 32..48\n        def 35..48 c "
       "-> "
       "/z\n"},
      {"definitions in nested containers", "- > [a]: /x\n  > > [b]: /y\n  >\n  > q\n",
       "list 0..35\n  item 0..35\n    quote 2..35\n      def 4..11 a -> /x\n      quote 16..25\n"
       "        def 18..25 b -> /y\n      para 34..35: \"q\"\n"},
      {"definition after an item's empty first line", "-\n  [a]: /x\n- b\n",
       "list 0..15\n  item 0..11\n    def 4..11 a -> /x\n  item 12..15\n    para 14..15: \"b\"\n"},
      {"a lazy line after a quoted definition", "> [a]: /x\ntext\n",
       "quote 0..14\n  def 2..9 a -> /x\n  para 10..14: \"text\"\n"},
  };
  for (auto& c : cases)
    EXPECT_EQ(read(c.text), c.expected) << c.name;
}

// A run joined from several lines needs a segment per line, because quote markers and indentation
// lie between them. In the first row " c " is (0-1>7-8)(1-3>13-15): its space is the line ending
// at byte 7, and "c " resumes at 13, past the marker and four spaces. One segment for the whole
// run would point into the marker.
TEST(MarkdownParse, ContinuationLinesMapToTheirOwnBytes) {
  std::vector<Case> cases = {
      {"quote", "> a *b*\n>    c *d*\n",
       "quote 0..18\n  para 2..18: \"a \"(0-2>2-4) \"b\"<0..1 i>(0-1>5-6) \" c "
       "\"(0-1>7-8)(1-3>13-15) "
       "\"d\"<0..1 i>(0-1>16-17)\n"},
      {"lazy line", "> a\nb *c*\n",
       "quote 0..9\n  para 2..9: \"a b \"(0-4>2-6) \"c\"<0..1 i>(0-1>7-8)\n"},
      {"list item", "- a\n     b `c`\n",
       "list 0..14\n  item 0..14\n    para 2..14: \"a b \"(0-2>2-4)(2-4>9-11) \"c\"<0..1 "
       "c>(0-1>12-13)\n"},
      {"nested quote in item", "1. > x\n   > y [l](u)\n",
       "list 0..20 ordered\n  item 0..20\n    quote 3..20\n      para 5..20: \"x y "
       "\"(0-2>5-7)(2-4>12-14) "
       "\"l\"<0..1 link(u)>(0-1>15-16)\n"},
      {"after definitions in a quote", "> [a]: /x\n>  b *c*\n>  d\n",
       "quote 0..23\n  def 2..9 a -> /x\n  para 13..23: \"b \"(0-2>13-15) \"c\"<0..1 i>(0-1>16-17) "
       "\" d\"(0-1>18-19)(1-2>22-23)\n"},
      {"setext heading in a quote", "> a\n>   b *c*\n> ===\n",
       "quote 0..19\n  h1 2..19: \"a b \"(0-2>2-4)(2-4>8-10) \"c\"<0..1 i>(0-1>11-12)\n"},
      {"link and code span across quoted lines", "> [a\n> b](u) `c\n>  d` e\n",
       "quote 0..23\n  para 2..23: \"a b\"<0..3 link(u)>(0-2>3-5)(2-3>7-8) \" \"(0-1>12-13) \"c "
       "d\"<0..3 c>(0-2>14-16)(2-3>19-20) \" e\"(0-2>21-23)\n"},
      {"code span of two ticks across lines", "x ``c\n  dd`` e\n",
       "para 0..14: \"x \"(0-2>0-2) \"c dd\"<0..4 c>(0-2>4-6)(2-4>8-10) \" e\"(0-2>12-14)\n"},
      {"math across quoted lines, then text", "> $a\n> b$ c\n> d *e*\n",
       "quote 0..19\n  para 2..19: \"$a\n> b$\"(0-7>2-9) \" c d \"(0-3>9-12)(3-5>14-16) "
       "\"e\"<0..1 i>(0-1>17-18)\n"},
  };
  for (auto& c : cases)
    EXPECT_EQ(read(c.text, true), c.expected) << c.name;
}

TEST(MarkdownParse, AutolinkLiteralsMapToTheirOwnBytes) {
  EXPECT_EQ(read("see www.a.com now and https://x.y/z ok", true),
            "para 0..38: \"see \"(0-4>0-4) \"www.a.com\"<0..9 link(http://www.a.com)>(0-9>4-13) "
            "\" now and \"(0-9>13-22) \"https://x.y/z\"<0..13 link(https://x.y/z)>(0-13>22-35) "
            "\" ok\"(0-3>35-38)\n");
  // E-mail addresses are linked by a pass after reading, which a piece without an "@" skips.
  EXPECT_EQ(read("mail a@b.co or mailto:c@d.org at www.e.f\n\nnone: mailto:g www.h.i"),
            "para 0..40: \"mail \" \"a@b.co\"<0..6 link(mailto:a@b.co)> \" or \" "
            "\"mailto:c@d.org\"<0..14 link(mailto:c@d.org)> \" at \" \"www.e.f\"<0..7 "
            "link(http://www.e.f)>\npara 42..64: \"none: mailto:g \" \"www.h.i\"<0..7 "
            "link(http://www.h.i)>\n");
  // The second paragraph of the case above, now as a whole document without an "@". The web
  // address must still be linked, and "mailto:g", which has no "@", must stay text.
  EXPECT_EQ(read("none: mailto:g www.h.i"),
            "para 0..22: \"none: mailto:g \" \"www.h.i\"<0..7 link(http://www.h.i)>\n");
}

// The parser writes the definitions it finds into the caller's context, under labels that ignore
// case: [l] and [L] share the key "l". The map keeps one address, while both definitions remain as
// blocks with their own.
TEST(MarkdownParse, DefinitionsFillTheContext) {
  NodeContext ctx;
  // The offset is added to every span in the dump: the five bytes of "x [l]" are 7..12 instead of
  // 0..5.
  ctx.offset = 7;
  auto r = md::parse("x [l]\n\n[l]: /a 'b'\n[L]: /c\n", ctx);
  ASSERT_TRUE(r.document);
  // Asserted before the lookup below, because brackets on a standard map add an empty entry for a
  // missing key instead of reporting it.
  ASSERT_EQ(ctx.links.count("l"), 1u);
  EXPECT_EQ(view(ctx.links["l"].url), "/c"); // a later definition replaces an earlier one
  EXPECT_EQ(dump(*r.document), "para 7..12: \"x \" \"l\"<0..1 link( ref=l title=l)>\n"
                               "def 14..25 l -> /a\ndef 26..33 l -> /c\n");
}

// The fence decides the language, "---" giving yml and "+++" giving toml, and the span includes
// both fences: 4 + 5 + 3 bytes make 0..12 in the first case.
TEST(MarkdownParse, FrontMatterOnlyAtTheStartAndOnlyWhenAsked) {
  EXPECT_EQ(read("---\nk: v\n---\n# h\n", false, true),
            "code 0..12 lang=yml \"k: v\" segs=0\nh1 13..16: \"h\"\n");
  EXPECT_EQ(read("+++\nk = 1\n+++\n", false, true), "code 0..13 lang=toml \"k = 1\" segs=0\n");
  // With the option off, the same bytes are ordinary Markdown: the first "---" is a thematic
  // break, and the second underlines "k: v" into a level two heading.
  EXPECT_EQ(read("---\nk: v\n---\n", false, false), "hr 0..3\nh2 4..12: \"k: v\"\n");
  // The option is on, but a line comes before the fence, so both "---" lines act as heading
  // underlines.
  EXPECT_EQ(read("x\n---\nk: v\n---\n", false, true), "h2 0..5: \"x\"\nh2 6..14: \"k: v\"\n");
}

// Asking for MDX gives no document and an error text rather than a partial reading. This calls the
// parser directly because read() records a failure when there is no document.
TEST(MarkdownParse, MdxIsAnError) {
  NodeContext ctx;
  auto ext = std::make_shared<MarkdownExtensions>();
  ext->mdx = true;
  ctx.extensions = ext;
  auto r = md::parse("<div>x</div>", ctx);
  ASSERT_FALSE(r.document);
  EXPECT_EQ(view(r.error), "MDX is not supported");
}

// CR LF takes two source bytes but shows as one space, so that segment cannot be exact. The line
// ending after "*b*" is at bytes 12 and 13, which with the base of 100 gives (0-1>112-114~), and
// "c" follows at 114.
TEST(MarkdownParse, SpansAndSegmentsFollowTheBaseAndLineEndings) {
  NodeContext ctx;
  ctx.offset = 100;
  auto r = md::parse("# T\r\n\r\na *b*\r\nc\r\n", ctx);
  ASSERT_TRUE(r.document);
  EXPECT_EQ(dump(*r.document, true),
            "h1 100..103: \"T\"(0-1>102-103)\n"
            "para 107..115: \"a \"(0-2>107-109) \"b\"<0..1 i>(0-1>110-111) \" c\"(0-1>112-114~)"
            "(1-2>114-115)\n");
}

// A parser callback claims a node by returning a value and declines it by returning an empty
// optional, which leaves the node to the reader. Both callbacks set only a name; the source text
// and range seen in the dump are filled in by the reader.
TEST(MarkdownParse, ExtensionsClaimMathAndBlocks) {
  auto ext = std::make_shared<MarkdownExtensions>();
  ext->inline_parsers.push_back([](const mdast::Node& n, markdown_ext::MarkdownParseContext&) {
    std::optional<markdown_ext::MarkdownNode> out;
    // Claiming keeps the content from being read as markup: "$5 and a *tip* of $" stays one custom
    // node, asterisks included, and no italic run appears.
    if (n.kind == mdast::Kind::InlineMath) {
      out.emplace();
      out->name = share("math");
    }
    return out;
  });
  // Block callbacks follow the same contract. The paragraph takes 26 bytes and the blank line two
  // more, so with the base of 10 the break is expected at 38..41.
  ext->block_parsers.push_back([](const mdast::Node& n, markdown_ext::MarkdownParseContext&) {
    std::optional<markdown_ext::MarkdownNode> out;
    if (n.kind == mdast::Kind::ThematicBreak) {
      out.emplace();
      out->name = share("rule");
    }
    return out;
  });
  NodeContext ctx;
  ctx.offset = 10;
  ctx.extensions = ext;
  auto r = md::parse("costs $5 and a *tip* of $2\n\n***\n", ctx);
  ASSERT_TRUE(r.document);
  EXPECT_EQ(dump(*r.document),
            "para 10..36: \"costs \" \"$5 and a *tip* of $\"{custom math src=$5 and a *tip* of "
            "$} \"2\"\ncustom rule 38..41\n");
}

// The same sentence as in the extension test, now with nobody claiming the math. The dollars
// become plain text and "*tip*" is italic again, but the runs still split where the math began and
// ended: "costs " and "$5 and a " stay apart.
TEST(MarkdownParse, UnclaimedMathIsReadAsMarkup) {
  EXPECT_EQ(read("costs $5 and a *tip* of $2", true),
            "para 0..26: \"costs \"(0-6>0-6) \"$5 and a \"(0-9>6-15) \"tip\"<0..3 i>(0-3>16-19) "
            "\" of $\"(0-5>20-25) \"2\"(0-1>25-26)\n");
  // These rows mix such math with its surroundings. In "*x $1 **y** $*" the text joins into one
  // run of eight bytes with four segments, and the bold "y" is text byte 5 but source byte 8,
  // because the markers before it take up source bytes without being shown.
  std::vector<Case> cases = {
      {"each of many, in their own paragraphs", "a $1 *b* $ c $2 `d` $\n\n> e $3 ~~f~~ $\n",
       "para 0..21: \"a \"(0-2>0-2) \"$1 \"(0-3>2-5) \"b\"<0..1 i>(0-1>6-7) \" $\"(0-2>8-10) \" c "
       "\"(0-3>10-13) \"$2 \"(0-3>13-16) \"d\"<0..1 c>(0-1>17-18) \" $\"(0-2>19-21)\nquote 23..37\n"
       "  para 25..37: \"e \"(0-2>25-27) \"$3 \"(0-3>27-30) \"f\"<0..1 s>(0-1>32-33) \" "
       "$\"(0-2>35-37)\n"},
      {"a reference in math stays math beside math that reads as markup",
       "$[r] x$ $*y* z$\n\n[r]: /u\n",
       "para 0..15: \"$[r] x$\"(0-7>0-7) \" \"(0-1>7-8) \"$\"(0-1>8-9) \"y\"<0..1 i>(0-1>10-11) \" "
       "z$\"(0-3>12-15)\ndef 17..24 r -> /u\n"},
      {"inside formatting and beside it", "*x $1 **y** $* and $2 _z_ $\n",
       "para 0..27: \"x $1 y $\"<5..6 b><0..8 i>(0-2>1-3)(2-5>3-6)(5-6>8-9)(6-8>11-13) \" and "
       "\"(0-5>14-19) \"$2 \"(0-3>19-22) \"z\"<0..1 i>(0-1>23-24) \" $\"(0-2>25-27)\n"},
      {"math crossing lines is read alone", "> $a\n> *b* c$ d\n",
       "quote 0..15\n  para 2..15: \"$a\n> *b* c$\"(0-11>2-13) \" d\"(0-2>13-15)\n"},
      {"in a list after blocks without a dollar", "> *q*\n\n- r\n- s $1 *t* $\n",
       "quote 0..5\n  para 2..5: \"q\"<0..1 i>(0-1>3-4)\nlist 7..23\n  item 7..10\n    para "
       "9..10: \"r\"(0-1>9-10)\n  item 11..23\n    para 13..23: \"s \"(0-2>13-15) \"$1 "
       "\"(0-3>15-18) "
       "\"t\"<0..1 i>(0-1>19-20) \" $\"(0-2>21-23)\n"},
  };
  for (auto& c : cases)
    EXPECT_EQ(read(c.text, true), c.expected) << c.name;
}

// A document of every construct in varied nesting reads as it was read when its dump was
// recorded: a change to how the reader builds its trees must not change what it makes of them.
// The source is forty documents of generated_document (below) joined, drawn with seed 2026.
// Quotes, lists and emphases nested thousands deep are read without overflowing the stack
// (each level is a frame of every walk over the tree): past the deepest level kept, the rest
// reads as its own text.
TEST(MarkdownParse, NestingThousandsDeepIsReadWithItsDepthBounded) {
  // Each item is indented two spaces more than the one before, so each nests in the last. The
  // indentation grows with depth, which makes this input about four megabytes for 2,000 items.
  std::string list;
  for (size_t depth = 0; depth < 2'000; ++depth)
    list += std::string(depth * 2, ' ') + "- item\n";
  // 4,000 spaces is one level below the last item of the loop, which has 3,998.
  list += std::string(4'000, ' ') + "- deepest\n";
  const std::vector<std::pair<std::string, const char*>> cases = {
      {std::string(20'000, '>') + " quoted\n", "quoted"},
      {std::string(20'000, '*') + "stars" + std::string(20'000, '*') + "\n", "stars"},
      {list, "deepest"},
  };
  for (const auto& [text, word] : cases) {
    SCOPED_TRACE(word);
    const std::string out = read(text);
    // The innermost word must survive even though the levels around it are cut off.
    EXPECT_NE(out.find(word), std::string::npos);
    // The dump indents each block two spaces a level (a code block's own lines aside).
    size_t deepest = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // Gives npos for a line that is empty or all spaces, which the condition below has to rule
      // out before comparing.
      const size_t at = line.find_first_not_of(' ');
      // Only lines that open with a block kind count, since text with line breaks can also spill
      // onto lines of its own. A list level adds two steps of depth, one for the list and one for
      // the item.
      for (const char* kind : {"para ", "quote ", "list ", "item ", "code "})
        if (at != std::string::npos && line.compare(at, std::strlen(kind), kind) == 0)
          deepest = std::max(deepest, at / 2);
    }
    // The bound is far below the thousands of levels in the sources, so it fails if the reader
    // stops limiting depth, but it does not pin the exact limit.
    EXPECT_LE(deepest, 300u) << "levels in the tree";
  }
}

TEST(MarkdownParse, VariedDocumentReadsAsRecorded) {
  const char* source_dir = std::getenv("KELMO_TEST_SOURCE_DIR");
  // Fatal, because a path built from a null pointer on the next line would be undefined behaviour.
  // An unset variable therefore fails the test instead of skipping it.
  ASSERT_NE(source_dir, nullptr);
  const auto dir = std::filesystem::path(source_dir) / "tests/fixtures/markdown";
  const auto slurp = [](const std::filesystem::path& file) {
    // Binary mode keeps line endings as they are in the file; a translated CR LF would shift every
    // offset after it.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string source = slurp(dir / "varied.md");
  // A missing file reads as an empty string. If both fixtures were absent, an empty dump would
  // equal an empty expectation and the test would pass without checking anything.
  ASSERT_FALSE(source.empty());
  // Segments are on, so the recording covers the byte mapping as well as the structure.
  EXPECT_EQ(read(source, true), slurp(dir / "varied.dump"));
}

// The reader takes its memory in blocks of growing size, one set per thread: a buffer larger
// than any block, a tree spanning many, and readers on several threads at once all give back
// what one small read gives.
// A piece large enough for its syntax tree to get memory of its own (tens of kilobytes) reads as
// its parts read alone at their offsets: copies of the varied document, each after a thematic
// break that closes whatever the copy before left open, each with footnote labels of its own
// (a label defined twice is one footnote).
TEST(MarkdownParse, LargePieceReadsAsItsParts) {
  const char* source_dir = std::getenv("KELMO_TEST_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr);
  std::ifstream in(std::filesystem::path(source_dir) / "tests/fixtures/markdown/varied.md",
                   std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string part((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(part.empty());
  // The dump without the top-level breaks, which only the whole has.
  const auto without_breaks = [](const std::string& dumped) {
    // Applied to both sides, so top-level breaks that belong to the copies themselves drop out
    // equally. Nested breaks are indented in the dump and are still compared.
    std::string out;
    std::istringstream lines(dumped);
    for (std::string l; std::getline(lines, l);)
      if (!l.starts_with("hr "))
        out += l + "\n";
    return out;
  };
  std::string whole;
  std::string parts;
  for (int i = 0; i < 6; ++i) {
    std::string copy = part;
    // Puts the copy's letter after each "[^", so "[^n]" becomes "[^an]" in the first copy and
    // "[^bn]" in the second. References and definitions change alike and still match. Searching on
    // from at + 3 steps past the opener and the new letter, so no label is changed twice.
    for (size_t at = copy.find("[^"); at != std::string::npos; at = copy.find("[^", at + 3))
      copy.insert(at + 2, 1, static_cast<char>('a' + i));
    // The blank line in front matters: directly under a paragraph, "---" would turn that paragraph
    // into a heading.
    whole += "\n\n---\n\n";
    NodeContext ctx;
    // Taken after the break is added and before the copy is, so it is the exact position of the
    // copy in the whole and the two dumps can be compared without shifting any numbers.
    ctx.offset = whole.size();
    auto alone = md::parse(copy, ctx);
    ASSERT_TRUE(alone.document);
    parts += without_breaks(dump(*alone.document, true));
    whole += copy;
  }
  // Guards the purpose of the test: with a much smaller fixture the comparison could still hold
  // without ever reading a large piece.
  ASSERT_GT(whole.size(), size_t{100'000});
  // The second reading builds its tree in the memory the first one gave back.
  for (int reading = 0; reading < 2; ++reading) {
    // A new context for each reading, so that links collected by the first cannot affect the
    // second.
    NodeContext ctx;
    auto read_whole = md::parse(whole, ctx);
    ASSERT_TRUE(read_whole.document);
    EXPECT_EQ(without_breaks(dump(*read_whole.document, true)), parts) << "reading " << reading;
  }
}

TEST(MarkdownParse, LargePiecesAndParallelReadsReadWhole) {
  const std::string line(5'000'000, 'x');
  NodeContext ctx;
  auto code = md::parse("```\n" + line + "\n```\n", ctx);
  ASSERT_TRUE(code.document);
  ASSERT_EQ(code.document->blocks->size(), 1u);
  // The pointer form of get_if gives null for another block type instead of throwing, so the
  // assertion below can report it.
  const auto* block = std::get_if<CodeBlock>(&(*code.document->blocks)[0].value);
  ASSERT_NE(block, nullptr);
  // The code's text leaves out the line ending before the closing fence, so it equals the line
  // itself.
  EXPECT_EQ(block->code(), line);
  EXPECT_EQ(read(line), "para 0..5000000: \"" + line + "\"\n");

  const std::string unit = "# T\n\n- [x] *a* **b** [c](u) `d` ~~e~~ $f$ www.g.org\n\n> q\n\n";
  std::string many;
  for (int i = 0; i < 2000; ++i)
    many += unit;
  // The reading done on one thread is the reference that the parallel ones are compared with.
  const std::string alone = read(many);
  size_t headings = 0;
  // Nothing in the unit's own text contains "h1 ", so each hit is a heading block, one for each of
  // the 2,000 copies.
  for (size_t at = alone.find("h1 "); at != std::string::npos; at = alone.find("h1 ", at + 1))
    ++headings;
  EXPECT_EQ(headings, 2000u);
  // Sized before any thread starts and not resized afterwards, so each thread writes a string of
  // its own and needs no lock.
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&] { g = read(many); });
  // All threads must finish before the results are read, and destroying a thread that is still
  // joinable would end the program.
  for (auto& t : threads)
    t.join();
  for (const auto& g : got) {
    // Finding the first difference keeps a failure short, where comparing with EXPECT_EQ would
    // print both huge strings. The sizes are compared separately because a result cut short
    // matches up to its end and would pass the second check.
    const auto differ = std::mismatch(g.begin(), g.end(), alone.begin(), alone.end());
    EXPECT_EQ(g.size(), alone.size());
    EXPECT_TRUE(differ.first == g.end())
        << "from " << alone.substr(static_cast<size_t>(differ.second - alone.begin()), 80);
  }
}

TEST(MarkdownParse, BadTextIsMadeValid) {
  NodeContext ctx;
  // The length is passed explicitly because the zero byte would otherwise end the string after two
  // bytes.
  auto r = md::parse(std::string("a\xff\0b", 4), ctx);
  ASSERT_TRUE(r.document);
  // The bad byte and the zero byte each become the three-byte replacement character. The literal
  // is split before "b" because b is a hex digit and would be taken into the escape.
  EXPECT_EQ(view(r.document->source), "a\xEF\xBF\xBD\xEF\xBF\xBD"
                                      "b");
  // Offsets refer to the repaired source, not to the input: 1 + 3 + 3 + 1 bytes give 0..8 although
  // only four bytes were passed in.
  EXPECT_EQ(dump(*r.document), "para 0..8: \"a\xEF\xBF\xBD\xEF\xBF\xBD"
                               "b\"\n");
}

} // namespace

namespace {

// What every document must satisfy whatever its source: spans and segments inside the source
// on character boundaries, exact segments naming bytes equal to the text they map (a space may
// stand for a one-byte line ending), definitions starting at their label, and sibling blocks
// apart.
class Invariants {
public:
  explicit Invariants(std::string_view source, std::string name)
      : source_(source), name_(std::move(name)) {}

  // A template because it is called for the top level, list items and the children of quotes
  // alike. Siblings must come in source order and may touch but not overlap: 0..5 then 5..9
  // passes, 0..5 then 4..9 fails. A block without a span is left out of the comparison, but its
  // contents are still checked.
  template <class Blocks> void blocks(const Blocks& list) {
    std::optional<Span> prev;
    for (const auto& b : list) {
      const auto s = b.span();
      if (s) {
        range(*s, "block span");
        if (prev && s->start < prev->end)
          fail("sibling blocks overlap at " + std::to_string(s->start));
        prev = s;
      }
      block(b);
    }
  }

  int failures() const { return failures_; }

private:
  // Picks the content checks by type and goes back to blocks() for containers, so nested siblings
  // are compared too. Types without a branch, such as thematic breaks, have only their span
  // checked.
  void block(const BlockNode& b) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Paragraph>)
            paragraph(v);
          else if constexpr (std::is_same_v<T, Heading>)
            paragraph(v.paragraph);
          else if constexpr (std::is_same_v<T, CodeBlock>)
            segments(v.code(), v.source_segments);
          else if constexpr (std::is_same_v<T, Table>) {
            for (const auto& row : v.rows)
              for (const auto& c : row.cells)
                paragraph(c.paragraph);
          } else if constexpr (std::is_same_v<T, List>)
            blocks(v.items);
          else if constexpr (std::is_same_v<T, Root> || std::is_same_v<T, Blockquote> ||
                             std::is_same_v<T, ListItem>)
            blocks(v.blocks);
          else if constexpr (std::is_same_v<T, Definition>) {
            // A definition's span starts at its label.
            if (v.span && v.span->start < source_.size() && source_[v.span->start] != '[')
              fail("definition span starts at \"" +
                   std::string(source_.substr(v.span->start, v.span->len())) + "\"");
          }
        },
        b.value);
  }

  // Also reached from headings and table cells. The span is optional, so its absence is accepted
  // here.
  void paragraph(const Paragraph& p) {
    if (p.span)
      range(*p.span, "paragraph span");
    for (const auto& n : p.inline_nodes)
      segments(view(n.text), n.source_segments);
  }

  // The order of checks matters: both ranges are tested before substr is called, since a start
  // past the end would throw. A bad segment is reported and skipped, and the ones after it are
  // still checked.
  void segments(std::string_view text, const SourceSegments& segs) {
    for (const auto& s : segs) {
      if (s.text_range.start > s.text_range.end || s.text_range.end > text.size()) {
        fail("segment outside its text");
        continue;
      }
      if (!range(s.source_range, "segment"))
        continue;
      // Text that is not exact may differ from its source in length and content, so beyond its
      // ranges there is nothing to compare.
      if (!s.exact)
        continue;
      const auto shown = text.substr(s.text_range.start, s.text_range.len());
      const auto src = source_.substr(s.source_range.start, s.source_range.len());
      // Equal lengths also keep the index of the loop below inside both strings.
      if (shown.size() != src.size()) {
        fail("exact segment of unequal lengths: \"" + std::string(shown) + "\"");
        continue;
      }
      // The allowance goes one way: a shown space may stand for a line ending, but a shown line
      // ending must be one in the source. The first difference ends the loop, giving one report
      // per segment.
      for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != src[i] && !(shown[i] == ' ' && (src[i] == '\n' || src[i] == '\r'))) {
          fail("exact segment differs: \"" + std::string(shown) + "\" vs \"" + std::string(src) +
               "\"");
          break;
        }
    }
  }

  // Inside the class this name hides the free function that prints spans. The result tells
  // segments() whether it may cut the source at these offsets. An empty range passes.
  bool range(const plume_base::ByteRange& r, const char* what) {
    if (r.start > r.end || r.end > source_.size() || !boundary(r.start) || !boundary(r.end)) {
      fail(std::string(what) + " " + std::to_string(r.start) + ".." + std::to_string(r.end) +
           " outside the source or inside a character");
      return false;
    }
    return true;
  }

  // The end of the source counts as a boundary, and testing that first keeps the index valid. In a
  // two-byte character at 0..2, offsets 0 and 2 are boundaries and 1 is not.
  bool boundary(size_t i) const {
    return i >= source_.size() || !plume_base::utf8::is_continuation(source_[i]);
  }

  // Every failure is counted but only the first five are reported, so one systematic error does
  // not flood the output. The report is not fatal and the walk goes on.
  void fail(const std::string& what) {
    if (++failures_ <= 5)
      ADD_FAILURE() << name_ << ": " << what;
  }

  // A view, not a copy: the string given to the constructor must outlive this object.
  std::string_view source_;
  std::string name_;
  int failures_ = 0;
};

// A failed ASSERT in here returns from this function only, so the calling loop goes on to its next
// document.
void check_document(std::string_view text, const std::string& name, size_t base = 0) {
  NodeContext ctx;
  ctx.offset = base;
  auto ext = std::make_shared<MarkdownExtensions>();
  ext->front_matter = true;
  ctx.extensions = ext;
  auto r = md::parse(text, ctx);
  ASSERT_TRUE(r.document) << name;
  // Offsets are of the whole document: the piece sits at `base` in it.
  std::string whole(base, ' ');
  // Built from the document's own source rather than from the input, because repairing bad bytes
  // changes lengths. The spaces in front let spans index the string directly: with a base of 13,
  // the piece's first byte is at index 13.
  whole += view(r.document->source);
  Invariants inv(whole, name);
  inv.blocks(*r.document->blocks);
}

// A document mixing every construct the reader knows, in random order and nesting.
std::string generated_document(std::mt19937& rng) {
  // Some pieces use labels that others define, such as [r], [n], [q] and [i], so a document may
  // have a reference without its definition, or the reverse. Pieces are drawn by index, so adding
  // or reordering them changes what each seed produces.
  static const std::vector<std::string> pieces = {
      "# Heading *with* `code`\n",
      "Setext\n===\n",
      "Some **bold _and italic_** text with [a link](http://x.y \"t\") and ![img](p.png).\n",
      "A [ref][r] and [r][] and [r], then ![pic][r].\n",
      "[r]: /target 'Title'\n",
      "Autolinks www.example.com and https://a.b/c?d=e and <http://q.r>.\n",
      "Costs $5 and a *tip* of $2; math $x^2$ and $$y$$.\n",
      "$$\n\\sum_i x_i\n$$\n",
      "Footnote[^n] here.\n",
      "[^n]: The note *text*.\n",
      "[^unused]: Never referenced.\n",
      "- [x] done\n- [ ] todo\n  - nested *item*\n",
      "1. one\n2. two\n\n   continued\n",
      "> quote with **bold**\n> > nested\n",
      "| a | b |\n|:--|--:|\n| `c` | ~~d~~ |\n| e |\n",
      "```rust\nfn main() {}\n```\n",
      "    indented code\n",
      "<div>\nblock html\n</div>\n",
      "Inline <u>under</u> and <b>bold <i>both</i></b> and <mark>hi</mark>.\n",
      "Line one  \nline two\\\nline three\n",
      "Entities &amp; &copy; &#65; and escapes \\* \\_ \\[.\n",
      "---\n",
      "Unicode: héllo wörld — 日本語 *強調* 🎉.\n",
      "~one~ ~~two~~ strike\n",
      "Text\r\nwith CR LF\r\n\r\n",
      "> [q]: /quoted\n>   'Quoted title'\n> after [q] and\n>    *more* $x\n> y$ z\n",
      "- [i]: /item\n- item with\n     *continued* line and `code\n  span`\n",
      "> lazy *start*\ncontinued `code` [i]\n",
  };
  // The bounds are inclusive, hence the minus one. The standard fixes the generator's numbers but
  // not how a distribution maps them, so the same seed can give other documents with another
  // standard library.
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(3, 20);
  std::string doc;
  const int n = count(rng);
  for (int i = 0; i < n; ++i) {
    const auto& p = pieces[pick(rng)];
    // The prefix goes before the piece's first line only, so the later lines of a longer piece
    // become lazy continuations or fall outside the container. The second draw happens only if the
    // first fails, which makes an item's chance 4 in 35.
    if (rng() % 5 == 0)
      doc += "> ";
    else if (rng() % 7 == 0)
      doc += "- ";
    doc += p;
    // About one piece in three gets no blank line after it and runs into the next, so that "---"
    // after a line of text, for example, becomes a heading underline.
    doc += rng() % 3 == 0 ? "" : "\n";
  }
  return doc;
}

TEST(MarkdownParse, CorpusKeepsSpansAndSegmentsTrue) {
  // The fixed seed makes a failure repeatable, but one generator feeds all the documents, so
  // reaching a given one means generating those before it.
  std::mt19937 rng(41);
  for (int i = 0; i < 300; ++i)
    check_document(generated_document(rng), "generated " + std::to_string(i), i % 2 ? 0 : 13);
  size_t files = 0;
  std::error_code ec;
  // Errors from opening and advancing go into ec instead of being thrown, and an error ends the
  // loop. On a machine without this directory no files are checked and the generated documents
  // alone decide the result.
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".md")
      continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    check_document(text, it->path().string());
    ++files;
  }
  // Puts the number of files into the test report, where a run that found none can be told from
  // one that checked many.
  RecordProperty("doc_files", static_cast<int>(files));
}

} // namespace

} // namespace rich_text_markdown_parse_test
