// Team identities on real key files: creation, loading, broken files, racing processes,
// derivation pinned to values computed elsewhere, signatures and fingerprints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "kelmo_net/team/hex.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/labels.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace tc = kelmo_net::team_crypto;
using kelmo_test::read_file;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using kelmo_test::write_file;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

// Exercises tc::Identity and the helpers around it: a seed yields a signing key and a dh key,
// public_identity() puts them into a self-signed record, and the JSON, hex, signature and
// fingerprint functions work on that record. Tests of key files use KeyFileTest, which sets
// KELMO_DB before load_or_create() runs, because the key folder is derived from it. The other
// tests start from a fixed seed or plain text, so they give the same values on each run and need
// no key file.
constexpr const char* kHandle = "alice-example-com";

// Bytes 0, 1, 2 and so on: no two are alike, so a lost or swapped byte would change the derived
// keys.
tc::Seed counting_seed() {
  tc::Seed seed;
  for (size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<uint8_t>(i);
  return seed;
}

// A ledger location of its own, so the key folder lies in the test's folder.
class KeyFileTest : public ::testing::Test {
protected:
  fs::path key_path() const { return keys_ / (std::string(kHandle) + ".key"); }
  // A success gives a fixed text instead of reading an error that is not there, so a comparison
  // fails with a readable message.
  std::string error_of(const keel::Result<tc::Identity>& r) {
    return r ? std::string("(no error)") : r.error().to_string();
  }

  // The order matters: db_ and keys_ are built from tmp_, and on the way out the variable is
  // restored before the folder goes.
  TempDir tmp_;
  ScopedEnv db_{"KELMO_DB", (tmp_ / "state" / "kelmo.db").string()};
  // The key folder lies beside the ledger file named by KELMO_DB.
  fs::path keys_ = tmp_ / "state" / "team-keys";
};

int file_mode(const fs::path& p) {
  // Zeroed, so if stat fails the result is 0, which matches none of the expected modes.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file type and keeps the permission bits with the set-id and sticky bits.
  return static_cast<int>(st.st_mode & 07777);
}

} // namespace

// The fixed texts are part of every signature and key: a change must not slip in. The
// expected keys and signature were computed with OpenSSL from SHA-256 of label and seed.
TEST(TeamLabels, LengthsAndDerivationArePinned) {
  EXPECT_EQ(tc::kSignLabel.size(), 18u);
  EXPECT_EQ(tc::kDhLabel.size(), 16u);
  EXPECT_EQ(tc::kIdentityPrefix.size(), 17u);
  EXPECT_EQ(tc::kMessagePrefix.size(), 12u);
  EXPECT_EQ(tc::kMessageKeyLabel.size(), 17u);
  EXPECT_EQ(tc::kLiveLabel.size(), 13u);

  const tc::Identity id = tc::Identity::from_seed(kHandle, counting_seed());
  const tc::PublicIdentity pub = id.public_identity("Alice", "alice@example.com");
  EXPECT_EQ(pub.who, kHandle);
  EXPECT_EQ(pub.sign_pk, "520833d725a0f0efc8390716db4fd901570a0302c818f839d14b4a793f7694e0");
  EXPECT_EQ(pub.dh_pk, "d88e3a9bbef8af34e95d0f605cd09cdd58762348bc45905b3941b2a8971a483c");
  EXPECT_EQ(pub.sig, "3a70e5eb3c056164f85aad399d9f68ab67601ae165e68acc2b3be8ffef82e55d"
                     "f002d1cb3ec2bb1fa823b01eba1b249f2e0c289271b3e18b1f49a95a01ff6809");
  // Sixteen hex digits in four groups, which stand for eight bytes.
  EXPECT_EQ(tc::fingerprint(pub), "b219 773c 9fa2 4881");
  EXPECT_TRUE(pub.self_signed());
  // Pins the order of the fields and the absence of blanks, not just the values.
  EXPECT_EQ(keel::json::compact(tc::to_json(pub)),
            R"({"who":"alice-example-com","name":"Alice","email":"alice@example.com",)"
            R"("sign_pk":")" +
                pub.sign_pk + R"(","dh_pk":")" + pub.dh_pk + R"(","sig":")" + pub.sig + R"("})");
}

TEST(TeamHex, DecodesBothCasesAndNamesTheFault) {
  // One field serves both outcomes: decoded bytes are written back with to_hex, which gives
  // lowercase, so "00fF7a" is expected as "00ff7a".
  struct Case {
    const char* text;
    const char* hex_or_error;
  };
  // The rows with a bad character have an even number of bytes, so they get past the length check.
  // In the last one the character takes two bytes, and the message quotes it whole, with its
  // position counted in bytes.
  const Case cases[] = {
      {"", ""},
      {"00fF7a", "00ff7a"},
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"00 1", "Invalid character ' ' at position 2"},
      {"00\xc3\xa9", "Invalid character '\xc3\xa9' at position 2"},
  };
  for (const auto& c : cases) {
    const auto decoded = tc::from_hex(c.text);
    const std::string got = decoded ? tc::to_hex(*decoded) : decoded.error().to_string();
    EXPECT_EQ(got, c.hex_or_error) << c.text;
  }
}

