// "app-start-page": the agent tab's start page of a feature worktree 3 commits ahead of its
// remote copy and 1 behind, with 2 uncommitted files, a closed merge request and one file another
// worktree changes too, its banner open. The project's state and the comparison with the default
// branch are set on the page, so every run shows the same lines.
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_core/mr.h"
#include "kelmo_core/overlap.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <filesystem>
#include <string>
#include <utility>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::overlap::OverlapKind;
using plume_component::theme::Theme;

// Ties the page's made-up state together: the same path names the feature worktree in project(),
// keys the comparison and rewritten entries in the build callback, and is what render asks the
// start page for. The build callback first makes the workspace, then a RootView over it, then
// fills that view's own state, and last wraps it in StartPagePage, which draws the start page
// alone.
const std::filesystem::path kFeature = "/home/dev/code/billing-api-rounding";

Entity<WorkspaceState> project(App& cx) {
  // Constructed with an empty path; the update below then puts in the root, worktrees, merge
  // request and overlap by hand.
  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [](Context<WorkspaceState>& c) { return WorkspaceState(std::filesystem::path{}, c); });
  ws.update(cx, [&](WorkspaceState& s, Context<WorkspaceState>&) {
    s.root = "/home/dev/code/billing-api";
    kelmo_core::worktree::WorktreeInfo main{
        .name = "billing-api", .path = "/home/dev/code/billing-api", .branch = "main"};
    main.is_main = true;
    kelmo_core::worktree::WorktreeInfo feature{
        .name = "billing-api-rounding", .path = kFeature, .branch = "fix/rounding"};
    // The change count and the uncommitted file count describe the same two files, so keep them
    // equal, with dirty set to match.
    feature.change_count = 2;
    feature.dirty = true;
    feature.uncommitted.added = 14;
    feature.uncommitted.removed = 3;
    feature.uncommitted.files = 2;
    feature.ahead = 3;
    feature.behind = 1;
    kelmo_core::worktree::WorktreeInfo other{
        .name = "billing-api-tax", .path = "/home/dev/code/billing-api-tax", .branch = "tax"};
    // The order matters: current is an index into this list, so 1 selects feature, between main at
    // 0 and other at 2.
    s.worktrees = {main, feature, other};
    s.current = 1;
    // Keyed by branch name, which has to equal the feature worktree's branch for the two to belong
    // together.
    s.merge_requests["fix/rounding"] =
        kelmo_core::mr::MrInfo{.number = 12,
                               .state = kelmo_core::mr::MrState::Closed,
                               .url = "https://github.com/acme/billing-api/pull/12",
                               .title = "Round invoice totals once",
                               .github = true};
    // Both parties repeat the name and branch of a worktree listed above; rename them in both
    // places.
    s.overlaps = {{.path = "src/invoice/totals.rs",
                   .parties = {{"billing-api-rounding", "fix/rounding", false},
                               {"billing-api-tax", "tax", false}},
                   .kind = OverlapKind::DirtyDirty}};
  });
  return ws;
}

// Holds the RootView entity and renders one part of it, so the page shows the start page without
// the rest of the window.
struct StartPagePage {
  Entity<RootView> root;

  AnyElement render(Window& window, Context<StartPagePage>& cx) {
    const Theme& theme = Theme::global(cx);
    return div()
        .id("app-start-page")
        .size_full()
        .bg(theme.colors.background)
        .text_color(theme.colors.foreground)
        .child(root.update(cx, [&](RootView& v, Context<RootView>& rc) {
          // Goes through update because render_start_page needs the view itself and a context of
          // its own type, not this page's.
          return v.render_start_page(kFeature, window, rc);
        }));
  }
};

} // namespace

Page app_start_page() {
  return Page{
      .name = "app-start-page",
      .description = "the agent tab's start page: a worktree ahead and behind with uncommitted "
                     "files, a closed merge request and a shared file, its banner open",
      .size = {px(760), px(880)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        Entity<WorkspaceState> ws = project(cx);
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        // Runs before the page entity exists, so the first render already finds this state. The
        // comparison is stamped with the context's current time, and its 3 and 2 against main are
        // separate from the worktree's ahead 3 and behind 1.
        root.update(cx, [&](RootView& v, Context<RootView>& c) {
          // The comparison as the background would have found it a moment ago.
          v.repo.upstream_checks[kFeature] = kelmo::views::start_page::VsEntry{
              c.now(), kelmo::views::start_page::Comparison{{"main", 3, 2}, "origin/main"}};
          v.repo.rewritten[kFeature] = false;
          v.repo.overlap_open = true;
          // Value, target and the shared cell all stand at 1.0, the end of the reveal, so the
          // banner has no distance left to unfold; setting only some of them would leave them
          // disagreeing.
          v.repo.overlap_reveal.shown = true;
          v.repo.overlap_reveal.value = 1.0f;
          v.repo.overlap_reveal.target = 1.0f;
          *v.repo.overlap_reveal.cell = 1.0f;
        });
        // The handle is moved into the page here, so any further change to root has to come before
        // this line.
        return cx.new_entity<StartPagePage>(StartPagePage{std::move(root)});
      },
      .script = {},
      .probes = {{"start-keys", "background"}},
  };
}

} // namespace kelmo_gallery::page
