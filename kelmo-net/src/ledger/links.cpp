// Links: exchanges between agent sessions and the logged queries of agents.
#include "kelmo_net/ledger.h"

#include <array>

#include "kelmo_core/paths.h"
#include "ledger/common.h"

namespace kelmo_net::ledger {
namespace {

using detail::discard;
using kelmo_core::paths::to_text;

// A text's position is the numeric value of its enumerator: parse casts the index, and text()
// indexes by the value. The same texts are stored in the links table, so reordering them or
// changing one alters how existing rows read.
constexpr std::array<std::string_view, 4> kActionTexts{"look", "ask", "delegate", "tell"};
constexpr std::array<std::string_view, 5> kStatusTexts{"running", "done", "failed", "pending",
                                                       "rejected"};

// map_link reads these columns by position, so the two change together.
constexpr std::string_view kSelectLinks =
    "SELECT id, ts, from_session, from_workdir, action, to_session, to_workdir, question, "
    "answer, status, duration_ms, cost_usd, fork_session FROM links";

// The match is exact and case-sensitive, so "Done" is not found among the status texts.
template <size_t N>
size_t index_of(const std::array<std::string_view, N>& texts, std::string_view text) {
  for (size_t i = 0; i < N; ++i)
    if (texts[i] == text)
      return i;
  // An unknown text is therefore no error: an unknown action reads as look, an unknown status as
  // running.
  return 0; // the first is the default
}

// The tail is glued straight onto "FROM links", so it has to begin with a space. The args bind to
// ?1, ?2 and so on in the order given.
Result<std::vector<Link>> query_links(sqlite::Connection& db, std::string_view tail,
                                      const auto&... args) {
  return db.query_map(std::string(kSelectLinks) + std::string(tail), map_link, args...);
}

} // namespace

LinkAction LinkAction::parse(std::string_view text) {
  return static_cast<Value>(index_of(kActionTexts, text));
}
std::string_view LinkAction::text() const {
  return kActionTexts[v_];
}

LinkStatus LinkStatus::parse(std::string_view text) {
  return static_cast<Value>(index_of(kStatusTexts, text));
}
std::string_view LinkStatus::text() const {
  return kStatusTexts[v_];
}

// Action and status are read into local strings first, since they still have to be parsed into
// their enums.
Result<Link> map_link(const sqlite::Statement& row) {
  Link link;
  std::string action, status;
  detail::RowReader read(row);
  read.integer(link.id)
      .integer(link.ts)
      .text(link.from_session)
      .path(link.from_workdir)
      .text(action)
      .text(link.to_session)
      .path(link.to_workdir)
      .text(link.question)
      .text(link.answer)
      .text(status)
      .integer(link.duration_ms)
      .real(link.cost_usd)
      .text(link.fork_session);
  // This comes before the parsing: a failed read leaves the later strings empty, and those would
  // quietly parse to look and running.
  if (read.error())
    return *read.error();
  link.action = LinkAction::parse(action);
  link.status = LinkStatus::parse(status);
  return link;
}

// Stamps the link with the current time. The answer, duration, cost and fork session are left to
// the table's defaults ('' and 0) until finish_link fills them.
Result<int64_t> Ledger::start_link(const NewLink& link) {
  auto r =
      db_.execute("INSERT INTO links (ts, from_session, from_workdir, action, to_session, "
                  "to_workdir, question, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                  now_secs(), link.from_session, to_text(link.from_workdir), link.action.text(),
                  link.to_session, to_text(link.to_workdir), link.question, link.status.text());
  if (!r)
    return std::move(r).error();
  // The table's id is its INTEGER PRIMARY KEY, so the rowid is the link's id. It has to be read
  // before another insert on this connection.
  return db_.last_insert_rowid();
}

// An id that no link has changes no row and still counts as success, since the value of execute is
// discarded.
Result<void> Ledger::finish_link(int64_t id, LinkStatus status, std::string_view answer,
                                 int64_t duration_ms, double cost_usd,
                                 std::string_view fork_session) {
  return discard(db_.execute("UPDATE links SET status = ?2, answer = ?3, duration_ms = ?4, "
                             "cost_usd = ?5, fork_session = ?6 WHERE id = ?1",
                             id, status.text(), answer, duration_ms, cost_usd, fork_session));
}

Result<void> Ledger::set_link_status(int64_t id, LinkStatus status) {
  return discard(db_.execute("UPDATE links SET status = ?2 WHERE id = ?1", id, status.text()));
}

// Oldest first, with the id deciding between equal times. Reading marks nothing, so a tell comes
// back on each call until its status changes. The literal 'pending' matches the condition of the
// partial index links_pending.
Result<std::vector<Link>> Ledger::pending_tells(std::string_view session) {
  return query_links(db_,
                     " WHERE action = 'tell' AND status = 'pending' AND to_session = ?1 "
                     "ORDER BY ts, id",
                     session);
}

// Newest first. A limit of 0 gives an empty list, and SQLite takes a negative one as no limit.
Result<std::vector<Link>> Ledger::recent_links(int64_t limit) {
  return query_links(db_, " ORDER BY ts DESC, id DESC LIMIT ?1", limit);
}

// Finds the lowest id among tells with the same two sessions and the very same question, sent at
// or after since. With since = 1000, tells at 990 and 1005 give the one at 1005; no match gives an
// empty optional, not an error.
Result<std::optional<int64_t>> Ledger::find_tell(std::string_view from_session,
                                                 std::string_view to_session,
                                                 std::string_view question, int64_t since) {
  auto ids = db_.query_map(
      "SELECT id FROM links WHERE action = 'tell' AND from_session = ?1 AND to_session = ?2 "
      "AND question = ?3 AND ts >= ?4 ORDER BY id LIMIT 1",
      [](const sqlite::Statement& row) { return row.column_int64(0); }, from_session, to_session,
      question, since);
  if (!ids)
    return std::move(ids).error();
  if (ids->empty())
    return std::optional<int64_t>();
  return std::optional<int64_t>(ids->front());
}

Result<std::vector<std::string>> Ledger::tell_peers(std::string_view session, int64_t since) {
  // Two lookups, one per side, each through its index of the tells that are no automatic
  // notice; asked as one scan with an OR, the planner read every link of the window instead.
  // The notices are left out by the very terms of the indexes, so that the planner sees the
  // indexes cover the query (and no other query of tells takes them).
  auto stmt = db_.prepare(
      "SELECT to_session FROM links WHERE action = 'tell' AND from_session = ?1 AND ts >= ?2 "
      "AND question NOT LIKE '[auto]%' AND question NOT LIKE '[自动]%' "
      "UNION SELECT from_session FROM links WHERE action = 'tell' AND to_session = ?1 "
      "AND ts >= ?2 AND question NOT LIKE '[auto]%' AND question NOT LIKE '[自动]%'");
  if (!stmt)
    return std::move(stmt).error();
  // Both halves of the union use ?1 and ?2, so two values fill all four places. UNION also drops
  // duplicates: a peer that both sent and received is listed once.
  if (auto b = stmt->bind_all(session, since); !b)
    return std::move(b).error();
  std::vector<std::string> peers;
  // A failure while reading ends the list: the peers found so far are still worth telling.
  for (auto row = stmt->step(); row && *row; row = stmt->step()) {
    auto peer = stmt->column_text(0);
    if (peer && !peer->empty() && *peer != session)
      peers.push_back(std::move(*peer));
  }
  return peers;
}

Result<bool> Ledger::is_fork(std::string_view session) {
  // Links without a fork hold '' in fork_session, so an empty session would match them and pass
  // for a fork.
  if (session.empty())
    return false;
  auto count = db_.query_int64("SELECT COUNT(*) FROM links WHERE fork_session = ?1", session);
  if (!count)
    return std::move(count).error();
  return *count > 0;
}

Result<std::set<std::string>> Ledger::fork_sessions() {
  auto rows = db_.query_map("SELECT fork_session FROM links WHERE fork_session != ''",
                            [](const sqlite::Statement& row) { return row.column_text(0); });
  if (!rows)
    return std::move(rows).error();
  // The set merges a fork session that several links name.
  return std::set<std::string>(std::make_move_iterator(rows->begin()),
                               std::make_move_iterator(rows->end()));
}

} // namespace kelmo_net::ledger
