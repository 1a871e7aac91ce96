// The rules of the history lists and the replay header: day groups, the sticky day header, the
// rows of a search, row metadata, the mark of the query in a snippet and the ids the keys move
// through.
#include "kelmo/views/chat.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unordered_map>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n_scope.h"
#include "kelmo/views/common.h"
#include "kelmo_core/claude_sessions/records.h"

namespace kelmo::views::chat {

namespace cs = kelmo_core::claude_sessions;
using state::history::HitGroup;

namespace {

constexpr float kAreaPadding = 8.0f; // 4 px above and below the rows
constexpr int64_t kDay = 86400;

// Whole seconds since the epoch, the unit that the day starts and the parsed session times are
// compared in.
int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The first instant of the local day `back` days before the one holding `now`.
int64_t local_day_start(int64_t now, int back) {
  const auto t = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // The day may drop to zero or below; mktime carries it into the month before. On 1 March with
  // back 1 the day is 0, which becomes the last day of February.
  local.tm_mday -= back;
  // -1 lets mktime work out whether summer time holds on the target day. Keeping the flag of now
  // would put the result an hour off when the clocks changed in between.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

// Whether byte `at` of `text` starts a character (or is its end).
bool on_boundary(std::string_view text, size_t at) {
  // UTF-8 continuation bytes have the form 10xxxxxx. In "é", bytes C3 A9, position 1 holds A9, and
  // A9 & C0 is 80, so it is not a boundary. The size test comes first and keeps the index in
  // range.
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

} // namespace

// Seconds east of UTC at the given instant, not at present, so a time in summer gets the summer
// offset. A zone one hour ahead gives 3600.
int64_t local_utc_offset(int64_t secs) {
  const auto t = static_cast<std::time_t>(secs);
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<int64_t>(local.tm_gmtoff);
}

// Makes one flat list in which a day header comes before the first session of each run with the
// same label. The sessions must come ordered by their end; otherwise a label would return and get
// a second header. Session rows hold indexes into the given vector, so they are valid just for
// that vector in that order.
std::vector<SessionRow> session_rows(const std::vector<SessionSummary>& sessions, int64_t now) {
  const auto& t = i18n::messages().ai;
  // A session's local day against today's is a comparison with the starts of the local days:
  // one time-zone look-up per list instead of one per session.
  const int64_t today = local_day_start(now, 0);
  const int64_t yesterday = local_day_start(now, 1);
  // Six days back plus today makes seven local days. With today the 10th the limit is the start of
  // the 4th; the 10th and the 9th are taken by the earlier tests, so this group holds the 4th to
  // the 8th.
  const int64_t week = local_day_start(now, 6);
  std::vector<SessionRow> rows;
  rows.reserve(sessions.size() + 4);
  std::string_view last;
  for (size_t i = 0; i < sessions.size(); ++i) {
    // A session whose end cannot be parsed stays in this group.
    std::string_view label = t.older;
    if (const std::optional<int64_t> secs = cs::unix_secs(sessions[i].ended)) {
      if (*secs >= today)
        label = t.today;
      else if (*secs >= yesterday)
        label = t.yesterday;
      else if (*secs >= week)
        label = t.previous_7_days;
    }
    if (rows.empty() || label != last) {
      rows.push_back({.header = true, .label = std::string(label)});
      last = label;
    }
    rows.push_back({.session = i});
  }
  return rows;
}

// Keeps the row index beside each label, in ascending order; sticky_header turns the index into a
// position by multiplying it with the row height.
std::vector<std::pair<size_t, std::string>> sticky_day(const std::vector<SessionRow>& rows) {
  std::vector<std::pair<size_t, std::string>> out;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].header)
      out.emplace_back(i, rows[i].label);
  return out;
}

// scroll_y is 0 at the top and negative once scrolled down. Headers and sessions are taken to have
// the same height, kSessionRowHeight; a different height for headers would break the positions
// computed here.
std::optional<StickyHeader> sticky_header(const std::vector<std::pair<size_t, std::string>>& headers,
                                          float scroll_y) {
  if (scroll_y >= 0.0f)
    return std::nullopt;
  // The last header whose top has gone above the visible top.
  std::optional<size_t> at;
  // The strict comparison leaves a header lying exactly at the top unpinned, as it is still in
  // full view.
  for (size_t i = 0; i < headers.size(); ++i)
    if (static_cast<float>(headers[i].first) * kSessionRowHeight < -scroll_y)
      at = i;
  if (!at)
    return std::nullopt;
  float offset = 0.0f;
  // The next header pushes the pinned one up as it arrives. With a row height of 40, say, the next
  // header at row 5 and scroll_y -170, its top is 30 below the visible top, so the offset is -170
  // + 200 - 40 = -10. Further away the sum is positive and is held at 0.
  if (*at + 1 < headers.size())
    offset = std::min(scroll_y + static_cast<float>(headers[*at + 1].first) * kSessionRowHeight -
                          kSessionRowHeight,
                      0.0f);
  return StickyHeader{headers[*at].second, offset};
}

// A query of white space alone does not count as a search, so the session list stays. visible_ids
// and row_of both ask here and so agree on which list is shown.
bool search_mode(const HistoryState& history) {
  return !keel::text::trim(history.query).empty();
}

// A hit knows one time, which serves as both start and end. Prompts and branches are not filled
// in.
SessionSummary summary_from_hit(const SessionHit& hit) {
  SessionSummary s;
  s.session_id = hit.session_id;
  s.file = hit.file;
  s.codex = hit.codex;
  s.started = hit.ts;
  s.ended = hit.ts;
  s.title = hit.title;
  return s;
}

// The result runs parallel to history.groups: each entry is the index of the group's session in
// history.sessions, or empty if it is not listed. The first session with an id wins.
std::vector<std::optional<size_t>> listed_groups(const HistoryState& history) {
  // The few groups are looked up as the sessions are walked, rather than thousands of sessions
  // put in a table for the few groups.
  std::unordered_map<std::string_view, size_t> group_of;
  // The keys are views into the ids held by history.groups, which must not change while the table
  // is in use.
  group_of.reserve(history.groups.size());
  for (size_t g = 0; g < history.groups.size(); ++g)
    group_of.emplace(history.groups[g].session_id, g);
  std::vector<std::optional<size_t>> out(history.groups.size());
  for (size_t i = 0; i < history.sessions.size(); ++i)
    if (const auto at = group_of.find(history.sessions[i].session_id);
        at != group_of.end() && !out[at->second])
      out[at->second] = i;
  return out;
}

// The last hit of the group stands for it. An index beyond the groups throws; a missing or
// out-of-range listed index falls back to a summary made from the hit.
GroupRow group_row(const HistoryState& history, size_t index, std::optional<size_t> listed) {
  const HitGroup& group = history.groups.at(index);
  GroupRow row;
  if (!group.hits.empty())
    row.hit = group.hits.back();
  if (listed && *listed < history.sessions.size())
    row.summary = history.sessions[*listed];
  else
    row.summary = summary_from_hit(row.hit);
  return row;
}

// Remakes the cached rows when the history revision, the local day or the language has changed.
// The day belongs to the key because the same sessions fall under other headers after midnight.
// The vectors are const and replaced whole, so a holder of an old pointer keeps a consistent list.
void keep_rows(ListRows& rows, const HistoryState& history, int64_t now) {
  const int64_t today = local_day_start(now, 0);
  const Lang lang = i18n::lang();
  if (rows.revision == history.revision && rows.today == today && rows.lang == lang)
    return;
  // Laid out ahead in another language, the list shows the rows as they were made: made again,
  // they would be made once more for the window's next frame.
  if (rows.revision && i18n::ScopedLanguage::in_force())
    return;
  // Held in a local first because sticky_day reads it before it is moved into rows.
  auto sessions = std::make_shared<const std::vector<SessionRow>>(session_rows(history.sessions, now));
  rows.days = std::make_shared<const std::vector<std::pair<size_t, std::string>>>(sticky_day(*sessions));
  rows.sessions = std::move(sessions);
  rows.listed = std::make_shared<const std::vector<std::optional<size_t>>>(listed_groups(history));
  std::vector<ListRows::HitLine> hit_lines;
  hit_lines.reserve(history.groups.size());
  for (size_t g = 0; g < history.groups.size(); ++g) {
    ListRows::HitLine& line = hit_lines.emplace_back();
    // rows.listed was remade just above with one entry per group, so g is a valid index into it.
    line.row = group_row(history, g, (*rows.listed)[g]);
    line.title = session_title(line.row.summary);
    line.text = common::one_line(line.row.hit.snippet);
    line.mark = one_line_highlight(line.row.hit.snippet, line.row.hit.match_range);
  }
  rows.hit_lines = std::make_shared<const std::vector<ListRows::HitLine>>(std::move(hit_lines));
  // The key is written after the vectors are in place, so it describes rows that were really made.
  rows.revision = history.revision;
  rows.today = today;
  rows.lang = lang;
}

// The session list is asked first because its summaries hold more than one made from a hit. Groups
// without hits are passed over.
std::optional<SessionSummary> summary_for(const HistoryState& history, const std::string& id) {
  for (const SessionSummary& s : history.sessions)
    if (s.session_id == id)
      return s;
  for (const HitGroup& group : history.groups)
    if (group.session_id == id && !group.hits.empty())
      return summary_from_hit(group.hits.back());
  return std::nullopt;
}

// first_prompt is used just when there is no title; if the chosen text is empty once put on one
// line, the untitled text stands in.
std::string session_title(const SessionSummary& summary) {
  std::string line = common::one_line(summary.title.value_or(summary.first_prompt.value_or("")));
  if (line.empty())
    return std::string(i18n::messages().ai.untitled);
  return line;
}

// Carries a byte range of the raw text over to the text as common::one_line shows it, by measuring
// the flattened prefix. If "a\n\nbc" becomes "a bc", the range 3 to 5 gives the prefix "a x" of
// size 3, so the match starts at 2 and ends at 4.
std::optional<std::pair<size_t, size_t>> one_line_highlight(std::string_view text,
                                                            std::pair<size_t, size_t> range) {
  const auto [start, end] = range;
  // Tested first, since the subtraction and the substr calls below need an ordered range inside
  // the text.
  if (start > end || end > text.size() || !on_boundary(text, start) || !on_boundary(text, end))
    return std::nullopt;
  // The letter keeps white space at the end of the prefix from being trimmed away.
  const std::string prefix = common::one_line(std::string(text.substr(0, start)) + "x");
  const std::string whole = common::one_line(text);
  const std::string needle = common::one_line(text.substr(start, end - start));
  const size_t at = prefix.size() - 1;
  // Flattening the pieces separately need not give the same bytes as flattening the whole, for
  // instance when the match begins or ends in white space. The place is therefore checked, and no
  // mark is better than one on the wrong letters.
  if (at + needle.size() > whole.size() || !on_boundary(whole, at) ||
      !on_boundary(whole, at + needle.size()) ||
      std::string_view(whole).substr(at, needle.size()) != needle)
    return std::nullopt;
  return std::pair{at, at + needle.size()};
}

// Names a branch just when the session never ran on the current one. With "main" and "work", a
// current branch "work" shows nothing, while "dev" shows "main". The loop goes on after the first
// name because the current branch may come later.
RowMeta RowCtx::meta(const SessionSummary& summary) const {
  const auto& t = i18n::messages();
  RowMeta out;
  // The set is sorted; "HEAD" says nothing about where the session ran.
  std::optional<std::string> first;
  bool on_current = false;
  for (const std::string& name : summary.branches) {
    if (name == "HEAD")
      continue;
    if (!first)
      first = name;
    if (name == branch)
      on_current = true;
  }
  if (!on_current)
    out.branch = first;
  // A session in both sets is marked as open here; footer_hint tests them in the same order.
  if (here.contains(summary.session_id))
    out.mark = std::string(t.ai.open);
  else if (elsewhere.contains(summary.session_id))
    out.mark = std::string(t.ai.open_elsewhere);
  if (const std::optional<int64_t> secs = cs::unix_secs(summary.ended))
    out.time = t.common.relative_time(*secs);
  return out;
}

// Day headers have no id and are left out, so these positions differ from those of row_of in the
// session list.
std::vector<std::string> visible_ids(const HistoryState& history) {
  std::vector<std::string> ids;
  if (search_mode(history)) {
    ids.reserve(history.groups.size());
    for (const HitGroup& g : history.groups)
      ids.push_back(g.session_id);
  } else {
    ids.reserve(history.sessions.size());
    for (const SessionSummary& s : history.sessions)
      ids.push_back(s.session_id);
  }
  return ids;
}

std::optional<size_t> row_of(const HistoryState& history, const std::string& id) {
  return row_of(history, id, system_now());
}

// In the session list the result counts the day headers: with one session today and one yesterday,
// the second is at row 3. now must fall on the same local day as the rows on screen, or the
// headers may differ and shift the index.
std::optional<size_t> row_of(const HistoryState& history, const std::string& id, int64_t now) {
  if (search_mode(history)) {
    for (size_t i = 0; i < history.groups.size(); ++i)
      if (history.groups[i].session_id == id)
        return i;
    return std::nullopt;
  }
  const std::vector<SessionRow> rows = session_rows(history.sessions, now);
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].header && history.sessions[rows[i].session].session_id == id)
      return i;
  return std::nullopt;
}

