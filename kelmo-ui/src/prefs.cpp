/*
 * Keeps the preferences as members of one JSON object in a file of the data directory. Reads take
 * no lock and parse the file afresh on each call; a write holds the directory lock while it reads
 * the object, changes one member and replaces the file. The typed getters answer nullopt for a
 * value of another type instead of converting it.
 */
#include "kelmo/prefs.h"

#include <atomic>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "kelmo/data_dir.h"
#include "kelmo_core/fsutil.h"

namespace kelmo::prefs {
namespace {
namespace fs = std::filesystem;
using keel::Error;
using keel::Result;
using keel::json::Json;

constexpr const char* kFile = "settings.json";

// The preferences object of `file`: {} when the file does not exist; an error when it
// exists but cannot be read or does not hold a JSON object.
Result<Json> read_object(const fs::path& file) {
  auto text = kelmo_core::fsutil::read_file(file);
  if (!text) {
    // symlink_status does not follow links, so a dangling link counts as existing and yields the
    // read error, not an empty object.
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found)
      return Json::object();
    return std::move(text).error();
  }
  auto doc = keel::json::parse(*text);
  if (!doc)
    return std::move(doc).error().context(fmt::format("读取 {}", file.string()));
  if (!doc->is_object())
    return Error("不是 JSON 对象").context(fmt::format("读取 {}", file.string()));
  return std::move(*doc);
}

// The lock spans read and write; otherwise two writers of different keys could each start from the
// same old object and the later would undo the earlier. An unreadable file ends the call before
// the write, so its content is not replaced by a lone key.
Result<void> set_locked(std::string_view key, const Json& value) {
  auto lock = data_dir::Lock::acquire();
  if (!lock)
    return std::move(lock).error();
  const fs::path file = lock->dir() / kFile;
  auto doc = read_object(file);
  if (!doc)
    return std::move(doc).error();
  (*doc)[std::string(key)] = value;
  return kelmo_core::fsutil::write_atomic(file, keel::json::pretty(*doc));
}

} // namespace

std::optional<Json> get(std::string_view key) {
  const auto dir = data_dir::path();
  if (!dir)
    return std::nullopt;
  auto doc = read_object(*dir / kFile);
  if (!doc)
    return std::nullopt;
  const auto it = doc->find(key);
  if (it == doc->end())
    return std::nullopt;
  return std::move(*it);
}

std::optional<int64_t> get_i64(std::string_view key) {
  const auto value = get(key);
  if (!value || !value->is_number_integer())
    return std::nullopt;
  // Anything above the int64_t maximum, such as 9223372036854775808, would come out of the
  // conversion below as a negative number.
  if (value->is_number_unsigned() &&
      value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return value->get<int64_t>();
}

std::optional<std::string> get_str(std::string_view key) {
  auto value = get(key);
  if (!value || !value->is_string())
    return std::nullopt;
  return std::move(value->get_ref<std::string&>());
}

Result<void> set(std::string_view key, const Json& value) {
  auto done = set_locked(key, value);
  if (!done) {
    // The GUI sets preferences on every toggle; one line tells the story.
    static std::atomic<bool> logged{false};
    // exchange returns the former value, so just the first failure in the process is logged; later
    // ones still reach the caller through the result.
    if (!logged.exchange(true))
      spdlog::warn("保存设置 {} 失败: {}", key, done.error().to_string());
  }
  return done;
}

Result<void> set_i64(std::string_view key, int64_t value) {
  return set(key, Json(value));
}

Result<void> set_str(std::string_view key, std::string_view value) {
  return set(key, Json(std::string(value)));
}

} // namespace kelmo::prefs
