/*
 * Turns a tree of document blocks into plain text, selected text or Markdown source, and tests or
 * clears the selection kept in that tree. BlockNode::text_by_kind picks a rule by block type and
 * recurses into child blocks, while Paragraph handles the inline nodes. Text nodes in a row share
 * one selection state: that of the custom or image node ending the run, or the paragraph's own for
 * the last run. Markdown passes through MarkdownSource, which collects marked runs and nests their
 * marks in finish. Selection offsets count bytes of the state's text, so rendering must have set
 * that text first.
 */
#include "plume_base/text/node.h"

#include "keel/text.h"
#include "plume_base/text/utils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace plume_base::text {

// One empty string is shared by its users. It is a function-local static, so it is built on the
// first call and the returned reference stays valid afterwards.
const SharedString& empty_shared() {
  static const SharedString empty = share(std::string());
  return empty;
}

} // namespace plume_base::text

namespace plume_base::text::node {
namespace {

// Joins several lambdas into one visitor for std::visit. A lambda naming the exact type wins over
// a generic const auto& one, so the generic lambda receives just the alternatives that have no
// lambda of their own.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Both sides are dereferenced only after the first test has shown them equally filled and a is
// known to hold a value. Two absent values count as equal.
bool same_optional(const std::optional<SharedString>& a, const std::optional<SharedString>& b) {
  return a.has_value() == b.has_value() && (!a || same_text(*a, *b));
}

void strip_trailing_line_feeds(std::string& s) {
  while (!s.empty() && s.back() == '\n')
    s.pop_back();
}

// The result points into the caller's string, so that string must outlive it and stay unchanged.
std::string_view strip_trailing_line_feeds(std::string_view s) {
  while (!s.empty() && s.back() == '\n')
    s.remove_suffix(1);
  return s;
}

void add_line_if_non_empty(std::string& s) {
  if (!s.empty())
    s += '\n';
}

// The selected slice of a state's text, or nothing when it holds no selection.
std::optional<std::string> selected_slice(const SharedInlineState& state) {
  return state->with([](const InlineState& st) -> std::optional<std::string> {
    if (!st.selection)
      return std::nullopt;
    std::string_view text = view(st.text);
    // The end is clamped to the text first and the start to that end, so substr cannot go out of
    // range. With 5 bytes of text, a selection 3..9 gives 3..5, and 7..9 gives 5..5, an empty
    // string rather than nullopt.
    size_t end = std::min(st.selection->end, text.size());
    size_t start = std::min(st.selection->start, end);
    return std::string(text.substr(start, end - start));
  });
}

// Tests presence alone: a selection whose start equals its end still counts here, although
// emit_run writes nothing for it.
bool holds_selection(const SharedInlineState& state) {
  return state->with([](const InlineState& st) { return st.selection.has_value(); });
}

void clear_state(const SharedInlineState& state) {
  state->with([](InlineState& st) { st.selection.reset(); });
}

} // namespace

// Flags add up, but a highlight or link can hold one value, so the one from other replaces what
// was there. When marks are combined in list order, the last one wins.
void TextMark::combine(const TextMark& other) {
  bold |= other.bold;
  italic |= other.italic;
  strikethrough |= other.strikethrough;
  underline |= other.underline;
  code |= other.code;
  if (other.highlight)
    highlight = other.highlight;
  if (other.link)
    link = other.link;
}

namespace {

// A mark holding the attributes of every entry of `marks` (in list order) that `keep` accepts.
template <class Keep> TextMark combine(const std::vector<MarkRange>& marks, Keep keep) {
  TextMark m;
  for (const auto& [range, mark] : marks) {
    if (keep(range))
      m.combine(mark);
  }
  return m;
}

// Writes a single attribute, the first that matches. It relies on push_marked having split a mark
// into entries of one attribute each; a second attribute in the same entry would not be written.
std::string wrap(const TextMark& mark, const std::string& inner) {
  if (mark.code)
    return "`" + inner + "`";
  if (mark.italic)
    return "*" + inner + "*";
  if (mark.bold)
    return "**" + inner + "**";
  if (mark.strikethrough)
    return "~~" + inner + "~~";
  if (mark.underline)
    return "<u>" + inner + "</u>";
  if (mark.highlight)
    return "==" + inner + "==";
  if (mark.link) {
    std::string out = "[" + inner + "](" + std::string(view(mark.link->url));
    if (mark.link->title)
      out += " \"" + std::string(view(*mark.link->title)) + "\"";
    return out + ")";
  }
  return inner;
}

// Writes runs begin..end, putting one pair of markers around the longest stretch of neighbours
// sharing a mark. For a run "a" that is bold and a run "b" that is bold and italic, bold covers
// both, the inner call gives a*b*, and the result is **a*b***. Marking the runs separately would
// close and reopen bold between them.
void write_runs(std::vector<MarkdownSource::Run>& runs, size_t begin, size_t end,
                std::string& out) {
  size_t i = begin;
  while (i < end) {
    auto& marks = runs[i].marks;
    if (marks.empty()) {
      out += runs[i].text;
      ++i;
      continue;
    }
    // For each mark of run i, h counts how many runs from i onward carry it without a gap.
    size_t best = 0, best_len = 0;
    for (size_t k = 0; k < marks.size(); ++k) {
      size_t h = 0;
      while (i + h < end && std::find(runs[i + h].marks.begin(), runs[i + h].marks.end(),
                                      marks[k]) != runs[i + h].marks.end())
        ++h;
      // The strict comparison leaves ties to the earlier entry, so the order in which push_marked
      // adds attributes decides which marker goes outside.
      if (h > best_len) {
        best = k;
        best_len = h;
      }
    }
    // This must be a copy: the erase below changes the very vector that marks refers to.
    TextMark chosen = marks[best];
    // Taking the chosen mark out of the runs it covers is what lets the recursion end, since the
    // inner call sees fewer marks. It also means the runs are used up by writing.
    for (size_t j = i; j < i + best_len; ++j)
      std::erase(runs[j].marks, chosen);
    std::string inner;
    write_runs(runs, i, i + best_len, inner);
    out += wrap(chosen, inner);
    i += best_len;
  }
}

// Flushes the held pieces as one unmarked run. With nothing pending the joined text is empty and
// push_marked drops it, so callers need not check.
void push_pending(std::vector<std::string>& pending, MarkdownSource& source) {
  std::string joined;
  for (const auto& p : pending)
    joined += p;
  source.push_marked(joined, TextMark{});
  pending.clear();
}

// Cells are parted by one space and rows end with a line feed; a non-empty result gets one more to
// set the table off from the next block. Source output has its own function, so the kind here is
// Plain or Selected.
std::string table_text(const Table& table, TextKind kind) {
  std::string out;
  for (const auto& row : table.rows) {
    if (row.cells.empty())
      continue;
    for (size_t i = 0; i < row.cells.size(); ++i) {
      if (i > 0)
        out += ' ';
      const Paragraph& p = row.cells[i].paragraph;
      out += kind == TextKind::Plain ? p.text() : p.selected_text();
    }
    out += '\n';
  }
  add_line_if_non_empty(out);
  return out;
}

// Builds a pipe table from the selected parts. As soon as one cell has selected source, the whole
// grid is written with blank entries for the others, so columns keep their places.
std::string table_selected_source(const Table& table) {
  std::vector<std::vector<std::string>> cells;
  bool any = false;
  for (const auto& row : table.rows) {
    auto& out = cells.emplace_back();
    for (const auto& cell : row.cells) {
      std::string text = cell.paragraph.selected_source();
      // A pipe table row has to fit on one line, so line feeds inside a cell become spaces.
      std::replace(text.begin(), text.end(), '\n', ' ');
      out.emplace_back(keel::text::trim(text));
      any |= !out.back().empty();
    }
  }
  // Besides giving nothing for an unselected table, this return guards cells.front() below: any
  // can be true only if a row exists.
  if (!any)
    return {};
  auto write_row = [](const std::vector<std::string>& entries) {
    std::string line = "| ";
    for (size_t i = 0; i < entries.size(); ++i)
      line += (i > 0 ? " | " : "") + entries[i];
    return line + " |";
  };
  std::vector<std::string> delimiters;
  // The first row is the header and sets the number of delimiters. Columns without an alignment
  // entry count as left: three header cells with one Center entry give :-:, :-- and :--.
  for (size_t i = 0; i < cells.front().size(); ++i) {
    auto align = i < table.alignments.size() ? table.alignments[i] : ColumnumnAlign::Left;
    delimiters.emplace_back(align == ColumnumnAlign::Center  ? ":-:"
                            : align == ColumnumnAlign::Right ? "--:"
                                                             : ":--");
  }
  std::string out = write_row(cells.front()) + "\n" + write_row(delimiters);
  for (size_t r = 1; r < cells.size(); ++r)
    out += "\n" + write_row(cells[r]);
  return out + "\n";
}

// Quotes the selected source of the child blocks line by line. Trailing line feeds are cut first,
// so no bare markers follow the last line: a, a blank line and b become "> a", ">" and "> b".
std::string blockquote_source(const std::vector<BlockNode>& blocks) {
  std::string inner = BlockNode::children_text(blocks, TextKind::SelectedSource);
  std::string_view content = strip_trailing_line_feeds(std::string_view(inner));
  if (content.empty())
    return {};
  std::string out;
  for (auto line : keel::text::lines(content)) {
    if (!out.empty())
      out += '\n';
    // A blank line keeps its marker, otherwise the quote would fall apart into two at that point.
    out += line.empty() ? std::string(">") : "> " + std::string(line);
  }
  return out + "\n";
}

} // namespace

bool LinkMark::operator==(const LinkMark& o) const {
  return same_text(url, o.url) && same_optional(reference, o.reference) &&
         same_optional(title, o.title);
}

// Gives the decoded picture if the URL yields one, else the URL itself. The decoding runs inside
// decoded_.with at most once per cached state, and later calls read the stored result.
ImageSource ImageNode::source() const {
  auto image = decoded_.with([&](Decoded& d) {
    if (!d.done) {
      d.image = utils::data_url_image(view(url));
      // Set even when no image came out, so a URL that does not decode is not tried again on later
      // calls.
      d.done = true;
    }
    return d.image;
  });
  if (image)
    return image;
  return url;
}

// ---- Paragraph

Paragraph::Paragraph(std::string_view text) {
  inline_nodes.emplace_back(text);
}

// Adding a node makes the kept render stale, so the cache is emptied here. Code that edits
// inline_nodes directly has to do the same, because render_of does not compare the nodes.
void Paragraph::push(InlineNode node) {
  inline_nodes.push_back(std::move(node));
  render_cache.set(nullptr);
}

// The node gets a mark without attributes over its whole length, 0..size. It adds no markers to
// the Markdown output.
void Paragraph::push_str(std::string_view text) {
  InlineNode node(text);
  node.marks.push_back({ByteRange{0, text.size()}, TextMark{}});
  push(std::move(node));
}

// An image node carries empty text, so it adds nothing to text() and does not shift the offsets of
// text after it.
void Paragraph::push_image(ImageNode image) {
  InlineNode node(empty_shared());
  node.image = std::move(image);
  push(std::move(node));
}

// Takes over the nodes alone; the other paragraph's own state and span are not carried along.
void Paragraph::merge(Paragraph other) {
  for (auto& node : other.inline_nodes)
    inline_nodes.push_back(std::move(node));
  render_cache.set(nullptr);
}

// A moved-from paragraph has no dependable content, so a fresh one is put in its place and the
// object can be filled again.
Paragraph Paragraph::take() {
  Paragraph taken = std::move(*this);
  *this = Paragraph();
  return taken;
}

std::string Paragraph::text() const {
  std::string out;
  for (const auto& node : inline_nodes)
    out += view(node.text);
  return out;
}

// The node states cover the runs ending at a custom or image node, and the paragraph's state
// covers the last run, so both have to be asked.
bool Paragraph::has_selection() const {
  for (const auto& node : inline_nodes)
    if (holds_selection(node.state) || node.is_selected())
      return true;
  return holds_selection(state);
}

std::string Paragraph::selected_text() const {
  std::string out;
  for (const auto& node : inline_nodes) {
    // The node's state holds the run before the node, so its slice goes out ahead of the custom
    // text. The paragraph's state comes after the loop because it holds the last run.
    if (auto slice = selected_slice(node.state))
      out += *slice;
    if (node.custom && node.is_selected())
      out += view(node.custom->text);
  }
  if (auto slice = selected_slice(state))
    out += *slice;
  return out;
}

// Text nodes gather in leaves until a custom or image node ends the run, then emit_run writes the
// selected part. Images have no selection of their own and wait in pending until the text around
// them decides. Take "ab", an image and "cd": with 1..2 and 0..1 selected, "b" reaches its end,
// the image is held, and the second selection starts at 0, so b, the image and c are written.
std::string Paragraph::selected_source() const {
  MarkdownSource source;
  std::vector<Leaf> leaves;
  std::vector<std::string> pending;
  size_t offset = 0;
  // True while the selection may run on through the current point. Starting true lets a leading
  // image be held; it is written if the next run is selected from its first byte or a selected
  // object follows directly.
  bool continuation = true;
  for (const auto& node : inline_nodes) {
    if (node.custom) {
      bool had_leaves = !leaves.empty();
      EmitResult r = emit_run(node.state, leaves, pending, source);
      bool selected = node.is_selected();
      if (selected) {
        // Held images with no text after them touch the object and go out before it. After a
        // written run emit_run has already emptied pending, so the push adds nothing.
        if (!had_leaves || (r.written && r.reaches_end))
          push_pending(pending, source);
        source.push_object(node);
      }
      pending.clear();
      leaves.clear();
      // Offsets restart because each state's text begins with its own run.
      offset = 0;
      continuation = selected;
    } else if (node.image) {
      bool had_leaves = !leaves.empty();
      EmitResult r = emit_run(node.state, leaves, pending, source);
      // After text, the image counts as selected if the written part reached the end of that text.
      // With no text in between, as for a second image in a row, the previous answer carries on.
      bool taken = had_leaves ? r.written && r.reaches_end : continuation;
      if (taken) {
        pending.push_back(image_markdown(*node.image));
        continuation = true;
      } else {
        pending.clear();
        continuation = false;
      }
      leaves.clear();
      offset = 0;
    } else {
      // Leaves keep pointers into inline_nodes, which stays unchanged during this call.
      leaves.emplace_back(offset, &node);
      offset += view(node.text).size();
    }
  }
  EmitResult r = emit_run(state, leaves, pending, source);
  // Images at the end have no text after them to confirm the selection, so they follow what came
  // before. The check on source keeps a paragraph of images alone from being written when nothing
  // is selected.
  if (continuation && !r.written && !source.empty())
    push_pending(pending, source);
  return std::move(source).finish();
}

// Works on a const paragraph because the selection lives behind the shared states and not in the
// paragraph's own fields.
void Paragraph::clear_selection() const {
  for (const auto& node : inline_nodes) {
    node.selected->set(false);
    clear_state(node.state);
  }
  clear_state(state);
}

// Writes the whole paragraph whatever the selection, ending with the blank line that separates
// Markdown blocks.
std::string Paragraph::to_markdown() const {
  MarkdownSource source;
  for (const auto& node : inline_nodes) {
    if (node.custom) {
      source.push_object(node);
    } else if (node.image) {
      source.push_text(view(node.text), node.marks, 0, view(node.text).size());
      source.push_marked(image_markdown(*node.image), TextMark{});
    } else {
      source.push_text(view(node.text), node.marks, 0, view(node.text).size());
    }
  }
  return std::move(source).finish() + "\n\n";
}

// ---- CodeBlock

CodeBlock::CodeBlock(SharedString code, std::optional<SharedString> lang, std::optional<Span> span_)
    : span(span_), language(std::move(lang)) {
  // A null code string is replaced by the shared empty one, so the state starts with a real
  // string.
  state->with([&](InlineState& st) { st.set_text(code ? std::move(code) : empty_shared()); });
}

std::string CodeBlock::code() const {
  return state->with([](const InlineState& st) { return std::string(view(st.text)); });
}

std::optional<std::string> CodeBlock::lang() const {
  if (!language)
    return std::nullopt;
  return std::string(view(*language));
}

std::string CodeBlock::selected_text() const {
  return selected_slice(state).value_or(std::string());
}

// ---- BlockNode

std::string BlockNode::children_text(const std::vector<BlockNode>& blocks, TextKind kind) {
  std::string out;
  for (const auto& block : blocks)
    out += block.text_by_kind(kind);
  return out;
}

// Blocks with content end their text with a line feed, which lets children_text join them without
// a separator. Containers such as Root add one more when not empty: a root holding the paragraph
// "a" gives "a" and two line feeds as Plain.
std::string BlockNode::text_by_kind(TextKind kind) const {
  auto paragraph_text = [kind](const Paragraph& p) {
    std::string s = kind == TextKind::Plain      ? p.text()
                    : kind == TextKind::Selected ? p.selected_text()
                                                 : p.selected_source();
    add_line_if_non_empty(s);
    return s;
  };
  return std::visit(Overloaded{
                        [&](const Root& b) {
                          std::string s = children_text(b.blocks, kind);
                          add_line_if_non_empty(s);
                          return s;
                        },
                        [&](const Paragraph& p) { return paragraph_text(p); },
                        [&](const Heading& h) {
                          if (kind != TextKind::SelectedSource)
                            return paragraph_text(h.paragraph);
                          std::string src = h.paragraph.selected_source();
                          // Without this test an unselected heading would leave bare # signs in
                          // the copied source. A level 2 heading with "Hi" selected gives "## Hi"
                          // and a line feed.
                          if (src.empty())
                            return src;
                          return std::string(h.level, '#') + " " + src + "\n";
                        },
                        [&](const Blockquote& b) {
                          if (kind == TextKind::SelectedSource)
                            return blockquote_source(b.blocks);
                          std::string s = children_text(b.blocks, kind);
                          add_line_if_non_empty(s);
                          return s;
                        },
                        [&](const List& l) {
                          if (kind == TextKind::SelectedSource)
                            return list_selected_source(l.items, l.ordered, l.start, "");
                          return children_text(l.items, kind);
                        },
                        [&](const ListItem& i) { return children_text(i.blocks, kind); },
                        [&](const CodeBlock& c) {
                          if (kind == TextKind::Plain) {
                            std::string s = c.code();
                            add_line_if_non_empty(s);
                            return s;
                          }
                          std::string sel = c.selected_text();
                          if (kind == TextKind::Selected || sel.empty()) {
                            add_line_if_non_empty(sel);
                            return sel;
                          }
                          // The closing fence brings its own line feed, so those at the end of the
                          // selection are dropped to avoid blank lines before it.
                          strip_trailing_line_feeds(sel);
                          return "```" + c.lang().value_or("") + "\n" + sel + "\n```\n";
                        },
                        [&](const Custom& c) {
                          if (kind != TextKind::Plain)
                            return std::string();
                          std::string s(view(c.node.text));
                          add_line_if_non_empty(s);
                          return s;
                        },
                        [&](const Table& t) {
                          return kind == TextKind::SelectedSource ? table_selected_source(t)
                                                                  : table_text(t, kind);
                        },
                        [](const auto&) { return std::string(); },
                    },
                    value);
}

bool BlockNode::has_selection() const {
  auto any = [](const std::vector<BlockNode>& blocks) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [](const BlockNode& b) { return b.has_selection(); });
  };
  return std::visit(Overloaded{
                        [&](const Root& b) { return any(b.blocks); },
                        [&](const Blockquote& b) { return any(b.blocks); },
                        [&](const List& l) { return any(l.items); },
                        [&](const ListItem& i) { return any(i.blocks); },
                        [](const Paragraph& p) { return p.has_selection(); },
                        [](const Heading& h) { return h.paragraph.has_selection(); },
                        [](const CodeBlock& c) { return holds_selection(c.state); },
                        [](const Table& t) {
                          for (const auto& row : t.rows)
                            for (const auto& cell : row.cells)
                              if (cell.paragraph.has_selection())
                                return true;
                          return false;
                        },
                        [](const auto&) { return false; },
                    },
                    value);
}

