/*
 * Brings the graphical program up: kelmo_gui_main hands the arguments to run, which builds the
 * desktop, queues start_up as a task and enters the event loop. start_up walks an ordered list of
 * steps that share one Startup record. The repository step fills that record from the arguments,
 * and the first-window step moves its paths into a task that opens the window after the remaining
 * steps have run.
 */
#include "kelmo/app/startup.h"

#include "kelmo/app/actions.h"
#include "kelmo/app/assets.h"
#include "kelmo/app/main_window.h"
#include "kelmo/app/notifications.h"
#include "kelmo/app/theme.h"
#include "kelmo/app/updates.h"
#include "kelmo/app/window_snapshot.h"
#include "kelmo/claude_integration.h"
#include "kelmo/open_projects.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/onboarding.h"
#include "kelmo/views/root_actions.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/repo.h"
#include "kelmo_core/worktree.h"
#include "plume_component/plume_component.h"
#include "uifw/assets.h"
#include "uifw/desktop.h"
#include "uifw/keymap.h"
#include "uifw/no_action.h"
#include "uifw/platform.h"

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

namespace kelmo::app {

namespace fs = std::filesystem;
namespace ra = views::root::actions;

namespace {

// Declares one namespace-scope constant per root action, so the registrations happen during static
// initialization. A Type of QuickOpen declares registered_root_QuickOpen.
#define KELMO_REGISTER_ROOT_ACTION(Type)                                                           \
  const views::chrome::ActionRegistration<ra::Type> registered_root_##Type;
KELMO_ALL_ROOT_ACTIONS(KELMO_REGISTER_ROOT_ACTION)
#undef KELMO_REGISTER_ROOT_ACTION

// Opens the main window once the body has returned, then takes a snapshot if one was asked for.
void schedule_first_window(uifw::App& cx, std::optional<fs::path> repository,
                           std::optional<fs::path> worktree) {
  // `cx` is the application itself (not a task's handle): it outlives every task.
  cx.spawn([&cx, repository = std::move(repository),
            worktree = std::move(worktree)](uifw::AsyncApp) -> uifw::Async<void> {
      // The window comes first, since a snapshot pictures a window of this application.
      open_main_window(repository, cx, worktree);
      set_dock_icon(cx);
      start_snapshots(cx);
      co_return;
    }).detach();
}

// Keeps the launcher and a drifted Claude Code integration up to date, off the UI thread.
void schedule_integration(uifw::App& cx) {
  cx.spawn([](uifw::AsyncApp acx) -> uifw::Async<void> {
      // on_launch reads files and may wait for the claude program, so it runs on the background
      // executor; the bool merely gives the task a result to await. The refresh below waits for it
      // and so sees the repaired state.
      uifw::Task<bool> job = acx.background_executor().spawn([] {
        claude_integration::on_launch();
        return true;
      });
      (void)co_await std::move(job);
      views::claude_section::refresh(false, acx);
    }).detach();
}

} // namespace

std::vector<uifw::KeyBindingSpec> global_key_bindings() {
  // The third field is the context, empty for a binding that holds everywhere. The NoAction rows
  // take ctrl-p, ctrl-f, tab and shift-tab away inside "Terminal", while cmd-p and cmd-f have no
  // such row.
  return {
      {"cmd-p", ra::QuickOpen{}, ""},
      {"ctrl-p", ra::QuickOpen{}, ""},
      {"cmd-f", ra::FocusGraphSearch{}, ""},
      {"ctrl-f", ra::FocusGraphSearch{}, ""},
      {"cmd-shift-f", ra::GlobalFind{}, ""},
      {"ctrl-shift-f", ra::GlobalFind{}, ""},
      {"cmd-g", ra::FindNext{}, ""},
      {"cmd-shift-g", ra::FindPrev{}, ""},
      {"cmd-c", ra::CopyDiffSelection{}, "DiffContent"},
      {"ctrl-c", ra::CopyDiffSelection{}, "DiffContent"},
      {"ctrl-p", uifw::NoAction{}, "Terminal"},
      {"ctrl-f", uifw::NoAction{}, "Terminal"},
      {"tab", uifw::NoAction{}, "Terminal"},
      {"shift-tab", uifw::NoAction{}, "Terminal"},
  };
}

namespace {

// The path after the first "--repo", else the working directory (empty when unreadable).
fs::path named_path(std::span<const std::string> args) {
  if (std::optional<std::string> repo = option_value(args, "--repo"))
    return *repo;
  // With the error_code overload a deleted working directory does not throw; it becomes an empty
  // path, which worktree_to_open checks for.
  std::error_code ec;
  fs::path path = fs::current_path(ec);
  return ec ? fs::path() : path;
}

} // namespace

std::optional<fs::path> repository_to_open(std::span<const std::string> args) {
  keel::Result<fs::path> root = kelmo_core::worktree::discover_workspace_root(named_path(args));
  if (!root)
    return std::nullopt;
  return std::move(*root);
}

std::optional<fs::path> worktree_to_open(std::span<const std::string> args) {
  const fs::path path = named_path(args);
  if (path.empty())
    return std::nullopt;
  keel::Result<fs::path> root = kelmo_core::worktree::discover_workspace_root(path);
  auto opened = kelmo_core::repo::Repository::open(path);
  // A worktree is reported when it differs from the workspace root. With a workspace root of
  // /src/app, an opened root of /src/app-fix is returned, while /src/app itself gives none.
  if (!root || !opened || kelmo_core::paths::equal(opened->root, *root))
    return std::nullopt;
  return opened->root;
}

// The order matters: "kit" sets up the component library before "theme" uses it, and "repository"
// must fill the record before "first-window" moves the paths out of it.
std::vector<StartupStep> startup_steps() {
  return {
      {"kit",
       [](uifw::App& cx, Startup&) {
         plume_component::init(cx);
         install_notifications(cx);
       }},
      {"theme", [](uifw::App& cx, Startup&) { sync_theme(nullptr, cx); }},
      {"activate",
       [](uifw::App& cx, Startup&) {
         if (uifw::Platform* platform = uifw::try_platform(cx))
           platform->activate_application();
       }},
      {"tour", [](uifw::App& cx, Startup&) { views::onboarding::init_first_run(cx); }},
      {"icon", [](uifw::App& cx, Startup&) { set_dock_icon(cx); }},
      {"keys", [](uifw::App& cx, Startup&) { (void)uifw::bind_keys(cx, global_key_bindings()); }},
      {"repository",
       [](uifw::App&, Startup& s) {
         s.repository = repository_to_open(s.args);
         s.worktree = worktree_to_open(s.args);
       }},
      {"first-window",
       [](uifw::App& cx, Startup& s) {
         schedule_first_window(cx, std::move(s.repository), std::move(s.worktree));
       }},
      {"menus", [](uifw::App& cx, Startup&) { actions::install_menus(cx); }},
      {"updates", [](uifw::App& cx, Startup&) { start_update_checks(cx); }},
      {"integration", [](uifw::App& cx, Startup&) { schedule_integration(cx); }},
  };
}

// With KELMO_DEV_DIR set, --snapshot does not count as a snapshot run, which matches
// start_snapshots, where the folder wins over the option.
void start_up(uifw::App& cx, std::vector<std::string> args, const std::vector<StartupStep>& steps) {
  // A snapshot run must not change what the next start reopens.
  open_projects::set_snapshot_run(!std::getenv("KELMO_DEV_DIR") &&
                                  option_value(args, "--snapshot").has_value());
  // Copies the arguments, so it has to come before the next line moves them away.
  cx.set_global(GuiArgs{args});
  Startup startup{std::move(args), std::nullopt, std::nullopt};
  for (const StartupStep& step : steps)
    step.run(cx, startup);
}

// Blocks under 16 MiB come from the heap instead of a mapping of their own, and up to 64 MiB of
// free memory at its top is kept for reuse. A 1920 by 1080 picture at 4 bytes a pixel takes
// 8,294,400 bytes and so stays below the first limit.
void keep_picture_memory() {
  ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

int run(std::vector<std::string> args) {
  keep_picture_memory();
  // Lives until run returns, so the reference to its application that the task captures stays
  // valid while the event loop runs.
  uifw::DesktopApp desktop;
  uifw::App& cx = desktop.app();
  uifw::set_asset_source(cx, std::make_shared<KelmoAssets>());
  // The body runs once the event loop does.
  cx.spawn([&cx, args = std::move(args)](uifw::AsyncApp) mutable -> uifw::Async<void> {
      start_up(cx, std::move(args));
      co_return;
    }).detach();
  return desktop.run();
}

} // namespace kelmo::app

// C linkage and default visibility let another binary find this entry point by its plain name.
extern "C" __attribute__((visibility("default"))) int kelmo_gui_main(int argc, char** argv) {
  return kelmo::app::run(std::vector<std::string>(argv, argv + argc));
}
