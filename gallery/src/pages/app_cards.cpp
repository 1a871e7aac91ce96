// "cards-update" and "cards-privacy": the sidebar's cards at the bottom of a sidebar-wide column
// with a few project rows above: the update offer with release notes long enough to be cut after
// two lines, and the usage-statistics notice. The states are the pages' own.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/views/cards.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <string>
#include <utility>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
namespace cards = kelmo::views::cards;
using plume_component::theme::Theme;

// The view of both card pages. Its fields only fill the heading; which card appears depends on the
// app-wide state that each page's build sets before making this view.
struct CardsPage {
  std::string title;
  std::string subtitle;

  AnyElement render(Window&, Context<CardsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div column = div()
                     .id("cards-sidebar")
                     .relative()
                     .w(px(240))
                     .h(px(420))
                     .flex_none()
                     .flex()
                     .flex_col()
                     .gap(px(2))
                     .p(px(8))
                     .rounded(px(8))
                     .border_1()
                     .border_color(theme.colors.border)
                     .bg(theme.colors.sidebar_background)
                     .text_color(theme.colors.sidebar_foreground)
                     .text_size(rems(0.8125f));
    // The result of child is dropped and column is used again afterwards, so this counts on the
    // call adding to column itself, despite the std::move. The column is given away only when the
    // page takes it below.
    for (const char* name : {"shop", "billing", "docs-site", "mobile-app", "infra"})
      std::move(column).child(div().px(px(8)).py(px(5)).rounded(px(6)).child(text(name)));
    // An empty strip with no background of its own, so its centre shows the column's colour. Both
    // pages probe that point for "sidebar.background"; text or a fill here would break the check.
    std::move(column).child(div().id("cards-blank").h(px(40)).w_full());
    // Asks for whichever card the app's state calls for. When there is none, the column simply
    // ends with the blank strip.
    if (std::optional<AnyElement> card = cards::sidebar_card(cx))
      std::move(column).child(std::move(*card));
    return surface(theme, "cards-page")
        .child(heading(theme, title, subtitle))
        .child(std::move(column));
  }
};

AnyView cards_view(App& cx, std::string title, std::string subtitle) {
  return cx.new_entity<CardsPage>(CardsPage{std::move(title), std::move(subtitle)});
}

} // namespace

Page app_cards_update() {
  return Page{
      .name = "cards-update",
      .description = "the sidebar's update card: a newer release with notes cut after two lines",
      .size = {px(520), px(560)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        kelmo::updater::Manifest manifest;
        manifest.version = "1.2.0";
        // The leading spaces, the blank line and the list item after it give the card more to
        // handle than one long paragraph.
        manifest.notes = "  Faster commit graph on large histories, a compare tab with the changed "
                         "files as a tree, find in files, and many smaller fixes across the "
                         "sidebar and the agent tabs.\n\n- more\n";
        // Set as the update checks leave it (offering asks every window to draw again, which
        // the page's window, being built, cannot).
        cx.update_global<cards::UpdateState>([&](cards::UpdateState& s, App&) {
          s.bundle = "/opt/kelmo";
          // The manifest is moved into the offer, so it must not be read after this call.
          s.offer = cards::Offer{.manifest = std::move(manifest), .target = "/opt/kelmo"};
        });
        // The view comes after the state, so its first render already finds the offer.
        return cards_view(cx, "Update card", "kelmo 1.2.0 on offer; the notes keep two lines");
      },
      .script = {},
      .probes = {{"cards-blank", "sidebar.background"}},
  };
}

Page app_cards_privacy() {
  return Page{
      .name = "cards-privacy",
      .description = "the sidebar's usage-statistics notice with its Got it button",
      .size = {px(520), px(560)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Only the flag is set, directly in the app's global state and before the view exists, so
        // the notice is there from the first frame.
        cx.update_global<cards::PrivacyNotice>(
            [](cards::PrivacyNotice& n, App&) { n.visible = true; });
        return cards_view(cx, "Usage-statistics notice", "shown once, until Got it");
      },
      .script = {},
      .probes = {{"cards-blank", "sidebar.background"}},
  };
}

} // namespace kelmo_gallery::page
