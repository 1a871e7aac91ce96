// Web addresses of remotes, new merge-request links, and preparing a request by pushing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_core/git_ops/catalogue.h"
#include "kelmo_core/git_ops/remote.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::git_ops;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;
using testing::HasSubstr;
using testing::StartsWith;

TEST(RemoteWebUrl, KnownAddressFormsAndNothingElse) {
  struct Case {
    std::string address;
    std::optional<std::string> web;
  } cases[] = {
      {"git@code.example:team/app.git", "https://code.example/team/app"},
      {"ssh://git@code.example:2222/team/app.git", "https://code.example/team/app"},
      {"https://me:secret@code.example/team/app.git/", "https://code.example/team/app"},
      {"http://code.example/team/app", "https://code.example/team/app"},
      {"  code.example:app.git/  ", "https://code.example/app"},
      {"https://code.example/x.git", "https://code.example/x"},
      {"/srv/git/app.git", std::nullopt}, // a local path
      {"./dir:x/app.git", std::nullopt},  // a "/" before the first ":"
      {"ssh://git@code.example", std::nullopt},
      {"code.example:", std::nullopt},
      {"", std::nullopt},
      // An "@" in the path is no credential.
      {"https://me@code.example/team/app@2.git", "https://code.example/team/app@2"},
      {"ssh://code.example/~me/app@v1", "https://code.example/~me/app@v1"},
      // Addresses that name no page of a hosting site give no link rather than a broken one.
      {"file:///srv/git/app.git", std::nullopt},
      {"file://localhost/srv/git/app.git", std::nullopt},
      {"git://code.example/team/app.git", std::nullopt},
      {"ext::ssh -i key code.example %S team/app", std::nullopt},
      {"https://code.example", std::nullopt},
      {"https://code.example/.git", std::nullopt},
      {"https:///team/app", std::nullopt},
      {"https://me@/team/app", std::nullopt},
      {"ssh://git@:22/team/app", std::nullopt},
      {":team/app.git", std::nullopt},
      {"git@:team/app.git", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(remote_web_url(c.address), c.web) << c.address;
}

TEST(UrlEncode, KeepsUnreservedBytesOnly) {
  EXPECT_EQ(url_encode("a b/ü"), "a%20b%2F%C3%BC");
  EXPECT_EQ(url_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(url_encode("#?&=%+"), "%23%3F%26%3D%25%2B");
}

TEST(NewMrUrl, OneFormPerHostingSite) {
  struct Case {
    std::string web, url;
  } cases[] = {
      {"https://github.com/team/app",
       "https://github.com/team/app/compare/main...feature/x?expand=1"},
      {"https://bitbucket.org/team/app",
       "https://bitbucket.org/team/app/pull-requests/new?source=feature%2Fx&dest=main"},
      {"https://code.example/team/app",
       "https://code.example/team/app/-/merge_requests/new?merge_request%5Bsource_branch%5D="
       "feature%2Fx&merge_request%5Btarget_branch%5D=main"},
      // Only the host decides, not a path that happens to say "github".
      {"https://code.example/github/app",
       "https://code.example/github/app/-/merge_requests/new?merge_request%5Bsource_branch%5D="
       "feature%2Fx&merge_request%5Btarget_branch%5D=main"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(new_mr_url(c.web, "feature/x", "main"), c.url) << c.web;
}

namespace {

// A clone whose origin fetches from an scp-form address on a GitLab-like host but pushes to
// a local bare repository.
class PrepareMr : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::origin_and_clone(origin, app);
    git(app, {"remote", "set-url", "origin", "git@code.example:team/app.git"});
    git(app, {"remote", "set-url", "--push", "origin", origin.string()});
  }
  std::string dir() const { return app.string(); }
  void new_branch(const std::string& name) {
    git(app, {"checkout", "-q", "-b", name});
    write_file(app / (name + ".txt"), name + "\n");
    commit_all(app, name);
  }
  std::string origin_has(const std::string& ref) {
    return run_env(origin.string(), {"rev-parse", "--verify", "--quiet", ref}).output;
  }

  kelmo_test::TempDir tmp;
  fs::path origin = tmp / "origin.git";
  fs::path app = tmp / "app";
  const std::string link =
      "https://code.example/team/app/-/merge_requests/new?merge_request%5Bsource_branch%5D="
      "feature%2Fx&merge_request%5Btarget_branch%5D=main";
};

} // namespace

TEST_F(PrepareMr, PushesTheCurrentBranchAndBuildsTheLink) {
  new_branch("feature/x");
  auto mr = prepare_mr(dir(), "  ");
  ASSERT_TRUE(mr) << mr.error().to_string();
  EXPECT_EQ(mr->url, link);
  EXPECT_EQ(mr->branch, "feature/x");
  EXPECT_EQ(mr->target, "main");
  EXPECT_THAT(mr->push_output, HasSubstr("feature/x -> feature/x"));
  EXPECT_EQ(origin_has("feature/x"), git(app, {"rev-parse", "HEAD"}).substr(0, 40));
  EXPECT_EQ(git(app, {"rev-parse", "--abbrev-ref", "feature/x@{u}"}), "origin/feature/x\n");

  // The menu code gives the same flow as one result whose last line is the link.
  const OpResult r = run_op(kelmo_core::GitOp::CreateMr, dir(), "");
  EXPECT_TRUE(r.ok) << r.output;
  EXPECT_EQ(r.summary(), link);
}

TEST_F(PrepareMr, RefusalsPushNothing) {
  git(app, {"commit", "-q", "--allow-empty", "-m", "local only"});
  const std::string origin_main = origin_has("main");

  struct Case {
    std::string setup, branch, error;
  } cases[] = {
      {"", "", "「main」就是主分支,请在特性分支上创建 MR"},
      {"", "main", "「main」就是主分支,请在特性分支上创建 MR"},
      {"", "--receive-pack=touch x", "参数不能以 \"-\" 开头: --receive-pack=touch x"},
      {"detach", "", "当前处于 detached HEAD,请先切换到分支"},
      {"local-origin", "topic", "无法从 remote 推导 web 地址: " + origin.string()},
      // A working remote without a web page gives no link, and nothing is pushed for one.
      {"file-origin", "topic", "无法从 remote 推导 web 地址: file://" + origin.string()},
      {"no-origin", "topic", "没有 origin 远程,无法创建 MR"},
  };
  git(app, {"branch", "topic"});
  for (const auto& c : cases) {
    if (c.setup == "detach")
      git(app, {"checkout", "-q", "--detach"});
    if (c.setup == "local-origin")
      git(app, {"remote", "set-url", "origin", origin.string()});
    if (c.setup == "file-origin")
      git(app, {"remote", "set-url", "origin", "file://" + origin.string()});
    if (c.setup == "no-origin")
      git(app, {"remote", "remove", "origin"});
    auto mr = prepare_mr(dir(), c.branch);
    ASSERT_FALSE(mr) << c.branch;
    EXPECT_EQ(mr.error().to_string(), c.error);
  }
  EXPECT_EQ(origin_has("main"), origin_main);
  EXPECT_EQ(origin_has("topic"), "");
  EXPECT_FALSE(fs::exists(app / "x"));
}

TEST_F(PrepareMr, PushFailuresAndRemoteOnlyBranches) {
  new_branch("feature/x");
  git(app, {"push", "-q", "-u", "origin", "feature/x"});

  // Rewritten after it was pushed: the push is rejected but origin has the branch.
  git(app, {"commit", "-q", "--amend", "-m", "rewritten"});
  auto rejected = prepare_mr(dir(), "feature/x");
  ASSERT_TRUE(rejected) << rejected.error().to_string();
  EXPECT_THAT(rejected->push_output, StartsWith("(push 失败,远程分支已存在,仍打开链接)\n"));
  EXPECT_THAT(rejected->push_output, HasSubstr("rejected"));
  EXPECT_EQ(rejected->url, link);

  // Known only as origin's branch: nothing to push.
  git(app, {"checkout", "-q", "main"});
  git(app, {"branch", "-D", "feature/x"});
  auto remote_only = prepare_mr(dir(), "feature/x");
  ASSERT_TRUE(remote_only) << remote_only.error().to_string();
  EXPECT_EQ(remote_only->push_output, "");

  // A push that fails for a branch origin lacks ends the flow with git's report.
  new_branch("fresh");
  git(app, {"remote", "set-url", "--push", "origin", (tmp / "missing.git").string()});
  auto failed = prepare_mr(dir(), "");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().to_string(), StartsWith("push 分支「fresh」失败:\n"));
  EXPECT_THAT(failed.error().to_string(), HasSubstr("missing.git"));
}
