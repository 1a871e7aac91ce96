// Sealed messages: a text for one teammate, readable only with that teammate's key-agreement
// key and provably written by the sender.
//
// The plaintext is encrypted with ChaCha20-Poly1305 under a key that only the sender's fresh
// ephemeral X25519 key and the recipient's X25519 key can agree on; the routing header (who,
// to whom, which repository, when) is bound to the ciphertext as associated data, and the
// whole envelope is signed with the sender's Ed25519 key. Anybody who can write to the shared
// remote can therefore drop or replay an envelope, but not read, alter or forge one.
//
// Nothing is kept between calls; the ephemeral key, the shared secret and the message key
// live only during one call and are wiped as soon as they are used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keel/result.h"
#include "kelmo_net/team/identity.h"

namespace kelmo_net::team_crypto {

// The envelope as it travels in a message commit.
struct Sealed {
  uint8_t v = 1;        // envelope version
  std::string id{};     // the sender's message id
  std::string from{};   // sender's handle
  std::string to{};     // recipient's handle
  std::string repo{};   // repository id the message is bound to
  int64_t sent_at = 0;  // send time, Unix seconds
  std::string eph_pk{}; // ephemeral X25519 public key, 64 lower-case hex digits
  std::string nonce{};  // 24 lower-case hex digits
  std::string ct{};     // ciphertext and its 16-byte tag, lower-case hex
  std::string sig{};    // sender's Ed25519 signature of signed_bytes(), 128 hex digits

  // The routing header: the message prefix, then id, from, to, repo and sent_at, one per line,
  // no final line feed. It is the associated data of the encryption.
  std::string header_text() const;
  // The header text, eph_pk, nonce and ct, one per line, no final line feed: what `sig` signs.
  std::string signed_bytes() const;
};

// One compact JSON object with the keys v, id, from, to, repo, sent_at, eph_pk, nonce, ct, sig
// in this order.
std::string to_json(const Sealed& envelope);
// Reads that object strictly: all ten keys with their kinds ("v" an integer of 0 to 255,
// "sent_at" a signed 64-bit integer, the rest strings); a missing or repeated key fails, any
// other key is ignored.
Result<Sealed> sealed_from_json(std::string_view json);

// SHA-256 over the message-key label, the shared secret, the ephemeral public key and the
// recipient's public key.
Key msg_key(const Key& shared, const Key& eph_pk, const Key& recipient_pk);

// Seals `plaintext` from me to `to`, bound to repository `repo`, message `id` and `sent_at`.
// Errors: the hex decoder's for a recipient key that is not hex, "对方的收信钥不对" for one that
// is not 32 bytes, "加密失败" when the cipher fails or the key is of small order, "留言太长"
// for a plaintext over 16368 bytes.
Result<Sealed> seal(const Identity& me, const PublicIdentity& to, std::string_view repo,
                    std::string_view id, int64_t sent_at, std::string_view plaintext);

// The plaintext of an envelope that `from` (already trusted by the caller) sealed for me in
// repository `repo`. Checks, each with its error: version, recipient, sender and repository
// ("收件人 / 发件人对不上"), the ct length ("留言太长"), the signature ("签名对不上 —— 不是
// {from} 本人发的,或者半路被改过"), the ephemeral key ("坏的临时公钥"), the nonce ("坏的
// nonce"), and decryption ("解不开(不是发给我的,或者被改过)"); texts that are not hex give
// the decoder's error.
Result<std::string> open(const Identity& me, const PublicIdentity& from, std::string_view repo,
                         const Sealed& envelope);

} // namespace kelmo_net::team_crypto
