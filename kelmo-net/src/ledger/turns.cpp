// Turns, edits and events: what agents did.
#include "kelmo_net/ledger.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "keel/json.h"
#include "kelmo_core/paths.h"
#include "ledger/common.h"

namespace kelmo_net::ledger {
namespace {

using detail::discard;
using keel::Error;
using kelmo_core::paths::to_text;

// map_turn reads these ten columns by position, so a column added, dropped or moved here needs the
// same change there. The text stops before any WHERE, and each query appends its own.
constexpr std::string_view kSelectTurns = "SELECT id, ts, session, workdir, branch, head, "
                                          "prompt, summary, checkpoint, files FROM turns";

// Packs the list into one text column as a JSON array; files_from_json is the reading side.
std::string files_json(const std::vector<std::string>& files) {
  return keel::json::compact(keel::json::Json(files));
}

// All or nothing: text that doesn't parse, a value that isn't an array, or a single item that
// isn't a string gives an empty list. A bad files column therefore costs a turn its file names but
// doesn't make map_turn fail.
std::vector<std::string> files_from_json(std::string_view text) {
  auto parsed = keel::json::parse(text);
  if (!parsed || !parsed->is_array())
    return {};
  std::vector<std::string> files;
  for (const auto& item : *parsed) {
    if (!item.is_string())
      return {};
    files.push_back(item.get<std::string>());
  }
  return files;
}

// A keyword as a LIKE pattern that matches it literally anywhere (with ESCAPE '\').
std::string contains_pattern(std::string_view keyword) {
  // For example, `50%_a` becomes `%50\%\_a%`. An empty keyword becomes `%%`, which matches any
  // text.
  std::string out = "%";
  for (const char c : keyword) {
    if (c == '\\' || c == '%' || c == '_')
      out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// The reads follow the order of the columns in both SELECTs of recent_events: ts, session,
// workdir, kind, detail, prompt.
Result<EventRow> map_event(const sqlite::Statement& row) {
  EventRow event;
  detail::RowReader read(row);
  read.integer(event.ts)
      .text(event.session)
      .path(event.workdir)
      .text(event.kind)
      .text(event.detail)
      .text(event.prompt);
  return read.finish(std::move(event));
}

} // namespace

Result<Turn> map_turn(const sqlite::Statement& row) {
  Turn turn;
  std::string files;
  detail::RowReader read(row);
  read.integer(turn.id)
      .integer(turn.ts)
      .text(turn.session)
      .path(turn.workdir)
      .text(turn.branch)
      .text(turn.head)
      .text(turn.prompt)
      .text(turn.summary)
      .text(turn.checkpoint)
      .text(files);
  // Column errors are collected by the reader and checked once here, before the raw files text is
  // parsed into the turn.
  if (read.error())
    return *read.error();
  turn.files = files_from_json(files);
  return turn;
}

// turn.id is ignored: the database assigns the id, and it is returned. It has to be read straight
// after the insert on the same connection, since another insert in between would change what
// last_insert_rowid() reports.
Result<int64_t> Ledger::record_turn(const Turn& turn) {
  auto r = db_.execute("INSERT INTO turns (ts, session, workdir, branch, head, prompt, summary, "
                       "checkpoint, files) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                       turn.ts, turn.session, to_text(turn.workdir), turn.branch, turn.head,
                       turn.prompt, turn.summary, turn.checkpoint, files_json(turn.files));
  if (!r)
    return std::move(r).error();
  return db_.last_insert_rowid();
}

// The folder is compared as text, so it must be spelled the way record_turn stored it. Turns of
// the same second are ordered by id, which keeps the newest insert first and the cut at the limit
// stable.
Result<std::vector<Turn>> Ledger::turns_for_workdir(const fs::path& workdir, int64_t limit) {
  return db_.query_map(
      fmt::format("{} WHERE workdir = ?1 ORDER BY ts DESC, id DESC LIMIT ?2", kSelectTurns),
      map_turn, to_text(workdir), limit);
}

// One turn per worktree: the one with the highest id among those at or after `since`, that is the
// last one inserted, not the one with the highest ts. With ids 7 (ts 500) and 8 (ts 400) in one
// worktree and since = 300, turn 8 is returned. Worktrees with no turn that recent are left out.
Result<std::vector<Turn>> Ledger::latest_turns(int64_t since) {
  return db_.query_map(fmt::format("{} WHERE id IN (SELECT MAX(id) FROM turns WHERE ts >= ?1 "
                                   "GROUP BY workdir) ORDER BY ts DESC",
                                   kSelectTurns),
                       map_turn, since);
}

Result<std::vector<Turn>> Ledger::search_turns(const std::vector<std::string>& keywords,
                                               int64_t limit) {
  // The always-true condition lets every keyword add its own AND clause. With no keywords the
  // statement is still valid and returns the newest turns.
  std::string sql = std::string(kSelectTurns) + " WHERE 1=1";
  std::vector<std::string> patterns;
  // A turn has to match every keyword, but each may be found in either the prompt or the summary.
  for (const auto& keyword : keywords) {
    patterns.push_back(contains_pattern(keyword));
    // Taken after the push, so it counts from 1 as SQL parameters do: the first pattern is ?1.
    // Both LIKEs of a clause name the same number and share one bound value.
    const size_t n = patterns.size();
    sql += fmt::format(" AND (lower(prompt) LIKE ?{0} ESCAPE '\\' OR lower(summary) LIKE ?{0} "
                       "ESCAPE '\\')",
                       n);
  }
  // The limit is written into the statement from an integer; nothing else is formatted in.
  sql += fmt::format(" ORDER BY ts DESC, id DESC LIMIT {}", std::max<int64_t>(limit, 1));

  // The number of parameters is known only at run time, so the statement is prepared and bound by
  // hand instead of passing the values to query_map.
  auto stmt = db_.prepare(sql);
  if (!stmt)
    return std::move(stmt).error();
  // patterns[i] belongs to parameter i + 1, the numbering used while the clauses were built.
  for (size_t i = 0; i < patterns.size(); ++i)
    if (auto b = stmt->bind_text(static_cast<int>(i + 1), patterns[i]); !b)
      return std::move(b).error();
  return stmt->map_rows(map_turn);
}

// Deletes the turns of idle sessions and returns each (worktree, session) pair that had any. The
// pairs are read first, because after the deletes there is nothing left to tell which worktrees
// were involved.
Result<std::vector<PrunedSession>> Ledger::prune_turns(int64_t days) {
  // With days = 30 the cutoff lies 2,592,000 seconds back. The comparison is strict, so a session
  // whose newest turn falls exactly on the cutoff is kept.
  const int64_t cutoff = now_secs() - days * 86400;
  // A session is idle when its newest turn anywhere is older than the cutoff: a session
  // still working in one worktree keeps its turns (and its checkpoint) in every other.
  auto pairs = db_.query_map(
      "SELECT workdir, session FROM turns WHERE session IN "
      "(SELECT session FROM turns GROUP BY session HAVING MAX(ts) < ?1) "
      "GROUP BY workdir, session ORDER BY workdir, session",
      [](const sqlite::Statement& row) -> Result<PrunedSession> {
        PrunedSession pair;
        detail::RowReader read(row);
        read.path(pair.workdir).text(pair.session);
        return read.finish(std::move(pair));
      },
      cutoff);
  if (!pairs)
    return pairs;
  // A session that worked in three worktrees gives three pairs, yet one DELETE by session removes
  // all its turns. The pairs are sorted by worktree first, so repeats of a session need not be
  // adjacent, and a set is needed to skip them.
  std::set<std::string> deleted;
  for (const auto& pair : *pairs) {
    if (!deleted.insert(pair.session).second)
      continue;
    if (auto r = db_.execute("DELETE FROM turns WHERE session = ?1", pair.session); !r)
      return std::move(r).error();
  }
  return pairs;
}

Result<void> Ledger::record_edit(int64_t ts, std::string_view session, const fs::path& workdir,
                                 std::string_view path) {
  return discard(
      db_.execute("INSERT INTO edits (ts, session, workdir, path) VALUES (?1, ?2, ?3, ?4)", ts,
                  session, to_text(workdir), path));
}

// The time of the session's newest edit of this file strictly before `before`; an edit at that
// very second doesn't count. Session, folder and path must all equal the recorded text.
Result<std::optional<int64_t>> Ledger::last_edit_by(std::string_view session,
                                                    const fs::path& workdir, std::string_view path,
                                                    int64_t before) {
  auto rows = db_.query_map(
      "SELECT MAX(ts) FROM edits WHERE session = ?1 AND workdir = ?2 AND path = ?3 AND ts < ?4",
      [](const sqlite::Statement& row) -> Result<std::optional<int64_t>> {
        // MAX without GROUP BY yields one row even when nothing matches, so "no edit" arrives as a
        // NULL value rather than as an empty result.
        auto ts = row.column_int64(0);
        if (!ts) // NULL: no such edit
          return std::optional<int64_t>();
        return std::optional<int64_t>(*ts);
      },
      session, to_text(workdir), path, before);
  if (!rows)
    return std::move(rows).error();
  return rows->empty() ? std::nullopt : rows->front();
}

// Repeated edits fold into one row per session and file, carrying the time of the latest. Two
// sessions that edited the same file give two rows.
Result<std::vector<RecentEdit>> Ledger::recent_edits(const fs::path& workdir, int64_t since) {
  return db_.query_map(
      "SELECT session, path, MAX(ts) FROM edits WHERE workdir = ?1 AND ts >= ?2 "
      "GROUP BY session, path ORDER BY MAX(ts) DESC",
      [](const sqlite::Statement& row) -> Result<RecentEdit> {
        RecentEdit edit;
        detail::RowReader read(row);
        read.text(edit.session).text(edit.path).integer(edit.ts);
        return read.finish(std::move(edit));
      },
      to_text(workdir), since);
}

// The two halves of the UNION ALL can't overlap, since a session id is either below or above the
// given one, so no row is counted twice. The outer grouping leaves one row per other session with
// its latest edit, newest first.
Result<std::vector<OtherEdit>> Ledger::recent_edits_by_others(const fs::path& workdir,
                                                              std::string_view path,
                                                              std::string_view session,
                                                              int64_t since) {
  // The sessions before and after this one in the index of (worktree, file, session), so
  // that this session's own edits are never read: a session that keeps editing one file
  // would otherwise read all its earlier edits of it at each edit (edits are never pruned).
  return db_.query_map(
      "SELECT session, MAX(ts) FROM ("
      "SELECT session, ts FROM edits WHERE workdir = ?1 AND path = ?2 AND session < ?3 "
      "AND ts >= ?4 UNION ALL "
      "SELECT session, ts FROM edits WHERE workdir = ?1 AND path = ?2 AND session > ?3 "
      "AND ts >= ?4) GROUP BY session ORDER BY MAX(ts) DESC",
      [](const sqlite::Statement& row) -> Result<OtherEdit> {
        OtherEdit edit;
        detail::RowReader read(row);
        read.text(edit.session).integer(edit.ts);
        return read.finish(std::move(edit));
      },
      to_text(workdir), path, session, since);
}

// Each file is listed once, ordered by its latest edit since `since`, however often it was edited.
Result<std::vector<std::string>> Ledger::files_edited_by(std::string_view session,
                                                         const fs::path& workdir, int64_t since) {
  return db_.query_map(
      "SELECT path FROM edits WHERE session = ?1 AND workdir = ?2 AND ts >= ?3 "
      "GROUP BY path ORDER BY MAX(ts) DESC",
      [](const sqlite::Statement& row) { return row.column_text(0); }, session, to_text(workdir),
      since);
}

Result<void> Ledger::record_event(const EventRow& event) {
  return discard(db_.execute("INSERT INTO events (ts, session, workdir, kind, detail, prompt) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                             event.ts, event.session, to_text(event.workdir), event.kind,
                             event.detail, event.prompt));
}

// INDEXED BY makes SQLite refuse the statement when the index events_session is missing or can't
// serve it, so renaming or dropping that index turns this call into an error rather than a slow
// scan.
Result<std::optional<std::string>> Ledger::last_prompt(std::string_view session,
                                                       const fs::path& workdir) {
  auto prompts = db_.query_map(
      "SELECT prompt FROM events INDEXED BY events_session WHERE session = ?1 AND workdir = ?2 AND "
      "kind = "
      "'UserPromptSubmit' ORDER BY ts DESC, id DESC LIMIT 1",
      [](const sqlite::Statement& row) { return row.column_text(0); }, session, to_text(workdir));
  if (!prompts)
    return std::move(prompts).error();
  // No matching event gives an empty optional; an event recorded with an empty prompt gives an
  // empty string, so callers can tell the two apart.
  if (prompts->empty())
    return std::optional<std::string>();
  return std::optional<std::string>(std::move(prompts->front()));
}

Result<std::vector<EventRow>> Ledger::recent_events(const std::optional<fs::path>& workdir,
                                                    int64_t limit) {
  // The limit is ?1 and the folder ?2 here, so the limit is the first argument in both statements
  // although it comes last in the SQL.
  if (workdir)
    return db_.query_map("SELECT ts, session, workdir, kind, detail, prompt FROM events "
                         "WHERE workdir = ?2 ORDER BY ts DESC, id DESC LIMIT ?1",
                         map_event, limit, to_text(*workdir));
  return db_.query_map("SELECT ts, session, workdir, kind, detail, prompt FROM events "
                       "ORDER BY ts DESC, id DESC LIMIT ?1",
                       map_event, limit);
}

} // namespace kelmo_net::ledger
