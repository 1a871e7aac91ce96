// "app-status-icons": the agent-status icon of every state in a worktree row's padded form and
// the animated icons beside their names, at clock 0; "app-status-icons-80ms" one step of the
// shared clock later (the loader turned by 30 degrees, the bell brighter). A variant with 200
// animated icons is the frame benchmark's.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <chrono>
#include <optional>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::views::common::agent_status_icon;
using kelmo::views::common::animated_icon;
using kelmo_core::agent::AgentPhase;
using plume_component::theme::Theme;

// One line of the upper list: the state handed to agent_status_icon and the text drawn after
// whatever icon comes back.
struct Row {
  // Empty in the "terminal only" row; it is passed on as it stands, so the case without a phase is
  // drawn too.
  std::optional<AgentPhase> phase;
  const char* label;
};

// The order here is the order on the page and also fixes the element ids: render counts the rows
// from 0, so "idle" gets ("wt-agent", 1). The list is kept by hand, so a new AgentPhase needs a
// row of its own to appear.
constexpr Row kRows[] = {
    {std::nullopt, "terminal only"},  {AgentPhase::Idle, "idle"},
    {AgentPhase::Working, "working"}, {AgentPhase::Tool, "tool"},
    {AgentPhase::Waiting, "waiting"}, {AgentPhase::Error, "error"},
};

// One view serves the three pages below. Both layouts end in a surface of the same name, which
// lets status_icons_page use one probe for either.
struct StatusIconsPage {
  size_t animated = 0; // a grid of this many animated icons instead of the rows

  AnyElement render(Window&, Context<StatusIconsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    if (animated > 0) {
      Div grid = div().flex().flex_row().flex_wrap().gap(px(8)).p(px(16));
      // Even positions get the loader in the ai colour and odd ones the bell in the danger colour,
      // so 200 icons are 100 of each. The index is part of the id because the name "anim" is
      // shared by the whole grid.
      for (size_t i = 0; i < animated; ++i)
        grid.child(
            animated_icon(ElementId("anim", i), i % 2 ? "bell-ring" : "loader-circle",
                          i % 2 ? kelmo::views::tokens::danger() : kelmo::views::tokens::ai()));
      return surface(theme, "app-status-icons-page").child(std::move(grid));
    }
    Div rows = div().flex().flex_col().gap(px(6)).w(px(320));
    uint64_t i = 0;
    for (const Row& row : kRows) {
      Div line =
          div().flex().flex_row().items_center().gap(px(10)).px(px(10)).h(px(30)).rounded(px(6)).bg(
              theme.colors.secondary_background);
      // The id is counted up inside the condition, so a row without an icon still uses its number
      // and the ids stay tied to the position. Such a line holds just its label.
      if (auto icon = agent_status_icon(ElementId("wt-agent", i++), row.phase, true,
                                        theme.colors.muted_foreground, true))
        line.child(std::move(*icon));
      rows.child(std::move(line).child(text(row.label)));
    }
    Div animated_row = div().flex().flex_row().items_center().gap(px(16));
    uint64_t k = 0;
    for (const char* name : {"loader-circle", "bell-ring", "git-branch"})
      animated_row.child(
          div()
              .flex()
              .flex_row()
              .items_center()
              .gap(px(6))
              .child(animated_icon(ElementId("animated", k++), name, theme.colors.foreground))
              .child(div()
                         .text_size(px(12))
                         .text_color(theme.colors.muted_foreground)
                         .child(text(name))));
    return surface(theme, "app-status-icons-page")
        .child(
            heading(theme, "Agent status",
                    "each state of an agent session, and the icons that move on the 80 ms clock"))
        .child(caption(theme, "Worktree rows"))
        .child(std::move(rows))
        .child(caption(theme, "Animated icons"))
        .child(std::move(animated_row));
  }
};

// The view does nothing about time itself: clock goes into script_wait, and as the script is
// empty, the wait alone sets the moment shown.
Page status_icons_page(std::string name, std::string description, size_t animated,
                       std::chrono::milliseconds clock) {
  return Page{
      .name = std::move(name),
      .description = std::move(description),
      .build = [animated](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // The count is captured by value because build runs after status_icons_page has returned,
        // when a reference to its parameter would dangle.
        return cx.new_entity<StatusIconsPage>(StatusIconsPage{animated});
      },
      .script = {},
      .probes = {{"app-status-icons-page", "background"}},
      .script_wait = clock,
  };
}

} // namespace

Page app_status_icons() {
  return status_icons_page("app-status-icons",
                           "agent-status icons of every state and the animated icons, at clock 0",
                           0, std::chrono::milliseconds(0));
}

// The count is 0 as in app_status_icons, so the content is the same and the wait is what sets the
// two pictures apart.
Page app_status_icons_80ms() {
  return status_icons_page("app-status-icons-80ms",
                           "the agent-status icons one step (80 ms) of the shared clock later", 0,
                           std::chrono::milliseconds(80));
}

// A count above 0 makes render return the grid early, without the headings and rows.
Page app_status_icons_200() {
  return status_icons_page("app-status-icons-200", "200 animated icons", 200,
                           std::chrono::milliseconds(0));
}

} // namespace kelmo_gallery::page
