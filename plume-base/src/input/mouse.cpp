// The mouse in a text field: where a point lands in the last painted frame, placing carets,
// word, line and column selections, drag selection with edge auto-scroll, and the right-click
// request to the owner's menu.
#include <algorithm>
#include <memory>
#include <utility>

#include "plume_base/global_state.h"
#include "plume_base/input/kind.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using global_state::GlobalState;
using uifw::Pixels;
using uifw::Point;
using uifw::px;

// Turns a window point into a text offset using the last painted layout. The result is an empty
// hit when there is no text or no layout. The walk yields painted offsets, which are then fitted
// to the current text: in a masked field, painted byte 6 is bullet 2, so it becomes the byte
// offset of character 2, and otherwise the offset is cut to the text's length, since the text may
// be shorter than when it was painted.
template <class M> MouseHit InputBaseState<M>::resolve_mouse_position(Point<Pixels> point) const {
  if (text.len() == 0 || !last_bounds || !last_layout || !last_layout->layouts)
    return {};
  const layout::LastLayout& last = *last_layout;
  const auto& layouts = *last.layouts;
  const line_layout::LayoutParams params = layout_params();
  // The smaller of the two counts, so neither list is indexed past its end if they differ.
  const size_t n = std::min(layouts.size(), last.line_starts.size());
  const Pixels x = point.x - last_bounds->left() - last.content_origin.x;
  MouseHit hit;
  if (n == 0) {
    hit.offset = text.len();
  } else if constexpr (!kMultiLine) {
    // A single line ignores the height of the point, so a drag that strays above or below the
    // field still follows x.
    hit.offset = last.line_starts[0] + layouts[0].closest_index_for_x(params, x);
  } else {
    const Pixels lh = last.line_height;
    Pixels top = last.content_origin.y;
    bool found = false;
    for (size_t i = 0; i < n && !found; ++i) {
      // The point is made local to line i; top is where that line starts, measured from the top of
      // the field.
      const Point<Pixels> local{x, point.y - last_bounds->top() - top};
      if (auto at = layouts[i].closest_index_for_position(local, params)) {
        hit = {last.line_starts[i] + at->first, at->second,
               layouts[i].columns_past_line_end(params, local)};
        found = true;
      } else if (local.y < px(0)) {
        // The point lies above this line and no earlier line took it, so it goes to the start of
        // the line.
        hit = {last.line_starts[i], false, 0};
        found = true;
      }
      // A wrapped line takes one line height per row: 3 rows at a height of 20 move top by 60. A
      // line without rows still counts as one.
      top += lh * static_cast<float>(std::max<size_t>(layouts[i].rows().size(), 1));
    }
    if (!found) {
      // Below every laid-out line: the end of the last one, columns measured on its last row.
      const line_layout::LineLayout& l = layouts[n - 1];
      const Pixels y = std::max(px(0), l.size(lh).height - lh);
      hit = {last.line_starts[n - 1] + l.len(), false, l.columns_past_line_end(params, {x, y})};
    }
  }
  // A masked field shows one bullet (three bytes) per character.
  hit.offset = masked ? rope_ext::char_index_to_offset(text, hit.offset / 3)
                      : std::min(hit.offset, text.len());
  return hit;
}

