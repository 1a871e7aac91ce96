/*
 * Turns one stored seed per handle into an Ed25519 signing pair and an X25519 key-exchange pair,
 * and builds, parses and checks the signed public record. The key file holds just the seed in hex;
 * both pairs are derived again on each load, so a change to the derivation or its labels gives
 * people new keys. Identity::load_or_create drives the path: it prepares the directory, then reads
 * and decodes the file, or writes a fresh seed when none exists, and hands the seed to from_seed.
 * Secrets sit in plain arrays, so they are zeroed by hand, also in moved-from objects.
 */
#include "kelmo_net/team/identity.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "kelmo_core/json_strict.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/hex.h"
#include "kelmo_net/team/labels.h"

namespace kelmo_net::team_crypto {

using keel::Error;

// call_once runs the setup one time and makes racing threads wait for it. derive, from_seed,
// verify_hex and fingerprint call this themselves, so their callers need not.
void init_crypto() {
  static std::once_flag once;
  // sodium_init fails only when the system gives no random source; nothing works then.
  std::call_once(once, [] {
    if (sodium_init() < 0)
      std::abort();
  });
}

// Puts the keys beside the ledger database: "/home/u/d/ledger.db" gives "/home/u/d/team-keys". A
// path with nothing below the root, such as "/", is refused, since its parent would place the keys
// in the root directory.
std::optional<fs::path> key_dir() {
  const auto db = ledger::default_path();
  if (!db || db->empty() || db->relative_path().empty())
    return std::nullopt;
  return db->parent_path() / "team-keys";
}

Result<fs::path> ensure_key_dir() {
  const auto dir = key_dir();
  if (!dir)
    return Error("找不到家目录");
  std::error_code ec;
  if (dir->has_parent_path())
    fs::create_directories(dir->parent_path(), ec);
  if (ec)
    return Error(ec.message()).context(fmt::format("创建 {}", dir->parent_path().string()));
  // The last level is made with mkdir so that it has mode 0700 from the start. EEXIST is the
  // normal case after the first run, and such a directory keeps the mode it has.
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST)
    return Error(std::strerror(errno)).context(fmt::format("创建 {}", dir->string()));
  return *dir;
}

// SHA-256 over the label followed by the seed. Distinct labels give unrelated keys from the same
// seed, which lets one file serve both signing and key exchange.
Key derive(const Seed& seed, std::string_view label) {
  init_crypto();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()),
                            label.size());
  crypto_hash_sha256_update(&state, seed.data(), seed.size());
  Key out;
  crypto_hash_sha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

// ---------------------------------------------------------------------------------------
// The public record

std::string PublicIdentity::text() const {
  // These exact bytes are what sig covers, so the field order and the newlines are part of the
  // format. sig itself is left out because it is computed from this text.
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}", kIdentityPrefix, who, name, email, sign_pk, dh_pk);
}

// Checks the record against the key it carries. That shows the holder of sign_pk wrote these
// fields, not that the key belongs to the person named.
bool PublicIdentity::self_signed() const {
  return verify_hex(sign_pk, text(), sig);
}

keel::json::Json to_json(const PublicIdentity& id) {
  keel::json::Json j = keel::json::Json::object();
  j["who"] = id.who;
  j["name"] = id.name;
  j["email"] = id.email;
  j["sign_pk"] = id.sign_pk;
  j["dh_pk"] = id.dh_pk;
  j["sig"] = id.sig;
  return j;
}

// Checks shape only: the six fields must be present and be strings, while empty values pass and
// unknown fields are ignored. The signature is left to self_signed.
Result<PublicIdentity> public_identity_from_json(const keel::json::Json& value) {
  if (!value.is_object())
    return Error("expected an object");
  PublicIdentity id;
  const std::pair<const char*, std::string*> fields[] = {
      {"who", &id.who},         {"name", &id.name},   {"email", &id.email},
      {"sign_pk", &id.sign_pk}, {"dh_pk", &id.dh_pk}, {"sig", &id.sig},
  };
  for (const auto& [key, out] : fields) {
    const auto it = value.find(key);
    if (it == value.end())
      return Error::format("missing field `{}`", key);
    if (!it->is_string())
      return Error::format("invalid type for field `{}`: expected a string", key);
    *out = it->get<std::string>();
  }
  return id;
}

