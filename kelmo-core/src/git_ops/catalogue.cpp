/*
 * Turns each git action on offer into a git command line and returns git's output with a success
 * flag. run_op is the dispatcher: it maps a GitOp and up to two texts to one of the functions
 * here, which can also be called directly. Texts that git could mistake for options are refused
 * through run_checked before any process starts, or are placed where git cannot read them as
 * options. Compound actions run their commands in a fixed order: staging before a commit or a
 * continue, the local deletion before the remote one.
 */
#include "kelmo_core/git_ops/catalogue.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <initializer_list>

#include <fmt/format.h>

#include "kelmo_core/git_ops/remote.h"
#include "kelmo_core/git_ops/status.h"
#include "kelmo_core/paths.h"
#include "keel/text.h"

namespace kelmo_core::git_ops {
namespace text = keel::text;

namespace fs = std::filesystem;
namespace {

using Args = std::vector<std::string>;

// Makes git run the command `true` as its editor. It exits at once with success, so git keeps the
// message it prepared instead of waiting for someone to edit it.
const EnvPair kNoEditor = std::pair<std::string, std::string>{"GIT_EDITOR", "true"};

OpResult refused(const std::string& value) {
  return OpResult{option_refused(value), false};
}

// The first of the texts git would read as an option, if any.
const std::string* option_among(std::initializer_list<const std::string*> values) {
  for (const std::string* v : values)
    if (looks_like_option(*v))
      return v;
  return nullptr;
}

// Runs git unless one of `values` would be read as an option.
OpResult run_checked(const std::string& dir, const Args& args,
                     std::initializer_list<const std::string*> values) {
  // The check covers `values` alone, not `args`, so a new caller must list there every outside
  // text that git might parse as an option.
  if (const std::string* bad = option_among(values))
    return refused(*bad);
  return run_env(dir, args);
}

// `add -A`, then the second command when that succeeded.
OpResult add_all_then(const std::string& dir, const Args& args, const EnvPair& env = {}) {
  // A failed add is returned as it is, so the caller sees why staging failed and nothing is
  // committed or continued.
  OpResult added = run_env(dir, {"add", "-A"});
  if (!added.ok)
    return added;
  return run_env(dir, args, env);
}

// Both results under a "[本地]" and a "[远程]" heading.
OpResult local_and_remote(const OpResult& local, const OpResult& remote) {
  return OpResult{fmt::format("[本地]\n{}\n\n[远程]\n{}", local.output, remote.output),
                  local.ok && remote.ok};
}

bool blank(const std::string& s) {
  return text::trim(s).empty();
}

// feature/login -> feature-login: one "-" per character that is not an ASCII letter or digit.
std::string slug(const std::string& raw) {
  const std::string branch = text::utf8_lossy(raw);
  std::string out;
  for (size_t i = 0; i < branch.size();) {
    const unsigned char c = static_cast<unsigned char>(branch[i]);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '-';
    size_t len = 1;
    if (c >= 0x80) // a whole UTF-8 sequence counts as one character
      text::decode_at(branch, i, &len);
    // The lower bound of 1 keeps the loop moving even if the decoder reports a length of 0.
    i += std::max<size_t>(len, 1);
  }
  return out;
}

} // namespace

// The message needs no option check: git takes the argument after -m as its value, even one that
// starts with "-".
OpResult commit_all(const std::string& dir, const std::string& message) {
  return add_all_then(dir, {"commit", "-m", message});
}

// Leaves out `add -A`, so the commit holds just what is already in the index.
OpResult commit_staged(const std::string& dir, const std::string& message) {
  return run_env(dir, {"commit", "-m", message});
}

// A message of nothing but blanks keeps the previous commit's message. Either way all changes in
// the work tree are staged first and become part of the amended commit.
OpResult commit_amend(const std::string& dir, const std::string& message) {
  if (blank(message))
    return add_all_then(dir, {"commit", "--amend", "--no-edit"});
  return add_all_then(dir, {"commit", "--amend", "-m", message});
}

// Everything after "--" is a path to git, so a file named "-n" is staged rather than read as an
// option.
OpResult stage_file(const std::string& dir, const std::string& path) {
  return run_env(dir, {"add", "--", path});
}

OpResult stage_all(const std::string& dir) {
  return run_env(dir, {"add", "-A"});
}

OpResult unstage_file(const std::string& dir, const std::string& path) {
  return run_env(dir, {"restore", "--staged", "--", path});
}

OpResult unstage_all(const std::string& dir) {
  return run_env(dir, {"restore", "--staged", "--", "."});
}

// Resolving @{u} fails when the branch has no upstream. The first push then goes to origin under
// the branch's own name, and -u records the upstream, so later calls take the plain push.
OpResult push(const std::string& dir) {
  const bool has_upstream =
      run_env(dir, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}).ok;
  if (has_upstream)
    return run_env(dir, {"push"});
  return run_env(dir, {"push", "-u", "origin", "HEAD"});
}

