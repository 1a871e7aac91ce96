// RootView: the state of one main window. It holds the open projects (one WorkspaceState
// each, exactly one active), the window's network and history models, its text fields and
// every flag, slide, overlay and cache the window's views read and write. The views are
// methods of this record; this module builds it, keeps the open projects and remembers them
// in the preference "open_projects".
//
// Threads: everything runs on the UI thread. Background work it starts (the ledger
// registration of a new project) holds only a weak handle of the view and is dropped when the
// view is gone.
//
// Other names of members, as some views call them:
//   workspaces, active_ws, workspace   projects.projects, projects.active_project, projects.ws
//   network_state                      projects.network
//   active_tab                         tabs.tab
//   root_focus, git_confirm_focus      focus, confirm_focus
//   sidebar_slide, files_panel_slide   panels.sidebar, panels.files_panel
//   show_remote_branches               overlays.branch_list_remote
//   history_modal_open                 overlays.history_open
//   history_selected                   overlays.history_sel
//   quick_open_visible                 overlays.quick_open_open
//   quick_open_selected                overlays.quick_open_sel
//   global_find_open                   overlays.find_open
//   global_find_input                  fields.find_input
//   global_find_files_input            fields.find_files_input
//   find_generation, find_result, …    find.generation, find.result, … (find_case, find_word,
//                                      find_changed_only: find.case_sensitive, whole_word,
//                                      changed_only; find_git_marks: find.file_status)
//   pending_goto_line, file_goto_line  file_tab.goto_line
//   net_composer_input                 fields.composer_input
//   graph_author_input                 fields.author_input
//   commit_message_input               fields.commit_input
//   diff_pick_side                     repo.diff_picker_step
//   diff_tree_view, diff_tree_collapsed repo.diff_tree, repo.diff_tree_folded
//   drawer_progress, drawer_target, drawer_animating   panels.commit_drawer
//   stash_drawer_progress/target/animating             panels.stash_drawer
//   line_vs_cache, line_vs_pending, upstream_rewritten  repo.upstream_checks,
//                                      repo.upstream_pending, repo.rewritten
//   overlap_open, overlap_reveal       repo.overlap_open, repo.overlap_reveal
//   net_zoom, net_zoom_now             panels.zoom_request, panels.zoom
//   net_viewport, net_drag, net_scroll agents.board_bounds, agents.board_drag, scrolls.board
//   net_expanded                       agents.board_marks
//   net_selected, project_map_open     agents.inbox_sel, agents.map_open
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo/open_projects.h"
#include "kelmo/state/history.h"
#include "kelmo/state/network.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/agent_watch.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/compare_view.h"
#include "kelmo/views/diff_view.h"
#include "kelmo/views/file.h"
#include "kelmo/views/find.h"
#include "kelmo/views/network/board.h"
#include "kelmo/views/network/inbox.h"
#include "kelmo/views/network/navigation.h"
#include "kelmo/views/quick_open.h"
#include "kelmo/views/sidebar.h"
#include "kelmo/views/slide.h"
#include "kelmo/views/start_page.h"
#include "kelmo/views/status_bar.h"
#include "kelmo_core/branch.h"
#include "kelmo_core/git_op.h"
#include "kelmo_core/paths.h"
#include "plume_base/input/state.h"
#include "plume_term/terminal_view.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/elements/list.h"
#include "uifw/elements/uniform_list.h"
#include "uifw/executor.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/scroll_handle.h"
#include "uifw/window.h"

namespace uifw {
class Div;
}

namespace kelmo::views::graph_view {
struct FilterContext;
struct ListCache;
} // namespace kelmo::views::graph_view

namespace kelmo::views::chat {
struct ListRows;
} // namespace kelmo::views::chat

namespace kelmo::views::root {

using kelmo_core::GitOp;
using state::history::HistoryState;
using state::network::NetworkState;
using state::workspace::WorkspaceState;
using views::slide::Slide;

template <class M> using Field = uifw::Entity<plume_base::input::state::InputBaseState<M>>;
using LineField = Field<plume_base::input::mode::InputMode>;
using AreaField = Field<plume_base::input::mode::TextareaMode>;
using EditorField = Field<plume_base::input::mode::EditorMode>;

// The view of the main area, one byte.
using ActiveTab = uint8_t;
namespace tab {
inline constexpr ActiveTab kGraph = 1;
inline constexpr ActiveTab kDiff = 2;
inline constexpr ActiveTab kSnapshot = 3;
inline constexpr ActiveTab kAi = 4;
inline constexpr ActiveTab kNetwork = 5;
inline constexpr ActiveTab kFile = 6;
inline constexpr ActiveTab kNone = 255; // no repository tab shown yet

// The tab of a view key ("graph", "diff", "file", "network" or "inbox", "ai", "overview",
// "snapshot" or "timeline"; exact), as `--tab` and the preference "last_tab" name it.
std::optional<ActiveTab> from_key(std::string_view key);
// The key "last_tab" stores for a tab; none for the file tab.
std::optional<std::string_view> key_of(ActiveTab tab);
} // namespace tab

// One entry of the back and forward history.
struct NavPoint {
  std::filesystem::path root{};
  size_t worktree = 0;
  ActiveTab tab = tab::kAi;
};

// The open git prompt: its worktree, the operation and the operation's context text.
struct GitPrompt {
  size_t worktree = 0;
  GitOp op{};
  std::optional<std::string> target{};
};

// A git operation parked until the user confirms it.
struct GitConfirm {
  std::string text{};
  size_t worktree = 0;
  GitOp op{};
  std::optional<std::string> second{};
};

// The git prompt's branch list as last built: which project's branch list it was built from
// (the project and the list's version), the names lower-cased, and the rows that the filter and
// the remote flag kept. Each part is rebuilt only when what it was built from changed.
struct BranchRows {
  // The rows one filter kept (indexes into the branch list, in its order).
  struct Filtered {
    std::string filter{}; // lower-cased
    std::shared_ptr<const std::vector<size_t>> kept{};
  };
  std::optional<uifw::EntityId> project{};
  uint64_t version = 0; // the project's `branches_version`
  std::vector<std::string> lowered{};
  bool with_remote = false;
  // The filters typed one after another, each holding the one before it, the last one shown:
  // erasing what was typed returns to an earlier filter's rows without searching again.
  std::vector<Filtered> filtered{};
};

// How many of each worktree's files other worktrees change too, condensed from a project's
// overlap report and kept until the report changes: a report of many worktrees sharing a file
// is costly to condense, and the sidebar reads it on every frame.
struct SharedFileCounts {
  std::optional<uifw::EntityId> project{};
  uint64_t version = 0;
  std::unordered_map<std::string, size_t> by_name{};
};

// Position, target and running flag of a drawer.
struct Drawer {
  float progress = 0.0f;
  float target = 0.0f;
  bool running = false;
};

// A staggered reveal: the progress cell its rows read, its value and target, shown and running.
// The value unfolds the content; the rows fade in by the cell, which follows the same target
// (a fresh reveal shown at once restarts only the cell). `height` is the content's last
// measured height.
struct ListReveal {
  std::shared_ptr<float> cell = std::make_shared<float>(0.0f);
  float value = 0.0f;
  float target = 0.0f;
  bool shown = false;
  bool running = false;
  std::shared_ptr<float> height = std::make_shared<float>(0.0f);
};

// Bounds measured by an element at its last paint, shared with it.
using BoundsCell = std::shared_ptr<std::optional<uifw::Bounds<uifw::Pixels>>>;

// The open projects and the models the window shares between them.
struct Projects {
  std::vector<uifw::Entity<WorkspaceState>> projects{}; // in sidebar order
  size_t active_project = 0;
  // The active project's state; the last closed one while the list is empty, a state of no
  // repository when none was ever open.
  std::optional<uifw::Entity<WorkspaceState>> ws{};
  uifw::Subscription ws_observation{}; // observes `ws`
  std::optional<uifw::Entity<NetworkState>> network{};
  std::optional<uifw::Entity<HistoryState>> history{};
  std::vector<std::filesystem::path> history_roots{}; // last handed to `history`
};

// The window's text fields, with the language their placeholders were set in.
struct Fields {
  std::optional<LineField> composer_input, quick_open_input;
  std::optional<EditorField> file_editor;
  std::optional<LineField> find_input, find_files_input, branch_search_input, file_filter_input,
      history_search_input, git_prompt_input, graph_search_input, author_input;
  // The compare tab's branch search (the pair picker's second step) and its file filter.
  std::optional<LineField> diff_branch_input, diff_filter_input;
  std::optional<AreaField> commit_input;
  Lang placeholder_lang = Lang::En;
};

// The main area, its tabs and the navigation history.
struct Tabs {
  ActiveTab tab = tab::kAi;
  ActiveTab file_return_tab = 0;
  ActiveTab last_repo_tab = tab::kNone;
  bool graph_scroll_to_head = false; // the graph list is to show HEAD once it is listed
  std::optional<NavPoint> nav_current{};
  std::vector<NavPoint> nav_back{}, nav_forward{};
  bool focus_terminal = false;
  std::optional<std::filesystem::path> turn_wt{}, changes_wt{};
  uint64_t turn_detail_pos = 0;
  uint16_t turn_detail_sub = 0;
};

// Sliding panels, drawers and the network board's zoom.
struct Panels {
  Slide sidebar{1.0f, 1.0f, true, false};
  Slide files_panel{1.0f, 1.0f, true, false};
  Slide file_side_panel{};
  Slide turn_list{1.0f, 1.0f, true, false};
  Slide turn_side_panel{}; // the turn detail's reply box unfolding
  // The natural height of the turn detail's reply text as its last paint measured it.
  std::shared_ptr<float> turn_reply_height = std::make_shared<float>(0.0f);
  bool right_tab_changes = false;
  bool turns_collapsed = false;
  bool layout_hint_pending = false;
  float zoom = 1.0f;
  std::optional<float> zoom_request{};
  std::optional<size_t> expanded_commit{};
  // The id of the expanded commit: a reload that moves it to another index takes the drawer
  // along, one that drops it closes the drawer.
  std::string expanded_id{};
  Drawer commit_drawer{};
  bool stash_drawer_open = false;
  Drawer stash_drawer{};
  // Staggered reveals of the sidebar's lists (the active project's section, the merged group,
  // the agents' group) and the network board; the first starts shown.
  std::array<ListReveal, 4> list_reveals{
      ListReveal{
          .cell = std::make_shared<float>(1.0f), .value = 1.0f, .target = 1.0f, .shown = true},
      ListReveal{}, ListReveal{}, ListReveal{}};
  // Progress cells shared with the elements that draw them.
  std::array<std::shared_ptr<float>, 3> anim_cells{
      std::make_shared<float>(0.0f), std::make_shared<float>(0.0f), std::make_shared<float>(0.0f)};
  std::shared_ptr<bool> drag_armed = std::make_shared<bool>(false); // the window drag regions'
  // Heights the right panel's changes tab measured at its last paint: the tab's body and the
  // changes list in it; 0 before the first.
  std::shared_ptr<float> panel_height = std::make_shared<float>(0.0f);
  std::shared_ptr<float> changes_height = std::make_shared<float>(0.0f);

