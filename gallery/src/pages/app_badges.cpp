// "app-badges": worktree rows of an open pull request, a merged merge request and a closed pull
// request (no badge); the pointer rests on the open request's badge, its hover card shown above
// the rows.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo_core/mr.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"

#include <chrono>
#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::views::common::mr_badge;
using kelmo_core::mr::MrInfo;
using kelmo_core::mr::MrState;
using plume_component::theme::Theme;

// A row's label and the request its badge is made from. The name is a bare pointer, so it has to
// point at text that outlives the list, as the string literals below do.
struct Branch {
  const char* name;
  MrInfo mr;
};

const std::vector<Branch>& branches() {
  // The order matters: the script hovers badge 0, so the open request has to stay first. Its title
  // holds a line break, which the hover card has to cope with.
  static const std::vector<Branch> list = {
      {"feature/login",
       {.number = 42,
        .state = MrState::Open,
        .url = "https://github.com/acme/shop/pull/42",
        .title = "Sign-in page: keep the e-mail\nafter a failed attempt",
        .github = true}},
      {"fix/cache",
       {.number = 7,
        .state = MrState::Merged,
        .url = "https://gitlab.example.com/platform/web/shop/-/merge_requests/7",
        .title = "Drop stale cache entries on deploy"}},
      {"spike/old-ui",
       {.number = 3,
        .state = MrState::Closed,
        .url = "https://github.com/acme/shop/pull/3",
        .title = "Old UI experiment",
        .github = true}},
  };
  return list;
}

struct BadgesPage {
  AnyElement render(Window&, Context<BadgesPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div rows = div().flex().flex_col().gap(px(6)).w(px(360)).mt(px(110)); // room for the card
    // Numbers both the row and its badge, so "row" 2 and "wt-mr" 2 belong to the third branch. It
    // advances even when a row has no badge, which keeps the ids in step with the positions in
    // branches().
    uint64_t i = 0;
    for (const Branch& branch : branches()) {
      Div row = div()
                    .id(ElementId("row", i))
                    .flex()
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .px(px(12))
                    .h(px(32))
                    .rounded(px(6))
                    .bg(theme.colors.secondary_background)
                    .child(text(branch.name));
      // Without a badge the row holds just its name. With one, the badge is the second child, and
      // justify_between pushes it to the right edge.
      if (auto badge = mr_badge(ElementId("wt-mr", i), branch.mr, cx))
        row.child(std::move(*badge));
      rows.child(std::move(row));
      ++i;
    }
    return surface(theme, "app-badges-page")
        .child(heading(theme, "Merge-request badges",
                       "open and merged requests by icon, with a card on hover; closed ones none"))
        .child(std::move(rows));
  }
};

} // namespace

Page app_badges() {
  return Page{
      .name = "app-badges",
      .description = "merge-request badges of open, merged and closed requests, one hovered",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return cx.new_entity<BadgesPage>(BadgesPage{});
      },
      .script =
          [](TestWindow& w) {
            // Aims at the first branch's badge, whose place is known only once the window has been
            // laid out. The move alone does not wait for the card: script_wait moves the clock on
            // 600 ms after the script, long enough for a hover delay to run out.
            w.simulate_mouse_move(w.center_of(ElementId("wt-mr", 0)));
            w.run_until_parked();
          },
      .probes = {{"app-badges-page", "background"}},
      .script_wait = std::chrono::milliseconds(600),
  };
}

} // namespace kelmo_gallery::page
