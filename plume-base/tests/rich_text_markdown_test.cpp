/*
 * Checks Markdown output and data: URL decoding by comparing results with exact expected strings
 * and sizes. The writer tests build text with mark ranges, push it into a fresh `MarkdownSource`
 * and read the result from `finish`; images, paragraphs and selected runs are checked the same
 * way. The extension tests cover when two sets count as the same parser configuration, and how a
 * node chooses between its text and its source. The image tests make real PNG bytes, wrap them in
 * base64 or percent escapes, and check which URLs decode and which are refused.
 */
#include "plume_base/text/markdown_ext.h"
#include "plume_base/text/node.h"
#include "plume_base/text/utils.h"

#include "kelmo_test/fixture.h"
#include "uifw/renderer.h"
#include "uifw/scene.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rich_text_markdown_test {

namespace {

using namespace plume_base::text;
using namespace plume_base::text::node;
using markdown_ext::MarkdownExtensions;
using plume_base::ByteRange;

TextMark bold() {
  TextMark m;
  m.bold = true;
  return m;
}
TextMark italic() {
  TextMark m;
  m.italic = true;
  return m;
}
// Without a title the last member stays empty, so the written link has no quoted part after its
// URL.
TextMark link(std::string url, std::optional<std::string> title = std::nullopt) {
  TextMark m;
  m.link = LinkMark{share(url), std::nullopt, title ? std::optional(share(*title)) : std::nullopt};
  return m;
}

// One writer case: each entry in `marks` pairs a half-open byte range of `text` with its mark, and
// `start`..`end` is the part to write. Both count bytes from the start of `text`, not from
// `start`.
struct NodeCase {
  const char* name;
  std::string text;
  std::vector<MarkRange> marks;
  size_t start, end;
  std::string expected;
};

// Each range is clipped to the written part before markers are placed. For "see this" with bytes
// 2..6 the text is "e th"; the bold range 4..8 shrinks to 4..6 and the link covers all of it,
// giving "[e **th**](u)". An end past the text stops at the text's end, and an empty part writes
// no markers at all.
TEST(MarkdownSourceWriter, WritesMarkedRangesNested) {
  TextMark both = bold();
  both.italic = true;
  TextMark hl;
  hl.highlight = uifw::Hsla{0.1f, 0.5f, 0.5f, 1.0f};
  // Both flags sit on one mark, so only the writer's own nesting rule decides which goes outside:
  // the expected text keeps the `<u>` tags outside the backticks, where they are not taken as
  // literal code.
  TextMark under;
  under.underline = true;
  under.code = true;
  std::vector<NodeCase> cases = {
      {"bold around italic", "a b c", {{{2, 3}, italic()}, {{0, 5}, bold()}}, 0, 5, "**a *b* c**"},
      {"one mark with two flags", "x", {{{0, 1}, both}}, 0, 1, "***x***"},
      {"link around bold",
       "see this",
       {{{4, 8}, bold()}, {{0, 8}, link("u")}},
       0,
       8,
       "[see **this**](u)"},
      {"clipped to a range",
       "see this",
       {{{4, 8}, bold()}, {{0, 8}, link("u")}},
       2,
       6,
       "[e **th**](u)"},
      {"link with title", "go", {{{0, 2}, link("u", "t")}}, 0, 2, "[go](u \"t\")"},
      {"link then plain", "xy", {{{0, 1}, link("u")}}, 0, 2, "[x](u)y"},
      {"highlight loses its colour", "h", {{{0, 1}, hl}}, 0, 1, "==h=="},
      {"underline outside code", "u", {{{0, 1}, under}}, 0, 1, "<u>`u`</u>"},
      {"markdown characters unescaped", "*_", {}, 0, 2, "*_"},
      {"range past the text", "ab", {}, 1, 9, "b"},
      {"empty range", "ab", {{{0, 2}, bold()}}, 1, 1, ""},
      {"later link wins", "l", {{{0, 1}, link("a")}, {{0, 1}, link("b")}}, 0, 1, "[l](b)"},
  };
  for (const auto& c : cases) {
    // `finish` is called on an rvalue and uses the source up, so each case needs a new one.
    MarkdownSource source;
    source.push_text(c.text, c.marks, c.start, c.end);
    EXPECT_EQ(std::move(source).finish(), c.expected) << c.name;
  }
}

// Neighbouring pieces share a marker when they share a flag, and the flag that runs on furthest
// opens first. With "a" bold and italic and "b" only bold, bold spans two pieces and italic one,
// so the bold markers go outside: `***a*b**`. If "b" is only italic, the nesting turns round to
// `***a**b*`.
TEST(MarkdownSourceWriter, LongestStretchWinsAndTiesKeepOrder) {
  auto runs = [](std::vector<std::pair<std::string, TextMark>> pieces) {
    MarkdownSource source;
    for (const auto& [text, mark] : pieces)
      source.push_marked(text, mark);
    return std::move(source).finish();
  };
  TextMark both = bold();
  both.italic = true;
  EXPECT_EQ(runs({{"a", bold()}, {"b", both}, {"c", bold()}}), "**a*b*c**");
  EXPECT_EQ(runs({{"a", both}, {"b", bold()}}), "***a*b**");
  EXPECT_EQ(runs({{"a", both}, {"b", italic()}}), "***a**b*");
  // An empty bold piece must leave no trace; otherwise a bare `****` would stand before "p".
  EXPECT_EQ(runs({{"", bold()}, {"p", TextMark{}}}), "p");
}

ImageNode image(std::string alt, std::string url, std::optional<std::string> title) {
  ImageNode i;
  i.alt = share(alt);
  i.url = share(url);
  if (title)
    i.title = share(*title);
  return i;
}

TEST(MarkdownSourceWriter, ImageMarkdown) {
  EXPECT_EQ(image_markdown(image("cat", "c.png", std::nullopt)), "![cat](c.png)");
  EXPECT_EQ(image_markdown(image("cat", "c.png", "t")), "![cat](c.png \"t\")");
  // The alt text is never set here, which must give empty brackets rather than drop the image.
  ImageNode bare;
  bare.url = share("u");
  EXPECT_EQ(image_markdown(bare), "![](u)");
}

TEST(MarkdownSourceWriter, ParagraphToMarkdown) {
  Paragraph p;
  p.push(InlineNode("a b c").with_marks({{{2, 3}, italic()}, {{0, 5}, bold()}}));
  p.push(InlineNode(" "));
  p.push_image(image("cat", "c.png", std::nullopt));
  InlineNode custom("m");
  MarkdownNode n;
  n.text = share("m");
  custom.custom = n;
  // The range is empty, yet the expected output has all of "m" in bold: marks on a custom node
  // apply to the node as a whole and are not cut to a byte range.
  custom.marks = {{{0, 0}, bold()}};
  p.push(std::move(custom));
  EXPECT_EQ(p.to_markdown(), "**a *b* c** ![cat](c.png)**m**\n\n");
}

// `emit_run` writes the selected part of a run of leaves that share one state. Strings waiting in
// `pending` go out ahead of the run only when the selection begins at the run's start; the two
// flags in the result tell whether it touches the start and the end.
TEST(MarkdownSourceWriter, EmitRunWritesPendingOnlyFromTheLeafStart) {
  InlineNode first("ab");
  InlineNode second = InlineNode("cd").with_marks({{{0, 2}, bold()}});
  // Each leaf pairs its byte offset in the joined text "abcd" with a pointer to its node, so
  // `first` and `second` must outlive the list. Bytes 0..2 belong to the first leaf and 2..4 to
  // the second.
  std::vector<Leaf> leaves = {{0, &first}, {2, &second}};
  auto state = std::make_shared<Locked<InlineState>>();
  struct Case {
    ByteRange selection;
    std::string expected;
    bool starts, reaches;
  };
  // Selection 1..3 takes "b" from the first leaf and "c" from the second, whose bold mark is cut
  // down to that one byte. As it touches neither end, both flags are false and "P" is not written.
  // The two adjacent literals in the first case join into "Pab**cd**".
  for (const auto& c : std::vector<Case>{{{0, 4},
                                          "P"
                                          "ab**cd**",
                                          true,
                                          true},
                                         {{1, 3}, "b**c**", false, false},
                                         {{3, 4}, "**d**", false, true}}) {
    state->with([&](InlineState& st) {
      st.set_text(share("abcd"));
      st.selection = c.selection;
    });
    std::vector<std::string> pending = {"P"};
    MarkdownSource source;
    EmitResult r = emit_run(state, leaves, pending, source);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.starts_at_start, c.starts);
    EXPECT_EQ(r.reaches_end, c.reaches);
    // The list is emptied even where "P" was not written: once some text has been emitted, a
    // pending string that did not apply is dropped, not kept for a later run.
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(std::move(source).finish(), c.expected);
  }
  // No selection: nothing written, the pending strings kept for later.
  state->with([](InlineState& st) { st.selection.reset(); });
  std::vector<std::string> pending = {"P"};
  MarkdownSource source;
  EmitResult r = emit_run(state, leaves, pending, source);
  EXPECT_FALSE(r.written || r.starts_at_start || r.reaches_end);
  EXPECT_EQ(pending.size(), 1u);
}

