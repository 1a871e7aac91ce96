/*
 * Encrypts and signs a message for one recipient, and checks and decrypts it at the other end.
 * seal makes a one-time key pair, hashes its shared secret with the recipient's key into a message
 * key, encrypts with the header as associated data and signs the result. open runs the same
 * derivation from the recipient's side, but only after the addressing, the size and the signature
 * have passed. Between the two, to_json and sealed_from_json carry the envelope as text. Both ends
 * must build header_text, signed_bytes and the key hash byte for byte alike, so a change to any of
 * them makes existing envelopes unreadable.
 */
#include "kelmo_net/team/sealed.h"

#include <sodium.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "kelmo_core/json_strict.h"
#include "keel/text.h"
#include "kelmo_net/team/hex.h"
#include "kelmo_net/team/labels.h"

namespace kelmo_net::team_crypto {

namespace {

namespace js = kelmo_core::json_strict;
using keel::Error;

// The limit counts the 16 tag bytes, which leaves 16368 bytes for the plaintext.
constexpr size_t kMaxSealedBytes = 16384; // ciphertext with its tag
constexpr size_t kTagBytes = crypto_aead_chacha20poly1305_ietf_ABYTES;
constexpr size_t kNonceBytes = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
static_assert(kNonceBytes == 12 && kTagBytes == 16);

constexpr std::string_view kCannotOpen = "解不开(不是发给我的,或者被改过)";

const uint8_t* bytes_of(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// A key that is wiped when the call that holds it ends, whichever way it ends.
struct WipedKey {
  Key value{};
  WipedKey() = default;
  WipedKey(const WipedKey&) = delete;
  WipedKey& operator=(const WipedKey&) = delete;
  ~WipedKey() { sodium_memzero(value.data(), value.size()); }
};

// msg_key into a buffer the caller wipes, so that no copy of the key stays on the stack.
void derive_msg_key(Key& key, const Key& shared, const Key& eph_pk, const Key& recipient_pk) {
  init_crypto();
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, bytes_of(kMessageKeyLabel), kMessageKeyLabel.size());
  crypto_hash_sha256_update(&st, shared.data(), shared.size());
  crypto_hash_sha256_update(&st, eph_pk.data(), eph_pk.size());
  crypto_hash_sha256_update(&st, recipient_pk.data(), recipient_pk.size());
  crypto_hash_sha256_final(&st, key.data());
  // The hash state has taken in the shared secret, so it is wiped as well.
  sodium_memzero(&st, sizeof st);
}

} // namespace

// Serves twice: as the associated data of the cipher and as the start of the signed bytes.
// Altering the id, sender, recipient, repo or time therefore breaks both checks.
std::string Sealed::header_text() const {
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}", kMessagePrefix, id, from, to, repo, sent_at);
}

// Covers the key, nonce and ciphertext as the hex text in the envelope, not as decoded bytes, so
// even changing the case of one hex digit invalidates the signature.
std::string Sealed::signed_bytes() const {
  return fmt::format("{}\n{}\n{}\n{}", header_text(), eph_pk, nonce, ct);
}

std::string to_json(const Sealed& e) {
  keel::json::Json j = keel::json::Json::object();
  j["v"] = e.v;
  j["id"] = e.id;
  j["from"] = e.from;
  j["to"] = e.to;
  j["repo"] = e.repo;
  j["sent_at"] = e.sent_at;
  j["eph_pk"] = e.eph_pk;
  j["nonce"] = e.nonce;
  j["ct"] = e.ct;
  j["sig"] = e.sig;
  return keel::json::compact(j);
}

// Checks presence and types only. Hex, lengths, addressing and signature are left to open, so a
// parsed envelope is still unverified.
Result<Sealed> sealed_from_json(std::string_view json) {
  auto parsed = js::parse(json);
  if (!parsed)
    return std::move(parsed).error();
  const auto& j = *parsed;
  if (!j.is_object())
    return Error("expected an object");
  for (const char* key :
       {"v", "id", "from", "to", "repo", "sent_at", "eph_pk", "nonce", "ct", "sig"})
    if (!j.contains(key))
      return Error::format("missing field `{}`", key);
  Sealed e;
  const auto v = js::get_u32(j, "v");
  // The range is checked before narrowing: 257 cast to uint8_t would become 1, the version open
  // accepts.
  if (!v || *v > 255)
    return Error("invalid value for field `v`");
  e.v = static_cast<uint8_t>(*v);
  const auto sent_at = js::get_i64(j, "sent_at");
  if (!sent_at)
    return Error("invalid value for field `sent_at`");
  e.sent_at = *sent_at;
  for (auto [key, out] : {std::pair{"id", &e.id},
                          {"from", &e.from},
                          {"to", &e.to},
                          {"repo", &e.repo},
                          {"eph_pk", &e.eph_pk},
                          {"nonce", &e.nonce},
                          {"ct", &e.ct},
                          {"sig", &e.sig}}) {
    const std::string* s = js::get_string(j, key);
    if (!s)
      return Error::format("invalid type for field `{}`", key);
    *out = *s;
  }
  return e;
}

