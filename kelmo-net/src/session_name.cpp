/*
 * Accepts a non-empty id that has no slash, dot or control byte.
 */
#include "kelmo_net/session_name.h"

namespace kelmo_net {

bool safe_session_component(std::string_view id) {
  if (id.empty())
    return false;
  for (const char c : id) {
    // Without the cast, bytes from 0x80 up could read as negative and be refused below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '.' || u < 0x20 || u == 0x7f)
      return false;
  }
  return true;
}

} // namespace kelmo_net
