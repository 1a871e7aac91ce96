/*
 * Sends a message to a teammate through the git remote, without touching the working tree or any
 * branch. send_message checks the preconditions, lets resolve_teammate turn the typed name into
 * one known identity, and seals the text for it. The envelope becomes the message of a commit with
 * an empty tree, which is pushed to a ref named after the recipient and the message id. The logs
 * are written only after the push succeeds. Any failure before that returns an error, and no later
 * step runs.
 */
#include "kelmo_net/team/send.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "keel/text.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/sealed.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"

namespace kelmo_net::team {

namespace {

namespace text = keel::text;
using keel::Error;
using team_crypto::PublicIdentity;

constexpr size_t kMaxChars = 1000;

std::string label(const PublicIdentity& id) {
  return fmt::format("{} <{}>", clean(id.name, 40, false), id.email);
}

Error text_error(std::string_view zh, std::string_view en) {
  return Error(std::string(tr(zh, en)));
}

Error not_found(std::string_view to, const std::vector<std::string>& names) {
  if (is_english())
    return Error::format(
        "Can't find teammate \"{}\" — they need to turn on Teammates in kelmo to receive messages "
        "(and so does anyone whose identity changed and wasn't confirmed). You can currently "
        "message: {}",
        to, names.empty() ? std::string("(nobody)") : fmt::format("{}", fmt::join(names, ", ")));
  return Error::format(
      "找不到队友「{}」—— 对方要在 kelmo "
      "里开启「队友」才收得到(身份变了没确认的也收不到)。现在能留话的:{}",
      to, names.empty() ? std::string("(没有)") : fmt::format("{}", fmt::join(names, "、")));
}

} // namespace

// Leading "@" signs are dropped and case is folded, so "@Ann" looks for "ann" among emails,
// handles and names. One match is found, several come back as labels for the user to choose from.
Resolve resolve_teammate(const fs::path& folder, std::string_view query) {
  const std::string valid = text::utf8_lossy(query);
  std::string_view rest = text::trim(valid);
  while (rest.starts_with('@'))
    rest.remove_prefix(1);
  const std::string key = text::to_lower(rest);

  const std::vector<PublicIdentity> known = known_teammates(folder);
  // These pointers refer into known, which must stay unchanged while they are in use.
  std::vector<const PublicIdentity*> candidates;
  for (const PublicIdentity& id : known)
    if (text::to_lower(id.email) == key || id.who == key || text::to_lower(id.name) == key)
      candidates.push_back(&id);
  // A query that still contains "@" is taken as an email first, so somebody whose display name is
  // that same address cannot make it ambiguous.
  if (key.find('@') != std::string::npos)
    for (const PublicIdentity& id : known)
      if (text::to_lower(id.email) == key)
        return {Resolve::Found{id}};
  if (candidates.size() == 1)
    return {Resolve::Found{*candidates.front()}};
  if (candidates.empty())
    return {Resolve::NotFound{}};
  Resolve::Ambiguous many;
  for (const PublicIdentity* id : candidates)
    many.labels.push_back(label(*id));
  return {std::move(many)};
}

std::vector<std::string> reachable_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const PublicIdentity& id : known_teammates(folder))
    names.push_back(label(id));
  std::sort(names.begin(), names.end());
  // unique drops only adjacent duplicates, hence the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The suffix is the low 24 bits of the nanoseconds within the second, to tell apart messages sent
// in the same second. Half a second is 500000000, or 0x1dcd6500, which gives "cd6500". A clock
// before the epoch gives "000000".
std::string message_id(int64_t sent_at, std::string_view handle,
                       std::chrono::system_clock::time_point clock) {
  const auto since = clock.time_since_epoch();
  uint64_t nanos = 0;
  if (since.count() >= 0)
    nanos = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since % std::chrono::seconds(1))
            .count());
  return fmt::format("{}-{}-{:06x}", sent_at, handle, nanos & 0xffffff);
}

