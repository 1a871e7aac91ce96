#include "kelmo/updater.h"

#include <nlohmann/json.hpp>

#include "kelmo_core/fsutil.h"
#include "keel/json.h"

namespace kelmo::updater {
namespace {
constexpr std::string_view kReleaseId = "com.tarnwick.kelmo";
} // namespace

std::optional<std::filesystem::path> release_root(const std::filesystem::path& exe) {
  if (exe.filename() != "kelmo" || exe.parent_path().filename() != "bin")
    return std::nullopt;
  const std::filesystem::path root = exe.parent_path().parent_path();
  auto text = kelmo_core::fsutil::read_file(root / "release.json");
  if (!text)
    return std::nullopt;
  auto doc = keel::json::parse(*text);
  if (!doc || !doc->is_object())
    return std::nullopt;
  const auto id = doc->find("id");
  if (id == doc->end() || !id->is_string() || id->get_ref<const std::string&>() != kReleaseId)
    return std::nullopt;
  return root;
}

std::optional<std::filesystem::path> release_bundle() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return std::nullopt;
  return release_root(exe);
}

bool is_translocated() {
  return false;
}

} // namespace kelmo::updater
