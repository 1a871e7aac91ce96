// "buttons": every colour variant in each size, the outline form, the states (hovered by the
// script, pressed, selected, disabled, loading), icon-only buttons, compact ones and dropdown
// carets, with labels from the message tables. "buttons-stress": 200 mixed buttons filling the
// window, the load of a busy view.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/icon.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <array>
#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::button::button::CustomButtonColors;
using plume_component::icon::IconName;
using plume_component::theme::Theme;
using KitSize = plume_component::sizing::Size;
using Kind = ButtonVariant::Kind;

// Pairs a button kind with the English caption drawn above its column.
struct Variant {
  Kind kind;
  const char* name;
};
// The order here sets the column order of the grid and the cycle of the stress page. Labels and
// the "hovered" ids go by the numeric value of the kind instead, so moving an entry moves a column
// without changing its label.
constexpr std::array<Variant, 11> kVariants = {{
    {Kind::Default, "Default"},
    {Kind::Primary, "Primary"},
    {Kind::Secondary, "Secondary"},
    {Kind::Danger, "Danger"},
    {Kind::Info, "Info"},
    {Kind::Success, "Success"},
    {Kind::Warning, "Warning"},
    {Kind::Ghost, "Ghost"},
    {Kind::Link, "Link"},
    {Kind::Text, "Text"},
    {Kind::Custom, "Custom"},
}};

ButtonVariant variant_of(Kind kind, const Theme& theme) {
  if (kind != Kind::Custom)
    return ButtonVariant::of(kind);
  const Hsla violet = theme.colors.base_magenta;
  return ButtonVariant::custom_colors(CustomButtonColors{
      .color = violet,
      .foreground = theme.colors.foreground,
      .hover = violet.opacity(0.35f),
      .active = violet.opacity(0.5f),
      .shadow = true,
  });
}

// One label per variant, from the message tables.
std::array<std::string, 11> labels(const kelmo::i18n::Messages& m) {
  // The position is the numeric value of a Kind: `button` in ButtonsPage reads
  // `text[static_cast<size_t>(kind)]`, so with Primary at 1 it shows `m.ai.push`. Reordering these
  // entries also changes the fixed picks `text[1]` and `text[7]` further down.
  return {std::string(m.file.save),
          std::string(m.ai.push),
          std::string(m.ai.pull),
          std::string(m.ai.delete_worktree),
          std::string(m.find.fetch),
          std::string(m.cards.retry),
          std::string(m.common.cancel),
          std::string(m.ai.open),
          std::string(m.file.open_in_browser),
          std::string(m.common.compare),
          std::string(m.settings.replay)};
}

// A row of ten columns: the caption, then one cell per variant.
Div grid_row(const Theme& theme, std::string title, std::vector<AnyElement> cells) {
  // The caption cell is as wide as each button cell, 96 px, so rows built by separate calls line
  // up as columns. An empty title still takes its cell, which keeps the header names over the
  // right buttons.
  Div row = h_flex().gap(px(8)).child(div().w(px(96)).child(caption(theme, std::move(title))));
  for (AnyElement& cell : cells)
    row.child(div().w(px(96)).flex().child(std::move(cell)));
  return row;
}

// Holds a plain pointer to the message table and doesn't own it, so the table must outlive the
// page.
struct ButtonsPage {
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window&, Context<ButtonsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const auto text = labels(*messages);
    // Starts again at 0 on each render. As the buttons are made in a fixed order, each gets the
    // same id in every frame; the size rows take 0 to 43, the outline row 44 to 54.
    int next_id = 0;
    // Makes the button shared by the size and state rows. A given id is used as it is and leaves
    // `next_id` alone; otherwise the next number is taken. The width limit equals the cell of
    // `grid_row`, so a long translated label can't push into the next column.
    const auto button = [&](Kind kind, std::optional<ElementId> id = std::nullopt) {
      return Button(id ? *id : ElementId("button", next_id++))
          .variant(variant_of(kind, theme))
          .label(text[static_cast<size_t>(kind)])
          .max_w(px(96));
    };

