/*
 * Records one text replacement as the range and text on both sides.
 */
#include "plume_base/input/change.h"

#include <utility>

namespace plume_base::input::change {

Change::Change(ByteRange old_range, std::string old_text, ByteRange new_range, std::string new_text)
    : old_text(std::move(old_text)), new_text(std::move(new_text)), old_range(old_range),
      new_range(new_range) {}

// A set token_delta counts as a change even when ranges and texts agree.
bool Change::is_noop() const {
  return !token_delta && old_range == new_range && old_text == new_text;
}

} // namespace plume_base::input::change
