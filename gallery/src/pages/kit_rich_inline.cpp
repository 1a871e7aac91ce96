// "rich-inline": runs of rich text in text views: a paragraph with every mark (bold, italic,
// strikethrough, inline code, a link), an HTML paragraph with highlighted text, a link under the
// pointer, a drag selection over a line mixing Latin and Japanese text, and custom inline objects
// of a markdown extension, one drawn by its renderer and one shown as its fallback text.
// "rich-paragraphs": paragraphs that mix text with inline code that wraps, a reference link, an
// image of a `data:` URL and an object, a heading-sized paragraph, a three-column plain table and
// an eight-column table 600 px wide that scrolls sideways, scrolled by a wheel turn. Probes: the
// link colour and the selection (rich-inline), a code chip and a table's header cell.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/text/format/mdast.h"
#include "plume_base/text/inline_element.h"
#include "plume_base/text/state.h"
#include "plume_base/theme.h"
#include "plume_base_testing/text_view_host.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::text::state::TextViewState;
using plume_base_testing::TextViewHost;
using plume_component::theme::Theme;

// Width in pixels of the boxes on the "rich-inline" page. The script takes half of it from a box's
// centre to find the left edge, so the layout and the pointer positions have to use the same
// constant.
constexpr float kRichBoxWidth = 360;

using plume_base::text::markdown_ext::MarkdownExtensions;
using plume_base::text::markdown_ext::MarkdownNode;

// Inline code written `@name` is a mention, drawn as a pill; `@@name` names a kind of object
// without a renderer, shown as its text.
std::shared_ptr<const MarkdownExtensions> mention_extensions() {
  // Filled in while mutable and returned as a pointer to const, so the text view that receives it
  // cannot alter the parsers or renderers. Each call makes a new object.
  auto extensions = std::make_shared<MarkdownExtensions>();
  extensions->id = 0x6d656e74; // "ment"
  extensions->inline_parsers.push_back(
      [](const plume_base::text::format::mdast::Node& node,
         plume_base::text::markdown_ext::MarkdownParseContext&) -> std::optional<MarkdownNode> {
        using plume_base::text::format::mdast::Kind;
        // Declines anything but inline code starting with an at sign, so `git log --graph` is left
        // alone while `@ana` becomes a custom node.
        if (node.kind != Kind::InlineCode || !node.value.starts_with("@"))
          return std::nullopt;
        MarkdownNode out;
        // The longer prefix has to be tested here because "@@build-bot" also passes the
        // single-sign check above. It gets a name with no entry in inline_renderers, which is what
        // brings out the fallback text; the text keeps its at signs in both cases.
        out.name = plume_base::text::share(node.value.starts_with("@@") ? "unknown" : "mention");
        out.text = plume_base::text::share(node.value);
        return out;
      });
  // The key must equal the name the parser gives the node, or mentions would lose their pill.
  extensions->inline_renderers["mention"] =
      [](const MarkdownNode& node, const plume_base::text::inline_element::InlineRenderContext& at,
         Window&, App& cx) {
        const Theme& theme = Theme::global(cx);
        // The pill's size follows the text around it: a 16 px font gives 14 px inside the pill. It
        // takes over the line height and has padding at the sides alone, so it adds no height to
        // the line.
        AnyElement pill(div()
                            .flex()
                            .px(px(6))
                            .rounded_full()
                            .bg(theme.colors.accent_background)
                            .text_color(theme.colors.accent_foreground)
                            .text_size(at.font_size * 0.875f)
                            .line_height(at.line_height)
                            .child(uifw::text(*node.text)));
        return std::make_unique<plume_base::text::inline_element::InlineElement>(
            plume_base::text::inline_element::InlineElement{std::nullopt, std::move(pill)});
      };
  return extensions;
}

// A 4 px probe whose centre stands `x` + 2, `y` + 2 px into the box of a view.
Div probe(std::string id, float x, float y) {
  // The probe is positioned absolutely, so the box it is added to must be relative; otherwise the
  // offsets would count from some outer element.
  return div().id(std::move(id)).absolute().left(px(x)).top(px(y)).w(px(4)).h(px(4));
}

// Shows five text views in two columns. The views are made once in the page's build function and
// kept as entities, so their selection and hover state outlives a single render.
struct RichInlinePage {
  Entity<TextViewHost> marks;
  Entity<TextViewHost> html;
  Entity<TextViewHost> link;
  Entity<TextViewHost> mixed;
  Entity<TextViewHost> objects;

