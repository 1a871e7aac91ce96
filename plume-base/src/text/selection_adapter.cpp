#include "plume_base/text/selection_adapter.h"

#include "plume_base/utf8.h"

#include <algorithm>

namespace plume_base::text::selection_adapter {

namespace {

using text_selection::SelectionRole;

BlockEndpoint endpoint(std::optional<uint64_t> key, std::optional<uifw::EntityId> owner,
                       text_selection::PixelPoint point, uifw::EntityId me) {
  BlockEndpoint e;
  if (key)
    e.key = static_cast<size_t>(*key);
  e.owner = owner;
  e.point = point;
  if (owner == me)
    e.local_key = e.key;
  return e;
}

void replace_if_moved(std::optional<BlockEndpoint>& stored, BlockEndpoint fresh) {
  if (!stored || stored->key != fresh.key || stored->owner != fresh.owner ||
      !(stored->point == fresh.point))
    stored = std::move(fresh);
}

} // namespace

void VirtualBlockSelection::update(
    const std::optional<text_selection::WindowSelectionSnapshot>& snapshot, uifw::EntityId me) {
  if (!snapshot) {
    *this = {};
    return;
  }
  relation = snapshot->role;
  replace_if_moved(start, endpoint(snapshot->anchor_key, snapshot->anchor_participant,
                                   snapshot->anchor_window, me));
  replace_if_moved(
      end, endpoint(snapshot->focus_key, snapshot->focus_participant, snapshot->focus_window, me));
}

std::optional<std::pair<size_t, size_t>> VirtualBlockSelection::block_range(size_t blocks) const {
  if (!start || !end)
    return std::nullopt;
  const size_t last = blocks == 0 ? 0 : blocks - 1;
  const auto either = start->local_key ? start->local_key : end->local_key;
  switch (relation) {
  case SelectionRole::Within:
    if (!start->local_key || !end->local_key)
      return std::nullopt;
    return std::pair{std::min(*start->local_key, *end->local_key),
                     std::max(*start->local_key, *end->local_key)};
  case SelectionRole::EndsHere:
    if (!either)
      return std::nullopt;
    return std::pair{size_t{0}, *either};
  case SelectionRole::StartsHere:
    if (!either)
      return std::nullopt;
    return std::pair{*either, last};
  default:
    return std::pair{size_t{0}, last};
  }
}

} // namespace plume_base::text::selection_adapter

namespace plume_base::text::selection {

namespace {
constexpr size_t kMaxSide = 128;
}

CharType char_type(char32_t c) {
  if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= 0xC0 && c <= 0xFF) || (c >= 0x100 && c <= 0x24F) || (c >= 0x300 && c <= 0x36F) ||
      (c >= 0x400 && c <= 0x4FF) || (c >= 0x1E00 && c <= 0x1EFF))
    return CharType::Word;
  if (c == '\n' || c == '\r')
    return CharType::Newline;
  if (c == '\t' || c == 0x0B || c == 0x0C || c == ' ' || c == 0x1680 || c == 0x3000 || c == 0x85 ||
      c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
      c == 0x205F)
    return CharType::Whitespace;
  return CharType::Other;
}

std::optional<ByteRange> word_range_at(std::string_view text, size_t offset) {
  if (text.empty())
    return std::nullopt;
  size_t at = offset >= text.size() ? utf8::previous_start(text, text.size()) : offset;
  while (at > 0 && utf8::is_continuation(text[at]))
    --at;
  const CharType kind = char_type(utf8::decode(text, at));
  size_t start = at;
  size_t end = at + utf8::sequence_len(text[at]);
  if (kind == CharType::Word || kind == CharType::Whitespace) {
    for (size_t n = 0; n < kMaxSide && start > 0; ++n) {
      const size_t prev = utf8::previous_start(text, start);
      if (char_type(utf8::decode(text, prev)) != kind)
        break;
      start = prev;
    }
    for (size_t n = 0; n < kMaxSide && end < text.size(); ++n) {
      if (char_type(utf8::decode(text, end)) != kind)
        break;
      end += utf8::sequence_len(text[end]);
    }
  }
  return ByteRange{start, end};
}

} // namespace plume_base::text::selection
