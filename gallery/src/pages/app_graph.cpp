// "graph": the main window's commit graph tab over a repository with a merged topic, an octopus
// merge, tags (one annotated), remote branches, an agent checkpoint shown with the "AI turns"
// toggle, a linked worktree on a branch and a detached one, and an uncommitted file: lanes with
// curves, the HEAD badge, chips with "+N" and the working-changes row. The repository is made in
// a folder of the process's own, with the same names each run.
#include "app/live_app.h"
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/onboarding.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "uifw/elements/img.h"
#include "uifw/test_window.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelmo_gallery::page {

namespace {

namespace graph_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
namespace fs = std::filesystem;

void sh(const std::string& command) {
  app_fixture::setup_shell("graph", command);
}

fs::path make_repo(std::string_view folder) {
  const fs::path home = app_fixture::process_folder(folder);
  const fs::path repo = home / "shop";
  fs::create_directories(repo);
  // Commits an hour apart, ending an hour ago, so that the times read alike every run.
  const int64_t start = std::time(nullptr) - 20 * 3600;
  int step = 0;
  const std::string git = app_fixture::git_in(repo);
  const auto dated = [&] {
    const std::string when = fmt::format("@{} +0000", start + 3600 * step++);
    return fmt::format("GIT_AUTHOR_DATE='{0}' GIT_COMMITTER_DATE='{0}' ", when);
  };
  const auto commit = [&](const std::string& author, const std::string& message) {
    sh(dated() + git + "-c user.name='" + author + "' commit -q --allow-empty -m '" + message +
       "'");
  };
  const auto merge = [&](const std::string& branches, const std::string& message) {
    sh(dated() + git + "merge -q --no-ff -m '" + message + "' " + branches);
  };
  sh(git + "init -q -b main");
  std::ofstream(repo / "README.md") << "# shop\n";
  sh(git + "add -A");
  commit("Mia", "Start the shop");
  commit("Mia", "Add the product list");
  sh(git + "checkout -q -b checkout");
  commit("Jun", "Draft the checkout form");
  commit("Jun", "Validate card numbers");
  sh(git + "checkout -q main");
  commit("Mia", "Show prices with tax");
  merge("checkout", "Merge branch 'checkout'");
  sh(git + "tag -a v1.0 -m 'First release'");
  for (const char* b : {"search", "cache", "i18n"}) {
    sh(git + "checkout -q -b " + b + " main");
    commit("Ola", fmt::format("Work on {}", b));
  }
  sh(git + "checkout -q main");
  commit("Mia", "Fix rounding of discounts");
  merge("search cache i18n", "Merge search, cache and i18n");
  sh(git + "branch -D search i18n");
  sh(git + "update-ref refs/remotes/origin/main HEAD");
  sh(git + "update-ref refs/remotes/origin/cache cache");
  sh(git + "tag v1.1");
  sh(git + "checkout -q -b payments");
  commit("Jun", "Accept payments by invoice");
  commit("Jun", "Send receipts by mail — a subject long enough to be cut at the end of its row");
  sh(git + "checkout -q main");
  commit("Mia", "Speed up the product list");
  // An agent's checkpoint of a turn on main.
  sh(git + "update-ref refs/kelmo/agent/4f2a91c07e main");
  sh(git + "worktree add -q '" + (home / "shop-payments").string() + "' payments");
  sh(git + "worktree add -q --detach '" + (home / "shop-review").string() + "' v1.0");
  std::ofstream(repo / "notes.txt") << "uncommitted\n";
  return repo;
}

} // namespace graph_page

} // namespace

Page app_graph() {
  using namespace graph_page;
  return Page{
      .name = "graph",
      .description = "the commit graph tab: lanes with merges and an octopus merge, the HEAD "
                     "badge, reference chips with +N, an agent checkpoint and the "
                     "working-changes row",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        const fs::path repo = make_repo("kelmo-gallery-graph");
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        ws.update(cx, [](WorkspaceState& w, Context<WorkspaceState>& c) {
          w.set_show_ai_turns(true, c);
        });
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        root.update(cx, [](RootView& v, Context<RootView>& c) {
          v.set_tab(kelmo::views::root::tab::kGraph, c);
        });
        return root;
      },
      .script =
          [](TestWindow& w) {
            app_fixture::wait_for(w, ElementId("graph-working-changes"));
            app_fixture::wait_for(w, ElementId("graph-row", 12));
          },
      .probes = {},
  };
}

