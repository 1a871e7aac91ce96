#include "kelmo/i18n/menu.h"

#include <fmt/format.h>

namespace kelmo::i18n::menu {

constexpr Menu kEN{
    .about_kelmo = "About kelmo",
    .settings = "Settings…",
    .services = "Services",
    .hide_kelmo = "Hide kelmo",
    .hide_others = "Hide Others",
    .show_all = "Show All",
    .quit_kelmo = "Quit kelmo",
    .file = "File",
    .open_repository = "Open Repository…",
    .clone_repository = "Clone Repository…",
    .close = "Close",
    .view = "View",
    .show_hide_sidebar = "Show / Hide Sidebar",
    .show_hide_files = "Show / Hide Files",
    .back = "Back",
    .forward = "Forward",
    .window = "Window",
    .minimize = "Minimize",
    .zoom = "Zoom",
    .close_window = "Close Window",
    .quit_sessions_running =
        [](size_t count) {
          return count == 1 ? std::string("1 Claude session is still running")
                            : fmt::format("{} Claude sessions are still running", count);
        },
    .quit_sessions_message =
        "Quitting will end them. The transcripts are kept — you can pick up from History later.",
    .quit = "Quit",
};

constexpr Menu kJA{
    .about_kelmo = kEN.about_kelmo,
    .settings = kEN.settings,
    .services = kEN.services,
    .hide_kelmo = kEN.hide_kelmo,
    .hide_others = kEN.hide_others,
    .show_all = kEN.show_all,
    .quit_kelmo = kEN.quit_kelmo,
    .file = kEN.file,
    .open_repository = kEN.open_repository,
    .clone_repository = kEN.clone_repository,
    .close = kEN.close,
    .view = kEN.view,
    .show_hide_sidebar = kEN.show_hide_sidebar,
    .show_hide_files = kEN.show_hide_files,
    .back = kEN.back,
    .forward = kEN.forward,
    .window = kEN.window,
    .minimize = kEN.minimize,
    .zoom = kEN.zoom,
    .close_window = kEN.close_window,
    .quit_sessions_running = kEN.quit_sessions_running,
    .quit_sessions_message = kEN.quit_sessions_message,
    .quit = kEN.quit,
};

constexpr Menu kZH{
    .about_kelmo = kEN.about_kelmo,
    .settings = kEN.settings,
    .services = kEN.services,
    .hide_kelmo = kEN.hide_kelmo,
    .hide_others = kEN.hide_others,
    .show_all = kEN.show_all,
    .quit_kelmo = kEN.quit_kelmo,
    .file = kEN.file,
    .open_repository = kEN.open_repository,
    .clone_repository = kEN.clone_repository,
    .close = kEN.close,
    .view = kEN.view,
    .show_hide_sidebar = kEN.show_hide_sidebar,
    .show_hide_files = kEN.show_hide_files,
    .back = kEN.back,
    .forward = kEN.forward,
    .window = kEN.window,
    .minimize = kEN.minimize,
    .zoom = kEN.zoom,
    .close_window = kEN.close_window,
    .quit_sessions_running = kEN.quit_sessions_running,
    .quit_sessions_message = kEN.quit_sessions_message,
    .quit = kEN.quit,
};

const Menu EN = kEN;
const Menu JA = kJA;
const Menu ZH = kZH;

} // namespace kelmo::i18n::menu