  // The panels as the preferences "files_panel_open", "turns_collapsed", "right_tab",
  // "layout_d_hint" and "last_tab" leave them; a value of the wrong type counts as absent.
  static Panels from_preferences();
};

// The open inline rename of a project's name: its own field, the project's index and the
// subscription to the field's events.
struct ProjectRename {
  LineField field;
  size_t index = 0;
  uifw::Subscription subscription{};
};

// Overlays, prompts and menus.
struct Overlays {
  std::optional<GitPrompt> git_prompt{};
  std::optional<GitConfirm> git_confirm{};
  bool branch_list_remote = false;
  bool clone_prompt_open = false;
  std::optional<std::string> busy{};
  bool open_menu_open = false;
  std::optional<size_t> elsewhere_menu{};
  bool quick_open_open = false;
  size_t quick_open_sel = 0;
  quick_open::Ranking quick_open_ranking{}; // the hits of the field's text, kept between frames
  bool find_open = false;
  bool history_open = false;
  std::optional<std::string> history_sel{};
  std::shared_ptr<chat::ListRows> history_list{}; // the modal's rows, kept between frames
  std::optional<std::string> pending_resume{};
  std::optional<size_t> agent_picker{};
  BoundsCell picker_anchor = std::make_shared<std::optional<uifw::Bounds<uifw::Pixels>>>();
  std::optional<ProjectRename> project_rename{};
};

using ai_terminal::AiTerminal;
using ai_terminal::WtTerminals;

// The agent watch's marks, the inbox and the network board.
struct Agents {
  // The agent tabs of every worktree that had one, by its folder (compared by components).
  std::map<std::filesystem::path, WtTerminals, kelmo_core::paths::Less> terminals{};
  // The agent watch (agent_watch.h): the last scan applied, replaced whole by each; when a
  // waiting notification last went out per worktree; whether a scan was applied yet (before
  // that nothing is notified and `net_agent` reads the network state's phases).
  agent_watch::WatchedMap watched{};
  agent_watch::Finder watch_finder{}; // looks worktrees up in `watched`, forgotten with its keys
  agent_watch::NotifiedAt notified_at{};
  bool watch_primed = false;
  std::map<std::string, uifw::Instant> seen_marks{}; // per agent tab, last marked seen
  // The display-only terminal replaying the open conversation, and the session it shows.
  std::optional<std::string> replay_session{};
  std::optional<uifw::Entity<plume_term::terminal_view::TerminalView>> replay_view{};
  bool replay_filling = false;             // its text is still being rendered or fed
  uifw::Subscription replay_observation{}; // re-renders the window on the terminal's changes
  // A worktree a navigation asked for, made current once the active project lists it.
  std::optional<std::filesystem::path> pending_worktree{};
  // The composer's worktree, and the hint shown after an empty submit.
  std::optional<std::filesystem::path> composer_target{};
  std::optional<std::string> composer_hint{};
  std::optional<std::string> net_choice{};
  // The inbox: the selected row's key, the answer shown open (its link id), and the rows drawn
  // last, which the keys act on.
  std::optional<std::string> inbox_sel{};
  std::optional<int64_t> net_open_answer{};
  std::vector<network::NetRow> net_rows{};
  // The column's pieces as a list that builds only those in view (headers, rows, the empty
  // state, the map toggle); the height they took last frame, once all of them were built (the
  // inbox under the open map takes that height, at most half the tab); whether the next frame
  // scrolls the selected row into view (after a key moved the selection).
  uifw::ListState inbox_list{0, uifw::ListAlignment::Top, uifw::px(200)};
  std::shared_ptr<std::optional<float>> inbox_height = std::make_shared<std::optional<float>>();
  bool inbox_reveal = false;
  // The keys of the inbox items the user dismissed while the window lives; never saved.
  std::set<std::string> net_dismissed{};
  std::set<std::filesystem::path> board_marks{};
  BoundsCell board_bounds = std::make_shared<std::optional<uifw::Bounds<uifw::Pixels>>>();
  network::Pan board_drag{};
  bool map_open = false; // the project map above the inbox; never saved
};

// Toggles of the graph view, in their order.
struct GraphFlags {
  bool filter_open = false;
  bool branch_dd_open = false;
  uint8_t time_filter = 0;
  bool show_tags = true;
  bool hide_merged = false;
  bool drawer_file_tree = false;
  bool time_dd_open = false;
  bool drawer_message_open = false;
};

// The scrolled lists of the window.
struct Scrolls {
  uifw::UniformListScrollHandle file_tree, file_tab, history_rows, turn_list, graph_rows,
      changed_files, diff_rows, branch_list, changes_files, graph_branch_opts, stash_rows,
      drawer_files, extra[3];
  uifw::ScrollHandle sidebar, board, diff_tab;
  // The changed-file column "diff-files", the picker's branches and its worktrees.
  uifw::UniformListScrollHandle diff_files, diff_branches;
  uifw::UniformListScrollHandle quick_open; // the quick-open list, which follows its selection
  uifw::ScrollHandle diff_picker;
  // The project list's vertical offset when it was last painted: the sticky header reads that
  // frame's bounds, stale once the list has scrolled since.
  std::shared_ptr<float> sidebar_painted = std::make_shared<float>(0.0f);
};

// State of the repository views kept across frames.
struct RepoViews {
  bool file_dirty = false;
  std::optional<std::string> editor_path{};
  std::optional<std::string> revealed_file{}; // the open file the file tree last scrolled to
  std::set<std::string> diff_collapsed{}, diff_collapsed_other{}, diff_tree_folded{};
  std::set<std::string> diff_expanded{}; // files the diff pane shows whole
  // The diff pane's selection, in the rows last built (`diff_lines_cache`) for any view.
  std::optional<diff_view::SelPos> diff_sel_anchor{}, diff_sel_head{};
  std::optional<diff_view::DiffLinesCache> diff_lines_cache{};
  bool diff_tree = true;
  uint8_t diff_picker_step = diff_view::kPickClosed; // the side the pair picker chooses
  std::optional<size_t> diff_pick_worktree{};        // the worktree of its second step
  diff_view::BranchFilter diff_branch_filter{};
  // The start page's comparison with the default branch by worktree folder, the folders whose
  // comparison is being computed, and whether each folder's history was found rewritten.
  std::map<std::filesystem::path, start_page::VsEntry> upstream_checks{};
  std::set<std::filesystem::path> upstream_pending{};
  std::map<std::filesystem::path, bool> rewritten{};
  GraphFlags graph_flags{};
  uint64_t graph_match = 0;
  // What the commit list kept from its last frame (made by its first).
  std::shared_ptr<graph_view::ListCache> graph_list{};
  // Where the filter panel's Branch and Time drop-downs were drawn, for their lists.
  BoundsCell graph_branch_anchor = std::make_shared<std::optional<uifw::Bounds<uifw::Pixels>>>();
  BoundsCell graph_time_anchor = std::make_shared<std::optional<uifw::Bounds<uifw::Pixels>>>();
  // The sidebar's selection (first) and the graph drawer's; the first is reset whenever the
  // active project changes, as is the second of the per-project selections.
  std::optional<size_t> subview_opts[5]{};
  // Folded groups and small toggles of the sidebar, the overview and the turn list;
  // `team_confirm`: the team section's confirmation of turning sharing on is open.
  bool project_collapsed = false, ai_temp_expanded = false, merged_expanded = false,
       sidebar_toggle = false, team_confirm = false, turn_list_toggle = false,
       overlap_open = false, overview_toggle = false;
  uint8_t view_byte = 0;
  // The start page's banner of shared files unfolding as `overlap_open` says.
  ListReveal overlap_reveal{};
};

// Where a past conversation continues: a worktree index of the active project, or the reason
// it cannot continue here.
struct ResumeTarget {
  std::optional<size_t> worktree{};
  std::string reason{};
  bool operator==(const ResumeTarget&) const = default;
};

// A recently opened repository as the welcome page and the open menu list it: the name it is
// shown by, its whole path as text (invalid UTF-8 replaced) and the path it opens.
struct RecentEntry {
  std::string name;
  std::string path_text;
  std::filesystem::path path;
};

// A folder's last component as text (invalid UTF-8 replaced); the whole path for a root.
std::string display_name(const std::filesystem::path& path);
// The welcome page's list: the 8 newest recent repositories.
std::vector<RecentEntry> welcome_recent();

class RootView {
public:
  // Builds the window's state in `window` (its focus goes to the root at once): the history
  // model, the text fields, the projects (`initial` alone and active, fetched at once; none
  // gives an empty list and a state of no repository), the network model and the panels from
  // the preferences. The first tab is the agent tab.
  RootView(std::optional<uifw::Entity<WorkspaceState>> initial, uifw::Window& window,
           uifw::Context<RootView>& cx);

