/*
 * Applies text edits to single-line fields, textareas and code editors, and keeps what depends on
 * the text in step: undo history, inline tokens, wrapping, folds, highlighting and carets. Typed
 * text enters at replace_text_in_range, prepared edits at replace_text_in_ranges; both lead to
 * single_line_edit or, where several lines are allowed, to pipeline. Those record the change
 * through push_history, update the display map, place the carets and finish in after_edit. Undo
 * and redo send recorded changes back through the typing entry, with flags that switch off
 * recording, masks and validation. Offsets are UTF-8 bytes inside; UTF-16 ranges are converted at
 * the typing entry.
 */
#include "plume_base/input/state.h"

#include <algorithm>
#include <map>

#include <re2/re2.h>

#include "keel/text.h"
#include "plume_base/input/kind.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/utf8.h"
#include "uifw/action.h"
#include "uifw/app.h"
#include "uifw/check.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using rope::Direction;
using rope::Rope;
using undo_manager::EditKind;

// Refuses whatever JSON it gets: the value is not read, and the reason goes into the caller's
// error string.
std::optional<Enter> Enter::from_json(const nlohmann::json&, std::string& error) {
  error = "input::Enter cannot be built from JSON";
  return std::nullopt;
}

namespace {

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// An empty selection is a caret. The caller passes the id, so a caret that replaces a selection
// can keep that selection's identity.
CursorSelection caret_at(size_t offset, size_t id) {
  CursorSelection c;
  c.id = id;
  c.range = {offset, offset};
  return c;
}

// What soft wrap learns of a font and size, shared by every field and editor of the
// application: they all measure through its one text system, so a new editor wraps with what
// the others measured instead of measuring each character again in the frame that opens it.
struct SharedAdvanceCaches {
  std::shared_ptr<display_map::text_measurer::AdvanceCaches> caches =
      std::make_shared<display_map::text_measurer::AdvanceCaches>();
};

// The first caller creates the global and later ones get the same caches. The returned shared
// pointer keeps them alive for the measurer that holds it.
std::shared_ptr<display_map::text_measurer::AdvanceCaches> shared_advance_caches(uifw::App& cx) {
  if (!cx.has_global<SharedAdvanceCaches>())
    cx.set_global(SharedAdvanceCaches{});
  return cx.global<SharedAdvanceCaches>().caches;
}

} // namespace

// Fills an empty slot only: a factory that is already set stays, and layouts other than the code
// editor's are left alone.
void ensure_highlighter_factory(LayoutMode& layout,
                                std::shared_ptr<const highlighting::HighlighterFactory> factory) {
  if (auto* editor = std::get_if<CodeEditorLayout>(&layout); editor && !editor->highlighter_factory)
    editor->highlighter_factory = std::move(factory);
}

// The display map starts without a wrap width, since nothing has been laid out yet;
// set_input_bounds supplies one once a layout exists and the width changes.
template <class M>
InputBaseState<M>::InputBaseState(uifw::Window& window, Cx& cx, LayoutMode layout_mode)
    : layout(std::move(layout_mode)),
      display_map(uifw::font_of(window.text_style()), std::nullopt,
                  window.text_style().font_size_in_pixels(window.rem_size())),
      blink_cursor(cx.template new_entity<blink_cursor::BlinkCursor>(blink_cursor::BlinkCursor{})),
      measurer_(std::make_unique<display_map::text_measurer::TextSystemMeasurer>(
          cx.text_system(), shared_advance_caches(cx))) {
  focus_handle.tab_stop(true);
  subscribe(window, cx);
  uifw::check(M::kCodeEditor || !std::holds_alternative<CodeEditorLayout>(layout),
              "only a code editor takes the code editor's layout");
  if (auto* editor = std::get_if<CodeEditorLayout>(&layout))
    editor->language.bind(language::Languages::global(cx));
  if (auto* grow = std::get_if<AutoGrowLayout>(&layout)) {
    std::string message = "min > max. min = " + std::to_string(grow->min_rows) +
                          ", max = " + std::to_string(grow->max_rows);
    // update_auto_grow passes these bounds to std::clamp, which is undefined when the lower one is
    // above the upper.
    uifw::check(grow->min_rows <= grow->max_rows, message.c_str());
    grow->rows = grow->min_rows;
  }
}

