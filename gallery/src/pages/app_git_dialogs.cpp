// "app-git-dialogs": the dialogs of a git operation side by side, each over its backdrop in a
// box of its own: the text prompt of a new branch with its hint, the branch list of a switch
// filtered by "ma" with remote branches shown, and the confirmation of a hard reset. The
// project's worktrees and branches are set on the page, so every run shows the same names.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <array>
#include <filesystem>
#include <string>
#include <utility>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::GitConfirm;
using kelmo::views::root::GitPrompt;
using kelmo::views::root::RootView;
using kelmo_core::GitOp;
using plume_component::theme::Theme;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

// Starts from a workspace made with an empty path, then overwrites its fields by hand, so the
// names shown come from the literals here and not from a repository. The three root views of the
// page are all built on the one entity returned.
Entity<WorkspaceState> fixed_project(App& cx) {
  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [](Context<WorkspaceState>& c) { return WorkspaceState(std::filesystem::path{}, c); });
  ws.update(cx, [](WorkspaceState& s, Context<WorkspaceState>&) {
    s.root = "/home/dev/code/kelmo";
    s.worktrees = {{.name = "kelmo", .path = "/home/dev/code/kelmo", .branch = "main"},
                   {.name = "kelmo-search",
                    .path = "/home/dev/code/kelmo-search",
                    .branch = "feature/search"}};
    // The same number goes first into each GitPrompt and GitConfirm made below.
    s.current = 1;
    // The names suit the filter text "ma": it occurs in main, fix/macos-menu and docs/manual, as
    // "Ma" in feature/Maintenance, and not in feature/search or release/2.4.
    const char* local[] = {"main",           "feature/search", "feature/Maintenance",
                           "fix/macos-menu", "release/2.4",    "docs/manual"};
    for (const char* name : local)
      s.branches.push_back({.name = name, .time = 0, .is_remote = false});
    // Of the remote names just origin/main contains "ma". The flag is_remote is what sets these
    // entries apart from the local ones.
    for (const char* name : {"origin/main", "origin/feature/search", "origin/release/2.4"})
      s.branches.push_back({.name = name, .time = 0, .is_remote = true});
    // The list was filled directly, so its version is raised by hand, after both loops, when the
    // list is complete.
    ++s.branches_version;
  });
  return ws;
}

// The order of the roots is fixed: 0 holds the new-branch prompt, 1 the branch switch, 2 the
// confirmation. The build function fills them and render reads them by these indices.
struct GitDialogsPage {
  std::array<Entity<RootView>, 3> roots;

  AnyElement render(Window& window, Context<GitDialogsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // The relative position makes each box the frame for absolutely placed children, so a backdrop
    // stays within its own box. Three boxes of 480 and two gaps of 16 take 1472 of the page's 1520
    // pixels.
    auto box = [&](std::string id, AnyElement dialog) {
      return div().id(std::move(id)).relative().w(px(480)).h(px(540)).child(std::move(dialog));
    };
    // One method draws both prompts; the operation stored in the view's git_prompt is what
    // differs. It is called through update because it needs the view's own context, not the
    // page's.
    auto prompt = [&](size_t i) {
      return roots[i].update(
          cx, [&](RootView& v, Context<RootView>& rc) { return v.render_git_prompt(window, rc); });
    };
    AnyElement confirm = roots[2].update(
        cx, [&](RootView& v, Context<RootView>& rc) { return v.render_git_confirm(window, rc); });
    return surface(theme, "app-git-dialogs-page")
        .child(heading(theme, "Git dialogs",
                       "a text prompt, the branch list, a destructive confirmation"))
        .child(div()
                   .flex()
                   .gap(px(16))
                   .child(box("text-prompt-box", prompt(0)))
                   .child(box("branch-list-box", prompt(1)))
                   .child(box("confirm-box", std::move(confirm))));
  }
};

} // namespace

Page app_git_dialogs() {
  return Page{
      .name = "app-git-dialogs",
      .description = "the git prompt with its hint, the branch list, a destructive confirmation",
      .size = {px(1520), px(660)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        Entity<WorkspaceState> ws = fixed_project(cx);
        // Each dialog needs a view of its own, since a view has a single git_prompt and a single
        // input field for it.
        auto make = [&] {
          return cx.new_entity<RootView>(
              [&](Context<RootView>& c) { return RootView(ws, window, c); });
        };
        std::array<Entity<RootView>, 3> roots{make(), make(), make()};
        roots[0].update(cx, [&](RootView& v, Context<RootView>& c) {
          v.overlays.git_prompt = GitPrompt{1, GitOp::BranchCreate, std::nullopt};
          v.fields.git_prompt_input->update(cx, [&](LineState& s, Context<LineState>& sc) {
            s.set_value(std::string("feat/quick-open"), window, sc);
          });
          c.notify();
        });
        // The prompt's operation, the remote switch and the filter text are set in one update,
        // before the first drawing, so no script is needed to type or click.
        roots[1].update(cx, [&](RootView& v, Context<RootView>& c) {
          v.overlays.git_prompt = GitPrompt{1, GitOp::BranchSwitch, std::nullopt};
          v.overlays.branch_list_remote = true;
          v.fields.git_prompt_input->update(cx, [&](LineState& s, Context<LineState>& sc) {
            s.set_value(std::string("ma"), window, sc);
          });
          c.notify();
        });
        roots[2].update(cx, [&](RootView& v, Context<RootView>& c) {
          v.overlays.git_confirm = GitConfirm{"HEAD~1", 1, GitOp::ResetHard, std::nullopt};
          c.notify();
        });
        return cx.new_entity<GitDialogsPage>(GitDialogsPage{roots});
      },
      .script = {},
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
