// "app-sidebar": the main window's sidebar over three open projects. The active one, "shop",
// has ordinary rows with an agent at work ("cart"), files shared by two worktrees ("search" and
// "api") and uncommitted lines ("+12 −3" in the main worktree), its merged group unfolded and
// its agents' group folded with the dot of a waiting agent. The repositories and the agents'
// state files are made in a folder of the process's own, with the same names each run.
#include "app_fixture.h"
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/agent_watch.h"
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

namespace sidebar_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
namespace fs = std::filesystem;

void sh(const std::string& command) {
  app_fixture::setup_shell("app-sidebar", command);
}

std::string git(const fs::path& dir) {
  return app_fixture::git_in(dir);
}

void lines(const fs::path& file, int from, int to) {
  std::ofstream out(file);
  for (int i = from; i <= to; ++i)
    out << "line " << i << "\n";
}

void agent(const fs::path& repo, const fs::path& workdir, std::string session,
           kelmo_core::agent::AgentPhase phase, std::string prompt) {
  namespace ag = kelmo_core::agent;
  const int64_t now = std::time(nullptr);
  ag::AgentState state{.agent = "claude",
                       .session = std::move(session),
                       .workdir = workdir,
                       .phase = phase,
                       .prompt = std::move(prompt),
                       .started_at = now - 300,
                       .updated_at = now - 5};
  const fs::path dir = ag::state_dir(repo / ".git");
  fs::create_directories(dir);
  (void)ag::save_at(dir / ag::session_file_name(workdir, state.session), state);
}

struct Repos {
  fs::path shop, docs, infra;
};

Repos make_repos() {
  const fs::path home = app_fixture::process_folder("kelmo-gallery-sidebar");
  const fs::path code = home / "code";
  Repos r{code / "shop", code / "docs", code / "infra"};
  for (const fs::path& repo : {r.shop, r.docs, r.infra}) {
    fs::create_directories(repo);
    sh(git(repo) + "init -q -b main");
    lines(repo / "main.rs", 1, 10);
    lines(repo / "query.rs", 1, 5);
    sh(git(repo) + "add -A && " + git(repo) + "commit -q -m base");
  }
  const fs::path& shop = r.shop;
  auto worktree = [&](const std::string& name, const fs::path& where) {
    sh(git(shop) + "worktree add -q -b " + name + " '" + where.string() + "'");
  };
  // Merged: a commit of its own, merged into main.
  worktree("release-notes", code / "shop-release-notes");
  lines(code / "shop-release-notes" / "NOTES.md", 1, 3);
  sh(git(code / "shop-release-notes") + "add -A && " + git(code / "shop-release-notes") +
     "commit -q -m notes");
  sh(git(shop) + "merge -q --no-edit release-notes");
  // An agent at work, with a commit not merged.
  worktree("cart", code / "shop-cart");
  lines(code / "shop-cart" / "cart.rs", 1, 4);
  sh(git(code / "shop-cart") + "add -A && " + git(code / "shop-cart") + "commit -q -m cart");
  agent(shop, code / "shop-cart", "gallery-cart", kelmo_core::agent::AgentPhase::Working,
        "Add the cart total");
  // Two worktrees changing the same file.
  for (const char* name : {"search", "api"}) {
    const fs::path dir = code / (std::string("shop-") + name);
    worktree(name, dir);
    lines(dir / "util.rs", 1, 2);
    sh(git(dir) + "add -A && " + git(dir) + "commit -q -m " + name);
    lines(dir / "query.rs", 1, 8);
  }
  // An agent's temporary worktree, waiting.
  const fs::path temp = home / "agent" / ".claude" / "worktrees" / "fix-login";
  worktree("fix-login", temp);
  lines(temp / "login.rs", 1, 2);
  sh(git(temp) + "add -A && " + git(temp) + "commit -q -m login");
  agent(shop, temp, "gallery-login", kelmo_core::agent::AgentPhase::Waiting, "Fix the login");
  // An agent waiting in another open project: the inbox entry counts it.
  agent(r.docs, r.docs, "gallery-docs", kelmo_core::agent::AgentPhase::Waiting,
        "Proofread the guide");
  // Uncommitted lines in the main worktree: 12 added, 3 removed.
  lines(shop / "main.rs", 4, 22);
  setenv("HOME", home.c_str(), 1);
  return r;
}

} // namespace sidebar_page

} // namespace

Page app_sidebar() {
  using namespace sidebar_page;
  return Page{
      .name = "app-sidebar",
      .description = "the sidebar over three projects: rows with an agent at work, shared files "
                     "and line counts, the merged group open, the agents' group folded with its "
                     "dot",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        const Repos repos = make_repos();
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](Context<WorkspaceState>& c) { return WorkspaceState(repos.shop, c); });
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        root.update(cx, [&](RootView& v, Context<RootView>& c) {
          v.open_workspace(repos.docs, window, c);
          v.open_workspace(repos.infra, window, c);
          v.switch_ws(0, c);
          // The agent watch's first two scans, as two seconds and four after the start.
          for (int i = 0; i < 2; ++i)
            v.apply_watch(kelmo::views::agent_watch::scan({}, false, v.watch_projects(c)).watched,
                          false, c);
        });
        return root;
      },
      .script =
          [](TestWindow& w) {
            app_fixture::wait_for(w, ElementId("wt-merged"));
            // Main first, then the linked worktrees by path: the agents' one, api, cart,
            // release-notes, search.
            app_fixture::wait_for(w, ElementId("wt-ov", 2));
            w.simulate_click(w.center_of(ElementId("wt-merged")));
            w.run_until_parked();
            app_fixture::wait_for(w, ElementId("worktree", 4));
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
