// Handing a teammate's message to one of the user's agents: typed into its idle terminal,
// queued in the ledger for its next step, or the first prompt of a new session. The message
// counts as delivered only once one of them happened; a queue the ledger refuses leaves it
// unread, and the user is told why.
#include "kelmo/views/network/delivery.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_net/team/texts.h"
#include "plume_component/notification.h"
#include "plume_component/window_ext.h"

namespace kelmo::views::network::delivery {

using kelmo_core::agent::AgentPhase;

// Only these two phases keep a message out of the terminal; deliver_team_message tries to type
// into an agent in any other phase first.
bool busy(const AgentState& agent) {
  return agent.phase == AgentPhase::Working || agent.phase == AgentPhase::Tool;
}

// Keeps the index of the best agent so far in a single pass. A busy agent beats an idle one
// whatever their times: busy at 300 wins over idle at 500. The index is into the span as given,
// and an empty result makes the caller start a new session.
std::optional<size_t> target(std::span<const AgentState> agents) {
  std::optional<size_t> best;
  for (size_t i = 0; i < agents.size(); ++i) {
    const AgentState& a = agents[i];
    // A queued link is addressed by session, so an agent without one could not be reached through
    // the ledger.
    if (a.session.empty() || kelmo_core::worktree::is_ai_temp_path(a.workdir))
      continue;
    if (!best) {
      best = i;
      continue;
    }
    const AgentState& b = agents[*best];
    // Times decide only when both are busy or both idle. The comparison is strict, so of two
    // agents with equal times the earlier in the list stays.
    if (busy(a) != busy(b) ? busy(a) : a.updated_at > b.updated_at)
      best = i;
  }
  return best;
}

} // namespace kelmo::views::network::delivery

namespace kelmo::views::root {

namespace fs = std::filesystem;
namespace delivery = views::network::delivery;
using kelmo_net::team::TeamMessage;
using plume_component::notification::Notification;
using plume_component::notification::NotificationType;
using state::workspace::WorkspaceState;
using Cx = uifw::Context<RootView>;

namespace {

void show(uifw::Window& window, uifw::App& cx, NotificationType type, std::string text) {
  plume_component::window_ext::WindowExt::push_notification(
      window, cx, Notification().notification_type(type).message(std::move(text)));
}

void mark_delivered(const uifw::Entity<WorkspaceState>& project, const std::string& id,
                    uifw::App& cx) {
  project.update(cx, [&](WorkspaceState& ws, uifw::Context<WorkspaceState>& c) {
    ws.finish_team_message(id, "delivered", c);
  });
}

// Adds the pending "tell" link that the agent's hook passes on at its next step; the ledger's
// error when it cannot.
std::optional<std::string> queue(const kelmo_net::ledger::NewLink& link) {
  auto ledger = kelmo_net::ledger::Ledger::open_default();
  if (!ledger)
    return ledger.error().to_string();
  auto id = ledger->start_link(link);
  if (!id)
    return id.error().to_string();
  // An empty result means success; a text is the error to show.
  return std::nullopt;
}

} // namespace

// Tries the ways in a fixed order: a new session if no agent fits, then typing, then the ledger.
// The first two finish here, while the ledger's outcome arrives later in the spawned task.
void RootView::deliver_team_message(size_t project, const TeamMessage& message,
                                    uifw::Window& window, Cx& cx) {
  if (project >= projects.projects.size())
    return;
  const i18n::Messages& t = i18n::messages();
  const uifw::Entity<WorkspaceState> ws = projects.projects[project];
  const std::string text = kelmo_net::team::message_for_agent(message);
  // A copy, so that the chosen index and the agent's data hold whatever the calls below change in
  // the workspace.
  const std::vector<kelmo_core::agent::AgentState> agents_now = ws.read(cx).agents;
  const std::optional<size_t> chosen = delivery::target(agents_now);
  if (!chosen) {
    const fs::path root = ws.read(cx).root;
    net_start_session(root, text, window, cx);
    mark_delivered(ws, message.id, cx);
    show(window, cx, NotificationType::Success,
         t.network.started_new_ai_in_with(kelmo_net::look::last_component(root)));
    return;
  }
  const kelmo_core::agent::AgentState target = agents_now[*chosen];
  const std::string folder = kelmo_net::look::last_component(target.workdir);
  // Pasting is tried only on an idle agent, and a paste that returns false falls through to the
  // ledger.
  if (!delivery::busy(target) && paste_into_claude(target.workdir, text, cx)) {
    mark_delivered(ws, message.id, cx);
    show(window, cx, NotificationType::Success, t.network.typed_into_ai_in(folder));
    return;
  }
  // The sender's folder is filled with the agent's own, because the inbox takes a link with an
  // empty one as sent by the user (sender_of).
  kelmo_net::ledger::NewLink link{.from_session = "team:" + message.name,
                                  .from_workdir = target.workdir,
                                  .action = kelmo_net::ledger::LinkAction::Tell,
                                  .to_session = target.session,
                                  .to_workdir = target.workdir,
                                  .question = text,
                                  .status = kelmo_net::ledger::LinkStatus::Pending};
  const uifw::WindowHandle handle = window.handle();
  // Everything is captured by value, since the task outlives this call and its references. The
  // window goes in as a handle for the same reason.
  cx.spawn([link = std::move(link), ws, id = message.id, folder,
            handle](uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
      // The ledger is opened and written on the background executor, so the interface does not
      // wait for it.
      uifw::Task<std::optional<std::string>> job =
          acx.background_executor().spawn([link] { return queue(link); });
      const std::optional<std::string> failed = co_await std::move(job);
      if (!self.upgrade())
        co_return;
      // Read again after the wait, so that the notice is in the language then in force.
      const i18n::Messages& m = i18n::messages();
      // Marked outside the window's update: the message counts as delivered even if the window can
      // no longer show the notice.
      if (!failed)
        mark_delivered(ws, id, acx);
      (void)acx.update_window(handle, [&](uifw::Window& w, uifw::App& app) {
        if (failed)
          show(w, app, NotificationType::Error, m.network.couldnt_queue_for_ai_in(folder, *failed));
        else
          show(w, app, NotificationType::Success, m.network.ai_in_will_see_it(folder));
      });
    }).detach();
}

} // namespace kelmo::views::root
