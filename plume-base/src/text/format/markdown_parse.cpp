// Converts the markdown syntax tree into the rich-text document: blocks, marked runs made of
// nested formatting and paired HTML tags, and the spans and segments tying them to the source.
#include "plume_base/text/format/markdown_parse.h"

#include "cmark_arena.h"
#include "mdast_source.h"

#include "plume_base/text/format/html.h"
#include "plume_base/text/format/markdown.h"
#include "plume_base/utf8.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <span>

namespace plume_base::text::format::markdown {

using mdast::Kind;
using mdast::Node;
using node::BlockNode;
using node::InlineNode;
using node::MarkRange;
using node::Paragraph;
using node::TextMark;

namespace {

// The size of a piece from which its syntax tree is read into memory of its own.
constexpr size_t kTreeMemoryFrom = size_t{64} << 10;

[[noreturn]] void broken(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

bool is_piece_boundary(std::string_view s, size_t i) {
  return i == 0 || i >= s.size() || !utf8::is_continuation(s[i]);
}

// The node's bounds in the parsed piece when they are in order, inside it and on character
// boundaries.
std::optional<ByteRange> local_range(std::string_view text, const Node& node) {
  if (!node.position)
    return std::nullopt;
  const size_t s = node.position->start.offset, e = node.position->end.offset;
  if (s > e || e > text.size() || !is_piece_boundary(text, s) || !is_piece_boundary(text, e))
    return std::nullopt;
  return ByteRange{s, e};
}

std::optional<node::Span> span_of(const Node& node, size_t base) {
  if (!node.position || node.position->start.offset > node.position->end.offset)
    return std::nullopt;
  return node::Span{node.position->start.offset + base, node.position->end.offset + base};
}

std::string_view source_slice(std::string_view text, const Node& node) {
  auto r = local_range(text, node);
  return r ? text.substr(r->start, r->len()) : std::string_view();
}

markdown_ext::MarkdownParseContext parse_context(std::string_view text,
                                                 const node::NodeContext& ctx) {
  return {text, ctx.offset};
}

std::optional<markdown_ext::MarkdownNode>
offer(const std::vector<markdown_ext::MarkdownParser>& parsers, const Node& node,
      std::string_view text, const node::NodeContext& ctx) {
  for (const auto& parser : parsers) {
    auto pc = parse_context(text, ctx);
    if (auto custom = parser(node, pc))
      return custom;
  }
  return std::nullopt;
}

TextMark flag_mark(bool bold, bool italic, bool strike, bool underline) {
  TextMark m;
  m.bold = bold;
  m.italic = italic;
  m.strikethrough = strike;
  m.underline = underline;
  return m;
}

std::optional<TextMark> tag_mark(std::string_view name) {
  if (name == "b" || name == "strong")
    return flag_mark(true, false, false, false);
  if (name == "i" || name == "em")
    return flag_mark(false, true, false, false);
  if (name == "s" || name == "del" || name == "strike")
    return flag_mark(false, false, true, false);
  if (name == "u")
    return flag_mark(false, false, false, true);
  return std::nullopt;
}

void parse_paragraph(std::string_view text, Paragraph& paragraph, Node& node,
                     node::NodeContext& ctx);
InlineNode plain_text_run(std::string_view text, Node& node, size_t base);
bool append_blocks(Paragraph& paragraph, const std::vector<BlockNode>& blocks);
void merge_children_with_mark(std::string_view text, Paragraph& paragraph,
                              std::span<Node* const> children, const TextMark& mark,
                              node::NodeContext& ctx);

// Whether any child is HTML, which alone can pair into formatting groups.
bool has_html(std::span<Node* const> children) {
  return std::any_of(children.begin(), children.end(),
                     [](const Node* c) { return c->kind == Kind::Html; });
}

std::vector<Node*> pointers(mdast::Nodes& nodes) {
  std::vector<Node*> out;
  out.reserve(nodes.size());
  for (auto& n : nodes)
    out.push_back(&n);
  return out;
}

void push_merged(Paragraph& paragraph, std::string run, std::vector<MarkRange> marks,
                 node::SourceSegments segments, const TextMark& mark) {
  if (run.empty())
    return;
  const size_t n = run.size();
  InlineNode node(std::move(run));
  node.source_segments = std::move(segments);
  if (!marks.empty() && marks.back().first == ByteRange{0, n})
    marks.back().second.combine(mark);
  else
    marks.emplace_back(ByteRange{0, n}, mark);
  node.marks = std::move(marks);
  paragraph.push(std::move(node));
}

void merge_children_with_mark(std::string_view text, Paragraph& paragraph,
                              std::span<Node* const> children, const TextMark& mark,
                              node::NodeContext& ctx) {
  std::string run;
  std::vector<MarkRange> marks;
  node::SourceSegments segments;
  // Formatting around plain text, the common case, makes its run directly.
  if (children.size() == 1 && children[0]->kind == Kind::Text &&
      ctx.extensions->inline_parsers.empty()) {
    InlineNode inl = plain_text_run(text, *children[0], ctx.offset);
    if (!view(inl.text).empty()) {
      inl.marks.emplace_back(ByteRange{0, view(inl.text).size()}, mark);
      paragraph.push(std::move(inl));
    }
    return;
  }
  auto flush = [&] {
    push_merged(paragraph, std::move(run), std::move(marks), std::move(segments), mark);
    run.clear();
    marks.clear();
    segments.clear();
  };
  Paragraph scratch; // one for all groups: a paragraph is costly to make
  const auto take = [&] {
    for (auto& n : scratch.inline_nodes) {
      if (n.custom) {
        flush();
        if (n.marks.empty())
          n.marks.emplace_back(ByteRange{0, view(n.text).size()}, mark);
        else
          n.marks.front().second.combine(mark);
        paragraph.push(std::move(n));
        continue;
      }
      const size_t k = run.size();
      run += view(n.text);
      for (auto& [range, m] : n.marks)
        marks.emplace_back(ByteRange{range.start + k, range.end + k}, std::move(m));
      for (auto seg : n.source_segments) {
        seg.text_range.start += k;
        seg.text_range.end += k;
        segments.push_back(seg);
      }
      if (n.image) {
        flush();
        InlineNode image(empty_shared());
        image.image = std::move(n.image);
        if (mark.link)
          image.image->link = mark.link;
        paragraph.push(std::move(image));
      }
    }
    scratch.inline_nodes.clear();
  };
  if (!has_html(children)) { // every child is a group of its own
    for (Node* c : children) {
      parse_paragraph(text, scratch, *c, ctx);
      take();
    }
  } else {
    for (const auto& group : inline_groups(children)) {
      if (group.mark)
        merge_children_with_mark(text, scratch, group.nodes, *group.mark, ctx);
      else
        parse_paragraph(text, scratch, *group.nodes.front(), ctx);
      take();
    }
  }
  flush();
}

// The formatting of a node around its children; a lone child, the common case, is passed
// without a list of them.
void merge_node_children(std::string_view text, Paragraph& paragraph, Node& node,
                         const TextMark& mark, node::NodeContext& ctx) {
  if (node.children.size() == 1) {
    Node* child = &node.children.front();
    merge_children_with_mark(text, paragraph, std::span(&child, 1), mark, ctx);
    return;
  }
  merge_children_with_mark(text, paragraph, pointers(node.children), mark, ctx);
}

void parse_paragraph(std::string_view text, Paragraph& paragraph, Node& node,
                     node::NodeContext& ctx) {
  const size_t base = ctx.offset;
  if (node.position)
    paragraph.span = span_of(node, base);
  if (auto custom = offer(ctx.extensions->inline_parsers, node, text, ctx)) {
    auto completed = std::move(*custom).with_inline_source(source_slice(text, node));
    InlineNode inl(completed.text);
    inl.custom = std::move(completed);
    paragraph.push(std::move(inl));
    return;
  }
  switch (node.kind) {
  case Kind::Text:
    paragraph.push(plain_text_run(text, node, base));
    break;
  case Kind::Break: {
    InlineNode inl("\n");
    inl.source_segments = source_segments(text, "\n", span_of(node, base), base, false);
    paragraph.push(std::move(inl));
    break;
  }
  case Kind::InlineCode: {
    auto segments = code_source_segments(text, node.value, span_of(node, base), base);
    const size_t n = node.value.size();
    InlineNode inl(std::move(node.value));
    TextMark code;
    code.code = true;
    inl.marks.emplace_back(ByteRange{0, n}, code);
    inl.source_segments = std::move(segments);
    paragraph.push(std::move(inl));
    break;
  }
  case Kind::InlineMath: {
    std::string_view slice = source_slice(text, node);
    std::string shown = local_range(text, node) ? std::string(slice) : std::move(node.value);
    paragraph.push(mapped_inline(text, std::move(shown), node, base));
    break;
  }
  case Kind::FootnoteReference: {
    std::string shown = "[" + node.details().identifier + "]";
    const size_t n = shown.size();
    auto inl = mapped_inline(text, std::move(shown), node, base);
    inl.marks = {{ByteRange{0, n}, flag_mark(false, true, false, false)}};
    paragraph.push(std::move(inl));
    break;
  }
  case Kind::Emphasis:
    merge_node_children(text, paragraph, node, flag_mark(false, true, false, false), ctx);
    break;
  case Kind::Strong:
    merge_node_children(text, paragraph, node, flag_mark(true, false, false, false), ctx);
    break;
  case Kind::Delete:
    merge_node_children(text, paragraph, node, flag_mark(false, false, true, false), ctx);
    break;
  case Kind::Link: {
    TextMark m;
    const mdast::Details& d = node.details();
    m.link = node::LinkMark{share(d.url), std::nullopt,
                            d.title ? std::optional(share(*d.title)) : std::nullopt};
    merge_node_children(text, paragraph, node, m, ctx);
    break;
  }
  case Kind::LinkReference: {
    TextMark m;
    m.link = node::LinkMark{empty_shared(), share(node.details().identifier),
                            share(node.details().label)};
    merge_node_children(text, paragraph, node, m, ctx);
    break;
  }
  case Kind::Image:
  case Kind::ImageReference: {
    // An image written by reference shows like one written inline: the reader has already
    // resolved its target.
    node::ImageNode image;
    image.span = span_of(node, base);
    const mdast::Details& d = node.details();
    image.url = share(d.url);
    image.alt = share(d.alt);
    if (d.title)
      image.title = share(*d.title);
    paragraph.push_image(std::move(image));
    break;
  }
  case Kind::Html:
    // A tag that no formatting pair claims, a comment: what the HTML reader makes of it
    // alone; nothing when it rejects it. A lone formatting tag holds no content, so it shows
    // nothing without a reading.
    if (auto tag = inline_html_tag(node); tag && tag_mark(tag->second))
      break;
    if (auto doc = html::parse(node.value))
      append_inline_html_blocks(paragraph, {doc->blocks->begin(), doc->blocks->end()});
    break;
  case Kind::Paragraph:
    parse_inline_children(text, paragraph, node.children, ctx);
    break;
  default:
    break;
  }
}

// A text node's run: its line endings shown as spaces. The run takes the node's text, made
// in place: a document has a run for nearly every text node, and a copy of each would be as
// many allocations again.
InlineNode plain_text_run(std::string_view text, Node& node, size_t base) {
  std::string& v = node.value;
  if (size_t i = mdast::first_line_end(v); i != v.size()) {
    size_t out = i;
    for (; i < v.size(); ++i) {
      const char c = v[i];
      if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n')
        ++i;
      v[out++] = c == '\n' || c == '\r' ? ' ' : c;
    }
    v.resize(out);
  }
  return mapped_inline(text, std::move(v), node, base);
}

std::vector<BlockNode> convert_children(Node& node, std::string_view text, node::NodeContext& ctx) {
  std::vector<BlockNode> out;
  out.reserve(node.children.size());
  for (auto& c : node.children)
    out.push_back(ast_to_node(c, text, ctx));
  return out;
}

// Whether the walk may go on after `blocks`.
bool append_blocks(Paragraph& paragraph, const std::vector<BlockNode>& blocks) {
  for (const auto& b : blocks) {
    if (const auto* root = std::get_if<node::Root>(&b.value)) {
      if (!append_blocks(paragraph, root->blocks))
        return false;
    } else if (const auto* p = std::get_if<Paragraph>(&b.value)) {
      for (const auto& n : p->inline_nodes)
        paragraph.push(n);
    } else if (std::holds_alternative<node::Break>(b.value)) {
      paragraph.push(InlineNode("\n"));
    } else {
      return false;
    }
  }
  return true;
}

} // namespace

void append_inline_html_blocks(Paragraph& paragraph, const std::vector<BlockNode>& blocks) {
  append_blocks(paragraph, blocks);
}

InlineNode mapped_inline(std::string_view text, std::string shown, const Node& node, size_t base) {
  auto span = span_of(node, base);
  auto segments = source_segments(text, shown, span, base, node.kind == Kind::Text);
  InlineNode inl(std::move(shown));
  inl.source_segments = std::move(segments);
  return inl;
}

std::optional<std::pair<bool, std::string>> inline_html_tag(const Node& node) {
  if (node.kind != Kind::Html)
    return std::nullopt;
  std::string_view v = node.value;
  const auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  while (!v.empty() && ws(v.front()))
    v.remove_prefix(1);
  while (!v.empty() && ws(v.back()))
    v.remove_suffix(1);
  if (v.size() < 2 || v.front() != '<' || v.back() != '>' || v[v.size() - 2] == '/')
    return std::nullopt;
  const bool closing = v[1] == '/';
  std::string name;
  for (size_t i = closing ? 2 : 1; i < v.size(); ++i) {
    const char c = v[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum)
      break;
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (name.empty())
    return std::nullopt;
  return std::pair{closing, std::move(name)};
}

std::vector<InlineGroup> inline_groups(std::span<Node* const> children) {
  // Each formatting tag's closing tag, paired as brackets per name in one pass (a tag left open
  // costs no scan of the rest).
  std::vector<size_t> match(children.size(), 0);
  std::vector<std::pair<std::string, std::vector<size_t>>> open; // per name
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i]->kind != Kind::Html)
      continue;
    auto tag = inline_html_tag(*children[i]);
    if (!tag)
      continue;
    auto mark = tag_mark(tag->second);
    if (!mark)
      continue;
    auto it = std::find_if(open.begin(), open.end(),
                           [&](const auto& o) { return o.first == tag->second; });
    if (!tag->first) {
      if (it == open.end())
        open.emplace_back(std::move(tag->second), std::vector<size_t>{i});
      else
        it->second.push_back(i);
    } else if (it != open.end() && !it->second.empty()) {
      match[it->second.back()] = i;
      it->second.pop_back();
    }
  }
  std::vector<InlineGroup> groups;
  groups.reserve(children.size());
  for (size_t i = 0; i < children.size();) {
    if (match[i] != 0) {
      groups.push_back(InlineGroup{children.subspan(i + 1, match[i] - i - 1),
                                   tag_mark(inline_html_tag(*children[i])->second)});
      i = match[i] + 1;
      continue;
    }
    groups.push_back(InlineGroup{children.subspan(i, 1), std::nullopt});
    ++i;
  }
  return groups;
}