Page app_graph_drawers() {
  using namespace graph_page;
  return Page{
      .name = "graph-drawers",
      .description = "the commit graph tab with its filter panel open (an author typed, the "
                     "Branch list open), the commit drawer of a merge in tree form and the "
                     "stash drawer with two stashes",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        const fs::path repo = make_repo("kelmo-gallery-graph-drawers");
        const std::string git = app_fixture::git_in(repo);
        // A commit with files for the drawer, on top of main.
        const fs::path checkout = repo / "src" / "checkout";
        fs::create_directories(checkout);
        std::ofstream(checkout / "form.css")
            << ".form { gap: 8px; }\n.total { font-weight: 600; }\n";
        std::ofstream(checkout / "pay.ts") << "export const pay = () => true;\n";
        std::ofstream(repo / "CHANGELOG.md") << "# Changes\n\n- New checkout styles\n";
        sh(git + "add src CHANGELOG.md && " + git +
           "commit -q -m 'Restyle the checkout' -m 'The form gets **more room** and the total is "
           "*bold*.' -m '- spacing from the theme\n- no inline styles'");
        const std::string head = [&] {
          std::string out;
          if (FILE* p = popen((git + "rev-parse HEAD").c_str(), "r")) {
            char buf[64] = {};
            if (fgets(buf, sizeof buf, p))
              out = buf;
            pclose(p);
          }
          while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
          return out;
        }();
        sh("echo '# shop, darker' > '" + (repo / "README.md").string() + "' && " + git +
           "stash push -q -m 'Try a darker header'");
        sh("echo '# shop (beta)' > '" + (repo / "README.md").string() + "' && " + git +
           "stash push -q -m 'Beta banner'");
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        root.update(cx, [&](RootView& v, Context<RootView>& c) {
          v.set_tab(kelmo::views::root::tab::kGraph, c);
          v.repo.graph_flags.filter_open = true;
          v.repo.graph_flags.branch_dd_open = true;
          v.fields.author_input->update(c,
                                        [&](auto& f, auto& fc) { f.set_value("jun", window, fc); });
          v.panels.stash_drawer_open = true;
          v.panels.stash_drawer = {1.0f, 1.0f, false};
          // The newest commit's drawer, open, its files as a tree and its whole message.
          v.panels.expanded_commit = 0;
          v.panels.commit_drawer = {1.0f, 1.0f, false};
          v.repo.graph_flags.drawer_file_tree = true;
          v.repo.graph_flags.drawer_message_open = true;
          v.projects.ws->update(c, [&](WorkspaceState& w, Context<WorkspaceState>& wc) {
            w.reload_stashes(wc);
            w.load_commit_files(head, head + "^", wc);
          });
        });
        return root;
      },
      .script =
          [](TestWindow& w) {
            // The drawer leaves room for the first few rows only.
            app_fixture::wait_for(w, ElementId("graph-row", 6));
            app_fixture::wait_for(w, ElementId("stash-pop-stash@{1}"));
            app_fixture::wait_for(w, ElementId("gbo", 3));
            app_fixture::wait_for(w, ElementId("drawer-file", 2));
          },
      .probes = {},
  };
}

// The graph tab's window with the first-run tour opened over it (at the page
// KELMO_ONBOARDING_PAGE names, else the first), its picture taken and faded in; `plain` drops
// the picture as a tour whose capture failed shows, over the welcome page.
static Page tour_page(std::string name, std::string description, bool plain, std::size_t page) {
  using namespace graph_page;
  namespace ob = kelmo::views::onboarding;
  return Page{
      .name = std::move(name),
      .description = std::move(description),
      .build = [plain](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Without a picture nothing of the window shows: the welcome page stands under it.
        std::optional<Entity<WorkspaceState>> ws;
        if (!plain) {
          // One repository for every render of a process (--all renders the page twice).
          static const fs::path repo = make_repo("kelmo-gallery-tour");
          ws = cx.new_entity<WorkspaceState>(
              [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        }
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        if (!plain)
          root.update(cx, [](RootView& v, Context<RootView>& c) {
            v.set_tab(kelmo::views::root::tab::kGraph, c);
          });
        return root;
      },
      .script =
          [plain, page](TestWindow& w) {
            if (!plain)
              app_fixture::wait_for(w, ElementId("graph-row", 12));
            // The window's picture is taken only on the live application's own thread, as in
            // the application; without the mark every capture fails over to the plain scrim.
            kelmo::app::detail::set_live_app(w.cx());
            const char* env = std::getenv("KELMO_ONBOARDING_PAGE");
            const std::size_t at = env ? ob::page_from_text(std::string_view(env)) : page;
            w.update([&](Window& win, App& cx) {
              win.set_window_active(true, cx);
              ob::open(at, cx);
            });
            // The picture is taken 250 ms later; without it the tour shows its plain scrim.
            if (plain)
              w.cx()
                  .spawn([](AsyncApp acx) -> Async<void> {
                    co_await acx.foreground_executor().timer(std::chrono::milliseconds(300));
                    acx.update([](App& app) {
                      if (ob::Onboarding* o = ob::current_mut(app); o && o->backdrop) {
                        for (auto* picture : {&o->backdrop, &o->shaded_backdrop}) {
                          if (*picture)
                            uifw::drop_image(app, **picture);
                          *picture = nullptr;
                        }
                      }
                    });
                  })
                  .detach();
          },
      .probes = {},
      .script_wait = std::chrono::milliseconds(1000),
  };
}

Page app_tour() {
  return tour_page(
      "tour", "the first-run tour's first page over a blurred picture of the graph tab", false, 0);
}

Page app_tour_plain() {
  return tour_page("tour-plain",
                   "the first-run tour's first page without a picture (the plain scrim)", true, 0);
}

Page app_tour_finish() {
  return tour_page("tour-finish",
                   "the first-run tour's last page without a picture (Claude Code not connected)",
                   true, kelmo::views::onboarding::kLastPage);
}

Page app_tour_finish_backdrop() {
  return tour_page("tour-finish-backdrop",
                   "the first-run tour's last page over a blurred picture of the graph tab "
                   "(Claude Code not connected)",
                   false, kelmo::views::onboarding::kLastPage);
}

} // namespace kelmo_gallery::page
