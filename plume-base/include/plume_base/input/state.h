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
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "plume_base/auto_scroll.h"
#include "plume_base/byte_range.h"
#include "plume_base/input/auto_close.h"
#include "plume_base/input/blink_cursor.h"
#include "plume_base/input/cursor.h"
#include "plume_base/input/diagnostics.h"
#include "plume_base/input/display_map/display_map.h"
#include "plume_base/input/element.h"
#include "plume_base/input/highlighting.h"
#include "plume_base/input/indent.h"
#include "plume_base/input/inline_tokens.h"
#include "plume_base/input/kind.h"
#include "plume_base/input/language.h"
#include "plume_base/input/layout.h"
#include "plume_base/input/mask_pattern.h"
#include "plume_base/input/mode.h"
#include "plume_base/input/scroll.h"
#include "plume_base/input/search.h"
#include "plume_base/input/token_presentation.h"
#include "plume_base/input/undo_manager.h"
#include "plume_base/rope.h"
#include "plume_base/touch_selection.h"
#include "uifw/entity.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/input.h"
#include "uifw/scroll_handle.h"
#include "uifw/text_input.h"
#include <nlohmann/json_fwd.hpp>

namespace re2 {
class RE2;
}

namespace uifw {
class AnyAction;
struct ClipboardItem;
class App;
class Window;
template <class T> class Context;
} // namespace uifw

namespace plume_base::actions {
struct SelectUp;
struct SelectDown;
struct SelectLeft;
struct SelectRight;
} // namespace plume_base::actions