// Unlike --force, the lease makes git refuse when the remote branch is no longer where the local
// remote-tracking reference says it is.
OpResult push_force(const std::string& dir) {
  return run_env(dir, {"push", "--force-with-lease"});
}

OpResult push_branch(const std::string& dir, const std::string& branch) {
  return run_checked(dir, {"push", "-u", "origin", branch}, {&branch});
}

// The full reference name selects the tag even when a branch has the same name. With its prefix
// the argument cannot start with "-", so no option check is needed.
OpResult push_tag(const std::string& dir, const std::string& tag) {
  return run_env(dir, {"push", "origin", "refs/tags/" + tag});
}

OpResult pull(const std::string& dir) {
  return run_env(dir, {"pull"});
}

OpResult pull_rebase(const std::string& dir) {
  return run_env(dir, {"pull", "--rebase"});
}

// --prune also drops remote-tracking references whose branches are gone from the remote.
OpResult fetch(const std::string& dir) {
  return run_env(dir, {"fetch", "--all", "--prune"});
}

OpResult rebase(const std::string& dir, const std::string& revision) {
  return run_checked(dir, {"rebase", revision}, {&revision});
}

OpResult merge(const std::string& dir, const std::string& revision) {
  return run_checked(dir, {"merge", "--no-edit", revision}, {&revision});
}

OpResult cherry_pick(const std::string& dir, const std::string& revision) {
  return run_checked(dir, {"cherry-pick", revision}, {&revision});
}

OpResult revert(const std::string& dir, const std::string& revision) {
  return run_checked(dir, {"revert", "--no-edit", revision}, {&revision});
}

// `mode` is pasted into the option without a check, so it must be one of git's own mode words;
// run_op passes "soft", "mixed" or "hard".
OpResult reset(const std::string& dir, const std::string& mode, const std::string& revision) {
  return run_checked(dir, {"reset", "--" + mode, revision}, {&revision});
}

// Creates the branch at HEAD and switches to it, whereas branch_create_at leaves the current
// branch checked out.
OpResult branch_create(const std::string& dir, const std::string& name) {
  return run_checked(dir, {"checkout", "-b", name}, {&name});
}

OpResult branch_create_at(const std::string& dir, const std::string& name,
                          const std::string& revision) {
  return run_checked(dir, {"branch", name, revision}, {&name, &revision});
}

OpResult branch_switch(const std::string& dir, const std::string& name) {
  return run_checked(dir, {"checkout", name}, {&name});
}

// -D deletes the branch even when its commits are not merged anywhere.
OpResult branch_delete(const std::string& dir, const std::string& name) {
  return run_checked(dir, {"branch", "-D", name}, {&name});
}

OpResult branch_delete_remote(const std::string& dir, const std::string& name) {
  return run_checked(dir, {"push", "origin", "--delete", name}, {&name});
}

OpResult branch_delete_both(const std::string& dir, const std::string& name) {
  // Checked here as well, so that a refused name gives one plain message instead of the same
  // refusal under both headings.
  if (looks_like_option(name))
    return refused(name);
  const OpResult local = branch_delete(dir, name); // before the remote, whatever it gives
  return local_and_remote(local, branch_delete_remote(dir, name));
}

OpResult tag_create(const std::string& dir, const std::string& name, const std::string& revision) {
  return run_checked(dir, {"tag", name, revision}, {&name, &revision});
}

OpResult tag_delete(const std::string& dir, const std::string& name) {
  return run_checked(dir, {"tag", "-d", name}, {&name});
}

OpResult tag_delete_remote(const std::string& dir, const std::string& name) {
  return run_env(dir, {"push", "origin", "--delete", "refs/tags/" + name});
}

