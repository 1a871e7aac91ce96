// "dialogs": two stacked dialogs over a page, each with a title, a body and a footer of
// buttons, one backdrop behind the top one; the texts come from the page's language.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/dialog/dialog.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <chrono>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::styled::h_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::dialog::dialog::Dialog;
using plume_component::theme::Theme;
using plume_component::window_ext::WindowExt;

struct DialogsPage {
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window&, Context<DialogsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return surface(theme, "dialogs-page")
        .child(heading(theme, "Dialogs", "two stacked dialogs over one backdrop"));
  }
};

// A dialog with a title, a body line and a footer of a cancel and a confirm button.
plume_component::root::DialogBuilder build_dialog(std::string title, std::string body,
                                                  std::string cancel, std::string confirm) {
  return [=](Dialog d, Window&, App&) {
    return std::move(d)
        .title(AnyElement(div().child(text(title))))
        .child(div().child(text(body)))
        .footer(AnyElement(
            h_flex()
                .w_full()
                .justify_end()
                .gap(px(8))
                .child(Button("cancel").label(cancel).variant(ButtonVariant::Kind::Secondary))
                .child(Button("confirm").label(confirm).variant(ButtonVariant::Kind::Primary))));
  };
}

} // namespace

Page kit_dialogs() {
  // The script has only the window: it takes the texts of the language the page was built in.
  static const kelmo::i18n::Messages* shown = nullptr;
  return Page{
      .name = "dialogs",
      .description = "two stacked dialogs with title, body and footer over one backdrop",
      .size = {px(720), px(480)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        shown = &messages;
        return cx.new_entity<DialogsPage>(DialogsPage{&messages});
      },
      .script =
          [](TestWindow& window) {
            const kelmo::i18n::Messages& m = *shown;
            window.update([&](Window& w, App& cx) {
              WindowExt::open_dialog(w, cx,
                                     build_dialog(std::string(m.ai.delete_worktree),
                                                  std::string(m.workspace.confirm_delete),
                                                  std::string(m.common.cancel),
                                                  std::string(m.workspace.confirm)));
              WindowExt::open_dialog(w, cx,
                                     build_dialog(std::string(m.menu.quit_kelmo),
                                                  std::string(m.menu.quit_sessions_message),
                                                  std::string(m.common.cancel),
                                                  std::string(m.menu.quit)));
            });
          },
      .probes = {},
      .script_wait = std::chrono::milliseconds(300),
  };
}

} // namespace kelmo_gallery::page