namespace plume_base::input::state {

struct Copy {
  static constexpr std::string_view kName = "input::Copy";
  bool operator==(const Copy&) const = default;
};

struct Delete {
  static constexpr std::string_view kName = "input::Delete";
  bool operator==(const Delete&) const = default;
};

// Registers the field's 46 actions with the framework, so that key maps can name each of them
// from start-up, bound or not.
void register_actions();
// Binds the field's 59 default keys in the key context "Input", in one batch. "cmd" is Ctrl
// here, so "ctrl-backspace" and "ctrl-a" yield to "cmd-backspace" and "cmd-a".
void init(uifw::App& cx);

// The field's other actions.
struct Enter {
  static constexpr std::string_view kName = "input::Enter";
  bool secondary = false;
  bool shift = false;
  bool operator==(const Enter&) const = default;
  // Never succeeds: the flags come from the binding, never from a key map's value. The error is
  // "input::Enter cannot be built from JSON".
  static std::optional<Enter> from_json(const nlohmann::json& value, std::string& error);
  // Enter or Shift-Enter, the keys a menu takes as confirming its item; not Secondary-Enter.
  static bool is_primary(const uifw::AnyAction& action);
};

#define PLUME_INPUT_ACTION(Type)                                                                   \
  struct Type {                                                                                    \
    static constexpr std::string_view kName = "input::" #Type;                                     \
    bool operator==(const Type&) const = default;                                                  \
  };
PLUME_INPUT_ACTION(Backspace)
PLUME_INPUT_ACTION(DeleteToBeginningOfLine)
PLUME_INPUT_ACTION(DeleteToEndOfLine)
PLUME_INPUT_ACTION(DeleteToPreviousWordStart)
PLUME_INPUT_ACTION(DeleteToNextWordEnd)
PLUME_INPUT_ACTION(Escape)
PLUME_INPUT_ACTION(MoveUp)
PLUME_INPUT_ACTION(MoveDown)
PLUME_INPUT_ACTION(MoveLeft)
PLUME_INPUT_ACTION(MoveRight)
PLUME_INPUT_ACTION(MovePageUp)
PLUME_INPUT_ACTION(MovePageDown)
PLUME_INPUT_ACTION(IndentInline)
PLUME_INPUT_ACTION(OutdentInline)
PLUME_INPUT_ACTION(Indent)
PLUME_INPUT_ACTION(Outdent)
PLUME_INPUT_ACTION(AddCursorAbove)
PLUME_INPUT_ACTION(AddCursorBelow)
PLUME_INPUT_ACTION(MoveHome)
PLUME_INPUT_ACTION(MoveEnd)
PLUME_INPUT_ACTION(SelectToStartOfLine)
PLUME_INPUT_ACTION(SelectToEndOfLine)
PLUME_INPUT_ACTION(SelectToPreviousWordStart)
PLUME_INPUT_ACTION(SelectToNextWordEnd)
PLUME_INPUT_ACTION(ShowCharacterPalette)
PLUME_INPUT_ACTION(SelectAll)
PLUME_INPUT_ACTION(Cut)
PLUME_INPUT_ACTION(Paste)
PLUME_INPUT_ACTION(Undo)
PLUME_INPUT_ACTION(Redo)
PLUME_INPUT_ACTION(MoveToStart)
PLUME_INPUT_ACTION(MoveToEnd)
PLUME_INPUT_ACTION(MoveToPreviousWord)
PLUME_INPUT_ACTION(MoveToNextWord)
PLUME_INPUT_ACTION(SelectToStart)
PLUME_INPUT_ACTION(SelectToEnd)
PLUME_INPUT_ACTION(ToggleCodeActions)
PLUME_INPUT_ACTION(Search)
PLUME_INPUT_ACTION(Replace)
PLUME_INPUT_ACTION(GoToDefinition)
PLUME_INPUT_ACTION(ActivateToken)
PLUME_INPUT_ACTION(MoveToStartOfLine)
PLUME_INPUT_ACTION(MoveToEndOfLine)
#undef PLUME_INPUT_ACTION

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

// The code editor's layout: its language and highlighter, its diagnostics, the bracket pairs it
// closed itself and its options.
struct CodeEditorLayout {
  language::EditorLanguage language;
  // Built lazily through the factory; copies of the layout share it.
  std::shared_ptr<highlighting::HighlighterCell> highlighter =
      std::make_shared<highlighting::HighlighterCell>();
  std::shared_ptr<const highlighting::HighlighterFactory> highlighter_factory;
  diagnostics::DiagnosticSet diagnostics;
  input::auto_close::AutoClosedPairs auto_closed_pairs;
  indent::TabSize tab_size;
  size_t rows = 2;
  bool line_number = true;
  bool indent_guides = true;
  bool folding = true; // fold markers; also passed to the highlighter with every edit
  bool auto_close = true;
  bool auto_indent = true;
};
// A fixed number of rows.
struct FixedRowsLayout {
  size_t rows = 1;
  indent::TabSize tab_size; // what Tab inserts
};
// As many rows as the text shows, kept within min_rows..max_rows.
struct AutoGrowLayout {
  size_t rows = 1;
  size_t min_rows = 1;
  size_t max_rows = 1;
};
using LayoutMode = std::variant<FixedRowsLayout, AutoGrowLayout, CodeEditorLayout>;

// Installs the code editor's highlighter factory unless it has one: a second never replaces
// the first. Other layouts drop it.
void ensure_highlighter_factory(LayoutMode& layout,
                                std::shared_ptr<const highlighting::HighlighterFactory> factory);

// One edit of the pipeline: a byte range of the text before any edit of the run and its
// replacement.
struct RangeEdit {
  ByteRange range;
  std::string text;
};

// The bounds a single-line number field pulls its value back into when it loses the focus.
struct NumberStep {
  std::optional<double> min;
  std::optional<double> max;
};

// What a right click may offer, as the field's flags and selection stood at the release.
struct InputContextMenuCapabilities {
  bool disabled = false;
  bool readonly = false;
  bool code_editor = false;
  bool has_selection = false; // the active selection is not empty
  bool masked = false;
  bool can_go_to_definition = false; // a code editor with a definition provider
  bool has_code_actions = false;     // a code editor with a code-action provider
  bool operator==(const InputContextMenuCapabilities&) const = default;
};
// The owner's right-click menu: called after the release's update with what the menu may offer
// and the press position (window pixels); it builds the menu and shows it.
using ContextMenuHandler = std::function<void(
    const InputContextMenuCapabilities&, uifw::Point<uifw::Pixels>, uifw::Window&, uifw::App&)>;

// Where a window point lands in the text: the offset, whether it is the end of a wrapped row
// (the caret stays on the upper row), and how many columns past its row's end the point lies.
struct MouseHit {
  size_t offset = 0;
  bool affinity = false;
  size_t overshoot = 0;
  bool operator==(const MouseHit&) const = default;
};

// What the frame around a field needs to draw it.
struct InputPresentation {
  uifw::FocusHandle focus_handle;
  std::shared_ptr<const std::string> placeholder;
  std::optional<std::string> mask_placeholder; // a pattern mask's, shown in the empty field
  bool disabled = false;
  bool readonly = false;
  bool loading = false;
  bool masked = false;
  uint8_t text_align = 0;
  bool multi_line = false;
  bool code_editor = false;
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
  bool emit_change = true;  // edits end with InputEvent::Change
  bool silent_edit = false; // on only while a programmatic edit or a replay runs
  // On only while undo or redo replays the history of a field with tokens: what it inserts
  // bypasses normalisation, validation, masking and token snapping.
  bool raw_input = false;
  bool loading = false;                  // the owner shows its loading indicator
  bool searchable = M::kCodeEditor;      // the find panel may open on the field
  bool replaceable = true;               // its replace row may show (while editable)
  uint64_t search_open_count = 0;        // every open counts, so that the panel's host sees it
  std::optional<ByteRange> marked_range; // the input method's composing range
  NumberStep number_step;
  std::optional<inline_tokens::InlineTokenStore> inline_tokens;
  // Placed over the text of the next recorded insertion, which takes it.
  std::optional<inline_tokens::InlineToken> pending_token;
  uint64_t edit_revision = 0; // grows with every recorded or dropped change
  token_presentation::InlineTokenPresentation token_presentation;
  std::shared_ptr<token_presentation::TokenLayoutCache> token_layout_cache;
  std::optional<token_presentation::HoverSnapshot> hovered_token;
  // Tokens hovered and then replaced by another before their leave was reported.
  std::vector<token_presentation::HoverSnapshot> pending_leaves;
  // Each shown chip's bounds by its token's start, from the last layout.
  std::unordered_map<size_t, uifw::Bounds<uifw::Pixels>> chip_bounds;
  std::shared_ptr<const std::string> placeholder;
  mask_pattern::MaskPattern mask_pattern;
  // Single-line fields: an edit that makes acceptable text unacceptable is refused.
  std::function<bool(std::string_view, uifw::App&)> validate;
  LayoutMode layout;
  display_map::DisplayMap display_map;
  // Whether the caret is drawn; every edit shows it steadily for a moment.
  uifw::Entity<blink_cursor::BlinkCursor> blink_cursor;
  search::SearchSession search;
  // The code editor's own state; nothing in the other modes.
  std::conditional_t<M::kCodeEditor, kind::EditorExtras, std::monostate> mode_state;
  highlighting::InputEditorStyle editor_style;   // as the owner set it
  highlighting::InputEditorStyle resolved_style; // against the theme, at every render
  // The touch selection: the range its handles belong to, the handle being dragged with its
  // grab offset, and whether its edit menu shows.
  std::optional<ByteRange> touch_range;
  std::optional<touch_selection::SelectionEdge> edge_drag;
  uifw::Point<uifw::Pixels> edge_drag_offset{};
  bool edit_menu_visible = false;
  uifw::FocusHandle focus_handle; // a tab stop; the field is focused when the window's focus is it
  // A key in the focused field pauses the blink; the blink's ticks redraw the field; the
  // window's activation restarts the focused field's blink; focus and blur of the handle.
  std::vector<uifw::Subscription> subscriptions;
  uifw::ScrollHandle scroll_handle;
  bool soft_wrap = true; // multi-line fields wrap long lines at the text area's width
  // What the element records at each paint, for the pointer and scrolling code.
  std::optional<layout::LastLayout> last_layout;
  uifw::Bounds<uifw::Pixels> input_bounds{}; // the text area, reported after layout
  std::optional<uifw::Bounds<uifw::Pixels>> last_bounds;
  uifw::Size<uifw::Pixels> scroll_size{};
  std::optional<size_t> last_caret_offset;
  // A scroll offset the element applies at its next paint.
  std::optional<uifw::Point<uifw::Pixels>> pending_scroll;
  // ---- What the text element keeps between frames.
  bool show_whitespace = false; // spaces and tabs drawn as markers
  // Rows of room below the last line (none: 3 lines or half the field) and lines kept around
  // the caret when it scrolls into view (none: by the field's height).
  std::optional<size_t> bottom_room_lines;
  std::optional<size_t> surrounding_lines;
  // The longest line's width with the key it was measured for.
  std::optional<std::pair<element::LongestLineKey, uifw::Pixels>> longest_line;
  std::vector<element::LongLineWidths> long_line_widths; // lines too long to shape whole
  std::shared_ptr<element::LayoutReuse> layout_reuse;    // a blink frame's runs and layouts
  std::optional<element::ScrollGeometry> scroll_geometry;
  // The active selection and the text-input bounds of the last paint.
  std::optional<cursor::CursorSelection> painted_selection;
  std::optional<uifw::Bounds<uifw::Pixels>> painted_input_bounds;
  // The next render feeds the whole text to the code editor's highlighter (built anew) and
  // takes its fold candidates; set when the value or the language is replaced.
  bool highlight_pending = false;