// Handles a press in a fixed order: a tap inside a touch selection and a click taken by
// go-to-definition both return before selecting is set, so neither can begin a drag. After that, a
// right press only prepares the menu, and a left press picks its selection by click count first
// and modifiers second.
template <class M>
void InputBaseState<M>::on_mouse_down(const uifw::MouseDownEvent& event, uifw::Window& window,
                                      Cx& cx) {
  if (window.default_prevented())
    return;
  // Ends the current run of merged edits, so typing after the click is not joined in history to
  // typing before it.
  history.break_transaction_coalescing();
  GlobalState::init(cx);
  GlobalState::suppress_text_selection(cx);
  if constexpr (M::kCodeEditor)
    kind::InputModeKind<M>::clear_inline_completion(*this, cx);
  const bool left = event.button == uifw::MouseButton::Left;
  if (left && event.click_count == 1) {
    // A tap inside a shown touch selection brings its edit menu back.
    if (auto snap = touch_selection(); snap && !snap->is_empty()) {
      const size_t at = resolve_mouse_position(event.position).offset;
      const ByteRange active = selections.active().range;
      // Both ends are excluded: with 4..9 selected, only a tap resolving to 5 through 8 brings the
      // menu back. A tap at 4 or 9 goes on as an ordinary click and drops the touch selection
      // below.
      if (active.start < at && at < active.end) {
        edit_menu_visible = true;
        cx.notify();
        return;
      }
    }
  }
  // Any other press ends touch selection mode, along with its edge drag and edit menu.
  if (touch_range) {
    touch_range.reset();
    edge_drag.reset();
    edit_menu_visible = false;
    cx.notify();
  }
  if (marked_range && marked_range->empty())
    marked_range.reset();
  const MouseHit hit = resolve_mouse_position(event.position);
  if (left && handle_click_hover_definition(event, hit.offset, window, cx))
    return;
  selecting = true;
  if (event.button == uifw::MouseButton::Right) {
    const ByteRange active = selections.active().range;
    // A right click inside the selection keeps it, so the menu can act on it. The range is
    // half-open: with 4..9 selected, 8 keeps it and 9 moves the caret. An empty selection contains
    // no offset, so the caret always moves.
    if (hit.offset < active.start || hit.offset >= active.end)
      move_to_with_affinity(hit.offset, false, cx);
    // Only remembered here; on_mouse_up takes it and opens the menu on release.
    pending_context_menu = std::pair(event.position, hit.offset);
    return;
  }
  if (!left)
    return;
  const uifw::Modifiers mods = event.modifiers;
  // A fourth or later quick click still selects the line. The other carets are dropped first, so
  // the line is the only selection.
  if (event.click_count >= 3) {
    selections.remove_all_but_active();
    CursorSelection& active = selections.active_mut();
    active.range = normalize_token_range(rope_ext::TextSelector::line_range(text, hit.offset));
    active.reversed = false;
    selected_word.reset();
    cx.notify();
  } else if (event.click_count == 2) {
    select_word(hit.offset, cx);
    if (GlobalState::is_touch_press(cx))
      keep_touch_selection(cx);
  } else if (kMultiLine && mods.alt && mods.shift) {
    // Alt with shift must be tested before either key alone, or those branches would take it. The
    // anchor stores the overshoot as well as the offset, so a column block can start beyond the
    // end of a short line.
    column_anchor = std::pair(hit.offset, hit.overshoot);
    move_to_with_affinity(hit.offset, hit.affinity, cx);
  } else if (kMultiLine && mods.alt) {
    // Alt alone adds a caret and keeps the others. The anchor is set too, so dragging on from here
    // builds a column block.
    add_cursor_at(hit.offset, cx);
    column_anchor = std::pair(hit.offset, hit.overshoot);
  } else if (mods.shift) {
    select_to_with_affinity(hit.offset, hit.affinity, cx);
  } else {
    move_to_with_affinity(hit.offset, hit.affinity, cx);
  }
}

template <class M>
void InputBaseState<M>::on_mouse_up(const uifw::MouseUpEvent& event, uifw::Window& window, Cx& cx) {
  if (event.button == uifw::MouseButton::Right) {
    // The exchange empties the request even when the field is disabled, so an old right click
    // cannot open a menu on a later release.
    std::optional<std::pair<Point<Pixels>, size_t>> pending =
        std::exchange(pending_context_menu, {});
    if (pending && !disabled)
      handle_right_click_menu(*pending, window, cx);
  }
  CursorSelection& active = selections.active_mut();
  // An empty selection has no direction, so a flag left over from dragging back to the start is
  // cleared.
  if (active.empty())
    active.reversed = false;
  selected_word.reset();
  end_drag_selection();
}

// Undoes what a press and its drag set up. Without clearing the anchor, the next plain drag would
// build a column block, and without the stop, scrolling would go on after release.
template <class M> void InputBaseState<M>::end_drag_selection() {
  selecting = false;
  column_anchor.reset();
  auto_scroll.stop();
}

// Hover tracking for the code editor; the other modes compile to an empty body. Selecting by drag
// goes through on_drag_move instead.
template <class M>
void InputBaseState<M>::on_mouse_move(const uifw::MouseMoveEvent& event, uifw::Window& window,
                                      Cx& cx) {
  if constexpr (M::kCodeEditor) {
    if (!last_bounds || !last_bounds->contains(event.position)) {
      clear_hover_state(cx);
      return;
    }
    const size_t at = resolve_mouse_position(event.position).offset;
    handle_mouse_move(at, event, window, cx);
    const auto* editor = std::get_if<CodeEditorLayout>(&layout);
    const diagnostics::DiagnosticSet::Entry* under =
        editor ? editor->diagnostics.for_offset(at) : nullptr;
    // The same diagnostic keeps its shared entry, which the popover compares by identity.
    if (under && hovered_diagnostic && (*under)->range == hovered_diagnostic->range &&
        (*under)->diagnostic.eq(hovered_diagnostic->diagnostic))
      return;
    // Nothing was under the pointer before and nothing is now, so no repaint is asked for.
    if (!under && !hovered_diagnostic)
      return;
    hovered_diagnostic = under ? *under : nullptr;
    cx.notify();
  }
}

// Shared by pointer moves and auto-scroll steps, so both extend the selection in the same way. A
// column anchor makes it a block between the anchor and the hit.
template <class M> void InputBaseState<M>::drag_select_to(const MouseHit& hit, Cx& cx) {
  if (kMultiLine && column_anchor)
    build_columnar_selection(column_anchor->first, column_anchor->second, hit.offset, hit.overshoot,
                             cx);
  else
    select_to_with_affinity(hit.offset, hit.affinity, cx);
}