  // The window showing the view: the one it was made in, then the one it is shown in again.
  std::optional<uifw::WindowHandle> window;
  Projects projects;
  Fields fields;
  uifw::FocusHandle focus, confirm_focus, picker_focus, inbox_focus, diff_focus;
  Tabs tabs;
  Panels panels;
  Overlays overlays;
  Agents agents;
  RepoViews repo;
  Scrolls scrolls;
  file::FileTab file_tab; // the file tab's document, note, writes and tree rows
  find::FindState find;   // find in files

  // ---- Open projects

  // Opens the project of the repository holding `path` (a linked worktree opens its main
  // repository) or focuses it when open already; a folder in no repository gives the warning
  // notification "Not a Git repository" with the path and changes nothing.
  void open_workspace(const std::filesystem::path& path, uifw::Window& window,
                      uifw::Context<RootView>& cx);
  // Makes the project at `index` active; nothing for the active index or one out of range.
  void switch_ws(size_t index, uifw::Context<RootView>& cx);
  // Closes the project at `index`; the active one stays active where it can, else the one
  // before it. Nothing for an index out of range.
  void close_ws(size_t index, uifw::Context<RootView>& cx);
  // After a change of the active project: saves the list, tells each project whether it is
  // active (a project just made active fetches), moves the observation to the active one and
  // brings the history model to its worktrees.
  void sync_active_ws(uifw::Context<RootView>& cx);
  // Stores the open projects with their current worktrees and the active index.
  void save_open_projects(uifw::Context<RootView>& cx);
  // The entries `save_open_projects` stores: each project's root and current worktree (the
  // remembered one while its worktree list has not loaded).
  std::vector<open_projects::Entry> open_project_snapshot(const uifw::App& cx) const;
  // Observer of the active project.
  void on_workspace_changed(const uifw::Entity<WorkspaceState>& ws, uifw::Context<RootView>& cx);

  // ---- History roots

  // The folders of the active project's worktrees, in its order.
  std::vector<std::filesystem::path> history_roots_now(const uifw::App& cx) const;
  // Hands the active project's worktree folders to the history model when they differ from
  // those it was last given and are not empty.
  void sync_history_roots(uifw::Context<RootView>& cx);

  // ---- Past conversations (the history modal)

  // The live agent sessions of the active project that run in none of `open_here` (the
  // sessions of this window's agent tabs); the modal marks them as running elsewhere.
  std::set<std::string> live_sessions(const std::set<std::string>& open_here,
                                      const uifw::App& cx) const;
  // The index of the active project's worktree a session last working in `folder` resumes
  // in: the innermost worktree holding the folder (the later one of two as deep); none when
  // no worktree holds it. Both sides are compared as canonical paths where they resolve.
  std::optional<size_t> worktree_holding(const std::filesystem::path& folder,
                                         const uifw::App& cx) const;
  // Where the open conversation would continue: a worktree index of the active project, or
  // why it cannot continue here (the empty text when no conversation is open).
  ResumeTarget resume_target(const uifw::App& cx) const;
  // The session ids of the active project's agents whose tab is one of this window's.
  std::set<std::string> open_session_ids(const uifw::App& cx) const;
  // Where `session` runs in this window: its worktree's folder and tab index; none when no
  // tab here runs it.
  std::optional<std::pair<std::filesystem::path, size_t>> session_tab(const std::string& session,
                                                                      const uifw::App& cx) const;
  // The ids the modal lists, in its order (`chat::visible_ids` of the history).
  std::vector<std::string> history_rows(const uifw::App& cx) const;

  // Opens the modal on the agent tab (nothing elsewhere or when open): the history is read
  // again, the newest conversation not running is highlighted, the search field focused.
  void open_history_modal(uifw::Window& window, uifw::Context<RootView>& cx);
  // Closes the modal; the terminal takes the focus back.
  void close_history_modal(uifw::Context<RootView>& cx);
  // Moves the highlight `step` rows, stopping at the ends; with nothing highlighted the first
  // row. Nothing without rows.
  void history_move(int step, uifw::Context<RootView>& cx);
  // Highlights `id` and scrolls its row into view; the transcript is not read.
  void history_select(const std::string& id, uifw::Context<RootView>& cx);
  // Shows the conversation of `summary` (none: closes the one shown), marking the search query
  // in it with `highlight`; any replay is dropped.
  void select_history(std::optional<kelmo_core::claude_sessions::SessionSummary> summary,
                      bool highlight, uifw::Context<RootView>& cx);
  // Confirms the highlighted conversation: it is shown and the modal closes; unless
  // `view_only`, or its agent runs in another process, it then continues here once loaded.
  void history_confirm(bool view_only, uifw::Window& window, uifw::Context<RootView>& cx);
  // Continues the open conversation where `resume_target` says: in the tab that already runs
  // it, else in a new agent tab of that worktree resuming it. Nothing with a reason.
  void continue_history(uifw::Window& window, uifw::Context<RootView>& cx);
  // Continues the conversation waiting for its transcript once that has loaded; drops the wait
  // when another conversation was opened.
  void resume_if_loaded(uifw::Window& window, uifw::Context<RootView>& cx);
  // While the modal is open and its highlight is not among the rows: highlights the first row
  // whose agent is not running, else the first row.
  void history_autoselect(uifw::Context<RootView>& cx);
  // The open modal over the whole window (`chat::render_history_modal` over this window's
  // rows: the current branch, the sessions running here and elsewhere, the selection).
  uifw::AnyElement render_history_modal(uifw::Window& window, uifw::Context<RootView>& cx);
  // Reads the history of the active project's worktrees again (nothing without worktrees).
  void refresh_history(uifw::Context<RootView>& cx);
  void refresh_history_with(std::vector<std::filesystem::path> roots, uifw::Context<RootView>& cx);

  // ---- Tabs

  // Shows `tab` in the main area (0 is the agent tab): the file tab remembers where to return,
  // another tab is stored as "last_tab"; the network model runs only while its tab shows, the
  // diff tab computes the default comparison, the timeline follows the tab.
  void set_tab(ActiveTab tab, uifw::Context<RootView>& cx);

  // ---- Back and forward

  // Goes to the newest place of the back stack (`back`) or the forward stack: its project,
  // its worktree when that still exists, its tab; the place left goes onto the other stack.
  // Places in projects closed since are dropped on the way.
  void nav_go(bool back, uifw::Context<RootView>& cx);

  // ---- Panels

