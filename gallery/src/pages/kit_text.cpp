// "text": key-binding badges (framed, outlined, bare), labels with a secondary part, highlighted
// matches (also across "İ", which lower-cases to more bytes) and a masked one, solid, dashed and
// captioned separators, and rows whose close icon shows only while the row is hovered. The
// script rests the pointer on the second row.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/styled.h"
#include "plume_component/icon.h"
#include "plume_component/kbd.h"
#include "plume_component/label.h"
#include "plume_component/separator.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <array>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::icon::Icon;
using plume_component::icon::IconName;
using plume_component::kbd::Kbd;
using plume_component::label::HighlightsMatch;
using plume_component::label::Label;
using plume_component::separator::Separator;
using KitSize = plume_component::sizing::Size;
using plume_component::theme::Theme;

// The first character of `text`.
std::string first_char(std::string_view text) {
  // Empty text keeps n at 0 and gives an empty string; otherwise the first byte is always taken.
  std::size_t n = text.empty() ? 0 : 1;
  // UTF-8 continuation bytes have the form 10xxxxxx, which the mask tests for. For "検索" n goes
  // from 1 to 3 and stops at the lead byte of the second character; for "History" it stays at 1.
  // The size check comes first, so the loop ends at the end of a one-character text.
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
    ++n;
  // The cut falls between code points, so the result is valid UTF-8 if the input is. A combining
  // mark after the first code point is left out.
  return std::string(text.substr(0, n));
}

// The keystroke must be one that Keystroke::parse accepts, because the result is dereferenced
// directly. Each call makes a new badge, which the caller can restyle without touching the others.
Kbd badge(const char* keystroke) {
  return Kbd(*Keystroke::parse(keystroke));
}

// Holds just the language table; hover state is left to the elements, so render needs no flag for
// the row under the pointer.
struct TextPage {
  // Not owned, and it must outlive the page.
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window&, Context<TextPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;

    // Mixes combinations with single named keys. The array size has to match the list: a missing
    // entry would be a null pointer passed to badge.
    const std::array<const char*, 6> keys = {"cmd-shift-p", "ctrl-alt-delete", "secondary-enter",
                                             "escape",      "pagedown",        "f5"};
    // The unframed badges get twice the gap, since they have no border to set neighbours apart.
    Div framed = h_flex().gap(px(8)), outlined = h_flex().gap(px(8)), bare = h_flex().gap(px(16));
    // Each keystroke goes into all three rows in the same order, so the styles can be compared
    // position by position.
    for (const char* k : keys) {
      framed.child(badge(k));
      outlined.child(badge(k).outline(true));
      bare.child(badge(k).framed(false));
    }

    // The needles for history and compare are cut from the labels themselves, so there is
    // something to highlight in any language. In the Turkish label, "İ" takes two bytes but three
    // once lower-cased, so "istasyon" begins at byte 13 of the label and at byte 14 of the
    // lower-cased text; highlight offsets have to refer to the former.
    Div labels = v_flex()
                     .gap(px(6))
                     .child(Label(std::string(m.common.workbench))
                                .secondary(std::string(m.common.current_worktree)))
                     .child(Label(std::string(m.common.history))
                                .highlights(HighlightsMatch::full(first_char(m.common.history))))
                     .child(Label(std::string(m.common.compare))
                                .highlights(HighlightsMatch::prefix(first_char(m.common.compare))))
                     .child(Label("İstanbul · istasyon").highlights(HighlightsMatch::full("ist")))
                     .child(Label("hunter2").secondary("token").masked(true));

    // Plain separators get a 9 px box across their direction, which leaves room around the line.
    // The vertical ones use h_full and therefore need the 48 px height of their row; without it
    // they would have no definite height to fill.
    Div separators =
        v_flex()
            .gap(px(10))
            .w(px(360))
            .child(Separator::horizontal().w_full().h(px(9)))
            .child(Separator::horizontal().dashed(true).w_full().h(px(9)))
            .child(Separator::horizontal().w_full().label(std::string(m.common.inbox)))
            .child(
                h_flex()
                    .h(px(48))
                    .gap(px(24))
                    .child(Separator::vertical().h_full().w(px(9)))
                    .child(Separator::vertical().dashed(true).h_full().w(px(9)))
                    .child(Separator::vertical().color(theme.colors.base_blue).h_full().w(px(9))));

    // The order matters to the script, which hovers index 1, the history row. The views point into
    // the message table and are copied into the labels below.
    const std::array<std::string_view, 4> row_texts = {m.common.workbench, m.common.history,
                                                       m.common.compare, m.common.inbox};
    Div rows =
        v_flex().w(px(360)).border_1().border_color(theme.colors.border).rounded(px(theme.radius));
    for (std::size_t i = 0; i < row_texts.size(); ++i) {
      // The group name here and the one passed to reveal_on_group_hover must be the same string,
      // or the close icon would not react to its row. The id carries the index, so the rows stay
      // distinct although they share that name. The flexible label takes the spare width and
      // pushes the close icon to the right edge.
      rows.child(
          h_flex()
              .id(ElementId("row", i))
              .group("row")
              .h(px(32))
              .px(px(10))
              .gap(px(8))
              .hover([&](StyleBuilder s) { return s.bg(theme.colors.list_hover_background); })
              .child(Icon::build(IconName::File).text_color(theme.colors.muted_foreground))
              .child(div().flex_1().child(Label(std::string(row_texts[i]))))
              .child(plume_base::styled::reveal_on_group_hover(
                  div()
                      .id(ElementId("row-close", i))
                      .child(Icon::build(IconName::Close).with_size(KitSize::Small)),
                  "row")));
    }

    // Puts a caption above a body. The body is taken by value, so each finished block is moved in
    // and used once.
    auto section = [&](std::string title, Div body) {
      return v_flex().gap(px(8)).child(caption(theme, std::move(title))).child(std::move(body));
    };
    // The three badge rows are stacked under one caption, while labels and separators stand side
    // by side, aligned at the top because their heights differ.
    return surface(theme, "text-page")
        .child(heading(theme, "Text",
                       "key badges, labels with highlights and masking, separators, and rows "
                       "revealing their close icon"))
        .child(section("Key-binding badges", v_flex()
                                                 .gap(px(8))
                                                 .child(std::move(framed))
                                                 .child(std::move(outlined))
                                                 .child(std::move(bare))))
        .child(h_flex()
                   .items_start()
                   .gap(px(48))
                   .child(section("Labels", std::move(labels)))
                   .child(section("Separators", std::move(separators))))
        .child(section("Rows", std::move(rows)));
  }
};

} // namespace

Page kit_text() {
  return Page{
      .name = "text",
      .description = "key badges, labels, separators, and a row revealing its close icon",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        // Keeps the address of the messages; nothing is copied.
        return cx.new_entity<TextPage>(TextPage{&messages});
      },
      // The pointer rests on the second row: its close icon shows, the others' stay hidden.
      .script =
          [](TestWindow& window) {
            // Ids count from 0, so 1 is the second row. The bounds are read inside update, and the
            // pointer is moved only after that call has returned.
            std::optional<Bounds<Pixels>> row = window.update(
                [](Window& w, App&) { return w.element_bounds_by_id(ElementId("row", 1)); });
            // If the row is not found the pointer stays where it was and no close icon is
            // revealed.
            if (row)
              window.simulate_mouse_move(row->center());
          },
      .probes = {{"text-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
