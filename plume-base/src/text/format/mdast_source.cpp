/*
 * Turns raw markdown bytes into definition nodes, math nodes and footnote labels, working from one
 * table of line starts that must have been built from the same text. A definition is read by a
 * cursor that moves over label, colon, destination and optional title, and read_definitions tries
 * this at one line start after another. For quotes and list items a walker keeps a stack of open
 * containers, copies the uncovered lines without their prefixes, runs the same reader on the copy
 * and maps the points back to the source. Math extraction edits the text in place but keeps its
 * length and line endings, so the table still holds afterwards.
 */
#include "mdast_source.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace plume_base::text::format::mdast {

namespace {

// How many times `c` occurs in `s` (a search per occurrence, which scans many bytes a step).
size_t count_of(std::string_view s, char c) {
  size_t n = 0;
  for (size_t i = s.find(c); i != std::string_view::npos; i = s.find(c, i + 1))
    ++n;
  return n;
}

} // namespace

LineTable::LineTable(std::string_view text) : text_(text) {
  // Made at once rather than grown: a large piece has tens of thousands of lines.
  const size_t feeds = count_of(text, '\n');
  const size_t returns = count_of(text, '\r');
  // A CR LF pair is counted twice here, so this is an upper bound; the 1 is for the first line,
  // which exists even in empty text.
  starts_.reserve(1 + feeds + returns);
  starts_.push_back(0);
  if (returns == 0) { // the common case: line feeds only, found by search
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
      starts_.push_back(i + 1);
    return;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR directly before an LF is passed over and the LF makes the entry, so the pair ends one
    // line: "a\r\nb" gives the starts 0 and 3.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
      starts_.push_back(i + 1);
  }
}

size_t LineTable::content_end(size_t line) const {
  // Lines count from 1, so starts_[line] is already the start of the next line; the last line runs
  // to the end of the text. The loop below stops at the line's own start, which gives an empty
  // line an empty range.
  size_t e = line < starts_.size() ? starts_[line] : text_.size();
  while (e > start(line) && is_line_end(text_[e - 1]))
    --e;
  return e;
}

std::optional<size_t> LineTable::offset(int line, int column) const {
  if (line < 1 || column < 1 || static_cast<size_t>(line) > starts_.size())
    return std::nullopt;
  const size_t off = start(static_cast<size_t>(line)) + static_cast<size_t>(column) - 1;
  // The column is checked against the text and not against its line, so a column past the line's
  // end lands in a later line. The offset just past the last byte is accepted, which lets an
  // exclusive end be converted.
  if (off > text_.size())
    return std::nullopt;
  return off;
}

Point LineTable::point(size_t offset) const {
  size_t lo = 1, hi = starts_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (start(mid) <= offset)
      lo = mid;
    else
      hi = mid - 1;
  }
  return Point{lo, offset - start(lo) + 1, offset};
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Drops a backslash only before punctuation, so "a\*b" becomes "a*b" while "a\b" stays. The
    // cast is needed because ispunct is undefined for negative char values.
    if (s[i] == '\\' && i + 1 < s.size() && std::ispunct(static_cast<unsigned char>(s[i + 1])))
      ++i;
    out += s[i];
  }
  return out;
}

// A reader over [pos, end) of the text.
struct Cursor {
  std::string_view text;
  size_t pos;
  size_t end;

  bool done() const { return pos >= end; }
  // Gives a NUL at the end, so callers can compare with an expected character without testing
  // done() first.
  char peek() const { return done() ? '\0' : text[pos]; }
  void skip_spaces() {
    while (!done() && is_space(text[pos]))
      ++pos;
  }
  // Spaces with at most one line ending among them; whether any was skipped.
  bool skip_blank_with_one_line_end() {
    // A second line ending is left unread: the destination or title reader that follows then finds
    // it in place of its first character and gives up, so a blank line separates the parts.
    const size_t from = pos;
    skip_spaces();
    if (!done() && is_line_end(text[pos])) {
      pos += text.substr(pos, 2) == "\r\n" ? 2 : 1;
      skip_spaces();
    }
    return pos > from;
  }
  bool at_line_end() const { return done() || is_line_end(text[pos]); }
};