    std::vector<AnyElement> names;
    for (const Variant& v : kVariants)
      names.push_back(caption(theme, v.name));
    Div grid = v_flex().gap(px(10)).child(grid_row(theme, "", std::move(names)));

    // Used twice: for the four grid rows and again for the icon-only buttons.
    const std::array<std::pair<KitSize, const char*>, 4> sizes = {{{KitSize::XSmall, "x-small"},
                                                                   {KitSize::Small, "small"},
                                                                   {KitSize::Medium, "medium"},
                                                                   {KitSize::Large, "large"}}};
    for (auto [size, name] : sizes) {
      std::vector<AnyElement> cells;
      for (const Variant& v : kVariants)
        cells.push_back(button(v.kind).size(size));
      grid.child(grid_row(theme, name, std::move(cells)));
    }
    // A row of the grid that differs from the plain buttons by one change. `apply` takes the
    // button by value and hands it back, so a state can chain several setters or return it
    // untouched.
    struct State {
      const char* name;
      std::function<Button(Button)> apply;
    };
    // "hovered" changes nothing on the button: its look comes from the pointer that the script
    // moves there.
    const std::array<State, 6> states = {{
        {"outline", [](Button b) { return std::move(b).outline(true); }},
        {"hovered", [](Button b) { return b; }},
        {"selected", [](Button b) { return std::move(b).selected(true); }},
        {"disabled", [](Button b) { return std::move(b).disabled(true); }},
        {"outline disabled", [](Button b) { return std::move(b).outline(true).disabled(true); }},
        {"loading", [](Button b) { return std::move(b).loading(true).icon(IconName::Plus); }},
    }};
    for (const State& s : states) {
      std::vector<AnyElement> cells;
      for (const Variant& v : kVariants) {
        // Comparing through string_view compares the characters; two `const char*` would be
        // compared by address.
        const bool hovered = std::string_view(s.name) == "hovered";
        // The hovered row gets ids of its own, numbered by kind, so that the script can find a
        // button without knowing how many were made before it.
        cells.push_back(s.apply(button(
            v.kind, hovered ? std::optional(ElementId("hovered", static_cast<uint64_t>(v.kind)))
                            : std::nullopt)));
      }
      grid.child(grid_row(theme, s.name, std::move(cells)));
    }

    Div icons = h_flex().gap(px(8));
    for (auto [size, name] : sizes)
      icons.child(Button(ElementId("icon-only", next_id++)).icon(IconName::Settings).size(size));
    icons.child(Button("icon-ghost").variant(Kind::Ghost).icon(IconName::Search));
    icons.child(Button("icon-outline").outline(true).icon(IconName::Copy));
    // `text[7]` is `m.ai.open`, the label that Ghost has in the grid.
    icons.child(Button("icon-compact").compact(true).icon(IconName::Plus).label(text[7]));
    icons.child(
        Button("icon-toggled").variant(Kind::Ghost).toggled(true).icon(IconName::PanelLeft));

    // Covers a caret beside a label, a caret with no label, one on a large coloured button with no
    // set width, and one whose text is too long for its 140 px.
    Div carets = h_flex()
                     .gap(px(8))
                     .child(Button("caret-label")
                                .w(px(160))
                                .label(std::string(messages->common.history))
                                .dropdown_caret(true))
                     .child(Button("caret-alone").w(px(48)).dropdown_caret(true))
                     .child(Button("caret-primary")
                                .variant(Kind::Primary)
                                .size(KitSize::Large)
                                .label(text[1])
                                .dropdown_caret(true))
                     .child(Button("caret-long")
                                .w(px(140))
                                .label("リモートブランチを取得してから作業ツリーを切り替えます")
                                .dropdown_caret(true));