  // Names the slide of one panel.
  using SlideCell = Slide& (*)(RootView&);
  // Slides the panel of `cell` open or shut: every 16 ms it covers 22 % of what is left and
  // lands on its target once within 0.004 of it. A slide under way only takes the new target.
  void slide_to(SlideCell cell, bool open, uifw::Context<RootView>& cx);
  // The same for a reveal: its value and its rows' cell move to the target together.
  using RevealCell = ListReveal& (*)(RootView&);
  void slide_to(RevealCell cell, bool open, uifw::Context<RootView>& cx);
  // The motions of the commit drawer and the stash drawer towards their targets, with the
  // same steps (at once with reduced motion); started only by code that has just set the
  // drawer's running flag. The commit drawer, once closed, drops its commit and its files.
  void start_drawer_anim(uifw::Context<RootView>& cx);
  void start_stash_anim(uifw::Context<RootView>& cx);
  void run_drawer(bool commit, uifw::Context<RootView>& cx);
  bool step_drawer(bool commit, uifw::Context<RootView>& cx);
  // Shows the changes list (`changes`) or the file list in the right-hand panel, opening the
  // panel when it is closed; remembered as "right_tab".
  void show_right_tab(bool changes, uifw::Context<RootView>& cx);
  // Slides the right-hand panel open or shut; remembered as "files_panel_open".
  void set_files_panel(bool open, uifw::Context<RootView>& cx);
  // Tells the active project whether its turn timeline is on screen: on the snapshot tab, and
  // on the agent and file tabs while the right-hand panel is open on the changes list.
  void sync_timeline(uifw::Context<RootView>& cx);

  // ---- The agent tab's detail views
  //
  // The agent tab's main area shows, instead of the conversation, the uncommitted changes or
  // one agent turn of a worktree; both are tied to the worktree's folder, so another worktree
  // shows neither and coming back shows them again. Opening one closes the other.

  // Shows the current worktree's uncommitted changes (bringing `file` into view) on the agent
  // tab.
  void open_changes(std::optional<std::string> file, uifw::Context<RootView>& cx);
  // Shows the selected agent turn of the current worktree on the agent tab; the turn's side
  // panel starts shut, without sliding.
  void open_turn(uifw::Context<RootView>& cx);
  // Each closes its view (the terminal takes the focus back); nothing when it is not open.
  void close_changes(uifw::Context<RootView>& cx);
  void close_turn(uifw::Context<RootView>& cx);
  bool changes_showing(const uifw::App& cx) const;
  // The turn view is open for the current worktree and it has a selected turn.
  bool turn_showing(const uifw::App& cx) const;

  // ---- Agent tabs

  // Opens a terminal tab of the worktree `worktree` running `program` with `args` in `cwd`
  // (the tab's id in KELMO_TAB); it is appended and shown, or with `new_tab` false replaces
  // the tab shown. A terminal that cannot start leaves a tab with the reason.
  void push_terminal(const std::filesystem::path& worktree, const std::filesystem::path& cwd,
                     std::string program, std::vector<std::string> args, bool new_tab,
                     std::string label, uifw::Window& window, uifw::Context<RootView>& cx);
  // A Claude Code tab of `worktree` started in its folder, appended or replacing the one shown.
  void open_claude_tab(const std::filesystem::path& worktree, bool new_tab, uifw::Window& window,
                       uifw::Context<RootView>& cx);
  // A new Codex tab of `worktree` in its folder, resuming session `resume` when given; the
  // repository is marked trusted in Codex's configuration first where it can be.
  void spawn_codex_terminal(const std::filesystem::path& worktree, uifw::Window& window,
                            uifw::Context<RootView>& cx,
                            const std::optional<std::string>& resume = std::nullopt);
  // A new login shell tab of `worktree` in `folder`.
  void spawn_shell_terminal(const std::filesystem::path& worktree,
                            const std::filesystem::path& folder, uifw::Window& window,
                            uifw::Context<RootView>& cx);
  // The agent tabs' terminal colours in the current theme.
  static plume_term::theme::TerminalTheme ai_terminal_theme(const uifw::App& cx);
  // Shows tab `index` of `worktree` (closing a replayed conversation); nothing beyond the tabs.
  void select_ai_tab(const std::filesystem::path& worktree, size_t index,
                     uifw::Context<RootView>& cx);
  // Moves tab `from` of `worktree` to `to`; the tab shown stays shown. Nothing for equal indexes
  // or one beyond the tabs.
  void move_ai_tab(const std::filesystem::path& worktree, size_t from, size_t to,
                   uifw::Context<RootView>& cx);
  // Closes the current worktree's tab shown, first asking (with "Don't ask again") when an agent
  // shows a phase in it; false when there is no such tab. The answer closes the tab asked
  // about, wherever it then is, and nothing once it is gone.
  bool close_current_ai_tab(uifw::Window& window, uifw::Context<RootView>& cx);
  // Drops tab `index` of `worktree` (its child's process tree ended, its agent records
  // forgotten); the next tab, else the new last one, is shown.
  void remove_ai_tab(const std::filesystem::path& worktree, size_t index,
                     uifw::Context<RootView>& cx);
  // The same for the tab with id `tab_id`; nothing when no tab of the worktree has it.
  void remove_ai_tab_by_id(const std::filesystem::path& worktree, const std::string& tab_id,
                           uifw::Context<RootView>& cx);
  // The topic of the worktree's first working agent, else of the tab shown; empty without.
  std::string ai_terminal_topic(const std::filesystem::path& worktree, const uifw::App& cx) const;
  // Types `text` and Enter into the worktree's first idle agent when its prompt line is empty
  // and it takes bracketed paste; false when nothing was delivered.
  bool paste_into_claude(const std::filesystem::path& worktree, const std::string& text,
                         uifw::Context<RootView>& cx);
  // Starts a new agent tab on the agent tab's current worktree: the agent picker when Codex is
  // present, else Claude Code at once. Nothing for a worktree index beyond the list.
  void new_agent_session(uifw::Window& window, uifw::Context<RootView>& cx);
  // Closes the agent picker and starts its item `index` (1 Codex, else Claude Code) in the
  // current worktree.
  void agent_picker_confirm(size_t index, uifw::Window& window, uifw::Context<RootView>& cx);
  // Closes the open agent picker; the terminal takes the focus back.
  void close_agent_picker(uifw::Context<RootView>& cx);
  // The agent tab's title bar pieces for `worktree`: on the left the tab strip "ai-tab-strip"
  // (brought to the shown tab once each time it changes) and the new-tab control "ai-tab-new"
  // (a menu of Claude Code and Codex when Codex is present); on the right the pills
  // "ai-history-toggle" and "ai-term-restart".
  std::pair<uifw::AnyElement, uifw::AnyElement>
  render_ai_titlebar(const std::filesystem::path& worktree, uifw::Window& window,
                     uifw::Context<RootView>& cx);
  // One tab ("ai-tab", index) of the strip: its status icon, title and close button
  // ("ai-tab-close", index; shown on hover and on the selected tab); a click selects it, a drag
  // onto another tab of the strip moves it there.
  uifw::AnyElement render_ai_tab(const std::filesystem::path& worktree, size_t index,
                                 const AiTerminal& tab, bool selected, uifw::Context<RootView>& cx);
  // The new-tab control, recording where it was drawn for the agent picker.
  uifw::AnyElement render_new_tab_control(const std::filesystem::path& worktree,
                                          uifw::Window& window, uifw::Context<RootView>& cx);
  // The open agent picker "agent-picker" under the new-tab control (centred near the top before
  // the control was drawn), over the scrim "agent-picker-scrim"; Up, Down and Tab switch its
  // item, Enter starts it, Escape closes it.
  uifw::AnyElement render_agent_picker(uifw::Window& window, uifw::Context<RootView>& cx);
  // ---- The file tab (file_view.cpp, file_save.cpp, file_tree.cpp)

  // Saves the file of the file tab in the background: nothing for no document, one that is not
  // writable, or (without `force`) an unchanged text; without `force` only while the file still
  // holds the saved text, else the Conflict note. Writes run one after another.
  void save_file(bool force, uifw::Context<RootView>& cx);
  // Writes the document about to be left when it is writable and unsaved, only while the file
  // still holds its saved text; a refused write keeps the edits for the file's next opening and
  // says so in the note.
  void autosave_leaving(uifw::Context<RootView>& cx);
  // Keeps the editor in step with the workspace's open file (the new text of another file, or
  // of this one while no edits are unsaved; the Conflict note over unsaved edits) and selects a
  // pending line once the editor holds the opened file.
  void sync_file_editor(uifw::Window& window, uifw::Context<RootView>& cx);
  // The note under the file tab's header; nothing without one.
  std::optional<uifw::AnyElement> render_file_note(uifw::Context<RootView>& cx);
  // The history panel beside the file: the title, "Loading history…", the empty line or the
  // hint over the list "file-history".
  uifw::AnyElement render_file_history(uifw::Context<RootView>& cx);
  // Opens or closes the history panel, loading the history when it opens.
  void toggle_file_history(uifw::Context<RootView>& cx);

  // ---- Find in files (find.cpp, find_overlay.cpp)

