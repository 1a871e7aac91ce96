// "app-agent-pane": the main window's agent tab on a worktree with two uncommitted files: the
// uncommitted-changes view in the main area and the right panel on its Changes tab. The
// repository is made in a folder of the process's own, with the same names each run.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "uifw/test_window.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
namespace fs = std::filesystem;

void sh(const std::string& command) {
  setup_shell("app-agent-pane", command);
}

// "ledger-sync" with one commit and two files changed since.
fs::path worktree_with_changes() {
  const fs::path home = fs::temp_directory_path() / fmt::format("kelmo-gallery-pane-{}", getpid());
  static const struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{home};
  const fs::path repo = home / "code" / "ledger-sync";
  fs::create_directories(repo);
  const std::string git =
      "git -C '" + repo.string() + "' -c user.name=Gallery -c user.email=gallery@example.com ";
  sh(git + "init -q -b main");
  std::ofstream(repo / "sync.rs") << "fn sync() {}\n";
  std::ofstream(repo / "README.md") << "# ledger-sync\n";
  sh(git + "add -A && " + git + "commit -q -m base");
  std::ofstream(repo / "sync.rs") << "fn sync() { retry(3); }\n";
  std::ofstream(repo / "retry.rs") << "fn retry(n: u32) {}\n";
  setenv("HOME", home.c_str(), 1);
  return repo;
}

} // namespace

Page app_agent_pane() {
  return Page{
      .name = "app-agent-pane",
      .description = "the agent tab showing a worktree's uncommitted changes, the right panel on "
                     "its Changes tab",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        const fs::path repo = worktree_with_changes();
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        root.update(cx, [&](RootView& v, Context<RootView>&) {
          v.panels.right_tab_changes = true;
          v.tabs.changes_wt = repo;
        });
        return root;
      },
      .script =
          [](TestWindow& w) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (w.run_until_parked(); std::chrono::steady_clock::now() < give_up;
                 w.run_until_parked()) {
              if (w.update([](Window& win, App&) {
                    return win.element_bounds_by_id(ElementId("changes-detail")).has_value() &&
                           win.element_bounds_by_id(ElementId("right-changes")).has_value();
                  }))
                break;
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
          },
      .probes = {{"right-panel", "background"}},
  };
}

} // namespace kelmo_gallery::page