  AnyElement render(Window&, Context<RichInlinePage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Puts a caption over a box of fixed size. The optional parameter hides the probe function
    // inside this lambda, while the calls further down still reach the function.
    const auto boxed = [&](std::string id, std::string label, const Entity<TextViewHost>& host,
                           float height, std::optional<Div> probe = std::nullopt) {
      // The fixed width and the relative position let the probe and the script aim at places by
      // their distance from the box's left edge.
      Div box = div().id(std::move(id)).relative().w(px(kRichBoxWidth)).h(px(height)).child(host);
      if (probe)
        box.child(std::move(*probe));
      return div()
          .flex_col()
          .gap(px(6))
          .child(caption(theme, std::move(label)))
          .child(std::move(box));
    };
    // The link probe's centre is at (5, 10), inside the solid block that opens the link's text.
    // The selection probe's centre is at x = 100, between the drag's ends at 30 and 220, and 2 px
    // below the top of the box.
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
                              .child(boxed("rich-inline-link", "link under the pointer", link, 24,
                                           probe("rich-inline-link-probe", 3, 8)))
                              .child(boxed("rich-inline-mixed", "selection", mixed, 24,
                                           probe("rich-inline-selection-probe", 98, 0)))
                              .child(boxed("rich-inline-objects", "inline objects", objects, 48))))
        .child(div().id("rich-inline-margin").w(px(40)).h(px(40)));
  }
};

// A table refinement that scrolls wide tables sideways.
uifw::StyleRefinement scrolling_tables() {
  uifw::StyleRefinement r;
  // Sets the horizontal overflow and leaves the other fields of the refinement unset, so the table
  // keeps the rest of its look.
  r.overflow.x = Overflow::Scroll;
  return r;
}

// Builds a text view in three steps: a style from the base theme's colours, a state holding the
// text, and a host entity that shows the state. With html true the text is read as HTML, otherwise
// as markdown; extensions and table may be left out.
Entity<TextViewHost> rich_host(App& cx, std::string text, bool html,
                               std::shared_ptr<const MarkdownExtensions> extensions = nullptr,
                               std::optional<uifw::StyleRefinement> table = std::nullopt) {
  const auto& base = plume_base::theme::Theme::global(cx);
  auto look =
      plume_base::text::style::TextViewStyle::from_colors(base.tokens.colors, base.mode == 1);
  // The refinement has to go in before the style is moved into a shared const object below, after
  // which it can no longer be changed.
  if (table)
    look = std::move(look).with_table(std::move(*table));
  auto style = std::make_shared<const plume_base::text::style::TextViewStyle>(std::move(look));
  // The lambda captures by reference and moves the text out, so it may run just once and only
  // during this call; text must not be read afterwards.
  auto state = cx.new_entity<TextViewState>(
      [&](Context<TextViewState>& scx) { return TextViewState(html, std::move(text), scx); });
  state.update(cx, [&](TextViewState& s, Context<TextViewState>& scx) {
    // Without this the script's drag over the mixed line would leave no selection to show.
    s.selectable = true;
    s.set_style(style);
    if (extensions)
      s.set_markdown_extensions(extensions, scx);
  });
  return cx.new_entity<TextViewHost>([&](Context<TextViewHost>&) { return TextViewHost(state); });
}

} // namespace

