#include "plume_base/text/document.h"

#include "plume_base/utf8.h"

#include <algorithm>

namespace plume_base::text::document {

using node::BlockNode;
using node::TextKind;

BlockList::BlockList(Blocks blocks)
    : BlockList(std::make_shared<const Blocks>(std::move(blocks))) {}

BlockList::BlockList(std::shared_ptr<const Blocks> blocks) {
  if (blocks && !blocks->empty())
    push(Run{blocks, blocks->size()});
}

const node::BlockNode& BlockList::operator[](size_t i) const {
  const size_t run =
      static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
  return (*runs_[run].blocks)[i - (run == 0 ? 0 : ends_[run - 1])];
}

void BlockList::push(Run run) {
  if (run.count == 0)
    return;
  runs_.push_back(std::move(run));
  ends_.push_back(size() + runs_.back().count);
  // A run no bigger than twice the one after it takes that one in: runs shrink geometrically
  // towards the end, so there are few of them, and each block is copied a few times over the
  // life of a streamed document rather than on every append.
  while (runs_.size() >= 2 && runs_[runs_.size() - 2].count <= 2 * runs_.back().count) {
    const Run& a = runs_[runs_.size() - 2];
    const Run& b = runs_.back();
    Blocks merged;
    merged.reserve(a.count + b.count);
    merged.insert(merged.end(), a.blocks->begin(),
                  a.blocks->begin() + static_cast<ptrdiff_t>(a.count));
    merged.insert(merged.end(), b.blocks->begin(),
                  b.blocks->begin() + static_cast<ptrdiff_t>(b.count));
    const size_t count = merged.size();
    const size_t end = ends_.back();
    runs_.pop_back();
    ends_.pop_back();
    runs_.back() = Run{std::make_shared<const Blocks>(std::move(merged)), count};
    ends_.back() = end;
  }
}

BlockList BlockList::grown(const BlockList& base, size_t keep, Blocks more) {
  BlockList out;
  keep = std::min(keep, base.size());
  size_t start = 0;
  for (size_t r = 0; r < base.runs_.size() && start < keep; ++r) {
    const Run& run = base.runs_[r];
    out.runs_.push_back(Run{run.blocks, std::min(run.count, keep - start)});
    start += out.runs_.back().count;
    out.ends_.push_back(start);
  }
  const size_t count = more.size();
  out.push(Run{std::make_shared<const Blocks>(std::move(more)), count});
  return out;
}

size_t BlockList::shared_prefix(const BlockList& a, const BlockList& b) {
  size_t shared = 0;
  for (size_t r = 0; r < a.runs_.size() && r < b.runs_.size(); ++r) {
    const Run& x = a.runs_[r];
    const Run& y = b.runs_[r];
    if (x.blocks != y.blocks)
      break;
    shared += std::min(x.count, y.count);
    if (x.count != y.count)
      break;
  }
  return shared;
}

std::string ParsedDocument::text() const {
  std::string out;
  for (const auto& block : *blocks)
    out += block.text_by_kind(TextKind::Plain);
  return out;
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
