// Highlighted ranges of a text view and a pending request to bring a position into view, both
// anchored to text leaves rather than to screen positions: each applied parse maps the old leaves
// onto the new ones (`LeafRemap`) and carries over what still lies on unchanged text, dropping
// the rest. A reveal is completed across frames: the render asks for it, the element that lays
// out the target offset reports where it went, and the view scrolls.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text/document.h"
#include "plume_base/text/shared.h"
#include "plume_base/text/stream_fade.h"
#include "uifw/color.h"
#include "uifw/geometry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace plume_base::text::range_highlight {

using stream_fade::KeyedLeaf;
using stream_fade::TextLeaf;
using stream_fade::TextLeafKey;
using Instant = std::chrono::steady_clock::time_point;

// Where an old leaf went: its new key, and how many leading bytes of its text are known to be
// unchanged (none: all of them).
struct MappedLeaf {
  TextLeafKey key;
  std::optional<size_t> kept;
  bool operator==(const MappedLeaf&) const = default;
};

// The correspondence of the leaves of two contents, built for one applied parse.
class LeafRemap {
public:
  // `incremental`: `now_doc` is `old` with text appended, re-parsed from its last block.
  LeafRemap(const document::ParsedDocument& old, const document::ParsedDocument& now_doc,
            bool incremental);

  std::optional<MappedLeaf> leaf(const TextLeafKey& old_key) const;

  bool incremental = false;
  // Start of the re-parsed region of an incremental change.
  size_t boundary = 0;
  std::vector<KeyedLeaf> old_leaves;
  std::vector<KeyedLeaf> new_leaves;
  // Per table row of the old content: the key of its last cell and where its text ends in the
  // source (none when its cells record no source).
  std::vector<std::pair<TextLeafKey, std::optional<size_t>>> row_ends;
  size_t old_len = 0;
  size_t new_len = 0;
  size_t prefix = 0;
  size_t suffix = 0;
};

struct RangeHighlight {
  ByteRange range; // within the leaf's text
  uifw::Hsla color;
  bool operator==(const RangeHighlight&) const = default;
};

// Highlighted ranges per leaf, sorted by leaf key. Immutable once built.
struct RangeHighlightFrame {
  std::vector<std::pair<TextLeafKey, std::vector<RangeHighlight>>> leaves;

  // The highlights that survive the change; none when none does.
  std::shared_ptr<const RangeHighlightFrame> remap(const LeafRemap& remap) const;
  // The ranges of `key`; null when the leaf has none.
  const std::vector<RangeHighlight>* find(const TextLeafKey& key) const;
};

// Where an element laid out a reveal's target, and whether that lies in its visible area.
struct RevealReport {
  uifw::Bounds<uifw::Pixels> bounds{};
  bool visible = false;
};
using RevealSlot = std::shared_ptr<Locked<std::optional<RevealReport>>>;

// Told to the inline element holding the target: the offset within its own text run.
struct RevealAt {
  RevealSlot slot;
  size_t offset = 0;

  void report(uifw::Bounds<uifw::Pixels> bounds, bool visible) const;
};

// What one frame's render is asked to reveal.
struct RevealRequest {
  RevealSlot slot;
  TextLeafKey key;
  size_t offset = 0;

  // For a text run covering bytes `start`..`end` of leaf `key`: the target when it lies there.
  std::optional<RevealAt> at(std::optional<TextLeafKey> key, size_t start, size_t end) const;
};

struct LeafTarget {
  TextLeafKey key;
  size_t offset = 0; // within the leaf's text
};
// A top-level block index, or an offset in a leaf.
using RevealTarget = std::variant<size_t, LeafTarget>;

// The target is visible, or laid out off screen at `bounds`.
struct RevealProgress {
  bool visible = false;
  uifw::Bounds<uifw::Pixels> bounds{};
};

class PendingReveal {
public:
  // A reveal requested at `now`, not yet laid out.
  PendingReveal(RevealTarget target, Instant now);

  // Older than a second, or laid out off screen more than seven times: the view gives up.
  bool given_up(Instant now) const;
  // Carries a leaf target over a re-parse; a block index never survives one.
  std::optional<PendingReveal> remap(const LeafRemap& remap) &&;
  // Starts this frame's attempt: forgets any earlier report. None for a block target, which the
  // view scrolls to itself.
  std::optional<RevealRequest> request() const;
  // An element reported the target since the last request.
  bool was_laid_out() const;
  // What was reported; an off-screen report counts one attempt.
  std::optional<RevealProgress> progress();

  const RevealTarget& target() const { return target_; }
  unsigned attempts() const { return attempts_; }

private:
  RevealTarget target_;
  Instant requested_at_;
  unsigned attempts_ = 0;
  RevealSlot slot_;
};

} // namespace plume_base::text::range_highlight
