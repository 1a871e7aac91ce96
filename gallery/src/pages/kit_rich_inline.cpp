// "rich-inline": runs of rich text in text views: a paragraph with every mark (bold, italic,
// strikethrough, inline code, a link), an HTML paragraph with highlighted text, a link under the
// pointer, and a drag selection over a line mixing Latin and Japanese text.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/text/state.h"
#include "plume_base/theme.h"
#include "plume_base_testing/text_view_host.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <memory>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::text::state::TextViewState;
using plume_base_testing::TextViewHost;
using plume_component::theme::Theme;

constexpr float kRichBoxWidth = 360;

struct RichInlinePage {
  Entity<TextViewHost> marks;
  Entity<TextViewHost> html;
  Entity<TextViewHost> link;
  Entity<TextViewHost> mixed;

  AnyElement render(Window&, Context<RichInlinePage>& cx) {
    const Theme& theme = Theme::global(cx);
    const auto boxed = [&](std::string id, std::string label, const Entity<TextViewHost>& host,
                           float height) {
      return div()
          .flex_col()
          .gap(px(6))
          .child(caption(theme, std::move(label)))
          .child(div().id(std::move(id)).w(px(kRichBoxWidth)).h(px(height)).child(host));
    };
    return surface(theme, "rich-inline-page")
        .child(heading(theme, "Rich text runs", "marks, links and selection"))
        .child(div()
                   .flex()
                   .gap(px(32))
                   .pt(px(16))
                   .pl(px(24))
                   .child(div()
                              .flex_col()
                              .gap(px(16))
                              .child(boxed("rich-inline-marks", "every mark", marks, 72))
                              .child(boxed("rich-inline-html", "highlight (HTML)", html, 48)))
                   .child(div()
                              .flex_col()
                              .gap(px(16))
                              .child(boxed("rich-inline-link", "link under the pointer", link, 24))
                              .child(boxed("rich-inline-mixed", "selection", mixed, 24))))
        .child(div().id("rich-inline-margin").w(px(40)).h(px(40)));
  }
};

Entity<TextViewHost> rich_host(Context<RichInlinePage>& cx, std::string text, bool html) {
  const auto& base = plume_base::theme::Theme::global(cx);
  auto style = std::make_shared<const plume_base::text::style::TextViewStyle>(
      plume_base::text::style::TextViewStyle::from_colors(base.tokens.colors, base.mode == 1));
  auto state = cx.new_entity<TextViewState>(
      [&](Context<TextViewState>& scx) { return TextViewState(html, std::move(text), scx); });
  state.update(cx, [&](TextViewState& s, Context<TextViewState>&) {
    s.selectable = true;
    s.set_style(style);
  });
  return cx.new_entity<TextViewHost>([&](Context<TextViewHost>&) { return TextViewHost(state); });
}

} // namespace

Page kit_rich_inline() {
  return Page{
      .name = "rich-inline",
      .description = "rich text runs: every mark, a highlighted link, a mixed-script selection",
      .size = {px(860), px(300)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        return cx.new_entity<RichInlinePage>([&](Context<RichInlinePage>& pcx) {
          const std::string retry(m.cards.retry);
          const std::string update(m.cards.update_and_restart);
          return RichInlinePage{
              rich_host(pcx,
                        "**" + retry + "** *" + update + "* ~~" + retry + "~~ `git fetch --all` [" +
                            update + "](https://example.org/update)\n",
                        false),
              rich_host(pcx,
                        "<p>" + retry + " <mark>" + update + "</mark> <b>" + retry + "</b></p>",
                        true),
              rich_host(pcx, "[" + update + "](https://example.org/) " + retry + "\n", false),
              rich_host(pcx, "Kelmo は worktree と agent を 1 つの window にまとめる\n", false),
          };
        });
      },
      .script =
          [](TestWindow& window) {
            // Drag over the mixed line from near its start to past its middle, then rest the
            // pointer on the link.
            const auto centre = [&](const char* id) {
              return window.update(
                  [&](Window& w, App&) { return w.element_bounds_by_id(id)->center(); });
            };
            const auto mixed = centre("rich-inline-mixed");
            const Point<Pixels> from{mixed.x - px(kRichBoxWidth / 2 - 30), mixed.y};
            const Point<Pixels> to{mixed.x + px(40), mixed.y};
            window.simulate_mouse_move(from);
            window.simulate_mouse_down(from);
            window.simulate_mouse_move(to, MouseButton::Left);
            window.simulate_mouse_up(to);
            const auto link = centre("rich-inline-link");
            window.simulate_mouse_move({link.x - px(kRichBoxWidth / 2 - 12), link.y});
          },
      .probes = {{"rich-inline-margin", "background"}},
  };
}

} // namespace kelmo_gallery::page