// Sets the scroll speed from the pointer's height against the field's bounds. The callback runs
// per scroll step, and for_edge_drag is captured by value because it outlives this call.
template <class M>
void InputBaseState<M>::aim_auto_scroll(Pixels pointer_y, bool for_edge_drag, Cx& cx) {
  std::optional<float> speed = auto_scroll::AutoScroll::compute_delta(input_bounds, pointer_y);
  auto_scroll.set(speed, cx, [for_edge_drag](InputBaseState& s, float step, Cx& tcx) {
    const Point<Pixels> now = s.scroll_handle.offset();
    // A positive step lowers the offset: from 0, a step of 12 gives -12.
    s.update_scroll_offset(Point<Pixels>{now.x, now.y - px(step)}, tcx);
    // The text moves under a pointer that may be still, so the last position is resolved again at
    // each step to let the selection grow without a mouse event.
    if (s.last_drag_position) {
      if (for_edge_drag)
        s.extend_edge_drag_to(*s.last_drag_position, tcx);
      else
        s.drag_select_to(s.resolve_mouse_position(*s.last_drag_position), tcx);
    }
    return true;
  });
}

template <class M>
void InputBaseState<M>::on_drag_move(Point<Pixels> position, uifw::Window& window, Cx& cx) {
  // The selecting flag limits this to drags that began with a press in this field.
  if (text.len() == 0 || !last_layout || !selecting || !focus_handle.is_focused(window))
    return;
  // Stored before scrolling is aimed, because the scroll callback reads it.
  last_drag_position = position;
  drag_select_to(resolve_mouse_position(position), cx);
  if constexpr (kMultiLine)
    aim_auto_scroll(position.y, false, cx);
}

template <class M>
void InputBaseState<M>::handle_right_click_menu(std::pair<Point<Pixels>, size_t> pending,
                                                uifw::Window& window, Cx& cx) {
  if (const GlobalState* global = cx.template try_global<GlobalState>()) {
    // The list holds weak references; expired ones are popovers already gone and do not count. One
    // live popover is enough to hold the menu back.
    const auto& popovers = global->deferred_popovers;
    if (std::any_of(popovers.begin(), popovers.end(), [](const auto& p) { return !p.expired(); }))
      return;
  }
  const auto [position, offset] = pending;
  const ByteRange active = selections.active().range;
  // Checked again at release, because the selection may have changed since the press.
  if (offset < active.start || offset >= active.end)
    move_to_with_affinity(offset, false, cx);
  // The menu's Go to Definition may then find the symbol's answer already recorded.
  handle_hover_definition(offset, window, cx);
  if (!context_menu_handler)
    return;
  InputContextMenuCapabilities caps;
  caps.disabled = disabled;
  caps.readonly = readonly;
  caps.code_editor = M::kCodeEditor;
  caps.has_selection = !selections.active().empty();
  caps.masked = masked;
  if constexpr (M::kCodeEditor) {
    caps.can_go_to_definition = mode_state.lsp.definition_provider != nullptr;
    caps.has_code_actions = !mode_state.lsp.code_action_providers.empty();
  }
  // The handler and the capabilities are copied into the deferred call, so it does not reach back
  // into this object.
  window.defer(cx, [handler = context_menu_handler, caps, position = position](
                       uifw::Window& w, uifw::App& app) { (*handler)(caps, position, w, app); });
}

// The template bodies live in this source file, so each mode must be instantiated here for other
// sources to link. A new method defined above needs a line in the macro.
#define PLUME_MOUSE_INSTANTIATE(M)                                                                 \
  template MouseHit InputBaseState<M>::resolve_mouse_position(Point<Pixels>) const;                \
  template void InputBaseState<M>::on_mouse_down(const uifw::MouseDownEvent&, uifw::Window&, Cx&); \
  template void InputBaseState<M>::on_mouse_up(const uifw::MouseUpEvent&, uifw::Window&, Cx&);     \
  template void InputBaseState<M>::end_drag_selection();                                           \
  template void InputBaseState<M>::on_mouse_move(const uifw::MouseMoveEvent&, uifw::Window&, Cx&); \
  template void InputBaseState<M>::drag_select_to(const MouseHit&, Cx&);                           \
  template void InputBaseState<M>::aim_auto_scroll(Pixels, bool, Cx&);                             \
  template void InputBaseState<M>::on_drag_move(Point<Pixels>, uifw::Window&, Cx&);                \
  template void InputBaseState<M>::handle_right_click_menu(std::pair<Point<Pixels>, size_t>,       \
                                                           uifw::Window&, Cx&);
PLUME_MOUSE_INSTANTIATE(mode::InputMode)
PLUME_MOUSE_INSTANTIATE(mode::TextareaMode)
PLUME_MOUSE_INSTANTIATE(mode::EditorMode)
#undef PLUME_MOUSE_INSTANTIATE

} // namespace plume_base::input::state
