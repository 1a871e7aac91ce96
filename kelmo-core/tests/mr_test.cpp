// Merge-request lookup through stand-ins for gh and glab run in a login shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "kelmo_core/mr.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::mr;
using keel::json::Json;
using kelmo_test::git;
using kelmo_test::write_file;
using testing::HasSubstr;
using testing::IsEmpty;

// A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
// escaped quote and opens the word again: it's becomes 'it'\''s'. An empty string must still give
// '' or the shell would drop the argument.
TEST(ShQuote, OneWordForTheShell) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"main", "'main'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"a b;$(x)`y`\"z\"", "'a b;$(x)`y`\"z\"'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sh_quote(c.in), c.out) << c.in;
}

// GitHub elements are read from number and url, GitLab ones from iid and web_url, and one host's
// field names do not serve for the other. A missing title or one that is not a string only leaves
// the title empty, while a bad number, an unknown state or an empty url refuses the whole element.
// GitLab's "locked" counts as open.
TEST(MrParse, ReadsOneAnswerElement) {
  struct Case {
    Host host;
    const char* element;
    std::optional<MrInfo> info;
  } cases[] = {
      {Host::GitHub, R"({"number": 42, "state": "OPEN", "url": "https://h/pr/42", "title": "T"})",
       MrInfo{42, MrState::Open, "https://h/pr/42", "T", true}},
      {Host::GitHub, R"({"number": 7, "state": "MERGED", "url": "u"})",
       MrInfo{7, MrState::Merged, "u", "", true}},
      {Host::GitLab, R"({"iid": 3, "state": "locked", "web_url": "w", "title": 5})",
       MrInfo{3, MrState::Open, "w", "", false}},
      {Host::GitLab, R"({"iid": 4, "state": "opened", "web_url": "w"})",
       MrInfo{4, MrState::Open, "w", "", false}},
      {Host::GitLab, R"({"iid": 5, "state": "Closed", "web_url": "w"})",
       MrInfo{5, MrState::Closed, "w", "", false}},
      {Host::GitLab, R"({"number": 5, "state": "closed", "web_url": "w"})", std::nullopt},
      {Host::GitHub, R"({"number": -1, "state": "open", "url": "u"})", std::nullopt},
      {Host::GitHub, R"({"number": 1.5, "state": "open", "url": "u"})", std::nullopt},
      {Host::GitHub, R"({"number": "1", "state": "open", "url": "u"})", std::nullopt},
      {Host::GitHub, R"({"number": 1, "state": "draft", "url": "u"})", std::nullopt},
      {Host::GitHub, R"({"number": 1, "url": "u"})", std::nullopt},
      {Host::GitHub, R"({"number": 1, "state": "open", "url": ""})", std::nullopt},
      {Host::GitHub, R"({"number": 1, "state": "open", "web_url": "u"})", std::nullopt},
      {Host::GitHub, R"([1])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse(c.host, Json::parse(c.element)), c.info) << c.element;
  EXPECT_EQ((MrInfo{42, MrState::Open, "u", "", true}).label(), "#42");
  EXPECT_EQ((MrInfo{42, MrState::Open, "u", "", false}).label(), "!42");
}

TEST(MrLookupScript, AsksOncePerBranchBehindAMarker) {
  const std::string gh = lookup_script(Host::GitHub, {"main", "it's"});
  // The first line ends the script with success when the tool is not installed, so the output then
  // holds no markers. Each marker carries the branch's index rather than its name, and starts with
  // a line feed so that it begins a line even after an answer that ended without one.
  EXPECT_EQ(gh, "command -v gh >/dev/null 2>&1 || exit 0\n"
                "printf '\\n@@KELMO_MR@@ 0\\n'; gh pr list --head 'main' --state all --limit 10 "
                "--json number,state,url,title 2>/dev/null\n"
                "printf '\\n@@KELMO_MR@@ 1\\n'; gh pr list --head 'it'\\''s' --state all --limit "
                "10 --json number,state,url,title 2>/dev/null\n");
  // The branch goes into a URL query here, so its slash is written as %2F.
  EXPECT_EQ(lookup_script(Host::GitLab, {"feature/x"}),
            "command -v glab >/dev/null 2>&1 || exit 0\n"
            "printf '\\n@@KELMO_MR@@ 0\\n'; glab api 'projects/:id/merge_requests?source_branch="
            "feature%2Fx&state=all&per_page=10&order_by=updated_at' 2>/dev/null\n");
}

TEST(MrAnswers, CutAtMarkersAndTakeTheFirstUsableElement) {
  const std::string out =
      "Welcome! @@KELMO_MR@@ is mentioned in the greeting\n"
      "@@KELMO_MR@@ 0\n"
      R"([{"number": 1, "state": "bogus", "url": "u"},)"
      R"( {"number": 2, "state": "OPEN", "url": "u2"},)"
      R"( {"number": 3, "state": "OPEN", "url": "u3"}])"
      "\n@@KELMO_MR@@ 1\nnot json\n"
      "@@KELMO_MR@@ 2\n{\"number\": 9}\n"
      "@@KELMO_MR@@ 7\n[{\"number\": 4, \"state\": \"OPEN\", \"url\": \"u\"}]\n"
      "@@KELMO_MR@@ +3\n[]\n"
      "@@KELMO_MR@@ 3\n[{\"number\": 5, \"state\": \"CLOSED\", \"url\": \"u5\"}]";
  // Index 0 skips the element with the unknown state and takes number 2, not 3. Index 1 is not
  // JSON, 2 is an object instead of an array, 7 is past the four branches and "+3" is not a plain
  // index. That leaves the plain 3, which is "d". The marker text inside the greeting does not
  // start its line and is ignored.
  const auto found = read_answers(out, Host::GitHub, {"a", "b", "c", "d"});
  EXPECT_EQ(found,
            (std::map<std::string, MrInfo>{{"a", MrInfo{2, MrState::Open, "u2", "", true}},
                                           {"d", MrInfo{5, MrState::Closed, "u5", "", true}}}));
}

namespace {

// A repository whose origin is on GitHub, a home folder whose login profile greets and puts
// the stand-ins' folder on PATH, and SHELL set to bash.
class MrLookup : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
    git(repo, {"remote", "add", "origin", "git@github.com:team/app.git"});
    // Bash reads this file only as a login shell, so a tool in bin is found only if the lookup
    // really starts one. The greeting puts text ahead of the first marker.
    write_file(home / ".bash_profile",
               "echo 'Welcome back!'\nexport PATH='" + bin.string() + "':\"$PATH\"\n");
    fs::create_directories(bin);
  }
  void stand_in(const std::string& name, const std::string& body) {
    write_file(bin / name, "#!/bin/sh\n" + body);
    fs::permissions(bin / name, fs::perms::owner_all);
  }

  // The order of these members matters: the paths are built from tmp, and home_env reads home.
  kelmo_test::TempDir tmp;
  fs::path repo = tmp / "repo";
  fs::path home = tmp / "home";
  fs::path bin = tmp / "tools";
  kelmo_test::ScopedEnv home_env{"HOME", home.string()};
  kelmo_test::ScopedEnv shell_env{"SHELL", "/bin/bash"};
};

// Whether the process is gone (a zombie nobody reaped counts as gone).
bool gone(pid_t pid) {
  // Signal 0 delivers nothing and only tests whether the process can be signalled.
  if (::kill(pid, 0) != 0)
    return true;
  const std::string stat = kelmo_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses, so
  // the last ")" is the one to look for. The state letter stands two characters after it.
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.substr(paren + 2, 1) == "Z";
}

} // namespace

