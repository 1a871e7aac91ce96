#include "kelmo/views/settings.h"

namespace kelmo::views::settings {

size_t section_of(std::string_view name) {
  if (name == "claude")
    return 1;
  if (name == "team")
    return 2;
  if (name == "uninstall")
    return 4;
  return 0;
}

void open_at(size_t, uifw::Window&, uifw::App&) {}

} // namespace kelmo::views::settings
