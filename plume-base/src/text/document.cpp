#include "plume_base/text/document.h"

#include "plume_base/utf8.h"

#include <algorithm>

namespace plume_base::text::document {

using node::BlockNode;
using node::TextKind;

std::string ParsedDocument::text() const {
  return BlockNode::children_text(*blocks, TextKind::Plain);
}

namespace {

bool is_char_boundary(std::string_view s, size_t i) {
  return i == s.size() || (i < s.size() && !utf8::is_continuation(s[i]));
}

// The block's own source, when its span is usable; else its selected source.
std::string block_source(const BlockNode& block, std::string_view source) {
  auto span = block.span();
  if (span && span->start <= span->end && span->end <= source.size() &&
      is_char_boundary(source, span->start) && is_char_boundary(source, span->end))
    return std::string(source.substr(span->start, span->end - span->start));
  return block.text_by_kind(TextKind::SelectedSource);
}

} // namespace

std::string ParsedDocument::selected_text(bool as_source,
                                          std::optional<std::pair<size_t, size_t>> range) const {
  const auto& list = *blocks;
  std::vector<bool> selected(list.size());
  std::optional<size_t> first, last;
  for (size_t i = 0; i < list.size(); ++i) {
    selected[i] = list[i].has_selection();
    if (selected[i]) {
      if (!first)
        first = i;
      last = i;
    }
  }
  // A range names the blocks itself: those between its ends were most likely never rendered
  // (scrolled out of a long view) and hold no selection state, yet belong to the copy.
  if (list.empty() || (!first && !range))
    return {};
  if (range) {
    first = std::min(range->first, list.size() - 1);
    last = std::min(range->second, list.size() - 1);
  }
  std::string out;
  for (size_t i = *first; i <= *last; ++i) {
    const BlockNode& block = list[i];
    bool at_end = i == *first || i == *last;
    if (as_source) {
      std::string part = at_end && selected[i] ? block.text_by_kind(TextKind::SelectedSource)
                                               : block_source(block, view(source));
      while (!part.empty() && part.back() == '\n')
        part.pop_back();
      if (part.empty())
        continue;
      if (!out.empty())
        out += "\n\n";
      out += part;
    } else if (!range || at_end) {
      // A block without a selection of its own lies wholly inside the selection.
      out += block.text_by_kind(selected[i] ? TextKind::Selected : TextKind::Plain);
    } else {
      out += block.text_by_kind(TextKind::Plain);
    }
  }
  return out;
}

} // namespace plume_base::text::document
