// The ledger: one SQLite file that every process of the system shares, holding the projects,
// the dependency edges between them, the exchanges between agent sessions (links), finished
// agent turns, file edits and lifecycle events.
//
// Each process opens its own connection when it needs one and drops it when done; there is
// no server. Several connections write at once: the file runs in write-ahead-log mode and a
// statement that meets another connection's lock waits up to 2 seconds, then fails with
// SQLite's busy error. A Ledger is used by one thread at a time.
//
// Times are whole seconds since the Unix epoch. Paths are stored as their bytes read as
// UTF-8, invalid sequences replaced by U+FFFD; text read back into a path is taken as is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"
#include "kelmo_core/clock.h"
#include "kelmo_net/sqlite.h"

namespace kelmo_net::ledger {

using keel::Result;
namespace fs = std::filesystem;

// The schema version the ledger is migrated to.
inline constexpr int64_t kSchemaVersion = 3;

// KELMO_DB as it stands when set (even empty or relative), else $HOME/.kelmo/kelmo.db;
// none when neither variable is set.
std::optional<fs::path> default_path();

// Seconds since the Unix epoch; 0 when the clock is before it.
using kelmo_core::clock::now_secs;

// For a linked worktree's folder (its ".git" is a file), the main worktree's folder of its
// repository; none for anything else, including a main worktree or a folder without ".git".
std::optional<fs::path> main_root_of_linked(const fs::path& folder);

// The three values the network view polls; a difference means something to reload.
struct Signature {
  int64_t links = 0; // largest link id + total length of every link's status and answer
  int64_t deps = 0;  // number of dependency rows
  int64_t turns = 0; // largest turn id
  bool operator==(const Signature&) const = default;
};

// What the turn timeline of one working directory polls.
struct TurnsSignature {
  int64_t max_id = 0;
  int64_t count = 0;
  bool operator==(const TurnsSignature&) const = default;
};

// A repository the system knows, identified by its main worktree's folder.
struct Project {
  int64_t id = 0;
  fs::path root{};
  std::string name{}; // by default the root's last component
  int64_t added_at = 0;
};

// One project depending on another. "manual" edges are declared by the user and survive
// detection; every other kind reads as an automatic edge.
struct DepEdge {
  fs::path from{};
  fs::path to{};
  bool manual = false;
  std::string via{}; // a short evidence text
  // Paths compare by components ("/r//a/./" equals "/r/a"), via byte for byte.
  bool operator==(const DepEdge& other) const;
};

// The kind of a link, stored as its text. Unknown texts (any other case included) read as
// look.
class LinkAction {
public:
  enum Value : uint8_t { Look, Ask, Delegate, Tell };
  constexpr LinkAction(Value v = Look) : v_(v) {}
  constexpr operator Value() const { return v_; }
  static LinkAction parse(std::string_view text);
  std::string_view text() const;

private:
  Value v_;
};

// The state of a link, stored as its text. Unknown texts read as running.
class LinkStatus {
public:
  enum Value : uint8_t { Running, Done, Failed, Pending, Rejected };
  constexpr LinkStatus(Value v = Running) : v_(v) {}
  constexpr operator Value() const { return v_; }
  static LinkStatus parse(std::string_view text);
  std::string_view text() const;

private:
  Value v_;
};

// What start_link records; the answer, duration, cost and fork session come later.
struct NewLink {
  std::string from_session{};
  fs::path from_workdir{};
  LinkAction action{};
  std::string to_session{};
  fs::path to_workdir{};
  std::string question{};
  LinkStatus status{};
};

// One exchange between two agent sessions, or one logged query of an agent.
struct Link {
  int64_t id = 0;
  int64_t ts = 0;
  std::string from_session{};
  fs::path from_workdir{};
  LinkAction action{};
  std::string to_session{};
  fs::path to_workdir{};
  std::string question{};
  std::string answer{}; // empty until finished
  LinkStatus status{};
  int64_t duration_ms = 0;
  double cost_usd = 0;
  std::string fork_session{}; // the forked session that answered; empty when none
};

// One finished agent turn.
struct Turn {
  int64_t id = 0; // ignored by record_turn
  int64_t ts = 0;
  std::string session{};
  fs::path workdir{};
  std::string branch{};
  std::string head{};
  std::string prompt{};
  std::string summary{};    // the agent's last answer
  std::string checkpoint{}; // shadow checkpoint commit; empty when nothing changed
  std::vector<std::string> files{};
};

// One lifecycle hook event of an agent.
struct EventRow {
  int64_t ts = 0;
  std::string session{};
  fs::path workdir{};
  std::string kind{}; // the hook event name
  std::string detail{};
  std::string prompt{};
};

// A session's last edit of a file.
struct RecentEdit {
  std::string session{};
  std::string path{};
  int64_t ts = 0;
};

// Another session's last edit of one file.
struct OtherEdit {
  std::string session{};
  int64_t ts = 0;
};

// A (working directory, session) pair whose turns were pruned.
struct PrunedSession {
  fs::path workdir{};
  std::string session{};
  bool operator==(const PrunedSession&) const = default;
};

class Ledger {
public:
  // open() on default_path(); "找不到 HOME,无法确定账本位置" when there is none.
  static Result<Ledger> open_default(bool create = true);

  // Creates the missing parent folders (0700) and a missing file (0600), opens the file,
  // sets the busy timeout and the pragmas and migrates the schema to version 3. A file of a
  // newer version is used as it is. A file that is not a database fails and stays as it was.
  // Without `create`, a missing file fails instead, and nothing is made: for readers that
  // must not bring a ledger into being.
  static Result<Ledger> open(const fs::path& path, bool create = true);