Result<PublicIdentity> parse_public_identity(std::string_view text) {
  auto value = kelmo_core::json_strict::parse(text);
  if (!value)
    return std::move(value).error();
  return public_identity_from_json(*value);
}

// ---------------------------------------------------------------------------------------
// My identity

Identity Identity::from_seed(std::string who, const Seed& seed) {
  init_crypto();
  Identity id;
  id.who_ = std::move(who);
  Key sign_seed = derive(seed, kSignLabel);
  crypto_sign_seed_keypair(id.sign_pk_.data(), id.sign_sk_.data(), sign_seed.data());
  sodium_memzero(sign_seed.data(), sign_seed.size());
  id.dh_sk_ = derive(seed, kDhLabel);
  crypto_scalarmult_base(id.dh_pk_.data(), id.dh_sk_.data());
  return id;
}

Identity::Identity(Identity&& other) noexcept {
  *this = std::move(other);
}

// The key arrays are copied, not emptied, by a move, so the source is wiped to leave one holder of
// the secrets. Without the self-check, a self-move would zero the live keys.
Identity& Identity::operator=(Identity&& other) noexcept {
  if (this != &other) {
    who_ = std::move(other.who_);
    sign_sk_ = other.sign_sk_;
    sign_pk_ = other.sign_pk_;
    dh_sk_ = other.dh_sk_;
    dh_pk_ = other.dh_pk_;
    other.wipe();
  }
  return *this;
}

Identity::~Identity() {
  wipe();
}

void Identity::wipe() {
  sodium_memzero(sign_sk_.data(), sign_sk_.size());
  sodium_memzero(dh_sk_.data(), dh_sk_.size());
}

PublicIdentity Identity::public_identity(std::string_view name, std::string_view email) const {
  PublicIdentity id{
      .who = who_,
      .name = std::string(name),
      .email = std::string(email),
      .sign_pk = to_hex(sign_pk_),
      .dh_pk = to_hex(dh_pk_),
  };
  id.sig = sign(id.text());
  return id;
}

std::string Identity::sign(std::string_view message) const {
  std::array<uint8_t, crypto_sign_BYTES> sig;
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), sign_sk_.data());
  return to_hex(sig);
}

namespace {

Error system_error(int err) {
  return Error(std::strerror(err));
}

// The whole file, or the errno of the failure.
std::variant<std::string, int> read_all(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  std::string data;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // close may overwrite errno, so it is saved first; at end of file n is 0 and err stays 0.
    const int err = n < 0 ? errno : 0;
    ::close(fd);
    if (err != 0)
      return err;
    return data;
  }
}

Result<Seed> decode_seed(std::string_view content) {
  auto bytes = from_hex(keel::text::trim(content));
  if (!bytes)
    return std::move(bytes).error().context("钥匙文件坏了");
  Seed seed;
  const bool fits = bytes->size() == seed.size();
  if (fits)
    std::copy(bytes->begin(), bytes->end(), seed.begin());
  sodium_memzero(bytes->data(), bytes->size());
  if (!fits)
    return Error("钥匙文件长度不对");
  return seed;
}

