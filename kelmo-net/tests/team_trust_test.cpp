// Trust on first use and identity publication on real repositories, a real bare remote and
// real key folders: the trust store, published identities of teammates, publishing mine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent_language.h"
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "kelmo_net/team/hex.h"
#include "kelmo_net/team/trust.h"
#include "kelmo_test/log_capture.h"
#include "team_fixture.h"

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
namespace tc = kelmo_net::team_crypto;
using kelmo_test::LogCapture;
using kelmo_test::read_file;
using kelmo_test::write_file;
using tc::TrustKind;
using team_test::Person;
using team_test::TeamFixture;

namespace {

tc::Seed seed_of(uint8_t fill) {
  tc::Seed seed;
  seed.fill(fill);
  return seed;
}

tc::PublicIdentity identity(const std::string& handle, uint8_t seed, const std::string& name,
                            const std::string& email) {
  return tc::Identity::from_seed(handle, seed_of(seed)).public_identity(name, email);
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

class TrustStoreTest : public ::testing::Test {
protected:
  fs::path known_path() const { return tmp_ / "team-keys" / "known.json"; }
  kelmo_test::TempDir tmp_;
  kelmo_test::ScopedEnv db_{"KELMO_DB", (tmp_ / "kelmo.db").string()};
};

} // namespace

TEST_F(TrustStoreTest, FirstSightingIsRememberedAndLaterKeysAreChanged) {
  const auto bob = identity("bob", 1, "Bob", "bob@x");
  EXPECT_EQ(tc::check_identity(bob).kind, TrustKind::Trusted);
  const ino_t written = inode_of(known_path());
  struct stat folder {};
  ::stat(known_path().parent_path().c_str(), &folder);
  EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the folder of the seeds is open to others";

  auto renamed = identity("bob", 1, "Robert", "bob@x");
  const auto again = tc::check_identity(renamed);
  EXPECT_EQ(again.kind, TrustKind::Trusted);
  EXPECT_EQ(again.identity.name, "Robert");
  EXPECT_EQ(inode_of(known_path()), written) << "the store was rewritten";
  EXPECT_EQ(tc::load_known()->at("bob").name, "Bob");

  // New key-agreement key only: changed until accepted; the old one stays trusted meanwhile.
  tc::PublicIdentity new_dh = bob;
  new_dh.dh_pk = identity("bob", 2, "Bob", "bob@x").dh_pk;
  new_dh.sig = tc::Identity::from_seed("bob", seed_of(1)).sign(new_dh.text());
  ASSERT_TRUE(new_dh.self_signed());
  const auto changed = tc::check_identity(new_dh);
  EXPECT_EQ(changed.kind, TrustKind::Changed);
  EXPECT_EQ(changed.old, bob);
  EXPECT_EQ(changed.identity, new_dh);
  EXPECT_EQ(tc::check_identity(bob).kind, TrustKind::Trusted);

  tc::accept_identity(new_dh);
  EXPECT_EQ(tc::check_identity(new_dh).kind, TrustKind::Trusted);
  EXPECT_EQ(tc::check_identity(bob).kind, TrustKind::Changed);
}

TEST_F(TrustStoreTest, StoreFormat) {
  tc::save_known({});
  EXPECT_EQ(read_file(known_path()), "{}");
  const auto b = identity("b", 1, "B", "b@x");
  const auto a = identity("a", 2, "A", "a@x");
  EXPECT_EQ(tc::check_identity(b).kind, TrustKind::Trusted);
  EXPECT_EQ(tc::check_identity(a).kind, TrustKind::Trusted);
  const std::string expected = "{\n  \"a\": {\n    \"who\": \"a\",\n    \"name\": \"A\",\n"
                               "    \"email\": \"a@x\",\n    \"sign_pk\": \"" +
                               a.sign_pk + "\",\n    \"dh_pk\": \"" + a.dh_pk +
                               "\",\n    \"sig\": \"" + a.sig + "\"\n  },\n  \"b\": {";
  EXPECT_EQ(read_file(known_path()).substr(0, expected.size()), expected);
  EXPECT_EQ(read_file(known_path()).back(), '}');
  EXPECT_EQ(tc::load_known()->size(), 2u);
}

// A store that cannot be read trusts nobody and is never overwritten; a forged identity is
// refused before the store is even read.
TEST_F(TrustStoreTest, UnreadableStore) {
  const std::string broken = "{\"a\": ";
  write_file(known_path(), broken);
  const auto bob = identity("bob", 1, "Bob", "bob@x");
  LogCapture log;
  EXPECT_EQ(tc::load_known(), std::nullopt);
  EXPECT_EQ(tc::check_identity(bob).kind, TrustKind::Unavailable);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0],
              ::testing::HasSubstr("记住的队友身份(known.json)读不出来,先不信任任何人"));

  tc::PublicIdentity forged = bob;
  forged.name = "Mallory";
  EXPECT_EQ(tc::check_identity(forged).kind, TrustKind::Invalid);
  EXPECT_EQ(log.lines().size(), 1u);

  tc::accept_identity(bob);
  EXPECT_EQ(read_file(known_path()), broken);

  fs::remove(known_path());
  EXPECT_EQ(tc::load_known()->size(), 0u);
}

