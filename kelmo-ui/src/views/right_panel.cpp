// The right-hand panel of the agent and file tabs: its header with the Files and Changes tabs,
// and the changes list over the agent turns (the turns take what the changes leave) or the file
// tree (file_tree.cpp).
#include "kelmo/views/root.h"

#include "root_parts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

namespace {

constexpr float kHeaderHeight = 40.0f;
constexpr float kTurnHeader = 28.0f;   // the turn list's own header, shown even when collapsed
constexpr float kTurnMin = 160.0f;     // the turn list's least height when it has room
constexpr float kChangesShare = 0.55f; // the most of the panel the changes list takes
// Used by turn_list_room as long as no usable panel height has been measured, so the first frames
// still have a plausible height to slide to.
constexpr float kUnmeasuredRoom = 292.0f;

} // namespace

// Lays an empty canvas over its parent and stores the parent's height in the shared cell once the
// bounds are known, so a later render can use a size the current one could not. The parent has to
// be positioned, as the boxes below are with relative(), for the canvas to cover that box and not
// another ancestor.
AnyElement parts::measure_height(std::shared_ptr<float> cell) {
  return AnyElement(uifw::canvas(
                        [cell = std::move(cell)](uifw::Bounds<uifw::Pixels> bounds,
                                                 uifw::Window& window, uifw::App&) {
                          const float h = bounds.size.height.value;
                          // Half a pixel of slack keeps rounding differences from asking for one
                          // frame after another. A real change, say from 300 to 320, is stored and
                          // a new frame requested, because the present one was laid out with the
                          // old height.
                          if (std::abs(h - *cell) > 0.5f) {
                            *cell = h;
                            window.request_animation_frame();
                          }
                          return true;
                        },
                        [](uifw::Bounds<uifw::Pixels>, bool&, uifw::Window&, uifw::App&) {})
                        .absolute()
                        .inset_0());
}

// Gives the height the turn list can open to below its own header. In a panel of 600 with 400 of
// changes, the changes are capped at 330, which leaves 270 and so 242 under the header; with only
// 100 of changes the result is 472.
float RootView::turn_list_room(float panel, float changes) {
  if (panel <= kTurnHeader)
    return kUnmeasuredRoom;
  // The minimum applies before the header is taken off: a panel of 200 with 150 of changes has 90
  // left, which is raised to 160 and gives 132.
  return std::max(panel - std::min(changes, kChangesShare * panel), kTurnMin) - kTurnHeader;
}

