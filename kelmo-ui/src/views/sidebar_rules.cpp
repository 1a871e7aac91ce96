/*
 * Computes the sidebar's decisions from the values passed in, without drawing and without stored
 * state. A worktree's agent and terminal phases are first combined into one; that phase then feeds
 * the merged test, the choice of the row's indicator and the attention flag of its group. The
 * other rules settle which navigation entry is lit and where it leads, the offset of a pinned row,
 * the room for a card and the language labels.
 */
#include "kelmo/views/sidebar.h"

#include <algorithm>

#include "kelmo/views/common.h"

namespace kelmo::views::sidebar {

namespace {

// The graph, diff and snapshot tabs are one place for the navigation.
constexpr uint8_t kGraph = 1, kDiff = 2, kSnapshot = 3, kFile = 6;
constexpr float kRowHeight = 30.0f;

uint8_t nav_group(uint8_t tab) {
  return tab == kDiff || tab == kSnapshot ? kGraph : tab;
}

} // namespace

// A busy agent wins over the terminal; otherwise a terminal phase, if there is one, replaces the
// agent's.
uint8_t combined_phase(uint8_t agent_phase, uint8_t terminal_phase) {
  if (terminal_phase == phase::kNone || phase::busy(agent_phase))
    return agent_phase;
  return terminal_phase;
}

bool is_merged(const MergeFacts& f) {
  return !f.main && !f.detached && !f.current && (f.branch_merged || f.mr_merged) &&
         f.phase == phase::kNone && !f.terminal_running;
}

Indicator indicator_of(const WtRow& row) {
  if (row.phase != phase::kNone || row.terminal_running)
    return Indicator::Agent;
  if (row.shared_files != 0)
    return Indicator::SharedFiles;
  if (row.change_count != 0)
    return Indicator::Changes;
  return Indicator::None;
}

std::string changes_text(const WtRow& row, const i18n::Messages& t) {
  std::string delta = common::line_delta(row.added, row.removed);
  return delta.empty() ? t.common.file_count(row.changes) : delta;
}

std::string changes_tooltip(const WtRow& row, const i18n::Messages& t) {
  return t.common.uncommitted_summary(row.changes, row.untracked,
                                      common::line_delta(row.added, row.removed));
}

// The groups hold pointers into `rows`, which must outlive them without moving. The ai_temp test
// comes first, so a merged row of that kind still lands in g.ai_temp.
Groups group_rows(std::span<const WtRow> rows) {
  Groups g;
  for (const WtRow& row : rows) {
    if (row.ai_temp) {
      g.ai_temp.push_back(&row);
      g.ai_temp_current = g.ai_temp_current || row.current;
      g.ai_temp_attention =
          g.ai_temp_attention || row.phase == phase::kWaiting || row.phase == phase::kError;
    } else if (row.merged) {
      g.merged.push_back(&row);
    } else {
      g.ordinary.push_back(&row);
    }
  }
  return g;
}

bool nav_highlighted(uint8_t entry_tab, uint8_t active_tab) {
  return active_tab != kFile && nav_group(entry_tab) == nav_group(active_tab);
}

// Graph and diff are returned to; a last tab of snapshot leads to the graph instead.
uint8_t nav_target(uint8_t entry_tab, uint8_t last_repo_tab) {
  if (nav_group(entry_tab) != kGraph)
    return entry_tab;
  return last_repo_tab == kGraph || last_repo_tab == kDiff ? last_repo_tab : kGraph;
}

// The row is pinned only once its top has passed the list's top. The following edge then pushes it
// out: with the list at 100 and the next row at 120, 120 - 100 - 30 gives -10, while from 130 on
// the offset is 0.
std::optional<float> sticky_offset(std::optional<float> list_top, std::optional<float> row_top,
                                   std::optional<float> next_top,
                                   std::optional<float> previous_bottom) {
  if (!list_top || !row_top || *row_top >= *list_top)
    return std::nullopt;
  const std::optional<float> edge = next_top ? next_top : previous_bottom;
  if (!edge)
    return std::nullopt;
  return std::min(*edge - *list_top - kRowHeight, 0.0f);
}

std::optional<float> card_room(bool update_offered, bool privacy_pending, bool move_offered) {
  if (update_offered)
    return 148.0f;
  if (privacy_pending)
    return 204.0f;
  if (move_offered)
    return 176.0f;
  return std::nullopt;
}

std::string_view language_short_name(Lang lang) {
  switch (lang) {
  case Lang::Ja:
    return "日本語";
  case Lang::Zh:
    return "中文";
  default:
    return "EN";
  }
}

} // namespace kelmo::views::sidebar