OpResult tag_delete_both(const std::string& dir, const std::string& name) {
  // This check matters for the remote half: tag_delete_remote has none of its own, so without it a
  // name refused locally would still be deleted on the remote.
  if (looks_like_option(name))
    return refused(name);
  const OpResult local = tag_delete(dir, name);
  return local_and_remote(local, tag_delete_remote(dir, name));
}

// The work tree goes beside the repository folder: "/repos/app/" with branch "feature/login" gives
// "/repos/app-feature-login". A root has no folder name, so "/" with "main" gives "/wt-main".
// Different branches can share a path, since "a/b" and "a-b" have the same slug.
std::string worktree_add_path(const std::string& dir, const std::string& branch) {
  // Works on the text alone: the disk is not consulted and symbolic links are not resolved.
  fs::path repo = fs::path(dir).lexically_normal();
  while (repo.has_relative_path() && repo.filename().empty())
    repo = repo.parent_path(); // "/repos/app/" names the folder app
  const fs::path name = repo.has_relative_path() ? repo.filename() : fs::path();
  const std::string base = name.empty() || name == ".." ? "wt" : paths::to_text(name);
  const fs::path parent = repo.has_relative_path() ? repo.parent_path() : repo;
  return paths::to_text(parent / fmt::format("{}-{}", base, slug(branch)));
}

// -b creates the branch along with the work tree, so git refuses a branch name that already
// exists.
OpResult worktree_add(const std::string& dir, const std::string& branch) {
  return run_checked(dir, {"worktree", "add", worktree_add_path(dir, branch), "-b", branch},
                     {&branch});
}

// --force removes the work tree even when it holds modified or untracked files.
OpResult worktree_remove(const std::string& dir, const std::string& path) {
  return run_checked(dir, {"worktree", "remove", "--force", path}, {&path});
}

OpResult stash_push(const std::string& dir, const std::string& message, bool include_untracked,
                    bool keep_index) {
  Args args = {"stash", "push"};
  if (include_untracked)
    args.push_back("-u");
  if (keep_index)
    args.push_back("--keep-index");
  // With a blank message -m is left out and git writes its own description.
  if (!blank(message)) {
    args.push_back("-m");
    args.push_back(message);
  }
  return run_env(dir, args);
}

OpResult stash_apply(const std::string& dir, const std::string& reference) {
  return run_checked(dir, {"stash", "apply", reference}, {&reference});
}

OpResult stash_pop(const std::string& dir, const std::string& reference) {
  return run_checked(dir, {"stash", "pop", reference}, {&reference});
}

OpResult stash_drop(const std::string& dir, const std::string& reference) {
  return run_checked(dir, {"stash", "drop", reference}, {&reference});
}

OpResult merge_abort(const std::string& dir) {
  return run_env(dir, {"merge", "--abort"});
}

OpResult rebase_abort(const std::string& dir) {
  return run_env(dir, {"rebase", "--abort"});
}

OpResult cherry_pick_abort(const std::string& dir) {
  return run_env(dir, {"cherry-pick", "--abort"});
}

// The add in front is what marks conflicted files as resolved; git will not continue while the
// index has unmerged entries. It stages every other change as well.
OpResult merge_continue(const std::string& dir) {
  return add_all_then(dir, {"merge", "--continue"}, kNoEditor);
}

OpResult rebase_continue(const std::string& dir) {
  return add_all_then(dir, {"rebase", "--continue"}, kNoEditor);
}

OpResult cherry_pick_continue(const std::string& dir) {
  return add_all_then(dir, {"cherry-pick", "--continue"}, kNoEditor);
}

// Takes the last part after a "/" or ":", without a trailing ".git": "team/app.git/" loses its
// slash, is cut to "app.git" and gives "app". The colon serves short forms such as "host:app".
// When nothing remains, as for ".git", the name is "repo".
std::string clone_dir_name(const std::string& address) {
  std::string_view rest = text::trim(address);
  while (!rest.empty() && rest.back() == '/')
    rest.remove_suffix(1);
  const size_t cut = rest.find_last_of("/:");
  std::string_view name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  if (name.ends_with(".git"))
    name.remove_suffix(4);
  return name.empty() ? "repo" : std::string(name);
}

