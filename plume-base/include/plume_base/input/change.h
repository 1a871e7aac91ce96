// One recorded replacement of a byte range of a field's text, as the undo history keeps it.
#pragma once

#include <memory>
#include <string>

#include "plume_base/byte_range.h"
#include "plume_base/input/inline_tokens.h"

namespace plume_base::input::change {

struct Change {
  std::string old_text; // the text that was replaced
  std::string new_text; // the text that replaced it
  // The token spans before and after the change; none for plain text edits. Immutable once
  // attached, so copies share it.
  std::shared_ptr<const inline_tokens::TokenDelta> token_delta;
  ByteRange old_range; // where old_text was, in the text before the change
  ByteRange new_range; // where new_text is, in the text after the change

  Change() = default;
  Change(ByteRange old_range, std::string old_text, ByteRange new_range, std::string new_text);

  // No token delta, the same range and the same text: the change alters nothing.
  bool is_noop() const;
};

} // namespace plume_base::input::change