// Returns the bytes between the brackets as written, escapes included, and leaves the cursor after
// the closing bracket. An unescaped inner "[", a label of blanks alone or more than 999 bytes
// gives none. On failure the cursor may already have moved, so a caller must not go on from it.
std::optional<std::string_view> read_label(Cursor& c) {
  if (c.peek() != '[')
    return std::nullopt;
  const size_t start = ++c.pos;
  bool blank = true;
  while (!c.done() && c.pos - start <= 999) {
    const char ch = c.text[c.pos];
    if (ch == '\\' && c.pos + 1 < c.end) {
      c.pos += 2;
      blank = false;
      continue;
    }
    if (ch == '[')
      return std::nullopt;
    if (ch == ']') {
      if (blank)
        return std::nullopt;
      return c.text.substr(start, c.pos++ - start);
    }
    if (!is_space(ch) && !is_line_end(ch))
      blank = false;
    ++c.pos;
  }
  return std::nullopt;
}

// Reads either the "<...>" form, which may be empty and may hold spaces, or a bare run that ends
// at a space or control byte. The bare form must not be empty and its unescaped parentheses must
// balance: "a(b)c" is taken whole, "a(b" is refused.
std::optional<std::string_view> read_destination(Cursor& c) {
  if (c.peek() == '<') {
    const size_t start = ++c.pos;
    while (!c.done()) {
      const char ch = c.text[c.pos];
      if (ch == '\\' && c.pos + 1 < c.end) {
        c.pos += 2;
        continue;
      }
      if (ch == '>')
        return c.text.substr(start, c.pos++ - start);
      if (ch == '<' || is_line_end(ch))
        return std::nullopt;
      ++c.pos;
    }
    return std::nullopt;
  }
  const size_t start = c.pos;
  int parens = 0;
  while (!c.done()) {
    const char ch = c.text[c.pos];
    if (ch == '\\' && c.pos + 1 < c.end && !is_line_end(c.text[c.pos + 1])) {
      c.pos += 2;
      continue;
    }
    // Compared as unsigned, since the bytes of a multi-byte character are negative where char is
    // signed and would otherwise end the destination.
    if (static_cast<unsigned char>(ch) <= ' ')
      break;
    if (ch == '(')
      ++parens;
    // A closing parenthesis without a partner leaves the count at -1, which the test after the
    // loop turns into a refusal.
    if (ch == ')' && --parens < 0)
      break;
    ++c.pos;
  }
  if (c.pos == start || parens != 0)
    return std::nullopt;
  return c.text.substr(start, c.pos - start);
}

// A title in quotes ends at the same quote, one in parentheses at ")", and an unescaped "(" inside
// the latter refuses it. The result excludes the delimiters and keeps its escapes.
std::optional<std::string_view> read_title(Cursor& c) {
  const char open = c.peek();
  const char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(')
    return std::nullopt;
  const size_t start = ++c.pos;
  bool line_blank = false;
  while (!c.done()) {
    const char ch = c.text[c.pos];
    if (ch == '\\' && c.pos + 1 < c.end) {
      c.pos += 2;
      continue;
    }
    if (ch == close)
      return c.text.substr(start, c.pos++ - start);
    if (open == '(' && ch == '(')
      return std::nullopt;
    if (is_line_end(ch)) {
      if (line_blank)
        return std::nullopt; // a blank line ends the title
      line_blank = true;
    } else if (!is_space(ch)) {
      line_blank = false;
    }
    ++c.pos;
  }
  return std::nullopt;
}

// One definition starting at `pos` (a line start); the node and the end of its last line.
std::optional<Node> read_definition(std::string_view text, const LineTable& lines, size_t pos,
                                    size_t to) {
  Cursor c{text, pos, to};
  // At most three spaces of indentation are skipped; a fourth stays under the cursor, where
  // read_label wants "[", so such a line is no definition.
  for (int i = 0; i < 3 && c.peek() == ' '; ++i)
    ++c.pos;
  const size_t start = c.pos;
  const auto label = read_label(c);
  if (!label || c.peek() != ':')
    return std::nullopt;
  ++c.pos;
  c.skip_blank_with_one_line_end();
  const auto dest = read_destination(c);
  if (!dest)
    return std::nullopt;
  const size_t after_dest = c.pos;
  Node node;
  node.kind = Kind::Definition;
  set_label(node, *label);
  node.details_for_write().url = unescape(*dest);
  // Stays at the destination's end unless a title is accepted. A title needs blank space before
  // it, so an accepted one always moves the end, and equality below means "no title".
  size_t end = after_dest;
  if (c.skip_blank_with_one_line_end()) {
    if (auto title = read_title(c)) {
      c.skip_spaces();
      if (c.at_line_end()) {
        node.details_for_write().title = unescape(*title);
        end = c.pos;
      }
    }
  }
  // Without a title the rest of the destination's line must be blank. So [a]: /u "t" x is refused,
  // but when "t" x stands on the next line the definition is kept without a title and that line is
  // left for the caller.
  if (end == after_dest) {
    Cursor rest{text, after_dest, to};
    rest.skip_spaces();
    if (!rest.at_line_end())
      return std::nullopt;
  }
  node.position = Position{lines.point(start), lines.point(end)};
  return node;
}

} // namespace

