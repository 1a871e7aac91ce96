// "app-skeleton": placeholder rows while lists load: a file tree's (indented, two lines) and a
// plain list's, ten rows each, so the pattern starts again at the ninth.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::views::common::skeleton_list;
using plume_component::theme::Theme;

// Draws two placeholder lists side by side from skeleton_list, with no state of its own: render
// rebuilds everything from the theme and literal arguments. A local helper gives each list the
// same caption, border and padding, so the two differ only in what skeleton_list returns.
struct SkeletonPage {
  AnyElement render(Window&, Context<SkeletonPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Takes the list by value and moves it into the bordered box, so each call needs a list of its
    // own.
    auto column = [&](const char* title, AnyElement list) {
      return div()
          .flex()
          .flex_col()
          .gap(px(8))
          .w(px(320))
          .child(caption(theme, title))
          .child(div()
                     .p(px(12))
                     .rounded(px(8))
                     .border_1()
                     .border_color(theme.colors.border)
                     .child(std::move(list)));
    };
    // The captions repeat the row height and shape passed to skeleton_list by hand, so a changed
    // argument needs its caption changed too. The columns take 320 + 24 + 320 = 664 px of width.
    return surface(theme, "app-skeleton-page")
        .child(heading(theme, "Placeholder rows", "what a list shows while it loads"))
        .child(div()
                   .flex()
                   .flex_row()
                   .gap(px(24))
                   .child(column("Indented, two lines, 36 px", skeleton_list(10, true, true, 36)))
                   .child(column("Plain, one line, 24 px", skeleton_list(10, false, false, 24))));
  }
};

} // namespace

Page app_skeleton() {
  return Page{
      .name = "app-skeleton",
      .description = "placeholder rows of a loading tree and list",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // The view has no fields to fill, and the empty script leaves it as first built.
        return cx.new_entity<SkeletonPage>(SkeletonPage{});
      },
      .script = {},
      .probes = {{"app-skeleton-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
