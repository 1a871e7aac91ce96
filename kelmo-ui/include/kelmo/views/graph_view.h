// The commit graph tab's pieces: what a row of the list shows (the filter context, the row item,
// the match rule, the branch-to-worktree map, the load-more rule), the lanes of one row as
// paths and quads, the names a reference chip shows and acts on, and the commit and reference
// menus. The tab itself is RootView::render_graph; the row elements are built here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/branch.h"
#include "kelmo_core/graph.h"
#include "kelmo_core/worktree.h"
#include "plume_component/menu/popup_menu.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/geometry.h"
#include "uifw/scene.h"

namespace kelmo::views::root {
class RootView;
}

namespace kelmo::views::graph_view {

using kelmo_core::graph::CommitNode;
using kelmo_core::graph::GraphEdge;
using kelmo_core::graph::GraphRow;
using kelmo_core::graph::RefKind;
using kelmo_core::graph::RefLabel;

// ---- What the list shows

// The time filter's window in seconds, by its one-byte choice (0 any time, 1 the last 24 hours,
// 2 seven days, 3 thirty days, 4 ninety days); none for "any time" and for values beyond 4.
std::optional<int64_t> time_window(uint8_t choice);

// The worktree that has each branch checked out, by branch name, from the worktrees in their
// order: a later worktree on the same branch wins.
std::map<std::string, std::string>
branch_worktrees(std::span<const kelmo_core::worktree::WorktreeInfo> worktrees);

// What decides a row's item besides its commit, taken once per frame.
struct FilterContext {
  std::string query;               // the search text, trimmed and lower-cased; empty: none
  std::string author;              // the author filter, trimmed and lower-cased
  std::optional<int64_t> window{}; // the time filter's window in seconds
  int64_t now = 0;                 // Unix seconds, 0 before the epoch
  std::string head;                // the current worktree's short head id; empty: none
  std::map<std::string, std::string> worktree_of{}; // branch -> worktree name
  std::set<std::string> merged{};                   // branches merged into the main branch
  bool show_tags = true;
  bool hide_merged = false;
  bool operator==(const FilterContext&) const = default;
};

// The author filter holds (empty, or in the lower-cased author) and the commit is in the time
// window (none, or not older than now − window).
bool passes(const CommitNode& commit, const FilterContext& ctx);
// The search is on, the commit passes the filters and the query is in its lower-cased subject,
// id, author or any label's name (every label, whatever the chips show).
bool matches(const CommitNode& commit, const FilterContext& ctx);

// One reference chip of a row: the label, the worktree that has the branch checked out (local
// branches only) and whether the branch is merged.
struct RowRef {
  RefLabel label;
  std::optional<std::string> worktree{};
  bool merged = false;
  bool operator==(const RowRef&) const = default;
};

// One row of the commit list; its index in the list is the commit's in the workspace's list.
struct GraphRowItem {
  std::vector<GraphEdge> edges{}; // empty when the layout has no row for the commit
  std::string short_id{};         // the first 7 characters of the id
  std::string id{};
  std::vector<RowRef> refs{}; // the labels the filters keep, in order
  std::string subject{};      // on one line: control characters shown as U+FFFD
  std::string author{};
  uint32_t lane = 0;  // 0 without a layout row
  uint32_t color = 0; // the colour lane; 0 without a layout row
  int64_t time = 0;
  bool is_head = false;
  bool matched = false;
  bool dimmed = false; // a filter is on and the commit fails it
  bool operator==(const GraphRowItem&) const = default;
};

// The item of `commit` with its layout row (null when there is none).
GraphRowItem row_item(const CommitNode& commit, const GraphRow* row, const FilterContext& ctx);

// What the commit list keeps between frames for one loaded graph and one filter context: the
// searched texts of every commit, lower-cased, in one buffer (built once per graph, once a
// search needs them), the row items built so far (only rows that were shown), the indices of the
// matching commits in ascending order and the widest layout row.
struct ListCache {
  std::optional<uint64_t> project{}; // the workspace the graph is of
  uint64_t version = 0;              // its graph version
  // Commit after commit: the subject, the id, the author and each label's name, each ended by a
  // NUL; commit i's fields start at starts[i] (one entry more: the end), its author at
  // authors[i]. A search is one pass over the buffer, the commit times beside.
  std::string text{};
  std::vector<size_t> starts{}, authors{};
  std::vector<int64_t> times{};
  FilterContext ctx{};
  std::map<size_t, std::shared_ptr<const GraphRowItem>> items{};
  std::vector<size_t> matches{};
  uint32_t widest = 0;
  bool built = false;

