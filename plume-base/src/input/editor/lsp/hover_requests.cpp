// Hover in the code editor: the pointer resting over the text asks the hover provider about the
// symbol there, 150 ms after it stopped (at once while a popover already shows), and the answer
// is kept with the range it covers for the popover to show.
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "plume_base/input/lsp/hover.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

// Called by handle_mouse_move for plain moves. It stores a task that waits if needed, asks the
// provider about a snapshot of the text, and then sets or removes the popover.
template <class M>
void InputBaseState<M>::handle_hover_popover(size_t offset, uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    const std::shared_ptr<lsp::hover::HoverProvider> provider = mode_state.lsp.hover_provider;
    // No popover is requested while a selection is being dragged.
    if (selecting || !provider)
      return;
    const auto& held = mode_state.hover_popover;
    // The held range is half-open: with 10..14, offset 13 keeps the popover and offset 14 asks
    // again.
    if (held && held->range.start <= offset && offset < held->range.end)
      return;
    const ByteRange fallback =
        rope_ext::word_range(text, offset).value_or(ByteRange{offset, offset});
    // This is decided now and captured, so a popover that changes during the task does not alter
    // its delay.
    const bool wait = !held;
    mode_state.lsp.hover_task = cx.spawn_in(
        window,
        [provider, snapshot = text, offset, fallback,
         wait](uifw::WeakEntity<InputBaseState> self,
               uifw::AsyncWindowContext acx) -> uifw::Async<void> {
          if (wait)
            co_await acx.background_executor().timer(lsp::hover::kHoverDelay);
          // The call needs the window and the app, so it is made inside update, and the optional
          // carries its task out to be awaited. It stays empty if the editor went away during the
          // wait.
          std::optional<uifw::Task<keel::Result<std::optional<lsp::protocol::Hover>>>> request;
          acx.update([&](uifw::Window& w, uifw::App& app) {
            if (self.upgrade())
              request = provider->hover(snapshot, offset, w, app);
          });
          if (!request)
            co_return;
          auto answer = co_await std::move(*request);
          // An error leaves the current popover alone, whereas a successful answer without a hover
          // removes it below.
          if (!answer)
            co_return;
          self.update(acx, [&](InputBaseState& s, Cx& scx) {
            if (!*answer) {
              s.mode_state.hover_popover.reset();
            } else {
              ByteRange at = fallback;
              // The server's own range wins over the word found before the request.
              if (const auto& r = (*answer)->range)
                at = {rope_ext::position_to_offset(s.text, r->start),
                      rope_ext::position_to_offset(s.text, r->end)};
              s.mode_state.hover_popover = lsp::overlay::HoverPopoverState{std::move(**answer), at};
            }
            scx.notify();
          });
        });
  } else {
    (void)offset, (void)window, (void)cx;
  }
}

// Instantiated for each mode because handle_mouse_move, in another source file, needs the symbol
// at link time.
#define PLUME_HOVER_INSTANTIATE(M)                                                                 \
  template void InputBaseState<M>::handle_hover_popover(size_t, uifw::Window&, Cx&);
PLUME_HOVER_INSTANTIATE(mode::InputMode)
PLUME_HOVER_INSTANTIATE(mode::TextareaMode)
PLUME_HOVER_INSTANTIATE(mode::EditorMode)
#undef PLUME_HOVER_INSTANTIATE

} // namespace plume_base::input::state
