/*
 * Keeps a short-lived, single-use ticket per id as a small file holding its issue time, which
 * issue_read_ticket writes and take_read_ticket consumes.
 */
#include "kelmo_net/team/read_ticket.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "kelmo_core/fsutil.h"
#include "keel/number.h"
#include "keel/text.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/transport.h"

namespace kelmo_net::team {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kTicketLife = 600;

} // namespace

std::optional<fs::path> ticket_path(std::string_view id) {
  const auto keys = team_crypto::key_dir();
  if (!keys)
    return std::nullopt;
  // The folder is made here on each call because the write in issue_read_ticket does not create
  // parents.
  const fs::path folder = *keys / "tickets";
  // Who may read which message is nobody else's business: the folders are the owner's alone.
  (void)team_crypto::ensure_key_dir();
  ::mkdir(folder.c_str(), 0700);
  return folder / slug(id);
}

void issue_read_ticket(std::string_view id, int64_t now) {
  if (const auto path = ticket_path(id))
    (void)kelmo_core::fsutil::write_atomic(*path, fmt::format("{}", now),
                                           {.create_parents = false, .sync = false});
}

bool take_read_ticket(std::string_view id, int64_t now) {
  const auto path = ticket_path(id);
  if (!path)
    return false;
  auto content = kelmo_core::fsutil::read_file(*path);
  std::error_code ec;
  // The ticket goes before its content is judged, so an expired or unparsable one is used up too.
  fs::remove(*path, ec);
  if (!content)
    return false;
  const std::string text = keel::text::utf8_lossy(*content);
  const auto issued = keel::number::parse_i64(keel::text::trim(text));
  // Issued at 1000, a ticket still counts at 1600 and no longer at 1601.
  return issued && keel::number::saturating_sub(now, *issued) <= kTicketLife;
}

} // namespace kelmo_net::team
