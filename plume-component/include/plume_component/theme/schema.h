// Theme files: the records of a theme set and its theme configs, and their reader.
//
// A theme text is one strict JSON document holding a named set of theme configs. Members
// that are no key of their object are skipped; a key given twice fails, even after a null.
// Every record but the highlight object may also be written as an array of its members'
// values in declaration order. The reader never writes, and nothing changes a record after
// it has been read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme/theme.h"
#include "plume_component/theme/theme_color.h"

namespace plume_component::theme::schema {

using keel::Result;

// The 140 colour keys in field order: X(field, key). The field name is the key with every
// "." replaced by "_".
#define PLUME_THEME_CONFIG_COLOR_KEYS(X)                                                           \
  PLUME_THEME_COLOR_KEYS_HEAD(X)                                                                   \
  X(group_box_title_foreground, "group_box.title.foreground")                                      \
  PLUME_THEME_COLOR_KEYS_TAIL(X)                                                                   \
  X(base_blue, "base.blue")                                                                        \
  X(base_blue_light, "base.blue.light")                                                            \
  X(base_cyan, "base.cyan")                                                                        \
  X(base_cyan_light, "base.cyan.light")                                                            \
  X(base_green, "base.green")                                                                      \
  X(base_green_light, "base.green.light")                                                          \
  X(base_magenta, "base.magenta")                                                                  \
  X(base_magenta_light, "base.magenta.light")                                                      \
  X(base_red, "base.red")                                                                          \
  X(base_red_light, "base.red.light")                                                              \
  X(base_yellow, "base.yellow")                                                                    \
  X(base_yellow_light, "base.yellow.light")

// One optional colour text per colour key, kept exactly as the JSON string decoded;
// whether a text is a valid colour is decided when the config is applied.
struct ThemeConfigColors {
#define PLUME_FIELD(field, key) std::optional<std::string> field;
  PLUME_THEME_CONFIG_COLOR_KEYS(PLUME_FIELD)
#undef PLUME_FIELD

  static constexpr size_t kCount = 140;

  // The field at `index` in field order.
  std::optional<std::string>& at(size_t index);
  const std::optional<std::string>& at(size_t index) const;
  // The colour key of the field at `index`.
  static std::string_view key(size_t index);
  // The field index of a colour key, compared byte for byte.
  static std::optional<size_t> index_of(std::string_view key);
};

// One theme. Absent optional members leave the matching settings of the application theme
// as they are when the config is applied.
struct ThemeConfig {
  bool is_default = false;
  std::string name;
  ThemeMode mode = ThemeMode::Light;
  std::optional<float> font_size;
  std::optional<std::string> font_family;
  std::optional<std::string> mono_font_family;
  std::optional<float> mono_font_size;
  std::optional<uint64_t> radius;
  std::optional<uint64_t> radius_lg;
  std::optional<bool> shadow;
  ThemeConfigColors colors;
  std::optional<highlighter::registry::HighlightThemeStyle> highlight;
};

struct ThemeSet {
  std::string name;
  std::optional<std::string> author;
  std::optional<std::string> url;
  std::vector<ThemeConfig> themes;
};

// Reads a whole theme text. An error carries the line and column where reading stopped;
// nothing of a failed read is kept.
Result<ThemeSet> read_theme_set(std::string_view text);

// Reads the value of a fill key: a colour gives its solid token, else a linear gradient gives
// a gradient token whose colour is the first stop's. A text that is neither reports the
// gradient reader's error.
Result<theme_color::ThemeToken> try_parse_theme_token(std::string_view text);

} // namespace plume_component::theme::schema
