// Reads markdown with cmark-gfm and turns its tree into the mdast shape, with byte offsets
// taken from a line table of the piece. Gaps of the library mended here: neighbouring text
// and soft breaks joined into one text node, inline positions on lines after container
// prefixes or dropped definitions mapped to their own bytes, math read by an extension of our
// own, front matter recognised before the library sees the text.
#include "plume_base/text/format/mdast.h"

#include "cmark_arena.h"
#include "mdast_source.h"

#include "plume_base/utf8.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/syntax_extension.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

// Node types of the core extensions, exported by their library but declared only in its
// private headers.
extern "C" {
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
}

namespace plume_base::text::format::mdast {

namespace {

// A table row with more cells than this makes the table extension quadratic; such a piece is
// read without tables.
constexpr size_t kMaxTablePipes = 1000;

cmark_node_type g_math_type = CMARK_NODE_NONE;
cmark_syntax_extension* g_math = nullptr;
// The autolink extension without its pass after parsing, which links e-mail addresses: web
// addresses it links as it reads.
cmark_syntax_extension* g_web_links = nullptr;

// Text math: a run of n dollars closes at the next run of exactly n; the content is read as
// a code span's. A run that finds no closer stays text as a whole.
cmark_node* match_math(cmark_syntax_extension* self, cmark_parser*, cmark_node* parent,
                       unsigned char character, cmark_inline_parser* ip) {
  if (character != '$')
    return nullptr;
  cmark_chunk* chunk = cmark_inline_parser_get_chunk(ip);
  const auto* data = reinterpret_cast<const char*>(chunk->data);
  const size_t len = static_cast<size_t>(chunk->len);
  const size_t pos = static_cast<size_t>(cmark_inline_parser_get_offset(ip));
  size_t n = 0;
  while (pos + n < len && data[pos + n] == '$')
    ++n;
  size_t close = std::string_view::npos;
  for (size_t i = pos + n; i < len;) {
    if (data[i] != '$') {
      ++i;
      continue;
    }
    size_t run = 0;
    while (i + run < len && data[i + run] == '$')
      ++run;
    if (run == n) {
      close = i;
      break;
    }
    i += run;
  }
  const int line = cmark_inline_parser_get_line(ip);
  const int column = cmark_inline_parser_get_column(ip);
  const size_t end = close == std::string_view::npos ? pos + n : close + n;
  std::string raw(data + pos, end - pos);
  // A table cell refuses children of a type it does not know, and the parser then drops the
  // node: math there is carried by a code span marked as ours.
  const cmark_node_type math_type =
      cmark_node_get_type(parent) == CMARK_NODE_TABLE_CELL ? CMARK_NODE_CODE : g_math_type;
  // Made with the tree's allocator: the tree's memory goes as a whole, never node by node.
  cmark_node* node = cmark_node_new_with_mem(
      close == std::string_view::npos ? CMARK_NODE_TEXT : math_type, cmark_node_mem(parent));
  if (close == std::string_view::npos) {
    cmark_node_set_literal(node, raw.c_str());
  } else {
    cmark_node_set_syntax_extension(node, self);
    cmark_node_set_string_content(node, raw.c_str());
  }
  // The reader counts a line only when it meets the line break itself: the span is reported
  // as if on one line, as the nodes after it are (the conversion maps them back).
  node->start_line = line;
  node->start_column = column;
  node->end_line = line;
  node->end_column = column + static_cast<int>(raw.size()) - 1;
  cmark_inline_parser_set_offset(ip, static_cast<int>(end));
  return node;
}

const char* math_type_string(cmark_syntax_extension*, cmark_node*) {
  return "math";
}

void register_extensions() {
  static std::once_flag once;
  std::call_once(once, [] {
    cmark_gfm_core_extensions_ensure_registered();
    g_math = cmark_syntax_extension_new("kelmo-math");
    g_math_type = cmark_syntax_extension_add_node(1);
    cmark_syntax_extension_set_match_inline_func(g_math, match_math);
    cmark_syntax_extension_set_get_type_string_func(g_math, math_type_string);
    cmark_llist* chars = cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                            reinterpret_cast<void*>(static_cast<uintptr_t>('$')));
    cmark_syntax_extension_set_special_inline_chars(g_math, chars);
    if (cmark_syntax_extension* autolink = cmark_find_syntax_extension("autolink")) {
      g_web_links = cmark_syntax_extension_new("kelmo-web-links");
      cmark_syntax_extension_set_match_inline_func(g_web_links, autolink->match_inline);
      cmark_llist* web_chars = nullptr;
      for (cmark_llist* c = autolink->special_inline_chars; c; c = c->next)
        web_chars = cmark_llist_append(cmark_get_default_mem_allocator(), web_chars, c->data);
      cmark_syntax_extension_set_special_inline_chars(g_web_links, web_chars);
    }
  });
}

std::string_view literal(cmark_node* n) {
  return {reinterpret_cast<const char*>(n->as.literal.data),
          static_cast<size_t>(n->as.literal.len)};
}

std::string without_final_newline(std::string s) {
  if (!s.empty() && s.back() == '\n')
    s.pop_back();
  return s;
}

// The content of a code span (and of text math): line endings as spaces, one space stripped
// from each side when both sides have one and the content is not all spaces.
std::string code_span_content(std::string_view raw) {
  std::string s;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
      continue;
    s += raw[i] == '\n' || raw[i] == '\r' ? ' ' : raw[i];
  }
  if (s.size() >= 2 && s.front() == ' ' && s.back() == ' ' &&
      s.find_first_not_of(' ') != std::string::npos)
    s = s.substr(1, s.size() - 2);
  return s;
}