keel::Result<TeamMessage> send_message(const fs::path& folder, std::string_view to,
                                             std::string_view words, std::string_view from_session,
                                             std::string_view reply_to, int64_t sent_at) {
  if (!sharing_enabled(folder))
    return text_error("你这边还没开启「队友」(kelmo 侧栏「队友」里开启后才能给队友留话)",
                      "Teammates isn't turned on here (turn it on under \"Teammates\" in the kelmo "
                      "sidebar to message teammates)");
  const auto handle = me(folder);
  if (!handle)
    return text_error("没设置 git 邮箱,对方不知道是谁发的",
                      "git user.email isn't set, so they wouldn't know who sent it");
  // Counts characters, not bytes: 1000 Chinese characters pass although they take 3000 bytes in
  // UTF-8. seal applies its own limit in bytes.
  if (text::char_count(words) > kMaxChars)
    return text_error("留言太长了(超过 1000 字),说要点就好 —— 对方要先读完才能决定要不要交给 AI",
                      "Message too long (over 1000 characters) — keep it to the point; they have "
                      "to read it all before deciding whether to pass it to their AI");

  const Resolve resolved = resolve_teammate(folder, to);
  if (const auto* many = std::get_if<Resolve::Ambiguous>(&resolved.outcome))
    return ambiguous(to, many->labels);
  const auto* found = std::get_if<Resolve::Found>(&resolved.outcome);
  if (!found)
    return not_found(to, reachable_names(folder));
  const PublicIdentity& recipient = found->identity;

  const auto remote = remote_for(folder, current_branch(folder));
  if (!remote)
    return text_error("这个仓库没有远端", "This repo has no remote");

  TeamMessage sent;
  // Without a configured git name the handle stands in for it.
  sent.name = git(folder, {"config", "user.name"}).value_or(*handle);
  sent.id = message_id(sent_at, *handle, std::chrono::system_clock::now());
  sent.email = git(folder, {"config", "user.email"}).value_or("");
  sent.from = *handle;
  sent.to = recipient.who;
  sent.text = words;
  sent.from_session = from_session;
  sent.reply_to = reply_to;
  sent.sent_at = sent_at;

  auto identity = ensure_identity(folder);
  if (!identity)
    return std::move(identity).error();
  // The session and the replied-to id travel inside the encrypted part, while id, sender,
  // recipient, repo and time stay readable in the envelope.
  const std::string plain = to_json(Plain{sent.text, sent.from_session, sent.reply_to});
  auto envelope = team_crypto::seal(*identity, recipient, repo_id(folder), sent.id, sent_at, plain);
  if (!envelope)
    return std::move(envelope).error();
  // Hashing empty input as a tree writes git's empty tree, so the commit carries no files.
  auto tree = git(folder, {"hash-object", "-t", "tree", "-w", "/dev/null"});
  if (!tree)
    return std::move(tree).error();
  // commit-tree is given no parent and moves no ref. The result is a lone root commit that brings
  // none of the repository's history along.
  auto commit = git(folder, {"commit-tree", *tree, "-m",
                             fmt::format("kelmo 留言\n\n{}", team_crypto::to_json(*envelope))});
  if (!commit)
    return std::move(commit).error();
  // The commit is pushed by its id straight to the recipient's ref, so no local ref is needed.
  // --no-verify keeps the repository's pre-push hook from running for a message.
  auto pushed = git(folder, {"push", "--no-verify", "--quiet", *remote,
                             fmt::format("{}:{}{}/{}", *commit, kMsgNs, recipient.who, sent.id)});
  if (!pushed)
    return std::move(pushed).error();

  // Logged only now, so a failed push leaves no record of a message as sent.
  log_stage(folder, sent.id, "sent", sent_at);
  log_sent(folder, sent.id, recipient.who, sent.from_session, sent_at);
  return sent;
}

} // namespace kelmo_net::team