  // The query and file filter as typed, the options (with "Changed" the paths of the file
  // tree's files that are not clean), the current worktree's folder and the search key.
  find::Query global_find_query(const uifw::App& cx) const;
  // Searches for the current inputs unless the shown result answers them: a blank query clears
  // the result at once; otherwise the search runs in the background, stopping the one under way.
  void run_global_find(uifw::Context<RootView>& cx);
  // Applies the result of the search of `generation` (dropped when a newer one exists): the
  // rows with the first hit selected and the list at its top, the hit files' git marks and the
  // searched worktree's name; a failure empties the list and keeps its message.
  void apply_global_find(uint64_t generation, std::string key,
                         keel::Result<kelmo_core::search::SearchResult> got,
                         uifw::Context<RootView>& cx);
  // After an edit of either field: searches once the keys pause for 250 ms; the search under
  // way stops at once.
  void schedule_global_find(uifw::Context<RootView>& cx);
  // Opens the overlay (or brings the focus back to it) with the query selected; an opening
  // searches again. Never closes it.
  void toggle_global_find(uifw::Window& window, uifw::Context<RootView>& cx);
  // Closes the overlay, keeping everything it shows; the window's root takes the focus.
  void close_global_find(uifw::Window& window, uifw::Context<RootView>& cx);
  // Enter in either field: searches when the inputs changed since the shown result or a search
  // runs, else acts on the selected row.
  void global_find_enter(uifw::Window& window, uifw::Context<RootView>& cx);
  // Moves the selection `delta` rows with wrap-around (with `skip_headers`, on to a hit) and
  // scrolls it into view.
  void global_find_step(int delta, bool skip_headers, uifw::Context<RootView>& cx);
  // The selected row: a file header folds or unfolds its file; a hit closes the overlay and
  // opens its file in the file tab with its line selected.
  void global_find_confirm(uifw::Context<RootView>& cx);
  // The overlay over the window while it is open: the query line with "gf-case" and "gf-word",
  // the filter line with "gf-files" and "gf-changed", the message, the list "global-find-list"
  // (rows "global-find-row"), the cut notice and the footer with the summary.
  uifw::AnyElement render_global_find(uifw::Window& window, uifw::Context<RootView>& cx);

  // ---- Worktree start page

  // The agent tab of the worktree at `worktree` (compared by components) without a terminal
  // tab: its branch, the status lines with their chips, the banner of shared files, the agent
  // buttons and the shortcuts. Empty when no worktree of the active project is there.
  uifw::AnyElement render_start_page(const std::filesystem::path& worktree, uifw::Window& window,
                                     uifw::Context<RootView>& cx);
  // The comparison of `worktree` with the default branch, from a cache fresh for 30 s on the
  // framework's clock. A missing or stale entry starts one computation in the background (none
  // while one runs for the folder) and the stale value, or unknown, answers meanwhile. Never
  // waits; the result is dropped when the view is gone.
  start_page::LineVs line_vs(const std::filesystem::path& worktree, uifw::Context<RootView>& cx);
  // A start page chip of the worktree at `index`: a run empties the comparison cache first and
  // waits in the confirmation when it rewrites or deletes; an open goes through the operation's
  // entry; a merge request, a web link (http or https only), the banner of shared files, the
  // uncommitted changes.
  void start_page_act(size_t index, start_page::Act act, uifw::Window& window,
                      uifw::Context<RootView>& cx);
  // The banner of the files the worktree `name` changes that other worktrees change too (not
  // those committed on every side), 20 at most with a line for the rest; a click on its head
  // closes it. Nothing when there are none, or once it is shut and its motion has run out.
  std::optional<uifw::AnyElement> render_overlap_banner(std::string_view name,
                                                        uifw::Context<RootView>& cx);
  // Shows the differences of a shared file: with nobody committed, the first uncommitted
  // party's working tree (made current); else the uncommitted party's worktree against the
  // other's, as a pair. On the diff tab; nothing when a party's worktree is gone.
  void open_overlap_diff(kelmo_core::overlap::OverlapEntry entry, uifw::Context<RootView>& cx);

  // ---- Main area and right panel

  // The view of the active tab.
  uifw::AnyElement render_main_area(uifw::Window& window, uifw::Context<RootView>& cx);
  // The agent tab: the changes, a turn, the replay of the open past conversation, or the live
  // terminal.
  uifw::AnyElement render_ai_pane(uifw::Window& window, uifw::Context<RootView>& cx);
  // The current worktree's agent terminal: "Opening its conversation…" while one loads, the
  // start page without tabs, else the tab shown (marked seen at most every 2 s while the
  // window is active and the modal shut) with "Terminal exited" and "Reopen" once it ended.
  uifw::AnyElement render_ai_terminal(uifw::Window& window, uifw::Context<RootView>& cx);
  // Builds the display-only terminal replaying the open conversation once it has loaded with
  // entries (nothing while it loads or failed; the old replay stays meanwhile), again when
  // another one was opened; for the same one it only follows the theme. The text is rendered
  // in the background and fed in slices, one per UI-thread task; the search words are then
  // found and the first match shown.
  void ensure_replay_term(uifw::Window& window, uifw::Context<RootView>& cx);
  // Moves the replay's current match `step` matches on, wrapping around; nothing without one.
  void replay_step(int step, uifw::Context<RootView>& cx);
  // Forgets the replay (its terminal and any feeding still under way).
  void drop_replay();
  // The uncommitted changes: "changes-back", "Uncommitted" and the file count over the file
  // list and the diff, or "Working tree clean".
  uifw::AnyElement render_changes_detail(uifw::Window& window, uifw::Context<RootView>& cx);
  // The right-hand panel of the agent and file tabs: its header "files-drag" with the tabs
  // "right-tab-files" and "right-tab-changes" and "files-collapse", over the file tree or the
  // changes with the turn list.
  uifw::AnyElement render_right_panel(uifw::Window& window, uifw::Context<RootView>& cx);
  // The height the turn list may take below the changes list: what panel height `panel` leaves
  // beside the changes list's `changes` (at most 55 % of it), at least 160 px, less the list's
  // 28 px header; 292 px before the panel was measured.
  static float turn_list_room(float panel, float changes);
  // The current worktree's file tree "file-tree" (rows "file-row"), scrolled once to each newly
  // opened file: a click on a folder folds or unfolds it, on a file opens it in the file tab.
  uifw::AnyElement render_file_tree(uifw::Window& window, uifw::Context<RootView>& cx);

  // The graph filter's clear control "graph-filter-clear": empties the author field and the
  // branch search, sets the time filter to "Any time", closes both drop-down lists and, when
  // branches are chosen, empties the choice, reloading the graph from its first page.
  void clear_graph_filter(uifw::Window& window, uifw::Context<RootView>& cx);

  // Host points of the views that come later: each draws nothing yet.
  uifw::AnyElement render_graph(uifw::Window& window, uifw::Context<RootView>& cx);
  // Expands the commit at `index` of the graph list into the drawer, or collapses it when it is
  // the expanded one.
  void toggle_commit_expand(size_t index, uifw::Context<RootView>& cx);
  // Opens the graph's stash drawer (its stashes reloaded) or closes it.
  void toggle_stash_drawer(uifw::Context<RootView>& cx);

  // ---- The graph's filters, search and drawers (graph_filters.cpp, graph_drawers.cpp)

  // The filter context of this frame: search and author texts, time window, head, worktrees,
  // merged set and the chip toggles.
  graph_view::FilterContext graph_filter_context(const uifw::App& cx) const;
  // The commit list's cache brought up to this frame's graph and filters.
  graph_view::ListCache& graph_list_cache(const graph_view::FilterContext& ctx,
                                          const uifw::App& cx);
  // The row under the toolbar with the Author field, the Branch and Time drop-downs and
  // "graph-filter-clear"; the open drop-down's list is drawn above the window.
  uifw::AnyElement render_graph_filter_panel(uifw::Window& window, uifw::Context<RootView>& cx);
  // The Branch list "graph-branch-opts" with its search field, and the Time list.
  uifw::AnyElement render_graph_branch_options(uifw::Window& window, uifw::Context<RootView>& cx);
  uifw::AnyElement render_graph_time_options(uifw::Context<RootView>& cx);
  // Keeps the commit drawer on its commit after the list changed: the commit's new index, or
  // the drawer closed at once when the commit is no longer loaded.
  void follow_expanded_commit(uifw::Context<RootView>& cx);
  // The commit drawer under the list while a commit is expanded: its header (id, subject,
  // message toggle, file count and line totals, "Tree" / "List", "graph-drawer-close"), every
  // label as a chip, the message as markdown when asked for, and the files "graph-drawer-files"
  // as a tree or a flat list; as tall as its motion makes it.
  std::optional<uifw::AnyElement> render_graph_drawer(uifw::Window& window,
                                                      uifw::Context<RootView>& cx);
  // The stash drawer at the right edge while open or still sliding shut: the header with
  // "stash-close", "stash-create" and the list "stash-list" (or its loading and empty texts).
  std::optional<uifw::AnyElement> render_stash_drawer(uifw::Context<RootView>& cx);
  // The snapshot tab: the legacy rounds while the timeline is in legacy mode, else the turn
  // list in a 300 px column beside the selected turn's detail.
  uifw::AnyElement render_snapshot(uifw::Window& window, uifw::Context<RootView>& cx);
  // The network tab, as wide as the window less the open part of the sidebar.
  uifw::AnyElement render_network(uifw::Window& window, uifw::Context<RootView>& cx);
  // The tab `width` wide: "Loading projects…", the load error or the way to a first project
  // without any; else the inbox "net-inbox-scroll", below the map (at least 320 px high) while
  // it is open.
  uifw::AnyElement render_network_at(float width, uifw::Window& window,
                                     uifw::Context<RootView>& cx);

