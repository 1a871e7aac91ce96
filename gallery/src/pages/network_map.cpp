// "network-map": the network tab's project map of twelve projects, nine of them in three layers
// of dependencies (one declared by hand, dashed) and three without any in the grid below, with
// two exchanges between agents going on (an ask and a pending tell), agents in several phases
// and the eight-worktree card expanded; at zoom 1 on the left and 0.6 on the right.
#include "kelmo/i18n.h"
#include "kelmo/state/network.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "network_fixture.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelmo_gallery::page {

namespace {

namespace network_map_page {

using namespace uifw;
using kelmo::state::network::NetworkState;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;

using namespace kelmo_gallery::network_fixture;

// Nodes, edges and links are tied together only by folder paths, each built from kCode and a name.
// A name misspelled in an edge or a link still compiles but points to a folder no card has.
void fill(NetworkState& n) {
  n.loading = false;
  // The fields after the phase are changes and commits ahead: web-shop-i18n has 4 changes,
  // web-shop-perf has none and is 2 ahead. The empty list of dotfiles makes a project with no
  // worktree at all.
  n.nodes = {
      project("web-shop", {{"web-shop", "main"},
                           {"web-shop-checkout", "feat/checkout", AgentPhase::Working},
                           {"web-shop-search", "feat/search", AgentPhase::Waiting},
                           {"web-shop-cart", "fix/cart-total", AgentPhase::Idle},
                           {"web-shop-i18n", "feat/i18n", std::nullopt, 4},
                           {"web-shop-perf", "perf/images", std::nullopt, 0, 2},
                           {"web-shop-old-ui", "old-ui"},
                           {"web-shop-spike", "spike/graphql"}}),
      project("admin-portal",
              {{"admin-portal", "main"}, {"admin-portal-roles", "feat/roles", AgentPhase::Tool}}),
      project("mobile-app", {{"mobile-app", "main"}}),
      project("docs-site", {{"docs-site", "main", AgentPhase::Idle}}),
      project("api-gateway", {{"api-gateway", "main"},
                              {"api-gateway-rate", "feat/rate-limit", AgentPhase::Error}}),
      project("billing-api", {{"billing-api", "main", AgentPhase::Working}}),
      project("auth-service",
              {{"auth-service", "main"}, {"auth-service-sso", "feat/sso", AgentPhase::Idle, 1}}),
      project("shared-models", {{"shared-models", "main"}}),
      project("db-migrations", {{"db-migrations", "main"}}),
      project("scratchpad", {{"scratchpad", "main"}}),
      project("dotfiles", {}),
      project("ml-experiments", {{"ml-experiments", "main"},
                                 {"ml-experiments-tune", "tune/lr", AgentPhase::Working}}),
  };
  // The longest chains have three projects, such as web-shop, api-gateway, shared-models. The
  // `true` on admin-portal to auth-service marks the one declared by hand. scratchpad, dotfiles
  // and ml-experiments are left out of every edge, which is what sends them to the grid.
  n.edges = {
      uses("web-shop", "api-gateway"),       uses("web-shop", "billing-api"),
      uses("admin-portal", "api-gateway"),   uses("admin-portal", "auth-service", true),
      uses("mobile-app", "api-gateway"),     uses("docs-site", "shared-models"),
      uses("api-gateway", "shared-models"),  uses("billing-api", "shared-models"),
      uses("auth-service", "db-migrations"),
  };
  // The first sender is a folder inside a worktree, /home/dev/code/web-shop-checkout/src, which
  // equals no worktree's path, so the map is also shown a link that starts below a worktree's
  // root. With no age given both exchanges date from the moment the page is built.
  n.links = {
      exchange("web-shop-checkout/src", "billing-api", LinkAction::Ask, LinkStatus::Running),
      exchange("admin-portal-roles", "auth-service-sso", LinkAction::Tell, LinkStatus::Pending),
  };
}

// Two root views over the same made-up data, each with its own state, so that the two zooms do not
// affect each other.
struct NetworkMapPage {
  Entity<RootView> at_one, at_small;

  AnyElement render(Window& window, Context<NetworkMapPage>& cx) {
    const plume_component::theme::Theme& theme = plume_component::theme::Theme::global(cx);
    // The panes are 1040 and 720 px wide, together the page's 1760; flex_none holds them to it.
    auto pane = [&](Entity<RootView>& root, float width) {
      return div()
          .w(px(width))
          .h_full()
          .flex_none()
          .border_r_1()
          .border_color(theme.colors.border)
          .child(root.update(cx, [&](RootView& v, Context<RootView>& rc) {
            // Draws the map alone, without the inbox that goes with it on the "network" page, at
            // the pane's width and not the window's.
            return v.render_net_map(width, window, rc);
          }));
    };
    return div()
        .id("network-map")
        .size_full()
        .flex()
        .flex_row()
        .bg(theme.colors.background)
        .text_color(theme.colors.foreground)
        .child(pane(at_one, 1040))
        .child(pane(at_small, 720));
  }
};

// Builds a new workspace and root view on each call and fills them after construction, so the
// values set here come last. The workspace gets an empty path: the projects come from fill() and
// not from a folder.
Entity<RootView> map_at(float zoom, Window& window, App& cx) {
  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [](Context<WorkspaceState>& c) { return WorkspaceState(std::filesystem::path{}, c); });
  Entity<RootView> root =
      cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
  root.update(cx, [&](RootView& v, Context<RootView>& c) {
    v.projects.network->update(c, [](NetworkState& n, Context<NetworkState>&) { fill(n); });
    // Marks are kept by project root, the same string project() stores, and this one picks
    // web-shop, whose eight worktrees make the expanded card.
    v.agents.board_marks.insert(kCode + "web-shop");
    v.panels.zoom_request = zoom;
  });
  return root;
}

} // namespace network_map_page

} // namespace

Page network_map() {
  using namespace network_map_page;
  return Page{
      .name = "network-map",
      .description = "the project map: twelve projects in three layers of dependencies and a "
                     "grid, two live exchanges, an expanded card, at zoom 1 and 0.6",
      .size = {px(1760), px(1000)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Both maps are built once, here; later frames only redraw them.
        return cx.new_entity<NetworkMapPage>(
            NetworkMapPage{map_at(1.0f, window, cx), map_at(0.6f, window, cx)});
      },
      .script = {},
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
