// The rich text view's side of the window-wide text selection that needs no window: the two
// endpoints kept as block indices, so that a selection whose ends lie in blocks scrolled out of
// sight still copies, and the word rule of a double click inside the view's text.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text_selection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace plume_base::text::selection_adapter {

// One end of the window selection as the view keeps it.
struct BlockEndpoint {
  std::optional<size_t> key; // the block index reported for the endpoint
  std::optional<uifw::EntityId> owner;
  text_selection::PixelPoint point{};
  std::optional<size_t> local_key; // the key, when this view owns the endpoint
  bool operator==(const BlockEndpoint&) const = default;
};

// How the window selection meets the view, and its ends.
struct VirtualBlockSelection {
  std::optional<BlockEndpoint> start;
  std::optional<BlockEndpoint> end;
  text_selection::SelectionRole relation = text_selection::SelectionRole::Within;

  // Takes what the selection published to participant `me`; none empties it.
  void update(const std::optional<text_selection::WindowSelectionSnapshot>& snapshot,
              uifw::EntityId me);
  // The inclusive block range to copy from a document of `blocks` blocks; none when the
  // endpoints do not name one.
  std::optional<std::pair<size_t, size_t>> block_range(size_t blocks) const;
};

} // namespace plume_base::text::selection_adapter

namespace plume_base::text::selection {

enum class CharType : uint8_t { Word = 0, Whitespace = 1, Newline = 2, Other = 3 };
CharType char_type(char32_t c);

// The word (or run of blanks, or single other character) at `offset` of `text`, at most 128
// characters on either side of the one hit; none for an empty text.
std::optional<ByteRange> word_range_at(std::string_view text, size_t offset);

} // namespace plume_base::text::selection
