/*
 * Maintains the recently used folders as a JSON array of paths, newest first, with at most
 * kMaxEntries stored. Adding rewrites the file under the data directory lock, while loading reads
 * without it and filters out what is not a directory at that moment.
 */
#include "kelmo/recent.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo/data_dir.h"
#include "kelmo_core/fsutil.h"
#include "keel/json.h"
#include "kelmo_core/paths.h"
#include "keel/text.h"

namespace kelmo::recent {
namespace {
namespace fs = std::filesystem;
using keel::Error;
using keel::Result;

constexpr const char* kFile = "recent.json";

// The strings of the stored array; empty when the file is missing or holds anything else.
std::vector<std::string> read_list(const fs::path& file) {
  std::vector<std::string> out;
  const auto text = kelmo_core::fsutil::read_file(file);
  if (!text)
    return out;
  const auto doc = keel::json::parse(*text);
  if (!doc || !doc->is_array())
    return out;
  for (const auto& item : *doc)
    if (item.is_string())
      out.push_back(item.get<std::string>());
  return out;
}

} // namespace

std::vector<fs::path> load() {
  std::vector<fs::path> out;
  const auto dir = data_dir::path();
  if (!dir)
    return out;
  // Vanished folders are skipped without counting towards the limit, and they stay in the file, so
  // one that comes back is listed again.
  for (auto& entry : read_list(*dir / kFile)) {
    if (out.size() == kMaxEntries)
      break;
    std::error_code ec;
    if (fs::is_directory(entry, ec))
      out.emplace_back(std::move(entry));
  }
  return out;
}

Result<void> add(const fs::path& path) {
  // JSON strings hold UTF-8, so a path with other bytes is refused before the lock is taken.
  if (!keel::text::is_valid_utf8(path.native()))
    return Error(fmt::format("路径不是有效的 UTF-8:{}", kelmo_core::paths::to_text(path)));
  auto lock = data_dir::Lock::acquire();
  if (!lock)
    return std::move(lock).error();
  const fs::path file = lock->dir() / kFile;
  auto list = read_list(file);
  // Removing the path before inserting it in front moves a known one up instead of doubling it:
  // adding /b to [/a, /b] gives [/b, /a].
  std::erase_if(list,
                [&](const std::string& entry) { return kelmo_core::paths::equal(entry, path); });
  list.insert(list.begin(), path.native());
  if (list.size() > kMaxEntries)
    list.resize(kMaxEntries);
  return kelmo_core::fsutil::write_atomic(file,
                                          keel::json::pretty(keel::json::Json(list)));
}

} // namespace kelmo::recent
