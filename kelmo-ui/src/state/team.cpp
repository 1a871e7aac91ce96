#include "kelmo/state/team.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kelmo_core/worktree.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/texts.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "kelmo_net/team/wait.h"

namespace kelmo::state::team {
namespace {

namespace fs = std::filesystem;
namespace net = kelmo_net::team;
namespace ledger = kelmo_net::ledger;
using kelmo_core::agent::AgentPhase;
using kelmo_core::agent::AgentState;

constexpr size_t kNameChars = 40;
constexpr size_t kEmailChars = 100;
constexpr size_t kTextChars = 1000;
constexpr size_t kReplies = 3;
// A working agent not heard from for this long has most likely stopped without saying so.
constexpr int64_t kStaleSecs = 600;
// How far ahead of this computer's clock a teammate's may run: the inbox takes messages sent
// up to an hour "from now", so their tells may be recorded that much before the send time.
constexpr int64_t kClockSkew = 3600;

std::string name_of(std::string_view text) {
  return net::clean(text, kNameChars, false);
}

Publish publish_outcome(const std::optional<net::ShareError>& error) {
  if (!error)
    return Publish::Ok;
  switch (*error) {
  case net::ShareError::NoEmail:
    return Publish::NoEmail;
  case net::ShareError::NoRemote:
    return Publish::NoRemote;
  case net::ShareError::Failed:
    break;
  }
  return Publish::Failed;
}

// The agent a notice goes to: of the sessions with an id outside agents' temporary worktrees,
// a busy one before the others, then the one heard from last.
const AgentState* notice_target(const std::vector<AgentState>& agents, int64_t now) {
  const auto busy = [now](const AgentState& a) {
    return (a.phase == AgentPhase::Working || a.phase == AgentPhase::Tool) &&
           now - a.updated_at <= kStaleSecs;
  };
  const AgentState* best = nullptr;
  for (const AgentState& a : agents) {
    if (a.session.empty() || kelmo_core::worktree::is_ai_temp_path(a.workdir))
      continue;
    if (!best || busy(a) > busy(*best) ||
        (busy(a) == busy(*best) && a.updated_at > best->updated_at))
      best = &a;
  }
  return best;
}

// Hands unread messages to agents through the ledger, which it opens once, when first needed.
class Delivery {
public:
  Delivery(const fs::path& root, const std::vector<AgentState>& agents, int64_t now)
      : root_(root), agents_(agents), now_(now) {}

  // True when the message was handed over and finished, so it is no longer unread.
  bool deliver(const TeamMessage& m, const std::vector<net::LogEntry>& log) {
    const std::optional<std::string> session = net::reply_to_mine(root_, m);
    if (session && !session->empty())
      return hand_reply(m, *session);
    if (!noticed(m, log))
      notice(m);
    return false;
  }

private:
  // A reply to a message an agent of mine sent: into that agent's ledger queue, then recorded
  // answered and delivered. When the agent waits for it right now, its wait takes it.
  bool hand_reply(const TeamMessage& m, const std::string& session) {
    if (const auto marker = net::waiting_marker(root_, session);
        marker && net::waiting_valid(*marker, now_))
      return false;
    const fs::path workdir = workdir_of(session);
    if (!tell("team:" + name_of(m.name), session, workdir, net::reply_for_agent(m),
              m.sent_at - kClockSkew))
      return false;
    net::mark_answered(root_, m, "auto", now_);
    if (auto done = net::finish_message(root_, m.id, "delivered", now_); !done)
      spdlog::warn("[team] could not finish message {}: {}", m.id, done.error().to_string());
    return true;
  }

  // News of a message for the user, without its words, to one agent; the message stays
  // unread. The stage names the ledger entry, so closing the message closes the notice too.
  void notice(const TeamMessage& m) {
    const AgentState* target = notice_target(agents_, now_);
    if (!target)
      return; // nobody to tell yet; the next refresh looks again
    const std::optional<int64_t> link =
        tell("team-notice:" + name_of(m.name), target->session, target->workdir,
             net::notice_for_agent(m), m.sent_at - kClockSkew);
    if (link)
      net::log_stage(root_, m.id, fmt::format("noticed:{}", *link), now_);
  }

