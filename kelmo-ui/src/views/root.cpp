/*
 * Sets up the root view and runs its project and tab changes. The constructor creates the input
 * fields, wires their events to view methods and restores panel preferences. Opening, switching
 * and closing projects all end by updating the list, the active index and the current workspace
 * together; unless no project is left, sync_active_ws then passes that choice on to the
 * workspaces, the history and the saved list. Folder picking and cloning run as coroutines that
 * come back to the window before they open a project.
 */
#include "kelmo/views/root.h"

#include <iterator>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/notify.h"
#include "kelmo/prefs.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/git_ops/catalogue.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ledger.h"
#include "plume_component/notification.h"
#include "plume_component/window_ext.h"
#include "state/background.h"
#include "uifw/platform.h"
#include "uifw/quit.h"
#include "uifw/window.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
namespace input_state = plume_base::input::state;
namespace input_mode = plume_base::input::mode;
using input_state::InputEvent;
using plume_component::notification::Notification;
using plume_component::notification::NotificationType;
using uifw::Context;
using uifw::Entity;
using Cx = Context<RootView>;
using state::workspace::WorktreeInfo;

namespace {

template <class M> using StateOf = input_state::InputBaseState<M>;

// The entity is built inside new_entity, so the closure can take the window and the layout by
// reference. Without a layout argument the mode gets a value-initialized one.
template <class M>
Field<M> new_field(uifw::Window& window, uifw::App& cx, input_state::LayoutMode layout = {}) {
  using State = StateOf<M>;
  return cx.new_entity<State>(
      [&](Context<State>& c) { return State(window, c, std::move(layout)); });
}

template <class M>
void set_placeholder(const Field<M>& field, std::string_view text, uifw::App& cx) {
  field.update(
      cx, [&](StateOf<M>& s, Context<StateOf<M>>& c) { s.set_placeholder(std::string(text), c); });
}

// What one text field's events do to the view.
using input_state::input_event::PressEnter;

// The handlers are plain function pointers, so they capture nothing and reach all state through
// the view they are given. A null handler means the event is ignored.
struct FieldHandlers {
  void (*change)(RootView&, const std::string& text, Cx&) = nullptr;
  // Runs in the window the field belongs to; not at all once that window is gone.
  void (*enter)(RootView&, const PressEnter&, uifw::Window&, Cx&) = nullptr;
};

// Routes a field's Change and Enter events to the handlers and drops other events. The caller has
// to keep the returned subscription, which is why the calls below store it in subscriptions_.
template <class M>
uifw::Subscription subscribe_field(const Field<M>& field, FieldHandlers handlers, Cx& cx) {
  return cx.subscribe<InputEvent>(field, [handlers](RootView& view, Entity<StateOf<M>> emitter,
                                                    const InputEvent& event, Cx& c) {
    if (std::holds_alternative<input_state::input_event::Change>(event)) {
      // The text is read from the field that sent the event, so one handler set can serve several
      // fields.
      if (handlers.change)
        handlers.change(view, emitter.read(c).value(), c);
    } else if (const auto* enter = std::get_if<PressEnter>(&event)) {
      // The event callback gets no window, so Enter goes through the view's stored handle to
      // obtain one.
      if (handlers.enter && view.window)
        (void)view.window->update(
            c, [&](uifw::Window& w, uifw::App&) { handlers.enter(view, *enter, w, c); });
    }
  });
}

// Change handler for fields whose edits need nothing more than a redraw.
void rerender(RootView&, const std::string&, Cx& cx) {
  cx.notify();
}

} // namespace

// ---- Tab keys

