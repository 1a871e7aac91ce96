// "compare": the compare tab four times over one repository made on the page (a main worktree
// and two linked ones, a dozen branches, a branch changing files in nested folders): the file
// column as a tree with a folded folder and a chosen file, the same as a flat list, the pair
// picker's first step, and its second step with "feat" typed in the branch search.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/compare_view.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace kelmo_gallery::page {

namespace compare_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using plume_component::theme::Theme;
namespace fs = std::filesystem;

void sh(const std::string& command) {
  app_fixture::setup_shell("compare", command);
}

fs::path make_repo() {
  const fs::path home = app_fixture::process_folder("kelmo-gallery-compare");
  const fs::path repo = home / "atlas";
  fs::create_directories(repo / "src" / "map");
  const std::string git = app_fixture::git_in(repo);
  sh(git + "init -q -b main");
  std::ofstream(repo / "README.md") << "# atlas\n\nTiles and routes.\n";
  std::ofstream(repo / "src" / "map" / "tiles.rs") << "pub fn tile(x: u32) -> u32 {\n    x\n}\n";
  std::ofstream(repo / "src" / "legacy.rs") << "// old\npub fn old() {}\n";
  sh(git + "add -A && " + git + "commit -q -m base");
  for (const char* b : {"fix/rounding", "release/1.4", "docs-refresh", "spike/vector-tiles",
                        "FEAT-offline", "chore/deps"})
    sh(git + "branch " + b);
  sh(git + "checkout -q -b feat-routes");
  fs::create_directories(repo / "src" / "map" / "routes");
  std::ofstream(repo / "src" / "map" / "routes" / "plan.rs")
      << "pub fn plan(from: u32, to: u32) -> Vec<u32> {\n    vec![from, to]\n}\n";
  std::ofstream(repo / "src" / "map" / "routes" / "cost.rs") << "pub fn cost() -> u32 { 1 }\n";
  std::ofstream(repo / "src" / "map" / "tiles.rs")
      << "pub fn tile(x: u32) -> u32 {\n    x * 2\n}\n\npub fn zoom() {}\n";
  fs::create_directories(repo / "docs");
  std::ofstream(repo / "docs" / "routes.md") << "# Routes\n\nPlanned in two steps.\n";
  std::ofstream(repo / "README.md") << "# atlas\n\nTiles, routes and costs.\n";
  fs::remove(repo / "src" / "legacy.rs");
  sh(git + "add -A && " + git + "commit -q -m 'Plan routes'");
  sh(git + "checkout -q main");
  sh(git + "worktree add -q '" + (home / "atlas-routes").string() + "' feat-routes");
  sh(git + "worktree add -q '" + (home / "atlas-offline").string() + "' FEAT-offline");
  return repo;
}

// The four states side by side, each a root view of its own over the same project.
struct ComparePage {
  std::array<Entity<RootView>, 4> roots;

  AnyElement render(Window& window, Context<ComparePage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div grid = div().size_full().flex().flex_wrap().bg(theme.colors.border).gap(px(1));
    for (size_t i = 0; i < roots.size(); ++i) {
      AnyElement tab = roots[i].update(
          cx, [&](RootView& v, Context<RootView>& rc) { return v.render_diff(window, rc); });
      std::move(grid).child(div()
                                .id(ElementId("compare-cell", i))
                                .w(px(799))
                                .h(px(449))
                                .flex()
                                .overflow_hidden()
                                .bg(theme.colors.background)
                                .text_color(theme.colors.foreground)
                                .child(std::move(tab)));
    }
    return AnyElement(std::move(grid));
  }
};

} // namespace compare_page

Page app_compare() {
  using namespace compare_page;
  return Page{
      .name = "compare",
      .description = "the compare tab: the file column as a tree and as a list, the pair "
                     "picker's worktree step and its branch step with a search typed",
      .size = {px(1600), px(900)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Made once a process: the pages are built once per theme.
        static const fs::path repo = make_repo();
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        ws.update(cx, [](WorkspaceState& w, Context<WorkspaceState>& c) {
          w.diff_left_ref = "main";
          w.diff_left = "main";
          w.diff_right_ref = "feat-routes";
          w.diff_right = "atlas-routes · feat-routes";
          w.recompute_diff(c);
        });
        auto make = [&] {
          return cx.new_entity<RootView>(
              [&](Context<RootView>& c) { return RootView(ws, window, c); });
        };
        std::array<Entity<RootView>, 4> roots{make(), make(), make(), make()};
        roots[0].update(cx, [](RootView& v, Context<RootView>&) {
          v.repo.diff_tree = true;
          v.repo.diff_tree_folded.insert("docs");
        });
        roots[1].update(cx, [](RootView& v, Context<RootView>&) { v.repo.diff_tree = false; });
        roots[2].update(cx, [](RootView& v, Context<RootView>&) {
          v.repo.diff_picker_step = kelmo::views::diff_view::kPickTo;
        });
        roots[3].update(cx, [&](RootView& v, Context<RootView>& c) {
          v.repo.diff_picker_step = kelmo::views::diff_view::kPickTo;
          v.repo.diff_pick_worktree = 1;
          using State =
              plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
          v.fields.diff_branch_input->update(c, [&](State& f, Context<State>& fc) {
            f.set_value(std::string("feat"), window, fc);
          });
        });
        return cx.new_entity<ComparePage>(ComparePage{roots});
      },
      .script =
          [](TestWindow& w) {
            // The picker's rows come with the worktrees; the file rows are drawn by then.
            app_fixture::wait_for(w, ElementId("pick-wt", 2));
            // The chosen file: the one the first cell's click selects.
            if (w.update([](Window& win, App&) {
                  return win.element_bounds_by_id(ElementId("diff-file", 3)).has_value();
                })) {
              w.simulate_click(w.center_of(ElementId("diff-file", 3)));
              w.run_until_parked();
            }
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
