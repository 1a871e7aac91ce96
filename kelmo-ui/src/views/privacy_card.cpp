/*
 * Builds the card that tells about anonymous usage statistics, shown for as long as the global
 * PrivacyNotice exists and is marked visible. Its button clears that flag and has the windows
 * redrawn, after which render returns nothing and the card is gone.
 */
#include "card_frame.h"
#include "kelmo/i18n.h"
#include "kelmo/views/cards.h"
#include "plume_component/button/button.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"

namespace kelmo::views::cards::privacy_card {

using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::theme::Theme;

std::optional<uifw::AnyElement> render(uifw::App& cx) {
  // An absent notice and a hidden one are treated alike, so nothing has to be set up for the card
  // to stay away.
  const PrivacyNotice* notice = cx.try_global<PrivacyNotice>();
  if (!notice || !notice->visible)
    return std::nullopt;
  const auto& t = i18n::messages().cards;
  CardFrame card{
      .id = "privacy-card", .icon = "lock", .title = std::string(t.anonymous_usage_statistics)};
  card.rows.push_back(card_description(std::string(t.only_counts_how_many_people), {}, cx));
  card.rows.push_back(
      uifw::AnyElement(Button(uifw::ElementId("privacy-ok"))
                           .label(std::string(t.got_it))
                           .variant(ButtonVariant::Kind::Primary)
                           .size(plume_component::sizing::Size::Small)
                           .w_full()
                           .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                             app.update_global<PrivacyNotice>(
                                 [](PrivacyNotice& n, uifw::App&) { n.visible = false; });
                             // The click runs inside the window's own update, where that window
                             // cannot be updated again, so the redraw waits until the update has
                             // ended.
                             app.defer([](uifw::App& a) { refresh_windows(a); });
                           })));
  card.rows.push_back(
      uifw::AnyElement(uifw::div()
                           .text_size(uifw::rems(0.75f))
                           .text_color(Theme::global(cx).colors.muted_foreground)
                           .child(uifw::text(std::string(t.you_can_turn_this_off)))));
  return card_frame(std::move(card), cx);
}

} // namespace kelmo::views::cards::privacy_card
