// Streaming fade-in: text appended at the end of a view fades in instead of appearing at once.
// The tracker compares the document before and after each applied parse, records which bytes of
// which text leaf are new and when their fade starts, and turns the running fades into the fade
// amounts of one frame. The leaf keys defined here also anchor range highlights and reveals.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/motion.h"
#include "plume_base/text/document.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plume_base::text::stream_fade {

using motion::Duration;
using Instant = std::chrono::steady_clock::time_point;

// (source start of the leaf's block, 0 or the 1-based cell number over a whole table). A
// paragraph that grows keeps its source start, so what is anchored to it survives re-parses.
struct TextLeafKey {
  size_t source_start = 0;
  size_t ordinal = 0;
  auto operator<=>(const TextLeafKey&) const = default;
};

// The text of one leaf: the inline content of a paragraph, heading or table cell, or the code
// of a code block. `boundaries` are the offsets where an inline node's text starts.
struct TextLeaf {
  std::string text;
  std::vector<size_t> boundaries;

  // Leading bytes of `a` equal in `b`, cut back to a character boundary of `a` unless all of
  // `a` matches.
  static size_t common_prefix_len(const TextLeaf& a, const TextLeaf& b);
};

using KeyedLeaf = std::pair<TextLeafKey, TextLeaf>;

// Appends the leaves of `block` and of the blocks inside it; blocks without a source range give
// none.
void text_leaves(const node::BlockNode& block, std::vector<KeyedLeaf>& out);

struct TextViewMotion {
  motion::Easing stream_fade_easing = motion::Easing::ease_out();
  Duration stream_fade_duration{}; // zero: no fading
  Duration stream_fade_stagger{};  // between units of one appended piece; zero: one unit

  TextViewMotion with_stream_fade_easing(motion::Easing easing) const;
};

// Fade amounts of one render: 1 invisible, 0 fully visible, per byte range of a leaf.
struct StreamFadeFrame {
  std::vector<std::pair<TextLeafKey, std::vector<std::pair<ByteRange, float>>>> leaves;

  // The ranges of `key`; null when the leaf does not fade.
  const std::vector<std::pair<ByteRange, float>>* find(const TextLeafKey& key) const;
};

// Where the next applied parse changed the text: nothing, appended from a source offset, or a
// replacement.
struct FadeChange {
  enum class Kind : uint8_t { None, Appended, Replaced };
  Kind kind = Kind::None;
  size_t offset = 0;

  // Appended from `offset`, or from the earlier of two append points; a replacement stays.
  void append_from(size_t at);
};

class StreamFadeTracker {
public:
  struct Segment {
    ByteRange range;
    Instant start; // may lie in the future when staggered
  };

  FadeChange change;

  const TextViewMotion& motion() const { return motion_; }
  // A zero duration also drops every running fade.
  void set_motion(TextViewMotion motion);
  bool fading() const { return motion_.stream_fade_duration > Duration::zero(); }

  // Consumes `change` and starts fades for the bytes of `now_doc` that `old` did not show.
  void record(const document::ParsedDocument& old, const document::ParsedDocument& now_doc,
              Instant now);
  // The fades at `now`; none when nothing fades, and always none (the tracker emptied) under
  // reduce motion or a zero duration. Finished segments are dropped.
  std::shared_ptr<const StreamFadeFrame> frame(Instant now, bool reduce_motion);

  const std::vector<std::pair<TextLeafKey, std::vector<Segment>>>& leaves() const {
    return leaves_;
  }

private:
  std::vector<std::pair<TextLeafKey, std::vector<Segment>>> leaves_;
  TextViewMotion motion_;
};

// The fade units of bytes `from`..`to` of `text`: each a word with the blanks after it, or a
// single ideographic character with the blanks after it.
std::vector<ByteRange> fade_units(std::string_view text, size_t from, size_t to);

} // namespace plume_base::text::stream_fade
