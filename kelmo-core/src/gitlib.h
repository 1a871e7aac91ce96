// A thin layer over libgit2 for the modules of kelmo-core that read repositories.
//
// libgit2 is initialised the first time any function here needs it, never at process
// start: most subcommands of the executable never touch it, and loading its state costs
// milliseconds on every agent tool call. Handles own their object and free it once.
// Failures carry libgit2's own message. Folders come back without the trailing "/" that
// libgit2 puts on them, so that every process prints, keys and compares the same text.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <git2.h>

#include "keel/result.h"

namespace kelmo_core::gitlib {
using keel::Result;
using keel::Error;


// Initialises libgit2 once per process; every function below calls it first.
void ensure_init();

template <typename T, void (*Free)(T*)> struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)> using Handle = std::unique_ptr<T, Deleter<T, Free>>;

using Repo = Handle<git_repository, git_repository_free>;
using Reference = Handle<git_reference, git_reference_free>;
using Worktree = Handle<git_worktree, git_worktree_free>;
using Object = Handle<git_object, git_object_free>;
using Commit = Handle<git_commit, git_commit_free>;
using Tree = Handle<git_tree, git_tree_free>;
using Tag = Handle<git_tag, git_tag_free>;
using ReferenceIterator = Handle<git_reference_iterator, git_reference_iterator_free>;
using Revwalk = Handle<git_revwalk, git_revwalk_free>;
using Blob = Handle<git_blob, git_blob_free>;
using TreeEntry = Handle<git_tree_entry, git_tree_entry_free>;
using Diff = Handle<git_diff, git_diff_free>;
using Odb = Handle<git_odb, git_odb_free>;

// The error of the libgit2 call that just failed with `code`: its message when libgit2
// left one, else a text naming the code.
Error last_error(int code);

// Runs a libgit2 constructor `fn(&raw, args...)` and wraps what it made.
template <typename H, typename Fn, typename... Args> Result<H> make(Fn fn, Args&&... args) {
  ensure_init();
  typename H::pointer raw = nullptr;
  if (const int rc = fn(&raw, std::forward<Args>(args)...); rc < 0)
    return last_error(rc);
  return H(raw);
}

// The repository that contains `path`, searching upwards through the parent folders.
Result<Repo> discover(const std::filesystem::path& path);

// `path` itself as a repository (its worktree folder or its git folder), without search.
Result<Repo> open_exact(const std::filesystem::path& path);

// The working folder; none for a bare repository.
std::optional<std::filesystem::path> workdir(git_repository* repo);
// The git folder (".git" of the main worktree, ".git/worktrees/<name>" of a linked one).
std::filesystem::path gitdir(git_repository* repo);
// The git folder shared by all worktrees of the repository.
std::filesystem::path commondir(git_repository* repo);

// The main repository of a linked worktree, opened from the shared git folder.
Result<Repo> open_main(git_repository* repo);

// The names of the linked worktrees, in libgit2's order.
Result<std::vector<std::string>> worktree_names(git_repository* repo);

// The short form of a full reference name ("refs/heads/main" -> "main",
// "refs/remotes/origin/x" -> "origin/x", "refs/tags/v1" -> "v1").
std::string shorten_ref(std::string_view name);

// Removes the "/" that libgit2 ends folders with (the root "/" stays).
std::filesystem::path strip_trailing_slash(std::string_view folder);

} // namespace kelmo_core::gitlib
