// Back and forward through the places the window showed: (project, worktree, tab), as the
// render recorded them.
#include "kelmo/views/root.h"

#include "kelmo_core/paths.h"

#include <utility>

namespace kelmo::views::root {

using Cx = uifw::Context<RootView>;

void RootView::nav_go(bool back, Cx& cx) {
  std::vector<NavPoint>& from = back ? tabs.nav_back : tabs.nav_forward;
  std::vector<NavPoint>& to = back ? tabs.nav_forward : tabs.nav_back;
  while (!from.empty()) {
    NavPoint point = std::move(from.back());
    from.pop_back();
    // A place in a project closed since is passed over.
    size_t index = 0;
    while (index < projects.projects.size() &&
           !kelmo_core::paths::equal(projects.projects[index].read(cx).root, point.root))
      ++index;
    if (index == projects.projects.size())
      continue;
    const WorkspaceState& here = active(cx);
    to.push_back(NavPoint{here.root, here.current, tabs.tab});
    switch_ws(index, cx);
    projects.ws->update(cx, [&](WorkspaceState& w, uifw::Context<WorkspaceState>& wc) {
      if (point.worktree != w.current && point.worktree < w.worktrees.size())
        w.switch_worktree(point.worktree, wc);
    });
    set_tab(point.tab, cx);
    // What is shown now is recorded already: the next frame must not push it again.
    const WorkspaceState& now = active(cx);
    tabs.nav_current = NavPoint{now.root, now.current, tabs.tab};
    return;
  }
}

} // namespace kelmo::views::root