// Builds the header, then one of two bodies depending on right_tab_changes. The click handlers get
// a weak handle, so the elements do not keep the view alive.
AnyElement RootView::render_right_panel(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages();
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const bool changes = panels.right_tab_changes;

  // A tab: its label (medium weight while selected, brighter under the pointer otherwise), the
  // count when not 0, the underline while selected, the tooltip.
  const auto tab_button = [&](std::string id, std::string_view label, size_t count,
                              std::string tooltip, bool selected, bool to_changes) {
    uifw::Div button =
        h_flex()
            .id(std::move(id))
            .relative()
            .h_full()
            .px(rems(0.5f))
            .gap(rems(0.25f))
            .items_center()
            .text_size(rems(0.75f))
            .text_color(selected ? theme.colors.foreground : theme.colors.muted_foreground)
            .cursor_pointer()
            .on_click(
                parts::on_view(self, [to_changes](RootView& v, uifw::Window&,
                                                  Cx& c) { v.show_right_tab(to_changes, c); }))
            .child(uifw::text(std::string(label)));
    // The Files tab passes 0 here and therefore never shows a count.
    if (count != 0)
      std::move(button).child(uifw::text(fmt::format("{}", count)));
    if (selected)
      std::move(button)
          .font_weight(uifw::FontWeight::medium())
          .child(uifw::div().absolute().left(px(4)).right(px(4)).bottom(px(0)).h(px(2)).bg(
              theme.colors.primary_background));
    else
      std::move(button).hover([fg = theme.colors.foreground](auto s) { return s.text_color(fg); });
    return parts::keep_press(common::with_tooltip(std::move(button), std::move(tooltip)));
  };
  // The empty growing div after the two tabs takes the spare width and so pushes the collapse
  // button to the right edge.
  uifw::Div header =
      h_flex()
          .w_full()
          .h(px(kHeaderHeight))
          .flex_none()
          .pl(rems(0.5f))
          .pr(rems(0.75f))
          .gap(rems(0.25f))
          .items_stretch()
          .border_b_1()
          .border_color(theme.colors.border)
          .child(tab_button("right-tab-files", t.file.files, 0, std::string(t.file.files_e),
                            !changes, false))
          .child(tab_button("right-tab-changes", t.file.changes, active(cx).status_entries.size(),
                            std::string(t.file.uncommitted_changes_g), changes, true))
          .child(uifw::div().flex_grow())
          .child(h_flex().items_center().child(parts::keep_press(
              common::panel_btn(uifw::ElementId("files-collapse"), "panel-right-close",
                                std::string(t.status.hide_files_changes_b), cx)
                  .on_click(parts::on_view(self, [](RootView& v, uifw::Window&, Cx& c) {
                    v.set_files_panel(false, c);
                  })))));

  uifw::Div panel = v_flex()
                        .id("right-panel")
                        .size_full()
                        .border_l_1()
                        .border_color(theme.colors.border)
                        .child(drag_region(std::move(header), "files-drag", cx));

  if (changes) {
    // 0 is the turn list closed down to its header and 1 is fully open; the clamp keeps a position
    // outside that range from giving a negative or oversized height.
    const float p = std::clamp(panels.turn_list.position, 0.0f, 1.0f);
    // Both heights were measured in an earlier frame by the canvases placed below, so the room can
    // lag one frame behind a resize.
    const float room = turn_list_room(*panels.panel_height, *panels.changes_height);
    uifw::Div turns = uifw::div()
                          .id("turn-list-box")
                          .w_full()
                          .border_t_1()
                          .border_color(theme.colors.border)
                          .child(render_turn_list(true, window, cx));
    // While collapsed or still moving, the list needs an explicit height; once open it goes back
    // to flex layout and follows the panel without measurements.
    const bool sliding = panels.turns_collapsed || p < 0.999f;
    // Halfway open with 242 of room, the box is 0.5 * 242 + 28 = 149 high. At 1 it reaches the
    // height flex layout would give it, so the change between the two does not jump.
    if (sliding)
      std::move(turns).flex_none().h(px(p * room + kTurnHeader)).overflow_hidden();
    else
      std::move(turns).flex_grow().flex_shrink().flex_basis(px(0)).min_h(px(kTurnMin));
    // The zero minimum height lets the body shrink below its content. The cap on the changes box
    // must use the same share as turn_list_room, or the slide would end at a different height from
    // the resting layout.
    uifw::Div body = v_flex()
                         .id("right-changes")
                         .relative()
                         .flex_grow()
                         .min_h(px(0))
                         .child(parts::measure_height(panels.panel_height))
                         .child(uifw::div()
                                    .id("changes-body-box")
                                    .relative()
                                    .w_full()
                                    .flex_none()
                                    .min_h(px(0))
                                    .max_h(uifw::relative(kChangesShare))
                                    .child(render_changes_body(window, cx))
                                    .child(parts::measure_height(panels.changes_height)))
                         .child(std::move(turns));
    // With a fixed height on the list, this filler takes up what is left, so the list's header
    // stays right under the changes.
    if (sliding)
      std::move(body).child(uifw::div().flex_grow());
    std::move(panel).child(std::move(body));
  } else {
    std::move(panel).child(render_file_tree(window, cx));
  }
  return AnyElement(std::move(panel));
}

} // namespace kelmo::views::root