// The build function creates the views, and the script then works on the drawn window, finding its
// targets by the ids that render gives the boxes.
Page kit_rich_inline() {
  return Page{
      .name = "rich-inline",
      .description = "rich text runs: every mark, a highlighted link, a mixed-script selection",
      .size = {px(860), px(340)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        return cx.new_entity<RichInlinePage>([&](Context<RichInlinePage>& pcx) {
          // The words come from the messages in the page's language, so their widths vary;
          // positions measured from the left edge should not depend on them.
          const std::string retry(m.cards.retry);
          const std::string update(m.cards.update_and_restart);
          // The views follow the order of the fields, all of one type, so a swap would compile and
          // show text under the wrong label. The link's text starts with a full block character,
          // which gives its probe an even patch of the link colour in any language.
          return RichInlinePage{
              rich_host(pcx,
                        "**" + retry + "** *" + update + "* ~~" + retry + "~~ `git fetch --all` [" +
                            update + "](https://example.org/update)\n",
                        false),
              rich_host(pcx,
                        "<p>" + retry + " <mark>" + update + "</mark> <b>" + retry + "</b></p>",
                        true),
              rich_host(pcx, "[\u2588 " + update + "](https://example.org/) " + retry + "\n",
                        false),
              rich_host(pcx, "Kelmo は worktree と agent を 1 つの window にまとめる\n", false),
              rich_host(pcx, retry + " `@ana` " + update + " `@@build-bot`\n", false,
                        mention_extensions()),
          };
        });
      },
      .script =
          [](TestWindow& window) {
            // Drag over the mixed line from near its start to past its middle, then rest the
            // pointer on the link.
            const auto centre = [&](const char* id) {
              // The bounds are dereferenced unchecked, so the id must belong to an element that
              // has already been drawn.
              return window.update(
                  [&](Window& w, App&) { return w.element_bounds_by_id(id)->center(); });
            };
            const auto mixed = centre("rich-inline-mixed");
            // The box's centre is 180 px from its left edge, so taking away 180 - 30 starts the
            // drag 30 px into the box; the end, 40 px past the centre, is at 220.
            const Point<Pixels> from{mixed.x - px(kRichBoxWidth / 2 - 30), mixed.y};
            const Point<Pixels> to{mixed.x + px(40), mixed.y};
            window.simulate_mouse_move(from);
            window.simulate_mouse_down(from);
            // The move names the held left button, which makes it a drag; the release that follows
            // ends the selection before the pointer goes on to the link.
            window.simulate_mouse_move(to, MouseButton::Left);
            window.simulate_mouse_up(to);
            const auto link = centre("rich-inline-link");
            // Ends 12 px into the link's box. The pointer moves there without a press, so the link
            // is hovered and not opened.
            window.simulate_mouse_move({link.x - px(kRichBoxWidth / 2 - 12), link.y});
          },
      // The selection's colour is translucent: the program's tests check it over the page.
      .probes = {{"rich-inline-margin", "background"},
                 {"rich-inline-link-probe", "primary.background"}},
  };
}

namespace {

// A 30 x 20 red PNG.
constexpr const char* kRedPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAB4AAAAUCAIAAAAVyRqTAAAAH0lEQVR4nGO4o6FBI8QwavSo"
    "0aNGjxo9avSo0UPRaACjR78/R9/F8gAAAABJRU5ErkJggg==";

// Shows five views like the page above, but lets the mixed and heading paragraphs grow to their
// own height, while the chip and the tables get fixed boxes for the probes and the wheel.
struct RichParagraphsPage {
  Entity<TextViewHost> mixed;
  Entity<TextViewHost> heading;
  Entity<TextViewHost> chip;
  Entity<TextViewHost> plain_table;
  Entity<TextViewHost> wide_table;

  AnyElement render(Window&, Context<RichParagraphsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const auto column = [] { return div().flex_col().gap(px(12)); };
    // The chip probe's centre is 48 px along the line, in the run of spaces between the two
    // letters, so it meets the chip's fill and no glyph. The header probe's centre is at (5, 3),
    // close to the corner of the table's first cell.
    return surface(theme, "rich-paragraphs-page")
        .child(heading_of(theme))
        .child(div()
                   .flex()
                   .gap(px(32))
                   .pt(px(16))
                   .pl(px(24))
                   .child(column()
                              .child(caption(theme, "text, a reference link, wrapping code, an "
                                                    "image, an object"))
                              .child(div().id("rich-paragraphs-mixed").w(px(360)).child(mixed))
                              .child(caption(theme, "heading size"))
                              .child(div()
                                         .id("rich-paragraphs-heading")
                                         .w(px(360))
                                         .text_size(rems(1.5f))
                                         .font_weight(FontWeight::semibold())
                                         .child(heading))
                              .child(caption(theme, "a code chip"))
                              .child(div()
                                         .id("rich-paragraphs-chip")
                                         .relative()
                                         .w(px(360))
                                         .h(px(24))
                                         .child(chip)
                                         .child(probe("rich-paragraphs-chip-probe", 46, 8))))
                   .child(column()
                              .child(caption(theme, "a plain table"))
                              .child(div()
                                         .id("rich-paragraphs-plain-table")
                                         .relative()
                                         .w(px(380))
                                         .h(px(120))
                                         .child(plain_table)
                                         .child(probe("rich-paragraphs-head-probe", 3, 1)))))
        .child(
            div()
                .flex_col()
                .gap(px(12))
                .pt(px(16))
                .pl(px(24))
                .child(caption(theme, "eight columns at 600 px, scrolled sideways"))
                .child(
                    div().id("rich-paragraphs-wide-table").w(px(600)).h(px(120)).child(wide_table)))
        .child(div().id("rich-paragraphs-margin").w(px(40)).h(px(40)));
  }
  // The field named heading hides the namespace's function of that name inside this struct, so the
  // call has to be qualified with page.
  static Div heading_of(const Theme& theme) {
    return page::heading(theme, "Rich text paragraphs", "flows of text, code, images and tables");
  }
};

// A markdown table: a header row and body rows of cells.
std::string markdown_table(const std::vector<std::vector<std::string>>& rows,
                           const std::string& alignment) {
  // Cells are joined as they are: {"1", "a"} becomes "| 1 | a |". A pipe or a line break inside a
  // cell would therefore break the table, and no rows at all give an empty string.
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    out += "|";
    for (const auto& cell : rows[r])
      out += " " + cell + " |";
    out += "\n";
    // Markdown takes lines of pipes for a table when a delimiter row follows the header, so the
    // alignment goes in after row 0. It needs as many columns as the header.
    if (r == 0)
      out += alignment + "\n";
  }
  return out;
}

} // namespace