Nodes read_definitions(std::string_view text, const LineTable& lines, size_t from, size_t to) {
  Nodes out;
  to = std::min(to, text.size());
  size_t pos = from;
  size_t line = lines.point(from).line; // then counted, not searched
  while (pos < to) {
    auto def = read_definition(text, lines, pos, to);
    // A definition may span several lines, so the next attempt starts after its last one; a line
    // that is none advances by one.
    const size_t next_line = (def ? def->position->end.line : line) + 1;
    if (def)
      out.push_back(std::move(*def));
    // start() does not check its argument, so the loop has to stop before asking for a line past
    // the table.
    if (next_line > lines.lines())
      break;
    line = next_line;
    pos = lines.start(line);
  }
  return out;
}

namespace {

// A container around the lines being read: a block quote, or a list item with the columns its
// content is indented by past its parent's content.
struct Frame {
  const Node* node;
  size_t indent = 0;
};

// Walks the tree depth first with frames_ holding the quotes and items open around the current
// node, outermost first. A list adds no frame, since only its items have a prefix.
class ContainerReader {
public:
  ContainerReader(std::string_view text, const LineTable& lines) : text_(text), lines_(lines) {}

  void visit(Node& parent) {
    for (auto& c : parent.children) {
      if (!c.position)
        continue;
      if (c.kind == Kind::List) {
        visit(c);
      } else if (c.kind == Kind::Blockquote || c.kind == Kind::ListItem) {
        Frame frame{&c};
        if (c.kind == Kind::ListItem) {
          const size_t line = c.position->start.line;
          // Measured before the item's own frame is pushed, so it is the parent's content start.
          // In "> - a" that is 2 and the item's content starts at 4, which makes the indent 2.
          const size_t parent_start = content_start(line, lines_.content_end(line));
          const size_t content = item_content(c.position->start.offset, line).second;
          frame.indent = content > parent_start ? content - parent_start : 0;
        }
        frames_.push_back(frame);
        // Runs with the container's own frame open, because its prefix has to come off too, and
        // before the children are visited, because it replaces the child list the nested visit
        // iterates.
        read_gaps(c);
        visit(c);
        frames_.pop_back();
      }
    }
  }

private:
  // Where the content of `line` starts inside the open containers; a lazy line (one that
  // lacks a container's prefix) from its first non-blank byte.
  size_t content_start(size_t line, size_t end) const {
    // Each frame moves the position past its own prefix. For an item begun by "> - a", the later
    // line ">   [x]: /u" gives 2 after the quote and 4 after the item's two columns, where the
    // label begins.
    size_t pos = lines_.start(line);
    for (const Frame& f : frames_) {
      if (f.node->kind == Kind::Blockquote) {
        size_t p = pos;
        for (int i = 0; i < 3 && p < end && text_[p] == ' '; ++i)
          ++p;
        if (p >= end || text_[p] != '>')
          return skip_blank(pos, end);
        pos = p + 1;
        if (pos < end && (text_[pos] == ' ' || text_[pos] == '\t'))
          ++pos;
      } else if (line == f.node->position->start.line) {
        pos = item_content(f.node->position->start.offset, line).first;
      } else {
        size_t p = pos, columns = 0;
        while (p < end && columns < f.indent && (text_[p] == ' ' || text_[p] == '\t')) {
          // A tab reaches the next multiple of four columns, counted from where this frame's part
          // of the line starts: at column 1 it adds 3.
          columns += text_[p] == '\t' ? 4 - columns % 4 : 1;
          ++p;
        }
        // A line that ends before the full indentation is blank and not lazy, so it falls through
        // to the next frame.
        if (columns < f.indent && p < end)
          return skip_blank(pos, end);
        pos = p;
      }
    }
    return pos;
  }