// Whether the node's children are blocks.
bool is_container(const Node& n) {
  return n.kind == Kind::Blockquote || n.kind == Kind::List || n.kind == Kind::ListItem ||
         n.kind == Kind::FootnoteDefinition;
}

class Converter {
public:
  Converter(std::string_view text, const LineTable& lines)
      : text_(text), lines_(lines), tasklist_(cmark_find_syntax_extension("tasklist")) {}

  // Fills `out`, a fresh node, in place: nodes are large and a tree holds many. Nodes nest no
  // deeper than `kMaxNesting`: every walk over the tree, here and in the views, takes a frame
  // of the stack per level, and thousands of nested quotes or emphases would overflow it. A node
  // at that depth is read as its text: a block verbatim as code, an inline as plain text.
  void convert(cmark_node* n, Node& out) {
    if (depth_ >= kMaxNesting && n->first_child) {
      out.position = position(n);
      const bool block = is_block_type(cmark_node_get_type(n));
      out.kind = block ? Kind::Code : Kind::Text;
      if (block && out.position) {
        const size_t from = std::min(out.position->start.offset, text_.size());
        const size_t to = std::clamp(out.position->end.offset, from, text_.size());
        out.value = std::string(text_.substr(from, to - from));
      } else {
        out.value = literals_within(n);
      }
      return;
    }
    ++depth_;
    convert_node(n, out);
    --depth_;
  }

private:
  static constexpr size_t kMaxNesting = 256;

  static bool is_block_type(cmark_node_type type) {
    return (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
  }

  // The literal texts under `n`, in order, gathered without recursion.
  static std::string literals_within(cmark_node* n) {
    std::string out;
    cmark_iter* it = cmark_iter_new(n);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
      cmark_node* c = cmark_iter_get_node(it);
      if (ev == CMARK_EVENT_ENTER && c != n)
        if (const char* text = cmark_node_get_literal(c))
          out += text;
    }
    cmark_iter_free(it);
    return out;
  }

public:
  void convert_node(cmark_node* n, Node& out) {
    out.position = position(n);
    const cmark_node_type type = cmark_node_get_type(n);
    switch (type) {
    case CMARK_NODE_DOCUMENT:
      out.kind = Kind::Root;
      break;
    case CMARK_NODE_BLOCK_QUOTE:
      out.kind = Kind::Blockquote;
      break;
    case CMARK_NODE_LIST:
      out.kind = Kind::List;
      out.ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
      if (out.ordered)
        out.start = static_cast<uint32_t>(std::max(0, cmark_node_get_list_start(n)));
      out.spread = !cmark_node_get_list_tight(n);
      break;
    case CMARK_NODE_ITEM:
      out.kind = Kind::ListItem;
      out.spread = n->parent && !cmark_node_get_list_tight(n->parent);
      if (tasklist_ && n->extension == tasklist_)
        out.checked = cmark_gfm_extensions_get_tasklist_item_checked(n);
      break;
    case CMARK_NODE_CODE_BLOCK: {
      out.kind = Kind::Code;
      out.value = without_final_newline(cmark_node_get_literal(n));
      std::string_view info = cmark_node_get_fence_info(n);
      size_t b = info.find_first_not_of(" \t");
      if (b != std::string_view::npos) {
        info.remove_prefix(b);
        out.details_for_write().lang = std::string(info.substr(0, info.find_first_of(" \t")));
      }
      break;
    }
    case CMARK_NODE_HTML_BLOCK:
      out.kind = Kind::Html;
      out.value = without_final_newline(cmark_node_get_literal(n));
      break;
    case CMARK_NODE_PARAGRAPH:
      out.kind = Kind::Paragraph;
      break;
    case CMARK_NODE_HEADING:
      out.kind = Kind::Heading;
      out.depth = static_cast<uint8_t>(cmark_node_get_heading_level(n));
      break;
    case CMARK_NODE_THEMATIC_BREAK:
      out.kind = Kind::ThematicBreak;
      break;
    case CMARK_NODE_FOOTNOTE_DEFINITION:
      out.kind = Kind::FootnoteDefinition;
      set_label(out, literal(n));
      mend_footnote_start(out);
      break;
    case CMARK_NODE_TEXT:
      out.kind = Kind::Text;
      out.value = std::string(literal(n));
      break;
    case CMARK_NODE_SOFTBREAK:
      out.kind = Kind::Text;
      out.value = "\n";
      break;
    case CMARK_NODE_LINEBREAK:
      out.kind = Kind::Break;
      break;
    case CMARK_NODE_CODE:
      if (cmark_node_get_syntax_extension(n) == g_math) {
        read_math(n, out);
        break;
      }
      out.kind = Kind::InlineCode;
      out.value = std::string(literal(n));
      break;
    case CMARK_NODE_HTML_INLINE:
      out.kind = Kind::Html;
      out.value = std::string(literal(n));
      break;
    case CMARK_NODE_EMPH:
      out.kind = Kind::Emphasis;
      break;
    case CMARK_NODE_STRONG:
      out.kind = Kind::Strong;
      break;
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE: {
      out.kind = type == CMARK_NODE_LINK ? Kind::Link : Kind::Image;
      Details& d = out.details_for_write();
      d.url = cmark_node_get_url(n);
      std::string title = cmark_node_get_title(n);
      if (!title.empty())
        d.title = std::move(title);
      break;
    }
    case CMARK_NODE_FOOTNOTE_REFERENCE:
      // The reference's literal is replaced by its number; the label lives on in its
      // definition.
      out.kind = Kind::FootnoteReference;
      set_label(out, n->parent_footnote_def ? literal(n->parent_footnote_def) : literal(n));
      break;
    default:
      if (type == g_math_type) {
        read_math(n, out);
      } else if (type == CMARK_NODE_STRIKETHROUGH) {
        out.kind = Kind::Delete;
      } else if (type == CMARK_NODE_TABLE) {
        out.kind = Kind::Table;
        const uint16_t cols = cmark_gfm_extensions_get_table_columns(n);
        const uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(n);
        auto& align = out.details_for_write().align;
        for (uint16_t i = 0; i < cols; ++i) {
          const uint8_t a = aligns ? aligns[i] : 0;
          align.push_back(a == 'l'   ? Align::Left
                              : a == 'c' ? Align::Center
                              : a == 'r' ? Align::Right
                                         : Align::None);
        }
      } else if (type == CMARK_NODE_TABLE_ROW) {
        out.kind = Kind::TableRow;
      } else if (type == CMARK_NODE_TABLE_CELL) {
        out.kind = Kind::TableCell;
      } else {
        out.kind = Kind::Paragraph; // an unknown container still gives up its content
      }
    }
    // Inline positions count columns from the block's content start on every line; the
    // lines of a paragraph or heading tell where each of its lines really starts.
    const bool block = !is_inline(n);
    std::optional<InlineLines> outer;
    if (block) {
      outer = std::exchange(inline_lines_, std::nullopt);
      if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING)
        inline_lines_ = inline_lines(n, out);
    }
    size_t count = 0;
    for (cmark_node* c = n->first_child; c; c = c->next)
      ++count;
    out.children.reserve(count);
    std::pmr::memory_resource* memory = out.children.get_allocator().resource();
    for (cmark_node* c = n->first_child; c; c = c->next)
      convert(c, out.children.emplace_back(memory));
    if (block) {
      if (inline_lines_)
        spare_lines_ = std::move(*inline_lines_);
      inline_lines_ = std::move(outer);
    }
    join_text(out.children);
    mend_autolinks(out.children, out.position ? out.position->end.offset : text_.size());
    mend_sibling_ends(out.children);
    if (out.kind == Kind::Link || out.kind == Kind::Image) {
      mend_link_start(n, out);
      mend_reference(out);
    }
    if (out.kind == Kind::Image || out.kind == Kind::ImageReference)
      out.details_for_write().alt = plain_text(out.children), out.children.clear();
  }

  // A block ends before its next sibling starts.
  void mend_sibling_ends(Nodes& children) const {
    for (size_t i = 0; i + 1 < children.size(); ++i) {
      auto& a = children[i].position;
      const auto& b = children[i + 1].position;
      if (!a || !b || a->end.offset <= b->start.offset || b->start.offset < a->start.offset)
        continue;
      a->end = point(trim_line_ends(a->start.offset, b->start.offset));
    }
  }

  // The same for the blocks put back after conversion, at every depth. Blocks are put back
  // only among blocks; the children of other nodes were mended as they were converted.
  void mend_block_ends(Node& node) const {
    if (node.kind != Kind::Root && !is_container(node))
      return;
    mend_sibling_ends(node.children);
    for (auto& c : node.children)
      mend_block_ends(c);
  }