void BlockNode::clear_selection() const {
  auto all = [](const std::vector<BlockNode>& blocks) {
    for (const auto& b : blocks)
      b.clear_selection();
  };
  std::visit(Overloaded{
                 [&](const Root& b) { all(b.blocks); },
                 [&](const Blockquote& b) { all(b.blocks); },
                 [&](const List& l) { all(l.items); },
                 [&](const ListItem& i) { all(i.blocks); },
                 [](const Paragraph& p) { p.clear_selection(); },
                 [](const Heading& h) { h.paragraph.clear_selection(); },
                 [](const CodeBlock& c) { clear_state(c.state); },
                 [](const Table& t) {
                   for (const auto& row : t.rows)
                     for (const auto& cell : row.cells)
                       cell.paragraph.clear_selection();
                 },
                 [](const auto&) {},
             },
             value);
}

// Peels off roots holding a single block, however deeply nested: a root around a root around a
// paragraph becomes the paragraph. Empty roots, roots with several blocks and other containers
// stay as they are.
BlockNode BlockNode::compact() && {
  if (auto* root = std::get_if<Root>(&value); root && root->blocks.size() == 1) {
    // The child is moved out into a local first, since it lives inside the value being taken
    // apart.
    BlockNode only = std::move(root->blocks.front());
    return std::move(only).compact();
  }
  return std::move(*this);
}

