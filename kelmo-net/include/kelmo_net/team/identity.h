// Team identities: one Ed25519 signing pair and one X25519 key-agreement pair per handle,
// both derived from a 32-byte seed kept in a key file on this computer, and the self-signed
// public record that teammates receive.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "keel/json.h"
#include "keel/result.h"

namespace kelmo_net::team_crypto {

namespace fs = std::filesystem;
using keel::Result;

using Seed = std::array<uint8_t, 32>;
using Key = std::array<uint8_t, 32>;

// Initialises the crypto library; cheap after the first call, safe from any thread.
void init_crypto();

// The folder "team-keys" beside the ledger file (key files, the trust store, markers); none
// without a ledger location. Not created here.
std::optional<fs::path> key_dir();

// The key folder, created with its missing parents when absent; it is made readable by its
// owner only, since it holds the seeds. Errors: "找不到家目录", or the file system's.
Result<fs::path> ensure_key_dir();

// SHA-256 over `label` followed by the seed.
Key derive(const Seed& seed, std::string_view label);

// A person's published identity; every field is text.
struct PublicIdentity {
  std::string who{};     // handle
  std::string name{};    // display name
  std::string email{};   // e-mail address
  std::string sign_pk{}; // Ed25519 public key, 64 lower-case hex digits
  std::string dh_pk{};   // X25519 public key, 64 lower-case hex digits
  std::string sig{};     // signature of `text()` by sign_pk, 128 lower-case hex digits

  // The signed text: the identity prefix and the five other fields, one per line, no final
  // line break.
  std::string text() const;
  // True when `sig` is a valid signature of `text()` by `sign_pk`.
  bool self_signed() const;

  bool operator==(const PublicIdentity&) const = default;
};

// {"who","name","email","sign_pk","dh_pk","sig"} in this order.
keel::json::Json to_json(const PublicIdentity& id);
// Requires the six keys as strings ("missing field `<key>`" when one is absent); other keys
// are ignored.
Result<PublicIdentity> public_identity_from_json(const keel::json::Json& value);
// Reads one JSON text strictly: a repeated key fails as well.
Result<PublicIdentity> parse_public_identity(std::string_view text);

// My own identity. It owns its private keys, wipes them when released and is never copied.
class Identity {
public:
  // The identity of `handle`, from its key file, which is created with a fresh seed on first
  // use. Errors: "找不到家目录" (no key folder), "读不了钥匙文件", "钥匙文件坏了",
  // "钥匙文件长度不对" (each with its cause), or the file system's error.
  static Result<Identity> load_or_create(std::string_view handle);
  static Identity from_seed(std::string who, const Seed& seed);

  Identity(Identity&& other) noexcept;
  Identity& operator=(Identity&& other) noexcept;
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;
  ~Identity();

  const std::string& who() const { return who_; }
  const Key& sign_public() const { return sign_pk_; }
  const Key& dh_public() const { return dh_pk_; }
  // The X25519 private scalar, for opening what was sealed to this identity.
  const Key& dh_secret() const { return dh_sk_; }

  // The self-signed public record with `name` and `email`.
  PublicIdentity public_identity(std::string_view name, std::string_view email) const;
  // Ed25519 signature of `message`, as 128 lower-case hex digits.
  std::string sign(std::string_view message) const;

private:
  Identity() = default;
  void wipe();

  std::string who_;
  std::array<uint8_t, 64> sign_sk_{}; // the library's form: secret scalar seed, public key
  Key sign_pk_{};
  Key dh_sk_{};
  Key dh_pk_{};
};

// Ed25519 verification over hexadecimal key and signature texts (upper case accepted); false
// for text that is not hex, a key other than 32 bytes or not a curve point, a signature other
// than 64 bytes, and a signature that does not verify. Never fails otherwise.
bool verify_hex(std::string_view public_key_hex, std::string_view message,
                std::string_view signature_hex);

// Four groups of four lower-case hex digits from SHA-256 of the `sign_pk` text as it stands.
std::string fingerprint(const PublicIdentity& id);

} // namespace kelmo_net::team_crypto
