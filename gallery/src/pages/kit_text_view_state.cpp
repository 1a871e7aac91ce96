// "text-view-state": rich text views behind their state, in the page's language: a long markdown
// document in a scrolled box (its blocks in the virtual list), a short one drawn whole, and a
// view whose reader rejected its source, showing the message instead of the text.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/text/text_view.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <memory>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::text::SharedString;
using plume_base::text::text_view::TextView;
using plume_component::theme::Theme;

// The page holds sources, not view entities: render builds its three TextView elements anew from
// these strings each time, and their fixed ids are what stays the same between renders. build
// fills the struct by position, and the first three fields share one type, so swapping them would
// still compile and put a text under the wrong caption.
struct TextViewStatePage {
  SharedString long_text;
  SharedString short_text;
  SharedString failed_text;
  // A reader set to MDX rejects the failed view's source: the view shows why.
  std::shared_ptr<const plume_base::text::node::MarkdownExtensions> mdx;

  AnyElement render(Window&, Context<TextViewStatePage>& cx) {
    const Theme& theme = Theme::global(cx);
    TextView long_view = TextView::markdown("text-view-long-doc", long_text);
    // Set before the view is moved into its box. The box is 220 px high, far less than 40 sections
    // need, so the rest of the document is reached by scrolling.
    long_view.scrollable = true;
    TextView failed_view = TextView::markdown("text-view-failed-doc", failed_text);
    // Set on this view alone, so the other two are read with the default options. The shared
    // pointer is copied, which leaves the page its own reference for the next render.
    failed_view.extensions = mdx;
    // Takes the view by value and moves it into the box, so a caller must finish setting its
    // options first. The size is fixed, so a document's length does not shift the neighbouring
    // columns.
    const auto boxed = [&](std::string id, TextView view, float height) {
      return div()
          .id(std::move(id))
          .w(px(300))
          .h(px(height))
          .p(px(8))
          .border_1()
          .border_color(theme.colors.border)
          .rounded(px(theme.radius))
          .child(std::move(view));
    };
    return surface(theme, "text-view-state-page")
        .child(heading(theme, "Text view state", "a scrolled document, a short one, a parse error"))
        .child(div()
                   .flex()
                   .gap(px(24))
                   .pt(px(16))
                   .pl(px(24))
                   .child(div()
                              .flex_col()
                              .gap(px(6))
                              .child(caption(theme, "scrollable"))
                              .child(boxed("text-view-long", std::move(long_view), 220)))
                   .child(div()
                              .flex_col()
                              .gap(px(6))
                              .child(caption(theme, "short"))
                              .child(boxed("text-view-short",
                                           TextView::markdown("text-view-short-doc", short_text),
                                           220)))
                   .child(div()
                              .flex_col()
                              .gap(px(6))
                              .child(caption(theme, "parse error"))
                              .child(boxed("text-view-failed", std::move(failed_view), 100))))
        .child(div().id("text-view-state-margin").w(px(40)).h(px(40)));
  }
};

// Markdown made of the interface's own sentences, so that it reads in the page's language.
std::string document(const kelmo::i18n::Messages& m, int sections) {
  std::string text;
  // Each section gives three blocks: a heading, a paragraph and a list of two items. 40 sections
  // therefore make 120 blocks with headings numbered 1 to 40, and a count of zero gives an empty
  // string.
  for (int i = 0; i < sections; ++i) {
    text +=
        "## " + std::string(m.cards.move_to_applications) + " " + std::to_string(i + 1) + "\n\n";
    text += std::string(m.cards.kelmo_was_opened_straight_from) + "\n\n";
    // The single newline keeps both items in one list; the blank line ends the section before the
    // next heading.
    text += "- " + std::string(m.cards.retry) + "\n- " + std::string(m.cards.update_and_restart) +
            "\n\n";
  }
  return text;
}

} // namespace

Page kit_text_view_state() {
  return Page{
      .name = "text-view-state",
      .description = "rich text views: a scrolled document, a short one, a parse error",
      .size = {px(1040), px(360)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        return cx.new_entity<TextViewStatePage>([&](Context<TextViewStatePage>&) {
          // Created non-const so that its fields can be set, then moved into the page's pointer to
          // const, after which render can share the options but not change them.
          auto mdx = std::make_shared<plume_base::text::node::MarkdownExtensions>();
          mdx->id = 1;
          mdx->mdx = true;
          return TextViewStatePage{
              plume_base::text::share(document(messages, 40)),
              plume_base::text::share(document(messages, 1)),
              plume_base::text::share(std::string(messages.cards.retry)),
              std::move(mdx),
          };
        });
      },
      .script = nullptr,
      .probes = {{"text-view-state-margin", "background"}},
  };
}

} // namespace kelmo_gallery::page
