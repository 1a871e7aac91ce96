#include "uifw/assets.h"

#include "log.h"

#include <fmt/format.h>

#include <functional>
#include <string_view>
#include <unordered_map>

namespace uifw {
namespace {

struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const noexcept {
    return std::hash<std::string_view>()(path);
  }
};

// Loaded files by path (misses too, so a missing icon is not looked up every frame). Icons
// look their file up here on every frame they are drawn: hashed, a path is read once, where
// an ordered map compared it with a dozen others sharing its folder's prefix.
using LoadedAssets =
    std::unordered_map<std::string, std::shared_ptr<const std::string>, PathHash, std::equal_to<>>;

struct InstalledAssets {
  std::shared_ptr<AssetSource> source;
  std::shared_ptr<LoadedAssets> loaded = std::make_shared<LoadedAssets>();
};

} // namespace

std::shared_ptr<const std::string> EmbeddedAssets::load(std::string_view path, std::string* error) {
  std::optional<std::string_view> bytes = find_(path);
  if (!bytes) {
    if (error)
      *error = fmt::format("no embedded file at \"{}\"", path);
    return nullptr;
  }
  return std::make_shared<const std::string>(*bytes);
}

std::vector<std::string> EmbeddedAssets::list(std::string_view prefix) {
  std::vector<std::string> out;
  for (std::string_view p : paths_())
    if (p.starts_with(prefix))
      out.emplace_back(p);
  return out;
}

void set_asset_source(App& cx, std::shared_ptr<AssetSource> source) {
  cx.set_global(InstalledAssets{std::move(source)});
}

std::shared_ptr<const std::string> load_asset(App& cx, std::string_view path) {
  const InstalledAssets* assets = cx.try_global<InstalledAssets>();
  if (!assets || !assets->source)
    return nullptr;
  auto& loaded = *assets->loaded;
  if (auto it = loaded.find(path); it != loaded.end())
    return it->second;
  std::string error;
  auto bytes = assets->source->load(path, &error);
  if (!error.empty())
    spdlog::warn("[assets] {}", error);
  loaded.emplace(std::string(path), bytes);
  return bytes;
}

} // namespace uifw
