/*
 * Text helpers: one builds images from data URLs within fixed byte and side limits, the other
 * makes the marker before a list item.
 */
#include "plume_base/text/utils.h"

#include "uifw/elements/img.h"

#include <algorithm>
#include <optional>
#include <string>

namespace plume_base::text::utils {

std::shared_ptr<const uifw::RenderImage> data_url_image(std::string_view url) {
  return uifw::data_url_image(url, kMaxDataUrlBytes, kMaxDataUrlImageSide);
}

std::string list_item_prefix(size_t ordinal, std::optional<uint32_t> start, bool ordered,
                             size_t depth) {
  if (!ordered) {
    static constexpr const char* kBullets[] = {"•", "◦", "▪", "‣", "⁃"};
    return std::string(kBullets[std::min<size_t>(depth, 4)]) + " ";
  }
  constexpr uint64_t kMax = UINT32_MAX;
  // Added in 64 bits, so a large start clamps at the 32-bit maximum instead of wrapping.
  const uint64_t number =
      std::min<uint64_t>(start ? uint64_t{*start} + ordinal : uint64_t{ordinal} + 1, kMax);
  if (depth == 0 || start == 0u)
    return std::to_string(number) + ". ";
  // Letters repeat after 26: number 28 gives index 1, so "B. " at depth 1, "b. " deeper.
  const size_t index = number == 0 ? 0 : (number - 1) % 26;
  const char letter = static_cast<char>((depth == 1 ? 'A' : 'a') + index);
  return std::string(1, letter) + ". ";
}

} // namespace plume_base::text::utils