    // The id "buttons-page" is the one that the probe in `kit_buttons` names; change both
    // together.
    return surface(theme, "buttons-page")
        .child(heading(theme, "Buttons",
                       "eleven variants in four sizes, outline, states, icons and carets"))
        .child(std::move(grid))
        .child(caption(theme, "Icon only, ghost, outline, compact, toggled"))
        .child(std::move(icons))
        .child(caption(theme, "Dropdown carets, and a long label cut short"))
        .child(std::move(carets));
  }
};

// Like ButtonsPage, it only borrows the message table, which must outlive it.
struct StressPage {
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window&, Context<StressPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const auto text = labels(*messages);
    constexpr std::array<KitSize, 4> sizes = {KitSize::XSmall, KitSize::Small, KitSize::Medium,
                                              KitSize::Large};
    constexpr std::array<IconName, 5> icons = {IconName::Plus, IconName::Copy, IconName::Search,
                                               IconName::Settings, IconName::RefreshCw};
    Div wrap = div().flex().flex_row().flex_wrap().gap(px(6)).content_start();
    for (int i = 0; i < 200; ++i) {
      // The variant changes with each button and repeats after eleven.
      const Kind kind = kVariants[static_cast<size_t>(i) % kVariants.size()].kind;
      // The size holds for a run of eleven buttons, so 44 buttons cover every variant in every
      // size. The label steps by 7, which shares no factor with 11, so eleven neighbours show
      // eleven different labels. Button 6 is an x-small Warning with label 42 % 11 = 9.
      Button b = Button(ElementId("stress", static_cast<uint64_t>(i)))
                     .variant(variant_of(kind, theme))
                     .size(sizes[static_cast<size_t>(i / 11) % sizes.size()])
                     .label(text[static_cast<size_t>(i * 7) % text.size()]);
      // The divisors of this and the next four tests are different primes, so the extras fall in
      // shifting combinations instead of fixed groups. Button 6 passes the tests for icon, outline
      // and disabled at once.
      if (i % 3 == 0)
        b.icon(icons[static_cast<size_t>(i) % icons.size()]);
      if (i % 5 == 1)
        b.outline(true);
      if (i % 13 == 4)
        b.dropdown_caret(true);
      if (i % 17 == 6)
        b.disabled(true);
      if (i % 19 == 8)
        b.selected(true);
      wrap.child(std::move(b));
    }
    // The empty div takes the height left under the buttons and gives the probe a spot with
    // nothing but background. If the buttons filled the page, it would have no area to sample.
    return surface(theme, "buttons-stress-page")
        .child(heading(theme, "Buttons, 200", "mixed variants, sizes, icons and states"))
        .child(std::move(wrap))
        .child(div().id("buttons-stress-rest").flex_1());
  }
};

} // namespace

Page kit_buttons() {
  return Page{
      .name = "buttons",
      .description = "button variants, sizes, outline, states, icons and carets",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        // The page keeps the address of `messages`, not a copy.
        return cx.new_entity<ButtonsPage>(ButtonsPage{&messages});
      },
      // The pointer rests on the Primary button of the "hovered" row.
      .script =
          [](TestWindow& window) {
            // The number 1 is the value of Kind::Primary, as set by the ids of the "hovered" row.
            // If no bounds are found the pointer stays where it is, and that row then looks like
            // the plain buttons.
            std::optional<Bounds<Pixels>> b = window.update(
                [](Window& w, App&) { return w.element_bounds_by_id(ElementId("hovered", 1)); });
            if (b)
              window.simulate_mouse_move(b->center());
          },
      .probes = {{"buttons-page", "background"}},
  };
}

Page kit_buttons_stress() {
  return Page{
      .name = "buttons-stress",
      .description = "200 mixed buttons",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        // Passes on the address of the table, as in `kit_buttons`.
        return cx.new_entity<StressPage>(StressPage{&messages});
      },
      .script = {},
      // The empty rest of the page below the buttons.
      .probes = {{"buttons-stress-rest", "background"}},
  };
}

} // namespace kelmo_gallery::page