// A custom block keeps its range in its node, and Unknown has none. The generic lambda reads a
// span field, so a new block type must have one of the same type or get its own lambda.
std::optional<Span> BlockNode::span() const {
  return std::visit(Overloaded{
                        [](const Paragraph& p) { return p.span; },
                        [](const CodeBlock& c) { return c.span; },
                        [](const Table& t) { return t.span; },
                        [](const Custom& c) { return c.node.source_range; },
                        [](const Unknown&) { return std::optional<Span>(); },
                        [](const auto& b) { return b.span; },
                    },
                    value);
}

// A later definition of the same label replaces the earlier one. The key is the exact label text,
// which is how references are looked up when links are resolved for rendering.
void NodeContext::add_ref(SharedString label, LinkMark link) {
  links.insert_or_assign(std::string(view(label)), std::move(link));
}

// ---- Lists

std::string list_selected_source(const std::vector<BlockNode>& items, bool ordered,
                                 std::optional<uint32_t> start, std::string_view indent) {
  std::string out;
  // Counting in 64 bits keeps the sum from wrapping before it is capped at the 32-bit maximum. A
  // list starting at 4294967295 therefore repeats that number for its second item.
  uint64_t first = start.value_or(1);
  uint64_t index = 0;
  for (const auto& block : items) {
    const auto* item = std::get_if<ListItem>(&block.value);
    if (!item)
      continue;
    uint64_t number = std::min<uint64_t>(first + index, std::numeric_limits<uint32_t>::max());
    // Counted before unselected items are skipped, so numbers match the document: with start 3 and
    // just the second item selected, the marker is "4. ".
    ++index;
    std::string marker = ordered ? std::to_string(number) + ". " : "- ";
    std::string check = !item->checked ? "" : *item->checked ? "[x] " : "[ ] ";
    // Children line up under the text after the marker, four spaces for "10. " and two for "- ".
    // The check box is not counted.
    std::string child_indent = std::string(indent) + std::string(marker.size(), ' ');
    std::string content, nested;
    for (const auto& child : item->blocks) {
      // Nested lists are collected apart and follow the item's other content, because they already
      // come with their full indentation.
      if (const auto* list = std::get_if<List>(&child.value))
        nested += list_selected_source(list->items, list->ordered, list->start, child_indent);
      else
        content += child.text_by_kind(TextKind::SelectedSource);
    }
    strip_trailing_line_feeds(content);
    if (content.empty()) {
      if (nested.empty())
        continue;
      // Just a nested list is selected, yet the item's own line is needed to hang it on. The check
      // box loses its trailing space as no text follows.
      std::string_view bare = check;
      while (!bare.empty() && bare.back() == ' ')
        bare.remove_suffix(1);
      out += std::string(indent) + marker + std::string(bare) + "\n" + nested;
      continue;
    }
    bool first_line = true;
    for (auto line : keel::text::lines(content)) {
      out += first_line ? std::string(indent) + marker + check : child_indent;
      out += line;
      out += '\n';
      first_line = false;
    }
    out += nested;
  }
  return out;
}