namespace tab {

// Several keys share a tab, and an unknown key gives nullopt so that the caller can choose a
// fallback. The mapping is not the inverse of key_of: "snapshot", the key of kSnapshot, comes back
// as kAi.
std::optional<ActiveTab> from_key(std::string_view key) {
  if (key == "graph")
    return kGraph;
  if (key == "diff")
    return kDiff;
  if (key == "file")
    return kFile;
  if (key == "network" || key == "inbox")
    return kNetwork;
  if (key == "ai" || key == "overview" || key == "snapshot" || key == "timeline")
    return kAi;
  return std::nullopt;
}

// Tabs without a key, kFile among them, give nullopt, and set_tab then leaves the stored tab
// alone.
std::optional<std::string_view> key_of(ActiveTab t) {
  switch (t) {
  case kGraph:
    return "graph";
  case kDiff:
    return "diff";
  case kSnapshot:
    return "snapshot";
  case kAi:
    return "ai";
  case kNetwork:
    return "network";
  default:
    return std::nullopt;
  }
}

} // namespace tab

// ---- Construction

Panels Panels::from_preferences() {
  // Starts from the defaults and changes them only for an exact stored value. A missing preference
  // therefore leaves the files panel at its default, the turn list expanded and the Files tab
  // selected.
  Panels p;
  if (prefs::get_i64("files_panel_open") == std::optional<int64_t>(0))
    p.files_panel = Slide{0.0f, 0.0f, false, false};
  p.turns_collapsed = prefs::get_i64("turns_collapsed") == std::optional<int64_t>(1);
  // The flag and the slide have to agree, because the right panel reads both when it sizes the
  // turn list.
  if (p.turns_collapsed)
    p.turn_list = Slide{0.0f, 0.0f, false, false};
  p.right_tab_changes = prefs::get_str("right_tab") == std::optional<std::string>("changes");
  // An earlier run that switched tabs but never saw the new layout's notice.
  p.layout_hint_pending = !prefs::get_i64("layout_d_hint") && prefs::get_i64("last_tab");
  return p;
}

// The order matters: the history state and the fields must exist before subscribe_fields
// dereferences them, and projects.ws must be set before it is observed.
RootView::RootView(std::optional<Entity<WorkspaceState>> initial, uifw::Window& window, Cx& cx)
    : window(window.handle()) {
  projects.history =
      cx.new_entity<HistoryState>([](Context<HistoryState>& c) { return HistoryState(c); });
  create_fields(window, cx);
  // Quitting remembers the open projects; the hook never holds the quit up.
  subscriptions_.push_back(
      uifw::on_app_quit(cx, [weak = cx.weak_entity()](uifw::AsyncApp acx) -> uifw::Async<void> {
        weak.update(acx, [](RootView& v, Cx& c) { v.save_open_projects(c); });
        co_return;
      }));
  // Observes the history state and each field, so it can only run after both have been created.
  subscribe_fields(cx);

  if (initial) {
    // Read before set_active changes it, so that a workspace that was already active is not
    // fetched a second time.
    const bool was_active = initial->read(cx).active;
    initial->update(cx, [&](WorkspaceState& s, Context<WorkspaceState>& c) {
      s.set_active(true, c);
      if (!was_active)
        s.auto_fetch_now(c);
    });
    projects.projects.push_back(*initial);
    projects.ws = *initial;
  } else {
    // With no project to show, a workspace on an empty path fills projects.ws while the project
    // list stays empty. Code that calls active() then needs no check for a missing workspace.
    projects.ws = cx.new_entity<WorkspaceState>(
        [](Context<WorkspaceState>& c) { return WorkspaceState(fs::path{}, c); });
  }

  window.focus(focus);
  // Held in a member of its own, apart from subscriptions_, because sync_active_ws replaces it
  // whenever the active project changes.
  projects.ws_observation =
      cx.observe(*projects.ws, [](RootView& view, Entity<WorkspaceState> ws, Cx& c) {
        view.on_workspace_changed(ws, c);
      });
  notify::refresh_permission();
  start_agent_watch(window, cx);

  projects.network =
      cx.new_entity<NetworkState>([](Context<NetworkState>& c) { return NetworkState(c); });
  // What its refreshes bring is drawn at once: nothing else may redraw a quiet network tab. The
  // registration ends with the state, which this view holds.
  cx.observe(*projects.network, [](RootView&, Entity<NetworkState>, Cx& c) { c.notify(); })
      .detach();
  panels = Panels::from_preferences();
  fields.placeholder_lang = i18n::lang();
}

