/*
 * Gives indexed and keyed access to the theme's colours and their matching paint tokens, and keeps
 * the two sets in step. One field list generates three parallel tables, so a given index means the
 * same entry in the keys, the colours and the tokens. Copying and reconciling can therefore walk
 * plain indexes.
 */
#include "plume_component/theme/theme_color.h"

#include <algorithm>

namespace plume_component::theme::theme_color {
namespace {

constexpr std::array<std::string_view, ThemeColor::kCount> kKeys = {
#define PLUME_FIELD(field, key) key,
    PLUME_THEME_COLOR_FIELDS(PLUME_FIELD)
#undef PLUME_FIELD
};

constexpr std::array<Hsla ThemeColor::*, ThemeColor::kCount> kColorFields = {
#define PLUME_FIELD(field, key) &ThemeColor::field,
    PLUME_THEME_COLOR_FIELDS(PLUME_FIELD)
#undef PLUME_FIELD
};

constexpr std::array<ThemeToken ThemeTokens::*, ThemeColor::kCount> kTokenFields = {
#define PLUME_FIELD(field, key) &ThemeTokens::field,
    PLUME_THEME_COLOR_FIELDS(PLUME_FIELD)
#undef PLUME_FIELD
};

} // namespace

ThemeToken ThemeToken::solid(const Hsla& c) {
  ThemeToken t;
  t.fill.solid = c;
  t.color = c;
  return t;
}

bool operator==(const ThemeToken& x, const ThemeToken& y) {
  return x.fill == y.fill && color::identical(x.color, y.color);
}

// An index of kCount or more throws std::out_of_range.
Hsla& ThemeColor::at(size_t index) {
  return this->*kColorFields.at(index);
}
const Hsla& ThemeColor::at(size_t index) const {
  return this->*kColorFields.at(index);
}

std::string_view ThemeColor::key(size_t index) {
  return kKeys.at(index);
}

// Linear search with an exact match; an unknown key gives nullopt.
std::optional<size_t> ThemeColor::index_of(std::string_view key) {
  const auto it = std::find(kKeys.begin(), kKeys.end(), key);
  if (it == kKeys.end())
    return std::nullopt;
  return static_cast<size_t>(it - kKeys.begin());
}

ThemeToken& ThemeTokens::at(size_t index) {
  return this->*kTokenFields.at(index);
}
const ThemeToken& ThemeTokens::at(size_t index) const {
  return this->*kTokenFields.at(index);
}

ThemeTokens ThemeTokens::from(const ThemeColor& colors) {
  ThemeTokens tokens;
  for (size_t i = 0; i < ThemeColor::kCount; ++i)
    tokens.at(i) = ThemeToken::solid(colors.at(i));
  return tokens;
}

void ThemeTokens::reconcile(ThemeColor& colors, const ThemeColor& previous_colors,
                            const ThemeTokens& previous_tokens) {
  // Each key alone: a changed colour wins over a changed token.
  for (size_t i = 0; i < ThemeColor::kCount; ++i) {
    ThemeToken& token = at(i);
    Hsla& color = colors.at(i);
    if (color::identical(color, previous_colors.at(i))) {
      // The colour stayed put but the token moved, so the colour follows the token. If neither
      // changed, both are left alone.
      if (!(token == previous_tokens.at(i)))
        color = token.color;
    } else if (!color::identical(token.color, color)) {
      // Rebuilding as solid drops the token's old fill. A token that already carries the new
      // colour skips this and keeps its fill.
      token = ThemeToken::solid(color);
    }
  }
}

} // namespace plume_component::theme::theme_color
