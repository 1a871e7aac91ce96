/*
 * Builds a small interactive window whose whole state lives in one entity that is also the root
 * view. The opening function creates that entity while the window is being built; rendering then
 * turns its current fields into a fresh element tree. Input handlers in that tree go back through
 * the entity handle to change the fields, report the change and queue a notification.
 */
#include "overlay_demo.h"

#include "uifw/elements/anchored.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <chrono>
#include <string>

using namespace uifw;

namespace uifw_example {
namespace {

Div card(std::string label, Hsla color) {
  return div()
      .flex_col()
      .gap(px(6))
      .p(px(12))
      .w(px(220))
      .h(px(120))
      .rounded(px(8))
      .bg(color)
      .border_1()
      .border_color(rgb(0xD0D0D8))
      .child(text(std::move(label)));
}

} // namespace

AnyElement OverlayDemo::render(Window&, Context<OverlayDemo>& cx) {
  Div grid = div().flex_row().flex_wrap().gap(px(16)).p(px(24));
  // Labels count from one, so i = 0 gives "Card 1" and i = 5 gives "Card 6". The result of child()
  // is dropped, so this relies on it changing grid in place.
  for (int i = 0; i < 6; ++i)
    grid.child(card("Card " + std::to_string(i + 1), rgb(0xFFFFFF)));
  grid.child(with_animation(card("Fading in", rgb(0xE8F0FF)), "fade-in",
                            Animation{std::chrono::milliseconds(300)},
                            [](Div d, float delta) { return std::move(d).opacity(delta); }));
  // The handlers outlive this call and cannot keep cx, so each captures its own copy of this
  // strong handle.
  auto entity = cx.entity();
  // The text is fixed at render time: 3 clicks and the key "a" give "Clicks: 3   Key: a".
  std::string status = "Clicks: " + std::to_string(clicks);
  if (!last_key.empty())
    status += "   Key: " + last_key;
  return div()
      .id("root")
      .size_full()
      .bg(rgb(0xF4F4F6))
      .flex_col()
      .track_focus(focus)
      .on_key_down([entity](const KeyDownEvent& e, Window&, App& app) {
        entity.update(app, [&](OverlayDemo& d, Context<OverlayDemo>& c) {
          d.last_key = e.keystroke.to_string();
          // Runs after the field is set, so the listener sees the new key. The entity is still
          // exclusively leased here, so the listener must use the reference it gets and not update
          // the entity again.
          if (d.on_change)
            d.on_change(d);
          c.notify();
        });
      })
      .child(div()
                 .id("toolbar")
                 .h(px(40))
                 .px(px(16))
                 .flex_row()
                 .items_center()
                 .bg(rgb(0x2B2D31))
                 .text_color(rgb(0xFFFFFF))
                 .cursor(CursorStyle::PointingHand)
                 .child(text(std::move(status)))
                 .on_click([entity](const ClickEvent&, Window&, App& app) {
                   entity.update(app, [](OverlayDemo& d, Context<OverlayDemo>& c) {
                     // Counted before the report, so the first click is reported as 1.
                     ++d.clicks;
                     if (d.on_change)
                       d.on_change(d);
                     c.notify();
                   });
                 }))
      .child(std::move(grid))
      .child(deferred(anchored()
                          .position({px(40), px(60)})
                          .snap_margin(px(8))
                          .child(div()
                                     .id("popover")
                                     .w(px(260))
                                     .p(px(12))
                                     .rounded(px(6))
                                     .bg(rgb(0xFFF8E1))
                                     .border_1()
                                     .border_color(rgb(0xC8A800))
                                     .child(text("A popover above the cards"))))
                 .priority(100))
      .child(deferred(anchored()
                          .position({px(200), px(90)})
                          .snap_margin(px(8))
                          .child(div()
                                     .id("tooltip")
                                     .p(px(6))
                                     .rounded(px(4))
                                     .bg(rgb(0x202124))
                                     .text_color(rgb(0xFFFFFF))
                                     .child(text("Tooltip"))))
                 .priority(200));
}

WindowHandle open_overlay_demo(App& cx, Size<Pixels> size,
                               std::function<void(const OverlayDemo&)> on_change) {
  return cx.open_window(WindowOptions{size, "uifw example", std::nullopt, std::nullopt},
                        [on_change = std::move(on_change)](Window& window, App& app) {
                          OverlayDemo demo;
                          // Copied, not moved: the captured function is const inside this
                          // non-mutable lambda.
                          demo.on_change = on_change;
                          // Must come before the move below, which hands this focus handle to the
                          // entity, where render tracks it.
                          window.focus(demo.focus);
                          return app.new_entity<OverlayDemo>(std::move(demo));
                        });
}

} // namespace uifw_example
