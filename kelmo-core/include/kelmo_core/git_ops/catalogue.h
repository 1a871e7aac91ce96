// Every git operation the user can start: commits, staging, pushes and pulls, merges,
// rebases and cherry-picks with their abort and continue steps, resets, branches, tags,
// stashes, worktrees and clones. Each returns git's own report as an OpResult and never
// fails in any other way.
//
// A branch, tag, revision, stash reference, worktree path or clone address is handed to git
// where it would read a leading "-" as an option ("--upload-pack=<cmd>" runs a program), and
// git does not take "--end-of-options" in all of these places. Such a text is refused before
// git starts: ok false and a message naming it. Commit and stash messages follow "-m" as
// option values and pass unchanged; paths of the staging operations follow "--".
#pragma once

#include <string>

#include "kelmo_core/git_op.h"
#include "kelmo_core/git_ops.h"

namespace kelmo_core::git_ops {

// `add -A`, then `commit -m <message>`.
OpResult commit_all(const std::string& dir, const std::string& message);
OpResult commit_staged(const std::string& dir, const std::string& message);
// `add -A`, then amends HEAD; a blank message keeps HEAD's message.
OpResult commit_amend(const std::string& dir, const std::string& message);

OpResult stage_file(const std::string& dir, const std::string& path);
OpResult stage_all(const std::string& dir);
OpResult unstage_file(const std::string& dir, const std::string& path);
OpResult unstage_all(const std::string& dir);

// `push`, or `push -u origin HEAD` when the branch has no upstream yet.
OpResult push(const std::string& dir);
OpResult push_force(const std::string& dir); // --force-with-lease
OpResult push_branch(const std::string& dir, const std::string& branch);
OpResult push_tag(const std::string& dir, const std::string& tag);
OpResult pull(const std::string& dir);
OpResult pull_rebase(const std::string& dir);
// `fetch --all --prune`; also the periodic fetch.
OpResult fetch(const std::string& dir);

OpResult rebase(const std::string& dir, const std::string& revision);
OpResult merge(const std::string& dir, const std::string& revision); // --no-edit
OpResult cherry_pick(const std::string& dir, const std::string& revision);
OpResult revert(const std::string& dir, const std::string& revision); // --no-edit
// `reset --<mode> <revision>`; the menus pass "soft", "mixed" and "hard".
OpResult reset(const std::string& dir, const std::string& mode, const std::string& revision);

// Creates the branch at HEAD and switches to it.
OpResult branch_create(const std::string& dir, const std::string& name);
// Creates the branch at the revision without switching.
OpResult branch_create_at(const std::string& dir, const std::string& name,
                          const std::string& revision);
OpResult branch_switch(const std::string& dir, const std::string& name);
// Deletes the local branch, merged or not.
OpResult branch_delete(const std::string& dir, const std::string& name);
OpResult branch_delete_remote(const std::string& dir, const std::string& name);
// Deletes locally and on origin whatever the first gave; the output has a "[本地]" and a
// "[远程]" section, ok only when both succeeded.
OpResult branch_delete_both(const std::string& dir, const std::string& name);

// A lightweight tag at the revision.
OpResult tag_create(const std::string& dir, const std::string& name, const std::string& revision);
OpResult tag_delete(const std::string& dir, const std::string& name);
OpResult tag_delete_remote(const std::string& dir, const std::string& name);
// Like branch_delete_both, for a tag.
OpResult tag_delete_both(const std::string& dir, const std::string& name);

// A new branch at HEAD checked out in a new worktree beside `dir`: /repos/app with the
// branch feature/login gives /repos/app-feature-login.
OpResult worktree_add(const std::string& dir, const std::string& branch);
// The folder worktree_add creates for the branch.
std::string worktree_add_path(const std::string& dir, const std::string& branch);
// Removes the worktree even with uncommitted changes.
OpResult worktree_remove(const std::string& dir, const std::string& path);

// `stash push`, with `-u`, `--keep-index` and `-m <message>` (not blank) as asked.
OpResult stash_push(const std::string& dir, const std::string& message, bool include_untracked,
                    bool keep_index);
OpResult stash_apply(const std::string& dir, const std::string& reference);
OpResult stash_pop(const std::string& dir, const std::string& reference);
OpResult stash_drop(const std::string& dir, const std::string& reference);

OpResult merge_abort(const std::string& dir);
OpResult rebase_abort(const std::string& dir);
OpResult cherry_pick_abort(const std::string& dir);
// `add -A`, then `--continue` taking git's prepared message without an editor.
OpResult merge_continue(const std::string& dir);
OpResult rebase_continue(const std::string& dir);
OpResult cherry_pick_continue(const std::string& dir);

struct CloneResult {
  OpResult result;
  std::string path; // the target folder
};

// Clones into <parent>/<clone_dir_name(address)>. An existing target is refused without
// starting git: "目标目录已存在: <path>".
CloneResult clone(const std::string& address, const std::string& parent);

// The folder name of a clone: the address's last "/" or ":" piece without ".git"
// ("https://h/team/app.git/" and "git@h:team/app.git" give "app"); "repo" when empty.
std::string clone_dir_name(const std::string& address);

// Runs the operation of a menu code in `dir`: `text` is its argument (branch, revision,
// message, path, stash reference; empty when it takes none) and `second` the revision of
// BranchCreateAt and TagCreate. The resets pass their mode, StashPush includes untracked
// files and keeps no index. CreateMr runs prepare_mr with `text` as the branch: its push
// report followed by the link on the last line, or ok false with its error.
OpResult run_op(GitOp op, const std::string& dir, const std::string& text,
                const std::string& second = {});

} // namespace kelmo_core::git_ops