// Connects the field to keys, blinking, window activation and focus. The handles are stored in
// subscriptions, so the callbacks stay registered as long as the state holds them.
template <class M> void InputBaseState<M>::subscribe(uifw::Window& window, Cx& cx) {
  using Blink = blink_cursor::BlinkCursor;
  // Callbacks that outlive this call hold a weak handle, so registering them does not keep the
  // state alive.
  const uifw::WeakEntity<InputBaseState> weak = cx.weak_entity();
  const uifw::FocusId id = focus_handle.id();
  // A key typed into this field keeps its caret steady; the key goes on as it would.
  subscriptions.push_back(uifw::intercept_keystrokes(
      cx, [blink = blink_cursor.downgrade(), id](const uifw::KeyDownEvent&, uifw::Window& w,
                                                 uifw::App& app) {
        if (w.focused_id() == id)
          blink.update(app, [](Blink& b, Blink::Cx& bcx) { b.pause(bcx); });
      }));
  // The caret is painted by this state, so each notification from the blink entity is passed on as
  // a redraw of the field.
  subscriptions.push_back(
      cx.observe(blink_cursor, [](InputBaseState&, auto, Cx& scx) { scx.notify(); }));
  subscriptions.push_back(
      window.observe_window_activation([weak, id](uifw::Window& w, uifw::App& app) {
        // Activation fires for the window as a whole and also when it goes inactive; blinking
        // restarts only if the window is now active and this field has its focus.
        if (!w.is_window_active() || w.focused_id() != id)
          return;
        weak.update(app, [](InputBaseState& s, Cx& scx) {
          s.blink_cursor.update(scx, [](Blink& b, Blink::Cx& bcx) { b.start(bcx); });
        });
      }));
  subscriptions.push_back(window.on_focus(
      focus_handle, [weak](const uifw::FocusEvent&, uifw::Window& w, uifw::App& app) {
        weak.update(app, [&](InputBaseState& s, Cx& scx) { s.on_focus(w, scx); });
      }));
  subscriptions.push_back(window.on_blur(
      focus_handle, [weak](const uifw::FocusEvent&, uifw::Window& w, uifw::App& app) {
        weak.update(app, [&](InputBaseState& s, Cx& scx) { s.on_blur(w, scx); });
      }));
}

template <class M> InputBaseState<M>::~InputBaseState() = default;

template <class M> void InputBaseState<M>::set_loading(bool on, Cx& cx) {
  loading = on;
  cx.notify();
}

template <class M> void InputBaseState<M>::set_placeholder(std::string text, Cx& cx) {
  // A new shared string is made instead of changing the old one, so whoever still holds the old
  // pointer keeps unchanged text.
  placeholder = std::make_shared<const std::string>(std::move(text));
  cx.notify();
}

template <class M> void InputBaseState<M>::set_editor_style(highlighting::InputEditorStyle style) {
  // The copy has to come first, because the next line moves the argument away.
  resolved_style = style;
  editor_style = std::move(style);
}

// Empties the shared highlighter slot. After that, feeds_highlighter is true only if the editor
// has a factory, so without one later edits no longer reach a highlighter.
template <class M> void InputBaseState<M>::reset_highlighter(Cx& cx) {
  if (auto* editor = std::get_if<CodeEditorLayout>(&layout))
    editor->highlighter->borrow_mut([](auto& slot) { slot.reset(); });
  cx.notify();
}

template <class M> void InputBaseState<M>::dismiss_menus(Cx& cx) {
  kind::InputModeKind<M>::hide_context_menu(*this, cx);
  kind::InputModeKind<M>::clear_inline_completion(*this, cx);
}

// Offers an action to the open menu and returns true when the menu used it up, so the caller can
// go on with its normal handling on false. With both menus shown, the completion menu gets the
// action.
template <class M>
bool InputBaseState<M>::handle_action_for_context_menu(uifw::AnyAction action, uifw::Window& window,
                                                       Cx& cx) {
  if constexpr (!M::kCodeEditor) {
    return false;
  } else {
    const auto& menu = mode_state.context_menu;
    // Copied rather than referenced, so the handler stays alive during its own call even if that
    // call replaces the one in mode_state.
    auto handler = mode_state.menu_action_handler;
    if (!handler || !*handler || !(menu.completion_shown || menu.code_action_shown))
      return false;
    auto open = menu.completion_shown ? kind::OpenMenu::Completion : kind::OpenMenu::CodeAction;
    if (!(*handler)(action, open, window, cx))
      return false;
    // The handler has already acted on the action here; Escape and the primary Enter also close
    // the menu, while other handled actions leave it open.
    if (action.downcast<Escape>() || Enter::is_primary(action))
      kind::InputModeKind<M>::hide_context_menu(*this, cx);
    return true;
  }
}

// Lets the token store adjust a range before it is edited. Replay bypasses this, because recorded
// ranges must be applied exactly as they were recorded.
template <class M> ByteRange InputBaseState<M>::normalize_token_range(ByteRange range) const {
  if (raw_input)
    return range;
  return inline_tokens::normalize_token_range(inline_tokens ? &*inline_tokens : nullptr, range);
}

// Last step of an edit: text and selections must be final, since the preferred column and the
// search matches are computed from them.
template <class M> void InputBaseState<M>::after_edit(Cx& cx) {
  update_preferred_column();
  if (search.active)
    search.matcher.update(text);
  // A touch selection and its menu refer to positions in the text before the edit, so they are
  // dropped with it.
  if (touch_range || edit_menu_visible) {
    touch_range.reset();
    edge_drag.reset();
    edit_menu_visible = false;
  }
  // replay_history turns this off while it restores tokens and then sends one event itself.
  if (emit_change)
    cx.emit(InputEvent{input_event::Change{}});
  cx.notify();
}

