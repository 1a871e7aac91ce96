#include "kelmo/team_tell.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "keel/number.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/send.h"

namespace kelmo {

namespace team = kelmo_net::team;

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

  const std::vector<team::LogEntry> log = team::read_log(folder);
  for (size_t i = 0; i < log.size(); ++i) {
    if (i > 0 && log[i].id == log[i - 1].id)
      continue;
    const int64_t base = team::id_time(log[i].id).value_or(0);
    std::vector<std::string> steps;
    for (const team::LogEntry& e : log)
      if (e.id == log[i].id)
        steps.push_back(
            fmt::format("{} +{}s", e.stage, keel::number::saturating_sub(e.ts, base)));
    fmt::print("链路 {}: {}\n", log[i].id, fmt::join(steps, " → "));
  }
}

} // namespace kelmo