// Parser functions cannot be compared with each other, so two sets already match when they hold
// equally many. Renderers match by key, whatever the values are.
TEST(MarkdownExtensionSet, ParserConfiguration) {
  MarkdownExtensions a, b;
  EXPECT_TRUE(MarkdownExtensions::has_same_parser_configuration(a, b));
  a.block_parsers.push_back([](const auto&, auto&) { return std::optional<MarkdownNode>(); });
  EXPECT_FALSE(MarkdownExtensions::has_same_parser_configuration(a, b));
  // This lambda differs from the one in `a` and returns a node instead of nothing, yet the sets
  // count as equal because each now has one block parser.
  b.block_parsers.push_back(
      [](const auto&, auto&) { return std::optional<MarkdownNode>(MarkdownNode{}); });
  EXPECT_TRUE(MarkdownExtensions::has_same_parser_configuration(a, b));
  a.block_renderers["a"] = nullptr;
  // Both maps have one entry here, so a comparison of sizes alone would wrongly report a match;
  // the keys "a" and "b" must be compared.
  b.block_renderers["b"] = nullptr;
  EXPECT_FALSE(MarkdownExtensions::has_same_parser_configuration(a, b));
  b.block_renderers.clear();
  b.block_renderers["a"] = nullptr;
  EXPECT_TRUE(MarkdownExtensions::has_same_parser_configuration(a, b));
  for (auto change : std::vector<std::function<void(MarkdownExtensions&)>>{
           [](auto& e) { e.mdx = true; }, [](auto& e) { e.front_matter = true; },
           [](auto& e) { e.parser_settings = 1; }, [](auto& e) { e.inline_renderers["i"]; }}) {
    // Every change starts from a fresh copy of `b`, which equals `a` at this point, so each
    // difference is tested on its own. The last one inserts a key merely by indexing the map.
    MarkdownExtensions changed = b;
    change(changed);
    EXPECT_FALSE(MarkdownExtensions::has_same_parser_configuration(a, changed));
  }
}

