// Past conversations in the main window: the history modal with its two lists (the sessions by
// day, and the sessions a search found with the matching line), and the read-only replay of an
// opened conversation in the agent tab's main area.
//
// The rules the lists follow (day grouping, the sticky day header, the rows of a search, row
// metadata, where the query is marked in a snippet, the ids the keys move through) are plain
// functions over the history state, so the modal, the root view's keys and the tests agree on
// them. The drawing functions keep no state: every click or key ends in a root-view method and
// the next frame shows the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo/state/history.h"
#include "kelmo/views/root.h"
#include "plume_term/terminal_view.h"
#include "uifw/element.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::chat {

using kelmo_core::claude_sessions::SessionHit;
using kelmo_core::claude_sessions::SessionSummary;
using state::history::HistoryState;

// Row heights of the two lists, and the most rows the list area grows to before it scrolls.
inline constexpr float kSessionRowHeight = 32.0f;
inline constexpr float kHitRowHeight = 52.0f;
inline constexpr size_t kMaxAreaRows = 10;

// ---- The rows

// One row of the session list: a day header with its label, or the session at `session` of the
// history's session list.
struct SessionRow {
  bool header = false;
  std::string label{}; // a header's
  size_t session = 0;  // a session row's
  bool operator==(const SessionRow&) const = default;
};

// One row of the search list: the session's summary (from the session list when it is listed
// there, else made from the hit) and the last hit of its group.
struct GroupRow {
  SessionSummary summary{};
  SessionHit hit{};
};

// What a row shows beside its title.
struct RowMeta {
  std::optional<std::string> branch{}; // left out when the session ran on the current branch
  std::optional<std::string> mark{};   // "Open" or "Open elsewhere"
  std::string time{};                  // relative to now; empty when the end time is unknown
  bool operator==(const RowMeta&) const = default;
};

// The per-frame context of the rows.
struct RowCtx {
  std::string branch{};              // of the active worktree
  std::set<std::string> here{};      // sessions running in a tab of this window
  std::set<std::string> elsewhere{}; // sessions live agents run outside this window's tabs
  std::optional<std::string> selected{};

  RowMeta meta(const SessionSummary& summary) const;
};

// The offset of local time from UTC, in seconds, at the moment `secs` (honours TZ).
int64_t local_utc_offset(int64_t secs);

// The session list under day headers ("Today", "Yesterday", "Previous 7 days", "Older") by the
// local day of each session's end against the local day of `now`; a header wherever the label
// changes, the sessions in their given order.
std::vector<SessionRow> session_rows(const std::vector<SessionSummary>& sessions, int64_t now);

// The (row index, label) of every day header.
std::vector<std::pair<size_t, std::string>> sticky_day(const std::vector<SessionRow>& rows);

// The day header kept at the top of a scrolled session list: its label and how far the next
// header has pushed it up (0 or negative).
struct StickyHeader {
  std::string label{};
  float offset = 0.0f;
  bool operator==(const StickyHeader&) const = default;
};
// For the list scrolled to `scroll_y` (0 at the top, negative further down), with the day
// headers `days` (`sticky_day` of its rows); none at the top or before the first header has
// left the view.
std::optional<StickyHeader> sticky_header(const std::vector<std::pair<size_t, std::string>>& days,
                                          float scroll_y);

// Whether the query, trimmed, is not empty: the modal then lists the search's groups.
bool search_mode(const HistoryState& history);

// For each group of the search, in order, the place of its session in the session list; none
// for a session known only from its hits.
std::vector<std::optional<size_t>> listed_groups(const HistoryState& history);

// The search list's row for group `index`: its last hit with its session's summary, from the
// session list at `listed` (`listed_groups`) or else made from that hit.
GroupRow group_row(const HistoryState& history, size_t index, std::optional<size_t> listed);

// A summary standing in for a session known only from a hit: its id, log, flag, title, and the
// hit's time as start and end.
SessionSummary summary_from_hit(const SessionHit& hit);

// The summary of `id` from the session list or, for a search hit, from its group's last hit.
std::optional<SessionSummary> summary_for(const HistoryState& history, const std::string& id);

// The title, else the first prompt, on one line; "(untitled)" when that is empty.
std::string session_title(const SessionSummary& summary);

// Where the match `range` (bytes of `text`) lies in `one_line(text)`: none when the range does
// not fall on character boundaries, runs backwards, or the one-line text does not hold the
// one-line match there.
std::optional<std::pair<size_t, size_t>> one_line_highlight(std::string_view text,
                                                            std::pair<size_t, size_t> range);