template <class M>
void InputBaseState<M>::set_input_bounds(uifw::Bounds<uifw::Pixels> bounds, Cx& cx) {
  uifw::Pixels old_width = input_bounds.size.width;
  input_bounds = bounds;
  // Only the width affects wrapping, so a change of height or position just stores the bounds.
  // Before the first layout there is no wrap width to apply.
  if (old_width == bounds.size.width || !last_layout)
    return;
  // An empty width means no wrapping. The auto-grow rows are recomputed afterwards because they
  // depend on the new number of display rows.
  display_map.on_layout_changed(soft_wrap ? last_layout->wrap_width : std::nullopt, *measurer_);
  update_auto_grow();
  cx.notify();
}

// No pattern removes the restriction. One that does not compile returns false and leaves the
// previous pattern in force.
template <class M> bool InputBaseState<M>::set_pattern(std::optional<std::string_view> pattern) {
  if (!pattern) {
    pattern_.reset();
    return true;
  }
  // Quiet stops RE2 from logging a bad pattern; the failure is reported through the return value.
  auto re = std::make_shared<re2::RE2>(re2::StringPiece(pattern->data(), pattern->size()),
                                       re2::RE2::Quiet);
  if (!re->ok())
    return false;
  pattern_ = std::move(re);
  return true;
}

// Offsets past the end map to the end. In "aé", 3 bytes and 2 UTF-16 units long, byte 3 gives 2
// and byte 9 gives 2 as well.
template <class M> uifw::Utf16Range InputBaseState<M>::range_to_utf16(ByteRange range) const {
  auto one = [&](size_t offset) {
    return offset > text.len() ? text.len_utf16() : text.offset_to_utf16(offset);
  };
  return {one(range.start), one(range.end)};
}

template <class M> ByteRange InputBaseState<M>::range_from_utf16(uifw::Utf16Range range) const {
  auto one = [&](size_t units) {
    return units > text.len_utf16() ? text.len() : text.utf16_to_offset(units);
  };
  return {one(range.start), one(range.end)};
}

// Prepares incoming text before it is placed. Invalid UTF-8 is replaced first, also in replay;
// after that, single-line fields lose line breaks, while multi-line ones keep them and only get
// number normalization under a number mask.
template <class M> std::string InputBaseState<M>::typed_text(std::string_view raw) const {
  std::string text = keel::text::utf8_lossy(raw);
  if (raw_input)
    return text;
  if constexpr (!kMultiLine) {
    return normalize_input(text);
  } else {
    if (mask_pattern.is_number())
      if (auto n = mask_pattern::normalize_number_input(text))
        return std::move(*n);
    return text;
  }
}

// Removes line breaks without putting a space in their place, so "ab\r\ncd" becomes "abcd".
template <class M> std::string InputBaseState<M>::normalize_input(std::string_view in) const {
  std::string out;
  std::optional<std::string> number;
  if (mask_pattern.is_number())
    number = mask_pattern::normalize_number_input(in);
  // This view may point into number, which is why number is declared outside the branch and lives
  // until the function returns.
  std::string_view s = number ? std::string_view(*number) : in;
  if (!has_line_break(s))
    return std::string(s);
  out.reserve(s.size());
  for (char c : s)
    if (c != '\n' && c != '\r')
      out += c;
  return out;
}

template <class M>
bool InputBaseState<M>::is_valid_input(std::string_view candidate, uifw::App& cx) const {
  // Empty text passes before the other checks, so a field can be cleared whatever its validator,
  // mask or pattern demands.
  if (candidate.empty())
    return true;
  if (validate && !validate(candidate, cx))
    return false;
  if (!mask_pattern.is_valid(candidate))
    return false;
  // The pattern may match anywhere in the text: "\d" accepts "a1", and only anchors such as
  // "^\d+$" bind the whole value.
  if (pattern_)
    return re2::RE2::PartialMatch(re2::StringPiece(candidate.data(), candidate.size()), *pattern_);
  return true;
}

// Returns a copy, so pipeline can keep the pairs as they were while it adjusts the live ones.
// Other layouts give an empty set.
template <class M> auto_close::AutoClosedPairs InputBaseState<M>::auto_closed_pairs() const {
  if (auto* editor = std::get_if<CodeEditorLayout>(&layout))
    return editor->auto_closed_pairs;
  return {};
}

// Called after the text was replaced. Folds are shifted first, against the old text the range
// refers to; then the changed lines are wrapped from the new text.
template <class M>
void InputBaseState<M>::follow_edit(const Rope& old_text, ByteRange range,
                                    std::string_view new_text) {
  display_map.adjust_folds_for_edit(old_text, range, new_text);
  display_map.on_text_changed(text, range, new_text, *measurer_);
}

template <class M> void InputBaseState<M>::update_auto_grow() {
  // With 2 to 5 rows allowed, 7 display rows give 5 and 1 gives 2. The display map must already
  // know the latest text.
  if (auto* grow = std::get_if<AutoGrowLayout>(&layout))
    grow->rows = std::clamp(display_map.display_row_count(), grow->min_rows, grow->max_rows);
}

