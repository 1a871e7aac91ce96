/*
 * Turns HTML source into a document of block nodes. `parse` parses the source, minifies that tree
 * and parses the result again, so `to_document` reads a tree whose white space is already
 * collapsed and can take each text as it stands. `Reader` then descends from the document node,
 * gathering inline text in a `Paragraph` that its methods hand down by reference, until a block
 * boundary moves it into a list of blocks. Inline elements take a second path, where text is
 * joined from the innermost element outwards and marks are laid over it by byte range. Colours and
 * lengths that cannot be read come back empty, which lets callers try the next place.
 */
#include "plume_base/text/format/html.h"

#include "keel/text.h"

#include "plume_base/text/format/html5minify.h"
#include "plume_base/text/format/html_tree.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plume_base::text::format::html {
namespace {

using html_tree::Kind;
using node::BlockNode;
using node::Paragraph;
using node::TextMark;

using Blocks = std::vector<BlockNode>;
using keel::text::ascii_lower;

// Elements whose children are read as a sequence of blocks. `parse_element` looks here last, so
// headings, lists, quotes, tables, `style` and `script` have been handled by their own branches
// before. An element found in neither place is read as inline.
constexpr std::array<std::string_view, 35> kContainers = {
    "html",    "body",    "head",    "address", "article", "aside",    "blockquote",
    "details", "summary", "dialog",  "div",     "dl",      "fieldset", "figcaption",
    "figure",  "footer",  "form",    "h1",      "h2",      "h3",       "h4",
    "h5",      "h6",      "header",  "hr",      "main",    "nav",      "ol",
    "p",       "pre",     "section", "table",   "ul",      "style",    "script"};

constexpr uint32_t kDefaultHighlight = 0xFEF08A;

// A missing attribute gives nullopt, while one that is present but empty gives an empty string, so
// callers can tell the two apart. If a name occurs twice, the first one counts.
std::optional<std::string> attr_value(const GumboNode& element, std::string_view name) {
  for (size_t i = 0; i < html_tree::attribute_count(element); ++i) {
    const html_tree::Attribute attr = html_tree::attribute(element, i);
    if (attr.name == name)
      return std::string(attr.value);
  }
  return std::nullopt;
}

std::optional<SharedString> shared_attr(const GumboNode& element, std::string_view name) {
  if (auto value = attr_value(element, name))
    return share(std::move(*value));
  return std::nullopt;
}

// The declarations of the `style` attribute; a later one replaces an earlier one.
std::map<std::string, std::string> style_attrs(const GumboNode& element) {
  std::map<std::string, std::string> out;
  const auto style = attr_value(element, "style");
  if (!style)
    return out;
  std::string_view rest = *style;
  while (true) {
    const size_t semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    // Splits at the first colon only, so a value may hold colons itself. Names are lowered to
    // match the lookups of the callers, values are only trimmed, and a piece without a colon is
    // passed over: "Width: 10px; x" gives just "width" with "10px".
    if (const size_t colon = piece.find(':'); colon != std::string_view::npos)
      out[ascii_lower(html5minify::trim(piece.substr(0, colon)))] =
          std::string(html5minify::trim(piece.substr(colon + 1)));
    // The last piece has to leave the loop here: `npos + 1` wraps to 0, so `remove_prefix` would
    // remove nothing and the same piece would be read forever.
    if (semicolon == std::string_view::npos)
      break;
    rest.remove_prefix(semicolon + 1);
  }
  return out;
}

struct Size {
  std::optional<uifw::DefiniteLength> width;
  std::optional<uifw::DefiniteLength> height;
};

// The size from the `width` and `height` attributes; the style fills whatever they leave out.
Size attr_width_height(const GumboNode& element) {
  // An attribute that cannot be read counts as left out, so the style gets its turn:
  // `width="auto"` with `style="width: 50%"` gives a fraction of 0.5.
  auto read = [&](std::string_view name) -> std::optional<uifw::DefiniteLength> {
    const auto value = attr_value(element, name);
    return value ? parse_length(*value) : std::nullopt;
  };
  Size size{read("width"), read("height")};
  if (size.width && size.height)
    return size;
  const auto style = style_attrs(element);
  auto from_style = [&](const char* name) -> std::optional<uifw::DefiniteLength> {
    const auto it = style.find(name);
    return it == style.end() ? std::nullopt : parse_length(it->second);
  };
  if (!size.width)
    size.width = from_style("width");
  if (!size.height)
    size.height = from_style("height");
  return size;
}

// Tries the `color` attribute, then the style's `background-color`, then the default; a value that
// does not parse falls through to the next. `parse_mark_color` does not trim, so the attribute is
// trimmed here, whereas `style_attrs` has already trimmed its values.
uifw::Hsla highlight_color(const GumboNode& element) {
  if (const auto color = attr_value(element, "color"))
    if (const auto parsed = parse_mark_color(html5minify::trim(*color)))
      return *parsed;
  const auto style = style_attrs(element);
  if (const auto it = style.find("background-color"); it != style.end())
    if (const auto parsed = parse_mark_color(it->second))
      return *parsed;
  return uifw::rgb(kDefaultHighlight).to_hsla();
}

// Returns nullopt for an element without a mark of its own, such as `span`; its text then passes
// through with only the marks found inside it. An `a` without `href` still gets a link, with an
// empty URL.
std::optional<TextMark> element_mark(const GumboNode& element, std::string_view name) {
  TextMark mark;
  if (name == "a") {
    mark.link.emplace();
    mark.link->url = share(attr_value(element, "href").value_or(""));
    mark.link->title = shared_attr(element, "title");
  } else if (name == "b" || name == "strong") {
    mark.bold = true;
  } else if (name == "i" || name == "em") {
    mark.italic = true;
  } else if (name == "s" || name == "del") {
    mark.strikethrough = true;
  } else if (name == "u") {
    mark.underline = true;
  } else if (name == "code") {
    mark.code = true;
  } else if (name == "mark") {
    mark.highlight = highlight_color(element);
  } else {
    return std::nullopt;
  }
  return mark;
}

// The image of an `img` element; none without a `src`.
std::optional<node::ImageNode> image_of(const GumboNode& element) {
  auto src = attr_value(element, "src");
  if (!src)
    return std::nullopt;
  node::ImageNode image;
  image.url = share(std::move(*src));
  image.alt = shared_attr(element, "alt");
  image.title = shared_attr(element, "title");
  const Size size = attr_width_height(element);
  image.width = size.width;
  image.height = size.height;
  return image;
}

// Runs of empty text do not count, which keeps `consume_paragraph` from making blocks that show
// nothing.
bool has_content(const Paragraph& paragraph) {
  return std::any_of(paragraph.inline_nodes.begin(), paragraph.inline_nodes.end(),
                     [](const node::InlineNode& n) { return !view(n.text).empty() || n.image; });
}

// Moves the paragraph into `blocks` when it holds a text or an image.
bool consume_paragraph(Blocks& blocks, Paragraph& paragraph) {
  if (!has_content(paragraph))
    return false;
  blocks.emplace_back(paragraph.take());
  return true;
}

// Lets a single return value carry several blocks in order, as when a paragraph flushed by a
// heading has to come out before that heading.
BlockNode root_of(Blocks blocks) {
  node::Root root;
  root.blocks = std::move(blocks);
  return root;
}

// One conversion; `depth_` bounds the descent so that no tree can exhaust the stack.
class Reader {
public:
  // Returns the block made from the node, or nullopt when the node only added to `current` or gave
  // nothing. Text waiting in `current` on entry may come back inside the returned block, so a
  // caller must store the result before it flushes `current` again.
  std::optional<BlockNode> parse_node(const GumboNode& n, Paragraph& current);

private:
  Blocks consume_children_nodes(const GumboNode& n, Paragraph& current);
  void parse_paragraph(Paragraph& paragraph, const GumboNode& n);
  void merge_children_with_mark(Paragraph& paragraph, const GumboNode& n,
                                const std::optional<TextMark>& mark);
  void parse_table_row(node::Table& table, const GumboNode& row);
  std::optional<BlockNode> parse_element(const GumboNode& n, const std::string& name,
                                         Paragraph& current);

