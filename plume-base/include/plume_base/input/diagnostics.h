// The diagnostics of a code editor's text. Every edit re-bases the set on the new text and drops
// every diagnostic, which described the text before it.
#pragma once

#include <optional>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/rope.h"

namespace plume_base::input::diagnostics {

// One diagnostic over a byte range of the text.
struct DiagnosticEntry {
  ByteRange range;
  bool operator==(const DiagnosticEntry&) const = default;
};

class DiagnosticSet {
public:
  DiagnosticSet() = default;
  // No diagnostics, for `text`.
  explicit DiagnosticSet(rope::Rope text) : text_(std::move(text)) {}

  // Takes the new text and removes every diagnostic.
  void reset(const rope::Rope& text) {
    text_ = text;
    entries_.clear();
  }
  // The diagnostic covering the offset.
  std::optional<DiagnosticEntry> for_offset(size_t offset) const;
  const rope::Rope& text() const { return text_; }

private:
  rope::Rope text_;
  std::vector<DiagnosticEntry> entries_;
};

} // namespace plume_base::input::diagnostics
