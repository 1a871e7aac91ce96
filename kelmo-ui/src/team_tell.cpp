/*
 * Sends a message to a teammate from the command line, and prints the open messages together with
 * the logged steps of each message id.
 */
#include "kelmo/team_tell.h"

#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "keel/number.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/send.h"

namespace kelmo {

namespace team = kelmo_net::team;

// Missing arguments give the usage line and exit code 2; a message that could not be sent is
// reported in text only and still returns 0.
int run_team_tell(Args args) {
  if (args.size() < 2) {
    fmt::print("kelmo team-tell <repo> <who> <words…>\n");
    return 2;
  }
  const std::string words = fmt::format("{}", fmt::join(args.subspan(2), " "));
  auto sent = team::send_message(args[0], args[1], words, "", "", kelmo_net::ledger::now_secs());
  if (sent)
    fmt::print("已发出 {}\n", sent->id);
  else
    fmt::print("没发出去: {}\n", sent.error().to_string());
  return 0;
}

void print_message_lines(const std::filesystem::path& folder) {
  for (const team::TeamMessage& m : team::inbox(folder))
    fmt::print("留言(未处理): {} <{}> · {} 字 · 编号 {}\n", m.name, m.email,
               keel::text::char_count(m.text), m.id);

  // One line per id, where the id first appears, with its entries in log order.
  std::vector<std::string> ids;
  // The map has no order of its own, so `ids` keeps the order of first appearance for printing.
  std::unordered_map<std::string, std::vector<std::string>> steps;
  for (const team::LogEntry& e : team::read_log(folder)) {
    const auto [at, first] = steps.try_emplace(e.id);
    if (first)
      ids.push_back(e.id);
    const int64_t base = team::id_time(e.id).value_or(0);
    // Seconds since the time carried by the id: a step at 103 for an id of 100 prints as "+3s".
    // The subtraction saturates because a log entry may hold an extreme timestamp.
    const int64_t since = keel::number::saturating_sub(e.ts, base);
    // A step stamped before its id's own time is shown as a fresh one ("just now").
    at->second.push_back(since < 0 ? fmt::format("{} {}", e.stage, kelmo_net::look::ago(e.ts, base))
                                   : fmt::format("{} +{}s", e.stage, since));
  }
  for (const std::string& id : ids)
    fmt::print("链路 {}: {}\n", id, fmt::join(steps[id], " → "));
}

} // namespace kelmo
