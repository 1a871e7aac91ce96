// "app-agent-pane": the main window's agent tab on a worktree with two uncommitted files: the
// uncommitted-changes view in the main area and the right panel on its Changes tab. The
// repository is made in a folder of the process's own, with the same names each run.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "uifw/test_window.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelmo_gallery::page {

namespace {

namespace agent_pane_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
namespace fs = std::filesystem;

void sh(const std::string& command) {
  app_fixture::setup_shell("app-agent-pane", command);
}

// "ledger-sync" with one commit and two files changed since.
fs::path worktree_with_changes() {
  static const fs::path home = app_fixture::process_folder("kelmo-gallery-pane");
  const fs::path repo = home / "code" / "ledger-sync";
  fs::create_directories(repo);
  const std::string git = app_fixture::git_in(repo);
  sh(git + "init -q -b main");
  std::ofstream(repo / "sync.rs") << "fn sync() {}\n";
  std::ofstream(repo / "README.md") << "# ledger-sync\n";
  sh(git + "add -A && " + git + "commit -q -m base");
  std::ofstream(repo / "sync.rs") << "fn sync() { retry(3); }\n";
  std::ofstream(repo / "retry.rs") << "fn retry(n: u32) {}\n";
  setenv("HOME", home.c_str(), 1);
  return repo;
}

} // namespace agent_pane_page

} // namespace

Page app_agent_pane() {
  using namespace agent_pane_page;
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
            app_fixture::wait_for(w, ElementId("changes-detail"));
            app_fixture::wait_for(w, ElementId("right-changes"));
          },
      .probes = {{"right-panel", "background"}},
  };
}

} // namespace kelmo_gallery::page
