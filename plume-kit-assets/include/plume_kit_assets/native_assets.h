// The kit's icon store: the 106 SVG icons compiled into the program, by their paths
// "icons/<name>.svg", served to the UI framework as its asset source. Lookups hand out views of
// the static bytes.
#pragma once

#include "uifw/assets.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plume_kit_assets::native_assets {

struct Metadata {
  // Seconds since the Unix epoch: one fixed moment for every entry.
  std::optional<int64_t> last_modified;
  std::optional<int64_t> created;
  std::array<uint8_t, 32> sha256{};
};

struct EmbeddedFile {
  std::string_view data; // the static bytes, not a copy
  Metadata metadata;
};

class Assets final : public uifw::AssetSource {
public:
  // The entry at `path`, a backslash read as a slash; nothing when there is none.
  static std::optional<EmbeddedFile> get(std::string_view path);
  // Every entry's path, in byte order.
  static std::vector<std::string_view> paths();

  // The bytes at `path`. The empty path gives nothing and no error; a path with no entry gives
  // nothing and the error "could not find asset at path \"<path>\"".
  std::shared_ptr<const std::string> load(std::string_view path,
                                          std::string* error = nullptr) override;
  // The paths that start with `prefix`, in byte order; all of them for the empty prefix.
  std::vector<std::string> list(std::string_view prefix) override;
};

} // namespace plume_kit_assets::native_assets