// Records one replacement and updates the tokens along with it. The range refers to old_text, the
// text before the edit. The revision and the tokens move on even when history is ignoring changes;
// the result tells whether something was recorded.
template <class M>
bool InputBaseState<M>::push_history(const Rope& old_text, ByteRange range,
                                     std::string_view new_text, std::optional<EditKind> kind,
                                     const CursorSelection& before,
                                     std::optional<CursorSelection> after) {
  ++edit_revision;
  std::shared_ptr<const inline_tokens::TokenDelta> delta;
  // In replay the tokens are left alone here, because replay_history restores them itself from the
  // recorded delta.
  if (!raw_input) {
    // Taking the pending token clears it, so it applies to this one edit. It then covers the whole
    // inserted text; an edit without one only moves or removes existing tokens.
    std::optional<inline_tokens::InlineToken> token = std::exchange(pending_token, std::nullopt);
    std::optional<inline_tokens::TokenDelta> d;
    if (token) {
      if (!inline_tokens)
        inline_tokens.emplace();
      d = inline_tokens->replace(range, new_text.size(), {{*token, {0, new_text.size()}}});
    } else if (inline_tokens) {
      d = inline_tokens->replace(range, new_text.size(), {});
    }
    if (d)
      delta = std::make_shared<const inline_tokens::TokenDelta>(std::move(*d));
  }
  if (history.ignoring())
    return false;
  // The clip directions widen the range to whole characters, and a reversed range is treated as
  // empty at its start.
  ByteRange clipped = {old_text.clip(range.start, Direction::Backward),
                       old_text.clip(std::max(range.start, range.end), Direction::Forward)};
  std::string old = old_text.text_in(clipped);
  CursorSelection before_sel = before;
  EditKind k;
  // Without a given kind, a plain insertion on one line counts as Insert. So does replacing the
  // single character just before the caret, as when "a" at {2,3} becomes "á" with the caret at 3.
  // Other replacements, and those made silently, are Other.
  if (!kind) {
    if (clipped.empty() && old.empty() && !has_line_break(new_text))
      k = EditKind::Insert;
    else if (silent_edit)
      k = EditKind::Other;
    else if (before.empty() && before.range.start == clipped.end && !old.empty() &&
             utf8::sequence_len(old[0]) == old.size() && !has_line_break(old) &&
             !has_line_break(new_text))
      k = EditKind::Insert;
    else
      k = EditKind::Other;
  } else {
    k = *kind;
    // A deletion remembers the caret from which it was made instead of the deleted range. For the
    // byte at {2,3}, backward delete stores a caret at 3 and forward delete one at 2.
    if (k == EditKind::DeleteBackward)
      before_sel = caret_at(clipped.end, before.id);
    else if (k == EditKind::DeleteForward)
      before_sel = caret_at(clipped.start, before.id);
  }
  CursorSelection after_sel = after ? *after : caret_at(clipped.start + new_text.size(), 0);
  change::Change c(clipped, std::move(old), {clipped.start, clipped.start + new_text.size()},
                   std::string(new_text));
  c.token_delta = std::move(delta);
  // Read before recording. Inside an open transaction the selections are left to whoever opened
  // it, so one step does not end up with the carets of a single part.
  bool open = history.depth() > 0;
  bool recorded = history.record_transaction(std::move(c), k);
  if (recorded && !open)
    history.record_selections({before_sel}, {after_sel});
  return recorded;
}

// Applies prepared edits without the normalization that typed text gets. A single-line field takes
// just the first edit; the others take the whole list.
template <class M>
void InputBaseState<M>::replace_text_in_ranges(std::vector<RangeEdit> edits, uifw::Window& window,
                                               Cx& cx) {
  if (edits.empty() || disabled || readonly)
    return;
  if constexpr (!kMultiLine) {
    ByteRange r = normalize_token_range(rope_ext::clip_range(text, edits.front().range));
    single_line_edit(r, std::move(edits.front().text), false, window, cx);
  } else {
    pipeline(std::move(edits), window, cx);
  }
}