  Result<Signature> signature();
  Result<TurnsSignature> turns_signature(const fs::path& workdir);

  // Projects and dependency edges. A project's root is resolved first: made canonical when
  // it exists, then a linked worktree's folder is replaced by its main worktree's folder.

  // Registers the resolved root once (a later call keeps the first name and time) and gives
  // its id. A relative path that does not exist fails with "项目路径不是绝对路径:{}", the
  // file-system root with "不能把根目录当项目:{}".
  Result<int64_t> upsert_project(const fs::path& path);
  // Registers the project, then names it: the name trimmed, or the default name when blank.
  Result<void> rename_project(const fs::path& path, std::string_view name);
  // The registered name; none on any failure, an unregistered root included.
  std::optional<std::string> project_name(const fs::path& path);
  // Every project by id, except those without a parent folder and those whose folder is now
  // a linked worktree (their rows stay).
  Result<std::vector<Project>> projects();
  // Every edge by from, to, kind, except those whose ends have no parent folder.
  Result<std::vector<DepEdge>> deps();
  Result<void> add_manual_dep(const fs::path& from, const fs::path& to, std::string_view via);
  // Removes every manual edge between the two, whatever its evidence.
  Result<void> remove_manual_dep(const fs::path& from, const fs::path& to);
  // Replaces every automatic edge by the automatic edges of `edges` in one transaction;
  // manual edges are kept, and on failure the previous automatic edges stay.
  Result<void> replace_auto_deps(const std::vector<DepEdge>& edges);

  // Links.

  // Records the link at the current time and gives its id.
  Result<int64_t> start_link(const NewLink& link);
  Result<void> finish_link(int64_t id, LinkStatus status, std::string_view answer,
                           int64_t duration_ms, double cost_usd, std::string_view fork_session);
  Result<void> set_link_status(int64_t id, LinkStatus status);
  // Tells waiting for `session`, oldest first.
  Result<std::vector<Link>> pending_tells(std::string_view session);
  // The newest links, newest first.
  Result<std::vector<Link>> recent_links(int64_t limit);
  // The first tell from `from_session` to `to_session` with exactly this question recorded at
  // or after `since`, whatever its status: whoever hands a text over looks here first, so it
  // is never told twice.
  Result<std::optional<int64_t>> find_tell(std::string_view from_session,
                                           std::string_view to_session, std::string_view question,
                                           int64_t since);
  // The sessions `session` exchanged tells with since `since`, automatic notices ("[auto]",
  // "[自动]") left out. A failure while reading rows ends the list without an error.
  Result<std::vector<std::string>> tell_peers(std::string_view session, int64_t since);
  // True when `session` answered some link as a fork; false for the empty id.
  Result<bool> is_fork(std::string_view session);
  Result<std::set<std::string>> fork_sessions();

  // Turns.

  Result<int64_t> record_turn(const Turn& turn);
  // The newest turns of one working directory, newest first.
  Result<std::vector<Turn>> turns_for_workdir(const fs::path& workdir, int64_t limit);
  // For each working directory with a turn since `since`, its turn of the largest id.
  Result<std::vector<Turn>> latest_turns(int64_t since);
  // The newest turns whose prompt or summary holds every keyword (literally, ASCII letters
  // in any case); at least one turn is asked for.
  Result<std::vector<Turn>> search_turns(const std::vector<std::string>& keywords, int64_t limit);
  // Deletes the turns of every session whose newest turn, in any working directory, is older
  // than `days` days, and gives each (working directory, session) pair those turns had.
  Result<std::vector<PrunedSession>> prune_turns(int64_t days);

  // Edits.

  Result<void> record_edit(int64_t ts, std::string_view session, const fs::path& workdir,
                           std::string_view path);
  // The time of the session's last edit of the file strictly before `before`.
  Result<std::optional<int64_t>> last_edit_by(std::string_view session, const fs::path& workdir,
                                              std::string_view path, int64_t before);
  // Each (session, file) edited in the working directory since `since`, latest first.
  Result<std::vector<RecentEdit>> recent_edits(const fs::path& workdir, int64_t since);
  // The other sessions that edited the file since `since`, latest first.
  Result<std::vector<OtherEdit>> recent_edits_by_others(const fs::path& workdir,
                                                        std::string_view path,
                                                        std::string_view session, int64_t since);
  // The files the session edited in the working directory since `since`, latest first.
  Result<std::vector<std::string>> files_edited_by(std::string_view session,
                                                   const fs::path& workdir, int64_t since);

  // Events.

  Result<void> record_event(const EventRow& event);
  // The prompt of the session's newest "UserPromptSubmit" event in the working directory;
  // none when it has none.
  Result<std::optional<std::string>> last_prompt(std::string_view session, const fs::path& workdir);
  // The newest events, of one working directory or of all, newest first.
  Result<std::vector<EventRow>> recent_events(const std::optional<fs::path>& workdir,
                                              int64_t limit);

private:
  explicit Ledger(sqlite::Connection db) : db_(std::move(db)) {}
  Result<void> migrate();
  Result<void> ensure_link_lengths();

  sqlite::Connection db_;
  bool link_lengths_ = false; // the running total of link lengths is kept in the file
};

// Reads one row of the Link columns, in select order; a column of the wrong type fails.
Result<Link> map_link(const sqlite::Statement& row);
// Reads one row of the Turn columns, in select order; a files text that is not a JSON array
// of strings reads as no files.
Result<Turn> map_turn(const sqlite::Statement& row);

} // namespace kelmo_net::ledger