// Creates the entities only; their events are connected later in subscribe_fields. Placeholders
// come last because sync_placeholders dereferences most of the fields.
void RootView::create_fields(uifw::Window& window, Cx& cx) {
  fields.composer_input = new_field<input_mode::InputMode>(window, cx);
  fields.quick_open_input = new_field<input_mode::InputMode>(window, cx);

  // The file editor starts as plain text with line numbers and without wrapping, so a long line
  // stays on one row and matches its number.
  input_state::CodeEditorLayout code;
  code.line_number = true;
  fields.file_editor = new_field<input_mode::EditorMode>(window, cx, std::move(code));
  fields.file_editor->update(cx, [](StateOf<input_mode::EditorMode>& s, auto&) {
    s.language("text");
    s.soft_wrap = false;
  });

  fields.find_input = new_field<input_mode::InputMode>(window, cx);
  fields.find_files_input = new_field<input_mode::InputMode>(window, cx);
  fields.branch_search_input = new_field<input_mode::InputMode>(window, cx);
  fields.file_filter_input = new_field<input_mode::InputMode>(window, cx);
  fields.history_search_input = new_field<input_mode::InputMode>(window, cx);
  fields.git_prompt_input = new_field<input_mode::InputMode>(window, cx);
  fields.graph_search_input = new_field<input_mode::InputMode>(window, cx);
  fields.author_input = new_field<input_mode::InputMode>(window, cx);
  fields.diff_branch_input = new_field<input_mode::InputMode>(window, cx);
  fields.diff_filter_input = new_field<input_mode::InputMode>(window, cx);
  // The only multi-line input among these fields: it starts at one row and grows with its text up
  // to four.
  fields.commit_input = new_field<input_mode::TextareaMode>(
      window, cx, input_state::AutoGrowLayout{.rows = 1, .min_rows = 1, .max_rows = 4});
  sync_placeholders(window, cx);
}

// Sets the texts in the current language and records that language, so a later comparison can tell
// whether they are out of date. The file editor and the git prompt field get no placeholder here.
void RootView::sync_placeholders(uifw::Window&, Cx& cx) {
  const i18n::Messages& t = i18n::messages();
  set_placeholder(*fields.composer_input, t.root.question_to_ask_or_task, cx);
  set_placeholder(*fields.quick_open_input, t.root.type_part_of_file_name, cx);
  set_placeholder(*fields.find_input, t.root.find_in_all_files, cx);
  set_placeholder(*fields.find_files_input, t.find.files_rs_tests, cx);
  set_placeholder(*fields.branch_search_input, t.root.search_branches, cx);
  set_placeholder(*fields.file_filter_input, t.root.filter_files, cx);
  set_placeholder(*fields.history_search_input, t.root.search_conversations, cx);
  set_placeholder(*fields.graph_search_input, t.root.search_commits_authors_branches, cx);
  set_placeholder(*fields.author_input, t.root.author, cx);
  set_placeholder(*fields.diff_branch_input, t.root.search_branches, cx);
  set_placeholder(*fields.diff_filter_input, t.root.filter_files, cx);
  set_placeholder(*fields.commit_input, t.root.commit_message, cx);
  fields.placeholder_lang = i18n::lang();
}