// The session ids the keys move through, in the order shown: the groups' in search mode, else
// the session list's (day headers do not count).
std::vector<std::string> visible_ids(const HistoryState& history);

// The row showing `id` (day headers counted in the session list), for scrolling it into view;
// none when it is not listed. The first form takes now from the system clock.
std::optional<size_t> row_of(const HistoryState& history, const std::string& id);
std::optional<size_t> row_of(const HistoryState& history, const std::string& id, int64_t now);

// The height of the list area for `rows` rows of the list shown (none counts as one row of its
// empty text): at most ten rows, plus the area's padding.
float list_area_height(size_t rows, bool search);

// The footer's hint for the selected session: switch to it when it runs here, view only when
// it runs elsewhere, else continue.
std::string footer_hint(const RowCtx& ctx);

// The lists' rows kept between the modal's frames: made again only when the history changed
// (its revision), the local day turned or the language changed, so that a frame builds only
// the rows in view instead of walking thousands of sessions.
struct ListRows {
  std::shared_ptr<const std::vector<SessionRow>> sessions{}; // session_rows
  std::shared_ptr<const std::vector<std::pair<size_t, std::string>>> days{}; // sticky_day
  std::shared_ptr<const std::vector<std::optional<size_t>>> listed{};        // listed_groups
  // Each group's row as the search list shows it: its summary and last hit (group_row), its
  // title (session_title), and the snippet on one line with where the match lies in that line
  // (one_line_highlight).
  struct HitLine {
    GroupRow row{};
    std::string title{};
    std::string text{};
    std::optional<std::pair<size_t, size_t>> mark{};
  };
  std::shared_ptr<const std::vector<HitLine>> hit_lines{};
  // What they were made from.
  std::optional<uint64_t> revision{};
  int64_t today = 0; // the start of the local day
  Lang lang = Lang::En;
};

// `rows` made from `history` at `now` unless they already are.
void keep_rows(ListRows& rows, const HistoryState& history, int64_t now);

// ---- The replay

// The replay header's facts: when it ended, its prompt count, its branches.
std::string session_meta(const SessionSummary& summary);

// The find bar's counter: "Locating…" while loading, "n / m" with a current match, else the
// number of matches.
std::string match_counter(bool loading, std::optional<size_t> active, size_t count);

// What the root view hands to `render` for a replay: why the session cannot continue here
// (none when it can), and the replay's terminal view once it exists.
struct ReplayRender {
  std::optional<std::string> read_only{};
  std::optional<uifw::Entity<plume_term::terminal_view::TerminalView>> view{};
  bool filling = false; // the terminal is still being fed
};

// What `replay_pane` shows.
struct ReplayValues {
  std::optional<size_t> active{};
  SessionSummary summary{};
  std::string find_text{};
  std::optional<std::string> message{};
  std::optional<std::string> read_only{};
  size_t match_count = 0;
  bool loading = false; // the transcript is loading or the terminal not yet filled
};

// ---- Drawing

// What the modal reads.
struct ModalInputs {
  uifw::Entity<HistoryState> history;
  const ListRows& rows; // kept up to date with `history`
  RowCtx ctx;
  root::LineField search;
  uifw::UniformListScrollHandle scroll;
};

// The modal over the whole window: the scrim "history-scrim", the modal "history-modal" with
// the search row, the list area "history-list-area" (the rows "history-hit" or the day headers
// "history-day" and rows "history-session" with their sticky day header "history-sticky-day",
// the hovered row's "history-view-only"; or the empty text "history-empty") and the footer
// "history-footer". Up and Down
// move the selection, Escape closes, Ctrl+Enter views only; all stop there.
uifw::AnyElement render_history_modal(ModalInputs in, uifw::Window& window,
                                      uifw::Context<root::RootView>& cx);

// The replay of the open conversation when `replay` is given and one is open: the header
// "chat-replay-header" with "chat-replay-resume" or "chat-replay-readonly" and
// "chat-replay-back", the find bar "chat-find-bar" while there is a find text, and the terminal
// (or the loading, error or empty text "chat-replay-empty"). Otherwise the live content, or an
// empty box without one.
uifw::AnyElement render(std::optional<ReplayRender> replay, const HistoryState& history,
                        std::optional<uifw::AnyElement> live, uifw::Window& window,
                        uifw::Context<root::RootView>& cx);
uifw::AnyElement
replay_pane(ReplayValues values,
            std::optional<uifw::Entity<plume_term::terminal_view::TerminalView>> view,
            uifw::Context<root::RootView>& cx);

} // namespace kelmo::views::chat
