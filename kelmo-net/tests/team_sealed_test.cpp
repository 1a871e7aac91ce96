// Sealing and opening team messages with real keys: what the recipient gets back, and which
// change to an envelope is caught by which check.
#include <gtest/gtest.h>

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "kelmo_net/team/hex.h"
#include "kelmo_net/team/sealed.h"

namespace {

namespace tc = kelmo_net::team_crypto;
using tc::Sealed;

tc::Identity person(const std::string& handle) {
  tc::Seed seed;
  randombytes_buf(seed.data(), seed.size());
  return tc::Identity::from_seed(handle, seed);
}

// Valid hex is a precondition, because the result is dereferenced without a check. The arguments
// used below are the constant keys and a nonce that seal wrote itself.
std::vector<uint8_t> bytes(const std::string& hex) {
  return *tc::from_hex(hex);
}

std::string hex_of(std::string_view s) {
  return tc::to_hex(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

constexpr std::string_view kRepo = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
constexpr std::string_view kId = "1700000000-alice-00a1b2";
// The three messages are compared whole and tell which check refused an envelope. They come in
// stages: addressing is compared before the signature, and decryption is tried last.
const std::string kBadSig = "签名对不上 —— 不是 alice 本人发的,或者半路被改过";
const std::string kMismatch = "收件人 / 发件人对不上";
const std::string kCannotOpen = "解不开(不是发给我的,或者被改过)";

class Sealing : public ::testing::Test {
protected:
  // A failed seal is recorded as a test failure and yields an empty envelope, so the calling test
  // runs on instead of dereferencing an error.
  Sealed seal(std::string_view plain) {
    auto r = tc::seal(alice_, bob_pub_, kRepo, kId, 1700000000, plain);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    return r.ok() ? *r : Sealed{};
  }
  // Opens as Bob and expects Alice as the sender. The repository is a parameter so that a test can
  // present a good envelope in the wrong place.
  keel::Result<std::string> open(const Sealed& e, std::string_view repo = kRepo) {
    return tc::open(bob_, alice_pub_, repo, e);
  }
  // Folds both outcomes into one string for the case tables. An envelope that opens by mistake
  // shows up as "(opened)", which equals none of the expected errors.
  static std::string error_of(const keel::Result<std::string>& r) {
    return r.ok() ? "(opened)" : r.error().to_string();
  }
  // Replaces the signature by the sender's own over the envelope as it now stands: what a
  // sender who builds a bad envelope on purpose can do.
  void resign(Sealed& e) { e.sig = alice_.sign(e.signed_bytes()); }

  void SetUp() override { tc::init_crypto(); }

  // Declaration order matters: members are initialised from top to bottom, and the public
  // identities below are computed from these. Each test gets its own fixture object, hence new
  // random keys.
  tc::Identity alice_ = person("alice"), bob_ = person("bob"), carol_ = person("carol");
  tc::PublicIdentity alice_pub_ = alice_.public_identity("Alice", "alice@example.com");
  tc::PublicIdentity bob_pub_ = bob_.public_identity("Bob", "bob@example.com");
  tc::PublicIdentity carol_pub_ = carol_.public_identity("Carol", "carol@example.com");
};

TEST_F(Sealing, TheRecipientGetsEveryByteBackAndNoTwoSealsAreAlike) {
  std::string plain = "hello \xe4\xbd\xa0\xe5\xa5\xbd";
  // The zero byte is appended separately because one inside the literal would end the string
  // there. Together with 0xff, which valid UTF-8 does not contain, it shows that the text is
  // handled as counted bytes.
  plain.push_back('\0');
  plain += "\xff\x01 tail";
  const Sealed a = seal(plain);
  const Sealed b = seal(plain);
  auto opened = open(a);
  ASSERT_TRUE(opened.ok()) << error_of(opened);
  EXPECT_EQ(*opened, plain);
  EXPECT_EQ(a.from, "alice");
  EXPECT_EQ(a.to, "bob");
  // The fields are hex, two digits per byte: 32 bytes of key, 12 of nonce and 64 of signature.
  EXPECT_EQ(a.eph_pk.size(), 64u);
  EXPECT_EQ(a.nonce.size(), 24u);
  // The cipher adds a 16-byte tag. Here the text has 20 bytes (12 up to the Chinese characters,
  // the zero byte, then 7), so ct has 2 * (20 + 16) = 72 digits.
  EXPECT_EQ(a.ct.size(), 2 * (plain.size() + 16));
  EXPECT_EQ(a.sig.size(), 128u);
  EXPECT_NE(a.eph_pk, b.eph_pk);
  EXPECT_NE(a.nonce, b.nonce);
  EXPECT_NE(a.ct, b.ct);
  EXPECT_NE(a.sig, b.sig);
  EXPECT_EQ(a.ct.find(hex_of("hello")), std::string::npos);
}

TEST_F(Sealing, EveryChangeAfterSealingIsCaughtByItsCheck) {
  struct Case {
    const char* what;
    std::function<void(Sealed&)> change;
    std::string error;
  };
  // Nothing is signed again here, so every change also spoils the signature. That v, from, to and
  // repo still report a mismatch, and an oversized ct its length, shows that those checks run
  // before the signature is verified. The swap between '0' and '1' guarantees a different digit
  // that is still valid hex, whatever the random keys produced.
  const Case cases[] = {
      {"v", [](Sealed& e) { e.v = 2; }, kMismatch},
      {"id", [](Sealed& e) { e.id = "1700000000-alice-00a1b3"; }, kBadSig},
      {"from", [](Sealed& e) { e.from = "mallory"; }, kMismatch},
      {"to", [](Sealed& e) { e.to = "carol"; }, kMismatch},
      {"repo", [](Sealed& e) { e.repo = "other"; }, kMismatch},
      {"sent_at", [](Sealed& e) { e.sent_at += 1; }, kBadSig},
      {"eph_pk", [](Sealed& e) { e.eph_pk[10] = e.eph_pk[10] == '0' ? '1' : '0'; }, kBadSig},
      {"nonce", [](Sealed& e) { e.nonce[0] = e.nonce[0] == '0' ? '1' : '0'; }, kBadSig},
      {"ct", [](Sealed& e) { e.ct[5] = e.ct[5] == '0' ? '1' : '0'; }, kBadSig},
      {"ct longer", [](Sealed& e) { e.ct += "00"; }, kBadSig},
      {"ct over the limit", [](Sealed& e) { e.ct.resize(32770, '0'); }, "留言太长"},
      {"sig", [](Sealed& e) { e.sig[0] = e.sig[0] == '0' ? '1' : '0'; }, kBadSig},
      {"sig not hex", [](Sealed& e) { e.sig = "zz"; }, kBadSig},
  };
  const Sealed sealed = seal("meet at noon");
  for (const auto& c : cases) {
    // Each case starts from a copy, so changes do not pile up.
    Sealed e = sealed;
    c.change(e);
    EXPECT_EQ(error_of(open(e)), c.error) << c.what;
  }
  EXPECT_EQ(error_of(open(sealed, "another-repo")), kMismatch);
  // The recipient only opens what is addressed to its own handle, from the named sender.
  EXPECT_EQ(error_of(tc::open(carol_, alice_pub_, kRepo, sealed)), kMismatch);
  EXPECT_EQ(error_of(tc::open(bob_, carol_pub_, kRepo, sealed)), kMismatch);
}

// These cases get past the addressing and signature checks, which leaves hex decoding, field sizes
// and decryption to refuse them.
TEST_F(Sealing, AnEnvelopeSignedByItsSenderStillFailsWhereItsPartsAreBroken) {
  struct Case {
    const char* what;
    std::function<void(Sealed&)> change;
    std::string error;
  };
  // Well-formed hex of the wrong size has its own message: 62 digits are 31 bytes of key, 26
  // digits are 13 bytes of nonce. A ct that lost a byte, or is too short to hold the 16-byte tag,
  // fails in decryption. So does a changed sent_at, because the header is authenticated along with
  // the ciphertext.
  const Case cases[] = {
      {"ct of 32769 digits passes the length check", [](Sealed& e) { e.ct.resize(32769, '0'); },
       "Odd number of digits"},
      {"eph_pk not hex", [](Sealed& e) { e.eph_pk[3] = 'x'; },
       "Invalid character 'x' at position 3"},
      {"eph_pk short", [](Sealed& e) { e.eph_pk.resize(62); }, "坏的临时公钥"},
      {"nonce long", [](Sealed& e) { e.nonce += "00"; }, "坏的 nonce"},
      {"nonce odd", [](Sealed& e) { e.nonce.pop_back(); }, "Odd number of digits"},
      {"ct not hex", [](Sealed& e) { e.ct[0] = 'q'; }, "Invalid character 'q' at position 0"},
      {"ct cut", [](Sealed& e) { e.ct.resize(e.ct.size() - 2); }, kCannotOpen},
      {"ct empty", [](Sealed& e) { e.ct.clear(); }, kCannotOpen},
      {"header changed", [](Sealed& e) { e.sent_at -= 1; }, kCannotOpen},
  };
  const Sealed sealed = seal("meet at noon");
  for (const auto& c : cases) {
    Sealed e = sealed;
    c.change(e);
    // Signing has to follow the change, since the signature covers the header, eph_pk, nonce and
    // ct. In the other order every case would stop at kBadSig.
    resign(e);
    EXPECT_EQ(error_of(open(e)), c.error) << c.what;
  }
}

TEST_F(Sealing, SealedToAnotherKeyDoesNotOpen) {
  // Bob's handle, but Carol's key-agreement key: correctly signed, yet not Bob's to read.
  tc::PublicIdentity wrong_key = bob_pub_;
  // Only the key is swapped and the handle stays "bob", so the addressing check passes and
  // decryption is the step that fails.
  wrong_key.dh_pk = carol_pub_.dh_pk;
  auto e = tc::seal(alice_, wrong_key, kRepo, kId, 1700000000, "for bob?");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(error_of(open(*e)), kCannotOpen);
}

TEST_F(Sealing, SizeLimitsOfPlaintextAndRecipientKey) {
  // 16368 bytes is the largest text: with the 16-byte tag it makes 16384 bytes, or 32768 hex
  // digits. One byte more is refused when sealing, before any envelope exists.
  EXPECT_TRUE(open(seal(std::string(16368, 'a'))).ok());
  auto too_long = tc::seal(alice_, bob_pub_, kRepo, kId, 1, std::string(16369, 'a'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().to_string(), "留言太长");

  struct Case {
    std::string dh_pk;
    std::string error;
  };
  // The first and third keys decode to 31 and 33 bytes and fail on size. The other two fail in the
  // hex decoder, the last one despite having the right length.
  const Case cases[] = {
      {bob_pub_.dh_pk.substr(0, 62), "对方的收信钥不对"},
      {bob_pub_.dh_pk.substr(0, 63), "Odd number of digits"},
      {bob_pub_.dh_pk + "00", "对方的收信钥不对"},
      {"g" + bob_pub_.dh_pk.substr(1), "Invalid character 'g' at position 0"},
  };
  for (const auto& c : cases) {
    tc::PublicIdentity to = bob_pub_;
    to.dh_pk = c.dh_pk;
    auto r = tc::seal(alice_, to, kRepo, kId, 1, "x");
    ASSERT_FALSE(r.ok()) << c.dh_pk;
    EXPECT_EQ(r.error().to_string(), c.error) << c.dh_pk;
  }
}

// Keys of small order make every X25519 result all zeros, so the message key would follow
// from public values alone and anybody could read or forge the message.
const char* const kSmallOrderKeys[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};

// This is the sending side: seal has to fail rather than return an envelope that others could
// read.
TEST_F(Sealing, ARecipientKeyOfSmallOrderIsRefused) {
  for (const char* key : kSmallOrderKeys) {
    tc::PublicIdentity to = bob_pub_;
    to.dh_pk = key;
    auto r = tc::seal(alice_, to, kRepo, kId, 1, "secret");
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.error().to_string(), "加密失败") << key;
  }
}

// The receiving side. The envelope is correctly addressed, signed by Alice and encrypted under the
// key that an all-zero X25519 result leads to, so a reader that skipped the small-order check
// would return "forged".
TEST_F(Sealing, AnEphemeralKeyOfSmallOrderIsRefusedEvenWhenTheCiphertextMatchesIt) {
  for (const char* key : kSmallOrderKeys) {
    // Whoever knows Bob's public key can compute this message key.
    Sealed e = seal("x");
    e.eph_pk = key;
    const auto eph = bytes(key);
    tc::Key eph_pk{}, zero{};
    std::copy(eph.begin(), eph.end(), eph_pk.begin());
    // The zero array takes the place of the X25519 result; the other two inputs are public.
    const tc::Key k = tc::msg_key(zero, eph_pk, bob_.dh_public());
    const std::string plain = "forged";
    // The header holds the routing fields but neither eph_pk nor ct, so it stays correct after
    // both are replaced.
    const std::string ad = e.header_text();
    // Room for the text and its tag: 6 + 16 = 22 bytes, which become 44 hex digits.
    std::string ct(plain.size() + 16, '\0');
    unsigned long long len = 0;
    const auto nonce = bytes(e.nonce);
    crypto_aead_chacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(ct.data()), &len,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
        reinterpret_cast<const unsigned char*>(nonce.data()), k.data());
    e.ct = hex_of(ct);
    resign(e);
    EXPECT_EQ(error_of(open(e)), kCannotOpen) << key;
  }
}

TEST(SealedJson, KeysInOrderNumbersAsNumbersAndAStrictReader) {
  // The values are deliberately not real hex: the JSON reader checks shape and number ranges, and
  // leaves the content of the fields to open.
  Sealed e;
  e.id = "-5-a-000001";
  e.from = "a";
  e.to = "b";
  e.repo = "r";
  e.sent_at = -5;
  e.eph_pk = "ee";
  e.nonce = "nn";
  e.ct = "cc";
  e.sig = "ss";
  const std::string json = tc::to_json(e);
  EXPECT_EQ(json, R"({"v":1,"id":"-5-a-000001","from":"a","to":"b","repo":"r","sent_at":-5,)"
                  R"("eph_pk":"ee","nonce":"nn","ct":"cc","sig":"ss"})");
  auto back = tc::sealed_from_json(json);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(tc::to_json(*back), json);
  // The signed bytes are the header followed by eph_pk, nonce and ct, one per line. The signature
  // is left out because it is computed over them.
  EXPECT_EQ(back->signed_bytes(), back->header_text() + "\nee\nnn\ncc");

  // Replaces the first match only. The text must occur in the JSON, or replace throws on the
  // position that find returns.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = json;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string json;
    bool ok;
  };
  // Unknown keys are skipped, while a missing or repeated known key is an error. v must fit 8
  // unsigned bits (255 reads, 256 does not) and sent_at 64 signed bits, whose lowest value is
  // accepted. A version of 255 is readable here although open accepts no version but its own.
  const Case cases[] = {
      {with("\"sig\":\"ss\"}", "\"sig\":\"ss\",\"extra\":[1,{\"x\":2}]}"), true},
      {with(",\"sig\":\"ss\"", ""), false},
      {with("\"sig\":\"ss\"", "\"sig\":\"ss\",\"sig\":\"ss\""), false},
      {with("\"v\":1", "\"v\":255"), true},
      {with("\"v\":1", "\"v\":256"), false},
      {with("\"v\":1", "\"v\":-1"), false},
      {with("\"v\":1", "\"v\":1.0"), false},
      {with("\"v\":1", "\"v\":\"1\""), false},
      {with("\"sent_at\":-5", "\"sent_at\":-9223372036854775808"), true},
      {with("\"sent_at\":-5", "\"sent_at\":9223372036854775808"), false},
      {with("\"sent_at\":-5", "\"sent_at\":5.5"), false},
      {with("\"ct\":\"cc\"", "\"ct\":7"), false},
      {"[]", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tc::sealed_from_json(c.json).ok(), c.ok) << c.json;
}

TEST(SealedText, TheHeaderCarriesTheRoutingFieldsAfterAFixedPrefix) {
  Sealed e;
  e.id = "1-a-000000";
  e.from = "a";
  e.to = "b";
  e.repo = "r";
  e.sent_at = -42;
  const std::string h = e.header_text();
  const size_t nl = h.find('\n');
  EXPECT_EQ(nl, 12u); // the prefix is part of every signature: its length is fixed
  EXPECT_EQ(h.substr(nl), "\n1-a-000000\na\nb\nr\n-42");
}

} // namespace
