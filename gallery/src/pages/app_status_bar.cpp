// "app-status-bar": the main window on a repository stopped in a merge with two conflicted
// files, with one agent of the worktree running in another terminal program and that group's
// menu open above its chip. The repository and the agent's state file are made in a folder of
// the process's own (the page's three renders may run at once), with the same names each run.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_gallery/page.h"
#include "uifw/test_window.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
namespace fs = std::filesystem;

void run(const std::string& command) {
  app_fixture::setup_shell("app-status-bar", command);
}

// "billing-api" with branch "feature" merged into "main" and stopped on two conflicts.
fs::path merge_in_progress() {
  const fs::path home = app_fixture::process_folder("kelmo-gallery-status");
  // Removed again when the program ends.
  const fs::path repo = home / "code" / "billing-api";
  fs::create_directories(repo);
  const std::string git = app_fixture::git_in(repo);
  run(git + "init -q -b main");
  std::ofstream(repo / "invoice.rs") << "fn total() -> u32 { 1 }\n";
  std::ofstream(repo / "tax.rs") << "fn rate() -> f32 { 0.1 }\n";
  run(git + "add -A && " + git + "commit -q -m base");
  run(git + "checkout -q -b feature");
  std::ofstream(repo / "invoice.rs") << "fn total() -> u32 { 2 }\n";
  std::ofstream(repo / "tax.rs") << "fn rate() -> f32 { 0.2 }\n";
  run(git + "commit -q -am feature");
  run(git + "checkout -q main");
  std::ofstream(repo / "invoice.rs") << "fn total() -> u32 { 3 }\n";
  std::ofstream(repo / "tax.rs") << "fn rate() -> f32 { 0.3 }\n";
  run(git + "commit -q -am main");
  run(git + "merge -q feature >/dev/null 2>&1 || true");

  // An agent of the worktree in another terminal program.
  namespace agent = kelmo_core::agent;
  const int64_t now = std::time(nullptr);
  agent::AgentState state{.agent = "claude",
                          .session = "gallery-session",
                          .workdir = repo,
                          .phase = agent::AgentPhase::Waiting,
                          .prompt = "Fix the rounding of invoice totals",
                          .started_at = now - 600,
                          .updated_at = now - 120,
                          .host = "WezTerm"};
  const fs::path dir = agent::state_dir(repo / ".git");
  fs::create_directories(dir);
  (void)agent::save_at(dir / agent::session_file_name(repo, state.session), state);
  setenv("HOME", home.c_str(), 1);
  return repo;
}

} // namespace

Page app_status_bar() {
  return Page{
      .name = "app-status-bar",
      .description = "the main window in a merge with two conflicts, an agent running elsewhere "
                     "with its menu open",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        const fs::path repo = merge_in_progress();
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        return cx.new_entity<RootView>(
            [&](Context<RootView>& c) { return RootView(ws, window, c); });
      },
      .script =
          [](TestWindow& w) {
            app_fixture::wait_for(w, ElementId("sb-ai-elsewhere", 0));
            w.simulate_click(w.center_of(ElementId("sb-ai-elsewhere", 0)));
            w.run_until_parked();
          },
      .probes = {{"toolbar-drag", "background"}},
  };
}

} // namespace kelmo_gallery::page