void RootView::subscribe_fields(Cx& cx) {
  // The file editor's unsaved-edits flag: its text differs from the document's saved text
  // (never set without a document). Compared in place: the text may be megabytes long.
  subscriptions_.push_back(cx.subscribe<InputEvent>(
      *fields.file_editor, [](RootView& v, Entity<StateOf<input_mode::EditorMode>> editor,
                              const InputEvent& event, Cx& c) {
        if (!std::holds_alternative<input_state::input_event::Change>(event))
          return;
        // Without a document the left side is false, so the flag clears and saved is never
        // touched.
        const bool dirty =
            v.file_tab.doc && !file::same_text(editor.read(c).text, v.file_tab.doc->saved);
        // Notifies only when the flag flips, so ordinary typing in a file that is already changed
        // does not redraw the whole view from here.
        if (dirty != v.repo.file_dirty) {
          v.repo.file_dirty = dirty;
          c.notify();
        }
      }));
  subscriptions_.push_back(
      cx.observe(*projects.history, [](RootView& v, Entity<HistoryState>, Cx& c) {
        // The loads it waits for end outside any window update.
        if (v.overlays.pending_resume && v.window)
          (void)v.window->update(c, [&](uifw::Window& w, uifw::App&) { v.resume_if_loaded(w, c); });
        v.history_autoselect(c);
        c.notify();
      }));
  subscriptions_.push_back(subscribe_field(
      *fields.history_search_input,
      {.change =
           [](RootView& v, const std::string& text, Cx& c) {
             // The selection belonged to the previous results and could point at a different
             // session once the new search is in.
             v.overlays.history_sel.reset();
             v.projects.history->update(
                 c, [&](HistoryState& h, Context<HistoryState>& hc) { h.search(text, hc); });
           },
       // The secondary modifier only views the session; plain Enter continues it.
       .enter =
           [](RootView& v, const PressEnter& e, uifw::Window& w, Cx& c) {
             // Enter does nothing once the history overlay is closed, even if the field still
             // receives the key.
             if (v.overlays.history_open)
               v.history_confirm(e.secondary, w, c);
           }},
      cx));
  // Both find fields use this one set: an edit in either schedules the search, and Enter in either
  // goes to global_find_enter.
  const FieldHandlers find{
      .change = [](RootView& v, const std::string&, Cx& c) { v.schedule_global_find(c); },
      .enter = [](RootView& v, const PressEnter&, uifw::Window& w,
                  Cx& c) { v.global_find_enter(w, c); }};
  subscriptions_.push_back(subscribe_field(*fields.find_input, find, cx));
  subscriptions_.push_back(subscribe_field(*fields.find_files_input, find, cx));
  subscriptions_.push_back(
      subscribe_field(*fields.composer_input,
                      {.enter = [](RootView& v, const PressEnter& e, uifw::Window& w,
                                   Cx& c) { v.net_submit(e.secondary, w, c); }},
                      cx));
  subscriptions_.push_back(
      subscribe_field(*fields.quick_open_input,
                      {.change =
                           [](RootView& v, const std::string&, Cx& c) {
                             // New text gives a new result list, so the selection and the scroll
                             // position both return to the first row; resetting only one could
                             // leave the selected row out of sight.
                             v.overlays.quick_open_sel = 0;
                             v.scrolls.quick_open.scroll_to_item(0);
                             c.notify();
                           },
                       .enter = [](RootView& v, const PressEnter&, uifw::Window& w,
                                   Cx& c) { v.quick_open_confirm(w, c); }},
                      cx));
  subscriptions_.push_back(subscribe_field(*fields.branch_search_input, {.change = rerender}, cx));
  subscriptions_.push_back(subscribe_field(*fields.file_filter_input, {.change = rerender}, cx));
  // The git prompt and the clone prompt share the field.
  subscriptions_.push_back(
      subscribe_field(*fields.git_prompt_input,
                      {.change = rerender,
                       .enter =
                           [](RootView& v, const PressEnter&, uifw::Window& w, Cx& c) {
                             // The open flag is the only thing that tells the two prompts apart,
                             // so it must be false whenever the git prompt is in use.
                             if (v.overlays.clone_prompt_open)
                               v.submit_clone(w, c);
                             else
                               v.submit_git_prompt(w, c);
                           }},
                      cx));
  subscriptions_.push_back(
      subscribe_field(*fields.graph_search_input,
                      {.change =
                           [](RootView& v, const std::string&, Cx& c) {
                             // The match index counts within the current query's matches, so a
                             // changed query starts again from the first one.
                             v.repo.graph_match = 0;
                             c.notify();
                           },
                       .enter = [](RootView& v, const PressEnter& e, uifw::Window&,
                                   Cx& c) { v.graph_nav_match(e.shift, c); }},
                      cx));
  subscriptions_.push_back(subscribe_field(*fields.author_input, {.change = rerender}, cx));
  subscriptions_.push_back(subscribe_field(*fields.diff_branch_input, {.change = rerender}, cx));
  subscriptions_.push_back(subscribe_field(*fields.diff_filter_input, {.change = rerender}, cx));
  subscriptions_.push_back(subscribe_field(*fields.commit_input, {.change = rerender}, cx));
}

