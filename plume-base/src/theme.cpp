/*
 * Reads the app's global theme, falling back to a default-built one that is not stored, and gives
 * mutable access to the global.
 */
#include "plume_base/theme.h"

namespace plume_base::theme {

Theme Theme::global(const uifw::App& cx) {
  if (const Theme* t = cx.try_global<Theme>())
    return *t;
  return Theme{};
}

Theme& Theme::global_mut(uifw::App& cx) {
  return cx.global_mut<Theme>();
}

} // namespace plume_base::theme
