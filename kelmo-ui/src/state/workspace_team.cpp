// The workspace state's teammates view: its refresh, one at a time, and the user's answers to
// what it shows.
#include <algorithm>
#include <utility>

#include <spdlog/spdlog.h>

#include "kelmo/state/workspace.h"
#include "kelmo_core/clock.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "state/background.h"

namespace kelmo::state::workspace {
namespace fs = std::filesystem;
namespace net = kelmo_net::team;
using Cx = uifw::Context<WorkspaceState>;

void WorkspaceState::refresh_team(Cx& cx) {
  if (root.empty())
    return;
  if (team_running_) {
    team_again_ = true;
    return;
  }
  team_running_ = true;
  const uint64_t started = ++team_refreshes_;
  run_load(
      cx,
      [root = root, agents = agents] {
        return team::load(root, agents, kelmo_core::clock::now_secs());
      },
      [started](WorkspaceState& s, TeamView view, Cx& c) {
        // A message finished after this refresh began may still be in the inbox it read.
        std::erase_if(view.messages, [&](const net::TeamMessage& m) {
          const auto it = s.team_finishing_.find(m.id);
          return it != s.team_finishing_.end() && (it->second == 0 || it->second >= started);
        });
        std::erase_if(s.team_finishing_, [&](const auto& entry) {
          return entry.second != 0 && entry.second < started;
        });
        s.team = std::move(view);
        s.team_running_ = false;
        c.notify();
        if (std::exchange(s.team_again_, false))
          s.refresh_team(c);
      });
}

void WorkspaceState::set_team_sharing(bool on, Cx& cx) {
  if (root.empty())
    return;
  run_load(
      cx,
      [root = root, on] {
        if (auto set = net::set_sharing(root, on); !set)
          spdlog::warn("[team] could not turn sharing {} in {}: {}", on ? "on" : "off",
                       root.string(), set.error().to_string());
        return true;
      },
      [](WorkspaceState& s, bool, Cx& c) { s.refresh_team(c); });
}

void WorkspaceState::accept_teammate_identity(const team::PublicIdentity& identity, Cx& cx) {
  std::erase_if(team.changed,
                [&](const team::IdentityChange& c) { return c.published.who == identity.who; });
  cx.notify();
  run_load(
      cx,
      [identity] {
        kelmo_net::team_crypto::accept_identity(identity);
        return true;
      },
      [](WorkspaceState& s, bool, Cx& c) { s.refresh_team(c); });
}

void WorkspaceState::finish_team_message(const std::string& id, const std::string& stage, Cx& cx) {
  std::erase_if(team.messages, [&](const net::TeamMessage& m) { return m.id == id; });
  cx.notify();
  if (root.empty())
    return;
  team_finishing_[id] = 0;
  run_load(
      cx,
      [root = root, id, stage] {
        // A failure leaves the message in the inbox: the next refresh shows it again.
        if (auto done = net::finish_message(root, id, stage, kelmo_core::clock::now_secs()); !done)
          spdlog::warn("[team] could not finish message {}: {}", id, done.error().to_string());
        return true;
      },
      [id](WorkspaceState& s, bool, Cx&) {
        // Refreshes begun from now on read the inbox without it.
        if (const auto it = s.team_finishing_.find(id); it != s.team_finishing_.end())
          it->second = s.team_refreshes_;
      });
}

} // namespace kelmo::state::workspace
