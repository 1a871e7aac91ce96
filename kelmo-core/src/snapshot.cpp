#include "kelmo_core/snapshot.h"

#include <fmt/format.h>

#include "kelmo_core/text.h"

namespace kelmo_core::snapshot {

std::string sanitize(std::string_view text) {
  std::string lossy;
  if (!text::is_valid_utf8(text)) {
    lossy = text::utf8_lossy(text);
    text = lossy;
  }
  std::string mapped;
  mapped.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t c = text::decode_at(text, i, &len);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    mapped.push_back(keep ? static_cast<char>(c) : '-');
    i += len;
  }
  if (mapped.size() <= 60)
    return mapped;
  return fmt::format("{}-{}", std::string_view(mapped).substr(mapped.size() - 50), mapped.size());
}

} // namespace kelmo_core::snapshot
