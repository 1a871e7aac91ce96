// "app-reveal": three rows revealed half way (each row's own progress 0.66, 0.5 and 0.34, the
// lower ones still higher up and fainter) beside the same rows fully shown, and a side panel
// slid 60 % open from the right edge.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/views/slide.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::views::slide::Reveal;
using kelmo::views::slide::Slide;
using plume_component::theme::Theme;

// Shows two Reveal values and one Slide position as still pictures, so nothing here depends on a
// clock or on input. The build callback of app_reveal creates the view, and render then makes
// every element anew from the two fields and the theme. The columns share one row builder and
// differ only in the Reveal they pass to wrap_rows, which keeps them comparable side by side.
struct RevealPage {
  Reveal half{.progress = 0.5f};
  Reveal full{.progress = 1.0f};

  AnyElement render(Window&, Context<RevealPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Builds a fresh set of three rows on each call, because each column gives its set away to
    // wrap_rows; one shared vector could not fill both columns.
    auto rows = [&] {
      std::vector<AnyElement> out;
      for (const char* name : {"main", "feature/login", "fix/cache"})
        out.push_back(AnyElement(div()
                                     .flex()
                                     .items_center()
                                     .px(px(10))
                                     .h(px(30))
                                     .rounded(px(6))
                                     .bg(theme.colors.secondary_background)
                                     .child(text(name))));
      return out;
    };
    // Each call takes its own title and Reveal but the same width and gap, so a difference between
    // the columns comes from the progress alone.
    auto column = [&](const char* title, const Reveal& reveal) {
      Div box = div().flex().flex_col().gap(px(8)).w(px(260)).child(caption(theme, title));
      // wrap_rows may return nothing; the column then keeps just its caption instead of
      // dereferencing an empty result.
      if (auto revealed = Reveal::wrap_rows(reveal, rows()))
        box.child(std::move(*revealed));
      return box;
    };
    // Its words at the right edge, the one it slides in from.
    Div panel = div()
                    .size_full()
                    .flex()
                    .justify_end()
                    .p(px(12))
                    .bg(theme.colors.secondary_background)
                    .border_l_1()
                    .border_color(theme.colors.border)
                    .child(text("Files & changes"));
    // The slide's numbers are written out twice, in the caption and in the clip call: 0.6 of 300
    // px is 180 px of panel. Change both together. The panel is moved into the clip, so it can be
    // used only once per render.
    return surface(theme, "app-reveal-page")
        .child(heading(theme, "Reveal and slide",
                       "rows unfolding one after another, and a panel sliding in"))
        .child(div()
                   .flex()
                   .flex_row()
                   .gap(px(32))
                   .child(column("Revealed half way", half))
                   .child(column("Fully shown", full)))
        .child(caption(theme, "A 300 px panel, 60 % open from the right"))
        .child(div()
                   .flex()
                   .flex_row()
                   .justify_end()
                   .w(px(560))
                   .h(px(120))
                   .border_1()
                   .border_color(theme.colors.border)
                   .child(Slide::clip({.position = 0.6f}, true, uifw::AnyElement(std::move(panel)),
                                      300)));
  }
};

} // namespace

// No size is given, so the Page type's own default applies.
Page app_reveal() {
  return Page{
      .name = "app-reveal",
      .description = "rows revealed half way and fully, and a panel slid 60 % open",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return cx.new_entity<RevealPage>(RevealPage{});
      },
      .script = {},
      .probes = {{"app-reveal-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
