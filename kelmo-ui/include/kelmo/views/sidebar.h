// The sidebar's rules, apart from its drawing (the RootView methods render_sidebar, project_row,
// wt_row and the rename): the record of one worktree row and how it is built, which status a
// row shows, how rows fall into the ordinary list and the merged and agents' groups, which
// navigation entry is highlighted, where the sticky project header sits, and the language's
// own short name in the footer. Everything here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo_core/mr.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/interactive.h"

namespace kelmo::views::sidebar {

// Agent phases as the rows combine them; kNone for no agent and no tab.
namespace phase {
inline constexpr uint8_t kIdle = 0, kWorking = 1, kTool = 2, kWaiting = 3, kError = 4, kNone = 255;
// Working, running a tool, waiting or failed: the agent needs to be looked at.
inline bool busy(uint8_t p) {
  return p >= kWorking && p <= kError;
}
} // namespace phase

// One worktree row of the sidebar, built fresh every frame.
struct WtRow {
  std::string name{};
  std::string branch{};
  std::optional<kelmo_core::mr::MrInfo> mr{}; // none for the main worktree
  size_t index = 0;                           // into the workspace's worktrees
  size_t shared_files = 0;                    // files other worktrees change too
  uint32_t change_count = 0;                  // changed paths
  uint32_t added = 0, removed = 0;            // uncommitted lines
  uint32_t untracked = 0;                     // untracked files
  uint32_t changes = 0;                       // max(change_count, changed files of the lines)
  bool ai_temp = false;                       // lies in an agent's temporary worktree folder
  bool current = false;
  bool terminal_running = false; // an agent tab of the worktree still runs
  bool merged = false;           // finished: merged and nothing runs in it
  bool main = false;
  uint8_t phase = phase::kNone;
};

// One open project as its row shows it.
struct ProjectEntry {
  size_t index = 0;         // into the open projects
  std::string name{};       // the custom name, else the folder's
  bool custom_name = false; // the user gave it a name
  bool attention = false;   // an agent of one of its worktrees waits or failed
};

// The phase a row shows: a live agent that is busy wins over the tabs; an idle or absent agent
// defers to the tabs' phase when there is one.
uint8_t combined_phase(uint8_t agent_phase, uint8_t terminal_phase);

// What decides whether a worktree counts as merged, beside its row.
struct MergeFacts {
  bool main = false;
  bool detached = false;
  bool current = false;
  bool branch_merged = false; // listed among the branches merged into the main one
  bool mr_merged = false;     // its merge request is merged
  uint8_t phase = phase::kNone;
  bool terminal_running = false;
};
// A linked, attached, non-current worktree whose branch or request is merged and in which no
// agent or tab runs.
bool is_merged(const MergeFacts& facts);

// The status a row's first line shows beside the name: the first that applies.
enum class Indicator : uint8_t { Agent, SharedFiles, Changes, None };
Indicator indicator_of(const WtRow& row);
// The changes indicator's text: the line delta, else the file count ("{} files").
std::string changes_text(const WtRow& row, const i18n::Messages& t);
// Its tooltip: "{} uncommitted files", the new files, then the line delta when there is one.
std::string changes_tooltip(const WtRow& row, const i18n::Messages& t);

// The rows split as the sidebar shows them, each in list order.
struct Groups {
  std::vector<const WtRow*> ordinary{}; // neither agents' temporary nor merged
  std::vector<const WtRow*> merged{};   // merged, outside the agents' folder
  std::vector<const WtRow*> ai_temp{};  // in the agents' folder, merged or not
  bool ai_temp_current = false;         // the current worktree is among `ai_temp`
  bool ai_temp_attention = false;       // an agent of `ai_temp` waits or failed
};
Groups group_rows(std::span<const WtRow> rows);

// Whether the navigation entry of `entry_tab` is highlighted while `active_tab` shows: the
// graph, diff and snapshot tabs count as one, and nothing is highlighted on the file tab.
bool nav_highlighted(uint8_t entry_tab, uint8_t active_tab);
// The tab an entry's click shows: for the repository entry the last repository tab shown when
// that is the graph or the diff, else the graph; another entry its own tab.
uint8_t nav_target(uint8_t entry_tab, uint8_t last_repo_tab);

// Where the sticky copy of the active project's row sits, as an offset from the list's top
// (0 or less), from last frame's edges: none while the row itself is not above the list's top.
// The copy is pushed up by the next item (its top, else the bottom of the item before it).
std::optional<float> sticky_offset(std::optional<float> list_top, std::optional<float> row_top,
                                   std::optional<float> next_top,
                                   std::optional<float> previous_bottom);

// The bottom padding the project list keeps free for the card laid over its end, in px: for an
// update on offer whose card is not dismissed, else a pending usage-statistics notice, else a
// move offer; none without a card (the list's own padding).
std::optional<float> card_room(bool update_offered, bool privacy_pending, bool move_offered);

// "EN", "日本語" or "中文": each language by its own name.
std::string_view language_short_name(Lang lang);

// ---- Drawing

struct GroupColours {
  uifw::Hsla text, hover, dot;
};
// A collapsible header of a worktree group: a chevron (down while `expanded`), the label cut
// to one line, and the attention dot while collapsed; a click runs `toggle`.
uifw::AnyElement group_header(uifw::ElementId id, std::string label, bool expanded, bool attention,
                              const GroupColours& colours,
                              uifw::Interactivity::Handler<uifw::ClickEvent> toggle);

} // namespace kelmo::views::sidebar