  // Counts one level down while alive.
  struct Level {
    explicit Level(size_t& depth) : depth_(depth) { ++depth_; }
    ~Level() { --depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    size_t& depth_;
  };
  // Asked before a `Level` is made, by both `parse_node` and `parse_paragraph`, which share the
  // one counter. An element met at the limit is dropped with everything in it, while its siblings
  // and ancestors are still read.
  bool too_deep() const { return depth_ >= html_tree::kMaxDepth; }

  size_t depth_ = 0;
};

std::optional<BlockNode> Reader::parse_node(const GumboNode& n, Paragraph& current) {
  switch (html_tree::kind(n)) {
  case Kind::Document:
    return root_of(consume_children_nodes(n, current));
  case Kind::Text:
    if (const std::string_view text = html_tree::text(n); !text.empty())
      current.push_str(text);
    return std::nullopt;
  case Kind::Element:
    if (too_deep())
      return std::nullopt;
    {
      const Level level(depth_);
      return parse_element(n, html_tree::element_name(n), current);
    }
  case Kind::Other:
    break;
  }
  return std::nullopt;
}

std::optional<BlockNode> Reader::parse_element(const GumboNode& n, const std::string& name,
                                               Paragraph& current) {
  const auto children = html_tree::children(n);
  if (name == "li") {
    node::ListItem item;
    consume_paragraph(item.blocks, current);
    for (const GumboNode* child : children) {
      // Each child gets a paragraph of its own, which is merged into the item's last block if that
      // is a paragraph too. For "a<b>b</b>", the first child makes a paragraph "a" and the second
      // is merged into it, so the item holds one block; after a nested list the text would start a
      // new one.
      Paragraph fresh;
      if (auto block = parse_node(*child, fresh))
        item.blocks.push_back(std::move(*block));
      if (fresh.text().empty())
        continue;
      if (!item.blocks.empty())
        if (auto* last = std::get_if<Paragraph>(&item.blocks.back().value)) {
          last->merge(std::move(fresh));
          continue;
        }
      item.blocks.emplace_back(std::move(fresh));
    }
    consume_paragraph(item.blocks, current);
    return item;
  }
  if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
    // Text waiting from before the heading is taken out first, so that it comes back as a separate
    // paragraph ahead of it. The heading's children go through `parse_paragraph`, so even a `div`
    // inside a heading adds only inline content.
    std::optional<Paragraph> pending;
    if (has_content(current))
      pending = current.take();
    node::Heading heading;
    for (const GumboNode* child : children)
      parse_paragraph(heading.paragraph, *child);
    heading.level = static_cast<uint8_t>(name[1] - '0');
    if (!pending)
      return heading;
    return root_of({std::move(*pending), std::move(heading)});
  }
  if (name == "br") {
    Blocks pending;
    if (!consume_paragraph(pending, current))
      return node::Break{};
    pending.emplace_back(node::Break{});
    return root_of(std::move(pending));
  }
  if (name == "img") {
    Blocks pending;
    // The flush comes before the image is looked at: without a `src` there is no picture, but the
    // flushed paragraph has already left `current` and must still be returned, or its text would
    // be lost.
    const bool flushed = consume_paragraph(pending, current);
    auto image = image_of(n);
    if (!image)
      return pending.empty() ? std::nullopt : std::optional<BlockNode>(root_of(std::move(pending)));
    Paragraph picture;
    picture.push_image(std::move(*image));
    if (!flushed)
      return picture;
    pending.emplace_back(std::move(picture));
    return root_of(std::move(pending));
  }
  if (name == "ol" || name == "ul") {
    node::List list;
    list.items = consume_children_nodes(n, current);
    list.ordered = name == "ol";
    return list;
  }
  if (name == "blockquote") {
    node::Blockquote quote;
    quote.blocks = consume_children_nodes(n, current);
    return quote;
  }
  if (name == "table") {
    Blocks pending;
    consume_paragraph(pending, current);
    node::Table table;
    for (const GumboNode* child : children) {
      const std::string child_name = html_tree::element_name(*child);
      // Rows are taken from inside `thead` and `tbody`, or straight from the table. These levels
      // are read by loops rather than through `parse_node`, so the whole table counts as one level
      // of depth until `parse_paragraph` enters a cell's content.
      if (child_name == "thead" || child_name == "tbody") {
        for (const GumboNode* row : html_tree::children(*child))
          parse_table_row(table, *row);
      } else {
        parse_table_row(table, *child);
      }
    }
    consume_paragraph(pending, current);
    if (pending.empty())
      return table;
    pending.emplace_back(std::move(table));
    return root_of(std::move(pending));
  }
  // This must come before the lookup in `kContainers`, which lists both names: as containers,
  // their code would be read as paragraph text.
  if (name == "style" || name == "script")
    return std::nullopt;
  if (std::find(kContainers.begin(), kContainers.end(), html5minify::trim(name)) !=
      kContainers.end()) {
    Blocks blocks;
    consume_paragraph(blocks, current);
    // Inline children add to `current` and return nothing, so neighbours share a paragraph:
    // "a<b>b</b>" in a `div` ends up as one paragraph, flushed after the loop.
    for (const GumboNode* child : children)
      if (auto block = parse_node(*child, current))
        blocks.push_back(std::move(*block));
    consume_paragraph(blocks, current);
    if (blocks.empty())
      return std::nullopt;
    return root_of(std::move(blocks));
  }
  parse_paragraph(current, n);
  return std::nullopt;
}

// Unlike the container loop above, this flushes after every child, so whatever a child left in
// `current` becomes a block right behind the child's own. On return `current` holds no content.
Blocks Reader::consume_children_nodes(const GumboNode& n, Paragraph& current) {
  Blocks blocks;
  consume_paragraph(blocks, current);
  for (const GumboNode* child : html_tree::children(n)) {
    if (auto block = parse_node(*child, current))
      blocks.push_back(std::move(*block));
    consume_paragraph(blocks, current);
  }
  return blocks;
}

// The inline path: it returns no blocks, only adds to `paragraph`, and once on it the descent
// stays on it. An element that would be a block elsewhere gives just its text and images here.
void Reader::parse_paragraph(Paragraph& paragraph, const GumboNode& n) {
  switch (html_tree::kind(n)) {
  case Kind::Text:
    paragraph.push_str(html_tree::text(n));
    return;
  case Kind::Element: {
    if (too_deep())
      return;
    const Level level(depth_);
    const std::string name = html_tree::element_name(n);
    if (name == "img") {
      if (auto image = image_of(n))
        paragraph.push_image(std::move(*image));
      return;
    }
    merge_children_with_mark(paragraph, n, element_mark(n, name));
    return;
  }
  case Kind::Document:
  case Kind::Other:
    merge_children_with_mark(paragraph, n, std::nullopt);
    return;
  }
}

// Joins the texts of all children into one run, shifting their marks to the new offsets, and then
// lays `mark` over the whole run. An image cannot be part of a run, so it ends the one before it
// and is pushed by itself.
void Reader::merge_children_with_mark(Paragraph& paragraph, const GumboNode& n,
                                      const std::optional<TextMark>& mark) {
  std::string text;
  std::vector<node::MarkRange> marks;
  auto push_merged = [&] {
    if (text.empty()) {
      marks.clear();
      return;
    }
    // Measured before `text` is moved into the node below; the range covers bytes, not characters.
    const ByteRange whole{0, text.size()};
    if (mark) {
      // A child's mark over exactly the same range is extended instead of adding a second one:
      // "<b><i>ab</i></b>" gives one mark over 0 to 2, bold and italic. For "<b>a<i>b</i></b>" the
      // ranges differ, so the bold mark 0 to 2 follows the italic one 1 to 2.
      if (!marks.empty() && marks.back().first == whole) {
        TextMark& last = marks.back().second;
        last.bold = last.bold || mark->bold;
        last.italic = last.italic || mark->italic;
        last.strikethrough = last.strikethrough || mark->strikethrough;
        last.underline = last.underline || mark->underline;
        last.code = last.code || mark->code;
        if (mark->highlight)
          last.highlight = mark->highlight;
        if (mark->link)
          last.link = mark->link;
      } else {
        marks.emplace_back(whole, *mark);
      }
    }
    paragraph.push(node::InlineNode(std::move(text)).with_marks(std::move(marks)));
    // A moved-from string or vector has unspecified content, and both are filled again for the
    // text after an image.
    text.clear();
    marks.clear();
  };
  for (const GumboNode* child : html_tree::children(n)) {
    Paragraph fresh;
    parse_paragraph(fresh, *child);
    for (node::InlineNode& inline_node : fresh.inline_nodes) {
      if (!inline_node.image) {
        const size_t offset = text.size();
        text += view(inline_node.text);
        for (const auto& [range, m] : inline_node.marks)
          marks.emplace_back(ByteRange{range.start + offset, range.end + offset}, m);
        continue;
      }
      push_merged();
      // Marks are ranges of text, so an image inside a link has to carry the link itself.
      if (mark && mark->link)
        inline_node.image->link = mark->link;
      paragraph.push(std::move(inline_node));
    }
  }
  push_merged();
}

void Reader::parse_table_row(node::Table& table, const GumboNode& row) {
  node::TableRow out;
  for (const GumboNode* cell : html_tree::children(row)) {
    const std::string name = html_tree::element_name(*cell);
    if ((name != "td" && name != "th") || html_tree::children(*cell).empty())
      continue;
    node::TableCell table_cell;
    for (const GumboNode* child : html_tree::children(*cell))
      parse_paragraph(table_cell.paragraph, *child);
    table_cell.width = attr_width_height(*cell).width;
    out.cells.push_back(std::move(table_cell));
  }
  if (!out.cells.empty())
    table.rows.push_back(std::move(out));
}

} // namespace

