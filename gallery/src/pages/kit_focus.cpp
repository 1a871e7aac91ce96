// "focus": a row of focusable boxes, three of them in a focus trap. Tab and Shift-Tab follow the
// row until the focus enters the trap, then stay inside it; a click focuses a box. The script
// tabs from the first box past the trap's end, which brings the focus back to the trap's first
// box.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/focus_trap.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <array>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_component::theme::Theme;
namespace styled = plume_component::styled;

constexpr size_t kBoxes = 6;
// The trap holds the boxes from kTrapFirst to kTrapLast.
constexpr size_t kTrapFirst = 2, kTrapLast = 4;

struct FocusPage {
  const kelmo::i18n::Messages* messages;
  std::array<FocusHandle, kBoxes> boxes;
  FocusHandle trap;

  explicit FocusPage(const kelmo::i18n::Messages& m) : messages(&m) {
    for (FocusHandle& handle : boxes)
      handle.tab_stop(true);
  }

  Div box(size_t index, std::string_view label, Window& window, App& cx) const {
    const Theme& theme = Theme::global(cx);
    Div d = div()
                .id(fmt::format("focus-box-{}", index))
                .track_focus(boxes[index])
                .flex_col()
                .justify_end()
                .w(px(150))
                .h(px(64))
                .p(px(10))
                .rounded(px(theme.radius))
                .border_1()
                .border_color(theme.colors.border)
                .bg(theme.colors.secondary_background)
                .text_color(theme.colors.secondary_foreground)
                .cursor_pointer()
                .child(text(std::string(label)))
                .on_click([handle = boxes[index]](const ClickEvent&, Window& w, App&) {
                  handle.focus(w);
                });
    if (boxes[index].is_focused(window))
      d = styled::focus_style(std::move(d), styled::FocusRingPlacement::edge(), window, cx);
    return d;
  }

  AnyElement render(Window& window, Context<FocusPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;
    const std::array<std::string_view, kBoxes> labels = {
        m.common.workbench, m.common.history,         m.common.compare,
        m.common.inbox,     m.settings.notifications, m.settings.privacy};

    Div inside = div()
                     .flex_row()
                     .gap(px(16))
                     .p(px(16))
                     .rounded(px(theme.radius_lg))
                     .border_1()
                     .border_color(theme.colors.border);
    for (size_t i = kTrapFirst; i <= kTrapLast; ++i)
      inside.child(box(i, labels[i], window, cx));

    Div row = div().flex_row().items_center().gap(px(16));
    for (size_t i = 0; i < kTrapFirst; ++i)
      row.child(box(i, labels[i], window, cx));
    row.child(plume_base::focus_trap::focus_trap(std::move(inside), "focus-trap", trap));
    for (size_t i = kTrapLast + 1; i < kBoxes; ++i)
      row.child(box(i, labels[i], window, cx));

    return surface(theme, "focus-page")
        .gap(px(24))
        .child(heading(theme, "Focus",
                       "Tab and Shift-Tab follow the row; once the focus is inside the framed "
                       "group they stay there."))
        .child(std::move(row));
  }
};

} // namespace

Page kit_focus() {
  return Page{
      .name = "focus",
      .description = "focusable boxes, three in a focus trap; tabbed past the trap's end",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        return cx.new_entity<FocusPage>(FocusPage(messages));
      },
      // From nothing focused: the two boxes before the trap, its three, then past its end.
      .script = [](TestWindow& window) { window.simulate_keystrokes("tab tab tab tab tab tab"); },
      .probes = {{"focus-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
