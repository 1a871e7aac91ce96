// "popover": two button triggers with their popovers open beneath them: a framed one with an
// arrow holding the editor's context-menu labels, and an unframed one whose content brings its
// own look (a search line and the replace buttons). The labels are the kit's own texts in the
// page's language; the script clicks both triggers.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/i18n.h"
#include "plume_component/popover.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <memory>
#include <string>
#include <string_view>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::translate;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::popover::Popover;
using plume_component::popover::PopoverState;
using plume_component::theme::Theme;

std::string kit_text(std::string_view key) {
  return std::string(translate(key));
}

// The framed popover's rows: what the editor's context menu offers, a rule between groups.
AnyElement menu(const Theme& theme) {
  Div rows = v_flex().min_w(px(160)).gap(px(2));
  auto row = [&](std::string_view key) {
    return div().px(px(8)).py(px(4)).rounded(px(theme.radius)).child(text(kit_text(key)));
  };
  rows.child(row("Input.Cut")).child(row("Input.Copy")).child(row("Input.Paste"));
  rows.child(div().my(px(4)).h(px(1)).bg(theme.colors.border));
  rows.child(row("Input.Go to Definition")).child(row("Input.Show Code Actions"));
  return rows;
}

// The unframed popover's own surface: a search line over the two replace buttons.
AnyElement replace_panel(const Theme& theme) {
  return v_flex()
      .w(px(240))
      .gap(px(8))
      .p(px(8))
      .bg(theme.colors.background)
      .border_1()
      .border_color(theme.colors.border)
      .rounded(px(theme.radius))
      .child(div()
                 .px(px(8))
                 .py(px(4))
                 .border_1()
                 .border_color(theme.colors.input_border)
                 .rounded(px(theme.radius))
                 .text_color(theme.colors.muted_foreground)
                 .child(text(kit_text("List.search_placeholder"))))
      .child(h_flex()
                 .gap(px(8))
                 .justify_end()
                 .child(Button("replace").label(kit_text("Input.Replace")))
                 .child(Button("replace-all")
                            .label(kit_text("Input.Replace All"))
                            .variant(ButtonVariant::Kind::Primary)));
}

struct PopoverPage {
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window&, Context<PopoverPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;
    // Both stay open for the picture: the second trigger's press is outside the first panel.
    Popover framed =
        Popover("popover-framed")
            .framed(true)
            .arrow(true)
            .close_on_outside_press(false)
            .trigger(Button("framed-trigger").label(std::string(m.menu.file)).dropdown_caret(true))
            .content(std::make_shared<const Popover::ContentBuilder>(
                [](Window&, Context<PopoverState>& pcx) { return menu(Theme::global(pcx)); }));
    Popover plain =
        Popover("popover-plain")
            .close_on_outside_press(false)
            .trigger(Button("plain-trigger").label(std::string(m.menu.view)).dropdown_caret(true))
            .content(std::make_shared<const Popover::ContentBuilder>(
                [](Window&, Context<PopoverState>& pcx) {
                  return replace_panel(Theme::global(pcx));
                }));
    return surface(theme, "popover-page")
        .child(heading(theme, "Popover",
                       "a framed popover with an arrow and an unframed one, open under their "
                       "triggers"))
        .child(h_flex()
                   .pt(px(24))
                   .pl(px(80))
                   .gap(px(220))
                   .items_start()
                   .child(std::move(framed))
                   .child(std::move(plain)));
  }
};

} // namespace

Page kit_popover() {
  return Page{
      .name = "popover",
      .description = "a framed popover with an arrow and an unframed one, open under their "
                     "triggers",
      .size = {px(720), px(360)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        return cx.new_entity<PopoverPage>(PopoverPage{&messages});
      },
      .script =
          [](TestWindow& window) {
            for (const char* trigger : {"popover-framed", "popover-plain"}) {
              window.simulate_click(window.center_of(ElementId(trigger)));
              window.run_until_parked();
            }
          },
      .probes = {{"popover-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