// Applies a list of edits as one step, from the end of the text to its start. Ranges refer to the
// text before the first edit. Afterwards the selections are the carets the edits leave behind, so
// earlier selections that match no edit are gone.
template <class M>
void InputBaseState<M>::pipeline(std::vector<RangeEdit> edits, uifw::Window& window, Cx& cx) {
  using Kind = kind::InputModeKind<M>;
  dismiss_menus(cx);
  const inline_tokens::InlineTokenStore* store = inline_tokens ? &*inline_tokens : nullptr;
  for (RangeEdit& e : edits)
    e.range = normalize_token_range(rope_ext::clip_range(text, e.range));
  // With edits at 2 and 10, the one at 10 goes first and leaves offset 2 valid. The stable sort
  // keeps the caller's order for equal starts, which the merge below relies on.
  std::stable_sort(edits.begin(), edits.end(), [](const RangeEdit& a, const RangeEdit& b) {
    return a.range.start > b.range.start;
  });
  // Overlapping edits merge in every field: applied one after the other they would act on
  // offsets the previous one already moved. A merged edit keeps the text of the edit met first
  // and may grow over edits kept before it, which it then absorbs too. Two insertions at one
  // offset both land, in the caller's order, unless the field holds tokens, where the second
  // is dropped.
  bool tokens = store && !store->spans().empty();
  std::vector<RangeEdit> merged;
  for (RangeEdit& e : edits) {
    if (!merged.empty()) {
      RangeEdit& kept = merged.back();
      // Starts only fall from here on, so this one comparison finds an overlap: kept {5,9} and new
      // {3,6} join as {3,9}. Ranges that merely touch, such as {5,9} and {3,5}, stay apart.
      if (kept.range.start < e.range.end) {
        kept.range = {e.range.start, std::max(kept.range.end, e.range.end)};
        // Taking in a long edit can reach further back. With {12,14} and {5,9} kept, {1,20} first
        // grows the latter to {1,20}; since 12 is below 20, both then collapse into {1,20} with
        // the text of {12,14}.
        while (merged.size() > 1 &&
               merged[merged.size() - 2].range.start < merged.back().range.end) {
          ByteRange grown = merged.back().range;
          merged.pop_back();
          RangeEdit& earlier = merged.back();
          earlier.range = {grown.start, std::max(earlier.range.end, grown.end)};
        }
        continue;
      }
      if (tokens && kept.range == e.range)
        continue;
    }
    merged.push_back(std::move(e));
  }
  edits = std::move(merged);

  // The hint is valid for one edit, so it is taken and cleared together.
  std::optional<EditKind> kind = std::exchange(history.kind_hint, std::nullopt);
  CursorSelection active = selections.active();
  std::vector<CursorSelection> before = selections.all();
  // Kept unchanged for matching selections to edits further down, because for deletions the list
  // in before is rewritten to carets.
  const std::vector<CursorSelection> original = before;
  if (kind == EditKind::DeleteBackward || kind == EditKind::DeleteForward)
    for (CursorSelection& s : before)
      s = caret_at(kind == EditKind::DeleteBackward ? s.range.end : s.range.start, s.id);
  // Several edits share one transaction, so that they are undone together.
  bool several = edits.size() > 1;
  if (several)
    history.begin_transaction();
  auto_close::AutoClosedPairs pairs_before = auto_closed_pairs();
  CodeEditorLayout* editor = std::get_if<CodeEditorLayout>(&layout);
  const bool feeds = feeds_highlighter();
  bool recorded = false;
  std::vector<std::pair<highlighting::HighlighterEdit, Rope>> batch;
  for (const RangeEdit& e : edits) {
    // Pairs move by the signed change in length: replacing 5 bytes with 2 passes -3.
    if (editor)
      editor->auto_closed_pairs.adjust(e.range, static_cast<int64_t>(e.text.size()) -
                                                    static_cast<int64_t>(e.range.len()));
    // History and folds read the text before the edit; only the highlighter needs a copy of it
    // beside the edited text, and a copy makes each replacement copy its path down the rope.
    recorded |= push_history(text, e.range, e.text, kind, active, std::nullopt);
    display_map.adjust_folds_for_edit(text, e.range, e.text);
    std::optional<Rope> old;
    if (feeds)
      old = text;
    rope_ext::replace(text, e.range, e.text);
    Kind::adjust_annotations(*this, e.range, e.text.size());
    // Several edits re-wrap their lines once, after the last.
    if (!several)
      display_map.on_text_changed(text, e.range, e.text, *measurer_);
    if (!feeds)
      continue;
    highlighting::HighlighterEdit edit =
        mode::replacement_input_edit(*old, text, e.range, e.text.size());
    // Each edit is stored with the text as it stood right after it, because the later edits of the
    // batch change the text again.
    if (several) {
      batch.emplace_back(edit, text);
      continue;
    }
    feed_highlighter(edit, window, cx);
  }
  if (several) {
    std::vector<display_map::DisplayMap::Edit> applied;
    applied.reserve(edits.size());
    // The edits are stored back to front, so the reverse walk lists them with rising offsets in
    // the text before the edits.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
      applied.push_back({it->range, it->text.size()});
    display_map.on_text_changed(text, applied, *measurer_);
  }
  if (feeds && several) {
    if (mode::ensure_highlighter(*editor->highlighter, editor->highlighter_factory.get(),
                                 *editor->language.name()))
      Kind::drive_highlighter_batch(*editor->highlighter, batch, editor->folding, window, cx);
    // Each edit's span in the final text: its start moved by the edits before it.
    int64_t shift = 0;
    // With {2,3} replaced by "abc" and "x" inserted at 10, the first span starts at 2 and adds 2
    // to the shift, so the second starts at 12.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
      merge_fold_candidates(static_cast<size_t>(static_cast<int64_t>(it->range.start) + shift),
                            it->text.size());
      shift += static_cast<int64_t>(it->text.size()) - static_cast<int64_t>(it->range.len());
    }
  }
  if (several)
    history.commit_transaction();
  if (editor)
    editor->diagnostics.reset(text);
  Kind::refresh_language_features(*this, window, cx);

  // Every edit lands just after its inserted text in the final text; a selection that was
  // exactly an edit's range becomes the caret there and keeps its identity. Walking the edits
  // in the reverse of the order they were applied visits them in final-text order, also
  // insertions at one offset, where the one applied last stands in front.
  std::vector<size_t> order(edits.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = order.size() - 1 - i;
  std::vector<size_t> landing(edits.size());
  int64_t shift = 0;
  for (size_t i : order) {
    const RangeEdit& e = edits[i];
    // With {2,3} replaced by "abc" and "x" inserted at 10, the first caret lands at 5 and leaves a
    // shift of 2; the second lands at 10 + 2 + 1 = 13.
    int64_t at = static_cast<int64_t>(e.range.start) + shift + static_cast<int64_t>(e.text.size());
    landing[i] = std::min(static_cast<size_t>(std::max<int64_t>(at, 0)), text.len());
    shift = at - static_cast<int64_t>(e.range.end);
  }
  // A multimap, because insertions at one offset have equal ranges. The claimed flags give each of
  // them to at most one selection.
  std::multimap<std::pair<size_t, size_t>, size_t> by_range;
  for (size_t i = 0; i < edits.size(); ++i)
    by_range.emplace(std::pair(edits[i].range.start, edits[i].range.end), i);
  std::vector<bool> claimed(edits.size(), false);
  std::vector<CursorSelection> placed;
  for (const CursorSelection& s : original) {
    auto [lo, hi] = by_range.equal_range({s.range.start, s.range.end});
    for (auto it = lo; it != hi; ++it) {
      if (claimed[it->second])
        continue;
      claimed[it->second] = true;
      placed.push_back(caret_at(landing[it->second], s.id));
      break;
    }
  }
  // Edits that match no selection, for instance merged ones or those widened around a token, get a
  // caret with a new id.
  for (size_t i : order)
    if (!claimed[i])
      placed.push_back(caret_at(landing[i], selections.next_id()));
  selections.replace_all(std::move(placed));
  selections.merge_overlapping();

  // Stored only now, when the final carets and pairs are known, so that undo and redo can restore
  // both sides of the step.
  if (recorded) {
    history.record_auto_closed_pairs(pairs_before, auto_closed_pairs());
    history.record_selections(before, selections.all());
  }
  marked_range.reset();
  update_auto_grow();
  after_edit(cx);
}