// Processes that each meet a different teammate for the first time at once all end up
// remembered.
TEST_F(TrustStoreTest, ConcurrentFirstSightingsAreAllKept) {
  constexpr int kProcesses = 8;
  std::vector<tc::PublicIdentity> people;
  for (int i = 0; i < kProcesses; ++i)
    people.push_back(identity(fmt::format("p{}", i), static_cast<uint8_t>(i + 1), "P", "p@x"));
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
      ::_exit(tc::check_identity(people[static_cast<size_t>(i)]).kind == TrustKind::Trusted ? 0
                                                                                            : 1);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto known = tc::load_known();
  ASSERT_TRUE(known);
  EXPECT_EQ(known->size(), static_cast<size_t>(kProcesses));
}

// ---------------------------------------------------------------------------------------

class PublishedIdentityTest : public ::testing::Test, protected TeamFixture {
protected:
  // Mirrors an identity commit with `message` under the handle, as a fetch would.
  std::string mirror(const Person& p, const std::string& handle, const std::string& message) {
    const std::string tree = git(p.repo, {"hash-object", "-t", "tree", "-w", "/dev/null"});
    const std::string commit = git(p.repo, {"commit-tree", tree, "-m", message});
    git(p.repo, {"update-ref", "refs/kelmo/peerkeys/" + handle, commit});
    return commit;
  }
  static std::string message_of(const tc::PublicIdentity& id, const std::string& extra = "") {
    std::string json = keel::json::compact(tc::to_json(id));
    if (!extra.empty())
      json = "{\"pad\":\"" + extra + "\"," + json.substr(1);
    return "kelmo 身份\n\n" + json;
  }
};

TEST_F(PublishedIdentityTest, TeammatesIdentities) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const auto as_alice = as(alice);
  const auto bob = identity("bob-example-com", 1, "Bob", "bob@example.com");
  const auto carol = identity("carol-example-com", 2, "Carol", "carol@example.com");
  mirror(alice, "bob-example-com", message_of(bob));
  mirror(alice, "carol-example-com", message_of(carol));
  mirror(alice, "alice-example-com",
         message_of(identity("alice-example-com", 3, "Alice", "alice@example.com")));

  const auto known = team::known_teammates(alice.repo);
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[0], bob);
  EXPECT_EQ(known[1], carol);
  EXPECT_TRUE(team::changed_identities(alice.repo).empty());

  const auto bob2 = identity("bob-example-com", 9, "Bob", "bob@example.com");
  mirror(alice, "bob-example-com", message_of(bob2));
  const auto changed = team::changed_identities(alice.repo);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].first, bob);
  EXPECT_EQ(changed[0].second, bob2);
  EXPECT_EQ(team::known_teammates(alice.repo).size(), 1u);
  tc::accept_identity(bob2);
  EXPECT_TRUE(team::changed_identities(alice.repo).empty());
}

