// "app-controls": the commit graph's filter drop-downs (one open, one closed), its previous and
// next buttons, and the files panel's show and hide buttons; the pointer rests on the show
// button, its tooltip shown.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <chrono>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::views::common::DropdownColours;
using kelmo::views::common::filter_dropdown;
using kelmo::views::common::nav_btn;
using kelmo::views::common::panel_btn;
using plume_component::theme::Theme;

// Handler for the drop-downs and the previous and next buttons: a click on them leaves the page as
// it was.
void nothing(const ClickEvent&, Window&, App&) {}

// Keeps a pointer to the messages, not a copy, and reads it at each render, so the messages have
// to outlive the page.
struct ControlsPage {
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window&, Context<ControlsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;
    // Both drop-downs share this one set of colours, which leaves the open flag, the id and the
    // label as their only differences.
    const DropdownColours colours{
        .text = theme.colors.foreground,
        .chevron = theme.colors.muted_foreground,
        .border = theme.colors.border,
        .background = theme.colors.background,
        .hover_background = theme.colors.secondary_hover_background,
    };
    // The same theme colour as the drop-downs' hover background, so the two kinds of control match
    // under the pointer.
    const Hsla hover = theme.colors.secondary_hover_background;
    // The state of each control is a constant in this chain: false and true draw the closed and
    // the open drop-down, and std::nullopt gives the last panel button no tooltip. The ids matter
    // beyond this method, as the page's script finds the show button by "files-expand" and the
    // probe names "app-controls-page".
    return surface(theme, "app-controls-page")
        .child(heading(theme, "Small controls",
                       "filter drop-downs, previous and next, and the panel buttons"))
        .child(caption(theme, "Filter drop-downs: closed, open"))
        .child(
            div()
                .flex()
                .flex_row()
                .gap(px(8))
                .child(filter_dropdown(ElementId("graph-branch-dd"),
                                       std::string(m.graph.all_branches), false, colours, nothing))
                .child(filter_dropdown(ElementId("graph-time-dd"), std::string(m.graph.any_time),
                                       true, colours, nothing)))
        .child(caption(theme, "Previous and next"))
        .child(div()
                   .flex()
                   .flex_row()
                   .gap(px(4))
                   .child(nav_btn(ElementId("graph-prev"), "chevron-up", theme.colors.foreground,
                                  hover, nothing))
                   .child(nav_btn(ElementId("graph-next"), "chevron-down", theme.colors.foreground,
                                  hover, nothing)))
        .child(caption(theme, "Panel buttons: show (hovered), hide, none without a tooltip"))
        .child(div()
                   .flex()
                   .flex_row()
                   .gap(px(8))
                   .mt(px(28)) // room for the tooltip above
                   .child(panel_btn(ElementId("files-expand"), "panel-right",
                                    std::string(m.status.show_files_changes_b), cx))
                   .child(panel_btn(ElementId("files-collapse"), "panel-right-close",
                                    std::string(m.status.hide_files_changes_b), cx))
                   .child(panel_btn(ElementId("plain"), "panel-left", std::nullopt, cx)));
  }
};

} // namespace

// The hover cannot be set while the page is built, because it needs the button's place in the
// window. Build therefore only makes the page, and the script moves the pointer afterwards.
Page app_controls() {
  return Page{
      .name = "app-controls",
      .description = "filter drop-downs, navigation and panel buttons, one hovered",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        // The address comes from the reference given to build, not from a local copy, which would
        // be gone by the first render.
        return cx.new_entity<ControlsPage>(ControlsPage{&messages});
      },
      .script =
          [](TestWindow& w) {
            // The target is looked up by id, so it follows the button when the layout above it
            // changes.
            w.simulate_mouse_move(w.center_of(ElementId("files-expand")));
            // Lets the work started by the move finish before the script returns; the 600 ms of
            // script_wait below come on top of this.
            w.run_until_parked();
          },
      .probes = {{"app-controls-page", "background"}},
      .script_wait = std::chrono::milliseconds(600),
  };
}

} // namespace kelmo_gallery::page
