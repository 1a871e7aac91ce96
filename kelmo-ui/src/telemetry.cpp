/*
 * Keeps the telemetry choice, the state of its notice and a random device id as small files in the
 * data folder. The choice and the notice are markers whose mere presence counts; the id is made on
 * first request and reused afterwards.
 */
#include "kelmo/telemetry.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include <sodium.h>

#include "keel/text.h"
#include "kelmo/data_dir.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_net/team/hex.h"

namespace kelmo::telemetry {
namespace {
namespace fs = std::filesystem;

constexpr const char* kOff = "telemetry-off";
constexpr const char* kNoticeShown = "telemetry-notice-shown";
constexpr const char* kDeviceId = "device-id";
constexpr size_t kDeviceIdBytes = 16;

bool marker_exists(const fs::path& dir, const char* name) {
  std::error_code ec;
  return fs::exists(dir / name, ec);
}

// The stored id when it is one this code would have made.
std::optional<std::string> read_device_id(const fs::path& file) {
  auto text = kelmo_core::fsutil::read_file(file);
  if (!text)
    return std::nullopt;
  const std::string_view id = keel::text::trim(*text);
  // Accepts exactly 32 lowercase hex digits, two for each of the 16 bytes; anything else reads as
  // no id, and device_id then makes a new one.
  if (id.size() != 2 * kDeviceIdBytes ||
      id.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return std::nullopt;
  return std::string(id);
}

// An empty marker file; an existing one is left as it is.
void create_marker(const char* name) {
  const auto dir = data_dir::ensure();
  if (!dir)
    return;
  const int fd = ::open((*dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0)
    ::close(fd);
}

} // namespace

bool enabled() {
  // The variable counts by being set, even to an empty value. Without a data folder the answer is
  // also no.
  if (std::getenv("KELMO_NO_TELEMETRY"))
    return false;
  const auto dir = data_dir::path();
  return dir && !marker_exists(*dir, kOff);
}

void set_enabled(bool on) {
  const auto dir = data_dir::path();
  if (!dir)
    return;
  if (on) {
    std::error_code ec;
    fs::remove(*dir / kOff, ec);
    // Whoever turns telemetry on has made the choice, so the notice need not appear.
    mark_notice_shown();
  } else {
    create_marker(kOff);
  }
}

bool notice_pending() {
  const auto dir = data_dir::path();
  return enabled() && dir && !marker_exists(*dir, kNoticeShown);
}

void mark_notice_shown() {
  create_marker(kNoticeShown);
}

std::optional<std::string> device_id() {
  const auto dir = data_dir::path();
  if (!dir)
    return std::nullopt;
  if (auto id = read_device_id(*dir / kDeviceId))
    return id;
  // Two processes starting together must settle on one id.
  auto lock = data_dir::Lock::acquire();
  if (!lock)
    return std::nullopt;
  const fs::path file = lock->dir() / kDeviceId;
  // Looked at again under the lock, since another process may have stored an id after the first
  // look.
  if (auto id = read_device_id(file))
    return id;
  // sodium_init returns 1 when it has already run, so only a negative value is a failure.
  if (sodium_init() < 0)
    return std::nullopt;
  std::array<uint8_t, kDeviceIdBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string id = kelmo_net::team_crypto::to_hex(bytes);
  auto temp = kelmo_core::fsutil::write_temp(file, id + "\n");
  if (!temp)
    return std::nullopt;
  // The mode is narrowed before the commit, so the file never bears its final name with wider
  // access.
  if (::chmod(temp->c_str(), 0600) != 0 || !kelmo_core::fsutil::commit_temp(*temp, file)) {
    // An id that could not be stored is not handed out, as the next call would draw a different
    // one.
    std::error_code ec;
    fs::remove(*temp, ec);
    return std::nullopt;
  }
  return id;
}

} // namespace kelmo::telemetry
