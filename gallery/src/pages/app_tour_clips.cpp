// "tour-clips": the first-run tour's clip player in dark and light: the posters of the first and
// the fourth page (as reduced motion shows them) and the first page's clip in the middle of its
// loop (the window made active, the clock moved on 1.3 s).
#include "chrome.h"
#include "kelmo/views/clip_player.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <array>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::views::clip_player::ClipPlayer;
using plume_component::theme::Theme;

struct Shown {
  std::size_t page;
  bool poster;
  const char* caption;
};

constexpr std::array<Shown, 3> kShown = {{{0, true, "01-welcome, poster"},
                                          {3, true, "04-timeline, poster"},
                                          {0, false, "01-welcome, at 1.3 s"}}};

struct TourClipsPage {
  // Dark players first, then light ones, in the order of kShown.
  std::vector<Entity<ClipPlayer>> players;

  AnyElement render(Window&, Context<TourClipsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div page = surface(theme, "tour-clips-page")
                   .child(heading(theme, "Tour clips", "posters and a frame mid-loop"));
    for (int mode = 0; mode < 2; ++mode) {
      Div row = div().flex().gap(px(24)).mt(px(20));
      for (std::size_t i = 0; i < kShown.size(); ++i)
        row.child(div()
                      .flex()
                      .flex_col()
                      .gap(px(6))
                      .child(caption(theme, std::string(mode == 0 ? "dark: " : "light: ") +
                                                kShown[i].caption))
                      .child(div()
                                 .id(ElementId("tour-clip", static_cast<uint64_t>(mode * 3 + i)))
                                 .w(px(384))
                                 .h(px(215))
                                 .child(players[static_cast<std::size_t>(mode) * 3 + i])));
      page.child(std::move(row));
    }
    return page;
  }
};

} // namespace

Page app_tour_clips() {
  return Page{
      .name = "tour-clips",
      .description = "the tour's clip player: two posters and a mid-loop frame, dark and light",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return cx.new_entity<TourClipsPage>([&](Context<TourClipsPage>&) {
          TourClipsPage p;
          for (bool dark : {true, false})
            for (const Shown& s : kShown)
              p.players.push_back(cx.new_entity<ClipPlayer>([&](Context<ClipPlayer>& c) {
                return ClipPlayer::create(s.page, dark, s.poster, window, c);
              }));
          return p;
        });
      },
      // The playing clips start with the window's activation.
      .script = [](TestWindow& window) { activate(window); },
      .probes = {},
      .script_wait = std::chrono::milliseconds(1300),
  };
}

} // namespace kelmo_gallery::page
