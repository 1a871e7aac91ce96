// Go to definition in the code editor: the link shown over the symbol under the pointer while
// Ctrl is held, its hit area, Ctrl-click, the action and the jump itself. The other modes have
// none of it; their copies do nothing.
#include <memory>
#include <utility>
#include <vector>

#include "plume_base/input/lsp/definitions.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using lsp::protocol::LocationLink;

// Asks for the definitions at `offset` at once, with no delay, and keeps the answer as the link
// that hover_definition_hitbox and handle_click_hover_definition read. handle_mouse_move calls it
// for moves with the secondary modifier held and Alt up.
template <class M>
void InputBaseState<M>::handle_hover_definition(size_t offset, uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    const std::shared_ptr<lsp::definitions::DefinitionProvider> provider =
        mode_state.lsp.definition_provider;
    // While the pointer stays inside the link already held, no further request is made.
    if (!provider || mode_state.hover_definition.contains(offset))
      return;
    auto request = provider->definitions(text, offset, window, cx);
    // The word under the pointer is the range to use if the answer names none. Where there is no
    // word, the range is empty and sits at the offset.
    const ByteRange symbol = rope_ext::word_range(text, offset).value_or(ByteRange{offset, offset});
    // handle_hover_popover stores its task in the same slot, so a link request takes the place of
    // a pending popover request and the other way round.
    mode_state.lsp.hover_task =
        cx.spawn_in(window,
                    [request = std::move(request),
                     symbol](uifw::WeakEntity<InputBaseState> self,
                             uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
                      auto answer = co_await std::move(request);
                      // A failed request leaves the present link as it is; a successful answer
                      // with no links clears it below.
                      if (!answer)
                        co_return;
                      self.update(acx, [&](InputBaseState& s, Cx& scx) {
                        std::vector<LocationLink>& links = *answer;
                        if (links.empty()) {
                          s.mode_state.hover_definition.clear();
                        } else {
                          ByteRange at = symbol;
                          // The origin range reported by the first link takes precedence over the
                          // word found locally. It arrives as line and character positions and has
                          // to be turned into byte offsets.
                          if (const auto& origin = links.front().origin_selection_range)
                            at = {rope_ext::position_to_offset(s.text, origin->start),
                                  rope_ext::position_to_offset(s.text, origin->end)};
                          // `at` is worked out before this line because the links, and the origin
                          // range inside them, are moved away here.
                          s.mode_state.hover_definition.update(at.start, at.end, std::move(links));
                        }
                        scx.notify();
                      });
                    });
  } else {
    (void)offset, (void)window, (void)cx;
  }
}

// Returns true when the click was used for a jump, and false when the caller should treat it as an
// ordinary click. Alt rules the jump out, just as it clears the link in handle_mouse_move.
template <class M>
bool InputBaseState<M>::handle_click_hover_definition(const uifw::MouseDownEvent& event,
                                                      size_t offset, uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    const lsp::definitions::HoverDefinition& link = mode_state.hover_definition;
    if (!event.modifiers.secondary() || event.modifiers.alt || link.is_empty() ||
        !link.contains(offset))
      return false;
    // This is a copy because `link` refers to live editor state, and go_to_definition can run a
    // handler or move the caret while it still needs the target.
    const LocationLink first = link.locations->front();
    go_to_definition(first, window, cx);
    return true;
  } else {
    (void)event, (void)offset, (void)window, (void)cx;
    return false;
  }
}

// Builds the link's rectangle from the last layout. There is none before the first layout, or when
// either end of the link has no position in it.
template <class M>
std::optional<uifw::Hitbox> InputBaseState<M>::hover_definition_hitbox(uifw::Window& window) const {
  if constexpr (M::kCodeEditor) {
    const lsp::definitions::HoverDefinition& link = mode_state.hover_definition;
    if (link.is_empty() || !last_layout || !last_bounds)
      return std::nullopt;
    const std::optional<scroll::OffsetPosition> start =
        line_and_position_for_offset(link.range.start);
    const std::optional<scroll::OffsetPosition> end = line_and_position_for_offset(link.range.end);
    if (!start || !end)
      return std::nullopt;
    // The positions are relative to the text's bounds, so the corner of the bounds is added to get
    // window coordinates.
    const uifw::Point<uifw::Pixels> origin{last_bounds->left() + start->position.x,
                                           last_bounds->top() + start->position.y};
    // The end position marks the top of its row, so one line height is added. A link from x 40 to
    // x 96 on one row with a line height of 20 gives a box of 56 by 20.
    const uifw::Size<uifw::Pixels> size{end->position.x - start->position.x,
                                        end->position.y - start->position.y +
                                            last_layout->line_height};
    return window.insert_hitbox({origin, size});
  } else {
    (void)window;
    return std::nullopt;
  }
}

// Follows a link by trying three ways in order: the host's handler, the browser for a web address,
// then a selection in this editor's text. Both Ctrl-click and the keyboard action end here.
template <class M>
void InputBaseState<M>::go_to_definition(const LocationLink& link, uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    const bool web = lsp::definitions::is_web_address(link.target_uri);
    if (const auto handler = mode_state.lsp.show_document_handler) {
      // `web` fills the external flag and `true` asks for the focus. A handler that returns false
      // has declined, and the built-in ways below are tried.
      const lsp::protocol::ShowDocumentParams params{link.target_uri, web, true,
                                                     link.target_selection_range};
      if ((*handler)(params, window, cx))
        return;
    }
    if (web) {
      uifw::open_url(cx, link.target_uri);
      return;
    }
    const size_t start = rope_ext::position_to_offset(text, link.target_selection_range.start);
    const size_t end = rope_ext::position_to_offset(text, link.target_selection_range.end);
    // The caret has to move first, since the selection extends from where it stands. The target's
    // name ends up selected from start to end.
    move_to_with_affinity(start, false, cx);
    select_to_with_affinity(end, false, cx);
  } else {
    (void)link, (void)window, (void)cx;
  }
}

