// The team section as the root view places it in the sidebar: what it shows of the active
// project and what its controls do to that project.
#include <memory>
#include <string>

#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo/views/team.h"
#include "kelmo_core/clock.h"
#include "kelmo_net/team/trust.h"

namespace kelmo::views::root {

using uifw::AnyElement;
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;

std::optional<AnyElement> RootView::render_team_section(uifw::Window& window, Cx& cx) {
  if (!projects.ws)
    return std::nullopt;
  const WorkspaceState& ws = projects.ws->read(cx);
  if (!ws.team.loaded)
    return std::nullopt;
  team_section::Shown shown{.confirm = repo.team_confirm, .now = kelmo_core::clock::now_secs()};
  if (tabs.tab == tab::kDiff)
    shown.on_screen = ws.diff_right_ref;
  // As the worktree rows do: the list's view and a view's height above and two below are worth
  // drawing; where the teammates' rows are comes from the last frame, moved by any scroll since.
  const auto list = window.element_bounds_by_id("projects");
  const auto people = window.element_bounds_by_id("team-people");
  if (list && people) {
    const float margin = list->size.height.value;
    shown.band = team_section::Shown::Band{
        .top = people->origin.y.value + scrolls.sidebar.offset().y.value - *scrolls.sidebar_painted,
        .view_top = list->origin.y.value - margin,
        .view_bottom = list->origin.y.value + 2.0f * margin};
  }

  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // Each reaches the project active at the time of the click.
  const auto on_project = [self](uifw::App& app, auto f) {
    self.update(app, [&](RootView& v, Cx& c) {
      if (v.projects.ws)
        v.projects.ws->update(c, [&](WorkspaceState& w, WsCx& wc) { f(w, wc); });
    });
  };
  auto actions = std::make_shared<team_section::Actions>();
  actions->set_sharing = [on_project](uifw::App& app, bool on) {
    on_project(app, [on](WorkspaceState& w, WsCx& wc) { w.set_team_sharing(on, wc); });
  };
  actions->set_confirm = [self](uifw::App& app, bool open) {
    self.update(app, [&](RootView& v, Cx& c) {
      v.repo.team_confirm = open;
      c.notify();
    });
  };
  actions->dismiss_squatted = [on_project](uifw::App& app) {
    on_project(app, [](WorkspaceState& w, WsCx& wc) {
      kelmo_net::team::dismiss_squatted(w.root);
      w.team.squatted.reset();
      wc.notify();
    });
  };
  actions->accept_identity = [on_project](uifw::App& app, const team_section::PublicIdentity& id) {
    on_project(app, [&id](WorkspaceState& w, WsCx& wc) { w.accept_teammate_identity(id, wc); });
  };
  actions->open_work = [self](uifw::App& app, const std::string& who, const std::string& oid) {
    self.update(app, [&](RootView& v, Cx& c) { v.open_teammate_work(who, oid, c); });
  };
  return team_section::render(ws.team, shown, std::move(actions), cx);
}

void RootView::open_teammate_work(const std::string& who, const std::string& oid, Cx& cx) {
  if (!projects.ws)
    return;
  const auto& t = i18n::messages().sidebar;
  bool shown = false;
  projects.ws->update(cx, [&](WorkspaceState& w, WsCx& wc) {
    for (const team_section::Teammate& record : w.team.teammates) {
      if (record.who != who || record.oid != oid)
        continue;
      w.show_pair_diff({record.base, std::string(t.main_branch)},
                       {record.oid, t.teammate_changing(record.name, record.branch)}, {}, {}, wc);
      shown = true;
      return;
    }
  });
  if (!shown)
    return;
  // Straight to the diff: the teammate's pair stands, and no tab preference is written.
  tabs.tab = tab::kDiff;
  cx.notify();
}

} // namespace kelmo::views::root
