// "network": the network tab three times side by side. On the left the inbox with a row of each
// kind: a waiting agent with a message left for it, a failed one, a teammate on the same lines
// and an unread teammate message (needs you); an answer shown open, a question stuck for 7 min,
// a message undelivered for 12 min, an agent gone quiet for 15 min, two worktrees changing the
// same files and a teammate in another part of a file (worth a look); an agent at work. In the middle the empty "All good"
// with Claude Code connected. On the right three projects on the open map with a dependency
// and the composer open on a worktree, above the inbox.
#include "kelmo/state/network.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "network_fixture.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelmo_gallery::page {

namespace {

namespace network_page {

using namespace uifw;
using namespace kelmo_gallery::network_fixture;
using kelmo::state::network::NetworkState;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using kelmo_core::overlap::OverlapEntry;
using kelmo_core::overlap::OverlapKind;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;

// Gives each link an id and the places of its two folders, as a refresh does.
void number_links(NetworkState& n) {
  // Ids are one-based positions, so the order of `links` decides them: the second link gets id 2,
  // the number the page's build hands to net_open_answer. Reordering the list in fill_inbox
  // changes which answer is shown open.
  for (size_t i = 0; i < n.links.size(); ++i) {
    n.links[i].id = static_cast<int64_t>(i + 1);
    // The id is set first because it is the key of `link_places`. A link without a sending folder
    // comes from the user; its place stays an empty string instead of being looked up.
    n.link_places[n.links[i].id] = {
        n.links[i].from_workdir.empty() ? "" : n.place(n.links[i].from_workdir),
        n.place(n.links[i].to_workdir)};
  }
}

// Works in three passes: the projects with their agents' phases, then details written into agents
// by position, then the links, numbered last. The ages are taken back from the current time, so
// the rows read the same whenever the page is rendered.
void fill_inbox(NetworkState& n) {
  n.loading = false;
  n.nodes = {project("web-shop", {{"web-shop", "main"},
                                  {"web-shop-checkout", "feat/checkout", AgentPhase::Working},
                                  {"web-shop-search", "feat/search", AgentPhase::Waiting},
                                  {"web-shop-cart", "fix/cart-total", AgentPhase::Error}}),
             project("billing-api", {{"billing-api", "main", AgentPhase::Idle},
                                     {"billing-api-tax", "feat/tax", AgentPhase::Idle}})};
  // Positions follow the list above: nodes[0].worktrees[1] is web-shop-checkout. project() creates
  // an agent only for an entry with a phase, so worktrees[0], given none, has no agent to write
  // to; keep the indexes in step when the list changes.
  n.nodes[0].worktrees[1].agent->state.prompt = "Add the express checkout button to the cart";
  n.nodes[0].worktrees[2].agent->state.detail = "Claude is waiting for your input";
  // Its state file still says it works, untouched for a quarter of an hour: it went quiet.
  kelmo::state::network::WorktreeEntry& quiet = n.nodes[1].worktrees[1];
  // state.phase keeps the Idle given in the list; only the stored phase says Working. The row for
  // an agent gone quiet rests on that difference together with the age below.
  quiet.agent->stored_phase = AgentPhase::Working;
  // Replaces the age of 120 s that project() gives each agent it creates.
  quiet.agent->state.updated_at = kelmo_core::clock::now_secs() - 900;
  // A fresh message, 90 s old, to web-shop-search, the agent that is in the Waiting phase, so the
  // two belong together in the inbox.
  kelmo_net::ledger::Link tell =
      exchange("billing-api", "web-shop-search", LinkAction::Tell, LinkStatus::Pending, 90);
  tell.question = "The tax field is called vat_rate now";
  // The empty sender makes exchange() leave from_workdir unset, which marks the user as the one
  // asking.
  kelmo_net::ledger::Link answered =
      exchange("", "billing-api", LinkAction::Ask, LinkStatus::Done, 300);
  answered.question = "Which currency does the invoice use?";
  answered.answer = "Euros, unless the customer's account says otherwise.";
  // 420 s are the 7 minutes of the stuck question; it is still Running and carries no answer.
  kelmo_net::ledger::Link stuck =
      exchange("web-shop-checkout", "billing-api-tax", LinkAction::Ask, LinkStatus::Running, 420);
  stuck.question = "Is the tax rounded per line?";
  // Same action and status as `tell`; what sets them apart is the age, 720 s (12 minutes) against
  // 90 s, besides the two folders.
  kelmo_net::ledger::Link undelivered =
      exchange("web-shop-cart", "billing-api", LinkAction::Tell, LinkStatus::Pending, 720);
  undelivered.question = "Cart totals now include shipping";
  // The list takes copies, so each question and answer has to be filled in before this line, and
  // the numbering has to follow it.
  n.links = {tell, answered, stuck, undelivered};
  number_links(n);
}

// Fills the other half of the inbox, which comes from the workspace and not from the network
// state: files changed in two worktrees, a teammate's collisions and an unread message. The root
// is the same folder project() gives the web-shop project in fill_inbox.
void fill_team(WorkspaceState& ws) {
  ws.custom_name = "web-shop";
  ws.root = kCode + "web-shop";
  // Both files are shared by the same two worktrees, and neither side has committed, hence
  // DirtyDirty for each.
  ws.overlaps = {
      OverlapEntry{.path = "src/cart.ts",
                   .parties = {{.name = "web-shop", .branch = "main", .committed = false},
                               {.name = "web-shop-cart", .branch = "fix/cart", .committed = false}},
                   .kind = OverlapKind::DirtyDirty},
      OverlapEntry{.path = "src/total.ts",
                   .parties = {{.name = "web-shop", .branch = "main", .committed = false},
                               {.name = "web-shop-cart", .branch = "fix/cart", .committed = false}},
                   .kind = OverlapKind::DirtyDirty}};
  ws.team.loaded = true;
  kelmo_net::team::Collision same;
  same.teammate.who = "ann";
  same.teammate.name = "Ann Lee";
  same.teammate.branch = "feat/coupons";
  same.teammate.updated_at = kelmo_core::clock::now_secs() - 600;
  same.file = "src/cart.ts";
  same.ranges = {{12, 18}, {40, 40}};
  same.same_lines = true;
  // Copied once `same` is complete, so the teammate, the branch and the time carry over. The file
  // and the same_lines flag are then changed, which gives one collision on the same lines and one
  // elsewhere in a file.
  kelmo_net::team::Collision other = same;
  other.file = "src/checkout.ts";
  other.same_lines = false;
  ws.team.collisions = {same, other};
  kelmo_net::team::TeamMessage message;
  message.id = "1766200000-ann";
  message.name = "Ann Lee";
  message.email = "ann@example.com";
  message.text = "I'm renaming CartLine to LineItem this afternoon — hold off on cart.ts until "
                 "I push, or rebase onto feat/coupons first.";
  // 1500 s put the message 25 minutes before the page is built; the id is a fixed string and does
  // not follow the clock.
  message.sent_at = kelmo_core::clock::now_secs() - 1500;
  ws.team.messages = {message};
}

// Used by two panes: the map pane shows it as it is, the empty pane removes the agents afterwards.
// It adds no links, so nothing here speaks of an exchange.
void fill_map(NetworkState& n) {
  n.loading = false;
  // After the branch come the phase, the number of changes and the commits ahead:
  // web-shop-checkout has 3 changes, while web-shop-search has no agent, 0 changes and is 2 ahead.
  // The phase must be spelled std::nullopt to reach the later fields.
  n.nodes = {project("web-shop", {{"web-shop", "main"},
                                  {"web-shop-checkout", "feat/checkout", AgentPhase::Working, 3},
                                  {"web-shop-search", "feat/search", std::nullopt, 0, 2}}),
             project("billing-api", {{"billing-api", "main", AgentPhase::Idle}}),
             project("docs-site", {{"docs-site", "main"}})};
  n.edges = {uses("web-shop", "billing-api")};
}

// Keeps the three root views alive between frames; each render only updates them and places what
// they draw side by side.
struct NetworkPage {
  Entity<RootView> inbox, empty, map;

