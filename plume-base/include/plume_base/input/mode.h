// The three kinds of text field, as compile-time types: a field's state is instantiated once per
// mode, so what a mode lacks costs nothing at run time. Also the hooks through which edits reach
// a code editor's highlighter.
#pragma once

#include <cstddef>
#include <string_view>

#include "plume_base/byte_range.h"
#include "plume_base/input/highlighting.h"
#include "plume_base/rope.h"

namespace plume_base::input::mode {

// One line: line breaks are dropped from what is typed or pasted; the text may be validated
// and masked; one edit at a time.
struct InputMode {
  static constexpr bool kMultiLine = false;
  static constexpr bool kCodeEditor = false;
};

// Several lines, any number of carets editing together.
struct TextareaMode {
  static constexpr bool kMultiLine = true;
  static constexpr bool kCodeEditor = false;
};

// A text area that may carry the code editor's layout (auto-closed pairs, folding).
struct EditorMode {
  static constexpr bool kMultiLine = true;
  static constexpr bool kCodeEditor = true;
};

// Fills an empty highlighter slot from the factory, for the language; whether the slot now
// holds a highlighter. The slot must not be borrowed.
bool ensure_highlighter(highlighting::HighlighterCell& cell,
                        const highlighting::HighlighterFactory* factory, std::string_view language);

// The highlighter's record of replacing `range` of `old_text` by `inserted_len` bytes, giving
// `new_text`: ends clamped to the texts, a reversed range read as empty at its start.
highlighting::HighlighterEdit replacement_input_edit(const rope::Rope& old_text,
                                                     const rope::Rope& new_text, ByteRange range,
                                                     size_t inserted_len);

} // namespace plume_base::input::mode
