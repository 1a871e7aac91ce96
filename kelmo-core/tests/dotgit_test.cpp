// The `.git` reader gives the folders the git library gives, for every kind of starting
// point.
#include <gtest/gtest.h>

#include "gitlib.h"
#include "kelmo_core/dotgit.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace dotgit = kelmo_core::dotgit;
namespace gitlib = kelmo_core::gitlib;
using kelmo_test::git;

namespace {

// Puts the library's answer into the same three-folder form that the reader returns. A failed
// Result becomes nullopt, so the reason for the failure drops out of the comparison.
std::optional<dotgit::Location> by_library(keel::Result<gitlib::Repo> repo) {
  if (!repo)
    return std::nullopt;
  return dotgit::Location{gitlib::workdir(repo->get()), gitlib::gitdir(repo->get()),
                          gitlib::commondir(repo->get())};
}

// The presence check comes first because dereferencing an empty optional is undefined. ASSERT_EQ
// returns only from this helper, so the caller's loop still goes on to its next starting point.
void expect_same(const std::optional<dotgit::Location>& got,
                 const std::optional<dotgit::Location>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!got)
    return;
  EXPECT_EQ(got->workdir, want->workdir);
  EXPECT_EQ(got->gitdir, want->gitdir);
  EXPECT_EQ(got->commondir, want->commondir);
}

} // namespace

TEST(DotGit, AnswersAsTheGitLibraryDoes) {
  kelmo_test::TempDir tmp;
  const fs::path main = tmp / "main", linked = tmp / "linked", bare = tmp / "bare.git";
  kelmo_test::init_repo(main);
  fs::create_directories(main / "src" / "deep");
  // This registers the linked worktree under main/.git/worktrees/linked, which is itself a
  // starting point below.
  git(main, {"worktree", "add", "-q", "-b", "side", linked.string()});
  fs::create_directories(linked / "sub");
  git(tmp.path(), {"init", "-q", "--bare", bare.string()});
  fs::create_directories(bare / "refs" / "x");
  fs::create_directory_symlink(main / "src", tmp / "src-link");
  // A worktree whose git folder lies elsewhere (git init --separate-git-dir).
  git(tmp.path(), {"init", "-q", "--separate-git-dir", (tmp / "sep.git").string(),
                   (tmp / "separate").string()});

  // No expected folders are written down: the library decides what is right, also for tmp itself,
  // a plain file and paths that do not exist.
  for (const fs::path& from :
       {main, main / "src" / "deep", main / ".git", main / ".git" / "refs", linked, linked / "sub",
        main / ".git" / "worktrees" / "linked", bare, bare / "refs" / "x", tmp / "src-link",
        tmp / "separate", tmp / "sep.git", tmp.path(), tmp / "missing", main / "README.md",
        main / "missing"}) {
    SCOPED_TRACE(from.string());
    expect_same(dotgit::discover(from), by_library(gitlib::discover(from)));
    expect_same(dotgit::open_exact(from), by_library(gitlib::open_exact(from)));
  }
}