// An empty list still gets the height of one row, and beyond kMaxAreaRows the area stops growing.
float list_area_height(size_t rows, bool search) {
  const float unit = search ? kHitRowHeight : kSessionRowHeight;
  const size_t shown = std::max<size_t>(1, std::min(rows, kMaxAreaRows));
  return unit * static_cast<float>(shown) + kAreaPadding;
}

// With nothing selected, or a session open nowhere, the hint offers to continue.
std::string footer_hint(const RowCtx& ctx) {
  const auto& t = i18n::messages().ai;
  if (ctx.selected && ctx.here.contains(*ctx.selected))
    return std::string(t.switch_to_it_view_only);
  if (ctx.selected && ctx.elsewhere.contains(*ctx.selected))
    return std::string(t.view_only);
  return std::string(t.continue_view_only);
}

std::string session_meta(const SessionSummary& summary) {
  const auto& t = i18n::messages();
  std::vector<std::string> parts;
  if (const std::optional<int64_t> secs = cs::unix_secs(summary.ended))
    parts.push_back(t.common.relative_time(*secs));
  // One number is enough when both counts agree; otherwise both are given.
  parts.push_back(summary.prompts == summary.total_prompts
                      ? t.ai.prompts(summary.prompts)
                      : t.ai.prompts_2(summary.prompts, summary.total_prompts));
  // "HEAD" first, then the others in order (the set is sorted).
  std::vector<std::string_view> names;
  if (summary.branches.contains("HEAD"))
    names.emplace_back("HEAD");
  for (const std::string& name : summary.branches)
    if (name != "HEAD")
      names.emplace_back(name);
  // Several branches are shortened to the first and a count of the rest: "HEAD", "main" and "work"
  // give "HEAD +2".
  if (names.size() == 1)
    parts.emplace_back(names.front());
  else if (names.size() > 1)
    parts.push_back(fmt::format("{} +{}", names.front(), names.size() - 1));
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty())
      out += " · ";
    out += part;
  }
  return out;
}

// active counts from zero and is shown from one, so index 2 of 7 reads "3 / 7". While loading, the
// numbers are held back; without an active match the total stands alone.
std::string match_counter(bool loading, std::optional<size_t> active, size_t count) {
  const auto& t = i18n::messages().ai;
  if (loading)
    return std::string(t.locating);
  if (active && count > 0)
    return fmt::format("{} / {}", *active + 1, count);
  return t.matches(count);
}

} // namespace kelmo::views::chat
