/*
 * Answers lookups from one table of paths that must stay sorted, because entries are found by
 * binary search. Loading goes through the same lookup and then copies the bytes into a string it
 * shares with the caller, while listing scans the table in order.
 */
#include "plume_kit_assets/native_assets.h"

#include "icon_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

namespace plume_kit_assets {
namespace icon_metadata {
std::span<const std::array<uint8_t, 32>> digests();
int64_t fixed_time();
} // namespace icon_metadata

namespace native_assets {

std::optional<EmbeddedFile> Assets::get(std::string_view path) {
  std::string normalised(path);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  std::span<const std::string_view> all = icon_files::paths();
  auto it = std::lower_bound(all.begin(), all.end(), std::string_view(normalised));
  if (it == all.end() || *it != normalised)
    return std::nullopt;
  const int64_t time = icon_metadata::fixed_time();
  // The position in the path table also picks the digest, so both tables must keep the same order.
  return EmbeddedFile{*icon_files::find(*it),
                      Metadata{time, time, icon_metadata::digests()[it - all.begin()]}};
}

std::vector<std::string_view> Assets::paths() {
  std::span<const std::string_view> all = icon_files::paths();
  return {all.begin(), all.end()};
}

std::shared_ptr<const std::string> Assets::load(std::string_view path, std::string* error) {
  if (path.empty())
    return nullptr;
  std::optional<EmbeddedFile> file = get(path);
  if (!file) {
    // The message quotes the path as the caller wrote it, backslashes included; `error` is
    // untouched on success.
    if (error)
      *error = fmt::format("could not find asset at path \"{}\"", path);
    return nullptr;
  }
  return std::make_shared<const std::string>(file->data);
}

std::vector<std::string> Assets::list(std::string_view prefix) {
  std::vector<std::string> out;
  for (std::string_view p : icon_files::paths())
    if (p.starts_with(prefix))
      out.emplace_back(p);
  return out;
}

} // namespace native_assets
} // namespace plume_kit_assets