private:
  // Where each content line of a paragraph or heading starts in the source: `first` is the
  // source line of the first, `column` the column cmark counts inline columns from.
  struct InlineLines {
    size_t first = 1;
    int line = 1; // cmark's line of the first content line
    int column = 1;
    std::vector<size_t> starts; // in the source
    std::vector<size_t> ends;   // of each line's content, in the source
    std::vector<size_t> chunk;  // in the block's content
    // Content lines whose break lies inside math: the reader never counted them, so the
    // lines and columns it reports after such math are still those of the line it started on.
    std::vector<size_t> uncounted;

    // The content offset of a reported line (counted from the first) and column (from
    // `column`).
    std::optional<size_t> content_offset(size_t line, size_t column) const {
      size_t k = line;
      for (;;) { // the smallest k with `line` counted lines up to it
        const auto c = static_cast<size_t>(std::upper_bound(uncounted.begin(), uncounted.end(), k) -
                                           uncounted.begin());
        if (line + c == k)
          break;
        k = line + c;
      }
      if (k >= chunk.size())
        return std::nullopt;
      return chunk[k] + column;
    }
  };

  // The block keeps its start when the reader drops definitions from its front; its content
  // holds the lines that stay, each the tail of its source line after the container prefixes
  // and indentation. Lines are matched from the block's last line up; the first content line
  // becomes the block's start.
  std::optional<InlineLines> inline_lines(cmark_node* n, Node& out) {
    if (!out.position || n->start_line <= 0 || n->end_line <= 0)
      return std::nullopt;
    const std::string_view content(reinterpret_cast<const char*>(n->content.ptr),
                                   static_cast<size_t>(n->content.size));
    // One line where the block starts: the reported columns are the source's.
    const size_t line_end = first_line_end(content);
    if (out.position->end.line == static_cast<size_t>(n->start_line) &&
        content.find_first_not_of("\r\n", line_end) == std::string_view::npos)
      return std::nullopt;
    // Made in the room of the paragraph before: most paragraphs of a document have lines.
    std::vector<std::string_view>& rows = rows_;
    rows.clear();
    InlineLines il = std::move(spare_lines_);
    il.chunk.clear();
    il.starts.clear();
    il.ends.clear();
    il.uncounted.clear();
    std::vector<size_t>& chunk = il.chunk;
    for (size_t i = 0; i < content.size();) {
      size_t e = i;
      while (e < content.size() && !is_line_end(content[e]))
        ++e;
      rows.push_back(content.substr(i, e - i));
      chunk.push_back(i);
      i = e < content.size() && content.substr(e, 2) == "\r\n" ? e + 2 : e + 1;
    }
    // A setext heading's underline follows its content, and the reported end may run a line
    // further still: the last content line is the one that ends with the last row.
    const auto start_line = static_cast<size_t>(n->start_line);
    size_t last = std::min(out.position->end.line, lines_.lines());
    if (rows.empty() || last + 1 < start_line + rows.size())
      return std::nullopt;
    while (last + 1 > start_line + rows.size() && !tail_start(last, rows.back()))
      --last;
    il.first = last + 1 - rows.size();
    il.line = n->start_line;
    il.column = n->start_column + n->internal_offset;
    il.starts.reserve(rows.size());
    il.ends.reserve(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      const size_t line = il.first + k;
      if (line == start_line) {
        il.starts.push_back(lines_.offset(n->start_line, il.column).value_or(lines_.start(line)));
        continue;
      }
      il.starts.push_back(
          tail_start(line, rows[k])
              .value_or(std::min(lines_.start(line) + static_cast<size_t>(n->start_column) - 1,
                                 lines_.content_end(line))));
    }
    for (size_t k = 0; k < rows.size(); ++k)
      il.ends.push_back(std::min(il.starts[k] + rows[k].size(), text_.size()));
    if (il.first != start_line)
      out.position->start = at(il.first, il.starts.front());
    return il;
  }

  // Where `row`, white space at its end aside, ends the source line.
  std::optional<size_t> tail_start(size_t line, std::string_view row) const {
    const auto trim = [](std::string_view v) {
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
      return v;
    };
    const size_t from = lines_.start(line);
    const std::string_view src = trim(text_.substr(from, lines_.content_end(line) - from));
    row = trim(row);
    if (row.size() > src.size() || src.substr(src.size() - row.size()) != row)
      return std::nullopt;
    return from + src.size() - row.size();
  }

  // A source offset of an inline node's reported line and column.
  std::optional<std::pair<size_t, size_t>> inline_offset(int line, int column) const {
    if (!inline_lines_) {
      auto off = lines_.offset(line, column);
      if (!off)
        return std::nullopt;
      return std::pair{static_cast<size_t>(line), *off};
    }
    const InlineLines& il = *inline_lines_;
    if (line < il.line || column < il.column)
      return std::nullopt;
    const auto pos = il.content_offset(static_cast<size_t>(line - il.line),
                                       static_cast<size_t>(column - il.column));
    if (!pos)
      return std::nullopt;
    const auto k = static_cast<size_t>(std::upper_bound(il.chunk.begin(), il.chunk.end(), *pos) -
                                       il.chunk.begin()) -
                   1;
    const size_t off = il.starts[k] + (*pos - il.chunk[k]);
    if (off > text_.size())
      return std::nullopt;
    return std::pair{il.first + k, off};
  }

  // Math crossing lines hides its line breaks from the reader's count.
  void note_uncounted_lines(cmark_node* n) {
    if (!inline_lines_ || n->start_line < inline_lines_->line ||
        n->start_column < inline_lines_->column)
      return;
    InlineLines& il = *inline_lines_;
    const auto from = il.content_offset(static_cast<size_t>(n->start_line - il.line),
                                        static_cast<size_t>(n->start_column - il.column));
    if (!from)
      return;
    const size_t to = *from + static_cast<size_t>(n->content.size);
    for (auto k = static_cast<size_t>(std::upper_bound(il.chunk.begin(), il.chunk.end(), *from) -
                                      il.chunk.begin());
         k < il.chunk.size() && il.chunk[k] < to; ++k)
      il.uncounted.insert(std::upper_bound(il.uncounted.begin(), il.uncounted.end(), k), k);
  }

  std::optional<Position> position(cmark_node* n) const {
    if (n->start_line <= 0 || n->end_line <= 0)
      return std::nullopt;
    if (is_inline(n)) {
      const auto start = inline_offset(n->start_line, n->start_column);
      int end_column = n->end_column;
      if (n->type == CMARK_NODE_CODE && n->end_line > n->start_line && inline_lines_ && start) {
        // A code span crossing lines reports its end as the count of content bytes on its
        // last line, closing backticks left out.
        size_t ticks = 0;
        while (start->second + ticks < text_.size() && text_[start->second + ticks] == '`')
          ++ticks;
        end_column += inline_lines_->column + static_cast<int>(ticks) - 1;
      }
      const auto end = inline_offset(n->end_line, end_column);
      if (!start || !end || start->second > end->second + 1)
        return std::nullopt;
      return Position{at(start->first, start->second),
                      at(end->first, std::min(end->second + 1, text_.size()))};
    }
    const auto start = lines_.offset(n->start_line, n->start_column);
    std::optional<size_t> end;
    size_t end_line = static_cast<size_t>(n->end_line);
    if (n->end_column <= 0) {
      // A block closed by the line before its last reported line.
      if (n->end_line > 1 && static_cast<size_t>(n->end_line) <= lines_.lines())
        end = lines_.content_end(--end_line);
    } else if (auto e = lines_.offset(n->end_line, n->end_column)) {
      end = std::min(*e + 1, text_.size());
    }
    if (!start || !end || *start > *end)
      return std::nullopt;
    // Some blocks (tables, setext headings) report an end past their last line.
    const size_t trimmed = trim_line_ends(*start, *end);
    return Position{at(static_cast<size_t>(n->start_line), *start),
                    trimmed == *end ? at(end_line, *end) : point(trimmed)};
  }

  // The point of an offset expected on `line`, found by search when it is not there.
  Point at(size_t line, size_t offset) const {
    if (line < 1 || line > lines_.lines() || offset < lines_.start(line) ||
        (line < lines_.lines() && offset >= lines_.start(line + 1)))
      return point(offset);
    return Point{line, offset - lines_.start(line) + 1, offset};
  }

  Point point(size_t offset) const { return lines_.point(offset); }

  // A math node: its value is its content without the dollars, read as a code span's.
  void read_math(cmark_node* n, Node& out) {
    const std::string_view raw(reinterpret_cast<const char*>(n->content.ptr),
                               static_cast<size_t>(n->content.size));
    size_t d = 0;
    while (d < raw.size() && raw[d] == '$')
      ++d;
    out.kind = Kind::InlineMath;
    out.value = code_span_content(raw.substr(d, raw.size() - 2 * d));
    note_uncounted_lines(n);
  }

  static bool is_inline(cmark_node* n) {
    const cmark_node_type t = cmark_node_get_type(n);
    return (t & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
  }

  // Trailing blank lines (blanked front matter and math among them) belong to no block.
  size_t trim_line_ends(size_t start, size_t end) const {
    while (end > start &&
           (is_line_end(text_[end - 1]) ||
            ((text_[end - 1] == ' ' || text_[end - 1] == '\t') && ends_blank_line(end))))
      --end;
    return end;
  }

  // Whether the bytes from the start of the line holding `end - 1` up to `end` are blank.
  bool ends_blank_line(size_t end) const {
    const size_t line = lines_.point(end - 1).line;
    for (size_t i = lines_.start(line); i < end; ++i)
      if (text_[i] != ' ' && text_[i] != '\t')
        return false;
    return true;
  }

  // A footnote definition is reported from its content; it starts at its label.
  void mend_footnote_start(Node& out) const {
    if (!out.position)
      return;
    const size_t line = out.position->start.line;
    const size_t from = lines_.start(line);
    const size_t at = text_.substr(from, out.position->start.offset - from).rfind("[^");
    if (at != std::string_view::npos)
      out.position->start = point(from + at);
  }

  // The source from `from` to `to` as the block's content holds it: across lines, without
  // the container prefixes and indentation before each.
  std::string content_text(size_t from, size_t to) const {
    if (!inline_lines_)
      return std::string(text_.substr(from, to - from));
    const InlineLines& il = *inline_lines_;
    std::string out;
    bool joined = false;
    for (size_t k = 0; k < il.starts.size(); ++k) {
      const size_t a = std::max(from, il.starts[k]), b = std::min(to, il.ends[k]);
      if (il.ends[k] < from || il.starts[k] >= to)
        continue;
      if (joined)
        out += '\n';
      if (a < b)
        out.append(text_.substr(a, b - a));
      joined = true;
    }
    return out;
  }

  // A link whose text crosses lines is reported from the line it closes on (its start may
  // even fall after its end); it starts at the bracket before its first child.
  void mend_link_start(cmark_node* n, Node& out) const {
    if (out.children.empty() || !out.children.front().position)
      return;
    const std::string_view open = out.kind == Kind::Image ? "![" : "[";
    const size_t child = out.children.front().position->start.offset;
    if (child < open.size() || text_.substr(child - open.size(), open.size()) != open)
      return;
    const Point start = point(child - open.size());
    if (out.position) {
      if (child < out.position->start.offset)
        out.position->start = start;
      return;
    }
    const auto end = inline_offset(n->end_line, n->end_column);
    if (end && end->second >= child)
      out.position = Position{start, at(end->first, std::min(end->second + 1, text_.size()))};
  }

  // A link or image written by reference comes back resolved; the source after its text
  // tells: a closing bracket instead of a parenthesis.
  void mend_reference(Node& out) const {
    if (!out.position)
      return;
    const std::string content = content_text(out.position->start.offset, out.position->end.offset);
    const std::string_view src = content;
    if (src.size() < 2 || src.back() != ']')
      return;
    const auto escaped = [&](size_t i) {
      size_t k = 0;
      while (i > k && src[i - k - 1] == '\\')
        ++k;
      return k % 2 == 1;
    };
    size_t open = std::string_view::npos;
    int depth = 0;
    for (size_t i = src.size(); i-- > 0;) {
      if (escaped(i))
        continue;
      if (src[i] == ']')
        ++depth;
      else if (src[i] == '[' && --depth == 0) {
        open = i;
        break;
      }
    }
    const bool image = out.kind == Kind::Image;
    const size_t text_open = image ? 1 : 0;
    if (open == std::string_view::npos || open < text_open)
      return;
    std::string_view label;
    if (open > text_open && src[open - 1] == ']') {
      label = src.substr(open + 1, src.size() - open - 2);
      if (label.empty()) // collapsed: the text is the label
        label = src.substr(text_open + 1, open - 1 - text_open - 1);
    } else {
      label = src.substr(text_open + 1, src.size() - text_open - 2);
    }
    out.kind = image ? Kind::ImageReference : Kind::LinkReference;
    set_label(out, label);
  }

  // Autolink literals are reported a byte or so off, or not at all, and the text before them
  // runs too long: each is found again by its text near where it was reported (or after the
  // node before it), and its neighbours are cut to it. The search ends with the parent (`end`)
  // and just past the reported span, so a link whose text is not written as shown costs no
  // scan of the rest of the piece.
  void mend_autolinks(Nodes& children, size_t end) const {
    for (size_t i = 0; i < children.size(); ++i) {
      Node& link = children[i];
      if (link.kind != Kind::Link || link.children.size() != 1 ||
          link.children[0].kind != Kind::Text)
        continue;
      const std::string& shown = link.children[0].value;
      size_t from = i > 0 && children[i - 1].position ? children[i - 1].position->start.offset
                    : link.position                   ? link.position->start.offset
                                                      : std::string_view::npos;
      if (from == std::string_view::npos || shown.empty())
        continue;
      if (link.position)
        from = std::max(from, link.position->start.offset > 2 ? link.position->start.offset - 2
                                                              : size_t{0});
      const size_t limit =
          std::min({end + 2, text_.size(),
                    link.position ? link.position->end.offset + 2 + shown.size() : text_.size()});
      const size_t at = text_.substr(0, limit).find(shown, from);
      if (at == std::string_view::npos || (link.position && at > link.position->end.offset + 2))
        continue;
      if (at > 0 && (text_[at - 1] == '[' || text_[at - 1] == '<'))
        continue; // written as a link or an autolink in angle brackets: reported well
      const Position pos{point(at), point(at + shown.size())};
      link.position = pos;
      link.children[0].position = pos;
      if (i > 0 && children[i - 1].position && children[i - 1].position->end.offset > at &&
          children[i - 1].position->start.offset <= at)
        children[i - 1].position->end = pos.start;
      if (i + 1 < children.size() && children[i + 1].position &&
          children[i + 1].position->start.offset < pos.end.offset &&
          children[i + 1].position->end.offset >= pos.end.offset)
        children[i + 1].position->start = pos.end;
    }
  }

  // Neighbouring text nodes and soft breaks as one text node covering all of them; a run that
  // opens with a soft break starts where the node before it ends. Compacted in place.
  void join_text(Nodes& children) const {
    size_t kept = 0;
    for (size_t i = 0; i < children.size(); ++i) {
      Node& c = children[i];
      Node* prev = kept > 0 ? &children[kept - 1] : nullptr;
      if (c.kind == Kind::Text && !c.position && prev && prev->kind != Kind::Text && prev->position)
        c.position = Position{prev->position->end, prev->position->end};
      if (c.kind == Kind::Text && prev && prev->kind == Kind::Text) {
        prev->value += c.value;
        if (c.position) {
          if (prev->position)
            prev->position->end = c.position->end;
          else
            prev->position = c.position;
        }
        continue;
      }
      if (c.kind == Kind::Text) { // a run starts: its text is made at its full size at once
        size_t size = 0, j = i;
        for (; j < children.size() && children[j].kind == Kind::Text; ++j)
          size += children[j].value.size();
        if (j > i + 1)
          c.value.reserve(size);
      }
      if (kept != i)
        children[kept] = std::move(c);
      ++kept;
    }
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(kept), children.end());
  }

  static std::string plain_text(const Nodes& nodes) {
    std::string s;
    for (const auto& n : nodes) {
      if (n.kind == Kind::Text || n.kind == Kind::InlineCode || n.kind == Kind::InlineMath)
        s += n.value;
      else if (n.kind == Kind::Image)
        s += n.details().alt;
      else
        s += plain_text(n.children);
    }
    return s;
  }

  std::string_view text_;
  const LineTable& lines_;
  size_t depth_ = 0; // of the node being converted
  cmark_syntax_extension* tasklist_;
  // The lines of the paragraph or heading whose inline nodes are being converted.
  std::optional<InlineLines> inline_lines_;
  // Those of the one before, and its rows, kept for their room.
  InlineLines spare_lines_;
  std::vector<std::string_view> rows_;
};