// ---- Open projects

const WorkspaceState& RootView::active(const uifw::App& cx) const {
  return projects.ws->read(cx);
}

// Drops prompts, diff choices and subview options that refer to the project being left. Callers
// run it after changing projects.ws and before the redraw.
void RootView::reset_project_view() {
  overlays.git_prompt.reset();
  overlays.git_confirm.reset();
  repo.diff_picker_step = diff_view::kPickClosed;
  repo.diff_pick_worktree.reset();
  // Progress and target are both zeroed, so the drawer is shut at once and does not slide closed
  // over the new project.
  panels.commit_drawer.progress = 0.0f;
  panels.commit_drawer.target = 0.0f;
  repo.subview_opts[0].reset();
  repo.subview_opts[1].reset();
}

// The snapshot tab always shows the timeline. The agent and file tabs show it only while the right
// panel is open on Changes, and other tabs never do. sync_active_ws uses the answer to decide
// whether the active workspace keeps its timeline running.
bool RootView::timeline_on_screen() const {
  switch (tabs.tab) {
  case tab::kSnapshot:
    return true;
  case tab::kAi:
  case tab::kFile:
    return panels.files_panel.open && panels.right_tab_changes;
  default:
    return false;
  }
}

// Works on the discovered root, not the given path, so a path that leads to a root already open
// switches to that project and does not add a second entry. A path without a root only raises a
// warning and changes nothing.
void RootView::open_workspace(const fs::path& path, uifw::Window& window, Cx& cx) {
  auto found = kelmo_core::worktree::discover_workspace_root(path);
  if (!found) {
    plume_component::window_ext::WindowExt::push_notification(
        window, cx,
        Notification()
            .notification_type(NotificationType::Warning)
            .title(std::string(i18n::messages().root.not_git_repository))
            .message(kelmo_core::paths::to_text(path)));
    return;
  }
  const fs::path root = std::move(*found);
  for (size_t i = 0; i < projects.projects.size(); ++i) {
    if (kelmo_core::paths::equal(projects.projects[i].read(cx).root, root)) {
      // Does nothing more if that project is already the active one, since switch_ws returns
      // early.
      switch_ws(i, cx);
      return;
    }
  }

  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [&](Context<WorkspaceState>& c) { return WorkspaceState(root, c); });
  // The first closure works on its own copy of root and touches no view state. The second gets the
  // view back and refreshes the network state only while it is visible.
  state::run_load(
      cx,
      [root] {
        // The network board lists the ledger's projects; failures leave it as it was.
        if (auto ledger = kelmo_net::ledger::Ledger::open_default())
          (void)ledger->upsert_project(root);
        return true;
      },
      [](RootView& v, bool, Cx& c) {
        if (v.projects.network->read(c).visible)
          v.projects.network->update(
              c, [](NetworkState& n, Context<NetworkState>& nc) { n.refresh(false, nc); });
      });
  projects.projects.push_back(ws);
  // The index and projects.ws must name the same project before sync_active_ws runs: it picks the
  // active entry by index but observes the workspace through projects.ws.
  projects.active_project = projects.projects.size() - 1;
  projects.ws = ws;
  reset_project_view();
  sync_active_ws(cx);
  cx.notify();
}