// ---- Markdown source

std::string image_markdown(const ImageNode& image) {
  std::string out =
      "![" + std::string(image.alt ? view(*image.alt) : "") + "](" + std::string(view(image.url));
  if (image.title)
    out += " \"" + std::string(view(*image.title)) + "\"";
  return out + ")";
}

// Splits the mark into entries of one attribute, from link as the outermost to code as the
// innermost. write_runs settles ties by this order, so "x" in bold, italic and code becomes
// ***`x`***. Code has to stay innermost, since markers inside backticks would be shown as text.
void MarkdownSource::push_marked(std::string_view text, const TextMark& mark) {
  // An empty run would leave markers with nothing between them.
  if (text.empty())
    return;
  Run run{std::string(text), {}};
  auto single = [&](auto set) {
    TextMark m;
    set(m);
    run.marks.push_back(std::move(m));
  };
  if (mark.link)
    single([&](TextMark& m) { m.link = mark.link; });
  if (mark.highlight)
    single([&](TextMark& m) { m.highlight = mark.highlight; });
  if (mark.underline)
    single([](TextMark& m) { m.underline = true; });
  if (mark.strikethrough)
    single([](TextMark& m) { m.strikethrough = true; });
  if (mark.bold)
    single([](TextMark& m) { m.bold = true; });
  if (mark.italic)
    single([](TextMark& m) { m.italic = true; });
  if (mark.code)
    single([](TextMark& m) { m.code = true; });
  runs_.push_back(std::move(run));
}