// The front matter at the very start: its node, and the text with its bytes blanked.
std::optional<Node> front_matter(std::string& text, const LineTable& lines) {
  if (lines.lines() < 2)
    return std::nullopt;
  const std::string_view first = std::string_view(text).substr(0, lines.content_end(1));
  if (first != "---" && first != "+++")
    return std::nullopt;
  for (size_t l = 2; l <= lines.lines(); ++l) {
    const size_t s = lines.start(l), e = lines.content_end(l);
    if (std::string_view(text).substr(s, e - s) != first)
      continue;
    Node node;
    node.kind = first == "---" ? Kind::Yaml : Kind::Toml;
    const size_t body = lines.start(2);
    std::string value = text.substr(body, s - body);
    while (!value.empty() && is_line_end(value.back()))
      value.pop_back();
    node.value = std::move(value);
    node.position = Position{Point{1, 1, 0}, Point{l, e - s + 1, e}};
    for (size_t i = 0; i < e; ++i)
      if (!is_line_end(text[i]))
        text[i] = ' ';
    return node;
  }
  return std::nullopt;
}

bool has_huge_table_row(std::string_view text) {
  size_t pipes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_line_end(c))
      pipes = 0;
    else if (c == '\\')
      ++i;
    else if (c == '|' && ++pipes > kMaxTablePipes)
      return true;
  }
  return false;
}

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};

} // namespace