  // The field's view, drawn whenever the field notifies: the key context "Input" tracking the
  // field's focus, with the field's actions (the editing ones only while it is neither disabled
  // nor read-only) and pointer listeners and, while enabled, the I-beam (a crosshair while Alt
  // is held over a multi-line field); its children are the text element and, in the multi-line
  // modes, the editor scrollbar. Each render first resolves the editor style against the theme
  // and runs a pending highlighter refresh.
  uifw::AnyElement render(uifw::Window& window, Cx& cx);
  // Room around the text box of a multi-line field (top, right, bottom, left); the scrollbar
  // reaches over it.
  uifw::Edges<uifw::Pixels> editor_paddings{};

  std::string value() const { return text.to_string(); }
  void set_loading(bool on, Cx& cx);
  void set_placeholder(std::string placeholder, Cx& cx);
  // Both the owner's and the resolved style.
  void set_editor_style(highlighting::InputEditorStyle style);
  // Drops the code editor's highlighter (the next use builds one through the factory); redraws.
  void reset_highlighter(Cx& cx);
  // Offers a key action to the code editor's open completion or code-action menu: true when the
  // menu consumed it, and then the field leaves the key alone. A consumed Escape or Enter also
  // closes the menu. Without an open menu or a handler: false, nothing changes.
  bool handle_action_for_context_menu(uifw::AnyAction action, uifw::Window& window, Cx& cx);
  // An unanchored regular expression the text of a single-line field must match somewhere;
  // none clears it. False (and nothing set) when the expression does not compile.
  bool set_pattern(std::optional<std::string_view> pattern);

  // ---- The owner's value. Each also reaches a disabled or read-only field and leaves its flags.
  // Replaces the value without an undo step or a change event: one caret (at the end of a
  // single-line field, else at 0), scrolled to the top, the history emptied. The value's tokens
  // stay only where the text took it unchanged and no mask applies, never in a code editor.
  void set_value(inline_tokens::InputContent value, uifw::Window& window, Cx& cx);
  // Replaces the whole text as one undoable edit with one change event.
  void replace_text(std::string_view new_text, uifw::Window& window, Cx& cx);
  // replace_text, then the caret placed and the view scrolled as set_value does.
  void replace_all(std::string new_text, uifw::Window& window, Cx& cx);
  // Empties the field as one undoable edit; the caret goes to 0.
  void clean(uifw::Window& window, Cx& cx);
  // Before the field is shown: the text (normalised as typed) without history or event.
  InputBaseState& default_value(std::string initial);
  // Installs the value's tokens when the text is the value's and no mask applies; else none.
  void install_tokens(const inline_tokens::InputContent& value);
  // The input method's replacement as a programmatic edit: no auto-closing, no stepping over a
  // closer, no completion request.
  void replace_text_in_range_silent(std::optional<uifw::Utf16Range> range,
                                    std::string_view new_text, uifw::Window& window, Cx& cx);

  // ---- Editor options.
  // Code editor: names the language; the next use builds its highlighter. No redraw.
  InputBaseState& language(std::string name);
  // language(), and the next render highlights the whole text.
  void set_highlighter(std::string name, Cx& cx);
  // The highlighter's fold candidates, taken only by a code editor with folding on.
  void apply_highlighter_fold_candidates(std::vector<display_map::FoldRange> candidates, Cx& cx);
  InputPresentation presentation() const;