  AnyElement render(Window& window, Context<NetworkPage>& cx) {
    const plume_component::theme::Theme& theme = plume_component::theme::Theme::global(cx);
    // The widths passed below, 760, 520 and 720, add up to the page's 2000 px, and flex_none keeps
    // a pane from shrinking. Changing one means changing the page size too.
    auto pane = [&](Entity<RootView>& root, float width) {
      return div()
          .w(px(width))
          .h_full()
          .flex_none()
          .border_r_1()
          .border_color(theme.colors.border)
          .child(root.update(cx, [&](RootView& v, Context<RootView>& rc) {
            // The view is told its pane's width, since the window it is given is as wide as all
            // three panes together.
            return v.render_network_at(width, window, rc);
          }));
    };
    return div()
        .id("network")
        .size_full()
        .flex()
        .flex_row()
        .bg(theme.colors.background)
        .text_color(theme.colors.foreground)
        .child(pane(inbox, 760))
        .child(pane(empty, 520))
        .child(pane(map, 720));
  }
};

// Each call makes a separate workspace and root view, so what `fill` sets in one pane does not
// show up in another. `fill` runs after the root view is constructed, so its values replace those
// the constructor left.
template <class F> Entity<RootView> tab(Window& window, App& cx, F fill) {
  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [](Context<WorkspaceState>& c) { return WorkspaceState(std::filesystem::path{}, c); });
  Entity<RootView> root =
      cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
  root.update(cx, [&](RootView& v, Context<RootView>& c) { fill(v, c); });
  return root;
}

} // namespace network_page

} // namespace

