// The main window: opened around the process's one root view (kept in the global KelmoRoot, so
// it outlives its window), the command-line options and the last run's projects applied at the
// first opening, the one-time navigation notice, and quitting, which asks first while Claude
// Code sessions run in the window.
#pragma once

#include "kelmo/views/root.h"
#include "uifw/entity.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {
class App;
class Window;
class WindowHandle;
} // namespace uifw

namespace kelmo::app {

// The main window's root view, set at the first opening and never cleared.
struct KelmoRoot {
  uifw::Entity<views::root::RootView> view;
};

// The process's arguments as the start-up received them (the program first).
struct GuiArgs {
  std::vector<std::string> args;
};

// The argument right after the first one equal to `option` (exactly); none when the option is
// absent or last.
std::optional<std::string> option_value(std::span<const std::string> args, std::string_view option);
// The same over the arguments of GuiArgs (none without them).
std::optional<std::string> gui_option(const uifw::App& cx, std::string_view option);

// Opens the main window (1280 x 800, centred, titled "kelmo") around the root view: at the
// first opening a new one on `repository` (none: the last run's projects are restored), with
// --tab (else the preference "last_tab"), --select and --find applied; later openings show
// the same view. A request from the desktop to close it quits the application (app::quit).
// `worktree` (a linked worktree of `repository`) is made current once the worktrees are listed.
uifw::WindowHandle open_main_window(std::optional<std::filesystem::path> repository, uifw::App& cx,
                                    std::optional<std::filesystem::path> worktree = std::nullopt);

// Reopens the projects of the preference "open_projects" in their order, each at the worktree
// that was current, brings the remembered one to the front and stores the list again.
void restore_open_projects(views::root::RootView& view, uifw::Window& window,
                           uifw::Context<views::root::RootView>& cx);

// Asks in `window` whether to quit while `count` Claude Code sessions run ("Quit" quits,
// "Cancel" or closing the dialog keeps everything running).
void confirm_quit(size_t count, uifw::Window& window, uifw::App& cx);

} // namespace kelmo::app
