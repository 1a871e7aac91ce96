// The start page's status lines and chips as pure functions of what the page reads.
#include "kelmo/views/start_page.h"

#include <chrono>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/common.h"
#include "kelmo/views/overview.h"
#include "kelmo_core/mr.h"
#include "kelmo_core/worktree.h"

namespace kelmo::views::start_page {

using kelmo_core::mr::MrInfo;
using kelmo_core::mr::MrState;

// Decides what the start page says about a worktree, without drawing or calling git. inputs_of
// gathers the worktree, its merge request, the overlaps and the cached comparison; facts and
// state_row turn them into the card's lines and closing row, and share merged so that the two
// agree. label and disabled then settle how a chip reads and whether it can be pressed. Inputs
// points into the workspace, so it must be used before that changes. fresh counts whole seconds:
// with a limit of N, an entry lasts until N + 1 seconds have passed.
bool fresh(uifw::Instant at, uifw::Instant now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - at).count() <= kFreshSeconds;
}

Inputs inputs_of(const state::workspace::WorkspaceState& ws, size_t index, LineVs vs,
                 bool rewritten) {
  Inputs in{.vs = std::move(vs), .rewritten = rewritten};
  // With an index past the end, worktree is not set here; merged and facts follow that pointer
  // without a test, so they may be called only for a valid index.
  if (index >= ws.worktrees.size())
    return in;
  const kelmo_core::worktree::WorktreeInfo& wt = ws.worktrees[index];
  in.worktree = &wt;
  if (!wt.is_main) {
    if (auto mr = ws.merge_requests.find(wt.branch); mr != ws.merge_requests.end())
      in.mr = &mr->second;
  }
  in.in_merged_set = ws.merged_branches.contains(wt.branch);
  if (auto same = overview::same_files_of(ws.overlaps, wt.name))
    in.shared = same->files;
  return in;
}

bool merged(const Inputs& in) {
  const kelmo_core::worktree::WorktreeInfo& wt = *in.worktree;
  // The main worktree and a detached one never count as merged, whatever the set says, so facts
  // does not offer to delete them.
  if (wt.is_main || wt.detached)
    return false;
  return in.in_merged_set || (in.mr && in.mr->state == MrState::Merged);
}

namespace {

const Comparison* known_comparison(const Inputs& in) {
  return in.vs.known && in.vs.vs ? &*in.vs.vs : nullptr;
}

} // namespace

std::vector<Fact> facts(const Inputs& in) {
  const auto& t = i18n::messages().ai;
  const kelmo_core::worktree::WorktreeInfo& wt = *in.worktree;
  const bool is_merged = merged(in);
  const MrInfo* mr = in.mr;
  std::vector<Fact> out;

  if (is_merged) {
    Fact line{.icon = "git-merge", .warn = wt.change_count > 0};
    // A merge known only from the merged set gets plain text and no link, even when the branch has
    // a request in another state.
    if (mr && mr->state == MrState::Merged) {
      line.text = t.merged_via_mr(mr->label());
      line.acts.emplace_back(OpenLink{mr->url});
    } else {
      line.text = std::string(t.this_branch_has_been_merged);
    }
    line.acts.emplace_back(RunOp{"", GitOp::WorktreeRemove});
    line.acts.emplace_back(OpenOp{GitOp::BranchCreate});
    out.push_back(std::move(line));
  }
  if (in.shared > 0)
    out.push_back(Fact{.text = t.files_are_also_being_changed(in.shared),
                       .acts = {Panel{true}},
                       .icon = "triangle-alert",
                       .warn = true});
  if (wt.change_count > 0) {
    std::string text = t.files_not_committed(wt.change_count);
    if (std::string delta = common::line_delta(wt.uncommitted.added, wt.uncommitted.removed);
        !delta.empty())
      text = fmt::format("{} · {}", text, delta);
    out.push_back(Fact{
        .text = std::move(text), .acts = {Panel{false}}, .icon = "pencil-line", .warn = is_merged});
  }
  // With 3 ahead, 2 behind and rewritten set, one line offers the overwriting push, and the pull
  // and push lines are held back. Without rewritten the same counts give a pull line and, below
  // it, a push line.
  const bool diverged = wt.ahead > 0 && wt.behind > 0 && in.rewritten;
  if (diverged)
    out.push_back(Fact{.text = std::string(t.rebased_differs_from_remote_copy),
                       .acts = {RunOp{"", GitOp::PushForce}},
                       .icon = "git-compare",
                       .warn = true});
  if (!diverged && wt.behind > 0)
    out.push_back(Fact{.text = t.new_commits_on_remote(wt.behind),
                       .acts = {RunOp{"", GitOp::Pull}},
                       .icon = "arrow-down-to-line"});
  if (!diverged && wt.ahead > 0)
    out.push_back(Fact{.text = t.commits_not_pushed(wt.ahead),
                       .acts = {RunOp{"", GitOp::Push}},
                       .icon = "arrow-up-from-line"});
  if (mr && !is_merged) {
    const auto& common = i18n::messages().common;
    const bool closed = mr->state == MrState::Closed;
    Fact line{.text = t.mr_badge(mr->label(), closed ? common.closed : common.not_merged),
              .acts = {OpenLink{mr->url}},
              .icon = "git-pull-request"};
    if (closed)
      line.acts.emplace_back(NewMr{});
    out.push_back(std::move(line));
  }
  if (const Comparison* vs = known_comparison(in); vs && !wt.is_main && !is_merged) {
    if (!mr && vs->counts.ahead > 0)
      out.push_back(
          Fact{.text = std::string(t.no_mr_yet), .acts = {NewMr{}}, .icon = "git-pull-request"});
    // The rebase goes onto the revision the count was made against: origin's copy, or the
    // local default branch of a repository whose origin has none.
    if (vs->counts.behind > 0)
      out.push_back(Fact{.text = t.commits_behind(vs->counts.behind, vs->counts.branch),
                         .acts = {RunOp{vs->base, GitOp::Rebase}},
                         .icon = "arrow-down-to-line"});
  }
  return out;
}