TEST_F(PublishedIdentityTest, WhatAPublishedIdentityMustBe) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const auto as_alice = as(alice);
  const auto dave = identity("dave-example-com", 4, "Dave", "dave@example.com");
  struct Case {
    std::string name;
    std::string message; // empty: no reference at all
    std::optional<TrustKind> trust;
  };
  const Case cases[] = {
      {"no reference", "", std::nullopt},
      {"trusted", message_of(dave), TrustKind::Trusted},
      {"no blank line", "kelmo 身份 " + keel::json::compact(tc::to_json(dave)), std::nullopt},
      {"not a record", "kelmo 身份\n\n{\"who\":\"dave-example-com\"}", std::nullopt},
      {"published for another handle",
       message_of(identity("eve-example-com", 5, "Eve", "dave@example.com")), TrustKind::Invalid},
      {"another address", message_of(identity("dave-example-com", 4, "Dave", "dave@example.org")),
       TrustKind::Invalid},
      {"no @", message_of(identity("dave-example-com", 4, "Dave", "dave-example-com")),
       TrustKind::Invalid},
  };
  for (const auto& c : cases) {
    if (c.message.empty())
      (void)kelmo_test::try_git(alice.repo,
                                {"update-ref", "-d", "refs/kelmo/peerkeys/dave-example-com"});
    else
      mirror(alice, "dave-example-com", c.message);
    const auto trust = team::peer_identity(alice.repo, "dave-example-com");
    EXPECT_EQ(trust ? std::optional(trust->kind) : std::nullopt, c.trust) << c.name;
  }
}

TEST_F(PublishedIdentityTest, IdentityCommitsAboveTheSizeLimitAreNotRead) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const auto as_alice = as(alice);
  const auto dave = identity("dave-example-com", 4, "Dave", "dave@example.com");
  const auto size_with = [&](size_t pad) {
    const std::string commit =
        mirror(alice, "dave-example-com", message_of(dave, std::string(pad, 'x')));
    return std::stoul(git(alice.repo, {"cat-file", "-s", commit}));
  };
  const size_t pad = 65536 - (size_with(1000) - 1000);
  ASSERT_EQ(size_with(pad), 65536u);
  EXPECT_EQ(team::peer_identity(alice.repo, "dave-example-com")->kind, TrustKind::Trusted);
  ASSERT_EQ(size_with(pad + 1), 65537u);
  EXPECT_EQ(team::peer_identity(alice.repo, "dave-example-com")->kind, TrustKind::Invalid);
}

TEST_F(PublishedIdentityTest, AllTeammatesAreReadInTwoGitCommandsPastWhatCannotBeRead) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const auto as_alice = as(alice);
  const auto bob = identity("bob-example-com", 1, "Bob", "bob@example.com");
  const auto carol = identity("carol-example-com", 2, "Carol", "carol@example.com");
  const auto dave = identity("dave-example-com", 4, "Dave", "dave@example.com");
  mirror(alice, "bob-example-com", message_of(bob));
  mirror(alice, "carol-example-com", message_of(carol));
  mirror(alice, "dave-example-com", message_of(dave, std::string(70000, 'x')));
  write_file(tmp_ / "blob", message_of(identity("eve-example-com", 5, "Eve", "eve@example.com")));
  git(alice.repo, {"update-ref", "refs/kelmo/peerkeys/eve-example-com",
                   git(alice.repo, {"hash-object", "-w", (tmp_ / "blob").string()})});

  kelmo_test::GitLog gits(tmp_ / "gitlog");
  const auto known = team::known_teammates(alice.repo);
  EXPECT_EQ(gits.take("-C", {"config"}), 2);
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[0], bob);
  EXPECT_EQ(known[1], carol);
  EXPECT_TRUE(team::changed_identities(alice.repo).empty());
}

