// A text field's state: its text, carets and undo history, and the one edit pipeline through
// which every change of the text passes, so that the selections, the soft wrap, the folds, the
// auto-closed pairs and the auto-grow rows stay in step and the owner hears one change event
// per edit. Also the text fields' actions that widgets outside the text field share: copy,
// which the window root answers when no focused field did, and delete, which the time field
// and the date picker bind to backspace and delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/auto_close.h"
#include "plume_base/input/blink_cursor.h"
#include "plume_base/input/cursor.h"
#include "plume_base/input/display_map/display_map.h"
#include "plume_base/input/inline_tokens.h"
#include "plume_base/input/mask_pattern.h"
#include "plume_base/input/mode.h"
#include "plume_base/input/undo_manager.h"
#include "plume_base/rope.h"
#include "uifw/text_input.h"

namespace re2 {
class RE2;
}

namespace uifw {
class App;
class Window;
template <class T> class Context;
} // namespace uifw

namespace plume_base::input::state {

struct Copy {
  static constexpr std::string_view kName = "input::Copy";
  bool operator==(const Copy&) const = default;
};

struct Delete {
  static constexpr std::string_view kName = "input::Delete";
  bool operator==(const Delete&) const = default;
};

// Registers both actions with the framework.
void register_actions();

// What a field tells its owner.
namespace input_event {
struct PressEnter {
  bool secondary = false;
  bool shift = false;
  bool operator==(const PressEnter&) const = default;
};
// At the end of every edit, undo and redo while the field's `emit_change` is on.
struct Change {
  bool operator==(const Change&) const = default;
};
struct Focus {
  bool operator==(const Focus&) const = default;
};
struct Blur {
  bool operator==(const Blur&) const = default;
};
} // namespace input_event
using InputEvent = std::variant<input_event::PressEnter, input_event::Change, input_event::Focus,
                                input_event::Blur>;

// The code editor's layout: the bracket pairs it closed itself and its options.
struct CodeEditorLayout {
  auto_close::AutoClosedPairs auto_closed_pairs;
  size_t tab_size = 4;
  bool folding = true;
};
// A fixed number of rows.
struct FixedRowsLayout {
  size_t rows = 1;
};
// As many rows as the text shows, kept within min_rows..max_rows.
struct AutoGrowLayout {
  size_t rows = 1;
  size_t min_rows = 1;
  size_t max_rows = 1;
};
using LayoutMode = std::variant<FixedRowsLayout, AutoGrowLayout, CodeEditorLayout>;

// One edit of the pipeline: a byte range of the text before any edit of the run and its
// replacement.
struct RangeEdit {
  ByteRange range;
  std::string text;
};

template <class M> class InputBaseState {
public:
  using Cx = uifw::Context<InputBaseState>;
  static constexpr bool kMultiLine = M::kMultiLine;

  // An empty field in the window's font, its caret not blinking. Only a code editor takes the
  // code editor's layout; an auto-grow layout whose min_rows exceeds max_rows stops the
  // process.
  InputBaseState(uifw::Window& window, Cx& cx, LayoutMode layout = FixedRowsLayout{});
  ~InputBaseState();
  InputBaseState(const InputBaseState&) = delete;
  InputBaseState& operator=(const InputBaseState&) = delete;

  rope::Rope text;
  cursor::Selections selections;
  undo_manager::UndoManager history;
  bool disabled = false; // while this or readonly is on, edits, undo and redo do nothing
  bool readonly = false;
  bool masked = false;
  bool emit_change = true;               // edits end with InputEvent::Change
  bool silent_edit = false;              // on only while a programmatic edit or a replay runs
  bool replaying_tokens = false;         // on only while undo or redo replays token edits
  std::optional<ByteRange> marked_range; // the input method's composing range
  std::optional<inline_tokens::InlineTokenStore> inline_tokens;
  // Placed over the text of the next recorded insertion, which takes it.
  std::optional<inline_tokens::InlineToken> pending_token;
  uint64_t edit_revision = 0; // grows with every recorded or dropped change
  std::shared_ptr<const std::string> placeholder;
  mask_pattern::MaskPattern mask_pattern;
  // Single-line fields: an edit that makes acceptable text unacceptable is refused.
  std::function<bool(std::string_view, uifw::App&)> validate;
  LayoutMode layout;
  display_map::DisplayMap display_map;
  // Whether the caret is drawn; every edit shows it steadily for a moment.
  uifw::Entity<blink_cursor::BlinkCursor> blink_cursor;

  std::string value() const { return text.to_string(); }
  // An unanchored regular expression the text of a single-line field must match somewhere;
  // none clears it. False (and nothing set) when the expression does not compile.
  bool set_pattern(std::optional<std::string_view> pattern);

  // The platform's text-input replacement, also the entry of typing and of input-method
  // commits: replaces the range (or the composing range, or every selection) by the text.
  // Invalid UTF-8 arrives as U+FFFD; offsets past the end clamp.
  void replace_text_in_range(std::optional<uifw::Utf16Range> range, std::string_view new_text,
                             uifw::Window& window, Cx& cx);
  // Applies all edits as one user-visible edit (multi-line fields; a single-line field takes
  // the first edit only). Overlapping edits merge into one; edits at one offset keep the
  // caller's order.
  void replace_text_in_ranges(std::vector<RangeEdit> edits, uifw::Window& window, Cx& cx);
  // Records one change applied to `old_text`; true when the history took it.
  bool push_history(const rope::Rope& old_text, ByteRange range, std::string_view new_text,
                    std::optional<undo_manager::EditKind> kind,
                    const cursor::CursorSelection& before,
                    std::optional<cursor::CursorSelection> after);
  // Undo (true) or redo (false) one history step with its carets.
  void replay_history(bool undo, uifw::Window& window, Cx& cx);

  uifw::Utf16Range range_to_utf16(ByteRange range) const;
  ByteRange range_from_utf16(uifw::Utf16Range range) const;

  // Single-line fields: line breaks removed, number-mask characters made ASCII.
  std::string normalize_input(std::string_view text) const;
  bool is_valid_input(std::string_view text, uifw::App& cx) const;

private:
  void pipeline(std::vector<RangeEdit> edits, uifw::Window& window, Cx& cx);
  void single_line_edit(ByteRange range, std::string new_text, bool composing, uifw::Window& window,
                        Cx& cx);
  // Keeps the display map's rows in step with one applied edit.
  void follow_edit(const rope::Rope& old_text, ByteRange range, std::string_view new_text);
  void update_auto_grow();
  auto_close::AutoClosedPairs auto_closed_pairs() const;

  std::shared_ptr<const re2::RE2> pattern_;
  // Kept for the field's life: it caches the font's advances that re-wrapping reads.
  std::unique_ptr<display_map::TextMeasurer> measurer_;
};

extern template class InputBaseState<mode::InputMode>;
extern template class InputBaseState<mode::TextareaMode>;
extern template class InputBaseState<mode::EditorMode>;

} // namespace plume_base::input::state
