// "app-changes": the right-hand panel's working-tree changes twice, side by side at the panel's
// width: a worktree with a staged file, one staged and changed again (MM), an untracked and a
// conflicted file and a typed commit message; and a clean worktree's compact row. The status is
// set on the page, so every run shows the same files.
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using plume_component::theme::Theme;
using AreaState = plume_base::input::state::InputBaseState<plume_base::input::mode::TextareaMode>;

// Starts the state on an empty path and then fills its fields by hand, so the panel draws exactly
// the entries passed in. Each call makes a separate state, which lets the two panels differ.
Entity<WorkspaceState> project(App& cx, std::vector<kelmo_core::git_ops::StatusEntry> status) {
  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [](Context<WorkspaceState>& c) { return WorkspaceState(std::filesystem::path{}, c); });
  // The root is the same text as the only worktree's path, and current is that worktree's index,
  // so the three have to change together. The folder itself need not exist on the machine.
  ws.update(cx, [&](WorkspaceState& s, Context<WorkspaceState>&) {
    s.root = "/home/dev/code/billing-api";
    s.worktrees = {{.name = "billing-api", .path = "/home/dev/code/billing-api", .branch = "main"}};
    s.current = 0;
    s.status_entries = std::move(status);
  });
  return ws;
}

// One root view for each box; the order in the vector is the order from left to right.
struct ChangesPage {
  std::vector<Entity<RootView>> roots;

  AnyElement render(Window& window, Context<ChangesPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div row = div().flex().items_start().gap(px(24));
    // The index goes into the element id, which keeps the two boxes apart. Two boxes of 300 and
    // the gap of 24 take 624 of the page's 720 pixels.
    for (size_t i = 0; i < roots.size(); ++i)
      std::move(row).child(div()
                               .id(ElementId("changes-box", i))
                               .w(px(300))
                               .border_1()
                               .border_color(theme.colors.border)
                               .bg(theme.colors.background)
                               .child(roots[i].update(cx, [&](RootView& v, Context<RootView>& rc) {
                                 // Drawn inside update because the body needs the root view's own
                                 // context, not that of this page.
                                 return v.render_changes_body(window, rc);
                               })));
    return surface(theme, "app-changes-page")
        .child(heading(theme, "Changes",
                       "staged, changed again, untracked and conflicted files "
                       "with a message; a clean worktree"))
        .child(std::move(row));
  }
};

} // namespace

Page app_changes() {
  return Page{
      .name = "app-changes",
      .description = "the changes panel: staged, MM, untracked and conflicted files, a commit "
                     "message; a clean worktree",
      .size = {px(720), px(560)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Each entry is a path, the staged and the unstaged letter, then the untracked and the
        // conflicted flag. 'M' with '.' is staged only, 'M' with 'M' is staged and changed again;
        // the last two rows leave both letters at '.' and rely on their flag.
        Entity<WorkspaceState> busy =
            project(cx, {{"src/invoice.rs", 'M', '.', false, false},
                         {"src/tax/rates.rs", 'M', 'M', false, false},
                         {"Cargo.lock", '.', '.', false, true},
                         {"docs/rounding-notes.md", '.', '.', true, false}});
        Entity<WorkspaceState> clean = project(cx, {});
        std::vector<Entity<RootView>> roots;
        // The busy project has to stay first, since the message below is typed into roots[0].
        for (const Entity<WorkspaceState>& ws : {busy, clean})
          roots.push_back(cx.new_entity<RootView>(
              [&](Context<RootView>& c) { return RootView(ws, window, c); }));
        // The input is an entity of its own, so its text is set in a second update nested in the
        // view's. Only the busy panel gets a message.
        roots[0].update(cx, [&](RootView& v, Context<RootView>&) {
          v.fields.commit_input->update(cx, [&](AreaState& s, Context<AreaState>& sc) {
            s.set_value(std::string("Round invoice totals once, at the end"), window, sc);
          });
        });
        return cx.new_entity<ChangesPage>(ChangesPage{std::move(roots)});
      },
      .script = {},
      .probes = {{"st-list-box", "secondary.background"}},
  };
}

} // namespace kelmo_gallery::page