// True if there is a highlighter or a factory to make one. When false, pipeline avoids copying the
// rope for each edit.
template <class M> bool InputBaseState<M>::feeds_highlighter() const {
  auto* editor = std::get_if<CodeEditorLayout>(&layout);
  return editor && (editor->highlighter_factory ||
                    editor->highlighter->borrow_mut([](const auto& h) { return h != nullptr; }));
}

// Expects the text to be edited already. Fold candidates are merged last, since they are read from
// the highlighter that has just processed the edit.
template <class M>
void InputBaseState<M>::feed_highlighter(const highlighting::HighlighterEdit& edit,
                                         uifw::Window& window, Cx& cx) {
  auto* editor = std::get_if<CodeEditorLayout>(&layout);
  if (!editor)
    return;
  if (mode::ensure_highlighter(*editor->highlighter, editor->highlighter_factory.get(),
                               *editor->language.name()))
    kind::InputModeKind<M>::drive_highlighter(*editor->highlighter, edit, text, editor->folding,
                                              window, cx);
  merge_fold_candidates(edit.start_byte, edit.new_end_byte - edit.start_byte);
}

// Start and length refer to the edited text. Without folding, or with no highlighter in the slot,
// nothing is merged.
template <class M> void InputBaseState<M>::merge_fold_candidates(size_t start, size_t len) {
  auto* editor = std::get_if<CodeEditorLayout>(&layout);
  if (!editor || !editor->folding)
    return;
  const size_t first = text.offset_to_point(start).row;
  const size_t last = text.offset_to_point(std::min(start + len, text.len())).row;
  // The edited lines lost all their candidates, also those of nodes beside the edited bytes (a
  // block an insert pushed to the end of the inserted text, one ending before a typed comment):
  // their candidates come from every node reaching into those lines.
  const size_t from = text.line_start(first), to = std::min(text.line_end(last) + 1, text.len());
  editor->highlighter->borrow_mut([&](std::unique_ptr<highlighting::InputHighlighter>& h) {
    if (h)
      display_map.merge_fold_candidates_for_edit(
          first, last, h->fold_ranges_for_edit(from > 0 ? from - 1 : 0, to, text));
  });
}

