// The application-wide states behind the sidebar's update and usage-statistics cards: what the
// update checks found and whether the statistics notice is on screen. Globals, created empty
// the first time anything asks for them; every change asks every window to draw again.
#pragma once

#include <filesystem>
#include <optional>

#include "kelmo/updater.h"

namespace uifw {
class App;
}

namespace kelmo::views::cards {

// A newer release on offer, for the release install at `target`. On Linux kelmo does not
// replace itself: the card shows the version and its notes.
struct Offer {
  updater::Manifest manifest{};
  std::filesystem::path target{};
};

struct UpdateState {
  std::optional<std::filesystem::path> bundle{}; // the running release install, once known
  std::optional<Offer> offer{};
  bool dismissed = false; // the user closed the card; a new offer shows it again
};

struct PrivacyNotice {
  bool shown = false; // the usage-statistics notice is on screen
};

// Asks every window of the application to draw again.
void refresh_windows(uifw::App& cx);

namespace update_card {

// Offers `manifest` for the install at `bundle` and shows the card again, unless a release of
// the same version text is already offered (its offer and the card's dismissal then stay).
void offer(updater::Manifest manifest, std::filesystem::path bundle, uifw::App& cx);

} // namespace update_card

} // namespace kelmo::views::cards
