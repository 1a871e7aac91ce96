// "window-border": the frame a window draws for itself under client-side decorations, here
// tiled against the left edge of the screen: the content reaches that edge, the three others
// keep a transparent margin, a one-pixel border and resize zones, and no shadow is drawn while
// an edge is tiled. A panel placed at the far corner stays out of the margin. Opened in a real
// window the desktop's decorations apply and the border adds nothing.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/positioner.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "plume_component/window_border.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::positioner::Positioner;
using plume_component::theme::Theme;
using plume_component::window_border::WindowBorder;
namespace styled = plume_component::styled;

constexpr float kShadowSize = 16, kResizeMargin = 4;

struct WindowBorderPage {
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window& window, Context<WindowBorderPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;
    const Size<Pixels> size = window.viewport_size();

    Div rows = div().flex_col().gap(px(6)).w(px(420));
    for (std::string_view line : {m.common.workbench, m.common.history, m.common.compare,
                                  m.common.inbox, m.settings.notifications}) {
      rows.child(div()
                     .flex_row()
                     .items_center()
                     .h(px(32))
                     .px(px(12))
                     .rounded(px(theme.radius))
                     .bg(theme.colors.secondary_background)
                     .text_color(theme.colors.secondary_foreground)
                     .child(text(std::string(line))));
    }

    // Asked for beyond the window's bottom-right corner: kept 4 px inside the border's margin.
    Div corner_panel = styled::popover_style(div()
                                                 .id("corner-panel")
                                                 .px(px(12))
                                                 .py(px(8))
                                                 .whitespace_nowrap()
                                                 .child(text(std::string(m.settings.privacy))),
                                             cx)
                           .border_1()
                           .border_color(theme.colors.border);

    Div page = surface(theme, "window-border-page")
                   .child(heading(theme, "Window border",
                                  "client-side decorations tiled on the left: margin, border and "
                                  "resize zones on the other three edges, no shadow"))
                   .child(caption(theme, "shadow size 16, resize margin 4"))
                   .child(std::move(rows))
                   .child(Positioner::at_point({size.width, size.height}, AnchorCorner::BottomRight)
                              .child(std::move(corner_panel)));
    return WindowBorder(px(kShadowSize), px(kResizeMargin)).child(std::move(page));
  }
};

} // namespace

Page kit_window_border() {
  return Page{
      .name = "window-border",
      .description = "a client-side window frame tiled on the left edge, with a panel kept "
                     "inside it",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        WindowDecorations decorations;
        decorations.kind = WindowDecorations::Kind::Client;
        decorations.tiled_left = true;
        window.set_window_decorations(decorations);
        return cx.new_entity<WindowBorderPage>(WindowBorderPage{&messages});
      },
      .script = {},
      .probes = {{"window-border-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