// An index past the end and the index already active are both ignored, so calling it again causes
// no extra save or fetch.
void RootView::switch_ws(size_t index, Cx& cx) {
  if (index >= projects.projects.size() || index == projects.active_project)
    return;
  projects.active_project = index;
  projects.ws = projects.projects[index];
  reset_project_view();
  sync_active_ws(cx);
  cx.notify();
}

// Removes a project and keeps the same one active where possible. If the active project is closed,
// the next one moves into its place, or the previous one if it was last.
void RootView::close_ws(size_t index, Cx& cx) {
  if (index >= projects.projects.size())
    return;
  // This copy of the handle keeps the workspace usable after its entry is erased.
  Entity<WorkspaceState> removed = projects.projects[index];
  projects.projects.erase(projects.projects.begin() + static_cast<ptrdiff_t>(index));
  // Has to be done here, because sync_active_ws only visits projects still in the list and would
  // leave this one active.
  removed.update(cx, [](WorkspaceState& s, Context<WorkspaceState>& c) { s.set_active(false, c); });

  if (projects.projects.empty()) {
    projects.active_project = 0;
    // The closed workspace stays as the current one so that active() still has something to read.
    // The empty list is saved directly, as sync_active_ws is skipped on this path.
    projects.ws = removed;
    reset_project_view();
    save_open_projects(cx);
    cx.notify();
    return;
  }
  size_t& active = projects.active_project;
  // Compared after the erase. Of three projects with index 2 active, closing 0 leaves two, so 2 is
  // clamped to 1, the same project. With 1 active, closing 0 moves it to 0; closing 1 itself keeps
  // 1, which is now the former third project.
  if (active >= projects.projects.size())
    active = projects.projects.size() - 1;
  else if (index < active)
    --active;
  projects.ws = projects.projects[active];
  reset_project_view();
  sync_active_ws(cx);
  cx.notify();
}

// Brings the workspaces and the history in line with active_project and projects.ws. Call it after
// both have been set; it also writes the list of open projects, so callers need not save.
void RootView::sync_active_ws(Cx& cx) {
  save_open_projects(cx);
  const bool timeline = timeline_on_screen();
  for (size_t i = 0; i < projects.projects.size(); ++i) {
    const bool is_active = i == projects.active_project;
    projects.projects[i].update(cx, [&](WorkspaceState& s, Context<WorkspaceState>& c) {
      // set_active stands first so that it runs for each project, including those being turned
      // off. The fetch follows only for the active project, and only when set_active returns true.
      if (s.set_active(is_active, c) && is_active)
        s.auto_fetch_now(c);
      s.set_timeline_active(timeline && is_active, c);
    });
  }
  // Replaces the observation of the previous project; otherwise changes in the newly active
  // workspace would not reach this view.
  projects.ws_observation =
      cx.observe(*projects.ws, [](RootView& view, Entity<WorkspaceState> ws, Cx& c) {
        view.on_workspace_changed(ws, c);
      });
  projects.history->update(cx, [](HistoryState& h, Context<HistoryState>& hc) { h.close(hc); });
  sync_history_roots(cx);
}

// Pairs each root with the path of its current worktree. If the workspace reports no current
// worktree, for instance because none is known, its current_path is stored in its place.
std::vector<open_projects::Entry> RootView::open_project_snapshot(const uifw::App& cx) const {
  std::vector<open_projects::Entry> out;
  out.reserve(projects.projects.size());
  for (const Entity<WorkspaceState>& e : projects.projects) {
    const WorkspaceState& s = e.read(cx);
    const WorktreeInfo* current = s.current_worktree();
    out.push_back({s.root, current ? current->path : s.current_path});
  }
  return out;
}

// Runs on project changes and again at quit, which picks up a worktree change made since the last
// project change.
void RootView::save_open_projects(Cx& cx) {
  open_projects::save(open_project_snapshot(cx), projects.active_project);
}

