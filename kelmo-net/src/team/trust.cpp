#include "kelmo_net/team/trust.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "keel/json.h"
#include "keel/number.h"
#include "keel/text.h"
#include "kelmo_core/file_lock.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/json_strict.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/team/transport.h"

namespace kelmo_net::team_crypto {

namespace {

constexpr const char* kKnownFile = "known.json";

// An exclusive lock on "known.json.lock" for one read-modify-write of the store; a lock that
// cannot be taken (no key folder) leaves the caller unserialised, as without it.
keel::Result<kelmo_core::file_lock::Lock> lock_store(const fs::path& dir) {
  (void)ensure_key_dir();
  return kelmo_core::file_lock::acquire(dir / kKnownFile);
}

// The store of the key folder, or none when it cannot be read.
std::optional<Known> read_known(const fs::path& dir) {
  std::error_code ec;
  const fs::path file = dir / kKnownFile;
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found)
    return Known{};
  auto bytes = kelmo_core::fsutil::read_file(file);
  if (!bytes)
    return std::nullopt;
  auto value = kelmo_core::json_strict::parse(*bytes);
  if (!value || !value->is_object())
    return std::nullopt;
  Known known;
  for (const auto& [handle, record] : value->items()) {
    auto id = public_identity_from_json(record);
    if (!id)
      return std::nullopt;
    known.emplace(handle, std::move(*id));
  }
  return known;
}

void write_known(const fs::path& dir, const Known& known) {
  keel::json::Json doc = keel::json::Json::object();
  for (const auto& [handle, id] : known) // std::map: ascending byte order
    doc[handle] = to_json(id);
  (void)kelmo_core::fsutil::write_atomic(dir / kKnownFile, keel::json::pretty(doc),
                                         {.create_parents = false, .sync = false});
}

} // namespace

std::optional<Known> load_known() {
  const auto dir = key_dir();
  if (!dir)
    return std::nullopt;
  return read_known(*dir);
}

void save_known(const Known& known) {
  if (const auto dir = ensure_key_dir())
    write_known(*dir, known);
}

Trust check_identity(const PublicIdentity& id) {
  if (!id.self_signed())
    return {TrustKind::Invalid};
  const auto dir = key_dir();
  std::optional<keel::Result<kelmo_core::file_lock::Lock>> lock;
  if (dir)
    lock.emplace(lock_store(*dir));
  auto known = dir ? read_known(*dir) : std::nullopt;
  if (!known) {
    spdlog::warn("记住的队友身份(known.json)读不出来,先不信任任何人");
    return {TrustKind::Unavailable};
  }
  if (const auto it = known->find(id.who); it != known->end()) {
    if (it->second.sign_pk == id.sign_pk && it->second.dh_pk == id.dh_pk)
      return {TrustKind::Trusted, id};
    return {TrustKind::Changed, id, it->second};
  }
  known->emplace(id.who, id);
  write_known(*dir, *known);
  return {TrustKind::Trusted, id};
}

void accept_identity(const PublicIdentity& id) {
  const auto dir = key_dir();
  if (!dir || !id.self_signed())
    return;
  const auto lock = lock_store(*dir);
  auto known = read_known(*dir);
  if (!known) {
    spdlog::warn("记住的队友身份(known.json)读不出来,先不信任任何人");
    return;
  }
  (*known)[id.who] = id;
  write_known(*dir, *known);
}

} // namespace kelmo_net::team_crypto

