// Helpers for tests that run git_ops on repositories they make.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_test/fixture.h"

namespace kelmo_test {

// Makes git run by the code under test (which inherits this process's environment) ignore
// the user's and the system's configuration and commit under a fixed identity.
inline void isolate_git() {
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  for (const char* who : {"AUTHOR", "COMMITTER"}) {
    ::setenv((std::string("GIT_") + who + "_NAME").c_str(), "Test", 1);
    ::setenv((std::string("GIT_") + who + "_EMAIL").c_str(), "test@example.com", 1);
  }
}

// Runs git where failing is the point (a conflicting merge); gives whether it succeeded.
inline bool try_git(const std::filesystem::path& dir, std::vector<std::string> args) {
  keel::process::Command cmd{.program = "git", .args = {"-C", dir.string()}};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  cmd.env_set = {{"GIT_EDITOR", "true"}};
  auto out = keel::process::run(cmd);
  return out && out->success();
}

// Feeds a fast-import stream to git in `dir`; throws when git refuses it.
inline void fast_import(const std::filesystem::path& dir, std::string stream) {
  keel::process::Command cmd{.program = "git",
                             .args = {"-C", dir.string(), "fast-import", "--quiet"}};
  cmd.stdin_data = std::move(stream);
  auto out = keel::process::run(cmd);
  if (!out || !out->success())
    throw std::runtime_error("git fast-import failed: " +
                             (out ? out->err : out.error().to_string()));
}

// Stages everything and commits it.
inline void commit_all(const std::filesystem::path& dir, const std::string& message) {
  git(dir, {"add", "-A"});
  git(dir, {"commit", "-q", "-m", message});
}

// Puts a logging `git` in front of the real one on PATH (for this process and the children
// it starts), so a test can count the git commands that ran. `before` is shell code run after
// the logging and before the real git, with the arguments in "$@" (a stand-in that hangs on
// one command, say).
class GitLog {
public:
  explicit GitLog(const std::filesystem::path& folder, const std::string& before = {})
      : log_(folder / "git.log") {
    const std::filesystem::path bin = folder / "bin";
    write_file(bin / "git", "#!/bin/sh\necho \"$*\" >> '" + log_.string() + "'\n" + before +
                                "\nexec " + real_git() + " \"$@\"\n");
    std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
  }
  ~GitLog() { ::setenv("PATH", saved_path_.c_str(), 1); }

  // How many logged commands contain `word` and none of `except`, and forget them all.
  int take(const std::string& word, const std::vector<std::string>& except = {}) {
    int n = 0;
    const std::string log = read_file(log_); // outlives the lines that view it
    for (std::string_view line : keel::text::lines(log))
      n += line.find(word) != std::string_view::npos &&
           std::none_of(except.begin(), except.end(), [&](const std::string& other) {
             return line.find(other) != std::string_view::npos;
           });
    std::filesystem::remove(log_);
    return n;
  }

private:
  static std::string real_git() {
    return keel::process::find_program("git", std::getenv("PATH")).value();
  }
  std::filesystem::path log_;
  std::string saved_path_;
};

// A bare repository `origin` with one commit of README.md on main, and `clone` cloned from
// it (tracking origin/main, origin/HEAD set).
inline void origin_and_clone(const std::filesystem::path& origin,
                             const std::filesystem::path& clone) {
  const std::filesystem::path seed = origin.parent_path() / "seed";
  init_repo(seed);
  git(origin.parent_path(), {"clone", "-q", "--bare", seed.string(), origin.string()});
  std::filesystem::remove_all(seed);
  git(origin.parent_path(), {"clone", "-q", origin.string(), clone.string()});
}

// First 7 hex digits of HEAD's commit in `dir`.
inline std::string short_head(const std::filesystem::path& dir) {
  return git(dir, {"rev-parse", "HEAD"}).substr(0, 7);
}

// A repository with one worktree of each kind the worktree report distinguishes:
//   origin.git    bare origin; origin/HEAD -> origin/main
//   main/         main worktree on main, tracking origin/main, clean and pushed
//   wt-detached/  detached HEAD
//   wt-feature/   on feature, tracking origin/feature, one commit ahead, README.md modified
//   wt-locked/    locked, on locked-work (one commit of its own), untracked notes/todo.txt
//   wt-squashed/  on squashed (two commits, never pushed), squash-merged into main, which
//                 was pushed afterwards
// The linked worktrees are created out of path order. Call isolate_git() first.
struct WorktreeFixture {
  TempDir tmp;
  std::filesystem::path origin = tmp / "origin.git";
  std::filesystem::path main = tmp / "main";
  std::filesystem::path detached = tmp / "wt-detached";
  std::filesystem::path feature = tmp / "wt-feature";
  std::filesystem::path locked = tmp / "wt-locked";
  std::filesystem::path squashed = tmp / "wt-squashed";

  WorktreeFixture() {
    origin_and_clone(origin, main);

    git(main, {"worktree", "add", "-q", "-b", "squashed", squashed.string()});
    for (const char* text : {"s\n", "s\nmore\n"}) {
      write_file(squashed / "s.txt", text);
      commit_all(squashed, "squashed work");
    }
    git(main, {"worktree", "add", "-q", "-b", "locked-work", locked.string()});
    write_file(locked / "locked.txt", "l\n");
    commit_all(locked, "locked work");
    write_file(locked / "notes" / "todo.txt", "one\ntwo\n");
    git(main, {"worktree", "lock", locked.string()});
    git(main, {"worktree", "add", "-q", "--detach", detached.string(), "HEAD"});
    git(main, {"worktree", "add", "-q", "-b", "feature", feature.string()});
    git(feature, {"push", "-q", "-u", "origin", "feature"});
    write_file(feature / "f.txt", "f\n");
    commit_all(feature, "feature work");
    write_file(feature / "README.md", "hello\nworld\n");

    git(main, {"merge", "-q", "--squash", "squashed"});
    git(main, {"commit", "-q", "-m", "squash-merge squashed"});
    git(main, {"push", "-q", "origin", "main"});
  }
};

} // namespace kelmo_test