Page kit_rich_paragraphs() {
  return Page{
      .name = "rich-paragraphs",
      .description = "rich text paragraphs and tables: marks, a reference link, wrapping code, an "
                     "image, an inline object, a heading size, a plain and a scrolling table",
      .size = {px(860), px(620)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        return cx.new_entity<RichParagraphsPage>([&](Context<RichParagraphsPage>& pcx) {
          const std::string retry(m.cards.retry);
          const std::string update(m.cards.update_and_restart);
          const std::string history(m.common.history), compare(m.common.compare),
              inbox(m.common.inbox), workbench(m.common.workbench), cancel(m.common.cancel),
              just_now(m.common.just_now), got_it(m.cards.got_it);
          // The alignment row leaves the first column at the default, centres the second and sets
          // the third to the right.
          const std::string plain = markdown_table({{"", history, compare},
                                                    {"1", "**" + retry + "**", "`main`"},
                                                    {"2", inbox, just_now}},
                                                   "|---|:-:|--:|");
          const std::string wide = markdown_table(
              {{workbench, history, compare, inbox, retry, cancel, just_now, got_it},
               {update, "`git log --oneline`", update, retry, update, inbox, update, history},
               {"1", "2", "3", "4", "5", "6", "7", "8"}},
              "|---|---|---|---|---|---|---|---|");
          // The order is again that of the fields. The reference link works because its definition
          // stands in a block of its own after the blank line. The wide table passes nullptr for
          // the extensions to reach the table argument, and is the one view here that scrolls.
          return RichParagraphsPage{
              rich_host(pcx,
                        "**" + retry + "** *" + update + "* ~~" + retry + "~~ [" + update +
                            "][notes] `git log --graph --decorate --oneline --all` ![dot](" +
                            kRedPng + ") " + retry +
                            " `@ana`\n\n[notes]: https://example.org/notes\n",
                        false, mention_extensions()),
              rich_host(pcx, update + " `v2.1` " + retry + "\n", false),
              rich_host(pcx, "`x            x` " + retry + "\n", false),
              rich_host(pcx, plain, false),
              rich_host(pcx, wide, false, nullptr, scrolling_tables()),
          };
        });
      },
      .script =
          [](TestWindow& window) {
            // A sideways wheel turn over the wide table.
            const auto table = window.update([](Window& w, App&) {
              // Needs the table's box to have been drawn, since the bounds are used without a
              // check.
              return w.element_bounds_by_id("rich-paragraphs-wide-table")->center();
            });
            // The wheel event is sent at the centre of the box so that it lands on the table; 120
            // px sideways and none down moves the columns and leaves the rows in place.
            window.simulate_scroll_wheel(table, ScrollDelta::of_pixels({px(-120), px(0)}));
          },
      .probes = {{"rich-paragraphs-margin", "background"},
                 {"rich-paragraphs-chip-probe", "accent.background"},
                 {"rich-paragraphs-head-probe", "accent.background"}},
  };
}

} // namespace kelmo_gallery::page
