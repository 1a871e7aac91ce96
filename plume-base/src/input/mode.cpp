/*
 * Creates an input's highlighter on first need and describes a replacement to it in both byte
 * offsets and points.
 */
#include "plume_base/input/mode.h"

#include <algorithm>

namespace plume_base::input::mode {

bool ensure_highlighter(highlighting::HighlighterCell& cell,
                        const highlighting::HighlighterFactory* factory,
                        std::string_view language) {
  return cell.borrow_mut([&](std::unique_ptr<highlighting::InputHighlighter>& slot) {
    // An existing highlighter is kept, whatever language is passed. The result tells whether one
    // is there afterwards.
    if (factory && *factory && !slot)
      slot = (*factory)(language);
    return slot != nullptr;
  });
}

highlighting::HighlighterEdit replacement_input_edit(const rope::Rope& old_text,
                                                     const rope::Rope& new_text, ByteRange range,
                                                     size_t inserted_len) {
  highlighting::HighlighterEdit e;
  e.start_byte = std::min(range.start, old_text.len());
  // Keeps the old end from falling before the start when the range is reversed.
  e.old_end_byte = std::max(std::min(range.end, old_text.len()), e.start_byte);
  e.new_end_byte = std::min(e.start_byte + inserted_len, new_text.len());
  e.start_point = old_text.offset_to_point(e.start_byte);
  e.old_end_point = old_text.offset_to_point(e.old_end_byte);
  // The new end lies in the new text, so its point must be looked up there.
  e.new_end_point = new_text.offset_to_point(e.new_end_byte);
  return e;
}

} // namespace plume_base::input::mode