TEST_F(MrLookup, FindsEachBranchsRequestThroughTheLoginShell) {
  // "$*" joins the arguments after the shell has removed the quotes, so it's shows up plain. The
  // space after each name keeps a longer branch name from matching.
  stand_in("gh", R"(
case "$*" in
  *"--head feature/login "*) echo '[{"number": 42, "state": "OPEN", "url": "https://github.com/team/app/pull/42", "title": "Login"}]' ;;
  *"--head it's "*) echo '[{"number": 7, "state": "MERGED", "url": "https://github.com/team/app/pull/7", "title": ""}]' ;;
  *) echo '[]' ;;
esac
)");
  const auto found =
      lookup(repo.string(), {"feature/login", "main", "it's"}, std::chrono::seconds(20));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("feature/login").label(), "#42");
  EXPECT_EQ(found.at("feature/login").title, "Login");
  EXPECT_EQ(found.at("it's").state, MrState::Merged);

  // Without the tool the script stops before asking anything.
  fs::remove(bin / "gh");
  EXPECT_THAT(lookup(repo.string(), {"feature/login"}, std::chrono::seconds(20)), IsEmpty());
}

TEST_F(MrLookup, GitLabAndSitesWithoutALookup) {
  git(repo, {"remote", "set-url", "origin", "https://code.example/team/app.git"});
  stand_in("glab", R"(
case "$*" in
  *source_branch=feature%2Fx\&*) echo '[{"iid": 5, "state": "opened", "web_url": "https://code.example/team/app/-/merge_requests/5"}]' ;;
  *) echo '[]' ;;
esac
)");
  const auto found = lookup(repo.string(), {"feature/x", "other"}, std::chrono::seconds(20));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.at("feature/x").label(), "!5");

  // The glab script is still on PATH and would answer for feature/x, so an empty result shows that
  // these origins lead to no lookup at all.
  git(repo, {"remote", "set-url", "origin", "git@bitbucket.org:team/app.git"});
  EXPECT_THAT(lookup(repo.string(), {"feature/x"}, std::chrono::seconds(20)), IsEmpty());
  git(repo, {"remote", "set-url", "origin", "/srv/git/app.git"});
  EXPECT_THAT(lookup(repo.string(), {"feature/x"}, std::chrono::seconds(20)), IsEmpty());
}

TEST_F(MrLookup, AToolThatNeverAnswersIsKilledWithItsShell) {
  const fs::path pid_file = tmp / "gh.pid";
  // exec keeps the process id, so the id written to the file is that of the sleep itself.
  stand_in("gh", "echo $$ > '" + pid_file.string() + "'\nexec sleep 600\n");
  const auto found = lookup(repo.string(), {"main"}, std::chrono::seconds(3));
  EXPECT_THAT(found, IsEmpty());

  // Without this file the tool never started, and the empty result above would say nothing about
  // killing it.
  ASSERT_TRUE(fs::exists(pid_file));
  const pid_t tool = std::stoi(kelmo_test::read_file(pid_file));
  // The kill may take a moment to show, so this polls for up to 50 × 100 ms = 5 s, far less than
  // the 600 s the tool would sleep by itself.
  for (int i = 0; i < 50 && !gone(tool); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(gone(tool)) << "the hung tool " << tool << " outlived the lookup";
}

TEST_F(MrLookup, LoginShellFallsBackWhenShellIsUnset) {
  kelmo_test::ScopedEnv no_shell("SHELL", std::nullopt);
  const auto out = run_login_shell(repo.string(), "echo \"in $PWD\"", std::chrono::seconds(20));
  ASSERT_TRUE(out.has_value());
  // Only a substring is compared, because a login profile may print its greeting first.
  EXPECT_THAT(*out, HasSubstr("in " + repo.string()));
}