// Cuts the text wherever a mark starts or ends inside the range. For "abcd" with bold 0..3 and the
// range 1..4, the cuts are 1, 3 and 4, giving a bold "bc" and a plain "d".
void MarkdownSource::push_text(std::string_view text, const std::vector<MarkRange>& marks,
                               size_t start, size_t end) {
  start = std::min(start, text.size());
  end = std::min(end, text.size());
  if (start >= end)
    return;
  std::vector<size_t> cuts{start, end};
  for (const auto& [range, mark] : marks)
    for (size_t p : {range.start, range.end})
      if (p > start && p < end)
        cuts.push_back(p);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    size_t a = cuts[i], b = cuts[i + 1];
    // No mark boundary lies inside a piece, so a mark either covers it fully or does not apply to
    // it.
    TextMark m = combine(marks, [&](const ByteRange& r) { return r.start <= a && r.end >= b; });
    push_marked(text.substr(a, b - a), m);
  }
}

// The object is one unit, so its marks apply whatever their ranges. Calling this for a node
// without a custom part ends the program.
void MarkdownSource::push_object(const InlineNode& node) {
  if (!node.custom) {
    std::fputs("plume_base: push_object was given a node without a custom node\n", stderr);
    std::abort();
  }
  push_marked(node.custom->to_markdown(),
              combine(node.marks, [](const ByteRange&) { return true; }));
}

