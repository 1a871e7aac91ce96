// The rich text view's side of the window-wide text selection: the view's participant, its
// callbacks and events, its registration each frame, and the two endpoints kept as block
// indices, so that a selection whose ends lie in blocks scrolled out of sight still copies; and
// the word rule of a double click inside the view's text.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text_selection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace plume_base::text::state {
class TextViewState;
} // namespace plume_base::text::state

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

// The endpoints as the view's participant last heard them; written only by selection events
// and the clear callback, never while a write is under way.
class SharedBlockSelection {
public:
  const VirtualBlockSelection& read() const { return selection_; }
  // Runs `f` on the selection; a write begun inside another stops the program.
  template <class F> void write(F f) {
    begin_write();
    f(selection_);
    writing_ = false;
  }

private:
  void begin_write();
  VirtualBlockSelection selection_;
  bool writing_ = false;
};

// Held by the view state: the participant it takes part in the window selection through, and
// what the view's painting elements hand the selection each frame.
class TextViewSelectionAdapter {
public:
  TextViewSelectionAdapter(uifw::WeakEntity<state::TextViewState> view, uifw::App& cx);

  // Registers the view with its window's selection for this frame: `hitbox` over the element,
  // `content` the bounds recorded at prepaint, `order` its place in paint order.
  void register_participant(uifw::Hitbox hitbox, text_selection::PixelRect content, uint64_t order,
                            bool scrollable, text_selection::PixelPoint scroll_offset,
                            uifw::Window& window, uifw::App& cx) const;

  const text_selection::TextSelectionHandle& participant() const { return participant_; }
  const VirtualBlockSelection& selection() const { return shared_->read(); }

  // The view state's generation last accepted by the prepaint check.
  std::optional<uint64_t> seen_generation;
  // This frame's text rectangles and hit-test runs, pushed by the elements painting the text.
  std::vector<text_selection::PixelRect> rects;
  std::vector<text_selection::TextSelectionRun> runs;

private:
  text_selection::TextSelectionHandle participant_;
  std::shared_ptr<SharedBlockSelection> shared_;
  uifw::Subscription subscription_;
};

} // namespace plume_base::text::selection_adapter

namespace plume_base::text::selection {

enum class CharType : uint8_t { Word = 0, Whitespace = 1, Newline = 2, Other = 3 };
CharType char_type(char32_t c);

// The word (or run of blanks, or single other character) at `offset` of `text`, at most 128
// characters on either side of the one hit; none for an empty text.
std::optional<ByteRange> word_range_at(std::string_view text, size_t offset);

} // namespace plume_base::text::selection