  // The platform's text-input replacement, also the entry of typing and of input-method
  // commits: replaces the range (or the composing range, or every selection) by the text.
  // Invalid UTF-8 arrives as U+FFFD; offsets past the end clamp.
  void replace_text_in_range(std::optional<uifw::Utf16Range> range, std::string_view new_text,
                             uifw::Window& window, Cx& cx);
  // ---- The platform's input-method questions and edits, in UTF-16 over the whole text.
  // Offsets past the end clamp; a range given backwards reads as the empty text at its start.
  std::optional<std::string> text_for_range(uifw::Utf16Range range,
                                            uifw::Utf16Range* adjusted) const;
  uifw::Utf16Selection selected_text_range() const;
  std::optional<uifw::Utf16Range> marked_text_range() const;
  // Ends the composition keeping its text; the composition is one undo step.
  void unmark_text(Cx& cx);
  // One composition step: the text replaces the range (the composing text, else the active
  // selection) and becomes the composing text, with `selected` (inside it) selected or the
  // caret at its end. Empty text cancels the composition. No change event.
  void replace_and_mark_text_in_range(std::optional<uifw::Utf16Range> range,
                                      std::string_view new_text,
                                      std::optional<uifw::Utf16Range> selected,
                                      uifw::Window& window, Cx& cx);
  // Where the range is drawn in the last frame, in window coordinates, for the candidate
  // window; a start above the drawn lines answers the first drawn line's start.
  std::optional<uifw::Bounds<uifw::Pixels>>
  bounds_for_range(uifw::Utf16Range range, uifw::Bounds<uifw::Pixels> element_bounds) const;
  // The UTF-16 offset of the character under a window point inside the text area.
  std::optional<size_t> character_index_for_point(uifw::Point<uifw::Pixels> point) const;
  // The platform's paste: the item's text as if typed; an item without text changes nothing.
  void paste(const uifw::ClipboardItem& item, uifw::Window& window, Cx& cx);
  // What the input method is told the field takes: the content type its window was given.
  uifw::InputContentType content_type(const uifw::Window& window, const uifw::App& cx) const;

  // Applies all edits as one user-visible edit (multi-line fields; a single-line field takes
  // the first edit only). Overlapping edits merge into one; edits at one offset keep the
  // caller's order.
  void replace_text_in_ranges(std::vector<RangeEdit> edits, uifw::Window& window, Cx& cx);
  // ---- The code editor's bracket and quote pairs (with its auto-close switch on).
  // Whether the text ending (starting) at the offset is `s`; false where it would reach past
  // the text or start off a character boundary.
  bool text_before_matches(size_t offset, std::string_view s) const;
  bool text_after_matches(size_t offset, std::string_view s) const;
  // An odd number of backslashes right before the offset.
  bool is_escaped_at(size_t offset) const;
  // Where the caret steps to when `typed` is the closer already standing after it.
  std::optional<size_t> skip_over_target(std::string_view typed) const;
  // The closer inserted behind `typed` at the caret, when it completes an opener that may be
  // closed there.
  std::optional<std::string> auto_close_target(std::string_view typed) const;
  // The opener before the single caret and its closer after it, which Backspace deletes
  // together; none outside a pair.
  std::optional<ByteRange> pair_deletion_range() const;

  // Records one change applied to `old_text`; true when the history took it.
  bool push_history(const rope::Rope& old_text, ByteRange range, std::string_view new_text,
                    std::optional<undo_manager::EditKind> kind,
                    const cursor::CursorSelection& before,
                    std::optional<cursor::CursorSelection> after);
  // Undo (true) or redo (false) one history step with its carets.
  void replay_history(bool undo, uifw::Window& window, Cx& cx);

  // Stores the text area's bounds; a new width re-wraps at the last layout's wrap width (once a
  // frame was painted), updates auto-grow rows and redraws.
  void set_input_bounds(uifw::Bounds<uifw::Pixels> bounds, Cx& cx);
  // What the element lays the display map out with (font, wrap width, token widths).
  display_map::TextMeasurer& text_measurer() { return *measurer_; }

  // The range snapped out of inline tokens; unchanged while raw_input is on.
  ByteRange normalize_token_range(ByteRange range) const;

  uifw::Utf16Range range_to_utf16(ByteRange range) const;
  ByteRange range_from_utf16(uifw::Utf16Range range) const;

  // Single-line fields: line breaks removed, number-mask characters made ASCII.
  std::string normalize_input(std::string_view text) const;
  bool is_valid_input(std::string_view text, uifw::App& cx) const;

  // ---- Inline token chips. Enters and leaves come in pairs: every reported enter is followed
  // by exactly one leave, also when its token vanishes.
  // Chips take hover and activation only in an enabled, unmasked field without an input mask
  // whose tokens are drawn as chips.
  bool tokens_interactive() const;
  token_presentation::InlineTokenContext token_context(const inline_tokens::InlineTokenSpan& span,
                                                       uifw::Pixels line_height,
                                                       uifw::Pixels max_width) const;
  // The pointer entered or left the chip of the token starting at `start`.
  std::optional<token_presentation::TokenHoverCall>
  token_hover(size_t start, uifw::Bounds<uifw::Pixels> bounds, bool entered,
              const std::optional<inline_tokens::InlineToken>& token = std::nullopt);
  // The chip of the token starting at `start` was clicked (none: activated by the action).
  std::optional<token_presentation::TokenClickCall>
  token_activation(size_t start, uifw::Bounds<uifw::Pixels> bounds,
                   std::optional<uifw::ClickEvent> click);
  // After the chips were laid out: one owed leave of a token that is gone or no longer shown.
  std::optional<token_presentation::TokenHoverCall> reconcile_token_hover();

  // ---- Carets, motion and scrolling. Geometry comes only from the last painted frame.
  bool cursor_affinity = false; // the active caret shows at the end of a wrapped row
  uint8_t text_align = 0;       // non-zero keeps room for the caret right of the last character
  // The word a double click or long press selected; drag extension never shrinks below it.
  std::optional<cursor::CursorSelection> selected_word;

  void pause_blink_cursor(Cx& cx);