// The target path is returned with failures too, so the caller can always tell which folder was
// meant.
CloneResult clone(const std::string& address, const std::string& parent) {
  const std::string target = paths::to_text(fs::path(parent) / clone_dir_name(address));
  const std::string url(text::trim(address));
  if (looks_like_option(url))
    return {refused(url), target};
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at the target counts as existing.
  // With `ec` a failed lookup does not throw; it counts as absent, and git is left to report the
  // problem.
  if (fs::exists(fs::symlink_status(target, ec)))
    return {OpResult{fmt::format("目标目录已存在: {}", target), false}, target};
  return {run_env(parent, {"clone", url, target}), target};
}

// What `text` holds depends on the operation: a branch, tag, revision, path, message or stash
// reference. `second` is the start revision and is used by BranchCreateAt and TagCreate alone.
OpResult run_op(GitOp op, const std::string& dir, const std::string& text,
                const std::string& second) {
  // There is no default case, so compilers that check enum switches can warn when a new GitOp is
  // not handled.
  switch (op) {
  case GitOp::Push:
    return push(dir);
  case GitOp::PushForce:
    return push_force(dir);
  case GitOp::PushBranch:
    return push_branch(dir, text);
  case GitOp::PushTag:
    return push_tag(dir, text);
  case GitOp::Pull:
    return pull(dir);
  case GitOp::PullRebase:
    return pull_rebase(dir);
  case GitOp::Fetch:
    return fetch(dir);
  // The address goes on the last line, after whatever the push printed, and stands alone when the
  // push printed nothing.
  case GitOp::CreateMr: {
    auto mr = prepare_mr(dir, text);
    if (!mr)
      return OpResult{mr.error().to_string(), false};
    std::string output = mr->push_output;
    if (!output.empty())
      output += '\n';
    output += mr->url;
    return OpResult{std::move(output), true};
  }
  case GitOp::Rebase:
    return rebase(dir, text);
  case GitOp::Merge:
    return merge(dir, text);
  case GitOp::CherryPick:
    return cherry_pick(dir, text);
  case GitOp::CommitAll:
    return commit_all(dir, text);
  case GitOp::CommitStaged:
    return commit_staged(dir, text);
  case GitOp::CommitAmend:
    return commit_amend(dir, text);
  case GitOp::DiscardAll:
    return discard_all(dir);
  case GitOp::DiscardFile:
    return discard_file(dir, text);
  case GitOp::ResetSoft:
    return reset(dir, "soft", text);
  case GitOp::ResetMixed:
    return reset(dir, "mixed", text);
  case GitOp::ResetHard:
    return reset(dir, "hard", text);
  case GitOp::BranchCreate:
    return branch_create(dir, text);
  case GitOp::BranchSwitch:
    return branch_switch(dir, text);
  case GitOp::BranchDelete:
    return branch_delete(dir, text);
  case GitOp::WorktreeAdd:
    return worktree_add(dir, text);
  case GitOp::WorktreeRemove:
    return worktree_remove(dir, text);
  case GitOp::StashPush:
    // Stashes untracked files too and does not keep the index.
    return stash_push(dir, text, true, false);
  case GitOp::StashApply:
    return stash_apply(dir, text);
  case GitOp::StashPop:
    return stash_pop(dir, text);
  case GitOp::StashDrop:
    return stash_drop(dir, text);
  case GitOp::Revert:
    return revert(dir, text);
  case GitOp::BranchCreateAt:
    return branch_create_at(dir, text, second);
  case GitOp::TagCreate:
    return tag_create(dir, text, second);
  case GitOp::BranchDeleteRemote:
    return branch_delete_remote(dir, text);
  case GitOp::BranchDeleteBoth:
    return branch_delete_both(dir, text);
  case GitOp::TagDelete:
    return tag_delete(dir, text);
  case GitOp::TagDeleteRemote:
    return tag_delete_remote(dir, text);
  case GitOp::TagDeleteBoth:
    return tag_delete_both(dir, text);
  case GitOp::MergeAbort:
    return merge_abort(dir);
  case GitOp::MergeContinue:
    return merge_continue(dir);
  case GitOp::RebaseAbort:
    return rebase_abort(dir);
  case GitOp::RebaseContinue:
    return rebase_continue(dir);
  case GitOp::CherryPickAbort:
    return cherry_pick_abort(dir);
  case GitOp::CherryPickContinue:
    return cherry_pick_continue(dir);
  }
  // Reached only by a value that names no enumerator. Where assertions are compiled out, the
  // caller gets a default OpResult.
  assert(false && "GitOp outside 0..41");
  return OpResult{};
}

} // namespace kelmo_core::git_ops