const Details& Node::details() const {
  static const Details none;
  return details_ ? *details_ : none;
}

Details& Node::details_for_write() {
  if (!details_)
    details_ = Details{};
  return *details_;
}

bool Node::is_parent() const {
  switch (kind) {
  case Kind::Root:
  case Kind::Blockquote:
  case Kind::FootnoteDefinition:
  case Kind::List:
  case Kind::ListItem:
  case Kind::Delete:
  case Kind::Emphasis:
  case Kind::Strong:
  case Kind::Link:
  case Kind::LinkReference:
  case Kind::Heading:
  case Kind::Table:
  case Kind::TableRow:
  case Kind::TableCell:
  case Kind::Paragraph:
    return true;
  default:
    return false;
  }
}

std::string clean_text(std::string_view text) {
  if (utf8::is_valid(text) && text.find('\0') == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::sequence_len(text[i]);
    if (text[i] != '\0' && n > 0 && i + n <= text.size() && utf8::is_valid(text.substr(i, n))) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string normalize_label(std::string_view label) {
  std::string out;
  bool space = false;
  for (char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty())
      out += ' ';
    space = false;
    out += c;
  }
  // Only ASCII letters are folded: labels differing in other scripts' case stay apart.
  std::string folded;
  folded.reserve(out.size());
  for (char c : out)
    folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return folded;
}

namespace {

// cmark-gfm keeps the table of the characters that may start inline syntax in global memory:
// a parser adds its extensions' characters when it reads inlines and takes them away when it is
// done, so two parsers on two threads at once take each other's away (a paragraph then loses its
// strikethrough, math or autolinks). One parser runs at a time.
std::mutex g_cmark_run;

// The tree of `text`, made in the thread's current arena and gone with it.
cmark_node* run_cmark(std::string_view text, bool math) {
  std::lock_guard lock(g_cmark_run);
  // Every footnote reference and definition starts with "[^". Without one the footnote pass,
  // two walks of the whole tree that find nothing, is left out.
  const int footnotes = text.find("[^") != std::string_view::npos ? CMARK_OPT_FOOTNOTES : 0;
  std::unique_ptr<cmark_parser, ParserDeleter> parser(
      cmark_parser_new_with_mem(CMARK_OPT_SOURCEPOS | footnotes, cmark_arena_mem()));
  // The autolink pass for e-mail addresses walks the whole tree twice; every address holds an
  // "@", so without one web addresses are linked alone.
  const bool mail = text.find('@') != std::string_view::npos;
  for (const char* name : {"strikethrough", "tasklist", "autolink", "table"}) {
    if (std::strcmp(name, "table") == 0 && has_huge_table_row(text))
      continue;
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (ext && !mail && g_web_links && std::strcmp(name, "autolink") == 0)
      ext = g_web_links;
    if (ext)
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  if (math)
    cmark_parser_attach_syntax_extension(parser.get(), g_math);
  cmark_parser_feed(parser.get(), text.data(), text.size());
  return cmark_parser_finish(parser.get());
}

// Children in source order; one without a position stays after the node before it.
void sort_by_source(Nodes& children) {
  std::vector<std::pair<size_t, size_t>> keys; // (offset, index)
  size_t last = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].position)
      last = children[i].position->start.offset;
    keys.emplace_back(last, i);
  }
  const auto by_offset = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(keys.begin(), keys.end(), by_offset))
    return; // the common case: nothing to move
  std::stable_sort(keys.begin(), keys.end(), by_offset);
  Nodes out(children.get_allocator());
  out.reserve(children.size());
  for (const auto& k : keys)
    out.push_back(std::move(children[k.second]));
  children = std::move(out);
}