void parse_inline_children(std::string_view text, Paragraph& paragraph, mdast::Nodes& children,
                           node::NodeContext& ctx) {
  if (std::none_of(children.begin(), children.end(),
                   [](const Node& c) { return c.kind == Kind::Html; })) {
    for (auto& c : children) // every child is a group of its own
      parse_paragraph(text, paragraph, c, ctx);
    return;
  }
  // The groups view the list of children, which must outlive them.
  const auto nodes = pointers(children);
  for (const auto& group : inline_groups(nodes)) {
    if (group.mark)
      merge_children_with_mark(text, paragraph, group.nodes, *group.mark, ctx);
    else
      parse_paragraph(text, paragraph, *group.nodes.front(), ctx);
  }
}

BlockNode ast_to_node(Node& node, std::string_view text, node::NodeContext& ctx) {
  const auto span = span_of(node, ctx.offset);
  if (auto custom = offer(ctx.extensions->block_parsers, node, text, ctx)) {
    if (!custom->source_range && span)
      custom->source_range = *span;
    return node::Custom{std::move(*custom)};
  }
  switch (node.kind) {
  case Kind::Root:
    broken("node::Root should be handled separately");
  case Kind::Blockquote:
    return node::Blockquote{span, convert_children(node, text, ctx)};
  case Kind::List:
    return node::List{span, convert_children(node, text, ctx),
                      node.ordered ? node.start : std::nullopt, node.ordered};
  case Kind::ListItem:
    return node::ListItem{span, convert_children(node, text, ctx), node.spread, node.checked};
  case Kind::Paragraph: {
    Paragraph p;
    p.inline_nodes.reserve(node.children.size());
    parse_inline_children(text, p, node.children, ctx);
    p.span = span;
    return p;
  }
  case Kind::Heading: {
    node::Heading h;
    h.paragraph.inline_nodes.reserve(node.children.size());
    parse_inline_children(text, h.paragraph, node.children, ctx);
    h.span = span;
    h.level = node.depth;
    return h;
  }
  case Kind::FootnoteDefinition: {
    Paragraph p;
    std::string label = "[" + node.details().identifier + "]: ";
    const size_t n = label.size();
    p.push(InlineNode(std::move(label))
               .with_marks({{ByteRange{0, n}, flag_mark(false, true, false, false)}}));
    parse_inline_children(text, p, node.children, ctx);
    p.span = span;
    return p;
  }
  case Kind::Code:
  case Kind::Math: {
    std::optional<SharedString> lang;
    if (node.kind == Kind::Code && node.details().lang)
      lang = share(*node.details().lang);
    auto segments = code_source_segments(text, node.value, span, ctx.offset);
    node::CodeBlock block(share(std::move(node.value)), std::move(lang), span);
    block.source_segments = std::move(segments);
    return block;
  }
  case Kind::Yaml:
  case Kind::Toml:
    return node::CodeBlock(share(node.value), share(node.kind == Kind::Yaml ? "yml" : "toml"),
                           span);
  case Kind::Html: {
    auto doc = html::parse(node.value);
    if (!doc)
      return Paragraph(node.value); // the raw text stands, without span
    return node::Root{span, {doc->blocks->begin(), doc->blocks->end()}};
  }
  case Kind::Table: {
    node::Table table;
    table.span = span;
    for (auto a : node.details().align)
      table.alignments.push_back(a == mdast::Align::Center  ? node::ColumnumnAlign::Center
                                 : a == mdast::Align::Right ? node::ColumnumnAlign::Right
                                                            : node::ColumnumnAlign::Left);
    table.rows.reserve(node.children.size());
    for (auto& row : node.children) {
      if (row.kind != Kind::TableRow)
        continue;
      node::TableRow out;
      out.cells.reserve(std::max(row.children.size(), table.alignments.size()));
      for (auto& cell : row.children) {
        if (cell.kind != Kind::TableCell)
          continue;
        parse_inline_children(text, out.cells.emplace_back().paragraph, cell.children, ctx);
      }
      out.cells.resize(table.alignments.size());
      table.rows.push_back(std::move(out));
    }
    return table;
  }
  case Kind::ThematicBreak:
    return node::ThematicBreak{span};
  case Kind::Definition: {
    std::optional<SharedString> title;
    const mdast::Details& d = node.details();
    if (d.title)
      title = share(*d.title);
    auto id = share(d.identifier);
    ctx.add_ref(id, node::LinkMark{share(d.url), id, title});
    return node::Definition{span, id, share(d.url), title};
  }
  case Kind::Break:
    return node::Break{span};
  default:
    return node::Unknown{};
  }
}

