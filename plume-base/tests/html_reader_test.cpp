/*
 * Turns documents parsed from HTML into short strings, so each test can hold a table of inputs
 * beside their expected trees. The dump helpers call each other recursively through a variant
 * visitor, and read() joins them to the parser: it parses, checks what every document must satisfy
 * and returns either the dump or the error text. A second, looser reduction keeps text, link
 * targets and image URLs alone, and the last test uses it to compare two routes from the same
 * source, one through the minifier and one straight from the tree. The length and colour parsers
 * are also called directly, since a tree dump would not show which inputs they refuse.
 */
#include "plume_base/text/format/html.h"
#include "plume_base/text/format/html5minify.h"

#include "kelmo_test/fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace html_reader_test {

namespace {

using namespace plume_base::text;
using namespace plume_base::text::node;
using format::html::parse;

// Gives #rrggbb and adds the alpha byte only when alpha is below 1, so #f008 dumps as #ff000088
// but an opaque #f00 as #ff0000.
std::string hex(const uifw::Hsla& color) {
  const uifw::Rgba c = color.to_rgba();
  // Rounding matters: a byte such as 0x88 has been through a float division by 255 and a colour
  // conversion, and truncating a result just under 136 would print 87.
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
  std::string out = fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
  if (c.a < 1.0f)
    out += fmt::format("{:02x}", byte(c.a));
  return out;
}

// The unit shows which kind of length was stored: a fraction prints bare and an absolute length
// with px, so width=50% gives 0.5 and height=80 gives 80px.
std::string length(const uifw::DefiniteLength& l) {
  return l.is_fraction ? fmt::format("{}", l.fraction)
                       : fmt::format("{}px", l.absolute.to_pixels(uifw::Pixels(16.0f)).value);
}

// The parts come in a fixed order: flag letters, highlight, link, title. A mark with nothing set
// gives an empty string, which is why plain text dumps as 0-6: with nothing after the colon.
std::string mark(const TextMark& m) {
  std::string out;
  out += m.bold ? "b" : "";
  out += m.italic ? "i" : "";
  out += m.strikethrough ? "s" : "";
  out += m.underline ? "u" : "";
  out += m.code ? "c" : "";
  if (m.highlight)
    out += "=" + hex(*m.highlight);
  // A link with an empty URL still prints the arrow, so an anchor without href dumps as -> and
  // stays distinct from text that has no link.
  if (m.link) {
    out += "->" + std::string(view(m.link->url));
    if (m.link->title)
      out += "\"" + std::string(view(*m.link->title)) + "\"";
  }
  return out;
}

// Each optional part is printed only when it is set, so an attribute that was dropped and one kept
// with an empty value give different strings.
std::string image(const ImageNode& i) {
  std::string out = "img(" + std::string(view(i.url));
  if (i.width)
    out += " w=" + length(*i.width);
  if (i.height)
    out += " h=" + length(*i.height);
  if (i.alt)
    out += " alt=" + std::string(view(*i.alt));
  if (i.title)
    out += " title=" + std::string(view(*i.title));
  if (i.link)
    out += " ->" + std::string(view(i.link->url));
  return out + ")";
}

// `"text"{start-end:marks ...}` per text node, `img(...)` per image.
std::string inlines(const Paragraph& p) {
  std::string out;
  for (const auto& n : p.inline_nodes) {
    if (!out.empty())
      out += ' ';
    // A node holding an image is dumped as the image alone; its text and marks are not looked at.
    if (n.image) {
      out += image(*n.image);
      continue;
    }
    // Mark ranges are offsets into this node's own text, not into the paragraph, so they start
    // again at 0 for each node.
    out += "\"" + std::string(view(n.text)) + "\"{";
    for (size_t k = 0; k < n.marks.size(); ++k)
      out += fmt::format("{}{}-{}:{}", k ? " " : "", n.marks[k].first.start, n.marks[k].first.end,
                         mark(n.marks[k].second));
    out += "}";
  }
  return out;
}

// Must be declared before dump_all: the template finds this overload by ordinary lookup where it
// is defined, and argument-dependent lookup would search only the namespaces of BlockNode.
std::string dump(const BlockNode& b);

template <class Blocks> std::string dump_all(const Blocks& blocks) {
  std::string out;
  for (const auto& b : blocks)
    out += (out.empty() ? "" : ", ") + dump(b);
  return out;
}

// One overload for each block kind the tests expect. The nested kinds go back through dump_all, so
// the string mirrors the tree to its full depth.
struct DumpVisitor {
  std::string operator()(const Root& r) { return "root(" + dump_all(r.blocks) + ")"; }
  std::string operator()(const Paragraph& p) { return "p(" + inlines(p) + ")"; }
  std::string operator()(const Heading& h) {
    return fmt::format("h{}(", h.level) + inlines(h.paragraph) + ")";
  }
  std::string operator()(const Blockquote& q) { return "quote(" + dump_all(q.blocks) + ")"; }
  std::string operator()(const List& l) {
    // The @ records only that a start number is set, not its value. The ordered list case expects
    // plain ol( for start=3, so it also pins that the reader leaves the number unset.
    return std::string(l.ordered ? "ol" : "ul") + (l.start ? "@" : "") + "(" + dump_all(l.items) +
           ")";
  }
  std::string operator()(const ListItem& i) {
    return std::string(i.checked ? "task-li(" : "li(") + dump_all(i.blocks) + ")";
  }
  // Rows and cells follow one another without a separator, unlike blocks, so two cells read
  // cell(...)cell(...). A width appears in square brackets only when the cell has one.
  std::string operator()(const Table& t) {
    std::string out = "table(";
    for (const auto& row : t.rows) {
      out += "row(";
      for (const auto& cell : row.cells)
        out += "cell" + (cell.width ? "[" + length(*cell.width) + "]" : std::string()) + "(" +
               inlines(cell.paragraph) + ")";
      out += ")";
    }
    return out + ")";
  }
  std::string operator()(const Break&) { return "br"; }
  std::string operator()(const Unknown&) { return "unknown"; }
  // Overload resolution prefers the exact non-template overloads, so this takes only the kinds
  // without one. A new block kind would then compile and show up in a failed comparison as
  // "unexpected".
  std::string operator()(const auto&) { return "unexpected"; }
};

std::string dump(const BlockNode& b) {
  return std::visit(DumpVisitor{}, b.value);
}

// A refusal comes back as a string rather than failing here, so tests can compare errors as they
// compare trees. The two checks hold for each successful parse: the document keeps the HTML it was
// given, and it has exactly one top-level block. They are EXPECT because ASSERT cannot be used in
// a function that returns a value.
std::string read(const std::string& html) {
  auto doc = parse(html);
  if (!doc.ok())
    return "error: " + doc.error().message();
  EXPECT_EQ(view(doc->source), html);
  EXPECT_EQ(doc->blocks->size(), 1u);
  return dump_all(*doc->blocks);
}

struct Case {
  const char* in;
  const char* out;
};

TEST(HtmlReader, ReadsBlocks) {
  // Several rows pin what is dropped or folded. An empty cell disappears, so a, empty, c leaves
  // two cells, and a row with only empty cells goes too. A rule leaves nothing, and a checked
  // checkbox does not make a task item. Where a break or inner block splits text, what came before
  // is wrapped in a root of its own, as in one<br>two. Input without content gives an empty root,
  // not an empty list of blocks, which keeps read()'s count of one true.
  const Case cases[] = {
      {"<p>Hello <b>world</b></p>", "p(\"Hello \"{0-6:} \"world\"{0-5:b})"},
      {"<h2>Title</h2>", "h2(\"Title\"{0-5:})"},
      {"<h7>x</h7>", "p(\"x\"{0-1:})"},
      {"text<h1>a<i>b</i></h1>", "root(p(\"text\"{0-4:}), h1(\"a\"{0-1:} \"b\"{0-1:i}))"},
      {"<ul><li>a</li><li><input type=checkbox checked>b</li></ul>",
       "ul(li(p(\"a\"{0-1:})), li(p(\"b\"{0-1:})))"},
      {"<ol start=3><li>x</li></ol>", "ol(li(p(\"x\"{0-1:})))"},
      {"<ul><li>a<ul><li>b</li></ul>c</li></ul>",
       "ul(li(p(\"a\"{0-1:}), ul(li(p(\"b\"{0-1:}))), p(\"c\"{0-1:})))"},
      {"<li><a href=u><img src=i.png></a></li>", "li()"},
      {"<p>one<br>two</p>", "root(root(p(\"one\"{0-3:}), br), p(\"two\"{0-3:}))"},
      {"<br>", "br"},
      {"<div><p>a</p>b</div>", "root(root(p(\"a\"{0-1:})), p(\"b\"{0-1:}))"},
      {"<blockquote>q<p>r</p></blockquote>", "quote(p(\"q\"{0-1:}), root(p(\"r\"{0-1:})))"},
      {"<table><tr><td>a</td><td></td><td>c</td></tr></table>",
       "table(row(cell(\"a\"{0-1:})cell(\"c\"{0-1:})))"},
      {"<table><thead><tr><th width=30%>h</th></tr></thead><tr><td style='width:12px'>d</td>"
       "</tr><tr><td></td></tr></table>",
       "table(row(cell[0.3](\"h\"{0-1:}))row(cell[12px](\"d\"{0-1:})))"},
      {"a<table><tr><td>b</td></tr></table>",
       "root(p(\"a\"{0-1:}), table(row(cell(\"b\"{0-1:}))))"},
      {"<head><title>T</title><style>p{}</style><script>x()</script></head><p>x</p>",
       "root(root(p(\"T\"{0-1:})), root(root(p(\"x\"{0-1:}))))"},
      {"<hr><pre>a <code>b</code></pre>", "p(\"a \"{0-2:} \"b\"{0-1:c})"},
      {"<!-- only a comment -->", "root()"},
      {"", "root()"},
      {"<div>a<div>b</div>c</div>", "root(root(p(\"a\"{0-1:}), p(\"b\"{0-1:})), p(\"c\"{0-1:}))"},
      {"<custom-el>t</custom-el><template>u</template>", "p(\"t\"{0-1:} \"u\"{0-1:})"},
      {"<xmp><b>x</b></xmp>", "p(\"<b>x</b>\"{0-8:})"},
      {"<noscript><b>x</b></noscript>", "p(\"x\"{0-1:b})"},
      {"<iframe><i>y</i></iframe><noembed>&lt;</noembed>", "p(\"<i>y</i>\"{0-8:} \"&lt;\"{0-4:})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(c.in), c.out) << c.in;
}

TEST(HtmlReader, ReadsMarks) {
  // Marks over the whole of a text join into one range, so <b><i>x</i></b> gives 0-1:bi. When
  // children differ, their texts are merged, their ranges are shifted, and the outer mark is added
  // last over the total: in <b>a<i>b</i></b> the i moves to 1-2 and b follows as 0-2. Order is
  // part of the expected string. For highlights, an unknown name or malformed hex falls back to
  // #fef08a, and the outer of two nested marks wins.
  const Case cases[] = {
      {"<b><i>x</i></b>", "p(\"x\"{0-1:bi})"},
      {"<b>a<i>b</i></b>", "p(\"ab\"{0-1: 1-2:i 0-2:b})"},
      {"<strong>a</strong><em>b</em><s>c</s><del>d</del><u>e</u><code>f</code>",
       "p(\"a\"{0-1:b} \"b\"{0-1:i} \"c\"{0-1:s} \"d\"{0-1:s} \"e\"{0-1:u} \"f\"{0-1:c})"},
      {"<a href=u title=t>x</a><a>y</a>", "p(\"x\"{0-1:->u\"t\"} \"y\"{0-1:->})"},
      {"<span>a</span><font>b</font>", "p(\"a\"{0-1:} \"b\"{0-1:})"},
      {"<a href=u><b>x</b>y</a>", "p(\"xy\"{0-1:b 1-2: 0-2:->u})"},
      {"<mark>x</mark>", "p(\"x\"{0-1:=#fef08a})"},
      {"<mark color=blue>x</mark>", "p(\"x\"{0-1:=#3b82f6})"},
      {"<mark color=' YELLOW '>x</mark>", "p(\"x\"{0-1:=#facc15})"},
      {"<mark style='background-color:#ff0000'>x</mark>", "p(\"x\"{0-1:=#ff0000})"},
      {"<mark style='background-color: teal'>x</mark>", "p(\"x\"{0-1:=#fef08a})"},
      {"<mark color=teal style='BACKGROUND-COLOR: #0f08'>x</mark>", "p(\"x\"{0-1:=#00ff0088})"},
      {"<mark color='#12345'>x</mark>", "p(\"x\"{0-1:=#fef08a})"},
      {"<mark color=black><mark color=white>x</mark></mark>", "p(\"x\"{0-1:=#000000})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(c.in), c.out) << c.in;
}

TEST(HtmlReader, ReadsImagesAndSizes) {
  // A valid width attribute wins over the style, so 7 beats 40%, while an unreadable one such as
  // abc lets the style supply 0.4. An image without a source is dropped. Beside loose text an
  // image gets its own paragraph, but inside a p or a link it stays among the inline nodes.
  const Case cases[] = {
      {"<img src=x.png width=50%>", "p(img(x.png w=0.5))"},
      {"<img src=x.png width=120px height=80>", "p(img(x.png w=120px h=80px))"},
      {"<img src=x.png width=abc style='width:40%;height: 10px'>", "p(img(x.png w=0.4 h=10px))"},
      {"<img src=x.png width=7 style='width:40%'>", "p(img(x.png w=7px))"},
      {"<img src=x.png alt='a b' title=t>", "p(img(x.png alt=a b title=t))"},
      {"<img alt=none>", "root()"},
      {"text<img src=i.png>", "root(p(\"text\"{0-4:}), p(img(i.png)))"},
      {"<a href=u><img src=i.png></a>", "p(img(i.png ->u))"},
      {"<a href=u>a<img src=i.png>b</a>", "p(\"a\"{0-1:->u} img(i.png ->u) \"b\"{0-1:->u})"},
      {"<p>x <span><img src=i.png width=2></span></p>", "p(\"x \"{0-2:} img(i.png w=2px))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(c.in), c.out) << c.in;
}

TEST(HtmlReader, LengthsAndColours) {
  // At most one of the two values is set in a row; with neither set, the parser must refuse the
  // input.
  struct LengthCase {
    const char* in;
    std::optional<float> px;
    std::optional<float> fraction;
  };
  // Repeated suffixes are accepted, as in 1.5pxpx. Negative and non-finite numbers are refused,
  // and so is 1e40, which is beyond the range of a float (about 3.4e38).
  const LengthCase lengths[] = {
      {"120", 120.0f, {}}, {"120px", 120.0f, {}}, {"1.5pxpx", 1.5f, {}}, {" 8 ", 8.0f, {}},
      {"50%", {}, 0.5f},   {"25%%", {}, 0.25f},   {"abc", {}, {}},       {"", {}, {}},
      {"px", {}, {}},      {"%", {}, {}},         {"inf", {}, {}},       {"nan", {}, {}},
      {"-5", {}, {}},      {"1e40", {}, {}},      {"12abc", {}, {}},     {"-1%", {}, {}},
  };
  for (const auto& c : lengths) {
    const auto l = format::html::parse_length(c.in);
    // The optionals are tested for presence, not for their value. This has to be an ASSERT because
    // the checks below dereference the result.
    ASSERT_EQ(l.has_value(), c.px || c.fraction) << c.in;
    if (c.px) {
      // Comparing through length() checks the kind as well as the number, since 50% must print as
      // 0.5 and not as 0.5px.
      EXPECT_EQ(length(*l), fmt::format("{}px", *c.px)) << c.in;
    }
    if (c.fraction) {
      EXPECT_EQ(length(*l), fmt::format("{}", *c.fraction)) << c.in;
    }
  }

  struct ColorCase {
    const char* in;
    const char* hex;
  };
  // The short forms double each digit, so #f008 means ff, 00, 00, 88. A null expectation means the
  // parser must return nothing, as for a space before the hash.
  const ColorCase colors[] = {
      {"#f00", "#ff0000"},    {"#f008", "#ff000088"},
      {"#3B82F6", "#3b82f6"}, {"#3b82f680", "#3b82f680"},
      {"Blue", "#3b82f6"},    {"#ggg", nullptr},
      {"#", nullptr},         {"red", nullptr},
      {" #fff", nullptr},
  };
  for (const auto& c : colors) {
    const auto color = format::html::parse_mark_color(c.in);
    ASSERT_EQ(color.has_value(), c.hex != nullptr) << c.in;
    if (c.hex) {
      EXPECT_EQ(hex(*color), c.hex) << c.in;
    }
  }
  // Hue, saturation and lightness as the usual conversion gives them.
  const auto blue = format::html::parse_mark_color("#0000ff");
  // Checked field by field, because hex() converts back to RGB and would hide an error that both
  // directions share. With blue as the largest channel the hue is (4 + (0 - 0) / 1) / 6 = 2/3, and
  // the lightness is (1 + 0) / 2 = 0.5.
  EXPECT_FLOAT_EQ(blue->h, 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(blue->s, 1.0f);
  EXPECT_FLOAT_EQ(blue->l, 0.5f);
}

// Pins both sides of the depth limit, for block and inline elements alike: 40,000 and 100,000
// levels give an error instead of exhausting the stack, and 500 still parse. The moderate cases
// also show that single-child wrappers fold away and that repeated bold is one mark.
TEST(HtmlReader, RefusesDeepNestingAndReadsModerateNesting) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += s;
    return out;
  };
  EXPECT_EQ(read(repeat("<div>", 100000)), "error: HTML nested too deeply");
  EXPECT_EQ(read(repeat("<b>", 40000) + "x"), "error: HTML nested too deeply");
  EXPECT_EQ(read(repeat("<div>", 500) + "x" + repeat("</div>", 500)), "p(\"x\"{0-1:})");
  EXPECT_EQ(read(repeat("<b>", 500) + "x"), "p(\"x\"{0-1:b})");
}

// What the minifier writes must read back as the same content: the text (white space aside),
// the link targets and the image URLs, in order.
struct Content {
  std::string text;
  // Holds runs of equal targets once, not one entry per anchor; images keep their repeats.
  std::vector<std::string> links;
  std::vector<std::string> images;
};

// Both routes go through this reduction, so it must drop only what minifying may change: ASCII
// white space, and links that cover nothing else.
void collect(const Paragraph& p, Content& out) {
  for (const auto& n : p.inline_nodes) {
    for (char c : view(n.text))
      if (!format::html5minify::is_ascii_whitespace(c))
        out.text += c;
    // A link over white space alone may lose it to trimming; it is no content.
    for (const auto& [range, m] : n.marks) {
      const std::string_view covered = view(n.text).substr(range.start, range.len());
      // A link split over several nodes or ranges repeats its URL, and the split may differ
      // between the routes. Only neighbouring repeats are folded: u, u, v, u becomes u, v, u, so
      // order and later returns still count.
      if (m.link && !format::html5minify::trim(covered).empty() &&
          (out.links.empty() || out.links.back() != view(m.link->url)))
        out.links.emplace_back(view(m.link->url));
    }
    if (n.image)
      out.images.emplace_back(view(n.image->url));
  }
}

void collect(const BlockNode& b, Content& out);

// Walks the nested blocks in document order and appends to one shared Content, held by reference
// so that the recursion needs no merging.
struct CollectVisitor {
  Content& out;
  void all(const std::vector<BlockNode>& blocks) {
    for (const auto& child : blocks)
      collect(child, out);
  }
  void operator()(const Root& r) { all(r.blocks); }
  void operator()(const Blockquote& q) { all(q.blocks); }
  void operator()(const List& l) { all(l.items); }
  void operator()(const ListItem& i) { all(i.blocks); }
  void operator()(const Paragraph& p) { collect(p, out); }
  void operator()(const Heading& h) { collect(h.paragraph, out); }
  void operator()(const Table& t) {
    for (const auto& row : t.rows)
      for (const auto& cell : row.cells)
        collect(cell.paragraph, out);
  }
  // Kinds without an overload above, such as breaks, add nothing to the content.
  void operator()(const auto&) {}
};

void collect(const BlockNode& b, Content& out) {
  std::visit(CollectVisitor{out}, b.value);
}

Content content(const document::ParsedDocument& doc) {
  Content out;
  for (const auto& b : *doc.blocks)
    collect(b, out);
  return out;
}

// Compares two routes for each file: the tree of the original HTML turned straight into a
// document, and parse(), which minifies on the way.
TEST(HtmlReader, MinifiedDocumentsReadAsTheirSource) {
  const kelmo_test::TempDir corpus;
  size_t copied = 0;
  // Files are renamed by a running number, because files from different directories may share a
  // name. The number advances even when a copy fails, which leaves a gap but never a clash.
  auto add = [&](const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::copy_file(file, corpus.path() / fmt::format("{:05}.html", copied++), ec);
  };
  const char* source_dir = std::getenv("KELMO_TEST_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr);
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(source_dir) /
                                                           "tests/fixtures/html"))
    add(e.path());
  // The system documentation is optional: an error on opening or advancing sets ec and ends the
  // loop, so the size of the corpus varies by machine.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           "/usr/share/doc", std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".html")
      add(it->path());

  size_t read_files = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus.path())) {
    const std::string html = kelmo_test::read_file(e.path());
    auto tree = format::html_tree::Tree::parse(html);
    if (!tree.ok())
      continue; // too deep: both ways refuse it
    const Content direct = content(format::html::to_document(*tree, html));
    auto minified = parse(html);
    ASSERT_TRUE(minified.ok()) << e.path();
    const Content through = content(*minified);
    // The four-iterator form stops at the end of the shorter text, so diff is the length of the
    // common prefix and is a valid start for both substr calls below.
    const size_t diff = std::mismatch(through.text.begin(), through.text.end(), direct.text.begin(),
                                      direct.text.end())
                            .first -
                        through.text.begin();
    EXPECT_EQ(diff, direct.text.size())
        << e.path() << " differs at " << diff << ": \"" << through.text.substr(diff, 60)
        << "\" instead of \"" << direct.text.substr(diff, 60) << "\"";
    // Needed besides the prefix check: if the minified route gave abcd for abc, diff would be 3
    // and equal the expected size, and only this line would notice the extra d.
    EXPECT_EQ(through.text.size(), direct.text.size()) << e.path();
    EXPECT_EQ(through.links, direct.links) << e.path();
    EXPECT_EQ(through.images, direct.images) << e.path();
    ++read_files;
  }
  // Keeps the test from passing when the loop compared nothing; files refused as too deep are not
  // counted.
  EXPECT_GE(read_files, 3u);
}

} // namespace

} // namespace html_reader_test
