/*
 * Runs one round of team sync from the command line: it publishes, fetches, then prints both
 * outcomes, the teammates, the collisions with their work and the message lines.
 */
#include "kelmo/team_sync.h"

#include <cstdio>

#include <fmt/format.h>

#include "kelmo/team_tell.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/collisions.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/transport.h"

namespace kelmo {

namespace team = kelmo_net::team;
namespace text = keel::text;

std::string debug_quoted(std::string_view s) {
  // Invalid bytes are replaced first, so the loop decodes only valid UTF-8 and `len` steps over
  // whole characters.
  const std::string valid = text::utf8_lossy(s);
  std::string out = "\"";
  for (size_t i = 0; i < valid.size();) {
    size_t len = 1;
    const char32_t c = text::decode_at(valid, i, &len);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case 0:
      out += "\\0";
      break;
    default:
      if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
      else
        out.append(valid, i, len);
    }
    i += len;
  }
  out += '"';
  return out;
}

// A failed publish or fetch is only printed: the later steps still run and the exit code stays 0.
int run_team_sync(Args args) {
  const std::string dir = args.empty() ? "." : args[0];
  const auto shared = team::publish_all(dir);
  const auto fetched = team::fetch(dir);
  // The two results read in opposite ways: `shared` holds a value when publishing failed,
  // `fetched` when fetching succeeded.
  const std::string pushed =
      shared ? fmt::format("Err({})", team::share_error_name(*shared)) : "Ok(())";
  const std::string pulled =
      fetched ? "Ok(())" : fmt::format("Err({})", debug_quoted(fetched.error().to_string()));
  fmt::print("推送: {}  拉取: {}\n", pushed, pulled);

  // Read after the fetch, so that what it brought in is included.
  const auto teammates = team::teammates(dir, kelmo_net::ledger::now_secs());
  team::write_cache(dir, teammates);
  for (const auto& t : teammates)
    fmt::print("{} / {} · {} 个文件\n", t.name, t.branch, t.files.size());
  for (const auto& c : team::collisions(dir, teammates))
    fmt::print("撞车({}): {} 也在改 {} 的{}\n", c.same_lines ? "同一处" : "同一文件",
               c.teammate.name, c.file, team::describe_lines(c.ranges));
  print_message_lines(dir);
  return 0;
}

} // namespace kelmo
