// Files the program ships (icons, images), by path: an `AssetSource` installed on the
// application answers loads and listings; `svg().path(...)` loads its document through it.
// Files compiled in with kelmo_embed (cmake/EmbedData.cmake) become a source through
// `EmbeddedAssets`.
#pragma once

#include "uifw/app.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {

class AssetSource {
public:
  virtual ~AssetSource() = default;
  // The file's bytes; null when there is none: with `error` (when given) set to why when the
  // load failed, left empty when there is nothing to load.
  virtual std::shared_ptr<const std::string> load(std::string_view path,
                                                  std::string* error = nullptr) = 0;
  // The paths starting with `prefix`, sorted.
  virtual std::vector<std::string> list(std::string_view prefix) = 0;
};

// The files of one kelmo_embed target, through its generated find and paths functions.
class EmbeddedAssets final : public AssetSource {
public:
  using Find = std::optional<std::string_view> (*)(std::string_view);
  using Paths = std::span<const std::string_view> (*)();
  EmbeddedAssets(Find find, Paths paths) : find_(find), paths_(paths) {}

  std::shared_ptr<const std::string> load(std::string_view path,
                                          std::string* error = nullptr) override;
  std::vector<std::string> list(std::string_view prefix) override;

private:
  Find find_;
  Paths paths_;
};

void set_asset_source(App& cx, std::shared_ptr<AssetSource> source);
// The file at `path` from the application's source, loaded once and kept for later calls;
// null when there is no source or no such file (a failed load is logged once).
std::shared_ptr<const std::string> load_asset(App& cx, std::string_view path);

} // namespace uifw
