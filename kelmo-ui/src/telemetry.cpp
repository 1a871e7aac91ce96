#include "kelmo/telemetry.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "kelmo/data_dir.h"

namespace kelmo::telemetry {
namespace {
namespace fs = std::filesystem;

constexpr const char* kOff = "telemetry-off";
constexpr const char* kNoticeShown = "telemetry-notice-shown";

bool marker_exists(const fs::path& dir, const char* name) {
  std::error_code ec;
  return fs::exists(dir / name, ec);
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

} // namespace kelmo::telemetry
