/*
 * Turns a language server's packed token data into named ranges and, for a stretch of text, into
 * byte ranges with styles. Decoding runs first and leaves the tokens sorted by start; the range
 * lookup needs that order for its two binary searches and for a cheap walk over the text. It
 * converts line and column to byte offsets through one forward reader over a copy of the lines
 * involved, then asks the resolver for a style by token name.
 */
#include "plume_base/input/lsp/semantic_tokens.h"

#include <algorithm>

#include "plume_base/input/highlighting.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/utf8.h"

namespace plume_base::input::lsp::semantic_tokens {

namespace {

bool before(const protocol::Position& a, const protocol::Position& b) {
  return a.line != b.line ? a.line < b.line : a.character < b.character;
}

// Byte offsets of positions in a stretch of whole lines, read once and walked forward: tokens
// come sorted by their start, so the walk passes over each byte of the stretch about once.
class Columns {
public:
  Columns(const rope::Rope& text, uint32_t first_line, uint32_t last_line)
      : line_count_(text.line_count()), len_(text.len()), first_(first_line), line_(first_line) {
    // A start past the last line leaves the copy empty, and both lookups then answer with the
    // text's length.
    if (first_line >= line_count_) {
      base_ = len_;
      return;
    }
    base_ = text.line_start(first_line);
    const size_t last = std::min<size_t>(std::max(first_line, last_line), line_count_ - 1);
    bytes_ = text.text_in({base_, text.line_end(last)});
  }
  // The offset of the position, its column clamped to its line; the walk stays there.
  size_t seek(protocol::Position p) {
    if (p.line >= line_count_)
      return len_;
    // A position behind the walk restarts it from the first copied line, so unsorted input costs
    // time but still gives the right offset.
    if (p.line < line_ || (p.line == line_ && p.character < char_)) {
      line_ = first_;
      char_ = 0;
      byte_ = 0;
    }
    walk(line_, char_, byte_, p);
    return base_ + byte_;
  }
  // The same without moving the walk.
  size_t peek(protocol::Position p) const {
    if (p.line >= line_count_)
      return len_;
    uint32_t line = line_, c = char_;
    size_t b = byte_;
    if (p.line < line || (p.line == line && p.character < c)) {
      line = first_;
      c = 0;
      b = 0;
    }
    walk(line, c, b, p);
    return base_ + b;
  }

private:
  void walk(uint32_t& line, uint32_t& c, size_t& b, protocol::Position p) const {
    while (line < p.line && b < bytes_.size()) {
      const size_t nl = bytes_.find('\n', b);
      b = nl == std::string::npos ? bytes_.size() : nl + 1;
      ++line;
      c = 0;
    }
    while (c < p.character && b < bytes_.size() && bytes_[b] != '\n') {
      // Steps a whole UTF-8 sequence per column; the minimum keeps a sequence cut off at the end
      // from running past the copy.
      b = std::min(bytes_.size(), b + utf8::sequence_len(bytes_[b]));
      ++c;
    }
  }

  size_t line_count_, len_;
  uint32_t first_;
  size_t base_ = 0;
  std::string bytes_;
  uint32_t line_ = 0, char_ = 0;
  size_t byte_ = 0;
};

} // namespace

std::vector<SemanticToken> decode_semantic_tokens(const protocol::SemanticTokens& tokens,
                                                  const protocol::SemanticTokensLegend& legend) {
  std::vector<std::shared_ptr<const std::string>> names;
  names.reserve(legend.token_types.size());
  for (const std::string& type : legend.token_types)
    names.push_back(std::make_shared<const std::string>(type));

  std::vector<SemanticToken> out;
  const std::vector<uint32_t>& data = tokens.data;
  out.reserve(data.size() / 5);
  uint32_t line = 0, character = 0;
  // Five numbers make a token, and a trailing incomplete group is ignored. The column is relative
  // to the previous token only on the same line: 2,5,3 then 0,7,4 gives 2:5-8 and 2:12-16.
  for (size_t i = 0; i + 5 <= data.size(); i += 5) {
    const uint32_t delta_line = data[i], delta_start = data[i + 1], length = data[i + 2],
                   type = data[i + 3];
    if (delta_line != 0) {
      line += delta_line;
      character = delta_start;
    } else {
      character += delta_start;
    }
    // A type outside the legend yields no token, but its deltas are already added, since later
    // tokens count from it.
    if (type < names.size())
      out.push_back({{{line, character}, {line, character + length}}, names[type]});
  }
  auto by_start = [](const SemanticToken& a, const SemanticToken& b) {
    return before(a.range.start, b.range.start);
  };
  if (!std::is_sorted(out.begin(), out.end(), by_start))
    std::stable_sort(out.begin(), out.end(), by_start);
  return out;
}

std::vector<std::pair<ByteRange, uifw::HighlightStyle>>
tokens_for_range(const std::vector<SemanticToken>& tokens, const rope::Rope& text, ByteRange range,
                 const highlighting::HighlightStyleResolver& resolver) {
  std::vector<std::pair<ByteRange, uifw::HighlightStyle>> out;
  if (tokens.empty())
    return out;
  const protocol::Position from = rope_ext::offset_to_position(text, range.start);
  const protocol::Position to = rope_ext::offset_to_position(text, range.end);
  auto upper = std::partition_point(tokens.begin(), tokens.end(), [&](const SemanticToken& t) {
    return before(t.range.start, to);
  });
  // Starts at the beginning of the line, not at the range, because an earlier token on that line
  // may reach into it.
  auto lower = std::partition_point(tokens.begin(), upper, [&](const SemanticToken& t) {
    return t.range.start.line < from.line;
  });
  if (lower == upper)
    return out;
  Columns columns(text, lower->range.start.line, to.line);
  out.reserve(static_cast<size_t>(upper - lower));
  for (auto it = lower; it != upper; ++it) {
    const protocol::Range& r = it->range;
    const size_t start = columns.seek(r.start);
    // The end is looked up without moving the walk, so a next token starting before it needs no
    // restart. An end on another line may lie beyond the copied lines and goes through the rope.
    const size_t end = r.end.line == r.start.line ? columns.peek(r.end)
                                                  : rope_ext::position_to_offset(text, r.end);
    // Columns past the line's end clamp to the same offset, so such tokens come out empty and are
    // dropped here. Those kept are not cut to the range.
    if (start >= end || start >= range.end || end <= range.start || !it->name)
      continue;
    if (auto style = resolver.style(*it->name))
      out.emplace_back(ByteRange{start, end}, std::move(*style));
  }
  return out;
}

} // namespace plume_base::input::lsp::semantic_tokens
