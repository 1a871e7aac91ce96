// "sheet": a right sheet over a page, with a title, a scrolling body of settings sections and a
// footer of buttons; the texts come from the page's language.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/sheet.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <chrono>
#include <string>
#include <string_view>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::sheet::Sheet;
using plume_component::theme::Theme;

// Holds the language table and the focus handle between frames; the page and its sheet are put
// together again in each render.
struct SheetPage {
  // Borrowed, so the table must live at least as long as this page.
  const kelmo::i18n::Messages* messages;
  // Created once in build and handed to the new Sheet in each render, so the sheet keeps one focus
  // identity from frame to frame.
  FocusHandle focus;

  // A heading in the body with its explanation under it.
  static Div section(const Theme& theme, std::string_view title, std::string_view body) {
    // Both views are copied into strings, so the elements do not depend on the caller's text. The
    // bottom padding is what separates one section from the next.
    return v_flex()
        .gap(px(4))
        .pb(px(12))
        .child(div().font_weight(FontWeight::semibold()).child(text(std::string(title))))
        .child(div().text_color(theme.colors.muted_foreground).child(text(std::string(body))));
  }

  AnyElement render(Window&, Context<SheetPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;
    Div page =
        surface(theme, "sheet-page").child(heading(theme, "Sheet", "a right sheet over the page"));
    // Plain lines that give the page some content behind the sheet.
    for (std::string_view line : {m.common.workbench, m.common.history, m.common.compare,
                                  m.common.ai_changes, m.common.inbox})
      page.child(div().child(text(std::string(line))));

    // Title and footer have slots of their own and are wrapped as AnyElement; the body is filled
    // afterwards through child. justify_end puts the two buttons at the right edge, Cancel before
    // the primary one.
    Sheet sheet = Sheet(cx)
                      .focus_handle(focus)
                      .title(AnyElement(div().child(text(std::string(m.settings.settings)))))
                      .footer(AnyElement(h_flex()
                                             .w_full()
                                             .justify_end()
                                             .gap(px(8))
                                             .child(Button("cancel")
                                                        .label(std::string(m.common.cancel))
                                                        .variant(ButtonVariant::Kind::Secondary))
                                             .child(Button("replay")
                                                        .label(std::string(m.settings.replay))
                                                        .variant(ButtonVariant::Kind::Primary))));
    // The result of this chain is dropped and the sheet is used again below, so each child call
    // has to add to this same object. The sections appear in the order they are added.
    std::move(sheet)
        .child(section(theme, m.settings.language,
                       m.settings.interface_language_takes_effect_immediately))
        .child(section(theme, m.settings.notifications, m.settings.when_ai_stops_and_waits))
        .child(
            section(theme, m.settings.welcome_tour, m.settings.walk_through_kelmos_main_features))
        .child(section(theme, m.settings.anonymous_usage_statistics,
                       m.settings.usage_statistics_explained));
    // The sheet goes in as the last child, after the page's own lines.
    return std::move(page).child(std::move(sheet));
  }
};

} // namespace

Page kit_sheet() {
  // No script runs, but script_wait still matters: its 200 ms leave 50 ms to spare after the 150
  // ms slide. A longer slide needs a longer wait, or the sheet is seen on its way in.
  return Page{
      .name = "sheet",
      .description = "a right sheet with title, body and footer over a page",
      .size = {px(900), px(560)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        // Stores the address of the messages, not a copy, together with a fresh focus handle.
        return cx.new_entity<SheetPage>(SheetPage{&messages, FocusHandle()});
      },
      .script = {},
      .probes = {},
      // The sheet slides in over 150 ms.
      .script_wait = std::chrono::milliseconds(200),
  };
}

} // namespace kelmo_gallery::page