// Edits the text first and checks the result, since validator, mask and pattern judge the whole
// value. A refusal restores the old rope before history, tokens or selections have been touched.
template <class M>
void InputBaseState<M>::single_line_edit(ByteRange range, std::string new_text, bool composing,
                                         uifw::Window&, Cx& cx) {
  std::optional<EditKind> kind = std::exchange(history.kind_hint, std::nullopt);
  Rope old = text;
  rope_ext::replace(text, range, new_text);
  // An edit is refused only if it turns a valid value into an invalid one. A value that is already
  // invalid can still be edited, or the user could not correct it step by step.
  if (!raw_input && !is_valid_input(text.to_string(), cx) && is_valid_input(old.to_string(), cx)) {
    text = old;
    return;
  }
  CursorSelection active = selections.active();
  size_t caret;
  std::string masked_text;
  if (!raw_input && !mask_pattern.is_none() &&
      (masked_text = mask_pattern.mask(text.to_string())) != text.to_string()) {
    // Characters the mask adds count as standing before the caret. Typing "4" after "123" under a
    // mask that yields "1,234" gives m = 5, u = 4, l = 1, so the caret goes to 3 + 2 = 5.
    size_t m = masked_text.size(), u = text.len(), l = new_text.size();
    caret = std::min(range.start + (m + l > u ? m + l - u : 0), m);
    text = Rope(masked_text);
    // A mask can change characters far from the edit, so the whole text is recorded as one
    // replacement.
    push_history(old, {0, old.len()}, masked_text, EditKind::Other, active,
                 caret_at(caret, active.id));
    follow_edit(old, {0, old.len()}, masked_text);
  } else {
    caret = std::min(range.start + new_text.size(), text.len());
    push_history(old, range, new_text, kind, active, std::nullopt);
    follow_edit(old, range, new_text);
  }
  // A caret strictly inside a token moves to the token's end; one on either edge stays.
  if (inline_tokens)
    for (const auto& span : inline_tokens->spans())
      if (span.range.start < caret && caret < span.range.end)
        caret = span.range.end;
  selections.replace_all({caret_at(caret, active.id)});
  marked_range.reset();
  // This text ends a composition, whose transaction must already be open: it gets its selections
  // here and is then closed.
  if (composing) {
    history.record_selections({active}, selections.all());
    history.commit_transaction();
  }
  after_edit(cx);
}

// Entry for typed, composed and replayed text. It picks the range to replace, prepares the text
// and passes both to the editing path of the field.
template <class M>
void InputBaseState<M>::replace_text_in_range(std::optional<uifw::Utf16Range> range,
                                              std::string_view raw, uifw::Window& window, Cx& cx) {
  // Taken before the early return, so that a hint set for a refused edit does not colour a later
  // one.
  std::optional<EditKind> kind = std::exchange(history.kind_hint, std::nullopt);
  if (disabled || readonly)
    return;
  pause_blink_cursor(cx);
  std::string new_text = typed_text(raw);
  bool composing = marked_range.has_value();
  if constexpr (kMultiLine) {
    // Several selections without an explicit range or a composition each receive the same text, in
    // one transaction.
    if (!range && !composing && selections.size() > 1) {
      bool all_carets = std::all_of(selections.begin(), selections.end(),
                                    [](const CursorSelection& s) { return s.empty(); });
      EditKind k = kind ? *kind
                   : (!new_text.empty() && !has_line_break(new_text) && all_carets)
                       ? EditKind::Insert
                       : EditKind::Other;
      std::vector<RangeEdit> edits;
      for (const CursorSelection& s : selections)
        edits.push_back({s.range, new_text});
      history.begin_transaction_with(k);
      // Set again after being taken above, because pipeline reads the hint for itself.
      history.kind_hint = kind;
      pipeline(std::move(edits), window, cx);
      history.commit_transaction();
      if (!silent_edit)
        kind::InputModeKind<M>::on_text_typed(*this, new_text, window, cx);
      return;
    }
  }
  // An explicit range comes first, then the text being composed, then the active selection.
  ByteRange r = range       ? range_from_utf16(*range)
                : composing ? *marked_range
                            : selections.active().range;
  r = normalize_token_range(rope_ext::clip_range(text, r));
  // Typing at the one caret of a code editor may step over a closer or close an opener.
  [[maybe_unused]] const bool at_single_caret =
      !silent_edit && !composing && selections.size() == 1 && selections.active().empty() &&
      r.empty() && r.start == selections.active().caret();
  if constexpr (M::kCodeEditor) {
    if (at_single_caret) {
      // Stepping over a closer only moves the caret. The text stays as it is, so nothing is
      // recorded and no change event is sent.
      if (auto target = skip_over_target(new_text)) {
        set_cursor_to(*target);
        update_preferred_column();
        cx.notify();
        return;
      }
    }
  }
  // An explicit range names one place, so the other carets are dropped before the edit.
  if (range)
    selections.remove_all_but_active();
  history.kind_hint = kind;
  if constexpr (!kMultiLine) {
    single_line_edit(r, std::move(new_text), composing, window, cx);
  } else {
    CursorSelection active = selections.active();
    std::optional<language_config::ClosingPair> pair;
    if (at_single_caret)
      pair = auto_close_pair(new_text);
    if (pair)
      insert_auto_closed(new_text, *pair, window, cx);
    else
      pipeline({{r, new_text}}, window, cx);
    if (composing) {
      history.record_selections({active}, selections.all());
      history.commit_transaction();
    }
    // Replay sets silent_edit, so text brought back by undo or redo is not treated as typing.
    if (!silent_edit)
      kind::InputModeKind<M>::on_text_typed(*this, new_text, window, cx);
  }
}