// `with_inline_source` always records the source as Markdown but fills the text only when it is
// empty, so "t" survives in the first node while the blank one takes "s" for its text.
// `to_markdown` prefers the Markdown and falls back to the text.
TEST(MarkdownExtensionSet, NodeMarkdownAndSource) {
  MarkdownNode n;
  n.text = share("t");
  EXPECT_EQ(n.to_markdown(), "t");
  n.data = std::make_shared<int>(7);
  MarkdownNode copy = n;
  EXPECT_EQ(copy.data, n.data);
  MarkdownNode filled = std::move(copy).with_inline_source("x");
  EXPECT_EQ(view(filled.text), "t");
  EXPECT_EQ(view(filled.markdown), "x");
  EXPECT_EQ(filled.to_markdown(), "x");
  EXPECT_EQ(view(MarkdownNode{}.with_inline_source("s").text), "s");
}

// ---- data: URLs

std::string png_of(uint32_t width, uint32_t height) {
  kelmo_test::TempDir dir;
  uifw::Image img;
  img.width = width;
  img.height = height;
  // The cast comes before the multiplication so that the pixel count is worked out in `size_t`
  // instead of 32 bits.
  img.pixels.assign(static_cast<size_t>(width) * height, 0xFF336699u);
  std::string path = (dir / "i.png").string();
  std::string error;
  EXPECT_TRUE(uifw::Renderer::write_png(img, path, &error)) << error;
  // Binary mode keeps the PNG bytes as they are; text mode may translate line endings on some
  // platforms.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Encodes three bytes at a time as four characters of six bits each, then pads a shorter tail with
// `=`.
std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as `i + 2 < size` because `size() - 2` would wrap round for inputs shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                 static_cast<uint8_t>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6)
      out += abc[(v >> k) & 63];
  }
  if (i + 1 == bytes.size()) {
    // One byte left gives two characters and two pads: "A" is 0x41, its top six bits are 16 and
    // the low two, shifted up, are 16 again, so the result is "QQ==".
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += std::string{abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    // Two bytes left give three characters and one pad: "AB" becomes "QUI=".
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += std::string{abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
  }
  return out;
}

std::string percent(const std::string& bytes) {
  std::string out;
  // Taking the bytes as `unsigned char` stops values from 0x80 up being sign-extended, which would
  // print more than two digits. Three characters and the terminator fill `buf` exactly.
  for (unsigned char c : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += buf;
  }
  return out;
}

TEST(DataUrlImage, DecodesKnownImagesWithinBounds) {
  std::string png = png_of(3, 2);
  auto decoded = utils::data_url_image("data:image/png;base64," + base64(png));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  // The scheme, media type and `base64` word are matched without regard to case, spaces around the
  // semicolon are allowed, and whitespace inside the body is skipped.
  decoded = utils::data_url_image("DATA:Image/PNG ; Base64," + base64(png).insert(4, "\n "));
  ASSERT_TRUE(decoded);
  decoded = utils::data_url_image("data:image/png," + percent(png));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 3u);

  // A real image followed by padding: the decoder would stop at the image's end.
  std::string big = png + std::string(20 * 1024 * 1024, 'A');
  struct Case {
    const char* name;
    std::string url;
  };
  std::vector<Case> none = {
      {"not a data url", "https://x/c.png"},
      {"text/plain", "data:text/plain;base64," + base64(png)},
      {"no comma", "data:image/png;base64"},
      {"broken base64", "data:image/png;base64,@@@@"},
      {"bytes that are no image", "data:image/png;base64," + base64("not a png")},
      {"20 MiB body", "data:image/png;base64," + base64(big)},
      {"20 MiB percent body", "data:image/png," + big},
      {"wider than allowed", "data:image/png;base64," + base64(png_of(9000, 1))},
      {"taller than allowed", "data:image/png;base64," + base64(png_of(1, 8193))},
  };
  for (const auto& c : none)
    EXPECT_FALSE(utils::data_url_image(c.url)) << c.name;
  // The limit itself is allowed: a side of 8192 decodes, while the 8193 in the list above is
  // refused.
  EXPECT_TRUE(utils::data_url_image("data:image/png;base64," + base64(png_of(8192, 1))));
}

TEST(DataUrlImage, ImageNodeSourceDecodesOnce) {
  ImageNode data;
  data.url = share("data:image/png;base64," + base64(png_of(1, 1)));
  auto first = data.source();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const uifw::RenderImage>>(first));
  ImageNode copy = data;
  // Comparing the pointers proves that the copy reuses the image decoded by the first call; a
  // second decode would give a different object.
  EXPECT_EQ(std::get<1>(copy.source()), std::get<1>(first));
  ImageNode plain;
  plain.url = share("c.png");
  auto url = plain.source();
  ASSERT_TRUE(std::holds_alternative<SharedString>(url));
  EXPECT_EQ(std::get<SharedString>(url), plain.url);
  // A data URL that does not decode falls back to the URL as written.
  ImageNode broken;
  // The base64 here is well formed, so it is the image decoding that fails.
  broken.url = share("data:image/png;base64," + base64("not a png"));
  auto fallback = broken.source();
  ASSERT_TRUE(std::holds_alternative<SharedString>(fallback));
  EXPECT_EQ(std::get<SharedString>(fallback), broken.url);
}

} // namespace

} // namespace rich_text_markdown_test