  static bool noticed(const TeamMessage& m, const std::vector<net::LogEntry>& log) {
    return std::any_of(log.begin(), log.end(), [&](const net::LogEntry& e) {
      return e.id == m.id && e.stage.starts_with("noticed:");
    });
  }

  fs::path workdir_of(const std::string& session) const {
    for (const AgentState& a : agents_)
      if (a.session == session)
        return a.workdir;
    return root_;
  }

  // The id of the tell of `text` to `session`: the one recorded since `since` (shortly before
  // the message was sent), else a new one. None when the ledger cannot be read or written.
  std::optional<int64_t> tell(const std::string& from, const std::string& session,
                              const fs::path& workdir, const std::string& text, int64_t since) {
    ledger::Ledger* db = open();
    if (!db)
      return std::nullopt;
    auto found = db->find_tell(from, session, text, since);
    if (!found) {
      spdlog::warn("[team] could not look up the ledger: {}", found.error().to_string());
      return std::nullopt;
    }
    if (*found)
      return *found;
    auto id = db->start_link({.from_session = from,
                              .from_workdir = workdir,
                              .action = ledger::LinkAction::Tell,
                              .to_session = session,
                              .to_workdir = workdir,
                              .question = text,
                              .status = ledger::LinkStatus::Pending});
    if (!id) {
      spdlog::warn("[team] could not write to the ledger: {}", id.error().to_string());
      return std::nullopt;
    }
    return *id;
  }

  ledger::Ledger* open() {
    if (!ledger_ && !open_failed_) {
      auto opened = ledger::Ledger::open_default();
      if (opened) {
        ledger_.emplace(std::move(*opened));
      } else {
        open_failed_ = true; // said once per refresh
        spdlog::warn("[team] could not open the ledger: {}", opened.error().to_string());
      }
    }
    return ledger_ ? &*ledger_ : nullptr;
  }

  const fs::path& root_;
  const std::vector<AgentState>& agents_;
  int64_t now_;
  std::optional<ledger::Ledger> ledger_;
  bool open_failed_ = false;
};

} // namespace

TeamView load(const fs::path& root, const std::vector<AgentState>& agents, int64_t now) {
  TeamView view;
  view.sharing = net::sharing_enabled(root);
  if (!view.sharing && !net::has_recent_others(root))
    return view;
  view.loaded = true;

  if (view.sharing)
    view.publish = publish_outcome(net::publish_all(root));
  if (auto fetched = net::fetch(root); !fetched)
    spdlog::warn("[team] fetch in {} failed: {}", root.string(), fetched.error().to_string());
  if (net::withdraw_pending(root))
    view.withdraw_failed = !net::withdraw_all(root);

  if (view.sharing)
    view.teammates = net::teammates(root, now);
  // While sharing is off the hooks must not warn about work this computer no longer follows.
  net::write_cache(root, view.teammates);
  view.collisions = net::collisions(root, view.teammates);

  const std::vector<net::LogEntry> log = net::read_log(root);
  Delivery delivery(root, agents, now);
  for (TeamMessage& m : net::inbox(root))
    if (!delivery.deliver(m, log))
      view.messages.push_back(std::move(m));

  view.replies = net::recent_replies(root, kReplies);
  for (Reply& r : view.replies)
    r.text = net::clean(r.text, kTextChars, false);
  for (const PublicIdentity& id : net::known_teammates(root))
    view.known.push_back(name_of(id.name));
  for (auto& [trusted, published] : net::changed_identities(root)) {
    std::string name = name_of(published.name);
    std::string email = net::clean(published.email, kEmailChars, false);
    view.changed.push_back(
        {std::move(trusted), std::move(published), std::move(name), std::move(email)});
  }
  if (auto squat = net::squatted(root))
    view.squatted = name_of(*squat);
  view.waiting = net::waiting_for(root, now);
  return view;
}

} // namespace kelmo::state::team