void shift_positions(Node& node, const mdast::Point& point) {
  if (node.position) {
    for (mdast::Point* p : {&node.position->start, &node.position->end}) {
      const bool first_line = p->line == 1;
      p->line = p->line + point.line - 1;
      if (first_line)
        p->column += point.column - 1;
      p->offset += point.offset;
    }
  }
  if (node.is_parent())
    for (auto& c : node.children)
      shift_positions(c, point);
}

namespace {

// The source of an unclaimed math node that reads as markup; none when the math stays.
std::optional<std::string_view> markup_slice(const Node& math, std::string_view text,
                                             node::NodeContext& ctx) {
  if (offer(ctx.extensions->inline_parsers, math, text, ctx))
    return std::nullopt;
  auto range = local_range(text, math);
  if (!range)
    return std::nullopt;
  const std::string_view slice = text.substr(range->start, range->len());
  const bool markup = slice.find_first_of("!&*<[\\_`~") != std::string_view::npos ||
                      slice.find("://") != std::string_view::npos ||
                      slice.find("www.") != std::string_view::npos;
  if (!markup)
    return std::nullopt;
  return slice;
}

// The nodes standing for math whose source was read again into `blocks`: the inline nodes of
// a lone paragraph holding markup, moved to where the math starts; none when the math stays.
std::optional<mdast::Nodes> math_content(std::span<Node> blocks, const mdast::Point& at) {
  if (blocks.size() != 1 || blocks[0].kind != Kind::Paragraph)
    return std::nullopt;
  auto& inner = blocks[0].children;
  bool has_markup = false;
  for (const auto& c : inner)
    has_markup |= c.kind != Kind::Text;
  if (!has_markup)
    return std::nullopt;
  for (auto& c : inner)
    shift_positions(c, at);
  return std::move(inner);
}

// Moves a tree read at `offset`, line `line` of a larger text to the start of that text.
void rebase_positions(Node& node, size_t offset, size_t line) {
  if (node.position)
    for (mdast::Point* p : {&node.position->start, &node.position->end}) {
      p->offset -= std::min(p->offset, offset);
      p->line -= std::min(p->line - 1, line - 1);
    }
  if (node.is_parent())
    for (auto& c : node.children)
      rebase_positions(c, offset, line);
}

// A math node to read again: where it sits (its parent at `depth`, its index there) and its
// source.
struct Unclaimed {
  Node* parent;
  size_t index;
  size_t depth;
  std::string_view slice;
};

// Whether a block of the root holds no dollar, hence no math: its subtree is left unwalked (a
// walk over a large tree misses the cache at nearly every node). A block of the root ends
// where its content does, before the next block starts, so its range covers its math.
bool dollar_free(const Node& block, std::string_view text) {
  const auto range = local_range(text, block);
  return range && text.substr(range->start, range->len()).find('$') == std::string_view::npos;
}

void collect_unclaimed(Node& node, size_t depth, std::string_view text, node::NodeContext& ctx,
                       std::vector<Unclaimed>& out) {
  if (!node.is_parent())
    return;
  for (size_t i = 0; i < node.children.size(); ++i) {
    Node& c = node.children[i];
    if (c.kind != Kind::InlineMath) {
      if (!c.children.empty() && !(node.kind == Kind::Root && dollar_free(c, text)))
        collect_unclaimed(c, depth + 1, text, ctx, out);
    } else if (auto slice = markup_slice(c, text, ctx)) {
      out.push_back({&node, i, depth, *slice});
    }
  }
}

const Node& math_of(const Unclaimed& u) {
  return u.parent->children[u.index];
}

// Where the tree holding the math keeps its lists: a reading of its source goes there too.
std::pmr::memory_resource* memory_of(const Unclaimed& u) {
  return u.parent->children.get_allocator().resource();
}

// One-line slices `batched` (indices into `found`) read together; their contents go to `out`.
void read_batch(const std::vector<Unclaimed>& found, const std::vector<size_t>& batched,
                std::vector<std::optional<mdast::Nodes>>& out) {
  std::string batch;
  std::vector<size_t> starts; // the slices' offsets in the batch
  starts.reserve(batched.size());
  for (size_t i : batched) {
    starts.push_back(batch.size());
    batch.append(found[i].slice);
    batch.append("\n\n");
  }
  auto reread = mdast::read(batch, mdast::Options{false, false}, memory_of(found[batched[0]]));
  if (!reread)
    return;
  // Slice k sits on line 2k + 1; a block without a position joins the slice before it, which
  // then keeps its math.
  auto& blocks = reread->children;
  const auto slice_of = [&](size_t j, size_t k) {
    return blocks[j].position
               ? std::min((blocks[j].position->start.line - 1) / 2, batched.size() - 1)
               : k;
  };
  for (size_t j = 0; j < blocks.size();) {
    const size_t k = slice_of(j, 0);
    size_t e = j + 1;
    while (e < blocks.size() && slice_of(e, k) == k)
      ++e;
    const std::span<Node> own(blocks.data() + j, e - j);
    for (auto& b : own)
      rebase_positions(b, starts[k], 2 * k + 1);
    out[batched[k]] = math_content(own, math_of(found[batched[k]]).position->start);
    j = e;
  }
}

// Each slice read again without math. Slices of one line are read together, one paragraph
// each: a line opening with "$" starts no other block and the blank line after it ends the
// paragraph, and such a paragraph holds no definitions, so the slices cannot touch each other.
// Batches are kept small enough for their trees to reuse memory rather than map new pages. A
// slice crossing lines may hold container prefixes that open blocks, and is read alone.
std::vector<std::optional<mdast::Nodes>> read_unclaimed(const std::vector<Unclaimed>& found) {
  constexpr size_t kBatch = 1024;
  std::vector<std::optional<mdast::Nodes>> out(found.size());
  std::vector<size_t> batched;
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string_view slice = found[i].slice;
    if (mdast::first_line_end(slice) == slice.size()) {
      batched.push_back(i);
      if (batched.size() == kBatch) {
        read_batch(found, batched, out);
        batched.clear();
      }
    } else if (auto reread =
                   mdast::read(slice, mdast::Options{false, false}, memory_of(found[i]))) {
      out[i] = math_content(reread->children, math_of(found[i]).position->start);
    }
  }
  if (!batched.empty())
    read_batch(found, batched, out);
  return out;
}