TEST_F(KeyFileTest, FirstUseWritesAPrivateKeyFileAndLaterLoadsGiveTheSameIdentity) {
  auto first = tc::Identity::load_or_create(kHandle);
  ASSERT_TRUE(first) << error_of(first);
  EXPECT_EQ(file_mode(keys_), 0700);
  EXPECT_EQ(file_mode(key_path()), 0600);
  // The whole content has to match, so the file is written without a line feed at its end.
  EXPECT_THAT(read_file(key_path()), MatchesRegex("[0-9a-f]{64}"));
  // The key file is the only entry, so no temporary file or lock is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(keys_), fs::directory_iterator()), 1);

  auto again = tc::Identity::load_or_create(kHandle);
  ASSERT_TRUE(again);
  // Signing is deterministic, so equal signatures mean that the same key signed the same text.
  EXPECT_EQ(first->public_identity("A", "a@x").sig, again->public_identity("A", "a@x").sig);
  EXPECT_EQ(again->who(), kHandle);
}

// Hand-edited key files: blanks and case are forgiven, anything else is refused and the file
// is left as it is.
TEST_F(KeyFileTest, KeyFileContents) {
  const std::string hex = tc::to_hex(counting_seed());
  std::string upper = hex;
  // The cast is needed because toupper is undefined for negative values other than EOF, and char
  // may be signed.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string expected_pk =
      tc::Identity::from_seed(kHandle, counting_seed()).public_identity("", "").sign_pk;
  struct Case {
    std::string content;
    std::string error; // empty: loads the counting seed's identity
  };
  // 63 digits fail as an odd number, 62 and 66 decode to 31 and 33 bytes and fail on length, and
  // an empty file decodes to no bytes and fails there too. The "x" row keeps 64 characters, so it
  // is the character that gets reported.
  const Case cases[] = {
      {hex, ""},
      {hex + "\n", ""},
      {"  " + hex + " \r\n", ""},
      {upper, ""},
      {hex.substr(1), "钥匙文件坏了: Odd number of digits"},
      {hex.substr(2), "钥匙文件长度不对"},
      {hex + "00", "钥匙文件长度不对"},
      {"x" + hex.substr(1), "钥匙文件坏了: Invalid character 'x' at position 0"},
      {"", "钥匙文件长度不对"},
      {"\xff" + hex, "读不了钥匙文件: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_file(key_path(), c.content);
    const auto id = tc::Identity::load_or_create(kHandle);
    if (c.error.empty()) {
      ASSERT_TRUE(id) << error_of(id);
      EXPECT_EQ(id->public_identity("", "").sign_pk, expected_pk);
    } else {
      EXPECT_EQ(error_of(id), c.error);
    }
    // Checked for accepted files too: the uppercase or padded text stays as typed and is not
    // normalised on disk.
    EXPECT_EQ(read_file(key_path()), c.content) << "the key file was rewritten";
  }
}

TEST_F(KeyFileTest, NoLocationAndUnreadableFiles) {
  {
    // Both variables have to go: with only KELMO_DB unset, the home folder could still supply a
    // location.
    ScopedEnv no_db("KELMO_DB", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_FALSE(tc::key_dir());
    EXPECT_EQ(error_of(tc::Identity::load_or_create(kHandle)), "找不到家目录");
  }
  // The guards ended with the block, so the fixture's KELMO_DB is in force again.
  EXPECT_EQ(tc::key_dir(), keys_);

  // Something exists at the path but cannot be read as a file; that has to be an error and not be
  // taken for a missing key.
  fs::create_directories(key_path()); // a folder where the key file belongs
  EXPECT_THAT(error_of(tc::Identity::load_or_create(kHandle)), HasSubstr("读不了钥匙文件: "));

  // A regular file used as a parent folder makes creating the key folder fail.
  write_file(tmp_ / "file", "");
  ScopedEnv under_a_file("KELMO_DB", (tmp_ / "file" / "kelmo.db").string());
  EXPECT_THAT(error_of(tc::Identity::load_or_create(kHandle)), HasSubstr("创建 "));
}

// Processes that all need the handle's first key at once end up with one seed between them.
TEST_F(KeyFileTest, RacingProcessesAgreeOnOneKey) {
  // Processes are used and not threads, so a lock that works only inside one process would not be
  // enough to pass.
  constexpr int kProcesses = 6;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto id = tc::Identity::load_or_create(kHandle);
      const std::string line = (id ? id->public_identity("", "").sign_pk : "error") + "\n";
      // One line is 65 bytes at most, below the size up to which POSIX keeps pipe writes whole, so
      // the lines cannot mix. Leaving with _exit then skips the destructors, and the child does
      // not delete the folder the others still use.
      [[maybe_unused]] auto n = ::write(fds[1], line.data(), line.size());
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(fds[1]);
  // Waiting before reading is fine here because 6 lines of 65 bytes, 390 in all, fit into the
  // pipe; much more output could block the children for good.
  for (pid_t pid : children)
    ::waitpid(pid, nullptr, 0);
  std::string out;
  char buf[4096];
  // read returns 0 only when no write end is open, which is why the parent closed its own copy
  // above.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);

  const auto id = tc::Identity::load_or_create(kHandle);
  ASSERT_TRUE(id);
  std::string expected;
  // The lines are all alike, so the order in which the children finish does not matter.
  for (int i = 0; i < kProcesses; ++i)
    expected += id->public_identity("", "").sign_pk + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(keys_), fs::directory_iterator()), 1);
}