// Writes a fresh seed to a temporary file of this process and links it in as `key` only
// when no key file exists, so two processes racing for the first key agree on one. Gives
// the seed, or none when another process's key file won.
Result<std::optional<Seed>> write_new_key(const fs::path& key) {
  Seed seed;
  randombytes_buf(seed.data(), seed.size());
  std::string hex = to_hex(seed);
  const fs::path tmp = fs::path(key).concat(fmt::format(".{}.tmp", ::getpid()));
  const auto fail = [&](std::string what, int err) -> Error {
    sodium_memzero(seed.data(), seed.size());
    sodium_memzero(hex.data(), hex.size());
    return system_error(err).context(fmt::format("{} {}", what, tmp.string()));
  };
  // O_EXCL and O_NOFOLLOW refuse a name that is already taken or is a symlink, and mode 0600
  // applies from creation, before the seed is written.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail("创建", errno);
  size_t done = 0;
  while (done < hex.size()) {
    const ssize_t n = ::write(fd, hex.data() + done, hex.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail("写入", err);
    }
    done += static_cast<size_t>(n);
  }
  sodium_memzero(hex.data(), hex.size());
  if (::close(fd) != 0)
    return fail("写入", errno);
  // A hard link fails when the key file exists, where a rename would replace another
  // process's seed that it may already have used.
  int err = ::link(tmp.c_str(), key.c_str()) == 0 ? 0 : errno;
  if (err == EPERM || err == EOPNOTSUPP) {
    // A file system without hard links: the check and the rename are not one step there.
    std::error_code ec;
    if (fs::exists(key, ec))
      err = EEXIST;
    else
      err = ::rename(tmp.c_str(), key.c_str()) == 0 ? 0 : errno;
  }
  if (err != 0 && err != EEXIST)
    return fail("改名", err);
  ::unlink(tmp.c_str());
  if (err == EEXIST) {
    sodium_memzero(seed.data(), seed.size());
    return std::optional<Seed>();
  }
  return std::optional<Seed>(seed);
}

} // namespace

// One pass is enough when the file exists or this process creates it. Losing the creation race
// starts another pass, which reads the winner's file, so both processes end with the same keys.
Result<Identity> Identity::load_or_create(std::string_view handle) {
  for (;;) {
    const auto dir = ensure_key_dir();
    if (!dir)
      return dir.error();
    const fs::path key = *dir / fmt::format("{}.key", handle);
    auto read = read_all(key);
    if (auto* content = std::get_if<std::string>(&read)) {
      if (!keel::text::is_valid_utf8(*content)) {
        sodium_memzero(content->data(), content->size());
        return Error("stream did not contain valid UTF-8").context("读不了钥匙文件");
      }
      auto seed = decode_seed(*content);
      sodium_memzero(content->data(), content->size());
      if (!seed)
        return std::move(seed).error();
      Identity id = from_seed(std::string(handle), *seed);
      sodium_memzero(seed->data(), seed->size());
      return id;
    }
    // Only a missing file leads to a new seed. With EACCES or an I/O error a key may well exist,
    // and making another would change this person's identity.
    if (const int err = std::get<int>(read); err != ENOENT)
      return system_error(err).context("读不了钥匙文件");
    auto created = write_new_key(key);
    if (!created)
      return std::move(created).error();
    if (*created) {
      Identity id = from_seed(std::string(handle), **created);
      sodium_memzero((*created)->data(), (*created)->size());
      return id;
    }
    // Another process created the key file first: use its seed.
  }
}

// ---------------------------------------------------------------------------------------
// Verification and fingerprints

bool verify_hex(std::string_view public_key_hex, std::string_view message,
                std::string_view signature_hex) {
  init_crypto();
  const auto pk = from_hex(public_key_hex);
  const auto sig = from_hex(signature_hex);
  // libsodium takes bare pointers and reads fixed lengths, so the sizes must be checked first: 32
  // bytes (64 hex digits) for the key and 64 bytes (128 digits) for the signature.
  if (!pk || !sig || pk->size() != crypto_sign_PUBLICKEYBYTES || sig->size() != crypto_sign_BYTES)
    return false;
  return crypto_sign_verify_detached(sig->data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), pk->data()) == 0;
}

// Shortens the SHA-256 of sign_pk to its first 16 hex digits in four groups, like "0123 4567 89ab
// cdef". The hash runs over the hex text, not the decoded bytes, so the letter case of sign_pk
// affects the result.
std::string fingerprint(const PublicIdentity& id) {
  init_crypto();
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(id.sign_pk.data()),
                     id.sign_pk.size());
  const std::string hex = to_hex(digest);
  return fmt::format("{} {} {} {}", hex.substr(0, 4), hex.substr(4, 4), hex.substr(8, 4),
                     hex.substr(12, 4));
}

} // namespace kelmo_net::team_crypto
