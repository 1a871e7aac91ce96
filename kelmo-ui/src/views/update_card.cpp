/*
 * Keeps the state of an available update in one UpdateState global and draws the card that
 * announces it. A manual check runs in the background and either hands its manifest to offer or
 * records an up-to-date or failed outcome. Both status and render only read that global, status
 * for a short report and render for a card that can be dismissed. Offering and checking change the
 * global first and then refresh the windows.
 */
#include <utility>

#include "card_frame.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/cards.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"

namespace kelmo::views::cards::update_card {

void offer(updater::Manifest manifest, std::filesystem::path bundle, uifw::App& cx) {
  const UpdateState* state = cx.try_global<UpdateState>();
  // Offering the same version again changes nothing, so a card the user dismissed stays away;
  // another version replaces the offer and shows the card again.
  if (state && state->offer && state->offer->manifest.version == manifest.version)
    return;
  cx.update_global<UpdateState>([&](UpdateState& s, uifw::App&) {
    s.offer = Offer{.manifest = std::move(manifest), .target = std::move(bundle)};
    s.dismissed = false;
  });
  refresh_windows(cx);
}

std::optional<Status> status(const uifw::App& cx) {
  const UpdateState* state = cx.try_global<UpdateState>();
  if (!state || !state->bundle)
    return std::nullopt;
  // An offer outranks the result of a manual check, and it is reported even after its card was
  // dismissed.
  if (state->offer)
    return Status{Status::Kind::Available, state->offer->manifest.version};
  if (!state->manual)
    return Status{Status::Kind::NotChecked};
  switch (state->manual->kind) {
  case ManualCheck::Kind::Checking:
    return Status{Status::Kind::Checking};
  case ManualCheck::Kind::UpToDate:
    return Status{Status::Kind::UpToDate};
  case ManualCheck::Kind::CheckFailed:
    // Leaves the switch for the return below, the only one that carries error text.
    break;
  }
  return Status{Status::Kind::Failed, state->manual->error};
}

void check_now(uifw::App& cx) {
  const UpdateState* state = cx.try_global<UpdateState>();
  // One manual check runs at a time; a second click while it is running is ignored.
  if (!state || !state->bundle ||
      (state->manual && state->manual->kind == ManualCheck::Kind::Checking))
    return;
  // Copied, because the task outlives this call and must not depend on the pointer into the
  // global.
  const std::filesystem::path bundle = *state->bundle;
  cx.update_global<UpdateState>(
      [](UpdateState& s, uifw::App&) { s.manual = ManualCheck{ManualCheck::Kind::Checking}; });
  // Started from the settings panel's button: the windows draw again after its event.
  cx.defer([](uifw::App& a) { refresh_windows(a); });
  cx.spawn([bundle](uifw::AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<keel::Result<std::optional<updater::Manifest>>> job =
          acx.background_executor().spawn([bundle] { return updater::check(bundle); });
      keel::Result<std::optional<updater::Manifest>> found = co_await std::move(job);
      if (found && *found) {
        offer(std::move(**found), bundle, acx);
        // Ends the Checking state, which would otherwise make every later check_now return at
        // once.
        acx.update_global<UpdateState>([](UpdateState& s, uifw::App&) { s.manual.reset(); });
      } else {
        // A successful check without a manifest means up to date; only an error replaces that.
        ManualCheck outcome{ManualCheck::Kind::UpToDate};
        if (!found)
          outcome = ManualCheck{ManualCheck::Kind::CheckFailed, found.error().to_string()};
        acx.update_global<UpdateState>(
            [&](UpdateState& s, uifw::App&) { s.manual = std::move(outcome); });
      }
      refresh_windows(acx);
    }).detach();
}

std::optional<uifw::AnyElement> render(uifw::App& cx) {
  const UpdateState* state = cx.try_global<UpdateState>();
  if (!state || !state->offer || state->dismissed)
    return std::nullopt;
  const auto& t = i18n::messages().cards;
  CardFrame card{.id = "update-card",
                 .icon = "cloud-download",
                 .title = t.kelmo_is_available(state->offer->manifest.version),
                 .dismiss = "update-dismiss",
                 .on_dismiss = [](uifw::App& app) {
                   app.update_global<UpdateState>(
                       [](UpdateState& s, uifw::App&) { s.dismissed = true; });
                 }};
  // Notes are shown as plain text, whatever markup they carry.
  const std::string notes(keel::text::trim(state->offer->manifest.notes));
  // Notes that are blank after trimming add no row, and the card is then just its title.
  if (!notes.empty())
    card.rows.push_back(card_description(notes, 2, cx));
  return card_frame(std::move(card), cx);
}

} // namespace kelmo::views::cards::update_card