  // Brings the cache to `ctx` over the graph `version` of `project`: a change of either
  // forgets the items and finds the matches again (those `matches` gives); a change of graph
  // also the texts and the widest row.
  void refresh(uint64_t project, uint64_t version, std::span<const CommitNode> commits,
               std::span<const GraphRow> rows, const FilterContext& ctx);

  // The most row items kept after `trim`, and the fewest one call of it may free.
  static constexpr size_t kMaxItems = 1024;
  static constexpr size_t kTrimStep = 128;
  // Brings the kept items down towards kMaxItems, those farthest from rows [first, end) first,
  // freeing at most kTrimStep (or as many as the rows shown, when more) per call: a long
  // scroll keeps a few dozen screens' worth, and no one frame frees thousands of them.
  void trim(size_t first, size_t end);

private:
  void index(std::span<const CommitNode> commits);
  bool passes_at(size_t i, const FilterContext& ctx) const;
};

// The match `step` places (−1 back, +1 on) from `current` among `count` matches, wrapping
// around; `current` may be past the end of a list that shrank since (it counts modulo
// `count`). None without matches.
std::optional<size_t> step_match(uint64_t current, int step, size_t count);

// ---- The filter panel

// How many of the author, branch and time filters are on.
size_t active_filters(std::string_view author, size_t branches_chosen, uint8_t time_filter);

// The Branch drop-down's entries after "All branches": the names that hold `search` (trimmed,
// lower-cased) in their lower-cased form, in their order; all of them for an empty search.
std::vector<std::string> branch_options(std::span<const kelmo_core::branch::BranchInfo> branches,
                                        std::string_view search);

// Whether the list asks for more commits when it shows rows up to `end` (exclusive) of `rows`:
// more exist and the end comes within 30 rows of the last.
bool wants_more(bool has_more, size_t end, size_t rows);

// The lane column of every row, in px: 24 without lanes, else 16 per lane of the widest row (at
// most 14 lanes) plus 8.
float lane_area_width(uint32_t widest_lanes);

// ---- The lane painter

inline constexpr float kRowHeight = 30.0f;
inline constexpr float kLaneWidth = 16.0f;
inline constexpr uint32_t kMaxLane = 13; // a higher lane is drawn on this one

// The ten lane colours, 0xRRGGBB, chosen by colour lane modulo 10.
inline constexpr std::array<uint32_t, 10> kLanePalette = {0x2563eb, 0xdb2777, 0x16a34a, 0xea580c,
                                                          0x7c3aed, 0x0891b2, 0xdc2626, 0xca8a04,
                                                          0x4f46e5, 0x65a30d};
uifw::Hsla lane_colour(uint32_t colour_lane);

// What one row's canvas paints, in order: a 2 px piece per edge (a straight bar down a lane
// that stays, else a curve whose two controls sit at the middle height), the commit's 9 px dot,
// and on the HEAD commit a 4 px mark on it.
struct LaneStroke {
  std::optional<uifw::Path> path{}; // a curve, stroked; none for a bar
  uifw::Bounds<uifw::Pixels> bar{}; // a straight piece, filled, when there is no curve
  uint32_t colour_lane = 0;
};
struct LanePaint {
  std::vector<LaneStroke> strokes;
  uifw::Bounds<uifw::Pixels> node{};
  uint32_t node_colour_lane = 0;
  std::optional<uifw::Bounds<uifw::Pixels>> head_mark{};
};
// The lanes of a row whose canvas has its top-left corner at `origin`.
LanePaint lane_paint(std::span<const GraphEdge> edges, uint32_t lane, uint32_t colour_lane,
                     bool is_head, uifw::Point<uifw::Pixels> origin);

// The canvas of the lanes of `item`'s row, `width` wide and a row high; the HEAD mark in `ring`.
uifw::AnyElement graph_canvas(std::shared_ptr<const GraphRowItem> item, uifw::Hsla ring,
                              float width);

// ---- Reference chips

// The name a chip shows: a remote branch without its "origin/".
std::string display_name(const RefLabel& label);
// The name switching, pushing, merge requests and deletions act on: a remote branch's name after
// its first "/".
std::string target_name(const RefLabel& label);

// ---- Menus

// The menu of a reference chip in the commit drawer, each item dispatching "kelmo::RefMenu" with
// `worktree`: a local branch's switch, push, merge request, merge, rebase and deletions; a
// remote branch's; a tag's push and deletions; nothing for an agent checkpoint.
plume_component::menu::popup_menu::PopupMenu
ref_menu(plume_component::menu::popup_menu::PopupMenu menu, const RefLabel& label, size_t worktree,
         uifw::Window& window, uifw::Context<plume_component::menu::popup_menu::PopupMenu>& cx);

// The menu of a commit row: copy the id, a branch or tag here, cherry-pick, revert, rebase, the
// three resets, each dispatching "kelmo::CommitMenu" with `id` and `worktree`; then, when the
// commit has labels, a submenu per label with its reference operations.
plume_component::menu::popup_menu::PopupMenu
commit_menu(plume_component::menu::popup_menu::PopupMenu menu, const std::string& id,
            const std::vector<RowRef>& refs, size_t worktree, uifw::Window& window,
            uifw::Context<plume_component::menu::popup_menu::PopupMenu>& cx);

// The commit menu of the row under the pointer, found among the rows `shown` where the last frame
// drew them ("graph-row", index); no entries (no menu) where no row is. The list has one menu for
// all its rows: one for each row cost every frame an element, its state, a hitbox and a listener.
plume_component::menu::popup_menu::PopupMenu
row_menu_at_pointer(plume_component::menu::popup_menu::PopupMenu menu, uifw::ItemRange shown,
                    const ListCache& rows, size_t worktree, uifw::Window& window,
                    uifw::Context<plume_component::menu::popup_menu::PopupMenu>& cx);

// ---- Row elements

// The colours and sizes every row of one frame shares.
struct RowLook {
  uifw::Hsla ring, subject, secondary, badge_text, badge_background, chip_background,
      hover_background, separator, match_background, expanded_background;
  float lane_width = 24.0f;
  size_t worktree = 0;
  std::string mono_font{};
};

// A reference chip: its icon, name, origin cloud, "Merged" and worktree marks, in the lane
// colour (a checkpoint's violet). `compact` is the row's form, at most 150 px wide (230 with a
// worktree); `detailed` the drawer's, with the reference menu on a right click. A double click on
// a branch switches to it; a click on a branch goes no further.
uifw::AnyElement ref_chip(const RowRef& ref, uifw::Hsla lane, uifw::Hsla chip_background,
                          bool compact, bool detailed, size_t worktree,
                          uifw::WeakEntity<root::RootView> root);

// The 30 px row ("graph-row", index) of one commit: lanes, the HEAD badge, the first chip and
// "+N" for the others, the subject ("graph-msg", index) with its tooltip when longer than 48
// characters, the time, "@author" and the short id; a click expands the commit (the list's
// right-click menu is the commit's, row_menu_at_pointer).
// The item is shared with the row's canvas, not copied for every frame.
uifw::AnyElement graph_row(std::shared_ptr<const GraphRowItem> item, size_t index, bool expanded,
                           const RowLook& look, uifw::WeakEntity<root::RootView> root);

// ---- Stash rows

// The colours a stash row takes from the drawer.
struct StashLook {
  uifw::Hsla text, date, separator, button_hover, row_hover, apply;
};

// One stash of the stash drawer: its subject, then its date and the buttons "stash-apply-{ref}"
// (runs at once), "stash-pop-{ref}" (at once) and "stash-drop-{ref}" (asks first), each a git
// operation on `reference` in worktree `worktree`.
uifw::AnyElement stash_row(const std::string& reference, const std::string& subject,
                           const std::string& date, size_t worktree, const StashLook& look,
                           uifw::WeakEntity<root::RootView> root);

} // namespace kelmo::views::graph_view