  // ---- The inbox (network/inbox_view.cpp)

  // The inbox's items from the current state.
  network::inbox::Inbox net_inbox_items(const uifw::App& cx) const;
  // The inbox "net-inbox-scroll" holding the column "net-inbox-list", at most 944 px wide within
  // `width`: its items (whose rows replace `net_rows`), the empty state, and the toggle of the
  // project map; only the pieces in view are built. It fills the tab, or `under_map` takes the
  // column's height up to half the tab.
  uifw::AnyElement render_net_inbox(float width, bool under_map, uifw::Window& window,
                                    uifw::Context<RootView>& cx);
  // Up and Down select, Enter opens an answer or goes to the agent, Delete and Backspace dismiss.
  void net_inbox_key(const uifw::KeyDownEvent& e, uifw::Window& window,
                     uifw::Context<RootView>& cx);
  // Dismisses an item for the window's life; a teammate message (open project, id) is finished
  // as "dismissed" instead (nothing for a project no longer open).
  void net_dismiss(const std::string& key,
                   const std::optional<std::pair<size_t, std::string>>& message,
                   uifw::Context<RootView>& cx);
  // The teammate's published work beside their base, the collision's file selected, on the
  // diff tab of open project `project`.
  void net_see_their_changes(size_t project, const kelmo_net::team::Collision& collision,
                             uifw::Context<RootView>& cx);
  // Hands a teammate's message to an agent of open project `project` (network/delivery.cpp):
  // typed into an idle agent's terminal, queued for a busy one's next step, or as the first
  // prompt of a new session. Marked delivered only once it was typed, queued or started; a
  // ledger that refuses the queued copy leaves it unread and says why. Nothing for a project
  // no longer open.
  void deliver_team_message(size_t project, const kelmo_net::team::TeamMessage& message,
                            uifw::Window& window, uifw::Context<RootView>& cx);

  // ---- The project map (network/map_view.cpp)

  // The map area "net-map", `width` being the tab's: the bounds canvas, and the viewport
  // "net-board" scrolling the plane of cards "net-card" over their wires, at the zoom in force
  // (the user's, else the fit, written to `panels.zoom`). A press pans, a double press fits;
  // Ctrl+wheel and pinches zoom about the pointer. Nothing but the area for a tab or viewport
  // without area.
  uifw::AnyElement render_net_map(float width, uifw::Window& window, uifw::Context<RootView>& cx);
  // Project card `p` at its placement, zoom `z`: the header with the project's dependency line
  // `deps` (its worktree count when empty), the rows `shown`, the expander.
  uifw::AnyElement render_net_card(size_t p, const state::network::ProjectNode& node,
                                   const network::ShownRows& shown, const network::Placement& at,
                                   float z, std::string deps, uifw::Context<RootView>& cx);
  // A left press on the viewport: the first starts a drag, a double press fits and scrolls home.
  void net_board_press(const uifw::MouseDownEvent& e, uifw::Context<RootView>& cx);
  // Sets the zoom (clamped) with the content point under the pointer (x, y, window pixels)
  // kept in place once the viewport's bounds are known.
  void net_zoom_at(float zoom, float x, float y, uifw::Context<RootView>& cx);
  // A click on the worktree row of `worktree`: the composer opens on it (the keys go to its
  // field), or closes when it was open on it.
  void net_choose(const std::filesystem::path& worktree, uifw::Window& window,
                  uifw::Context<RootView>& cx);
  // The zoom in force times `factor`, within 0.4 … 1.6 (the keys and the zoom bar).
  void net_zoom_step(float factor, uifw::Context<RootView>& cx);
  // Over the map (network/board_overlays.cpp): the legend of the wires, the zoom bar
  // "net-zoom-out", "net-zoom-pct" (back to 100 %), "net-zoom-in", "net-zoom-fit", and the
  // composer of `composer_target` with "net-composer-close", "net-jump", "net-ask", "net-start".
  uifw::AnyElement render_net_legend(uifw::Context<RootView>& cx);
  uifw::AnyElement render_net_zoom_bar(uifw::Context<RootView>& cx);
  uifw::AnyElement render_net_composer(uifw::Context<RootView>& cx);
  uifw::AnyElement render_file_view(uifw::Window& window, uifw::Context<RootView>& cx);
  // ---- The turn timeline (turn_list.cpp, turn_detail.cpp, legacy_snapshot.cpp)

  // One recorded agent turn of the current worktree: the back bar "turn-back" (`compact`, the
  // agent tab's form), the prompt, "turn-restore" (two clicks), the reply "turn-reply" with
  // "turn-reply-toggle", the meta line, and the changed files beside their diff or the turn's
  // message. Empty without a selected turn.
  uifw::AnyElement render_turn_detail(bool compact, uifw::Window& window,
                                      uifw::Context<RootView>& cx);
  // The current worktree's turns "timeline-turns" under the header "timeline-toggle" (folding
  // the list in the right-hand panel, `compact`) and "timeline-more"; before any is recorded a
  // notice with "timeline-legacy" or "timeline-connect".
  uifw::AnyElement render_turn_list(bool compact, uifw::Window& window,
                                    uifw::Context<RootView>& cx);
  // The legacy snapshot rounds: "timeline-back", the chips "snap-round" and "snap-current", the
  // comparison's header with "snap-rollback", and its changed files beside their diff.
  uifw::AnyElement render_legacy_snapshot(uifw::Window& window, uifw::Context<RootView>& cx);
  uifw::AnyElement render_changes_body(uifw::Window& window, uifw::Context<RootView>& cx);

  // ---- The diff text pane (diff_content.cpp)

  // The diff tab (compare_tab.cpp): the header naming the two sides (locked: the sides and
  // "Custom comparison"; else a box per side opening the pair picker), then the changed-file
  // column beside the text pane, or the picker while a side is being chosen.
  uifw::AnyElement render_diff(uifw::Window& window, uifw::Context<RootView>& cx);
  // The pair picker choosing `side`: a worktree, then one of the branches.
  uifw::AnyElement render_diff_picker(uint8_t side, uifw::Window& window,
                                      uifw::Context<RootView>& cx);
  // Opens the pair picker for `side` (kPickFrom, kPickTo) at its first step, or closes it when
  // it is open for that side.
  void toggle_diff_picker(uint8_t side, uifw::Context<RootView>& cx);
  // The picker's second step for worktree `index`, the branch search focused.
  void pick_diff_worktree(size_t index, uifw::Window& window, uifw::Context<RootView>& cx);
  // Makes `branch` of the picked worktree the side being chosen and computes the pair.
  void pick_diff_branch(const std::string& branch, uifw::Context<RootView>& cx);

  // The changed-file column (diff_files.cpp) over the `files` of a diff, `selected` marked: its
  // title, the "Tree"/"List" toggle, the filter field and the list "diff-files" (a folder tree
  // or flat rows). A click on a file brings its header to the top of the text pane and selects
  // it in the selection `target` names.
  uifw::AnyElement render_diff_file_list(std::span<const kelmo_core::diff::FileDiff> files,
                                         std::optional<size_t> selected, bool truncated,
                                         bool computing, diff_view::FileListTarget target,
                                         uifw::Window& window, uifw::Context<RootView>& cx);
  // The inspected changes (the selected turn's or the chosen round's): the changed-file column
  // beside the text pane; with `round` each file row offers to roll the file back to it.
  uifw::AnyElement render_inspected_changes(std::optional<size_t> round, uifw::Window& window,
                                            uifw::Context<RootView>& cx);
  // What a click on file `index` of the column does.
  void click_diff_file(size_t index, diff_view::FileListTarget target, uifw::Context<RootView>& cx);

  // The rows of `files` under `diff_expanded` and `diff_collapsed`, built again only when the
  // file list (paths and old-text buffers) or a set changed. A new file list clears the
  // selection and brings the header of file `selected` (else row 0) to the top of the list.
  diff_view::DiffRows diff_rows(std::span<const kelmo_core::diff::FileDiff> files,
                                std::optional<size_t> selected, uifw::Context<RootView>& cx);
  // The pane "diff-lines" over `rows` in `font` (the monospace family), with the key context
  // "DiffContent"; without rows "Computing diff…" while `computing`, else the hint to pick a
  // file. A selection shows the floating "diff-copy-sel".
  uifw::AnyElement render_diff_content(diff_view::DiffRows rows, bool computing, std::string font,
                                       uifw::Window& window, uifw::Context<RootView>& cx);
  // Copies the selected text of the code lines to the clipboard and says "Copied the selection
  // (n characters)"; nothing without a selection or when it holds no text.
  void copy_diff_selection(uifw::Window& window, uifw::Context<RootView>& cx);