  // Positions. Every offset is accepted: past the end clamps, inside a character clips. A caret
  // never rests inside a token, between "\r" and "\n", or on a line hidden by a fold.
  size_t cursor_boundary(size_t offset, rope::Direction direction) const;
  size_t next_boundary(size_t offset) const;
  size_t previous_boundary(size_t offset) const;
  size_t next_end_of_word_at(size_t offset) const;
  size_t previous_start_of_word_at(size_t offset) const;
  // Code editor with soft wrap: the visual row's start (end) first, then the buffer line's.
  size_t start_of_line_at(size_t offset, bool affinity) const;
  size_t end_of_line_at(size_t offset, bool affinity) const;
  // Both at once, with the offset clipped to a character and its buffer line.
  struct LineEnds {
    size_t offset = 0;
    size_t line_start = 0;
    size_t line_end = 0;
    size_t start = 0; // start_of_line_at
    size_t end = 0;   // end_of_line_at
  };
  LineEnds line_ends_at(size_t offset, bool affinity) const;
  // The caret's x in the last frame and its byte column; none when its line was not painted.
  std::optional<cursor::PreferredColumn> goal_at(size_t offset, bool affinity) const;
  void update_preferred_column();
  // `delta` display rows away at the goal (the offset's own x when none): (offset, affinity).
  // Before the first paint, the offset itself.
  std::pair<size_t, bool> vertical_target(size_t offset,
                                          std::optional<cursor::PreferredColumn> goal,
                                          bool affinity, int64_t delta) const;
  void set_cursor_to(size_t offset);
  // One caret at the offset, with every side effect of a caret move.
  void move_to_with_affinity(size_t offset, bool affinity, Cx& cx);
  void select_word(size_t offset, Cx& cx);
  // One selection from start to end (a reversed range is a caret at its start).
  void set_selected_range(ByteRange range, Cx& cx);

  // The twelve motions, each moving every caret.
  void left(const MoveLeft&, uifw::Window& window, Cx& cx);
  void right(const MoveRight&, uifw::Window& window, Cx& cx);
  void up(const MoveUp&, uifw::Window& window, Cx& cx);
  void down(const MoveDown&, uifw::Window& window, Cx& cx);
  void page_up(const MovePageUp&, uifw::Window& window, Cx& cx);
  void page_down(const MovePageDown&, uifw::Window& window, Cx& cx);
  void home(const MoveHome&, uifw::Window& window, Cx& cx);
  void end(const MoveEnd&, uifw::Window& window, Cx& cx);
  void move_to_previous_word(const MoveToPreviousWord&, uifw::Window& window, Cx& cx);
  void move_to_next_word(const MoveToNextWord&, uifw::Window& window, Cx& cx);
  void move_to_start(const MoveToStart&, uifw::Window& window, Cx& cx);
  void move_to_end(const MoveToEnd&, uifw::Window& window, Cx& cx);
  // Vertical motion of every caret; with `collapse` a selection first collapses to its near end.
  void move_vertical(int64_t delta, bool collapse, Cx& cx);

  // Selection actions: each moves the caret end of every selection, the anchor stays.
  void select_left(const actions::SelectLeft&, uifw::Window& window, Cx& cx);
  void select_right(const actions::SelectRight&, uifw::Window& window, Cx& cx);
  void select_up(const actions::SelectUp&, uifw::Window& window, Cx& cx);
  void select_down(const actions::SelectDown&, uifw::Window& window, Cx& cx);
  void select_to_start_of_line(const SelectToStartOfLine&, uifw::Window& window, Cx& cx);
  void select_to_end_of_line(const SelectToEndOfLine&, uifw::Window& window, Cx& cx);
  void select_to_previous_word(const SelectToPreviousWordStart&, uifw::Window& window, Cx& cx);
  void select_to_next_word(const SelectToNextWordEnd&, uifw::Window& window, Cx& cx);
  void select_to_start(const SelectToStart&, uifw::Window& window, Cx& cx);
  void select_to_end(const SelectToEnd&, uifw::Window& window, Cx& cx);
  void on_action_select_all(const SelectAll&, uifw::Window& window, Cx& cx);
  // (selection, its caret, its incoming affinity) -> (target offset, affinity).
  using TargetRule =
      std::function<std::pair<size_t, bool>(const cursor::CursorSelection&, size_t, bool)>;
  void select_all_cursors_to_with_affinity(const TargetRule& rule, bool keep_goal, Cx& cx);
  // Moves only the active selection's caret; never shrinks below the selected word.
  void select_to_with_affinity(size_t offset, bool affinity, Cx& cx);

  // More carets: one row above or below every caret at its goal, one at an offset, or one
  // selection per display row between two points of a column drag (overshoot: columns past
  // the row's end where the pointer was).
  void add_cursor_above(const AddCursorAbove&, uifw::Window& window, Cx& cx);
  void add_cursor_below(const AddCursorBelow&, uifw::Window& window, Cx& cx);
  void add_cursor_vertical(int64_t delta, Cx& cx);
  void add_cursor_at(size_t offset, Cx& cx);
  void build_columnar_selection(size_t anchor, size_t anchor_overshoot, size_t head,
                                size_t head_overshoot, Cx& cx);

  // The one gate of every scroll change: clamps (none: re-clamps the current offset).
  void update_scroll_offset(std::optional<uifw::Point<uifw::Pixels>> offset, Cx& cx);
  // Records in pending_scroll the offset that shows the byte offset with a margin, never
  // scrolling against the direction of travel.
  void scroll_to_with_padding(size_t offset, scroll::ScrollDirection direction, bool padding,
                              Cx& cx);
  std::optional<scroll::OffsetPosition> line_and_position_for_offset(size_t offset) const;

  // ---- Editing actions. Each edits every caret at once as one undo step; a disabled or
  // read-only field edits nothing.
  // The texts of the non-empty selections, in text order, as stored.
  std::vector<std::string> selected_texts() const;
  // The selected texts joined by line feeds, as plain text; nothing without a selection or in a
  // masked field. A disabled or read-only field copies too.
  void copy(const Copy&, uifw::Window& window, Cx& cx);
  // Copy, then every selection deleted.
  void cut(const Cut&, uifw::Window& window, Cx& cx);
  // Inserts the clipboard's text. When the clipboard answers only later, the text is dropped if
  // the field was edited, its carets moved or it lost the focus meanwhile.
  void paste(const Paste&, uifw::Window& window, Cx& cx);
  // With as many clipboard lines as carets (two or more), one line per caret in text order;
  // otherwise the whole text at every caret. A single-line field drops the line feeds. An
  // empty text changes nothing.
  void insert_clipboard(uifw::ClipboardItem item, uifw::Window& window, Cx& cx);
  // The touch edit menu's select all: one selection over the whole text, which a shown touch
  // selection follows.
  void select_all_from_edit_menu(uifw::Window& window, Cx& cx);

