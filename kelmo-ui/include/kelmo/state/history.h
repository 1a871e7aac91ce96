// HistoryState: the past Claude Code and Codex conversations of the open project, for the
// conversation-history modal and the replay pane.
//
// The entity holds the sessions that ran under the project's worktrees (newest first; the
// sessions forked to answer another agent left out), the search query with its hits grouped by
// session, and at most one opened conversation whose entries the replay terminal shares.
//
// Threads: every operation runs on the UI thread and returns at once. The session index lives
// behind a shared pointer with one lock, held over a refresh of the index and the query that
// follows it; background tasks take that pointer, never the entity, and their results are
// applied on the UI thread through the entity's weak handle, followed by a notification.
//
// Generations: refreshes, searches, opens and look-ups by id each count their requests, and a
// result is applied only when it answers the latest request of its kind, so a slow answer never
// replaces a newer one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/claude_sessions/index.h"
#include "kelmo_core/transcript.h"
#include "uifw/app.h"

namespace kelmo::state::history {

using kelmo_core::claude_sessions::SessionHit;
using kelmo_core::claude_sessions::SessionSummary;
using kelmo_core::transcript::ChatEntry;

// The most hits one search keeps, as the command line's search does.
inline constexpr size_t kMaxHits = 200;

// One session's hits, in the order the search gave them; never empty.
struct HitGroup {
  std::string session_id{};
  std::vector<SessionHit> hits{};
};

// The opened conversation.
struct Transcript {
  SessionSummary summary{};
  // Never null: empty while loading and after a failed read. Shared with the replay terminal.
  std::shared_ptr<const std::vector<ChatEntry>> entries{};
  std::optional<std::string> message{}; // why the log could not be read, in the current language
  std::string find_text{}; // the query active when it was opened with highlight; else empty
  bool loading = false;
};

class HistoryState {
public:
  // An index over Claude Code's projects folder (CLAUDE_CONFIG_DIR, else ~/.claude) and Codex's
  // sessions folder (CODEX_HOME, else ~/.codex); nothing is read before the first `refresh`.
  explicit HistoryState(uifw::Context<HistoryState>& cx);

  // ---- The model (read by the views; written only through the operations below)

  std::vector<SessionSummary> sessions{}; // under the roots, newest first, answer forks left out
  std::string query{};                    // the search text as typed
  std::vector<HitGroup> groups{};         // of the last search, in the order of its first hits
  bool list_loading = true;               // until the first refresh has delivered the list
  std::optional<Transcript> open_transcript{};
  std::optional<std::string> selected_id{};  // the conversation last asked to be opened
  std::optional<std::string> pending_open{}; // an id `open_by_id` is looking up
  uint64_t revision = 0; // counts the changes of `sessions` and `groups`, for views that keep rows

  // ---- Operations

  // Brings the index up to date and lists the sessions under `roots` (the project's worktree
  // folders); then runs the active search again over them.
  void refresh(std::vector<std::filesystem::path> roots, uifw::Context<HistoryState>& cx);
  // Makes `text` the query at once and searches for it in the background (literally: every
  // word, ASCII case ignored); a blank text clears the groups.
  void search(std::string text, uifw::Context<HistoryState>& cx);
  // Opens the session's conversation: the summary and the loading flag at once, the entries
  // when read; with `highlight` the query becomes the find text. A failed read sets the message.
  void open(SessionSummary summary, bool highlight, uifw::Context<HistoryState>& cx);
  // Refreshes the index, looks the session up by id over every folder and opens it; an unknown
  // id leaves the open conversation as it is (and is logged).
  void open_by_id(std::string id, uifw::Context<HistoryState>& cx);
  // Drops the open conversation and the selection (notifies when there was one); a load still
  // running is dropped when it arrives.
  void close(uifw::Context<HistoryState>& cx);

private:
  friend struct HistoryProbe; // tests and benchmarks reach the shared index

  struct Shared;
  struct Generations {
    uint64_t refresh = 0, search = 0, open = 0, by_id = 0;
  };

  void run_search(uifw::Context<HistoryState>& cx);
  // The UI-thread step of a search: takes the groups when they answer the latest search.
  void apply_groups(uint64_t gen, std::vector<HitGroup> found, uifw::Context<HistoryState>& cx);

  std::shared_ptr<Shared> shared_;
  std::vector<std::filesystem::path> roots_{}; // of the last refresh; searches look under them
  Generations gen_{};
};

} // namespace kelmo::state::history