// Asks for the definition at the caret and jumps when the answer comes. The request has its own
// slot, definition_task, so pointer moves, which replace hover_task, do not disturb it.
template <class M>
void InputBaseState<M>::on_action_go_to_definition(const GoToDefinition&, uifw::Window& window,
                                                   Cx& cx) {
  if constexpr (M::kCodeEditor) {
    // While an input method is composing, the end of the marked text counts as the caret. The
    // check on the answer uses the same rule, so the two offsets can be compared.
    const size_t caret = marked_range ? marked_range->end : selections.active().caret();
    const std::shared_ptr<lsp::definitions::DefinitionProvider> provider =
        mode_state.lsp.definition_provider;
    if (!provider)
      return;
    // This snapshot goes to the provider and into the task, where it is compared with the text at
    // the time of the answer.
    const rope::Rope asked = text;
    auto request = provider->definitions(asked, caret, window, cx);
    // Losing the focus cancels the request (see on_blur); the answer is checked against the
    // caret, the text and the focus as they are when it comes.
    mode_state.lsp.definition_task =
        cx.spawn_in(window,
                    [request = std::move(request), asked,
                     caret](uifw::WeakEntity<InputBaseState> self,
                            uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
                      auto answer = co_await std::move(request);
                      // Failure and an empty answer both end quietly, with the caret left where it
                      // is.
                      if (!answer || answer->empty())
                        co_return;
                      // The window is entered first and the editor second, because both the focus
                      // check and the jump need the window.
                      acx.update([&](uifw::Window& w, uifw::App& app) {
                        self.update(app, [&](InputBaseState& s, Cx& scx) {
                          const size_t now =
                              s.marked_range ? s.marked_range->end : s.selections.active().caret();
                          // A jump now would surprise a user who has moved on, so one difference
                          // in caret, text or focus drops the answer.
                          if (now != caret || !(s.text == asked) || !s.focus_handle.is_focused(w))
                            return;
                          // With several definitions, the first is followed.
                          const LocationLink first = answer->front();
                          s.go_to_definition(first, w, scx);
                        });
                      });
                    });
  } else {
    (void)window, (void)cx;
  }
}

// Routes a pointer move by its modifiers. Alt is tested first and hides everything, the secondary
// modifier asks for a link, and a plain move goes to the popover.
template <class M>
void InputBaseState<M>::handle_mouse_move(size_t offset, const uifw::MouseMoveEvent& event,
                                          uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    if (event.modifiers.alt) {
      clear_hover_state(cx);
      return;
    }
    if (event.modifiers.secondary()) {
      handle_hover_definition(offset, window, cx);
      return;
    }
    // The modifier has been released, so the link goes before the popover is considered. The test
    // avoids a re-render on each plain move.
    if (!mode_state.hover_definition.is_empty()) {
      mode_state.hover_definition.clear();
      cx.notify();
    }
    handle_hover_popover(offset, window, cx);
  } else {
    (void)offset, (void)event, (void)window, (void)cx;
  }
}

// Removes the link and the popover together, along with the request that could still bring one of
// them back.
template <class M> void InputBaseState<M>::clear_hover_state(Cx& cx) {
  if constexpr (M::kCodeEditor) {
    // This must be read before the clearing below, or it would be false each time and the view
    // would not be redrawn.
    const bool shown = !mode_state.hover_definition.is_empty() || mode_state.hover_popover;
    mode_state.hover_definition.clear();
    mode_state.hover_popover.reset();
    mode_state.lsp.hover_task = {};
    if (shown)
      cx.notify();
  } else {
    (void)cx;
  }
}

// The method bodies live in this .cpp, so other files can link to them only through these explicit
// instantiations. A method added here needs its own entry, and it must compile for all three
// modes, hence the unused-parameter casts in the else branches.
#define PLUME_DEFINITION_INSTANTIATE(M)                                                            \
  template void InputBaseState<M>::handle_hover_definition(size_t, uifw::Window&, Cx&);            \
  template bool InputBaseState<M>::handle_click_hover_definition(const uifw::MouseDownEvent&,      \
                                                                 size_t, uifw::Window&, Cx&);      \
  template std::optional<uifw::Hitbox> InputBaseState<M>::hover_definition_hitbox(uifw::Window&)   \
      const;                                                                                       \
  template void InputBaseState<M>::go_to_definition(const LocationLink&, uifw::Window&, Cx&);      \
  template void InputBaseState<M>::on_action_go_to_definition(const GoToDefinition&,               \
                                                              uifw::Window&, Cx&);                 \
  template void InputBaseState<M>::handle_mouse_move(size_t, const uifw::MouseMoveEvent&,          \
                                                     uifw::Window&, Cx&);                          \
  template void InputBaseState<M>::clear_hover_state(Cx&);
PLUME_DEFINITION_INSTANTIATE(mode::InputMode)
PLUME_DEFINITION_INSTANTIATE(mode::TextareaMode)
PLUME_DEFINITION_INSTANTIATE(mode::EditorMode)
#undef PLUME_DEFINITION_INSTANTIATE

} // namespace plume_base::input::state