  // Multi-line fields break the line (the code editor indents, and splits a bracket pair around
  // the one caret onto three lines); a single-line field lets the key go on. Every mode emits
  // PressEnter unless the code editor's open menu took the key.
  void enter(const Enter& action, uifw::Window& window, Cx& cx);
  // The indentation a line break inserted at the offset gets: the row's own, one unit deeper
  // after text that opens an indent, one unit less before text that closes one.
  std::string indent_of_next_line_at(size_t offset) const;

  // The six deletions: a selection deletes itself, a caret the text up to its target. Runs of
  // Backspace (or of Delete) with only carets undo as one step. Backspace at the one caret at
  // offset 0 lets the key go on; between the halves of a code editor's pair it deletes both.
  void backspace(const Backspace&, uifw::Window& window, Cx& cx);
  void delete_forward(const Delete&, uifw::Window& window, Cx& cx);
  void delete_to_beginning_of_line(const DeleteToBeginningOfLine&, uifw::Window& window, Cx& cx);
  void delete_to_end_of_line(const DeleteToEndOfLine&, uifw::Window& window, Cx& cx);
  void delete_previous_word(const DeleteToPreviousWordStart&, uifw::Window& window, Cx& cx);
  void delete_next_word(const DeleteToNextWordEnd&, uifw::Window& window, Cx& cx);

  // Tab, Shift-Tab and the whole-line indent keys of multi-line fields. Tab in a code editor
  // first accepts a shown inline suggestion.
  void indent_inline(const IndentInline&, uifw::Window& window, Cx& cx);
  void outdent_inline(const OutdentInline&, uifw::Window& window, Cx& cx);
  void indent_block(const Indent&, uifw::Window& window, Cx& cx);
  void outdent_block(const Outdent&, uifw::Window& window, Cx& cx);
  // One unit in or out: on every line a selection touches (with whole_lines or any selection),
  // else at the carets. A disabled, read-only or auto-growing field lets the key go on.
  void apply_indent(bool outdent, bool whole_lines, uifw::Window& window, Cx& cx);
  // The whole-line edits of one unit in or out, and every selection mapped through them.
  struct BlockIndent {
    std::vector<RangeEdit> edits;
    std::vector<cursor::CursorSelection> selections;
  };
  BlockIndent compute_block_indent(bool outdent, std::string_view unit) const;
  // Code editor: inserts the shown inline suggestion at the active caret; false when none shows.
  bool accept_inline_completion(uifw::Window& window, Cx& cx);

  void undo(const Undo&, uifw::Window& window, Cx& cx);
  void redo(const Redo&, uifw::Window& window, Cx& cx);

  // Dismisses one thing per press: the code editor's menu, the extra carets, the inline
  // suggestion, the touch selection; then ends a composition and lets the key go on.
  void escape(const Escape& action, uifw::Window& window, Cx& cx);
  // Linux has no system character palette (input methods bring their own pickers): the key is
  // taken and nothing happens.
  void show_character_palette(const ShowCharacterPalette&, uifw::Window&, Cx&) {}

  // ---- Find and replace.
  // A searchable field shows its search: the selected text (else the last query) is the query;
  // a new query makes current the first occurrence ending at or after the top of the last frame
  // (the anchor, which the panel also takes). The replace row only where replacing is allowed.
  void open_search(bool with_replace, uifw::Window& window, Cx& cx);
  // Replaceable, neither disabled nor read-only.
  bool replace_allowed() const;
  // The current occurrence replaced as one undo step; the next one becomes current (after the
  // last, the first) and is scrolled to. False where replacing is not allowed or nothing is
  // found.
  bool replace_current_search_match(std::string_view replacement, uifw::Window& window, Cx& cx);
  // Every occurrence replaced in one edit of the whole text, one undo step; the view keeps its
  // vertical place. The number replaced, 0 where nothing was done.
  size_t replace_all_search_matches(std::string_view replacement, uifw::Window& window, Cx& cx);

  // ---- Key actions that only reach the field through its listeners.
  // A searchable field opens its search (with the replace row for Replace); any other lets the
  // key go on.
  void on_action_search(const Search&, uifw::Window& window, Cx& cx);
  void on_action_replace(const Replace&, uifw::Window& window, Cx& cx);
  // Code editor: asks every code-action provider, in their order, for the actions of the active
  // selection (all asked before any answer is awaited); the actions, provider by provider, open
  // the code-action menu while the field has the focus; none close it.
  void on_action_toggle_code_actions(const ToggleCodeActions&, uifw::Window& window, Cx& cx);
  // Hands the chosen action to the first provider whose id is the item's; nothing when none is.
  void perform_code_action(const lsp::code_actions::CodeActionItem& item, uifw::Window& window,
                           Cx& cx);
  // The code-action menu closed itself: its items stay.
  void dismiss_code_action_overlay(Cx& cx);

  // ---- Completion (code editor; nothing in the other modes).
  // After typed text (not a programmatic edit): drops the inline suggestion and asks for the
  // next one, then, when the provider says the text starts a completion, asks for the items of
  // the word being typed (continuing the stored word when the text extends it); items open the
  // menu while the field has the focus, none (or a failure) close it.
  void handle_completion_trigger(std::string_view typed, uifw::Window& window, Cx& cx);
  // The inline suggestion asked for after the provider's delay, unless the caret moved or a
  // menu opened meanwhile (checked again when the answer comes).
  void schedule_inline_completion(uifw::Window& window, Cx& cx);
  // Inserts a chosen item over start..end (see completion_edit) as one undo step, focuses the
  // field and holds the caret's blink.
  void insert_completion(const lsp::protocol::CompletionItem& item, size_t start, size_t end,
                         uifw::Window& window, Cx& cx);
  // The completion menu closed itself.
  void dismiss_completion_overlay(Cx& cx);
  // The hover part of a pointer move: after 150 ms at rest (at once while a hover shows) the
  // hover provider is asked about the symbol at the offset, unless the offset lies in the shown
  // hover's range or a selection is being dragged.
  void handle_hover_popover(size_t offset, uifw::Window& window, Cx& cx);
  // The caret as the language-server features read it: the composition's end, else the head of
  // the active selection.
  size_t primary_caret_offset() const { return primary_caret(); }
  // Code editor: asks the definition provider about the symbol at the caret and jumps to the
  // first target, unless the caret moved, the text changed or the field lost the focus before
  // the answer came. Nothing without a definition provider.
  void on_action_go_to_definition(const GoToDefinition&, uifw::Window& window, Cx& cx);