namespace kelmo_net::team {

using keel::Error;
using team_crypto::TrustKind;
namespace text = keel::text;

namespace {

std::string peer_ref(std::string_view handle) {
  return fmt::format("{}{}", kPeerKeysNs, handle);
}

// The identity record in an identity commit's message: the text after its first blank line.
std::optional<PublicIdentity> identity_in_message(std::string_view message) {
  const size_t gap = message.find("\n\n");
  if (gap == std::string_view::npos)
    return std::nullopt;
  auto id = team_crypto::parse_public_identity(text::trim(message.substr(gap + 2)));
  if (!id)
    return std::nullopt;
  return std::move(*id);
}

// The identity record in the message of the identity commit `ref`.
std::optional<PublicIdentity> identity_in_commit(const fs::path& dir, const std::string& ref) {
  auto message = git(dir, {"log", "-1", "--format=%B", ref});
  if (!message)
    return std::nullopt;
  return identity_in_message(*message);
}

// The identity published for `handle`, checked: it must be the handle's own.
Trust checked(std::string_view handle, PublicIdentity id) {
  if (id.who != handle || id.email.find('@') == std::string::npos || slug(id.email) != handle)
    return Trust{TrustKind::Invalid};
  return team_crypto::check_identity(id);
}

// Every identity mirrored under kPeerKeysNs but mine, checked, in git's order; of the first
// `limit` references. Two git commands however many there are: one lists the references with
// their objects' type and size, one reads the messages of the commits within kMaxIdentityCommit,
// named by object id so that nothing else is read. A reference that does not name a commit, or
// whose message holds no identity, gives nothing; an oversized commit gives Invalid.
std::vector<Trust> peer_identities(const fs::path& dir, size_t limit) {
  const auto mine = me(dir);
  const std::string listed =
      git(dir, {"for-each-ref", "--format=%(objectname) %(objecttype) %(objectsize) %(refname)",
                std::string(kPeerKeysNs)})
          .value_or("");
  struct Peer {
    std::string handle, oid;
    bool oversized = false;
  };
  std::vector<Peer> peers;
  std::vector<std::string> args = {"log", "--no-walk=unsorted", "--format=%H%x00%B%x00"};
  std::set<std::string_view> asked; // views into `listed`
  size_t seen = 0;
  for (std::string_view line : text::lines(listed)) {
    if (seen++ >= limit)
      break;
    // Object ids, types, sizes and reference names hold no blank.
    std::string_view fields[4];
    for (size_t i = 0; i < 3; ++i) {
      const size_t blank = line.find(' ');
      fields[i] = line.substr(0, blank);
      line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    fields[3] = line;
    const auto [oid, type, size_text, ref] = fields;
    if (type != "commit" || !ref.starts_with(kPeerKeysNs))
      continue;
    std::string handle(ref.substr(kPeerKeysNs.size()));
    const auto size = keel::number::parse_i64(size_text);
    if (handle.empty() || handle == mine || !size || *size < 0)
      continue;
    const bool oversized = static_cast<uint64_t>(*size) > kMaxIdentityCommit;
    if (!oversized && asked.insert(oid).second)
      args.emplace_back(oid);
    peers.push_back({std::move(handle), std::string(oid), oversized});
  }
  std::map<std::string, std::string, std::less<>> messages; // by commit id
  const auto shown = asked.empty() ? Result<std::string>("") : git_untrimmed(dir, args);
  if (!shown) {
    // One unreadable commit fails the whole batch: read each on its own, as it then must be.
    for (const std::string_view oid : asked)
      if (auto message = git(dir, {"log", "-1", "--format=%B", std::string(oid)}))
        messages.emplace(oid, std::move(*message));
  } else {
    // Each commit as its id, NUL, its message, NUL (git ends the entry with a line feed).
    std::string_view rest = *shown;
    for (;;) {
      const size_t a = rest.find('\0');
      const size_t b = a == std::string_view::npos ? a : rest.find('\0', a + 1);
      if (b == std::string_view::npos)
        break;
      messages.emplace(text::trim(rest.substr(0, a)), rest.substr(a + 1, b - a - 1));
      rest.remove_prefix(b + 1);
    }
  }
  std::vector<Trust> out;
  for (const Peer& p : peers) {
    if (p.oversized) {
      out.push_back(Trust{TrustKind::Invalid});
      continue;
    }
    const auto message = messages.find(p.oid);
    if (message == messages.end())
      continue;
    if (auto id = identity_in_message(message->second))
      out.push_back(checked(p.handle, std::move(*id)));
  }
  return out;
}

std::optional<fs::path> squatted_marker(const fs::path& dir) {
  const auto handle = me(dir);
  const auto keys = team_crypto::key_dir();
  if (!handle || !keys)
    return std::nullopt;
  return *keys / fmt::format("{}.squatted", *handle);
}

} // namespace

std::optional<Trust> peer_identity(const fs::path& dir, std::string_view handle) {
  const std::string ref = peer_ref(handle);
  const auto size = object_size(dir, ref, kMaxIdentityCommit);
  if (!size)
    return std::nullopt;
  if (*size > kMaxIdentityCommit)
    return Trust{TrustKind::Invalid};
  auto id = identity_in_commit(dir, ref);
  if (!id)
    return std::nullopt;
  return checked(handle, std::move(*id));
}

std::vector<PublicIdentity> known_teammates(const fs::path& dir) {
  std::vector<PublicIdentity> out;
  for (Trust& trust : peer_identities(dir, kMaxPeerKeys))
    if (trust.kind == TrustKind::Trusted)
      out.push_back(std::move(trust.identity));
  return out;
}

std::vector<std::pair<PublicIdentity, PublicIdentity>> changed_identities(const fs::path& dir) {
  std::vector<std::pair<PublicIdentity, PublicIdentity>> out;
  for (Trust& trust : peer_identities(dir, SIZE_MAX))
    if (trust.kind == TrustKind::Changed)
      out.emplace_back(std::move(trust.old), std::move(trust.identity));
  return out;
}

Result<team_crypto::Identity> ensure_identity(const fs::path& dir) {
  const auto handle = me(dir);
  if (!handle)
    return Error(std::string(tr("没设置 git 邮箱", "git user.email isn't set")));
  auto identity = team_crypto::Identity::load_or_create(*handle);
  if (!identity)
    return std::move(identity).error();
  const std::string name = git(dir, {"config", "user.name"}).value_or(*handle);
  const std::string email = git(dir, {"config", "user.email"}).value_or("");
  if (email.find('@') == std::string::npos)
    return Error(is_english()
                     ? fmt::format("git email \"{}\" doesn't look like an email address, so "
                                   "teammates can't recognize you — set user.email to your real "
                                   "email first",
                                   email)
                     : fmt::format("git 邮箱「{}」不像邮箱,队友那边认不出你 —— 先把 user.email "
                                   "设成真实邮箱",
                                   email));
  const PublicIdentity mine = identity->public_identity(name, email);

  const std::string mirror = peer_ref(*handle);
  const auto published = identity_in_commit(dir, mirror);
  if (published && published->sign_pk != mine.sign_pk) {
    // Someone else's key under my handle: keep its fingerprint so the user can be warned.
    if (const auto marker = squatted_marker(dir)) {
      (void)team_crypto::ensure_key_dir();
      (void)kelmo_core::fsutil::write_atomic(*marker, team_crypto::fingerprint(*published),
                                             {.create_parents = false, .sync = false});
    }
  }
  if (published && *published == mine)
    return identity;

  const auto remote = remote_for(dir, current_branch(dir));
  if (!remote)
    return Error(std::string(tr("这个仓库没有远端", "This repo has no remote")));
  auto tree = git(dir, {"hash-object", "-t", "tree", "-w", "/dev/null"});
  if (!tree)
    return std::move(tree).error();
  auto commit =
      git(dir, {"commit-tree", *tree, "-m",
                fmt::format("kelmo 身份\n\n{}", keel::json::compact(team_crypto::to_json(mine)))});
  if (!commit)
    return std::move(commit).error();
  auto pushed = git(dir, {"push", "--no-verify", "--quiet", "--force", *remote,
                          fmt::format("{}:{}{}", *commit, kKeysNs, *handle)});
  if (!pushed)
    return std::move(pushed).error();
  auto mirrored = git(dir, {"update-ref", mirror, *commit});
  if (!mirrored)
    return std::move(mirrored).error();
  return identity;
}

std::optional<std::string> squatted(const fs::path& dir) {
  const auto marker = squatted_marker(dir);
  if (!marker)
    return std::nullopt;
  auto text = kelmo_core::fsutil::read_file(*marker);
  if (!text)
    return std::nullopt;
  return std::move(*text);
}

void dismiss_squatted(const fs::path& dir) {
  if (const auto marker = squatted_marker(dir)) {
    std::error_code ec;
    fs::remove(*marker, ec);
  }
}

Error ambiguous(std::string_view name, const std::vector<std::string>& labels) {
  if (is_english())
    return Error::format("\"{}\" matches several people; use an email to pick one: {}", name,
                         fmt::join(labels, ", "));
  return Error::format("「{}」对上了好几个人,用邮箱指定:{}", name, fmt::join(labels, "、"));
}

} // namespace kelmo_net::team
