// "switches-progress": switches in every size, on and off, disabled, with the label on either
// side and a custom colour; progress circles at 0, 40 and 100 % and loading, in four sizes;
// spinners; skeleton rows, plain and lighter. Labels from the message tables.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/styled.h"
#include "plume_component/icon.h"
#include "plume_component/progress/progress_circle.h"
#include "plume_component/skeleton.h"
#include "plume_component/spinner.h"
#include "plume_component/switch.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <array>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::progress::progress_circle::ProgressCircle;
using plume_component::skeleton::Skeleton;
using plume_component::spinner::Spinner;
using plume_component::switch_::Switch;
using plume_component::theme::Theme;
using KitSize = plume_component::sizing::Size;

// Both the switch rows and the circle rows loop over this table, so an entry added here adds a row
// to each. The string is the row's caption.
constexpr std::array<std::pair<KitSize, const char*>, 4> kSizes = {{{KitSize::XSmall, "x-small"},
                                                                    {KitSize::Small, "small"},
                                                                    {KitSize::Medium, "medium"},
                                                                    {KitSize::Large, "large"}}};

// Keeps no control state of its own: checked, disabled and progress values are written out in
// render, so each frame shows the same set.
struct SwitchesProgressPage {
  // Borrowed from the caller of build; the table must outlive the page.
  const kelmo::i18n::Messages* messages;

  AnyElement render(Window&, Context<SwitchesProgressPage>& cx) {
    const Theme& theme = Theme::global(cx);
    const kelmo::i18n::Messages& m = *messages;
    // One counter numbers switches and circles alike. It starts from 0 in each render, so a
    // control gets the same id every frame as long as the order stays the same. Four switches in
    // each of four sizes take 0 to 15, then five circles per size take 16 to 35.
    int id = 0;

    Div switches = v_flex().gap(px(12));
    for (auto [size, name] : kSizes) {
      // The fixed 72 px caption column makes the controls start at the same x in every row,
      // whatever the length of the size name.
      Div row = h_flex().gap(px(24)).child(div().w(px(72)).child(caption(theme, name)));
      // Neither checked nor disabled is set, so this one shows the default state. The next three
      // cover on, disabled while off, and disabled while on.
      row.child(Switch(ElementId("switch", id++)).size(size).label(std::string(m.settings.on)));
      row.child(Switch(ElementId("switch", id++))
                    .size(size)
                    .checked(true)
                    .label(std::string(m.settings.allow_notifications)));
      row.child(Switch(ElementId("switch", id++))
                    .size(size)
                    .disabled(true)
                    .label(std::string(m.settings.privacy)));
      row.child(Switch(ElementId("switch", id++))
                    .size(size)
                    .checked(true)
                    .disabled(true)
                    .label(std::string(m.settings.updates)));
      switches.child(std::move(row));
    }
    // These have fixed string ids and leave the counter alone. The first puts its label in front
    // of the switch, the second replaces the colour of the checked state, and the third has no
    // visible label, so its name is given for accessibility only.
    switches.child(
        h_flex()
            .gap(px(24))
            .child(div().w(px(72)).child(caption(theme, "variants")))
            .child(Switch("switch-before")
                       .checked(true)
                       .label_after(false)
                       .label(std::string(m.settings.confirm_before_closing_ai_session)))
            .child(Switch("switch-colour")
                       .checked(true)
                       .checked_color(theme.colors.base_green)
                       .label(std::string(m.settings.anonymous_usage_statistics)))
            .child(Switch("switch-bare").accessibility_label(std::string(m.settings.on))));

    // Continues with the counter where the switches left it: the x-small row gets circles 16 to
    // 20.
    Div circles = v_flex().gap(px(12));
    for (auto [size, name] : kSizes) {
      Div row = h_flex().gap(px(24)).child(div().w(px(72)).child(caption(theme, name)));
      // The two ends of the range and a value between them; the values are percentages, not
      // fractions of 1.
      for (float value : {0.0f, 40.0f, 100.0f})
        row.child(ProgressCircle(ElementId("circle", id++)).size(size).value(value));
      // Loading circles are given no value, as there is no known progress to show.
      row.child(ProgressCircle(ElementId("circle", id++)).size(size).loading(true));
      // Pairs a partial value with a colour of its own, so the override can be told apart from the
      // theme's colour in the circles before it.
      row.child(ProgressCircle(ElementId("circle", id++))
                    .size(size)
                    .value(65)
                    .color(theme.colors.base_magenta));
      // Spinners take no id, so they do not advance the counter. The first keeps the default icon
      // and colour, the second sets both.
      row.child(Spinner().size(size));
      row.child(Spinner()
                    .size(size)
                    .icon(plume_component::icon::Icon::build(
                        plume_component::icon::IconName::LoaderCircle))
                    .color(theme.colors.base_blue));
      circles.child(std::move(row));
    }
    circles.child(h_flex()
                      .gap(px(24))
                      .child(div().w(px(72)).child(caption(theme, "48 px")))
                      .child(ProgressCircle("circle-48").size(KitSize::px(64)).value(40)));

    // The fixed width bounds the skeleton bars, which have no text to give them a size.
    Div skeletons = v_flex().gap(px(8)).w(px(420));
    for (int i = 0; i < 3; ++i) {
      // A round 32 px placeholder beside two bars. After it and the 12 px gap, at most 376 of the
      // 420 px remain for the flexible column; the first bar takes 220 of them, and the lighter
      // one sets no width of its own.
      skeletons.child(h_flex()
                          .gap(px(12))
                          .child(Skeleton().size(px(32)).rounded_full())
                          .child(v_flex()
                                     .flex_1()
                                     .gap(px(6))
                                     .child(Skeleton().w(px(220)).h(px(12)).rounded(px(4)))
                                     .child(Skeleton().lighter(true).h(px(12)).rounded(px(4)))));
    }

    // Takes the body by value, so the finished columns are moved in and must not be used
    // afterwards.
    const auto section = [&](std::string title, Div body) {
      return v_flex().gap(px(8)).child(caption(theme, std::move(title))).child(std::move(body));
    };
    // The probe in kit_switches_progress names this surface's id, so the two strings have to
    // match.
    return surface(theme, "switches-progress-page")
        .child(heading(theme, "Switches and progress",
                       "switches in every size and state, progress circles, spinners, skeletons"))
        .child(section("Switches", std::move(switches)))
        .child(section("Progress circles (0, 40, 100 %, loading, coloured) and spinners",
                       std::move(circles)))
        .child(section("Skeleton rows", std::move(skeletons)));
  }
};

} // namespace

Page kit_switches_progress() {
  // The script is empty because render already sets every state on show; no pointer or keyboard
  // input is needed.
  return Page{
      .name = "switches-progress",
      .description = "switches, progress circles, spinners and skeleton rows",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        return cx.new_entity<SwitchesProgressPage>(SwitchesProgressPage{&messages});
      },
      .script = {},
      .probes = {{"switches-progress-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