  // ---- Go to definition from the pointer (code editor; nothing in the other modes).
  // Asks the definition provider about the symbol at the offset, unless the offset lies in the
  // link already recorded; a request still pending is replaced. An answer with targets records
  // the symbol (the first target's origin range, else the word at the offset) as the link; an
  // empty one clears it.
  void handle_hover_definition(size_t offset, uifw::Window& window, Cx& cx);
  // A Ctrl-press (Alt not held) inside the recorded link jumps to its first target: true, and
  // the press does nothing else.
  bool handle_click_hover_definition(const uifw::MouseDownEvent& event, size_t offset,
                                     uifw::Window& window, Cx& cx);
  // The link's area in the last painted frame, inserted into the window; none without a link,
  // before the first frame or when the link is not laid out.
  std::optional<uifw::Hitbox> hover_definition_hitbox(uifw::Window& window) const;
  // The jump: the owner's show-document handler first; a web address (scheme exactly http or
  // https) not taken by it opens in the browser; any other target's selection range is
  // selected in this text.
  void go_to_definition(const lsp::protocol::LocationLink& link, uifw::Window& window, Cx& cx);
  // A pointer move over the text: Alt clears the hover and the link, Ctrl asks for the link,
  // a move without either drops the link.
  void handle_mouse_move(size_t offset, const uifw::MouseMoveEvent& event, uifw::Window& window,
                         Cx& cx);
  // Drops the hover and the definition link and cancels the pending request of either.
  void clear_hover_state(Cx& cx);
  // The token whose range the active selection covers exactly, activated through the owner's
  // callback, which the caller runs after the update; none when no such token takes it.
  std::optional<token_presentation::TokenClickCall> activate_selected_token();

  // ---- Pointer input. Hit tests read the last painted frame; before it every point is offset 0.
  // A press in the field started a selection that drags extend until a release anywhere.
  bool selecting = false;
  // An Alt-click's (offset, columns past its row's end): drags build a column selection from it.
  std::optional<std::pair<size_t, size_t>> column_anchor;
  // The latest drag step's pointer, which each auto-scroll tick applies again.
  std::optional<uifw::Point<uifw::Pixels>> last_drag_position;
  // A right press's (position, offset), taken by the next right release.
  std::optional<std::pair<uifw::Point<uifw::Pixels>, size_t>> pending_context_menu;
  std::shared_ptr<const ContextMenuHandler> context_menu_handler;
  // Code editor: the diagnostic under the pointer.
  diagnostics::DiagnosticSet::Entry hovered_diagnostic;
  auto_scroll::AutoScroll auto_scroll;

  MouseHit resolve_mouse_position(uifw::Point<uifw::Pixels> point) const;
  // A press another element claimed (the window's default prevented) is left alone.
  void on_mouse_down(const uifw::MouseDownEvent& event, uifw::Window& window, Cx& cx);
  void on_mouse_up(const uifw::MouseUpEvent& event, uifw::Window& window, Cx& cx);
  // Code editor: the diagnostic under the pointer; nothing in the other modes.
  void on_mouse_move(const uifw::MouseMoveEvent& event, uifw::Window& window, Cx& cx);
  // A move with the left button held after a press in the focused field: extends the
  // selection (a column selection after Alt-click) and, in multi-line fields, scrolls by itself
  // while the pointer is within 16 px of the text area's top or bottom edge or beyond it.
  void on_drag_move(uifw::Point<uifw::Pixels> position, uifw::Window& window, Cx& cx);
  // Any release anywhere in the window: the drag selection and its auto-scroll end.
  void end_drag_selection();
  // A right release over the pending press: the caret moves there unless it is inside the
  // selection, and the owner's menu handler runs after this update. Nothing while a deferred
  // popover is open.
  void handle_right_click_menu(std::pair<uifw::Point<uifw::Pixels>, size_t> pending,
                               uifw::Window& window, Cx& cx);

  // ---- Touch. True when the field took the long press (a disabled field does not).
  bool on_long_press(const uifw::LongPressEvent& event, uifw::Window& window, Cx& cx);
  // A dragged handle's pointer: its end follows (at the grab offset) and, in multi-line fields,
  // the text scrolls by itself near the top and bottom edges.
  void update_edge_drag(uifw::Point<uifw::Pixels> pointer, Cx& cx);
  // Moves the dragged end of the active selection to the point; the ends swap when they cross,
  // and a drag onto the other end keeps the selection as it was.
  void extend_edge_drag_to(uifw::Point<uifw::Pixels> point, Cx& cx);

  // ---- Wheel. Stops the event only when the offset changed, so a field at its end lets an
  // enclosing scroll container go on; a single-line field scrolls sideways only.
  void on_scroll_wheel(const uifw::ScrollWheelEvent& event, uifw::Window& window, Cx& cx);

  // ---- Focus.
  // Starts the caret blink, then tells the owner.
  void on_focus(uifw::Window& window, Cx& cx);
  // Ends what only the focus kept (menus, hover, suggestion, touch selection, typing run),
  // stops the blink, pulls a number field's value into its bounds, then tells the owner. A code
  // editor whose menu is open keeps everything: the focus went into the menu.
  void on_blur(uifw::Window& window, Cx& cx);
  // Focuses the field and starts its caret blink.
  void focus(uifw::Window& window, Cx& cx);