// Returns the key by value, so wiping it is up to the caller. seal and open call derive_msg_key
// with a WipedKey instead.
Key msg_key(const Key& shared, const Key& eph_pk, const Key& recipient_pk) {
  Key key;
  derive_msg_key(key, shared, eph_pk, recipient_pk);
  return key;
}

Result<Sealed> seal(const Identity& me, const PublicIdentity& to, std::string_view repo,
                    std::string_view id, int64_t sent_at, std::string_view plaintext) {
  init_crypto();
  auto their_bytes = from_hex(to.dh_pk);
  if (!their_bytes)
    return std::move(their_bytes).error();
  if (their_bytes->size() != 32)
    return Error("对方的收信钥不对");
  Key their_pk;
  std::copy(their_bytes->begin(), their_bytes->end(), their_pk.begin());

  WipedKey eph_sk;
  Key eph_pk;
  // The secret half is fresh for each message and wiped on return, so the sender cannot derive
  // this message key again later.
  randombytes_buf(eph_sk.value.data(), eph_sk.value.size());
  crypto_scalarmult_base(eph_pk.data(), eph_sk.value.data());

  // A key of small order makes the shared secret all zeros: the message key would then follow
  // from public values alone. The library reports that case, and it is refused.
  WipedKey shared;
  if (crypto_scalarmult(shared.value.data(), eph_sk.value.data(), their_pk.data()) != 0)
    return Error("加密失败");
  WipedKey key;
  derive_msg_key(key.value, shared.value, eph_pk, their_pk);

  std::array<uint8_t, kNonceBytes> nonce;
  randombytes_buf(nonce.data(), nonce.size());

  Sealed e;
  e.v = 1;
  e.id = id;
  e.from = me.who();
  e.to = to.who;
  e.repo = repo;
  e.sent_at = sent_at;
  e.eph_pk = to_hex(eph_pk);
  e.nonce = to_hex(nonce);

  // The header fields must all be set by now, since open rebuilds the same text from the received
  // envelope.
  const std::string ad = e.header_text();
  std::vector<uint8_t> ct(plaintext.size() + kTagBytes);
  unsigned long long ct_len = 0;
  if (crypto_aead_chacha20poly1305_ietf_encrypt(ct.data(), &ct_len, bytes_of(plaintext),
                                                plaintext.size(), bytes_of(ad), ad.size(), nullptr,
                                                nonce.data(), key.value.data()) != 0)
    return Error("加密失败");
  if (ct_len > kMaxSealedBytes)
    return Error("留言太长");
  ct.resize(ct_len);
  e.ct = to_hex(ct);
  // Signing comes last because the signature covers eph_pk, nonce and ct.
  e.sig = me.sign(e.signed_bytes());
  return e;
}

Result<std::string> open(const Identity& me, const PublicIdentity& from, std::string_view repo,
                         const Sealed& e) {
  init_crypto();
  // The header's own claims must match what the caller expects, so a genuine envelope is refused
  // under another sender or in another repo.
  if (e.v != 1 || e.to != me.who() || e.from != from.who || e.repo != repo)
    return Error("收件人 / 发件人对不上");
  // Two hex digits make one byte, so 32768 digits are the longest text seal produces. Checking
  // first keeps oversized text from being hashed and decoded.
  if (keel::text::char_count(e.ct) / 2 > kMaxSealedBytes)
    return Error("留言太长");
  if (!verify_hex(from.sign_pk, e.signed_bytes(), e.sig))
    return Error::format("签名对不上 —— 不是 {} 本人发的,或者半路被改过", from.who);

  auto eph_bytes = from_hex(e.eph_pk);
  if (!eph_bytes)
    return std::move(eph_bytes).error();
  if (eph_bytes->size() != 32)
    return Error("坏的临时公钥");
  auto nonce = from_hex(e.nonce);
  if (!nonce)
    return std::move(nonce).error();
  if (nonce->size() != kNonceBytes)
    return Error("坏的 nonce");
  Key eph_pk;
  std::copy(eph_bytes->begin(), eph_bytes->end(), eph_pk.begin());

  // An ephemeral key of small order gives an all-zero secret that anybody can compute; no
  // envelope sealed as above has one.
  WipedKey shared;
  if (crypto_scalarmult(shared.value.data(), me.dh_secret().data(), eph_pk.data()) != 0)
    return Error(std::string(kCannotOpen));
  WipedKey key;
  derive_msg_key(key.value, shared.value, eph_pk, me.dh_public());

  auto ct = from_hex(e.ct);
  if (!ct)
    return std::move(ct).error();
  // Without this check the subtraction below would wrap: 15 - 16 in size_t is a huge length.
  // Exactly 16 bytes is an empty message.
  if (ct->size() < kTagBytes)
    return Error(std::string(kCannotOpen));
  const std::string ad = e.header_text();
  std::string plain(ct->size() - kTagBytes, '\0');
  unsigned long long plain_len = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(
          reinterpret_cast<uint8_t*>(plain.data()), &plain_len, nullptr, ct->data(), ct->size(),
          bytes_of(ad), ad.size(), nonce->data(), key.value.data()) != 0)
    return Error(std::string(kCannotOpen));
  plain.resize(plain_len);
  return plain;
}

} // namespace kelmo_net::team_crypto
