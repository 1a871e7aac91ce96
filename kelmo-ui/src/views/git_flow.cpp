// The road of a git operation from a menu to its result: what it asks for first (a text, a
// branch, a yes), the run in the background in the right worktree, the notification of git's
// output and the reload of the project it ran in. Also the nine root actions that lead here.
#include "kelmo/views/root.h"

#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/git_op_table.h"
#include "kelmo/views/root_actions.h"
#include "kelmo_core/git_ops/catalogue.h"
#include "kelmo_core/git_ops/remote.h"
#include "kelmo_core/paths.h"
#include "plume_component/notification.h"
#include "plume_component/window_ext.h"
#include "uifw/platform.h"

namespace kelmo::views::root {

using plume_component::notification::Notification;
using plume_component::notification::NotificationType;
using uifw::Context;
using Cx = Context<RootView>;
using state::workspace::WorktreeInfo;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
using AreaState = plume_base::input::state::InputBaseState<plume_base::input::mode::TextareaMode>;

namespace {

// A notification shows this much of git's output; a click copies all of it.
constexpr size_t kShownChars = 4000;

// Length is tested with char_count and the cut is made with first_chars, so limit and cut use the
// same unit: 4000 characters come back whole, 4001 come back as the first 4000 and an ellipsis.
std::string shown(std::string_view output) {
  if (keel::text::char_count(output) <= kShownChars)
    return std::string(output);
  return std::string(keel::text::first_chars(output, kShownChars)) + "…";
}

// The handler owns its copy of the text, because the notification can be clicked long after the
// run's result is gone. Callers hand in the uncut text, not what shown() returns.
uifw::Interactivity::Handler<uifw::ClickEvent> copy_on_click(std::string text) {
  return [text = std::move(text)](const uifw::ClickEvent&, uifw::Window&, uifw::App& a) {
    uifw::platform(a).write_to_clipboard(uifw::ClipboardItem{text, {}});
  };
}

void tell(uifw::Window& window, uifw::App& cx, Notification note) {
  plume_component::window_ext::WindowExt::push_notification(window, cx, std::move(note));
}

// The notification of a finished run.
Notification result_note(std::string title, const kelmo_core::git_ops::OpResult& r) {
  const auto& t = i18n::messages().root;
  // Output of nothing but white space counts as none, so a git command that ends silently still
  // gets a readable line: the "done" text on success, the "failed" text on error.
  const bool blank = keel::text::trim(r.output).empty();
  Notification note = Notification().title(std::move(title));
  if (r.ok)
    return std::move(note)
        .notification_type(NotificationType::Success)
        .message(blank ? std::string(t.done) : shown(r.output));
  // The hint to click and the click handler belong together. The handler gets r.output itself, so
  // an error cut at 4000 characters for display is still copied in full.
  return std::move(note)
      .notification_type(NotificationType::Error)
      .message(fmt::format("{}\n\n{}", blank ? std::string(t.failed) : shown(r.output),
                           t.click_to_copy_full_error))
      .on_click(copy_on_click(r.output));
}

} // namespace

// An index past the end gives an empty name instead of a failure, since the worktree list may have
// shrunk after the index was taken.
std::string RootView::worktree_name(size_t index, const uifw::App& cx) const {
  const auto& worktrees = active(cx).worktrees;
  return index < worktrees.size() ? worktrees[index].name : std::string();
}

// Nothing runs here: the question is stored for a later answer, and a question already parked is
// replaced. The focus moves to the confirmation so that the next keys go to it and not to the
// field used before.
void RootView::park_git_confirm(GitConfirm confirm, uifw::Window& window, Cx& cx) {
  overlays.git_confirm = std::move(confirm);
  window.focus(confirm_focus);
  cx.notify();
}

// The first step for an operation whose text is not known yet. The entry column of the operation's
// table row decides whether it asks for a text, shows the branches, asks for a yes or starts at
// once. The target travels along unchanged and ends up as the second argument of run_git_op.
void RootView::open_git_op(size_t index, GitOp op, std::optional<std::string> target,
                           uifw::Window& window, Cx& cx) {
  switch (row_of(op).entry) {
  case GitEntry::Prompt:
    overlays.git_prompt = GitPrompt{index, op, std::move(target)};
    // The same input serves the prompt and the filter of the branch list, so it is emptied here;
    // otherwise the last filter or answer would stand in the new prompt.
    fields.git_prompt_input->update(cx, [&](LineState& s, Context<LineState>& c) {
      s.set_value(std::string(), window, c);
      s.focus(window, c);
    });
    cx.notify();
    return;
  case GitEntry::BranchList:
    // The field keeps its text: what was typed last still filters the list.
    overlays.git_prompt = GitPrompt{index, op, std::move(target)};
    cx.notify();
    return;
  case GitEntry::Confirm:
    // The text stays empty, as none was asked for. GitConfirm starts with the text and then the
    // index, while GitPrompt starts with the index, so the two initialisers cannot be swapped.
    park_git_confirm(GitConfirm{std::string(), index, op, std::move(target)}, window, cx);
    return;
  case GitEntry::Run:
    run_git_op(index, op, std::string(), std::move(target), window, cx);
    return;
  }
}

// The entry for operations whose text is known already, such as the name of the ref that was
// clicked. The prompt is skipped, and asks_when_known alone decides whether a yes is still needed.
void RootView::request_git_op(size_t index, GitOp op, std::string text,
                              std::optional<std::string> second, uifw::Window& window, Cx& cx) {
  if (row_of(op).asks_when_known)
    park_git_confirm(GitConfirm{std::move(text), index, op, std::move(second)}, window, cx);
  else
    run_git_op(index, op, std::move(text), std::move(second), window, cx);
}

void RootView::submit_git_prompt(uifw::Window& window, Cx& cx) {
  // The prompt is taken out of the overlays first, so going on means it is closed. The one path
  // that must leave it open puts it back.
  std::optional<GitPrompt> prompt = std::exchange(overlays.git_prompt, std::nullopt);
  if (!prompt)
    return;
  std::string text = std::string(keel::text::trim(fields.git_prompt_input->read(cx).value()));
  // White space was trimmed before this test, so a text of blanks counts as empty and the prompt
  // stays. CommitAmend is the exception: its empty text goes on to the operation.
  if (text.empty() && prompt->op != GitOp::CommitAmend) {
    overlays.git_prompt = std::move(prompt);
    return;
  }
  // The same question as in request_git_op, asked once the text is typed. This path needs no
  // notify of its own because park_git_confirm makes one.
  if (row_of(prompt->op).asks_when_known) {
    park_git_confirm(
        GitConfirm{std::move(text), prompt->worktree, prompt->op, std::move(prompt->target)},
        window, cx);
    return;
  }
  run_git_op(prompt->worktree, prompt->op, std::move(text), std::move(prompt->target), window, cx);
  // Closing the prompt has changed what is drawn, and run_git_op can return early without asking
  // for a redraw, so it is asked for here.
  cx.notify();
}

// The common end of the paths above. What the run needs is copied out of the project's state, git
// works on the background executor, and the result comes back to the window's thread for the
// notification and the reload. CreateMr leaves early because its result has a type of its own.
void RootView::run_git_op(size_t index, GitOp op, std::string text,
                          std::optional<std::string> second, uifw::Window& window, Cx& cx) {
  if (op == GitOp::CreateMr) {
    create_mr_flow(index, std::move(text), window, cx);
    return;
  }
  const WorkspaceState& s = active(cx);
  // The index may be older than the list. Passing this test also proves that the list is not
  // empty, which front() below relies on.
  if (index >= s.worktrees.size())
    return;
  const WorktreeInfo& wt = s.worktrees[index];
  std::string dir = kelmo_core::paths::to_text(wt.path);
  // An operation marked in_main runs in the first worktree of the list, whichever one was clicked.
  // The reference wt stays on the clicked one, so the title still names that.
  if (row_of(op).in_main)
    dir = kelmo_core::paths::to_text(s.worktrees.front().path);
  // The text given by the caller is replaced: the index decides which worktree is removed. The
  // path comes from wt and not from dir, which may have become the first worktree's path just
  // above.
  if (op == GitOp::WorktreeRemove)
    text = kelmo_core::paths::to_text(wt.path);
  std::string title_name = wt.name;
  // The entity is copied because another project may be the active one when git ends. The reload
  // at the end must reach the project the command ran in.
  uifw::Entity<WorkspaceState> ran_in = *projects.ws;
  // One fetch at a time in a project, whoever started it; the project shows it under way.
  if (op == GitOp::Fetch && !ran_in.update(cx, [](WorkspaceState& ws, Context<WorkspaceState>& wc) {
        // A false result means the fetch was refused, and the method ends quietly. This must stay
        // the last test before the spawn: a return placed after it would leave the project marked
        // as fetching with no run to end it.
        return ws.begin_fetch(wc);
      }))
    return;
  cx.spawn_in(
        window,
        [op, dir = std::move(dir), text = std::move(text), second = second.value_or(std::string()),
         name = std::move(title_name),
         ran_in](uifw::WeakEntity<RootView> self,
                 uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
          // A named task: g++ 12 destroys a temporary of the awaited expression twice.
          uifw::Task<kelmo_core::git_ops::OpResult> job =
              acx.background_executor().spawn([op, dir, text, second] {
                // The inner lambda copies its strings, so the background work does not read the
                // coroutine's variables from another thread.
                return kelmo_core::git_ops::run_op(op, dir, text, second);
              });
          kelmo_core::git_ops::OpResult r = co_await std::move(job);
          (void)acx.update([&](uifw::Window& w, uifw::App& app) {
            // This stands outside the update through the weak self, so the fetch mark is taken
            // back even when the view itself is gone, and after a failed fetch as well as a good
            // one.
            if (op == GitOp::Fetch)
              ran_in.update(app, [&](WorkspaceState& ws, Context<WorkspaceState>& wc) {
                ws.end_fetch(r.ok, wc);
              });
            self.update(app, [&](RootView& v, Cx& c) {
              // The start page's comparisons were taken before the operation changed anything.
              v.repo.upstream_checks.clear();
              if (r.ok) {
                v.projects.ws->update(c, [](WorkspaceState& ws, Context<WorkspaceState>& wc) {
                  ws.refresh_team(wc);
                });
                // The message field is emptied after a commit that succeeded. When the commit
                // fails, the typed message stays there for another try.
                if (op == GitOp::CommitStaged)
                  v.fields.commit_input->update(c, [&](AreaState& f, Context<AreaState>& fc) {
                    f.set_value(std::string(), w, fc);
                  });
              }
              tell(w, c,
                   result_note(
                       fmt::format("[{}] {}", name, i18n::messages().workspace.op_label(op)), r));
              // The reload does not depend on r.ok, since a git command that fails may still have
              // changed the worktree, as a merge stopped by conflicts does. It goes to ran_in, not
              // to the project that is active now.
              ran_in.update(c, [op](WorkspaceState& ws, Context<WorkspaceState>& wc) {
                ws.reload_inner(false, wc);
                if (changes_stashes(op))
                  ws.reload_stashes(wc);
              });
            });
          });
        })
      .detach();
}

// The same shape as run_git_op, but prepare_mr returns either a request with its address or an
// error. The branch is the text that run_git_op was given.
void RootView::create_mr_flow(size_t index, std::string branch, uifw::Window& window, Cx& cx) {
  const WorkspaceState& s = active(cx);
  if (index >= s.worktrees.size())
    return;
  std::string dir = kelmo_core::paths::to_text(s.worktrees[index].path);
  std::string name = s.worktrees[index].name;
  uifw::Entity<WorkspaceState> ran_in = *projects.ws;
  cx.spawn_in(window,
              [dir = std::move(dir), branch = std::move(branch), name = std::move(name),
               ran_in](uifw::WeakEntity<RootView> self,
                       uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
                using kelmo_core::git_ops::MrRequest;
                uifw::Task<keel::Result<MrRequest>> job = acx.background_executor().spawn(
                    [dir, branch] { return kelmo_core::git_ops::prepare_mr(dir, branch); });
                keel::Result<MrRequest> mr = co_await std::move(job);
                (void)acx.update([&](uifw::Window& w, uifw::App& app) {
                  self.update(app, [&](RootView&, Cx& c) {
                    const auto& t = i18n::messages().root;
                    // Without a request there is no address to open, so this path ends with the
                    // translated error.
                    if (!mr) {
                      tell(w, c,
                           Notification()
                               .notification_type(NotificationType::Error)
                               .title(t.couldnt_create_mr(name))
                               .message(i18n::core_message(mr.error().to_string())));
                      return;
                    }
                    // The framework opens only web and file addresses; anything else stays shut.
                    (void)uifw::open_url(c, mr->url);
                    // The address is written into the message and copied by a click, so it can
                    // still be used when the result of open_url, ignored above, was a failure.
                    std::string message =
                        fmt::format("{}\n{}", t.opened_in_your_browser_click, mr->url);
                    // The push output is shortened before it is appended, so however long it is,
                    // the address at the head of the message stays whole.
                    if (!keel::text::trim(mr->push_output).empty())
                      message += fmt::format("\n\n{}", shown(mr->push_output));
                    tell(w, c,
                         Notification()
                             .notification_type(NotificationType::Success)
                             .title(t.create_mr(name, mr->branch, mr->target))
                             .message(std::move(message))
                             .on_click(copy_on_click(mr->url)));
                    // Preparing the request may have pushed the branch, so the project it ran in
                    // is read again.
                    ran_in.update(c, [](WorkspaceState& ws, Context<WorkspaceState>& wc) {
                      ws.reload_inner(false, wc);
                    });
                  });
                });
              })
      .detach();
}

// Returns indices into the project's branch list, not names, for the rows matching the typed
// filter. Results are kept as a stack in which each filter contains the one below it. After "f",
// "fe" and "fea", one backspace pops "fea" and finds the rows of "fe" ready, without a search.
std::shared_ptr<const std::vector<size_t>>
RootView::git_prompt_branches(const uifw::App& cx) const {
  const WorkspaceState& ws = active(cx);
  const std::vector<kelmo_core::branch::BranchInfo>& branches = ws.branches;
  BranchRows& c = branch_rows_;
  const size_t n = branches.size();
  // Every writer of a project's branch list moves its version on, so the version tells whether
  // this is the list the rows were built from without comparing thousands of names.
  const bool same_list = c.project == projects.ws->entity_id() && c.version == ws.branches_version;
  if (!same_list) {
    c.project = projects.ws->entity_id();
    c.version = ws.branches_version;
    c.lowered.clear();
    c.lowered.reserve(n);
    // The lowered names stand in the same order as the branches, so one index serves both lists.
    // They are made once for a list and not again at each keystroke.
    for (const kelmo_core::branch::BranchInfo& b : branches)
      c.lowered.push_back(keel::text::to_lower(b.name));
  }

  std::string filter = keel::text::to_lower(fields.git_prompt_input->read(cx).value());
  const bool with_remote = overlays.branch_list_remote;
  // A kept result holds for one list and one setting of the remote toggle. Rows left out while
  // remotes were hidden could not be won back by narrowing, so the whole stack goes.
  if (!same_list || with_remote != c.with_remote)
    c.filtered.clear();
  // The last filter the new one holds, if any: its rows are all the new filter can keep.
  while (!c.filtered.empty() && filter.find(c.filtered.back().filter) == std::string::npos)
    c.filtered.pop_back();
  // If the top filter equals the new one, its rows are returned as they are. An empty filter at
  // the bottom is contained in any text, so the loop above never pops it.
  if (c.filtered.empty() || c.filtered.back().filter != filter) {
    // Room for all the rows searched, so that keeping them never moves the ones kept before.
    std::vector<size_t> kept;
    kept.reserve(c.filtered.empty() ? n : c.filtered.back().kept->size());
    const auto keep = [&](size_t i) {
      if (branches[i].is_remote && !with_remote)
        return;
      if (filter.empty() || c.lowered[i].find(filter) != std::string::npos)
        kept.push_back(i);
    };
    // Narrowing looks at the rows kept last: if "fe" left 40 of 5000 branches, "fea" tests 40
    // names. With no kept result the whole list is searched.
    if (!c.filtered.empty())
      for (size_t i : *c.filtered.back().kept)
        keep(i);
    else
      for (size_t i = 0; i < n; ++i)
        keep(i);
    c.filtered.push_back(
        {std::move(filter), std::make_shared<const std::vector<size_t>>(std::move(kept))});
  }
  c.with_remote = with_remote;
  // The rows are shared and constant, so a list still drawing them is not disturbed when a later
  // call pops or clears the stack.
  return c.filtered.back().kept;
}

// ---- The nine root actions

namespace {

namespace ra = actions;

// Ties the action type A to f on the root element. The view is held weakly, so handlers stored in
// the element do not keep it alive.
template <class A, class F> uifw::Div handle(uifw::Div root, uifw::WeakEntity<RootView> weak, F f) {
  return std::move(root).on_action<A>(
      [weak = std::move(weak), f = std::move(f)](const A& a, uifw::Window& w, uifw::App& cx) {
        weak.update(cx, [&](RootView& v, Cx& c) { f(v, a, w, c); });
      });
}

// Items 0 to 2 are settled in the switch; items 3 to 8 fall through to the table below. Item 0
// copies the whole hash and shows its first nine characters in the notification.
void commit_menu(RootView& v, const ra::CommitMenu& a, uifw::Window& w, Cx& c) {
  switch (a.item) {
  case 0:
    uifw::platform(c).write_to_clipboard(uifw::ClipboardItem{a.sha, {}});
    tell(w, c,
         Notification()
             .notification_type(NotificationType::Success)
             .title(std::string(i18n::messages().root.commit_hash_copied))
             .message(std::string(keel::text::first_chars(a.sha, 9))));
    return;
  case 1:
    v.open_git_op(a.index, GitOp::BranchCreateAt, a.sha, w, c);
    return;
  case 2:
    v.open_git_op(a.index, GitOp::TagCreate, a.sha, w, c);
    return;
  default:
    break;
  }
  // The order is the menu's numbering: item 3 takes entry 0, CherryPick, item 5 takes entry 2,
  // ResetSoft, and item 8 takes entry 5, Rebase. Moving an entry changes what a menu item does,
  // and a new one needs the range test below widened.
  static constexpr GitOp kParked[] = {GitOp::CherryPick, GitOp::Revert,    GitOp::ResetSoft,
                                      GitOp::ResetMixed, GitOp::ResetHard, GitOp::Rebase};
  // An item no menu offers asks for nothing: a stray code must not turn into a rebase.
  if (a.item < 3 || a.item > 8) {
    spdlog::warn("commit menu item {} is unknown; nothing done", int(a.item));
    return;
  }
  // These go straight to the confirmation, whatever the table's entry column says, with the hash
  // as the text and no second argument.
  v.park_git_confirm(GitConfirm{a.sha, a.index, kParked[a.item - 3], std::nullopt}, w, c);
}

} // namespace

// The element is moved through one handle call after another and returned with the handlers on it,
// so the result has to be used in place of the argument.
uifw::Div RootView::root_actions(uifw::Div root, Cx& cx) {
  const uifw::WeakEntity<RootView> weak = cx.weak_entity();
  root = handle<ra::GitMenu>(std::move(root), weak,
                             [](RootView& v, const ra::GitMenu& a, uifw::Window& w, Cx& c) {
                               v.open_git_op(a.index, a.op, std::nullopt, w, c);
                             });
  root = handle<ra::RefMenu>(std::move(root), weak,
                             [](RootView& v, const ra::RefMenu& a, uifw::Window& w, Cx& c) {
                               // The menu of a ref already knows the name, so it takes the road
                               // without a prompt. GitMenu above has no text and goes through
                               // open_git_op.
                               v.request_git_op(a.index, a.op, a.name, std::nullopt, w, c);
                             });
  root = handle<ra::CommitMenu>(std::move(root), weak, commit_menu);
  root = handle<ra::QuickOpen>(
      std::move(root), weak,
      [](RootView& v, const ra::QuickOpen&, uifw::Window& w, Cx& c) { v.toggle_quick_open(w, c); });
  root = handle<ra::FocusGraphSearch>(
      std::move(root), weak, [](RootView& v, const ra::FocusGraphSearch&, uifw::Window& w, Cx& c) {
        // On the file tab the shortcut means a search in the open file. The editor gets the focus
        // before the search action is dispatched, and the return keeps the tab from changing.
        if (v.tabs.tab == tab::kFile) {
          using EditorState =
              plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;
          v.fields.file_editor->update(
              c, [&](EditorState& s, Context<EditorState>& fc) { s.focus(w, fc); });
          // The editor's own search panel, once this update is over.
          w.defer(c, [](uifw::Window& win, uifw::App& a) {
            win.dispatch_action(plume_base::input::state::Search{}, a);
          });
          return;
        }
        // Straight to the graph, not through `set_tab`: "last_tab" and the network board's
        // activity stay as they are.
        v.tabs.tab = tab::kGraph;
        v.fields.graph_search_input->update(
            c, [&](LineState& s, Context<LineState>& fc) { s.focus(w, fc); });
        c.notify();
      });
  root = handle<ra::GlobalFind>(std::move(root), weak,
                                [](RootView& v, const ra::GlobalFind&, uifw::Window& w, Cx& c) {
                                  v.toggle_global_find(w, c);
                                });
  root = handle<ra::FindNext>(std::move(root), weak,
                              [](RootView& v, const ra::FindNext&, uifw::Window&, Cx& c) {
                                // With find in files closed there is no list of matches to step
                                // through, so the key does nothing here.
                                if (v.overlays.find_open)
                                  v.global_find_step(1, true, c);
                              });
  // The previous match shares its keys with the changes list of the right-hand panel, which
  // they show while find in files is closed.
  root = handle<ra::FindPrev>(std::move(root), weak,
                              [](RootView& v, const ra::FindPrev&, uifw::Window&, Cx& c) {
                                if (v.overlays.find_open)
                                  v.global_find_step(-1, true, c);
                                else if (v.tabs.tab == tab::kAi || v.tabs.tab == tab::kFile)
                                  v.show_right_tab(true, c);
                              });
  root = handle<ra::CopyDiffSelection>(std::move(root), weak,
                                       [](RootView& v, const ra::CopyDiffSelection&,
                                          uifw::Window& w, Cx& c) { v.copy_diff_selection(w, c); });
  return root;
}

} // namespace kelmo::views::root