Page network() {
  using namespace network_page;
  return Page{
      .name = "network",
      .description = "the network tab: the inbox with a row of each kind, the empty \"All good\", "
                     "and three projects on the open map with the composer",
      .size = {px(2000), px(1000)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        using kelmo::views::claude_section::ClaudeState;
        // A global, so one setting serves all three panes. The status is optional and must be
        // created before its `installed` flag can be set.
        cx.update_global<ClaudeState>([](ClaudeState& s, App&) {
          s.status.emplace();
          s.status->installed = true;
        });
        Entity<RootView> inbox = tab(window, cx, [](RootView& v, Context<RootView>& c) {
          v.projects.network->update(
              c, [](NetworkState& n, Context<NetworkState>&) { fill_inbox(n); });
          v.projects.ws->update(
              c, [](WorkspaceState& ws, Context<WorkspaceState>&) { fill_team(ws); });
          // The id number_links gives to `answered`, the second link and the one that has an
          // answer to show.
          v.agents.net_open_answer = 2;
        });
        // The "All good" state is fill_map without its agents: the projects and their dependency
        // stay, but there is no agent, link or teammate to list.
        Entity<RootView> empty = tab(window, cx, [](RootView& v, Context<RootView>& c) {
          v.projects.network->update(c, [](NetworkState& n, Context<NetworkState>&) {
            fill_map(n);
            for (auto& node : n.nodes)
              for (auto& e : node.worktrees)
                e.agent.reset();
          });
        });
        Entity<RootView> map = tab(window, cx, [](RootView& v, Context<RootView>& c) {
          v.projects.network->update(c,
                                     [](NetworkState& n, Context<NetworkState>&) { fill_map(n); });
          v.agents.map_open = true;
          v.panels.zoom_request = 1.0f;
          // Must equal the path project() builds for that worktree,
          // /home/dev/code/web-shop-search; the bare name would not match.
          v.agents.composer_target = kCode + "web-shop-search";
        });
        return cx.new_entity<NetworkPage>(NetworkPage{inbox, empty, map});
      },
      .script = {},
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
