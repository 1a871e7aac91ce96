// The frame the sidebar's cards share: a panel over the bottom of the sidebar with a header row
// (icon, title cut to one line, and a close button where the card has one) above the card's rows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uifw/element.h"

namespace uifw {
class App;
}

namespace kelmo::views::cards {

struct CardFrame {
  std::string id;                       // the card's element id
  std::string_view icon;                // the header's icon name
  std::string title;                    // the header's title
  std::optional<std::string> dismiss{}; // the close button's element id, if the card has one
  std::function<void(uifw::App&)> on_dismiss{};
  std::vector<uifw::AnyElement> rows{}; // under the header, in order
};

uifw::AnyElement card_frame(CardFrame card, uifw::App& cx);

// A card's description text: extra-small, in the popover's text colour at 85 %.
uifw::AnyElement card_description(std::string text, std::optional<uint32_t> max_lines,
                                  uifw::App& cx);

} // namespace kelmo::views::cards