// Callable on an rvalue only, because write_runs removes the marks from the runs as it goes and a
// second call would lose them.
std::string MarkdownSource::finish() && {
  std::string out;
  write_runs(runs_, 0, runs_.size(), out);
  return out;
}

// Writes the part of the run selected in leaf_state. A missing or empty selection returns the
// default result and leaves pending to the caller.
EmitResult emit_run(const SharedInlineState& leaf_state, const std::vector<Leaf>& leaves,
                    std::vector<std::string>& pending, MarkdownSource& source) {
  return leaf_state->with([&](const InlineState& st) {
    EmitResult r;
    if (!st.selection || st.selection->start >= st.selection->end)
      return r;
    size_t s = st.selection->start, e = st.selection->end;
    for (const auto& [m, node] : leaves) {
      std::string_view text = view(node->text);
      // Overlap of the selection with this leaf, in offsets of the run. With 2..6 selected and a
      // leaf of 5 bytes at 4, lo and hi are 4 and 6, so bytes 0..2 of the leaf are pushed.
      size_t lo = std::max(s, m), hi = std::min(e, m + text.size());
      if (lo >= hi)
        continue;
      // Done once, before the first written piece. Held images stand right before this run, so
      // they belong to the selection only if it begins at byte 0; otherwise they are dropped.
      if (!r.written) {
        if (s == 0)
          push_pending(pending, source);
        pending.clear();
      }
      source.push_text(text, node->marks, lo - m, hi - m);
      r.written = true;
    }
    r.starts_at_start = s == 0;
    // Measured against the state's own text, so it can be true even when no leaf was written. That
    // is why callers test written as well.
    r.reaches_end = e >= view(st.text).size();
    return r;
  });
}

} // namespace plume_base::text::node
