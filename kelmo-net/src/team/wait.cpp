#include "kelmo_net/team/wait.h"

#include <signal.h>

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/fsutil.h"
#include "keel/json.h"
#include "keel/text.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_net/session_name.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/send.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/trust.h"

namespace kelmo_net::team {
namespace {

namespace text = keel::text;
using keel::json::Json;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// How late a cancellation is noticed between polls.
constexpr auto kCancelStep = std::chrono::milliseconds(200);
constexpr size_t kAddresseeChars = 60;
constexpr std::string_view kMarkerPrefix = "waiting-";

// The messages of the inbox, after a fetch whose failure leaves the local mirror as it is.
std::vector<TeamMessage> fetch_inbox(const fs::path& repo, const std::atomic<bool>& cancel) {
  (void)fetch_messages(repo, &cancel);
  return inbox(repo);
}

// The pid of a marker: a plain non-negative integer that a process id can be (never 0, nor
// init).
std::optional<pid_t> marker_pid(const Json& value) {
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0))
    return std::nullopt;
  const uint64_t pid = value.get<uint64_t>();
  if (pid < 2 || pid > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  return static_cast<pid_t>(pid);
}

// An integer in the signed 64-bit range: a larger one is stored unsigned, a fraction as a float.
bool fits_int64(const Json& value) {
  return value.is_number_integer() &&
         !(value.is_number_unsigned() &&
           value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

} // namespace

keel::Result<Wait> wait_reply(const fs::path& repo, std::string_view session,
                                    std::string_view to, Seconds timeout, Seconds poll,
                                    const std::atomic<bool>& cancel) {
  Resolve found = resolve_teammate(repo, to);
  if (auto* many = std::get_if<Resolve::Ambiguous>(&found.outcome))
    return ambiguous(to, many->labels);
  if (std::holds_alternative<Resolve::NotFound>(found.outcome))
    return keel::Error(
        fmt::format(fmt::runtime(tr("找不到队友「{}」", "Can't find teammate \"{}\"")), to));
  const std::string who = std::get<Resolve::Found>(found.outcome).identity.who;

  const auto start = Clock::now();
  const auto elapsed = [&] { return Seconds(Clock::now() - start); };

  // What was there before the wait began never counts as news.
  std::set<std::string> seen;
  for (const TeamMessage& m : fetch_inbox(repo, cancel))
    seen.insert(m.id);
  if (cancel.load())
    return Wait{Wait::Cancelled{}};

  for (;;) {
    std::vector<TeamMessage> theirs = fetch_inbox(repo, cancel);
    std::erase_if(theirs, [&](const TeamMessage& m) { return m.from != who; });

    for (const TeamMessage& m : theirs) {
      const auto asked_by = reply_to_mine(repo, m);
      if (!asked_by || !(asked_by->empty() || *asked_by == session))
        continue;
      // Left unrecorded, a reply that comes after a cancellation is delivered another way.
      if (cancel.load())
        return Wait{Wait::Cancelled{}};
      const int64_t now = std::max<int64_t>(ledger::now_secs(), 0);
      mark_answered(repo, m, "wait_reply", now);
      (void)finish_message(repo, m.id, "delivered", now);
      return Wait{Wait::Reply{m}};
    }
    // An answer to a message of mine from another session is that session's business.
    for (const TeamMessage& m : theirs)
      if (!seen.contains(m.id) && !reply_to_mine(repo, m))
        return Wait{Wait::Other{m.name}};

    const Seconds deadline = std::min(elapsed() + poll, timeout);
    for (Seconds now = elapsed(); now < deadline; now = elapsed()) {
      if (cancel.load())
        return Wait{Wait::Cancelled{}};
      std::this_thread::sleep_for(
          std::min<Seconds>(kCancelStep, deadline - now + std::chrono::milliseconds(1)));
    }
    if (elapsed() >= timeout)
      return Wait{Wait::TimedOut{}};
    if (cancel.load())
      return Wait{Wait::Cancelled{}};
  }
}

std::optional<fs::path> waiting_marker(const fs::path& repo, std::string_view session) {
  // The id comes from the agent's environment: one that could leave the folder gets no marker.
  if (!safe_session_component(session))
    return std::nullopt;
  const auto common = look::common_dir(repo);
  if (!common)
    return std::nullopt;
  return *common / "kelmo" / fmt::format("{}{}", kMarkerPrefix, session);
}

std::optional<std::string> waiting_valid(const fs::path& path, int64_t now) {
  const auto content = kelmo_core::fsutil::read_file(path);
  if (!content)
    return std::nullopt;
  const Json marker = keel::json::parse(*content).value_or(nullptr);
  if (!marker.is_object())
    return std::nullopt;
  const auto pid = marker.find("pid");
  const auto until = marker.find("until");
  const auto to = marker.find("to");
  if (pid == marker.end() || until == marker.end() || to == marker.end())
    return std::nullopt;
  const auto process = marker_pid(*pid);
  if (!process || !fits_int64(*until))
    return std::nullopt;
  if (until->get<int64_t>() < now || ::kill(*process, 0) != 0 || !to->is_string())
    return std::nullopt;
  return to->get<std::string>();
}

std::vector<std::string> waiting_for(const fs::path& repo, int64_t now) {
  std::vector<std::string> out;
  const auto common = look::common_dir(repo);
  if (!common)
    return out;
  std::error_code ec;
  fs::directory_iterator it(*common / "kelmo", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = text::utf8_lossy(it->path().filename().string());
    if (!name.starts_with(kMarkerPrefix))
      continue;
    if (auto to = waiting_valid(it->path(), now))
      out.push_back(clean(*to, kAddresseeChars, false));
  }
  return out;
}

} // namespace kelmo_net::team