// Puts the contents in place of their math nodes, parent by parent, the deepest first: a
// parent rebuilt moves its children, never a parent still to rebuild.
void replace_unclaimed(std::vector<Unclaimed>& found,
                       std::vector<std::optional<mdast::Nodes>>& contents) {
  std::vector<size_t> order;
  for (size_t i = 0; i < found.size(); ++i)
    if (contents[i])
      order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Unclaimed &x = found[a], &y = found[b];
    return x.depth != y.depth ? x.depth > y.depth : std::less<>()(x.parent, y.parent);
  });
  for (size_t g = 0; g < order.size();) {
    Node& parent = *found[order[g]].parent;
    size_t end = g, size = parent.children.size();
    for (; end < order.size() && found[order[end]].parent == &parent; ++end)
      size += contents[order[end]]->size() - 1;
    // Rebuilt rather than spliced in place, at its final size: a paragraph of many prices
    // stays linear. Within a parent the order is that of the children.
    mdast::Nodes out(parent.children.get_allocator());
    out.reserve(size);
    size_t h = g;
    for (size_t i = 0; i < parent.children.size(); ++i) {
      if (h < end && found[order[h]].index == i) {
        auto& content = *contents[order[h++]];
        std::move(content.begin(), content.end(), std::back_inserter(out));
      } else {
        out.push_back(std::move(parent.children[i]));
      }
    }
    parent.children = std::move(out);
    g = end;
  }
}

} // namespace