  // ---- Clone and open folder

  // Opens the clone prompt with an empty, focused address field (the open menu closes).
  void open_clone_prompt(uifw::Window& window, uifw::Context<RootView>& cx);
  // Clones the address in the prompt field into a folder the user picks, then opens it; blanks
  // alone change nothing. Success and failure are told in window notifications (a click on a
  // failure's copies git's whole output).
  void submit_clone(uifw::Window& window, uifw::Context<RootView>& cx);
  // Opens the repository folder the user picks.
  void open_folder_picker(uifw::Window& window, uifw::Context<RootView>& cx);

  // ---- Text fields

  // Sets the fields' placeholders in the current language and records it.
  void sync_placeholders(uifw::Window& window, uifw::Context<RootView>& cx);

  // ---- Git operations
  //
  // Every git operation a menu or button starts goes through these. Indexes are into the active
  // project's worktree list; a run for an index beyond it is dropped without a word. A run goes
  // to the background and ends in a notification "[worktree] label" with git's output (a
  // failure's whole text is copied by a click on it); the project it ran in then reloads.

  // Asks for what the operation lacks: the text prompt (cleared and focused), the branch list,
  // the confirmation, or runs it at once. `target` is the revision a new branch or tag is made
  // at.
  void open_git_op(size_t index, GitOp op, std::optional<std::string> target, uifw::Window& window,
                   uifw::Context<RootView>& cx);
  // The operation with its argument known: parked for confirmation when it rewrites or deletes
  // (a rebase, a reset and a branch deletion among them), else run at once.
  void request_git_op(size_t index, GitOp op, std::string text, std::optional<std::string> second,
                      uifw::Window& window, uifw::Context<RootView>& cx);
  // Ends the git prompt with its field's trimmed text; a blank text keeps the prompt open,
  // except for an amend, which then keeps the commit's message.
  void submit_git_prompt(uifw::Window& window, uifw::Context<RootView>& cx);
  // Runs the operation in the background (a merge request goes to `create_mr_flow`). A new
  // worktree is added and a worktree removed from the project's first worktree; a removal takes
  // the chosen worktree's path as its argument.
  void run_git_op(size_t index, GitOp op, std::string text, std::optional<std::string> second,
                  uifw::Window& window, uifw::Context<RootView>& cx);
  // Pushes the worktree's branch (`branch`, or its current one when blank) and opens the page
  // of a new merge request in the browser; the notification's click copies the link. A refusal
  // (detached HEAD, no origin, the default branch, a failed push) is the error notification.
  void create_mr_flow(size_t index, std::string branch, uifw::Window& window,
                      uifw::Context<RootView>& cx);
  // Parks `confirm` in the confirmation, dropping one waiting before, and focuses it.
  void park_git_confirm(GitConfirm confirm, uifw::Window& window, uifw::Context<RootView>& cx);
  // The branch list of the open prompt, as indexes into the active project's branches: those
  // in its order whose names hold the prompt field's text in any case; remote ones only while
  // they are asked for. Kept between frames and shared with the frame's rows: the names are
  // lower-cased again only when the project's branch list changed, and a filter typed further
  // searches only what the shorter one kept.
  std::shared_ptr<const std::vector<size_t>> git_prompt_branches(const uifw::App& cx) const;

  // The git prompt (a text or the branch list) and the confirmation, overlays of the frame,
  // each over a backdrop that fills the window; drawn while they are open.
  uifw::AnyElement render_git_prompt(uifw::Window& window, uifw::Context<RootView>& cx);
  uifw::AnyElement render_git_confirm(uifw::Window& window, uifw::Context<RootView>& cx);
  // The name of the active project's worktree at `index`; empty beyond the list.
  std::string worktree_name(size_t index, const uifw::App& cx) const;

  // `root` with the handlers of the nine root actions: the git, reference and commit menus and
  // the keys of quick open, the graph search, find in files and copying the diff selection.
  uifw::Div root_actions(uifw::Div root, uifw::Context<RootView>& cx);

  // ---- Quick open (quick_open.cpp)

  // The hits of the quick-open field's text over the active project's file tree, and the
  // number of its files; ranked again only when the text or the tree changed.
  std::shared_ptr<const quick_open::Hits> quick_hits(const uifw::App& cx);
  // Moves the selection `delta` hits with wrap-around and scrolls it into view; nothing
  // without hits.
  void quick_open_move(int32_t delta, uifw::Context<RootView>& cx);
  // Shows or hides the overlay with the first hit selected; shown, its field is emptied and
  // focused.
  void toggle_quick_open(uifw::Window& window, uifw::Context<RootView>& cx);
  // Opens the selected hit's file in the file tab and hides the overlay; nothing while the
  // selection is no hit.
  void quick_open_confirm(uifw::Window& window, uifw::Context<RootView>& cx);
  // The overlay, drawn above the window while it is shown.
  uifw::AnyElement render_quick_open(uifw::Window& window, uifw::Context<RootView>& cx);

  // ---- Operations whose views come later; they do nothing until those views are built.

  void graph_nav_match(bool backward, uifw::Context<RootView>& cx);

  // ---- Agent watch (agent_watch_root.cpp)

  // Starts the window's watch over the agents of every known project, once, with the view: a
  // task of the window holding only a weak handle of the view, ending with either. Every 500 ms
  // it takes a clicked waiting notification (`jump_to_waiting`); every 2 s (the first 2 s after
  // the start) it scans the ledger's projects and the open ones in the background and applies
  // the result (`apply_watch`); the ledger is read at most every 30 s, and at every scan while
  // its list is empty.
  void start_agent_watch(uifw::Window& window, uifw::Context<RootView>& cx);
  // The open projects as the watch scans them: root and display name, in sidebar order.
  std::vector<agent_watch::Project> watch_projects(const uifw::App& cx) const;
  // Applies a scan: a waiting notification for each new wait (none for the first scan, none
  // for the worktree the user looks at in the active window), `watched` replaced, the
  // launcher badge set to `inbox_count`, a redraw when a worktree, phase or update time changed.
  void apply_watch(agent_watch::WatchedMap fresh, bool window_active, uifw::Context<RootView>& cx);
  // A click on the waiting notification of `worktree`: a watched worktree is jumped to (its
  // project opened; its conversation shown when no tab runs its agent), another one becomes
  // the pending worktree on the agent tab. A folder that no longer exists is only logged.
  void jump_to_waiting(const std::filesystem::path& worktree, uifw::Window& window,
                       uifw::Context<RootView>& cx);
  // The phase the board and the inbox show for a worktree, and whether a tab of it still runs:
  // the watch's working, tool, waiting or error phase, else the terminal tabs' phase, else the
  // watch's idle or none. Before the first scan, the entry's own agent stands for the watch.
  std::pair<uint8_t, bool> net_agent(const state::network::WorktreeEntry& entry,
                                     const uifw::App& cx) const;
  // The number of things that need the user, shown on the inbox entry and the launcher badge:
  // waiting agents, failed agents not dismissed, teammates' same-lines collisions not dismissed
  // and unread teammate messages of the open projects.
  size_t inbox_count(const uifw::App& cx) const;

  // ---- Composer and network navigation (network/navigation.cpp)

  // Submits the composer's text to its worktree: nothing without one; blank text shows the
  // hint; `ask` asks the agent there in the background (the worktree stays chosen), else a new
  // Claude Code session starts there with the text (the choice is cleared). The field empties.
  void net_submit(bool ask, uifw::Window& window, uifw::Context<RootView>& cx);
  // Opens the project holding `workdir` (when the network knows it), makes the worktree
  // current, starts Claude Code there with `prompt` in a new agent tab, records the hand-off
  // as a "delegate" link in the background and shows the agent tab.
  void net_start_session(const std::filesystem::path& workdir, const std::string& prompt,
                         uifw::Window& window, uifw::Context<RootView>& cx);
  // Where a jump to `workdir` leads: a terminal tab running its agent, else the conversation
  // of the network's agent there, else nowhere.
  network::JumpTarget net_jump_target(const std::filesystem::path& workdir,
                                      const uifw::App& cx) const;
  // Jumps to `workdir`'s agent (nothing when there is none), opening its project.
  void net_jump(const std::filesystem::path& workdir, uifw::Window& window,
                uifw::Context<RootView>& cx);
  // An inbox row's jump: without an agent the worktree opens on the agent tab; with one, as
  // `net_jump`, then the tab running `session` (when given) is shown and focused.
  void net_go(const std::filesystem::path& workdir, const std::optional<std::string>& session,
              uifw::Window& window, uifw::Context<RootView>& cx);
  // Brings the worktree at `workdir` up on the agent tab (opening `project` first when given):
  // with `session` (empty: none) its conversation opens in the history; without, the tab of its
  // most pressing agent is shown and focused. The composer's choice is cleared.
  void jump_to(const std::filesystem::path& workdir, std::optional<std::filesystem::path> project,
               const std::string& session, uifw::Window& window, uifw::Context<RootView>& cx);
  // Makes the pending worktree current once the active project lists it (same place); it stays
  // pending until then. Tried by every frame while one is pending.
  void apply_pending_worktree(uifw::Context<RootView>& cx);
  // Tells the network model whether its tab shows.
  void network_visibility(bool visible, uifw::Context<RootView>& cx);