void RootView::on_workspace_changed(const Entity<WorkspaceState>& ws, Cx& cx) {
  sync_history_roots(cx);
  const WorkspaceState& s = ws.read(cx);
  // The diff tab may be opened before the worktrees are known. Once some exist and both sides are
  // still empty, the diff is asked for here.
  if (tabs.tab == tab::kDiff && s.diff_left_ref.empty() && s.diff_right_ref.empty() &&
      !s.worktrees.empty()) {
    // Put off until the current update has finished, because this code runs in response to a
    // change of that same workspace. The weak handle allows the workspace to go away in the
    // meantime.
    cx.defer([weak = ws.downgrade()](RootView&, Cx& c) {
      weak.update(c, [](WorkspaceState& w, Context<WorkspaceState>& wc) { w.ensure_diff(wc); });
    });
  }
  cx.notify();
}

// ---- History roots

std::vector<fs::path> RootView::history_roots_now(const uifw::App& cx) const {
  std::vector<fs::path> roots;
  for (const WorktreeInfo& w : active(cx).worktrees)
    roots.push_back(w.path);
  return roots;
}

// ---- Tabs

void RootView::set_tab(ActiveTab requested, Cx& cx) {
  // A request of 0 means the agent tab. The original value is kept apart, since the range test
  // below must see what was asked for.
  const ActiveTab t = requested == 0 ? tab::kAi : requested;
  // Acts only when the network tab is entered or left. It compares with the old tabs.tab, so it
  // has to come before the assignments below.
  if ((t == tab::kNetwork) != (tabs.tab == tab::kNetwork))
    network_visibility(t == tab::kNetwork, cx);
  // Depends on the numeric order of the tab constants: those from kGraph to kSnapshot count as
  // repository tabs.
  if (requested >= tab::kGraph && requested <= tab::kSnapshot)
    tabs.last_repo_tab = requested;
  if (t == tab::kFile) {
    // The return tab is noted only on entry. If another file is opened while the file tab is
    // showing, the earlier value stays, so the tab never returns to itself.
    if (tabs.tab != tab::kFile)
      tabs.file_return_tab = tabs.tab;
    tabs.tab = tab::kFile;
  } else {
    // Choosing the same tab again writes no preference. The file tab takes the other branch and is
    // never stored.
    if (t != tabs.tab)
      if (std::optional<std::string_view> key = tab::key_of(t))
        (void)prefs::set_str("last_tab", *key);
    tabs.tab = t;
    // Choosing the diff tab ends a one-off diff, then makes sure there is one to show. This also
    // happens when the tab was already selected.
    if (t == tab::kDiff)
      projects.ws->update(cx, [](WorkspaceState& w, Context<WorkspaceState>& wc) {
        w.diff_one_off = false;
        w.ensure_diff(wc);
      });
  }
  sync_timeline(cx);
  if (t == tab::kAi) {
    refresh_history(cx);
    tabs.focus_terminal = true;
  }
  if (t == tab::kGraph)
    tabs.graph_scroll_to_head = true;
  // Progress is tested as well as the flag, so a drawer still partway through its slide is closed
  // too.
  if (t != tab::kGraph && (panels.stash_drawer_open || panels.stash_drawer.progress != 0.0f))
    close_stash_drawer();
  cx.notify();
}

// ---- Clone and open folder

namespace {

// The one folder a picker answered, if it answered one.
std::optional<fs::path> first_folder(std::optional<std::vector<fs::path>> picked) {
  // A cancelled picker gives no list; an empty list is treated the same way.
  if (!picked || picked->empty())
    return std::nullopt;
  return std::move(picked->front());
}

uifw::PathPromptOptions folder_prompt(std::string_view title) {
  return uifw::PathPromptOptions{
      .files = false, .directories = true, .multiple = false, .prompt = std::string(title)};
}

void tell(uifw::Window& window, uifw::App& cx, Notification note) {
  plume_component::window_ext::WindowExt::push_notification(window, cx, std::move(note));
}

} // namespace

