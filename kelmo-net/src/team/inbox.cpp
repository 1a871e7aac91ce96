/*
 * Mirrors a person's messages from the git remote and turns the ones that pass verification into
 * readable TeamMessages. fetch_messages copies the remote refs into a local namespace; inbox works
 * from that mirror and the message log. It sorts refs by sender, then checks size, envelope, trust
 * and decryption in that order. A message that fails a check is just logged as rejected; the next
 * inbox call finds it finished and deletes it. Messages whose sender's identity is unsettled stay
 * where they are.
 */
#include "kelmo_net/team/inbox.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "keel/number.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/sealed.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"

namespace kelmo_net::team {

namespace {

namespace fs = std::filesystem;
namespace text = keel::text;
using keel::number::saturating_sub;
using team_crypto::TrustKind;

// Counted before the checks, so messages that end up rejected or skipped use up a sender's quota
// for this call too.
constexpr size_t kPerSender = 20;
constexpr uint64_t kMaxMessageCommit = 65536;
constexpr int64_t kMaxMessageAge = 604800; // seven days
constexpr int64_t kMaxAhead = 3600; // clocks an hour fast
constexpr size_t kDeletesPerPush = 200;

struct ListedMessage {
  std::string id;
  std::string object;
  std::string sender;
  int64_t sent_at = 0;
};

// Logs each id before deleting it, so one whose deletion fails counts as finished and is tried
// again by a later inbox call. Without a remote nothing is logged or deleted. 450 ids go out as
// pushes of 200, 200 and 50.
void delete_messages(const fs::path& folder, const std::string& handle,
                     const std::vector<std::string>& ids, int64_t now) {
  spdlog::debug("丢掉 {} 条验不过的留言", ids.size());
  const auto remote = remote_for(folder, current_branch(folder));
  if (!remote)
    return;
  for (size_t start = 0; start < ids.size(); start += kDeletesPerPush) {
    std::vector<std::string> push = {"push", "--no-verify", "--quiet", *remote};
    for (size_t i = start; i < std::min(ids.size(), start + kDeletesPerPush); ++i) {
      log_stage(folder, ids[i], "rejected", now);
      (void)git(folder, {"update-ref", "-d", fmt::format("{}{}", kInboxNs, ids[i])});
      push.push_back(fmt::format(":{}{}/{}", kMsgNs, handle, ids[i]));
    }
    (void)git(folder, push);
  }
}

} // namespace

keel::Result<void> fetch_messages(const fs::path& folder, const std::atomic<bool>* cancel) {
  const auto handle = me(folder);
  if (!handle)
    return keel::ok();
  const auto remote = remote_for(folder, current_branch(folder));
  if (!remote)
    return keel::ok();
  // The "+" lets a mirrored ref be overwritten, and --prune drops refs that are gone from the
  // remote, so the mirror follows the remote in both directions.
  auto fetched = git(folder,
                     {"fetch", "--quiet", "--prune", "--no-tags", *remote,
                      fmt::format("+{}{}/*:{}*", kMsgNs, *handle, kInboxNs)},
                     kGitTimeLimit, cancel);
  if (!fetched)
    return std::move(fetched).error();
  return keel::ok();
}

std::vector<TeamMessage> inbox(const fs::path& folder) {
  const auto handle = me(folder);
  if (!handle)
    return {};
  // An empty mirror needs no keys: a person who never received anything gets no key file here.
  const std::string listing =
      git(folder, {"for-each-ref", "--format=%(refname)%00%(objectname)", std::string(kInboxNs)})
          .value_or("");
  if (listing.empty())
    return {};
  auto identity = team_crypto::Identity::load_or_create(*handle);
  // Giving up here, before the refs are sorted, keeps a key or trust failure from dooming
  // messages.
  if (!identity || !team_crypto::load_known())
    return {};
  const int64_t now = ledger::now_secs();

  std::set<std::string> finished;
  for (const LogEntry& e : read_log(folder))
    if (e.stage == "rejected" || e.stage == "delivered" || e.stage == "dismissed")
      finished.insert(e.id);
  const std::string repo = repo_id(folder);

  std::set<std::string> known, changed;
  for (const auto& id : known_teammates(folder))
    known.insert(id.who);
  for (const auto& [old, now_published] : changed_identities(folder))
    changed.insert(now_published.who);

  std::vector<ListedMessage> candidates;
  std::vector<std::string> doomed;
  for (std::string_view line : text::lines(listing)) {
    const size_t nul = line.find('\0');
    if (nul == std::string_view::npos)
      continue;
    std::string_view ref = line.substr(0, nul);
    if (!ref.starts_with(kInboxNs))
      continue;
    std::string id(ref.substr(kInboxNs.size()));
    const auto sent_at = id_time(id);
    const auto sender = sender_of(id);
    // Ids without a readable time or sender, and ids the log already calls finished, are marked
    // for deletion unread, as are those of unknown senders further down.
    if (!sent_at || !sender || finished.contains(id)) {
      doomed.push_back(std::move(id));
    } else if (changed.contains(*sender)) {
      // left alone until the user decides about the new identity
    } else if (known.contains(*sender)) {
      candidates.push_back({std::move(id), std::string(line.substr(nul + 1)), *sender, *sent_at});
    } else {
      doomed.push_back(std::move(id));
    }
  }
  // Oldest first, so the per-sender quota goes to the oldest messages; the rest stay in the mirror
  // for later calls.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ListedMessage& a, const ListedMessage& b) {
                     return a.sent_at < b.sent_at;
                   });

  std::map<std::string, size_t> taken;
  std::map<std::string, std::optional<team_crypto::Trust>> trust_of;
  std::vector<TeamMessage> out;
  for (const ListedMessage& c : candidates) {
    if (taken[c.sender]++ >= kPerSender)
      continue;
    auto reject = [&] { log_stage(folder, c.id, "rejected", now); };
    // Checked before git log loads the message into memory.
    if (const auto size = object_size(folder, c.object, kMaxMessageCommit);
        !size || *size > kMaxMessageCommit) {
      reject();
      continue;
    }
    auto message = git(folder, {"log", "-1", "--format=%B", c.object});
    // The envelope follows the first blank line of the commit message: in "subject\n\n{...}" gap
    // is 7 and the JSON starts at 9.
    const size_t gap = message ? message->find("\n\n") : std::string::npos;
    if (gap == std::string::npos) {
      reject();
      continue;
    }
    const std::string body = *message;
    auto envelope =
        team_crypto::sealed_from_json(text::trim(std::string_view(body).substr(gap + 2)));
    // The envelope must repeat the id and sender of the ref name and be addressed to this handle,
    // so a message copied under another ref or to another person fails. With now at 1000000,
    // sent_at may lie from 395200 to 1003600.
    if (!envelope || envelope->id != c.id || envelope->to != *handle ||
        sender_of(c.id) != envelope->from ||
        saturating_sub(now, envelope->sent_at) > kMaxMessageAge ||
        saturating_sub(envelope->sent_at, now) > kMaxAhead) {
      reject();
      continue;
    }
    // One trust check per sender and call: the answer cannot change in between.
    auto [at, fresh] = trust_of.try_emplace(envelope->from);
    if (fresh)
      at->second = peer_identity(folder, envelope->from);
    const auto& trust = at->second;
    // Skipped without a rejection: the sender's identity may be settled later, and the message
    // must still be there then.
    if (!trust || trust->kind == TrustKind::Changed || trust->kind == TrustKind::Unavailable)
      continue;
    if (trust->kind == TrustKind::Invalid) {
      reject();
      continue;
    }
    auto opened = team_crypto::open(*identity, trust->identity, repo, *envelope);
    auto plain = opened ? plain_from_json(*opened) : keel::Result<Plain>(opened.error());
    if (!plain) {
      reject();
      continue;
    }
    TeamMessage m;
    m.id = envelope->id;
    m.from = envelope->from;
    m.name = clean(trust->identity.name, 40, false);
    m.email = clean(trust->identity.email, 100, false);
    m.to = envelope->to;
    m.text = clean(plain->text, 1000, true);
    m.from_session = plain->from_session;
    m.reply_to = plain->reply_to;
    m.sent_at = envelope->sent_at;
    out.push_back(std::move(m));
  }

  if (!doomed.empty())
    delete_messages(folder, *handle, doomed, now);
  // The candidates were ordered by the time in the id; the result is ordered by the envelope's own
  // sent_at, which is the time callers see.
  std::stable_sort(out.begin(), out.end(), [](const TeamMessage& a, const TeamMessage& b) {
    return a.sent_at < b.sent_at;
  });
  return out;
}

} // namespace kelmo_net::team