  // ---- Quitting

  // The Claude Code sessions still running in this window's agent tabs.
  size_t running_agent_sessions(const uifw::App& cx) const;

  // ---- Frame

  // The open menu's list: the 8 newest recent repositories not open as projects.
  std::vector<RecentEntry> open_menu_recent(const uifw::App& cx) const;
  // The open menu's panel "open-menu": open a folder, clone, the recent repositories.
  uifw::AnyElement render_open_menu_panel(uifw::Window& window, uifw::Context<RootView>& cx);

  // ---- Sidebar

  // The left column, laid out 240 px wide: the drag strip "sidebar-drag", the entries
  // "nav-network" (Inbox) and "nav-changes" (History), the Projects header with "project-add"
  // and the open menu under it, the project list "projects" with the active project's section
  // and its sticky header, the card of the updates, and "sidebar-settings".
  uifw::AnyElement render_sidebar(uifw::Window& window, uifw::Context<RootView>& cx);
  // One entry per open project, in sidebar order.
  std::vector<sidebar::ProjectEntry> project_entries(const uifw::App& cx) const;
  // The row (`prefix` "project", or "project-sticky" for the sticky copy) of one project: a
  // click makes it active unfolded, or folds and unfolds the active one; "project-close"
  // closes it; a right click offers "Rename" and, with a custom name, "Restore folder name".
  uifw::AnyElement project_row(std::string_view prefix, const sidebar::ProjectEntry& entry,
                               uifw::Context<RootView>& cx);
  // A click on a project's row: the active one folds or unfolds its section; another becomes
  // active with its section shown at once, its rows coming in anew.
  void click_project(size_t index, uifw::Context<RootView>& cx);
  // The active project's worktree rows, one per worktree in its order.
  std::vector<sidebar::WtRow> sidebar_rows(const uifw::App& cx) const;
  // The active project's section under its row: the placeholder while its first load runs,
  // the ordinary rows, "wt-merged" and "wt-ai-temp" with their rows, the team section.
  uifw::AnyElement render_worktree_section(uifw::Window& window, uifw::Context<RootView>& cx);
  // The two-line row ("worktree", index) of one worktree, with its git menu on a right click.
  uifw::AnyElement wt_row(const sidebar::WtRow& row, bool network_tab_active, size_t worktree_count,
                          uifw::Context<RootView>& cx);
  // A click on the worktree at `index`: its busy agent is brought into view; otherwise it is
  // made current and the agent tab shown (the graph for a double click, `clicks` 2 or more).
  void click_worktree(size_t index, size_t clicks, uifw::Window& window,
                      uifw::Context<RootView>& cx);
  // Turns the name of the project at `index` into a focused field with the name selected; an
  // open rename is dropped unsaved. Nothing for an index out of range.
  void start_project_rename(size_t index, uifw::Window& window, uifw::Context<RootView>& cx);
  // Ends the open rename; with `commit` a name that differs from the shown one (ends trimmed)
  // is given to the project, unless the project is gone meanwhile.
  void finish_project_rename(bool commit, uifw::Context<RootView>& cx);

  // The agent tabs' combined phase of a worktree (the first of the highest rank; none without
  // a phase) and whether one still runs. What the sidebar reads of views built later: the team
  // section.
  std::pair<uint8_t, bool> ai_terminal_status(const std::filesystem::path& worktree,
                                              const uifw::App& cx) const;
  // The team section of the active project (views/team.h); nothing while its teammates view
  // is not loaded.
  std::optional<uifw::AnyElement> render_team_section(uifw::Window& window,
                                                      uifw::Context<RootView>& cx);
  // A click on a teammate's work row: the diff of the record with handle `who` and published
  // commit `oid` against its base, straight on the diff tab. Nothing when no such record is
  // listed any more.
  void open_teammate_work(const std::string& who, const std::string& oid,
                          uifw::Context<RootView>& cx);

  // ---- Title bar

  // `element` made a window drag region under `id`: a left press arms the window's drag cell
  // (shared by every region), a move with the button held while armed disarms it and starts the
  // desktop's window move, a release disarms it, a double click maximises or restores the window
  // and a right press opens the application menu at the pointer. Controls inside a region keep
  // their presses to themselves.
  uifw::Div drag_region(uifw::Div element, std::string_view id, uifw::Context<RootView>& cx);
  // The drag region "window-controls" at the top-left corner: room for the desktop's buttons,
  // then "toggle-sidebar", "nav-back" and "nav-fwd" (the last two dimmed without history in
  // their direction), each dispatching its window action.
  uifw::AnyElement render_window_controls(uifw::Context<RootView>& cx);
  // The toolbar "toolbar-drag": the title of the tab (the worktree and its branch, or the
  // inbox's counts), the History/Compare switch, the file tab's way back, "global-fetch" and
  // "files-expand".
  uifw::AnyElement render_toolbar(uifw::Window& window, uifw::Context<RootView>& cx);
  // The two segments "changes-seg-graph" (History) and "changes-seg-diff" (Compare), the active
  // tab's raised; a click shows its tab.
  uifw::AnyElement render_changes_segments(uifw::Context<RootView>& cx);
  // The toolbar's left padding with the sidebar open to `sidebar_progress` (0..1): 162 px shut,
  // so the window controls cover nothing, down to 8 px.
  static float toolbar_left_padding(float sidebar_progress);

  // ---- Status bar

  // The status bar "status-bar" of every tab but the network one: the current worktree's branch
  // and changes, loading, the fetch state, the chip "sb-pending" of a merge, rebase or
  // cherry-pick under way there (Abort asks first; continuing runs at once; with conflicts left
  // the worktree opens in the editor), the agents of the worktree running elsewhere (a chip per
  // group, the open group's menu above it) and the project's last error.
  uifw::AnyElement render_status_bar(uifw::Window& window, uifw::Context<RootView>& cx);
  // The popup "ai-elsewhere-menu" of one group: its caption and a row per agent; a row or its
  // look button closes the menu and goes to the agent's conversation here.
  uifw::AnyElement render_ai_elsewhere_menu(const status_bar::ElsewhereGroup& group,
                                            uifw::Window& window, uifw::Context<RootView>& cx);

  // `root` with the handlers of the window's view commands (closing, tabs, panels, back and
  // forward, the mouse's side buttons, the network board's zoom, opening and cloning), each acting
  // only while its condition holds.
  uifw::Div view_actions(uifw::Div root, uifw::Context<RootView>& cx);
  // Closes the topmost open thing: a dialog, the git confirmation, the git prompt, the clone
  // prompt, quick open, find in files, the open menu, the stash drawer, the agent picker, the
  // history modal, the file tab's side panel; with none of them the window (a close request).
  void close_active(uifw::Window& window, uifw::Context<RootView>& cx);
  // Closes the graph's stash drawer at once (a motion under way lands on its next step).
  void close_stash_drawer();

  // The window's frame: the welcome page without a project, else the project layout, and the
  // overlays above. Also shows the layout notice once, follows the language with the
  // placeholders and records the navigation history.
  uifw::AnyElement render(uifw::Window& window, uifw::Context<RootView>& cx);

private:
  uifw::AnyElement render_welcome(uifw::Window& window, uifw::Context<RootView>& cx);
  uifw::AnyElement render_project(uifw::Window& window, uifw::Context<RootView>& cx);
  uifw::AnyElement render_clone_prompt(uifw::Window& window, uifw::Context<RootView>& cx);
  uifw::AnyElement render_busy_banner(const std::string& address, uifw::Context<RootView>& cx);
  // A change of project, worktree or tab since the last frame goes onto the back stack.
  void record_navigation(const uifw::App& cx);

  // The git prompt and confirmation, the diff pair picker, the commit drawer and the
  // per-project selections, cleared whenever the active project changes.
  void reset_project_view();
  // Whether the agent-turn timeline is on screen with the current tab and right panel.
  bool timeline_on_screen() const;
  const WorkspaceState& active(const uifw::App& cx) const;

  void create_fields(uifw::Window& window, uifw::Context<RootView>& cx);
  void subscribe_fields(uifw::Context<RootView>& cx);

  std::vector<uifw::Subscription> subscriptions_;
  mutable BranchRows branch_rows_;        // what `git_prompt_branches` last built
  mutable SharedFileCounts shared_files_; // what `sidebar_rows` last condensed
};

} // namespace kelmo::views::root