  // ---- Touch selection.
  // What the overlay draws while the touch selection is the active selection and a frame was
  // painted: the carets of both ends (just outside the text area when not drawn) and the menu.
  std::optional<plume_base::touch_selection::TouchSelectionSnapshot> touch_selection() const;
  // The active selection becomes the touch selection, its edit menu shown.
  void keep_touch_selection(Cx& cx);
  // Grabs a handle of the touch selection at a touch point: the dragged edge becomes the
  // selection's head and follows the touch at the grab offset, the edit menu hides, the typing
  // run and the double-click word end. Nothing without a touch selection.
  void begin_edge_drag(touch_selection::SelectionEdge edge, uifw::Point<uifw::Pixels> pointer,
                       Cx& cx);
  // Lets the handle go: the auto-scroll stops and the edit menu shows again. Nothing while no
  // handle is dragged.
  void end_edge_drag(Cx& cx);
  // Hides the touch edit menu; redraws only when it was shown.
  void close_edit_menu(Cx& cx);

  // ---- The owner's settings, pushed again at every render of the component around the field.
  // Each stores its value when it differs and then redraws. A code editor becoming disabled or
  // read-only also closes its menus and drops its inline suggestion; becoming read-only also
  // leaves the find panel's replace row.
  void set_disabled(bool on, Cx& cx);
  void set_readonly(bool on, Cx& cx);
  // Single-line fields only: the multi-line modes ignore it.
  void set_text_align(uint8_t align, Cx& cx);
  // Shows a masked text or masks it again; always redraws.
  void toggle_masked(Cx& cx);

private:
  // The five subscriptions of a new field: key pause, blink redraw, window activation, focus and
  // blur.
  void subscribe(uifw::Window& window, Cx& cx);
  // The selection following a drag step's hit: a column selection from the Alt-click, else the
  // active selection extended.
  void drag_select_to(const MouseHit& hit, Cx& cx);
  // The auto-scroll speed for a pointer near (or past) the text area's edges, started or aimed
  // again; each tick scrolls and then `follow` applies the last drag position again.
  void aim_auto_scroll(uifw::Pixels pointer_y, bool edge_drag, Cx& cx);
  using MotionRule = std::function<std::pair<size_t, bool>(const cursor::CursorSelection&, bool)>;
  void move_all_cursors(const MotionRule& motion, scroll::ScrollDirection direction, bool padding,
                        Cx& cx);
  // The offset scrolled into view after a motion: the composition's end, else the caret.
  size_t primary_caret() const;
  highlighting::SyntaxContext syntax_context_at(size_t offset) const;
  // The pair that typing `typed` at the caret opens and closes.
  std::optional<language_config::ClosingPair> auto_close_pair(std::string_view typed) const;
  // Types `typed` and the pair's closer at the single caret as one edit, and tracks the pair.
  void insert_auto_closed(std::string_view typed, const language_config::ClosingPair& pair,
                          uifw::Window& window, Cx& cx);
  // One caret after a whole new value, scrolled to the top; a code editor re-highlights.
  void place_caret_after_value(Cx& cx);
  // Code editor: closes the completion and code-action menus and drops the inline suggestion,
  // as every edit and caret motion does.
  void dismiss_menus(Cx& cx);
  line_layout::LayoutParams layout_params() const;
  // The display row showing a wrap row (the row before a fold for a hidden one), and back.
  size_t display_row_of_wrap_row(size_t wrap_row) const;
  size_t wrap_row_of_display_row(size_t display_row) const;
  // Off the middle of a "\r\n" in the direction.
  size_t outside_crlf(size_t offset, rope::Direction direction) const;
  // The folded range hiding the line, if any.
  std::optional<display_map::FoldRange> fold_hiding(size_t line) const;

  // Invalid UTF-8 made U+FFFD, then normalised as the mode wants typing (unless raw_input).
  std::string typed_text(std::string_view raw) const;
  // Whether the code editor has a highlighter, or a factory to build one, to feed edits to.
  bool feeds_highlighter() const;
  // Feeds one applied edit to the code editor's highlighter (built first when need be) and
  // merges its fold candidates for the edited lines.
  void feed_highlighter(const highlighting::HighlighterEdit& edit, uifw::Window& window, Cx& cx);
  void pipeline(std::vector<RangeEdit> edits, uifw::Window& window, Cx& cx);
  void single_line_edit(ByteRange range, std::string new_text, bool composing, uifw::Window& window,
                        Cx& cx);
  // Keeps the display map's rows in step with one applied edit.
  void follow_edit(const rope::Rope& old_text, ByteRange range, std::string_view new_text);
  void update_auto_grow();
  // Asks the code editor's highlighter for the fold candidates of start..start+len of the text
  // and merges them for those lines (with folding on).
  void merge_fold_candidates(size_t start, size_t len);
  // The common end of every edit: the caret's goal, the search, the touch selection, the change
  // event and the redraw.
  void after_edit(Cx& cx);
  auto_close::AutoClosedPairs auto_closed_pairs() const;
  // The common frame of the six deletions: every caret deletes up to target(its caret, whether
  // it is the primary one); `empty_kind` is the undo kind while every selection is a caret.
  void delete_to(const std::function<size_t(size_t, bool)>& target,
                 undo_manager::EditKind empty_kind, bool silent, uifw::Window& window, Cx& cx);
  // A single-line number field's value pulled into its bounds.
  void clamp_number(uifw::Window& window, Cx& cx);

  std::shared_ptr<const re2::RE2> pattern_;
  // Kept for the field's life: it caches the font's advances that re-wrapping reads.
  std::unique_ptr<display_map::TextMeasurer> measurer_;
};

extern template class InputBaseState<mode::InputMode>;
extern template class InputBaseState<mode::TextareaMode>;
extern template class InputBaseState<mode::EditorMode>;

} // namespace plume_base::input::state