// Puts blocks (in source order) into `children` (in source order) or into the containers
// among them, or among the blocks put before them, whose spans hold their starts. One merge
// per level: many blocks cost no insertion each.
void place_all(Nodes& children, Nodes nodes) {
  if (nodes.empty())
    return;
  const auto start = [](const Node& n) { return n.position ? n.position->start.offset : 0; };
  Nodes out(children.get_allocator());
  out.reserve(children.size() + nodes.size());
  size_t i = 0;
  const auto take_inner = [&](Node& c) {
    if (!c.position || !is_container(c))
      return;
    Nodes inner(c.children.get_allocator());
    while (i < nodes.size() && start(nodes[i]) >= c.position->start.offset &&
           start(nodes[i]) < c.position->end.offset)
      inner.push_back(std::move(nodes[i++]));
    place_all(c.children, std::move(inner));
  };
  const auto emit_before = [&](size_t at) {
    while (i < nodes.size() && start(nodes[i]) < at) {
      Node n = std::move(nodes[i++]);
      take_inner(n);
      out.push_back(std::move(n));
    }
  };
  for (auto& c : children) {
    if (c.position) {
      emit_before(c.position->start.offset);
      take_inner(c);
    }
    out.push_back(std::move(c));
  }
  emit_before(std::numeric_limits<size_t>::max());
  children = std::move(out);
}

