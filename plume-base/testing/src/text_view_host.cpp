/*
 * Renders a text view inside a focusable container and, on each paint, registers it with its
 * adapter as a participant. The view's own content is built first and wrapped in a scope element
 * that carries the view. A canvas laid over the same area makes a hitbox in its first callback and
 * passes it to the second, which registers the view under the next paint order.
 */
#include "plume_base_testing/text_view_host.h"

#include "plume_base/global_state.h"
#include "plume_base/input/state.h"
#include "plume_base/text/text_view.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

namespace plume_base_testing {

using namespace uifw;
using plume_base::text::state::TextViewState;

AnyElement TextViewHost::render(Window& window, Context<TextViewHost>& cx) {
  Entity<TextViewState> view = state;
  AnyElement content = view.update(
      cx, [&](TextViewState& s, Context<TextViewState>& scx) { return s.render(window, scx); });
  return div()
      .id("text-view")
      .key_context("TextView")
      .track_focus(view.read(cx).focus_handle)
      .relative()
      .size_full()
      .on_action<plume_base::input::state::SelectAll>(
          [view](const plume_base::input::state::SelectAll&, Window& w, App& app) {
            // An action the view does not take is propagated, so handlers further out still get
            // it.
            const bool taken = view.update(app, [](TextViewState& s, Context<TextViewState>& scx) {
              return s.on_action_select_all(scx);
            });
            if (!taken)
              w.propagate();
          })
      .child(plume_base::text::text_view::TextViewScope(view.as_any(), std::move(content)))
      .child(canvas([](Bounds<Pixels> bounds, Window& w, App&) { return w.insert_hitbox(bounds); },
                    [view](Bounds<Pixels> bounds, Hitbox& hitbox, Window& w, App& app) {
                      plume_base::global_state::GlobalState::init(app);
                      // Taking the counter's old value gives later paints a higher order: at 3,
                      // this view gets 3 and the next one 4.
                      const uint64_t order =
                          app.global_mut<plume_base::global_state::GlobalState>().paint_order++;
                      const TextViewState& s = view.read(app);
                      // Until the view has bounds of its own, the canvas bounds stand in. A view
                      // that does not scroll reports a zero offset.
                      s.adapter().register_participant(
                          hitbox, s.bounds().value_or(bounds), order, s.scrollable,
                          s.scrollable ? s.list().scroll_px_offset_for_scrollbar()
                                       : Point<Pixels>{},
                          w, app);
                    })
                 .absolute()
                 .inset_0()
                 .size_full());
}

} // namespace plume_base_testing
