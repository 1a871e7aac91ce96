// A paragraph drawn as one run of text: the highlight each mark gives, links written by
// reference resolved at every render, and the text, highlights and links kept in the paragraph
// for as long as the look stays the same.
#include "plume_base/text/paragraph.h"
#include "plume_base/text/state.h"

#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace paragraph_render_test {

namespace {

using namespace plume_base::text;
using inline_::InlineHighlight;
using plume_base::ByteRange;

// std::get throws std::bad_variant_access if parse_content returns any other alternative, so a
// failed parse ends the test here instead of handing on empty content.
state::ParsedContent parsed(const std::string& markdown) {
  auto outcome = state::parse_content(false, {}, {markdown, nullptr, 1, false});
  return std::get<state::ParsedContent>(outcome);
}

// The reference points into the parsed document, so keep `content` alive while using it. The
// markdown must open with a paragraph: std::get throws for another kind of block.
const node::Paragraph& first_paragraph(const state::ParsedContent& content) {
  return std::get<node::Paragraph>((*content.document.blocks)[0].value);
}

// The highlight covering byte `at`, if any.
std::optional<InlineHighlight> highlight_at(const inline_::Inline& run, size_t at) {
  // Ranges are half-open: {5, 9} covers bytes 5 to 8, not 9. If ranges overlap, the first in list
  // order wins.
  for (const auto& [range, h] : run.highlights())
    if (range.start <= at && at < range.end)
      return h;
  return std::nullopt;
}

TEST(ParagraphRender, MarksLinksAndReferences) {
  uifw::TestApp t;
  auto content = parsed(
      "Some **bold**, `code`, ~~gone~~ and [docs][d] *here*.\n\n[d]: https://example.org/d\n");
  // Expected colours are read from the default style, so the checks below need no literal colour
  // values.
  const auto style = style::TextViewStyle::defaults();
  auto run =
      paragraph::render_text(first_paragraph(content), content.context, {}, nullptr, t.app());
  ASSERT_TRUE(run);
  // Marks, brackets and the definition line are gone from the drawn text. Offsets below are bytes
  // of this string, not of the markdown.
  const std::string text = "Some bold, code, gone and docs here.";
  ASSERT_EQ(run->text(), text);
  // Rendering takes the paragraph as const, yet leaves the drawn text in the node's state.
  EXPECT_EQ(first_paragraph(content).state->get().text->c_str(), text) << "the state draws it";

  const auto bold = highlight_at(*run, text.find("bold"));
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->style.font_weight, uifw::FontWeight::bold());
  const auto code = highlight_at(*run, text.find("code"));
  ASSERT_TRUE(code && code->font_family);
  EXPECT_EQ(view(*code->font_family), "Menlo");
  // 0.875 is 7/8, exact in binary, so plain equality is enough.
  EXPECT_EQ(code->text_scale, 0.875f);
  EXPECT_EQ(code->style.background_color, style.muted_background);
  EXPECT_TRUE(highlight_at(*run, text.find("gone"))->style.strikethrough);
  const auto link = highlight_at(*run, text.find("docs"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->style.color, style.link);
  EXPECT_TRUE(link->style.underline);
  EXPECT_EQ(highlight_at(*run, text.find("here"))->style.font_style, uifw::FontStyle::Italic);
  EXPECT_FALSE(highlight_at(*run, 0)) << "plain text has no highlight";

  ASSERT_EQ(run->links().size(), 1u);
  // "docs" starts at byte 26, so the link covers {26, 30}.
  EXPECT_EQ(run->links()[0].first, (ByteRange{text.find("docs"), text.find("docs") + 4}));
  EXPECT_EQ(view(run->links()[0].second.url), "https://example.org/d");

  // Without the definition the link stays as written.
  content.context.links.clear();
  // The same paragraph is rendered in the same style, so a url kept from the first render would
  // show up here. The empty one proves the lookup ran again.
  run = paragraph::render_text(first_paragraph(content), content.context, {}, nullptr, t.app());
  EXPECT_EQ(view(run->links()[0].second.url), "");
  EXPECT_TRUE(run->links()[0].second.reference);
}

TEST(ParagraphRender, TheKeptRenderLastsAsLongAsTheLook) {
  uifw::TestApp t;
  auto content = parsed("A **short** paragraph.\n");
  const auto& p = first_paragraph(content);
  // Captures by reference, so each call sees the style last assigned to content.context.
  const auto render = [&] {
    return paragraph::render_text(p, content.context, {}, nullptr, t.app());
  };
  // Other tests in the same process may already have raised this count, so only differences from
  // it are checked.
  const uint64_t before = paragraph::renders_built();
  render();
  render();
  EXPECT_EQ(paragraph::renders_built(), before + 1) << "the second render reuses the first";

  // An equal look in another shared value keeps it; another look rebuilds it once.
  content.context.style =
      std::make_shared<const style::TextViewStyle>(style::TextViewStyle::defaults());
  render();
  EXPECT_EQ(paragraph::renders_built(), before + 1);
  auto dark = style::TextViewStyle::defaults();
  dark.is_dark = true;
  content.context.style = std::make_shared<const style::TextViewStyle>(dark);
  render();
  render();
  // One build for the first look and one for the dark one; the second dark render adds none.
  EXPECT_EQ(paragraph::renders_built(), before + 2);
}

TEST(ParagraphRender, FadesAndRangeHighlightsOfTheLeaf) {
  uifw::TestApp t;
  auto content = parsed("Hello streamed world\n");
  paragraph::LeafFrame leaf;
  leaf.key = stream_fade::TextLeafKey{0, 0};
  // "Hello streamed world" is 20 bytes long, so this fade starts inside the text at "streamed" and
  // ends beyond it.
  leaf.fades = {{{6, 100}, 0.5f}};
  leaf.backgrounds = {{{0, 5}, uifw::hsla(0.1f, 1.0f, 0.5f, 1.0f)},
                      {{40, 50}, uifw::hsla(0, 0, 0, 1)}};
  auto run =
      paragraph::render_text(first_paragraph(content), content.context, leaf, nullptr, t.app());
  ASSERT_TRUE(run);
  // The paragraph has no marks, so the fade is the sole highlight. Leaf backgrounds go to their
  // own list and do not count here.
  ASSERT_EQ(run->highlights().size(), 1u);
  EXPECT_EQ(run->highlights()[0].first, (ByteRange{6, 20})) << "clipped to the text";
  EXPECT_EQ(run->highlights()[0].second.style.fade_out, 0.5f);
  ASSERT_EQ(run->backgrounds.size(), 1u) << "the range past the text is dropped";
  EXPECT_EQ(run->backgrounds[0].first, (ByteRange{0, 5}));
}

} // namespace

} // namespace paragraph_render_test