  size_t skip_blank(size_t pos, size_t end) const {
    while (pos < end && (text_[pos] == ' ' || text_[pos] == '\t'))
      ++pos;
    return pos;
  }

  // The start of an item's content on its marker's line, and the offset its later lines are
  // indented to: after the marker and up to four spaces; one space when more follow (the
  // content is indented code) or none (the content starts on a later line).
  std::pair<size_t, size_t> item_content(size_t marker, size_t line) const {
    // "- a" gives 2 for both values. A lone "-" gives the line's end, 1, and 2, the column its
    // later lines are indented to. A number may have up to nine digits, so "10. x" gives 4.
    const size_t end = lines_.content_end(line);
    size_t p = marker;
    if (p < end && (text_[p] == '-' || text_[p] == '+' || text_[p] == '*')) {
      ++p;
    } else {
      while (p < end && p - marker < 9 && text_[p] >= '0' && text_[p] <= '9')
        ++p;
      if (p < end && (text_[p] == '.' || text_[p] == ')'))
        ++p;
    }
    const size_t after = skip_blank(p, end);
    if (after == end)
      return {end, p + 1};
    if (after - p > 4)
      return {p + 1, p + 1};
    return {after, after};
  }

  // The definitions in the runs of the container's lines that no child touches.
  void read_gaps(Node& container) {
    Nodes found(container.children.get_allocator());
    size_t line = container.position->start.line;
    for (const auto& c : container.children) {
      if (!c.position)
        continue;
      read_lines(line, c.position->start.line, found);
      // The maximum keeps the position from moving back when a child ends on a line already
      // passed.
      line = std::max(line, c.position->end.line + 1);
    }
    read_lines(line, container.position->end.line + 1, found);
    merge_by_source(container.children, std::move(found));
  }

  // Lines [from, to) with the container prefixes taken off, read as one stretch.
  void read_lines(size_t from, size_t to, Nodes& found) const {
    to = std::min(to, lines_.lines() + 1);
    if (from >= to)
      return;
    std::string stripped;
    std::vector<size_t> sources; // where each stripped line starts in the text
    for (size_t l = from; l < to; ++l) {
      const size_t end = lines_.content_end(l);
      const size_t s = std::min(content_start(l, end), end);
      const size_t next = l < lines_.lines() ? lines_.start(l + 1) : text_.size();
      sources.push_back(s);
      // The line ending is copied along with the content, so line n of the copy is line n of the
      // range and sources can be indexed by line.
      stripped.append(text_.substr(s, next - s));
    }
    const LineTable stripped_lines(stripped);
    const auto source_point = [&](const Point& p) {
      // A copy that ends with a line ending has one more, empty line that has no entry in sources;
      // a point there is counted from the last real line.
      const size_t line = std::min(p.line, sources.size());
      return lines_.point(sources[line - 1] + (p.offset - stripped_lines.start(line)));
    };
    for (auto& d : read_definitions(stripped, stripped_lines, 0, stripped.size())) {
      d.position = Position{source_point(d.position->start), source_point(d.position->end)};
      found.push_back(std::move(d));
    }
  }

  std::string_view text_;
  const LineTable& lines_;
  std::vector<Frame> frames_;
};

} // namespace

void merge_by_source(Nodes& children, Nodes found) {
  if (found.empty())
    return;
  Nodes merged(children.get_allocator());
  merged.reserve(children.size() + found.size());
  size_t i = 0;
  for (auto& c : children) {
    // The comparison is strict, so a child comes before a found node with the same start. A child
    // without a position holds found nodes back until the next child that has one.
    while (i < found.size() && c.position && found[i].position &&
           found[i].position->start.offset < c.position->start.offset)
      merged.push_back(std::move(found[i++]));
    merged.push_back(std::move(c));
  }
  for (; i < found.size(); ++i)
    merged.push_back(std::move(found[i]));
  children = std::move(merged);
}

