// Alice and Bob on clones of one bare remote, both with published identities and a committed
// f.txt of 20 numbered lines; helpers to publish Alice's live work (or forge live commits she
// signed, with any time, branch or shape) and to fetch it as Bob.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo_net/ledger.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "team_fixture.h"

namespace team_test {

inline constexpr const char* kAlice = "alice-example-com";

// "line 1\n" … "line <n>\n", with the lines in `changed` (1-based) reading "changed <i>".
inline std::string numbered(int n, const std::vector<int>& changed = {}) {
  std::string out;
  for (int i = 1; i <= n; ++i)
    out += std::find(changed.begin(), changed.end(), i) != changed.end()
               ? fmt::format("changed {}\n", i)
               : fmt::format("line {}\n", i);
  return out;
}

class TeamWorkFixture : protected TeamFixture {
protected:
  TeamWorkFixture()
      : alice_(person("alice", "Alice", "alice@example.com")),
        bob_(person("bob", "Bob", "bob@example.com")) {
    kelmo_test::write_file(alice_.repo / "f.txt", numbered(20));
    kelmo_test::commit_all(alice_.repo, "add f.txt");
    git(alice_.repo, {"push", "-q", "origin", "main"});
    git(bob_.repo, {"pull", "-q", "--ff-only"});
    for (const Person* p : {&alice_, &bob_}) {
      const auto guard = as(*p);
      if (auto id = kelmo_net::team::ensure_identity(p->repo); !id)
        throw std::runtime_error(id.error().to_string());
    }
  }

  // Publishes Alice's worktree; the new live commit.
  std::string publish_alice() {
    const auto guard = as(alice_);
    auto done = kelmo_net::team::publish(alice_.repo);
    if (!done)
      throw std::runtime_error(done.error().to_string());
    return done->commit;
  }

  // A live commit of Alice's working tree under kLiveNs/alice/<branch> on the remote, signed
  // with her key for `signed_branch` (default: `branch`) and `repo` (default: the real id)
  // at `time`; `merge` adds a second parent. `padding` bytes go into the message.
  struct Forged {
    std::string branch;
    int64_t time = 0;
    std::string signed_branch{};
    std::string repo{};
    bool merge = false;
    size_t padding = 0;
  };
  std::string forge(const Forged& f) {
    const auto guard = as(alice_);
    const fs::path& repo = alice_.repo;
    git(repo, {"add", "-A"});
    const std::string tree = git(repo, {"write-tree"});
    const std::string head = git(repo, {"rev-parse", "HEAD"});
    const std::string repo_id = f.repo.empty() ? kelmo_net::team::repo_id(repo) : f.repo;
    auto id = kelmo_net::team_crypto::Identity::load_or_create(kAlice);
    const std::string sig = id->sign(kelmo_net::team::live_signed_bytes(
        repo_id, kAlice, f.signed_branch.empty() ? f.branch : f.signed_branch, tree, head, f.time));
    std::vector<std::string> args = {"commit-tree", tree, "-p", head};
    if (f.merge)
      args.insert(args.end(), {"-p", git(repo, {"rev-parse", "HEAD~1"})});
    args.insert(args.end(),
                {"-m", fmt::format("kelmo: {0} 进行中\n\n{1}Kelmo-Branch: {0}\nKelmo-Time: {2}\n"
                                   "Kelmo-Sig: {3}\n",
                                   f.branch, std::string(f.padding, 'x') + (f.padding ? "\n" : ""),
                                   f.time, sig)});
    const std::string commit = git(repo, args);
    git(repo, {"push", "-q", "--force", "origin",
               fmt::format("{}:refs/kelmo/live/{}/{}", commit, kAlice, f.branch)});
    return commit;
  }

  // Fetches the team namespaces as Bob.
  void fetch_bob() {
    const auto guard = as(bob_);
    if (auto done = kelmo_net::team::fetch(bob_.repo); !done)
      throw std::runtime_error(done.error().to_string());
  }

  Person alice_;
  Person bob_;
};

} // namespace team_test
