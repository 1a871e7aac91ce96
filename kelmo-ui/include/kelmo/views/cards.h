// The sidebar's cards: the update offer and the usage-statistics notice, and the application-wide
// states behind them (what the update checks found, whether the notice is on screen). Globals,
// created empty the first time anything asks for them; every change asks every window to draw
// again. The sidebar shows at most one card, none while the first-run tour is active.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kelmo/updater.h"
#include "uifw/element.h"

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

// What the last check started by hand from the settings panel found.
struct ManualCheck {
  enum class Kind { Checking, UpToDate, CheckFailed };
  Kind kind = Kind::Checking;
  std::string error{}; // CheckFailed: the failure, its causes joined by ": "
  bool operator==(const ManualCheck&) const = default;
};

struct UpdateState {
  std::optional<std::filesystem::path> bundle{}; // the running release install, once known
  std::optional<Offer> offer{};
  std::optional<ManualCheck> manual{};
  bool dismissed = false; // the user closed the card; a new offer shows it again
};

struct PrivacyNotice {
  bool visible = false; // the usage-statistics notice is on screen
};

// Asks every window of the application to draw again.
void refresh_windows(uifw::App& cx);

namespace update_card {

// What the settings panel says about updates.
struct Status {
  enum class Kind { Available, NotChecked, Checking, UpToDate, Failed };
  Kind kind = Kind::NotChecked;
  std::string text{}; // Available: the offered version text; Failed: the failure
  bool operator==(const Status&) const = default;
};

// Offers `manifest` for the install at `bundle` and shows the card again, unless a release of
// the same version text is already offered (its offer and the card's dismissal then stay).
void offer(updater::Manifest manifest, std::filesystem::path bundle, uifw::App& cx);

// None without a release install (a development build, or checks switched off); else the offer,
// or what the last check by hand found.
std::optional<Status> status(const uifw::App& cx);

// A check by hand: nothing without a release install or while one runs; else `manual` says
// Checking until the check, run in the background, offers what it found (and `manual` is
// cleared), or says UpToDate or CheckFailed.
void check_now(uifw::App& cx);

// The card ("update-card"): none without an offer or once dismissed. On Linux kelmo does not
// replace itself, so it shows the version, the notes (two lines at most) and the close button.
std::optional<uifw::AnyElement> render(uifw::App& cx);

} // namespace update_card

namespace privacy_card {

// The card ("privacy-card") while the notice is visible; "Got it" hides it for the run.
std::optional<uifw::AnyElement> render(uifw::App& cx);

} // namespace privacy_card

// The card at the bottom of the sidebar: the update card, else the privacy card; none while the
// first-run tour is active.
std::optional<uifw::AnyElement> sidebar_card(uifw::App& cx);

} // namespace kelmo::views::cards
