// A shared bare remote and clones of it, one per person, each with a ledger location (and so
// a key folder) of its own, for tests of the team network.
#pragma once

#include <memory>
#include <string>

#include "keel/text.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/repos.h"

namespace team_test {

namespace fs = std::filesystem;

struct Person {
  fs::path repo;
  fs::path db; // KELMO_DB while acting as this person
};

class TeamFixture {
public:
  TeamFixture() {
    kelmo_test::isolate_git();
    kelmo_test::origin_and_clone(origin_, tmp_ / "seeded");
    fs::remove_all(tmp_ / "seeded");
  }

  // A clone of the remote whose user is `name` <`email`>, sharing on.
  Person person(const std::string& handle_dir, const std::string& name, const std::string& email) {
    Person p{tmp_ / handle_dir, tmp_ / (handle_dir + "-home") / "kelmo.db"};
    kelmo_test::git(tmp_.path(), {"clone", "-q", origin_.string(), p.repo.string()});
    kelmo_test::git(p.repo, {"config", "user.name", name});
    kelmo_test::git(p.repo, {"config", "user.email", email});
    kelmo_test::git(p.repo, {"config", "kelmo.shareLive", "true"});
    return p;
  }

  // Acts as `p` (its key folder) until the returned guard goes.
  static std::unique_ptr<kelmo_test::ScopedEnv> as(const Person& p) {
    return std::make_unique<kelmo_test::ScopedEnv>("KELMO_DB", p.db.string());
  }

  // The trimmed output of git in `dir`.
  static std::string git(const fs::path& dir, std::vector<std::string> args) {
    return std::string(keel::text::trim(kelmo_test::git(dir, std::move(args))));
  }

  // The object a reference of the remote names; empty when it has none.
  std::string remote_ref(const std::string& ref) {
    const std::string out = git(origin_, {"for-each-ref", "--format=%(objectname)", ref});
    return out;
  }

  kelmo_test::TempDir tmp_;
  fs::path origin_ = tmp_ / "origin.git";
};

} // namespace team_test
