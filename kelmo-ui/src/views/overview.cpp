/*
 * Condenses the report of files changed in several worktrees into short summaries per worktree,
 * and supplies small pieces for showing worktrees: a test for rows that need attention, a text
 * clipper and the git menu. The summaries come in two forms that follow the same counting rules,
 * one for a single name and one that builds a map for the whole report in one pass. The functions
 * keep no state between calls; the menu's entries carry the worktree's index and an operation code
 * in an action, and the work itself is done by whoever handles that action.
 */
#include "kelmo/views/overview.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root_actions.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/overlap.h"
#include "plume_component/icon.h"

namespace kelmo::views::overview {

using kelmo_core::GitOp;
using plume_component::icon::Icon;
using plume_component::menu::popup_menu::PopupMenu;

// Gives the first other worktree met, how many further ones there are, and the number of shared
// files. For a, the entries {a, b} and {a, c, b} gather b and c over 2 files, so the result is b,
// 1 more, 2 files.
std::optional<SameFiles> same_files_of(std::span<const kelmo_core::overlap::OverlapEntry> report,
                                       std::string_view name) {
  // Only the entries naming `name` are read: condensing the report for every name costs a set
  // of names per worktree, and the start page asks for its worktree in every frame.
  std::vector<std::string_view> others;
  std::unordered_set<std::string_view> seen;
  size_t files = 0;
  for (const kelmo_core::overlap::OverlapEntry& entry : report) {
    // An entry counts only if it names both this worktree and a different one; a worktree listed
    // twice by itself shares nothing.
    bool own = false, other = false;
    for (const kelmo_core::overlap::OverlapParty& p : entry.parties)
      (p.name == name ? own : other) = true;
    if (!own || !other)
      continue;
    ++files;
    for (const kelmo_core::overlap::OverlapParty& p : entry.parties)
      if (p.name != name && seen.insert(p.name).second)
        others.push_back(p.name);
  }
  if (files == 0)
    return std::nullopt;
  // others cannot be empty here: a counted entry had a party of another name, and the first such
  // name was always inserted.
  return SameFiles{std::string(others.front()), others.size() - 1, files};
}

std::unordered_map<std::string, SameFiles>
same_files_all(std::span<const kelmo_core::overlap::OverlapEntry> report) {
  // Per name: the other names met, in order, and the set of them, so that an entry of many
  // parties costs a hash lookup per pair rather than a scan of all names gathered so far.
  struct Gathered {
    std::vector<std::string_view> names;
    std::unordered_set<std::string_view> seen;
    size_t files = 0;
  };
  std::unordered_map<std::string_view, Gathered> gathered;
  std::vector<std::string_view> distinct;
  for (const kelmo_core::overlap::OverlapEntry& entry : report) {
    // The buffer is reused from entry to entry. Names are made distinct first so that a party
    // listed twice does not count the file twice: {a, a, b} adds one file to a and one to b.
    distinct.clear();
    for (const kelmo_core::overlap::OverlapParty& p : entry.parties)
      if (std::find(distinct.begin(), distinct.end(), p.name) == distinct.end())
        distinct.push_back(p.name);
    if (distinct.size() < 2)
      continue;
    for (std::string_view name : distinct) {
      Gathered& g = gathered[name];
      ++g.files;
      for (std::string_view other : distinct)
        if (other != name && g.seen.insert(other).second)
          g.names.push_back(other);
    }
  }
  std::unordered_map<std::string, SameFiles> out;
  out.reserve(gathered.size());
  // The gathered names are views into the report, so they are copied into strings the result owns.
  // Each name got here through an entry with at least two distinct names, so front() exists and
  // size() - 1 cannot wrap.
  for (const auto& [name, g] : gathered)
    out.emplace(std::string(name),
                SameFiles{std::string(g.names.front()), g.names.size() - 1, g.files});
  return out;
}

// Lists, without repeats, the other worktrees whose overlap with name involves uncommitted work on
// at least one side. If name has uncommitted changes, the others all qualify; if it has only
// committed ones, just the uncommitted others do. With a committed, b committed and c uncommitted,
// a gets c, while c gets a and b.
std::vector<std::string> others_sharing(const kelmo_core::overlap::OverlapEntry& entry,
                                        std::string_view name) {
  bool own = false, own_uncommitted = false;
  for (const kelmo_core::overlap::OverlapParty& p : entry.parties)
    if (p.name == name) {
      own = true;
      own_uncommitted = own_uncommitted || !p.committed;
    }
  std::vector<std::string> out;
  if (!own)
    return out;
  for (const kelmo_core::overlap::OverlapParty& p : entry.parties) {
    if (p.name == name || (!own_uncommitted && p.committed))
      continue;
    if (std::find(out.begin(), out.end(), p.name) == out.end())
      out.push_back(p.name);
  }
  return out;
}

// A pending item is enough by itself, whereas the waiting and error phases count only while
// agent_line is set.
bool WtRow::needs_you() const {
  using kelmo_core::agent::AgentPhase;
  return pending.has_value() ||
         (agent_line && (phase == AgentPhase::Waiting || phase == AgentPhase::Error));
}

// The limit is in characters, not bytes, and is applied after the text has been made one line. The
// ellipsis comes on top of it: abcdefg with n = 5 becomes abcde…, six characters.
std::string clip(std::string_view text, size_t n) {
  std::string line = common::one_line(text);
  if (keel::text::char_count(line) <= n)
    return line;
  return fmt::format("{}…", keel::text::first_chars(line, n));
}

namespace {

Icon lucide(std::string_view name) {
  return Icon().path(fmt::format("lucide/{}.svg", name));
}

} // namespace

PopupMenu wt_git_menu(PopupMenu menu, size_t index, size_t worktree_count, bool main,
                      uifw::Window& window, uifw::Context<PopupMenu>& cx) {
  const auto& t = i18n::messages().overview;
  auto op = [index](GitOp code) { return uifw::AnyAction(root::actions::GitMenu{index, code}); };
  // Each builder step changes `menu` in place.
  std::move(menu).submenu_with_icon(
      t.push, lucide("arrow-up-from-line"), window, cx,
      [op, &t](PopupMenu sub, uifw::Window&, uifw::Context<PopupMenu>&) {
        return std::move(sub)
            .add_menu_item(t.push_sets_upstream_for_new, lucide("arrow-up-from-line"),
                           op(GitOp::Push), false)
            .add_menu_item(t.force_push_force_with_lease, lucide("triangle-alert"),
                           op(GitOp::PushForce), false);
      });
  std::move(menu)
      .add_menu_item(t.pull, lucide("arrow-down-to-line"), op(GitOp::Pull), false)
      .add_menu_item(t.pull_rebase, lucide("arrow-down-to-line"), op(GitOp::PullRebase), false)
      .add_menu_item(t.create_merge_request_current_branch, lucide("git-pull-request"),
                     op(GitOp::CreateMr), false)
      .separator()
      .add_menu_item(t.commit_stage_all, lucide("git-commit-horizontal"), op(GitOp::CommitAll),
                     false)
      .add_menu_item(t.amend_last_commit, lucide("pencil-line"), op(GitOp::CommitAmend), false)
      .add_menu_item(t.rebase_current_branch, lucide("list-restart"), op(GitOp::Rebase), false)
      .separator()
      .add_menu_item(t.switch_branch, lucide("arrow-left-right"), op(GitOp::BranchSwitch), false)
      .add_menu_item(t.new_branch, lucide("git-branch-plus"), op(GitOp::BranchCreate), false)
      .add_menu_item(t.new_worktree, lucide("sprout"), op(GitOp::WorktreeAdd), false)
      .separator()
      .add_menu_item(t.discard_uncommitted_changes, lucide("eraser"), op(GitOp::DiscardAll), false);
  // Removal is offered only for a worktree other than the main one, and only when there are at
  // least two.
  if (worktree_count >= 2 && !main)
    std::move(menu).add_menu_item(t.remove_worktree, lucide("trash-2"), op(GitOp::WorktreeRemove),
                                  false);
  return menu;
}

} // namespace kelmo::views::overview
