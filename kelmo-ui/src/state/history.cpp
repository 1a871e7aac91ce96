/*
 * Backs the conversation history: the session list, a search through it and one open transcript.
 * Slow work goes through run_load, and its result is applied on the UI thread only if the
 * generation number taken at the start is still the current one, so late answers cannot overwrite
 * newer ones. The background work on the session index shares one object and takes its mutex. A
 * finished refresh runs the search again, and a look-up by id ends in the same open as a direct
 * choice.
 */
#include "kelmo/state/history.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "kelmo/i18n/translate.h"
#include "kelmo_core/claude_sessions/transcript.h"
#include "kelmo_net/ledger.h"
#include "state/background.h"

namespace kelmo::state::history {
namespace fs = std::filesystem;
namespace cs = kelmo_core::claude_sessions;
using Cx = uifw::Context<HistoryState>;
using Entries = std::shared_ptr<const std::vector<ChatEntry>>;

// Held through a shared_ptr that the background closures copy, so a load still running keeps the
// index and mutex alive after the state is gone.
struct HistoryState::Shared {
  explicit Shared(cs::SessionIndex built) : index(std::move(built)) {}
  std::mutex mu; // held over a refresh of the index and the query that follows it
  cs::SessionIndex index;
};

namespace {

cs::SessionIndex default_index() {
  cs::SessionIndex index(cs::SessionIndex::default_projects_dir().value_or(fs::path()));
  index.codex_dir = cs::SessionIndex::default_codex_dir();
  return index;
}

// The sessions started to answer another agent. A ledger that cannot be read hides nothing.
std::set<std::string> answer_forks() {
  // A ledger that does not open is turned into a failed result of the query's type, so both kinds
  // of failure take the one path below.
  auto ledger = kelmo_net::ledger::Ledger::open_default();
  auto forks = ledger ? ledger->fork_sessions()
                      : keel::Result<std::set<std::string>>(std::move(ledger).error());
  if (!forks) {
    spdlog::debug("could not read the answer forks from the ledger: {}", forks.error().to_string());
    return {};
  }
  return std::move(*forks);
}

// Hits grouped by session, the groups in the order of their first hits.
std::vector<HitGroup> group_hits(std::vector<SessionHit> hits, const std::set<std::string>& skip) {
  std::vector<HitGroup> groups;
  std::map<std::string, size_t> at;
  for (SessionHit& hit : hits) {
    if (skip.count(hit.session_id))
      continue;
    // The map holds positions, not pointers, because push_back may move the groups. Hits of
    // sessions a, b, a give group a with two hits, then b with one.
    const auto [it, added] = at.try_emplace(hit.session_id, groups.size());
    if (added)
      groups.push_back({hit.session_id, {}});
    groups[it->second].hits.push_back(std::move(hit));
  }
  return groups;
}

const Entries& no_entries() {
  static const Entries empty = std::make_shared<const std::vector<ChatEntry>>();
  return empty;
}

// What reading one conversation gave.
struct Loaded {
  Entries entries{}; // null when the read failed
  std::optional<std::string> message{};
};

// Drops a conversation's entries off the UI thread: freeing a long one takes a while.
void release(Cx& cx, Entries entries) {
  // Worth a background task only when this is the last owner of a non-empty list; otherwise
  // leaving the function just drops one reference. The shared empty list has a static owner as
  // well.
  if (entries && entries.use_count() == 1 && !entries->empty())
    cx.background_executor()
        .spawn([entries = std::move(entries)]() mutable { entries.reset(); })
        .detach();
}

} // namespace

HistoryState::HistoryState(Cx&) : shared_(std::make_shared<Shared>(default_index())) {}

void HistoryState::refresh(std::vector<fs::path> roots, Cx& cx) {
  roots_ = roots;
  const uint64_t gen = ++gen_.refresh;
  run_load(
      cx,
      [shared = shared_, roots = std::move(roots)] {
        // The ledger is read before the mutex is taken, so its file access does not hold up other
        // users of the index.
        const std::set<std::string> forks = answer_forks();
        std::vector<SessionSummary> listed;
        {
          std::lock_guard lock(shared->mu);
          shared->index.refresh();
          listed = shared->index.sessions_under(roots);
        }
        std::erase_if(listed, [&](const SessionSummary& s) { return forks.count(s.session_id); });
        return listed;
      },
      [gen](HistoryState& s, std::vector<SessionSummary> listed, Cx& c) {
        // A newer refresh has started; list_loading stays as it is until that one lands.
        if (gen != s.gen_.refresh)
          return;
        s.sessions = std::move(listed);
        ++s.revision;
        s.list_loading = false;
        c.notify();
        // The groups on show may stem from the earlier index or roots, so the current query is run
        // again.
        s.run_search(c);
      });
}

void HistoryState::search(std::string text, Cx& cx) {
  query = std::move(text);
  run_search(cx);
  cx.notify();
}

void HistoryState::run_search(Cx& cx) {
  // Raised before the check for a blank query, so that clearing the text also voids a search still
  // running; its hits would otherwise appear under an empty query.
  const uint64_t gen = ++gen_.search;
  if (keel::text::trim(query).empty()) {
    if (!groups.empty()) {
      groups.clear();
      ++revision;
      cx.notify();
    }
    return;
  }
  run_load(
      cx,
      [shared = shared_, roots = roots_, text = query] {
        const std::set<std::string> forks = answer_forks();
        std::vector<SessionHit> hits;
        {
          std::lock_guard lock(shared->mu);
          shared->index.refresh();
          hits = shared->index.search(roots, text, kMaxHits);
        }
        return group_hits(std::move(hits), forks);
      },
      [gen](HistoryState& s, std::vector<HitGroup> found, Cx& c) {
        s.apply_groups(gen, std::move(found), c);
      });
}

void HistoryState::apply_groups(uint64_t gen, std::vector<HitGroup> found, Cx& cx) {
  if (gen != gen_.search)
    return;
  groups = std::move(found);
  ++revision;
  cx.notify();
}

void HistoryState::open(SessionSummary summary, bool highlight, Cx& cx) {
  const uint64_t gen = ++gen_.open;
  // A choice made now is newer than any look-up by id still running.
  ++gen_.by_id;
  pending_open.reset();
  selected_id = summary.session_id;
  // Copied, like the id above, before summary is moved into the transcript below.
  const fs::path file = summary.file;
  if (open_transcript)
    release(cx, std::move(open_transcript->entries));
  // Set at once, before the file is read, so the view has the summary and a loading mark to show;
  // the entries pointer is the empty list rather than null.
  open_transcript = Transcript{.summary = std::move(summary),
                               .entries = no_entries(),
                               .message = std::nullopt,
                               .find_text = highlight ? query : std::string(),
                               .loading = true};
  cx.notify();
  run_load(
      cx,
      [file] {
        auto read = cs::load_transcript(file);
        if (!read)
          return Loaded{nullptr, i18n::core_message(read.error().to_string())};
        return Loaded{std::make_shared<const std::vector<ChatEntry>>(std::move(*read)), {}};
      },
      [gen](HistoryState& s, Loaded loaded, Cx& c) {
        // Both another open and a close raise this generation, so the entries of a conversation no
        // longer shown are dropped.
        if (gen != s.gen_.open || !s.open_transcript)
          return;
        Transcript& t = *s.open_transcript;
        // A failed read gives null entries and a message; work that threw gives null entries and
        // none. Either way the pointer stays non-null.
        t.entries = loaded.entries ? std::move(loaded.entries) : no_entries();
        t.message = std::move(loaded.message);
        t.loading = false;
        c.notify();
      });
}

void HistoryState::open_by_id(std::string id, Cx& cx) {
  // This has its own counter, so the transcript on show stays and can finish loading while the id
  // is looked up.
  const uint64_t gen = ++gen_.by_id;
  pending_open = id;
  cx.notify();
  run_load(
      cx,
      [shared = shared_, id]() -> std::optional<SessionSummary> {
        std::lock_guard lock(shared->mu);
        shared->index.refresh();
        return shared->index.session(id);
      },
      [gen, id](HistoryState& s, std::optional<SessionSummary> found, Cx& c) {
        // Stale after a newer look-up, a direct open or a close; pending_open then belongs to
        // whoever raised the counter and must not be cleared here.
        if (gen != s.gen_.by_id)
          return;
        s.pending_open.reset();
        if (!found) {
          spdlog::warn("no conversation {} to open", id);
          c.notify();
          return;
        }
        s.open(std::move(*found), false, c);
      });
}

void HistoryState::close(Cx& cx) {
  // Raising both counters keeps a read or look-up still under way from bringing a conversation
  // back after it was closed.
  ++gen_.open;
  ++gen_.by_id;
  // Taken before the resets below, so closing when nothing was open, selected or pending causes no
  // redraw notice.
  const bool had = open_transcript || selected_id || pending_open;
  if (open_transcript)
    release(cx, std::move(open_transcript->entries));
  open_transcript.reset();
  selected_id.reset();
  pending_open.reset();
  if (had)
    cx.notify();
}

} // namespace kelmo::state::history
