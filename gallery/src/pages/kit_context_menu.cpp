// "context-menu": file rows with right-click menus and a dropdown button, their texts from the
// page's language. The script right-presses the row in the bottom-right corner, whose menu is
// moved back inside the window, then opens the dropdown from the keyboard (a press would close
// the first menu), so both menus are drawn open.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/actions.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/icon.h"
#include "plume_component/menu/context_menu.h"
#include "plume_component/menu/dropdown_menu.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <array>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::icon::Icon;
using plume_component::icon::IconName;
using plume_component::menu::context_menu::ContextMenuExt;
using plume_component::menu::dropdown_menu::AnchorCorner;
using plume_component::menu::dropdown_menu::DropdownMenu;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
using plume_component::theme::Theme;

// What the entries would do in the application; here they only carry a key binding.
struct CopyPath {
  // The type has no fields, so any two values compare equal. The menu entries and the key binding
  // each make their own `CopyPath{}`, and these still count as the same action.
  static constexpr std::string_view kName = "gallery::CopyPath";
  bool operator==(const CopyPath&) const = default;
};
// Stands in for several unlike entries, among them opening in a terminal and toggling the sidebar,
// which therefore share one action and its binding.
struct RevealInFiles {
  static constexpr std::string_view kName = "gallery::RevealInFiles";
  bool operator==(const RevealInFiles&) const = default;
};

// The position gives the row id, "file-row-0" to "file-row-5". The corner row isn't in this list
// and has a fixed id, so files can be added here without touching the script.
constexpr std::array<const char*, 6> kFiles = {"README.md",      "src/main.cpp",   "src/view.cpp",
                                               "include/view.h", "CMakeLists.txt", "docs/guide.md"};

// Borrows the message table, which must outlive the page and the menu builders made from it.
struct ContextMenuPage {
  const kelmo::i18n::Messages* messages;

  // Returns a builder that fills a menu when it is called, not the menu itself. Each row asks for
  // its own.
  PopupMenu::Builder file_menu() const {
    const kelmo::i18n::file::File& f = messages->file;
    // Captures a reference into the message table and not `this`, so the builder depends on the
    // life of the table and not on that of the page.
    return [&f](PopupMenu menu, Window&, Context<PopupMenu>&) {
      return std::move(menu)
          .add_menu_item(f.open_with_default_app, std::nullopt, RevealInFiles{}, false)
          .add_menu_item(f.reveal_in_finder, Icon::build(IconName::FolderOpen), RevealInFiles{},
                         false)
          .add_menu_item(f.open_in_terminal, Icon::build(IconName::SquareTerminal), RevealInFiles{},
                         false)
          .separator()
          .add_menu_item(f.copy_path, Icon::build(IconName::Copy), CopyPath{}, false)
          .add_menu_item(f.copy_relative_path, std::nullopt, CopyPath{}, false)
          .separator()
          .add_menu_item(f.open_in_browser, Icon::build(IconName::Globe), RevealInFiles{}, true);
    };
  }

  // Wraps a row in its right-click menu. The id must be unique on the page, and the script finds
  // the corner row by it. The hover closure keeps a reference to `theme`, so the caller must pass
  // the long-lived global one and not a local copy.
  AnyElement file_row(const Theme& theme, std::string id, const char* name) const {
    return ContextMenuExt::context_menu(
        h_flex()
            .id(std::move(id))
            .gap(px(6))
            .px(px(8))
            .h(px(28))
            .rounded(px(theme.radius))
            .hover([&theme](StyleBuilder s) { return s.bg(theme.colors.list_hover_background); })
            .child(Icon::build(IconName::File).text_color(theme.colors.muted_foreground))
            .child(plume_component::text::Text(std::string(name))),
        file_menu());
  }

  AnyElement render(Window&, Context<ContextMenuPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::menu::Menu& m = messages->menu;
    Div rows = v_flex().w(px(260)).gap(px(2));
    // The result of `child` is dropped and `rows` is used again below, so this relies on `child`
    // adding to the object in place; `std::move` is only a cast here.
    for (size_t i = 0; i < kFiles.size(); ++i)
      std::move(rows).child(file_row(theme, "file-row-" + std::to_string(i), kFiles[i]));
    // As in `file_menu`, the closure refers to the message table itself, so it can run after
    // `render` has returned.
    AnyElement view = DropdownMenu::dropdown_menu_with_anchor(
        Button("view-dropdown").label(std::string(m.view)).dropdown_caret(true),
        AnchorCorner::TopRight, [&m](PopupMenu menu, Window&, Context<PopupMenu>&) {
          // Mixes entries with an icon, without one and with a check mark, so that their texts can
          // be compared for alignment in one menu.
          return std::move(menu)
              .add_menu_item(m.show_hide_sidebar, Icon::build(IconName::PanelLeft), RevealInFiles{},
                             false)
              .add_menu_item(m.show_hide_files, std::nullopt, CopyPath{}, false)
              .separator()
              .item(PopupMenuItem::item(m.zoom).checked(true));
        });
    // `relative` makes the page the frame for the absolutely placed corner row; without it the row
    // would be placed against some outer element. That row is outside the flow, so it doesn't
    // shift the list or the dropdown.
    return surface(theme, "context-menu-page")
        .relative()
        .child(heading(theme, "Context menus",
                       "right-click menus on rows, one near the corner; a dropdown button"))
        .child(h_flex().items_start().gap(px(40)).child(std::move(rows)).child(std::move(view)))
        .child(v_flex().absolute().right(px(0)).bottom(px(0)).w(px(260)).child(
            file_row(theme, "file-row-corner", "notes/todo.txt")));
  }
};

} // namespace

// The window is small, 720 by 420 px, which leaves a menu opened at the corner row little room to
// the right and below.
Page kit_context_menu() {
  return Page{
      .name = "context-menu",
      .description = "right-click menus on rows (one open near the bottom-right corner) and a "
                     "dropdown button open",
      .size = {px(720), px(420)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        // The bindings use the same action values as the menu entries: ctrl-shift-c for CopyPath
        // and ctrl-alt-r for RevealInFiles.
        bind_keys(cx, {{"ctrl-shift-c", CopyPath{}, ""}, {"ctrl-alt-r", RevealInFiles{}, ""}});
        return cx.new_entity<ContextMenuPage>(ContextMenuPage{&messages});
      },
      .script =
          [](TestWindow& window) {
            // The row is 260 px wide, so 100 px right of its centre is 30 px short of its right
            // edge: still on the row, but close enough to the side that the menu doesn't fit
            // there.
            const Point<Pixels> corner = window.center_of("file-row-corner");
            window.simulate_mouse_down({corner.x + px(100), corner.y}, MouseButton::Right);
            window.simulate_mouse_up({corner.x + px(100), corner.y}, MouseButton::Right);
            // Lets the first menu open and be drawn before the keyboard step, which counts on it
            // being there.
            window.run_until_parked();
            // From the keyboard, in one step: the open menu takes the focus back at each frame.
            window.update([](Window& w, App& cx) {
              // Confirm goes to whatever has the focus, so the focus must move first. A new
              // focusable element on the page could change where this single step lands.
              w.focus_next();
              w.dispatch_action(plume_base::actions::Confirm{false}, cx);
            });
            // Lets the dropdown open as well, so that the page is at rest with both menus showing
            // when the script ends.
            window.run_until_parked();
          },
      .probes = {{"context-menu-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