void flatten_unclaimed_math(Node& node, std::string_view text, node::NodeContext& ctx) {
  std::vector<Unclaimed> found;
  collect_unclaimed(node, 0, text, ctx, found);
  if (found.empty())
    return;
  auto contents = read_unclaimed(found);
  replace_unclaimed(found, contents);
}

ParseResult parse(std::string_view input, node::NodeContext& ctx) {
  if (ctx.extensions->mdx)
    return ParseResult{std::nullopt, share("MDX is not supported")};
  std::string clean = mdast::clean_text(input);
  // A small piece's tree (one read on the UI thread as it is typed) takes heap memory freed
  // by the pieces before it rather than blocks of its own.
  mdast::TreeMemory memory;
  std::pmr::memory_resource* tree_memory =
      clean.size() >= kTreeMemoryFrom ? &memory : std::pmr::get_default_resource();
  auto tree = mdast::read(clean, mdast::Options{true, ctx.extensions->front_matter}, tree_memory);
  if (!tree)
    return ParseResult{std::nullopt, share(tree.error().to_string())};
  Node root = std::move(*tree);
  // Inline math opens with a dollar: without one the walk over the tree is left out.
  if (clean.find('$') != std::string::npos)
    flatten_unclaimed_math(root, clean, ctx);
  if (root.kind != Kind::Root)
    broken("expected root node");
  auto blocks = std::make_shared<std::vector<BlockNode>>();
  blocks->reserve(root.children.size());
  // Each block's syntax tree goes once converted: its memory serves the blocks after it.
  for (auto& c : root.children) {
    blocks->push_back(ast_to_node(c, clean, ctx));
    c = Node{};
  }
  document::ParsedDocument doc;
  doc.source = share(std::move(clean));
  doc.blocks = std::make_shared<const document::BlockList>(std::move(blocks));
  return ParseResult{std::move(doc), nullptr};
}

} // namespace plume_base::text::format::markdown
