// The context menu of a file or folder of a worktree, shared by the file tree's rows and the
// file tab's path label.
#include "kelmo/views/file.h"

#include <utility>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "plume_component/icon.h"
#include "plume_component/menu/popup_menu.h"
#include "uifw/platform.h"

namespace kelmo::views::file {

namespace fs = std::filesystem;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;

namespace {

// `icon` is the bare file name, without folder or extension: "globe" becomes "lucide/globe.svg".
PopupMenuItem menu_entry(std::string_view label, std::string_view icon,
                         plume_component::menu::popup_menu::ClickHandler click) {
  return PopupMenuItem::item(label)
      .icon(plume_component::icon::Icon().path("lucide/" + std::string(icon) + ".svg"))
      .on_click(std::move(click));
}

} // namespace

// Adds the entries to the menu it is given and hands that menu back. A folder gets the four
// entries at the end; a file has the default app entry before them, and a web page also the
// browser entry at the top. `rel` must be relative to `root`, because joining an absolute path
// would drop the root. The view is held weakly, so an open menu does not keep it alive.
PopupMenu file_menu(PopupMenu menu, uifw::WeakEntity<root::RootView> view, const fs::path& root,
                    const std::string& rel, bool is_dir) {
  const auto& t = i18n::messages().file;
  // The click handlers run after this function has returned, so they capture copies of this path
  // and of the other values they need, never references.
  const fs::path full = root / rel;
  // Each entry is added to `menu` in place.
  if (!is_dir && common::is_web_page(rel))
    (void)std::move(menu).item(menu_entry(
        t.open_in_browser, "globe", [full](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
          common::open_in_browser(full, app);
        }));
  if (!is_dir)
    (void)std::move(menu).item(
        menu_entry(t.open_with_default_app, "external-link",
                   [full](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                     uifw::open_url(app, full.string());
                   }));
  // A file's terminal opens in its folder, a top-level file's in the worktree.
  const fs::path folder = is_dir ? full : full.parent_path();
  return std::move(menu)
      .item(menu_entry(t.reveal_in_finder, "folder-open",
                       [full](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                         uifw::reveal_path(app, full);
                       }))
      .item(menu_entry(
          t.open_in_terminal, "square-terminal",
          [view, root, folder](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
            // `root` names the worktree and `folder` the place to start in; they differ for
            // anything below the top level. The tab is switched after the terminal has been
            // requested.
            view.update(app, [&](root::RootView& v, uifw::Context<root::RootView>& c) {
              v.spawn_shell_terminal(root, folder, w, c);
              v.set_tab(root::tab::kAi, c);
            });
          }))
      .separator()
      .item(menu_entry(t.copy_path, "copy",
                       [text = keel::text::utf8_lossy(full.string())](
                           const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                         uifw::platform(app).write_to_clipboard(uifw::ClipboardItem{text, {}});
                       }))
      .item(menu_entry(t.copy_relative_path, "copy",
                       [rel](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                         // Copies `rel` just as it was passed in, without the worktree's path
                         // before it.
                         uifw::platform(app).write_to_clipboard(uifw::ClipboardItem{rel, {}});
                       }));
}

} // namespace kelmo::views::file