keel::Result<document::ParsedDocument> parse(std::string_view source) {
  std::string minified;
  if (auto first = html_tree::Tree::parse(source))
    minified = html5minify::minify(*first);
  else
    minified = std::string(source);
  // If the first parse failed, this one runs on the source as given, and its error is the one the
  // caller sees.
  auto second = html_tree::Tree::parse(minified);
  if (!second)
    return std::move(second).error();
  return to_document(*second, source);
}

document::ParsedDocument to_document(const html_tree::Tree& tree, std::string_view source) {
  Paragraph current;
  BlockNode block = Reader().parse_node(tree.document(), current).value_or(node::Unknown{});
  document::ParsedDocument doc;
  // The document keeps the source as it was passed in, not the minified text that was read.
  doc.source = share(std::string(source));
  doc.blocks = std::make_shared<const document::BlockList>(
      std::vector<BlockNode>{std::move(block).compact()});
  return doc;
}

// Takes "#" colours through `parse_hex` and four names in any letter case. Anything else gives
// nullopt, and so does surrounding white space.
std::optional<uifw::Hsla> parse_mark_color(std::string_view value) {
  if (value.starts_with('#')) {
    if (const auto rgba = uifw::parse_hex(value))
      return rgba->to_hsla();
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, uint32_t>, 4> kNames = {{
      {"yellow", 0xFACC15},
      {"black", 0x000000},
      {"white", 0xFFFFFF},
      {"blue", 0x3B82F6},
  }};
  const std::string name = ascii_lower(value);
  for (const auto& [known, rgb] : kNames)
    if (name == known)
      return uifw::rgb(rgb).to_hsla();
  return std::nullopt;
}

// Reads "50%" as the fraction 0.5, and "120px" or a bare "120" as 120 pixels. Other units leave
// letters behind the number and give nullopt.
std::optional<uifw::DefiniteLength> parse_length(std::string_view value) {
  value = html5minify::trim(value);
  const bool percent = value.ends_with('%');
  if (percent)
    while (value.ends_with('%'))
      value.remove_suffix(1);
  else
    while (value.ends_with("px"))
      value.remove_suffix(2);
  float number = 0.0f;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole text must be used up, which rejects "12em" and also "12 px", where a space is left
  // after the suffix is gone. `from_chars` reads "inf" and "nan" as numbers, hence the test for a
  // finite value; one too large for a float is reported through `ec`.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
      !std::isfinite(number) || number < 0.0f)
    return std::nullopt;
  if (percent)
    return uifw::DefiniteLength::of_fraction(number / 100.0f);
  return uifw::DefiniteLength(uifw::Pixels(number));
}

} // namespace plume_base::text::format::html
