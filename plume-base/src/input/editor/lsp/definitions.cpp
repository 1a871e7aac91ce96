/*
 * Tells web targets from other definition targets by comparing the text before the first colon,
 * case-sensitively, with http and https.
 */
#include "plume_base/input/lsp/definitions.h"

namespace plume_base::input::lsp::definitions {

bool is_web_address(const protocol::Uri& uri) {
  const size_t colon = uri.find(':');
  if (colon == protocol::Uri::npos)
    return false;
  const std::string_view scheme(uri.data(), colon);
  return scheme == "http" || scheme == "https";
}

} // namespace plume_base::input::lsp::definitions