// The definitions in the stretches of the piece that no top-level block covers. Most
// stretches are the blank lines between two blocks: one without a bracket holds no definition.
Nodes definitions_between_blocks(std::string_view text, const LineTable& lines,
                                 const Nodes& children, size_t size) {
  Nodes out(children.get_allocator());
  size_t from = 0;
  const auto scan = [&](size_t to) {
    if (from < to && text.substr(from, to - from).find('[') != std::string_view::npos)
      for (auto& d : read_definitions(text, lines, from, to))
        out.push_back(std::move(d));
  };
  for (const auto& c : children) {
    if (!c.position)
      continue;
    scan(c.position->start.offset);
    from = std::max(from, c.position->end.offset);
  }
  scan(size);
  return out;
}

} // namespace

keel::Result<Node> read(std::string_view input, const Options& options,
                        std::pmr::memory_resource* memory) {
  register_extensions();
  // The reader is fed the input itself unless front matter or math must be blanked or
  // footnote references added: only then is a copy made, which for a large piece is costly.
  std::string edited;
  bool copied = false;
  const auto edit = [&]() -> std::string& {
    if (!copied)
      edited.assign(input);
    copied = true;
    return edited;
  };
  const auto fed = [&] { return copied ? std::string_view(edited) : input; };
  const LineTable input_lines(input);
  Nodes extra(memory);
  if (options.front_matter && (input.starts_with("---") || input.starts_with("+++")))
    if (auto matter = front_matter(edit(), input_lines))
      extra.push_back(std::move(*matter));
  // A math block opens on a line starting with "$$".
  if (options.math && input.find("$$") != std::string_view::npos)
    for (auto& m : take_flow_math(edit(), input_lines))
      extra.push_back(std::move(m));

  // The reader moves footnote definitions to the end and drops those nothing references: a
  // trailing paragraph referencing every candidate keeps them all, and is dropped again.
  const size_t size = input.size();
  const auto labels = footnote_labels(fed(), input_lines);
  if (!labels.empty()) {
    std::string& text = edit();
    text += "\n\n";
    for (const auto& l : labels)
      text += "[^" + l + "]";
    text += "\n";
  }
  // Both readings, if two are needed, and the conversion use cmark's trees: they live in one
  // arena until the syntax tree is made.
  CmarkArena arena;
  cmark_node* doc = run_cmark(fed(), options.math);
  if (!doc)
    return keel::Error("markdown reader failed");
  const auto is_synthetic = [&](cmark_node* n) {
    return n && cmark_node_get_type(n) == CMARK_NODE_PARAGRAPH &&
           input_lines.offset(n->start_line, n->start_column).value_or(size) >= size;
  };
  cmark_node* synthetic = nullptr;
  if (!labels.empty()) {
    for (cmark_node* c = cmark_node_first_child(doc); c; c = cmark_node_next(c))
      if (is_synthetic(c))
        synthetic = c;
    if (!synthetic) { // swallowed by an open block: read the piece alone
      edit().resize(size);
      doc = run_cmark(fed(), options.math);
      if (!doc)
        return keel::Error("markdown reader failed");
    }
  }
  if (synthetic)
    cmark_node_unlink(synthetic);

  // Blanking keeps every line ending, so the input's line table serves unless the synthetic
  // paragraph is still fed.
  std::optional<LineTable> fed_lines;
  if (fed().size() != size)
    fed_lines.emplace(fed());
  const LineTable& lines = fed_lines ? *fed_lines : input_lines;
  const std::string_view piece = fed().substr(0, size);
  Converter converter(piece, lines);
  Node root(memory);
  converter.convert(doc, root);
  root.kind = Kind::Root;
  root.position = Position{Point{1, 1, 0}, input_lines.point(input.size())};
  // Footnote definitions were all moved to the end: each goes back to where it was written.
  // Blocks are large: they are moved only when there is something to put among them.
  Nodes footnotes(memory);
  const auto is_footnote = [](const Node& c) { return c.kind == Kind::FootnoteDefinition; };
  if (std::any_of(root.children.begin(), root.children.end(), is_footnote)) {
    auto it = std::stable_partition(root.children.begin(), root.children.end(),
                                    [&](const Node& c) { return !is_footnote(c); });
    footnotes.assign(std::make_move_iterator(it), std::make_move_iterator(root.children.end()));
    root.children.erase(it, root.children.end());
  }
  if (!extra.empty()) {
    root.children.reserve(root.children.size() + extra.size());
    std::move(extra.begin(), extra.end(), std::back_inserter(root.children));
    sort_by_source(root.children);
  }
  std::stable_sort(footnotes.begin(), footnotes.end(), [](const Node& a, const Node& b) {
    return (a.position ? a.position->start.offset : 0) <
           (b.position ? b.position->start.offset : 0);
  });
  place_all(root.children, std::move(footnotes));
  merge_by_source(root.children,
                  definitions_between_blocks(piece, input_lines, root.children, size));
  recover_container_definitions(root, piece, input_lines);
  converter.mend_block_ends(root);
  return root;
}

void set_label(Node& node, std::string_view label) {
  Details& d = node.details_for_write();
  d.label = std::string(label);
  d.identifier = normalize_label(label);
}

const char* kind_name(Kind kind) {
  static constexpr const char* names[] = {
      "root",
      "paragraph",
      "heading",
      "thematicBreak",
      "blockquote",
      "list",
      "listItem",
      "html",
      "code",
      "math",
      "definition",
      "footnoteDefinition",
      "table",
      "tableRow",
      "tableCell",
      "yaml",
      "toml",
      "text",
      "emphasis",
      "strong",
      "delete",
      "inlineCode",
      "inlineMath",
      "break",
      "link",
      "image",
      "linkReference",
      "imageReference",
      "footnoteReference",
  };
  return names[static_cast<size_t>(kind)];
}

} // namespace plume_base::text::format::mdast