TEST_F(PublishedIdentityTest, EnsureIdentityPublishesOnceAndNoticesASquatter) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const auto as_alice = as(alice);
  kelmo_test::GitLog log(tmp_.path());
  auto mine = team::ensure_identity(alice.repo);
  ASSERT_TRUE(mine) << mine.error().to_string();
  EXPECT_EQ(log.take(" push "), 1);
  const std::string published = remote_ref("refs/kelmo/keys/alice-example-com");
  EXPECT_EQ(git(alice.repo, {"rev-parse", "refs/kelmo/peerkeys/alice-example-com"}), published);
  const auto record =
      tc::parse_public_identity(git(alice.repo, {"log", "-1", "--format=%B", published})
                                    .substr(std::string("kelmo 身份\n\n").size()));
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, mine->public_identity("Alice", "alice@example.com"));
  EXPECT_EQ(git(alice.repo, {"log", "-1", "--format=%s", published}), "kelmo 身份");
  EXPECT_EQ(git(alice.repo, {"rev-parse", published + "^{tree}"}),
            "4b825dc642cb6eb9a060e54bf8d69288fbee4904");

  ASSERT_TRUE(team::ensure_identity(alice.repo));
  EXPECT_EQ(log.take(" push "), 0);
  EXPECT_EQ(team::squatted(alice.repo), std::nullopt);

  // Someone else's key under my handle: remembered as squatted, and replaced by mine.
  const auto other = identity("alice-example-com", 7, "Alice", "alice@example.com");
  mirror(alice, "alice-example-com", message_of(other));
  ASSERT_TRUE(team::ensure_identity(alice.repo));
  EXPECT_EQ(log.take(" push "), 1);
  EXPECT_EQ(team::squatted(alice.repo), tc::fingerprint(other));
  EXPECT_EQ(remote_ref("refs/kelmo/keys/alice-example-com"),
            git(alice.repo, {"rev-parse", "refs/kelmo/peerkeys/alice-example-com"}));
  EXPECT_EQ(team::squatted(alice.repo), tc::fingerprint(other));
  team::dismiss_squatted(alice.repo);
  EXPECT_EQ(team::squatted(alice.repo), std::nullopt);
}

TEST_F(PublishedIdentityTest, EnsureIdentityRefusals) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const auto as_alice = as(alice);
  struct Case {
    std::optional<std::string> email;
    bool english;
    std::string error;
  };
  const Case cases[] = {
      {std::nullopt, false, "没设置 git 邮箱"},
      {std::nullopt, true, "git user.email isn't set"},
      {"alice", false,
       "git 邮箱「alice」不像邮箱,队友那边认不出你 —— 先把 user.email 设成真实邮箱"},
      {"alice", true,
       "git email \"alice\" doesn't look like an email address, so teammates can't "
       "recognize you — set user.email to your real email first"},
  };
  for (const auto& c : cases) {
    AgentLanguage language(c.english);
    if (c.email)
      git(alice.repo, {"config", "user.email", *c.email});
    else
      (void)kelmo_test::try_git(alice.repo, {"config", "--unset", "user.email"});
    const auto id = team::ensure_identity(alice.repo);
    EXPECT_EQ(id ? "(published)" : id.error().to_string(), c.error);
  }
  git(alice.repo, {"config", "user.email", "alice@example.com"});
  git(alice.repo, {"remote", "remove", "origin"});
  const auto id = team::ensure_identity(alice.repo);
  EXPECT_EQ(id ? "(published)" : id.error().to_string(), "这个仓库没有远端");
}

TEST(TeamAmbiguous, NamesEveryCandidate) {
  {
    AgentLanguage english(true);
    EXPECT_EQ(team::ambiguous("Al", {"Alice <a@x>", "Alan <b@x>"}).to_string(),
              "\"Al\" matches several people; use an email to pick one: Alice <a@x>, Alan <b@x>");
  }
  EXPECT_EQ(team::ambiguous("Al", {"Alice <a@x>", "Alan <b@x>"}).to_string(),
            "「Al」对上了好几个人,用邮箱指定:Alice <a@x>、Alan <b@x>");
}