// The field is shared with the git prompt, so text left from there is cleared before it takes the
// focus.
void RootView::open_clone_prompt(uifw::Window& window, Cx& cx) {
  overlays.open_menu_open = false;
  overlays.clone_prompt_open = true;
  fields.git_prompt_input->update(cx, [&](StateOf<input_mode::InputMode>& s, auto& c) {
    s.set_value(std::string(), window, c);
    s.focus(window, c);
  });
  cx.notify();
}

// Asks for a parent folder, clones on the background executor, then opens the result as a project.
// A blank address returns early and leaves the prompt open.
void RootView::submit_clone(uifw::Window& window, Cx& cx) {
  std::string address = std::string(keel::text::trim(fields.git_prompt_input->read(cx).value()));
  if (address.empty())
    return;
  overlays.clone_prompt_open = false;
  cx.notify();
  uifw::Task<std::optional<std::vector<fs::path>>> picked = uifw::prompt_for_paths(
      cx, folder_prompt(i18n::messages().root.choose_parent_folder_to_clone));
  cx.spawn_in(
        window,
        [address = std::move(address),
         picked = std::move(picked)](uifw::WeakEntity<RootView> self,
                                     uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
          std::optional<fs::path> parent = first_folder(co_await std::move(picked));
          // If the picker is cancelled, the clone ends here, before busy has been set, so there is
          // nothing to undo.
          if (!parent)
            co_return;
          self.update(acx, [&](RootView& v, Cx& c) {
            // The busy entry shows the address while the job runs and is cleared on success and on
            // failure alike.
            v.overlays.busy = address;
            c.notify();
          });
          // The job takes its own copy of the address, because the failure notice below still
          // needs it after the job is done.
          uifw::Task<kelmo_core::git_ops::CloneResult> job =
              acx.background_executor().spawn([address, parent = std::move(*parent)] {
                return kelmo_core::git_ops::clone(address, kelmo_core::paths::to_text(parent));
              });
          kelmo_core::git_ops::CloneResult done = co_await std::move(job);
          (void)acx.update([&](uifw::Window& w, uifw::App& app) {
            self.update(app, [&](RootView& v, Cx& c) {
              v.overlays.busy.reset();
              const auto& t = i18n::messages().root;
              if (done.result.ok) {
                tell(w, c,
                     Notification()
                         .notification_type(NotificationType::Success)
                         .title(std::string(t.clone_complete))
                         .message(done.path));
                // Goes through the usual path for opening a folder, so the clone gets the same
                // root discovery, duplicate check and saving.
                v.open_workspace(fs::path(done.path), w, c);
              } else {
                // The notice shows a summary, and a click copies the full output. The output is
                // copied into the handler because the click may come long after this coroutine has
                // ended.
                tell(w, c,
                     Notification()
                         .notification_type(NotificationType::Error)
                         .title(t.clone_failed(address))
                         .message(fmt::format("{}\n\n{}", done.result.summary(),
                                              t.click_to_copy_full_error))
                         .on_click([output = done.result.output](const uifw::ClickEvent&,
                                                                 uifw::Window&, uifw::App& a) {
                           uifw::platform(a).write_to_clipboard(uifw::ClipboardItem{output, {}});
                         }));
              }
              c.notify();
            });
          });
        })
      .detach();
}

// The same steps as a clone without the job: the window is entered again after the wait, as the
// picker may stay open for any length of time, and a cancelled choice changes nothing.
void RootView::open_folder_picker(uifw::Window& window, Cx& cx) {
  uifw::Task<std::optional<std::vector<fs::path>>> picked =
      uifw::prompt_for_paths(cx, folder_prompt(i18n::messages().root.open_git_repository_folder));
  cx.spawn_in(
        window,
        [picked = std::move(picked)](uifw::WeakEntity<RootView> self,
                                     uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
          std::optional<fs::path> folder = first_folder(co_await std::move(picked));
          if (!folder)
            co_return;
          (void)acx.update([&](uifw::Window& w, uifw::App& app) {
            self.update(app, [&](RootView& v, Cx& c) { v.open_workspace(*folder, w, c); });
          });
        })
      .detach();
}

} // namespace kelmo::views::root