TEST(TeamSignatures, SelfSignatureCoversEveryFieldExactlyAsWritten) {
  const tc::Identity id = tc::Identity::from_seed("bob-example-com", counting_seed());
  const tc::PublicIdentity pub = id.public_identity("Bob", "bob@example.com");
  ASSERT_TRUE(pub.self_signed());

  tc::PublicIdentity renamed = pub;
  renamed.name = "Mallory";
  EXPECT_FALSE(renamed.self_signed());

  // The same key and signature in capitals: the bytes are equal and only the spelling differs.
  tc::PublicIdentity shouting = pub;
  for (auto* text : {&shouting.sign_pk, &shouting.sig})
    for (char& c : *text)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Passes because the original text is checked and hex is decoded regardless of case.
  // self_signed() builds the text from the record itself, where the key now has capitals, and so
  // fails.
  EXPECT_TRUE(tc::verify_hex(shouting.sign_pk, pub.text(), shouting.sig));
  EXPECT_FALSE(shouting.self_signed()); // the signed text holds the key as written
  // The fingerprint, too, depends on how the record is written and not just on the key bytes.
  EXPECT_NE(tc::fingerprint(shouting), tc::fingerprint(pub));
  EXPECT_THAT(tc::fingerprint(shouting), MatchesRegex("[0-9a-f]{4}( [0-9a-f]{4}){3}"));
}

TEST(TeamSignatures, VerifyHexRefusesMalformedInput) {
  const tc::Identity id = tc::Identity::from_seed("bob-example-com", counting_seed());
  const std::string pk = tc::to_hex(id.sign_public());
  const std::string sig = id.sign("hello");
  struct Case {
    std::string pk, message, sig;
    bool valid;
  };
  // Each row after the first changes one argument of the valid call. "zz" replaces two digits and
  // keeps the length, so the characters are at fault and not the size.
  const Case cases[] = {
      {pk, "hello", sig, true},
      {pk, "hellO", sig, false},
      {pk.substr(2), "hello", sig, false},               // 31-byte key
      {pk, "hello", sig.substr(2), false},               // 63-byte signature
      {pk.substr(1), "hello", sig, false},               // odd digits
      {pk, "hello", "zz" + sig.substr(2), false},        // not hex
      {std::string(64, '0'), "hello", sig, false},       // a small-order point
      {tc::to_hex(id.dh_public()), "hello", sig, false}, // another key
  };
  for (const auto& c : cases)
    EXPECT_EQ(tc::verify_hex(c.pk, c.message, c.sig), c.valid) << c.pk << " " << c.sig;
}

TEST(TeamPublicIdentity, StrictReaderWantsEveryFieldOnce) {
  const tc::PublicIdentity pub =
      tc::Identity::from_seed("a", counting_seed()).public_identity("A", "a@x");
  const std::string json = keel::json::compact(tc::to_json(pub));
  ASSERT_TRUE(tc::parse_public_identity(json));
  EXPECT_EQ(*tc::parse_public_identity(json), pub);

  // Dropping the opening brace lets an unknown field go in front. Its value is an array, so the
  // reader has to skip a nested value and still find the known fields after it.
  const std::string with_extra = R"({"extra":[1,2],)" + json.substr(1);
  ASSERT_TRUE(tc::parse_public_identity(with_extra));
  EXPECT_EQ(*tc::parse_public_identity(with_extra), pub);

  struct Case {
    std::string text;
    std::string error;
  };
  // The duplicate row holds all the other fields, so the second `who` is its only fault; neither
  // value may silently win.
  const Case cases[] = {
      {R"({"who":"a","name":"A","email":"a@x","sign_pk":"","dh_pk":""})", "missing field `sig`"},
      {R"({"who":"a","who":"b","name":"A","email":"a@x","sign_pk":"","dh_pk":"","sig":""})",
       "duplicate field `who`"},
      {R"({"who":1,"name":"A","email":"a@x","sign_pk":"","dh_pk":"","sig":""})",
       "invalid type for field `who`: expected a string"},
      {"[]", "expected an object"},
  };
  for (const auto& c : cases) {
    const auto parsed = tc::parse_public_identity(c.text);
    EXPECT_EQ(parsed ? "(parsed)" : parsed.error().to_string(), c.error) << c.text;
  }
}