void recover_container_definitions(Node& root, std::string_view text, const LineTable& lines) {
  ContainerReader(text, lines).visit(root);
}

namespace {

// The fence of a fenced code line: its character and length; none for another line.
std::optional<std::pair<char, size_t>> code_fence(std::string_view line) {
  size_t i = 0;
  while (i < 3 && i < line.size() && line[i] == ' ')
    ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~'))
    return std::nullopt;
  const char ch = line[i];
  size_t n = 0;
  while (i + n < line.size() && line[i + n] == ch)
    ++n;
  if (n < 3)
    return std::nullopt;
  return std::pair{ch, n};
}

bool is_math_fence(std::string_view line, bool closing) {
  // The dollars must be the line's first bytes. An opening line may carry other text without a
  // "$", so "$$x$$" opens nothing; a closing line may have only blanks after them. A bare "$$"
  // passes as either.
  if (line.substr(0, 2) != "$$")
    return false;
  const std::string_view rest = line.substr(2);
  if (closing)
    return rest.find_first_not_of(" \t") == std::string_view::npos;
  return rest.find('$') == std::string_view::npos;
}

} // namespace

Nodes take_flow_math(std::string& text, const LineTable& lines) {
  Nodes out;
  char fence = 0; // the open code fence's character and length
  size_t fence_len = 0;
  const auto line_text = [&](size_t l) {
    return std::string_view(text).substr(lines.start(l), lines.content_end(l) - lines.start(l));
  };
  for (size_t l = 1; l <= lines.lines(); ++l) {
    const std::string_view line = line_text(l);
    const auto f = code_fence(line);
    if (fence != 0) {
      // Closed by a run of the same character at least as long as the opening one, with no other
      // text on the line; until then no line is looked at for math.
      if (f && f->first == fence && f->second >= fence_len &&
          line.find_first_not_of(" \t`~") == std::string_view::npos)
        fence = 0;
      continue;
    }
    if (f) {
      fence = f->first;
      fence_len = f->second;
      continue;
    }
    // Only after a blank line and with a closing fence: a "$$" line that closes math of a
    // container this scan does not see must not swallow what follows.
    const bool after_blank =
        l == 1 || line_text(l - 1).find_first_not_of(" \t") == std::string_view::npos;
    // The previous line is read from the text as already edited, so the blanked closing line of
    // one block counts as blank and a second block may follow it directly.
    if (!after_blank || !is_math_fence(line, false))
      continue;
    size_t close = l + 1;
    while (close <= lines.lines() && !is_math_fence(line_text(close), true))
      ++close;
    if (close > lines.lines())
      continue;
    const size_t last = close;
    Node node;
    node.kind = Kind::Math;
    // The value is the lines between the fences joined by a single LF whatever their endings were,
    // and it must be gathered before the bytes are blanked below. Two adjacent fence lines give an
    // empty value.
    for (size_t k = l + 1; k < close && k <= lines.lines(); ++k) {
      if (k > l + 1)
        node.value += '\n';
      node.value += line_text(k);
    }
    const size_t begin = lines.start(l), end = lines.content_end(last);
    node.position = Position{lines.point(begin), lines.point(end)};
    for (size_t i = begin; i < end; ++i)
      if (!is_line_end(text[i]))
        text[i] = ' ';
    out.push_back(std::move(node));
    // The loop's own increment then moves past the closing line, which would otherwise be tested
    // as an opening one.
    l = last;
  }
  return out;
}

std::vector<std::string> footnote_labels(std::string_view text, const LineTable& lines) {
  std::vector<std::string> out;
  for (size_t l = 1; l <= lines.lines(); ++l) {
    std::string_view line = text.substr(lines.start(l), lines.content_end(l) - lines.start(l));
    // Up to three leading spaces are allowed. A label that is empty or contains a blank or bracket
    // is passed over; "[^a]: x" yields "a". Repeated labels are all returned, in line order.
    const size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos || i > 3 || line.substr(i, 2) != "[^")
      continue;
    const size_t close = line.find("]:", i + 2);
    if (close == std::string_view::npos || close == i + 2)
      continue;
    const std::string_view label = line.substr(i + 2, close - i - 2);
    if (label.find_first_of(" \t[]") == std::string_view::npos)
      out.emplace_back(label);
  }
  return out;
}

} // namespace plume_base::text::format::mdast
