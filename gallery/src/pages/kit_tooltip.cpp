// "tooltip": a toolbar of icon buttons, each with a managed tooltip in the page's language; the
// copy button's tooltip carries the key badge of its action. The script rests the pointer on the
// copy button until its tooltip has risen into place.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/button.h"
#include "plume_base/input/state.h"
#include "plume_base/styled.h"
#include "plume_component/icon.h"
#include "plume_component/theme.h"
#include "plume_component/tooltip.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kelmo_gallery::page {

namespace {

namespace tooltip_page {

using namespace uifw;
using plume_base::button::Button;
using plume_base::styled::h_flex;
using plume_component::icon::Icon;
using plume_component::icon::IconName;
using plume_component::theme::Theme;
using plume_component::tooltip::ComponentTooltip;
using plume_component::tooltip::TooltipAction;

// One toolbar entry. The words are a view into the message table, which is enough because entries
// live for a single render and the text is copied into the tooltip. An entry without an action
// gets a tooltip without a key badge.
struct Tool {
  IconName icon;
  std::string_view words;
  std::optional<TooltipAction> action;
};

struct TooltipPage {
  // A borrowed pointer, read on each render, so the message table has to live at least as long as
  // the page.
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window&, Context<TooltipPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;
    // The order matters: an entry's position becomes the number in its button's id, and the script
    // finds the copy button as number 1. Putting a tool before it would make the script hover over
    // a different button, one without a key badge.
    const std::array<Tool, 4> tools = {{
        {IconName::SquareTerminal, m.ai.open_terminal, std::nullopt},
        {IconName::Copy, m.file.copy_path,
         TooltipAction{plume_base::input::state::Copy{}, std::string("Root")}},
        {IconName::File, m.ai.open_file, std::nullopt},
        {IconName::Globe, m.file.open_in_browser, std::nullopt},
    }};
    Div toolbar = h_flex()
                      .gap(px(4))
                      .p(px(4))
                      .border_1()
                      .border_color(theme.colors.border)
                      .rounded(px(theme.radius));
    for (std::size_t i = 0; i < tools.size(); ++i) {
      const Tool& tool = tools[i];
      // Tooltips are made afresh on each render. The action is copied into a shared object because
      // the tools array is gone once render returns; a null pointer stands for no action.
      ComponentTooltip tooltip{
          .text = std::string(tool.words),
          .action = tool.action ? std::make_shared<const TooltipAction>(*tool.action) : nullptr,
          .builder = {}};
      // apply takes the complete button and returns the element that goes into the toolbar, so the
      // button's own id, size and hover style are set before the tooltip is attached.
      toolbar.child(tooltip.apply(
          Button(ElementId("tool", i))
              .size(px(28))
              .flex()
              .items_center()
              .justify_center()
              .rounded(px(theme.radius))
              .hover([&](StyleBuilder s) { return s.bg(theme.colors.secondary_hover_background); })
              .child(Icon::build(tool.icon).text_color(theme.colors.muted_foreground))));
    }
    return surface(theme, "tooltip-page")
        .child(heading(theme, "Tooltip",
                       "buttons showing their tooltips after a pause, one with its action's key "
                       "badge"))
        .child(h_flex().pt(px(72)).pl(px(200)).child(std::move(toolbar)));
  }
};

} // namespace tooltip_page

} // namespace

// The page's types sit in a nested namespace of their own, so they are brought into scope here for
// the build function.
Page kit_tooltip() {
  using namespace tooltip_page;
  return Page{
      .name = "tooltip",
      .description = "a toolbar of buttons with tooltips, one showing its action's key badge",
      .size = {px(720), px(240)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        return cx.new_entity<TooltipPage>(TooltipPage{&messages});
      },
      // The pointer rests on the copy button past the show delay.
      .script =
          [](TestWindow& window) {
            // The position is looked up by id instead of being written as coordinates, so changes
            // to padding or button size do not break the script. It does nothing but move the
            // pointer; the time for the tooltip to appear comes from the 600 ms in script_wait,
            // which must stay longer than the show delay.
            window.simulate_mouse_move(window.center_of(ElementId("tool", 1)));
          },
      .probes = {{"tooltip-page", "background"}},
      .script_wait = std::chrono::milliseconds(600),
  };
}

} // namespace kelmo_gallery::page