StateRow state_row(const Inputs& in) {
  if (!in.vs.known)
    return StateRow::Checking;
  const kelmo_core::worktree::WorktreeInfo& wt = *in.worktree;
  if (wt.ahead != 0 || wt.behind != 0 || in.shared != 0 || merged(in) || wt.change_count != 0)
    return StateRow::None;
  // An unmerged request does not hold this row back, and neither does a missing comparison once
  // the check has ended. A side branch 1 commit behind the default gets None, because facts has a
  // rebase line for it.
  const Comparison* vs = known_comparison(in);
  if (!vs || wt.is_main || (vs->counts.ahead == 0 && vs->counts.behind == 0))
    return StateRow::UpToDate;
  return StateRow::None;
}

std::string label(const Act& act, std::string_view default_branch) {
  const auto& t = i18n::messages().ai;
  if (const RunOp* run = std::get_if<RunOp>(&act)) {
    switch (run->op) {
    case GitOp::Push:
      return std::string(t.push);
    case GitOp::PushForce:
      return std::string(t.push_overwrite_remote);
    case GitOp::Pull:
      return std::string(t.pull);
    case GitOp::WorktreeRemove:
      return std::string(t.delete_worktree);
    // Of the operations facts puts in a RunOp only Rebase gets here; another one needs its own
    // case, or it would carry the rebase's label.
    default:
      return t.rebase_onto(default_branch);
    }
  }
  if (std::holds_alternative<OpenOp>(act))
    return std::string(t.start_new_branch);
  if (std::holds_alternative<NewMr>(act))
    return std::string(t.create_mr);
  if (std::holds_alternative<OpenLink>(act))
    return std::string(t.open_mr);
  return std::string(std::get<Panel>(act).overlaps ? t.see_which : t.view_changes);
}

bool disabled(const Act& act, uint32_t change_count) {
  const RunOp* run = std::get_if<RunOp>(&act);
  if (!run || change_count == 0)
    return false;
  switch (run->op) {
  case GitOp::Push:
  case GitOp::PushForce:
  case GitOp::Pull:
  case GitOp::WorktreeRemove:
    return false;
  // Rebase ends here: with 2 uncommitted files its chip is greyed, with none it works. A new
  // operation is refused in the same way unless it is listed above.
  default:
    return true;
  }
}

bool is_web_link(std::string_view url) {
  const std::string lower = keel::text::ascii_lower(url.substr(0, 8));
  return lower.starts_with("https://") || lower.starts_with("http://");
}

} // namespace kelmo::views::start_page