// Inserts the typed text and its closer in one edit, then puts the caret between them. For "(" at
// 4, "()" goes in at 4 and pipeline leaves the caret at 6; it is set back to 5.
template <class M>
void InputBaseState<M>::insert_auto_closed(std::string_view typed,
                                           const language_config::ClosingPair& pair,
                                           uifw::Window& window, Cx& cx) {
  CursorSelection before = selections.active();
  size_t at = before.caret();
  pipeline({{{at, at}, std::string(typed) + std::string(pair.close)}}, window, cx);
  // The opener may be longer than what was typed: its earlier characters stand before.
  size_t caret = at + typed.size();
  auto& pairs = std::get<CodeEditorLayout>(layout).auto_closed_pairs;
  pairs.pairs.push_back({{caret - pair.open.size(), caret}, {caret, caret + pair.close.size()}});
  // pipeline recorded its state before this pair existed and with the caret after the closer, so
  // the pairs, and below the selections, are recorded again.
  history.record_auto_closed_pairs_after(pairs);
  set_cursor_to(caret);
  update_preferred_column();
  history.record_selections({before}, selections.all());
}

// Puts recorded changes back through replace_text_in_range, so that wrapping, folds and
// highlighting follow as for typing. Selections and closed pairs are restored after the last
// change.
template <class M> void InputBaseState<M>::replay_history(bool undo, uifw::Window& window, Cx& cx) {
  if (disabled || readonly)
    return;
  std::optional<undo_manager::Replay> replay = undo ? history.undo() : history.redo();
  if (!replay)
    return;
  bool tokens = inline_tokens.has_value() ||
                std::any_of(replay->changes.begin(), replay->changes.end(),
                            [](const change::Change& c) { return c.token_delta != nullptr; });
  // With tokens involved, an event per change would show listeners text whose tokens are not yet
  // restored, so events are held back and one is sent at the end.
  bool emit_before = emit_change;
  if (tokens)
    emit_change = false;
  // Skips masks, validation and token adjustment, which could alter the recorded text or ranges.
  raw_input = tokens;
  history.set_ignoring(true);
  for (const change::Change& c : replay->changes) {
    // If "cat" at {4,7} became "horse", new_range is {4,9}: undo replaces {4,9} with "cat", and
    // redo replaces {4,7} with "horse".
    ByteRange applied = undo ? c.new_range : c.old_range;
    const std::string& with = undo ? c.old_text : c.new_text;
    silent_edit = true;
    replace_text_in_range(range_to_utf16(applied), with, window, cx);
    silent_edit = false;
    std::vector<inline_tokens::InlineTokenSpan> spans;
    // Undo brings back the tokens the change removed, redo those it inserted.
    if (c.token_delta)
      for (const auto& rel : undo ? c.token_delta->removed : c.token_delta->inserted)
        spans.push_back(
            {rel.token, {static_cast<size_t>(rel.start), static_cast<size_t>(rel.end)}});
    if (!spans.empty() && !inline_tokens)
      inline_tokens.emplace();
    // Runs after the text is replaced, and also with no spans, so that the remaining tokens move
    // with the text.
    if (inline_tokens)
      (void)inline_tokens->replace(applied, with.size(), spans);
  }
  if (replay->selections && !replay->selections->empty()) {
    std::vector<CursorSelection> restored = *replay->selections;
    // Recorded offsets are limited to the current length, so no restored selection points past the
    // end.
    for (CursorSelection& s : restored)
      s.range = {std::min(s.range.start, text.len()), std::min(s.range.end, text.len())};
    selections.replace_all(std::move(restored));
  }
  selections.merge_overlapping();
  // A step recorded without pairs clears the list, because the pairs left from before the replay
  // may no longer fit the text.
  if (auto* editor = std::get_if<CodeEditorLayout>(&layout))
    editor->auto_closed_pairs = replay->auto_closed_pairs.value_or(auto_close::AutoClosedPairs{});
  history.set_ignoring(false);
  raw_input = false;
  if (tokens) {
    marked_range.reset();
    emit_change = emit_before;
    if (emit_change)
      cx.emit(InputEvent{input_event::Change{}});
  }
  cx.notify();
}

template <class M> void InputBaseState<M>::undo(const Undo&, uifw::Window& window, Cx& cx) {
  replay_history(true, window, cx);
}

template <class M> void InputBaseState<M>::redo(const Redo&, uifw::Window& window, Cx& cx) {
  replay_history(false, window, cx);
}

// The member templates are defined in this source file, so other translation units can link only
// against the modes instantiated here; a new mode needs its own line.
template class InputBaseState<mode::InputMode>;
template class InputBaseState<mode::TextareaMode>;
template class InputBaseState<mode::EditorMode>;

} // namespace plume_base::input::state
