// The three kinds of text field, as compile-time types: a field's state is instantiated once per
// mode, so what a mode lacks costs nothing at run time.
#pragma once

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

} // namespace plume_base::input::mode
