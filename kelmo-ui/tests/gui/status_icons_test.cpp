// Agent-status icons, the shared animation clock and its tick, merge-request badges with their
// hover card, and placeholder rows, as a user meets them in a kit window.
#include <gtest/gtest.h>

#include "gui/kit_scene.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/mr.h"
#include "kelmo_test/fixture.h"
#include "uifw/elements/div.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace {

using namespace std::chrono_literals;
using kelmo::views::common::agent_status_icon;
using kelmo::views::common::animated_icon;
using kelmo::views::common::mr_badge;
using kelmo::views::common::skeleton_list;
using kelmo_core::agent::AgentPhase;
using kelmo_core::mr::MrInfo;
using kelmo_core::mr::MrState;
using uifw::ElementId;
using uifw::px;

// Fills the window and puts the element in the middle, with space around it for the pointer and
// the tooltip. An empty optional leaves an empty box, so the scene then draws no icon.
uifw::AnyElement centred(std::optional<uifw::AnyElement> element) {
  uifw::Div box = uifw::div().size_full().flex().items_center().justify_center();
  if (element)
    box.child(std::move(*element));
  return box;
}

// Stands for the caller's terminal colour. It must come through unchanged when there is no agent
// phase, and it differs from the purple and red that the phases use.
constexpr uifw::Hsla kTerminalGrey{0.0f, 0.0f, 0.5f, 1.0f};

TEST(AgentStatusIcon, EachStateItsIconColourAndTooltip) {
  Language english(kelmo::Lang::En);
  const auto& texts = kelmo::i18n::EN.common;
  struct Case {
    std::optional<AgentPhase> phase;
    std::string icon;
    uifw::Hsla colour;
    std::string tooltip;
  };
  // Working and Tool share icon and colour, so only the tooltip tells them apart. Waiting and
  // Error share the red and differ by icon. Idle is the working purple at 0.6 opacity.
  const Case cases[] = {
      {std::nullopt, "square-terminal", kTerminalGrey,
       std::string(texts.terminal_open_claude_not_running)},
      {AgentPhase::Idle, "bot", uifw::rgb(0x7c3aed).to_hsla().opacity(0.6f),
       std::string(texts.ai_open_idle)},
      {AgentPhase::Working, "loader-circle", uifw::rgb(0x7c3aed).to_hsla(),
       std::string(texts.ai_thinking)},
      {AgentPhase::Tool, "loader-circle", uifw::rgb(0x7c3aed).to_hsla(),
       std::string(texts.ai_running_tool)},
      {AgentPhase::Waiting, "bell-ring", uifw::rgb(0xdc2626).to_hsla(),
       std::string(texts.ai_waiting_for_you)},
      {AgentPhase::Error, "circle-x", uifw::rgb(0xdc2626).to_hsla(),
       std::string(texts.ai_last_turn_failed)},
  };
  for (const Case& c : cases) {
    // The same id names the icon in the builder, in the bounds lookup and as the hover target.
    const ElementId id("wt-agent", 3);
    KitScene s([&](uifw::Window&, uifw::App&) -> uifw::AnyElement {
      return centred(agent_status_icon(id, c.phase, true, kTerminalGrey, true));
    });
    auto sprites = s.sprites();
    // An assertion that ends the test, because the lines below index the first sprite.
    ASSERT_EQ(sprites.size(), 1u) << c.icon;
    EXPECT_EQ(sprites[0].key, "lucide/" + c.icon + ".svg");
    EXPECT_EQ(sprites[0].color, c.colour) << c.icon;
    EXPECT_FLOAT_EQ(sprites[0].bounds.size.width.value, 14.0f);
    // Padded: 4 px around the icon for the pointer, the icon where it would be without it.
    EXPECT_FLOAT_EQ(s.bounds(id)->size.width.value, 22.0f);
    // The tooltip text must be absent before the hover, or finding it afterwards would prove
    // nothing.
    EXPECT_TRUE(s.painted_text_is(""));
    s.move_to(id);
    s.wait(700ms); // the show delay, then the fade-in
    EXPECT_TRUE(s.painted_text_is(c.tooltip)) << c.tooltip;
  }
  // No agent and no terminal: nothing at all, not an empty box.
  EXPECT_FALSE(
      agent_status_icon(ElementId("wt-agent", 0), std::nullopt, false, kTerminalGrey, true));
}

TEST(AgentStatusIcon, TooltipsSpeakTheCurrentLanguage) {
  Language japanese(kelmo::Lang::Ja);
  const ElementId id("net-agent", 1);
  KitScene s([&](uifw::Window&, uifw::App&) -> uifw::AnyElement {
    // The phase alone is enough to show an icon: the terminal flag is false here. The last
    // argument is false too, which drops the 4 px padding, so the width is 14 instead of 22.
    return centred(agent_status_icon(id, AgentPhase::Waiting, false, kTerminalGrey, false));
  });
  EXPECT_FLOAT_EQ(s.bounds(id)->size.width.value, 14.0f); // the plain form
  s.move_to(id);
  s.wait(700ms); // the show delay, then the fade-in
  EXPECT_TRUE(s.painted_text_is(std::string(kelmo::i18n::JA.common.ai_waiting_for_you)));
}

TEST(AnimatedIcon, TheLoaderTurnsAndTheBellPulsesInStepOnTheSharedClock) {
  KitScene s([](uifw::Window&, uifw::App&) -> uifw::AnyElement {
    return uifw::div()
        .flex()
        .child(animated_icon(ElementId("spin", 0), "loader-circle", uifw::black()))
        .child(animated_icon(ElementId("bell", 0), "bell-ring", uifw::black()))
        .child(animated_icon(ElementId("still", 0), "bell", uifw::black()));
  });
  // The loader advances once every 80 ms and needs 12 steps for a turn: 12 × 80 = 960 ms, and 360
  // / 12 = 30 degrees.
  constexpr float kStep = std::numbers::pi_v<float> / 6.0f; // 30 degrees
  // Fetches the sprites anew on each call, so every check sees the latest frame and not the one
  // before the wait.
  auto at = [&](size_t i) { return s.sprites().at(i); };
  EXPECT_FLOAT_EQ(at(0).bounds.size.width.value, 16.0f);
  EXPECT_FLOAT_EQ(at(0).rotation, 0.0f);
  // The bell starts at its faintest, 0.3, and climbs to full strength by step 9, at 720 ms. The
  // loader has then turned 9 × 30 = 270 degrees.
  EXPECT_FLOAT_EQ(at(1).opacity, 0.3f);
  s.wait(80ms);
  EXPECT_NEAR(at(0).rotation, kStep, 1e-5);
  for (int step = 2; step <= 9; ++step)
    s.wait(80ms);
  EXPECT_NEAR(at(1).opacity, 1.0f, 1e-5); // step 9: the bell at full strength
  EXPECT_NEAR(at(0).rotation, 9 * kStep, 1e-4);
  for (int step = 10; step <= 12; ++step)
    s.wait(80ms);
  // The angle wraps to 0 after step 12 and does not go on to a full 2π.
  EXPECT_NEAR(at(0).rotation, 0.0f, 1e-5); // 960 ms: a whole turn
  // Any other name is the bare icon (a kit name without an application icon draws nothing).
  EXPECT_EQ(s.sprites().size(), 2u);
}

TEST(Tick, TicksOfOneViewShareOneRedrawPerStepAndStopWithTheirIcon) {
  // The builder reads this flag by reference each time it runs, so a change shows only after the
  // next redraw.
  bool shown = true;
  KitScene s([&](uifw::Window&, uifw::App&) -> uifw::AnyElement {
    uifw::Div row = uifw::div().flex();
    if (shown)
      row.child(animated_icon(ElementId("a", 0), "loader-circle", uifw::black()))
          .child(animated_icon(ElementId("b", 0), "bell-ring", uifw::black()));
    return row;
  });
  s.wait(20ms); // off the grid: the next redraw still comes at 80 ms
  const uint64_t start = s.frames();
  // 20 + 59 = 79 ms, one short of the step. The next millisecond brings exactly one more frame,
  // although two icons are waiting for it.
  s.wait(59ms);
  EXPECT_EQ(s.frames(), start);
  s.wait(1ms);
  EXPECT_EQ(s.frames(), start + 1);
  s.wait(80ms);
  EXPECT_EQ(s.frames(), start + 2);
  s.wait(80ms);
  EXPECT_EQ(s.frames(), start + 3);

  shown = false;
  // Clearing the flag asks for no redraw by itself, so the scene is notified. The builder then
  // runs without the icons, and nothing requests a further tick.
  s.scene->update(s.cx(), [](input_test::Scene&, auto& c) { c.notify(); });
  s.window->run_until_parked();
  s.wait(80ms); // the redraw already asked for
  // The count is taken after the outstanding tick has run. The 800 ms that follow cover ten steps,
  // and none may draw a frame.
  const uint64_t idle = s.frames();
  s.wait(800ms);
  EXPECT_EQ(s.frames(), idle);
}

// The default title holds a line break and a double space on purpose: the hover card has to show
// it as a single line for the line count below to hold.
MrInfo request(MrState state, std::string title = "Fix the\nlogin  page",
               std::string url = "https://gitlab.example.com/group/sub/proj/-/merge_requests/7") {
  return MrInfo{.number = 7, .state = state, .url = std::move(url), .title = std::move(title)};
}

// A clickable row with the badge at its right end.
struct BadgeRow {
  // Members are initialised in this order, so the request and the counter must stay above the
  // scene, whose builder reads them through this. That captured pointer also means a BadgeRow must
  // stay where it was constructed.
  MrInfo mr;
  int row_clicks = 0;
  KitScene s{[this](uifw::Window&, uifw::App& cx) -> uifw::AnyElement {
               uifw::Div row = uifw::div()
                                   .id("row")
                                   .flex()
                                   .items_center()
                                   .justify_between()
                                   .w(px(240))
                                   .h(px(28))
                                   .m(px(40))
                                   .px(px(8))
                                   .on_click([this](const uifw::ClickEvent&, uifw::Window&,
                                                    uifw::App&) { ++row_clicks; })
                                   .child(uifw::div().id("row-label").w(px(60)).h(px(20)));
               // A closed request gives no badge, and the row then holds its label alone.
               if (auto badge = mr_badge(ElementId("wt-mr", 0), mr, cx))
                 row.child(std::move(*badge));
               return row;
             },
             {px(480), px(320)}};

  // Lets pending work finish, so a test can read sprites and bounds straight after construction.
  explicit BadgeRow(MrInfo info) : mr(std::move(info)) { s.window->run_until_parked(); }
  // The distinct baselines of the text painted, top to bottom.
  size_t text_lines() {
    return s.window->update([](uifw::Window& w, uifw::App&) {
      // Glyph runs on the same baseline count as one line, however many pieces the text was
      // painted in. The row's label is an empty box and adds none.
      std::set<float> baselines;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        baselines.insert(run->origin.y.value);
      return baselines.size();
    });
  }
};

TEST(MrBadge, AClickOpensTheRequestAndNeverReachesTheRow) {
  BadgeRow r(request(MrState::Open));
  // The badge lies inside the clickable row, so a click that passed through it would raise
  // row_clicks as well.
  r.s.click(ElementId("wt-mr", 0));
  EXPECT_EQ(
      r.s.platform->opened,
      std::vector<std::string>{"https://gitlab.example.com/group/sub/proj/-/merge_requests/7"});
  EXPECT_EQ(r.row_clicks, 0);
  // A click beside the badge shows that the row's handler does work, so the zero above comes from
  // the badge keeping its click. The list of opened addresses must not grow.
  r.s.window->simulate_click(r.s.bounds(ElementId("row-label"))->center());
  r.s.window->run_until_parked();
  EXPECT_EQ(r.row_clicks, 1);
  EXPECT_EQ(r.s.platform->opened.size(), 1u);
}

TEST(MrBadge, OpenAndMergedRequestsInTheirColoursAClosedOneNone) {
  // A reference to the lookup function, not to a theme: each scene has its own context, and the
  // colours are read from that one.
  const auto& colors = plume_component::theme::Theme::global;
  {
    BadgeRow r(request(MrState::Open));
    auto sprites = r.s.sprites();
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].key, "lucide/git-pull-request.svg");
    EXPECT_EQ(sprites[0].color, colors(r.s.cx()).colors.foreground.opacity(0.75f));
    EXPECT_FLOAT_EQ(sprites[0].bounds.size.width.value, 12.0f);
  }
  {
    BadgeRow r(request(MrState::Merged));
    auto sprites = r.s.sprites();
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].key, "lucide/git-merge.svg");
    EXPECT_EQ(sprites[0].color, colors(r.s.cx()).colors.muted_foreground.opacity(0.7f));
  }
  BadgeRow closed(request(MrState::Closed));
  EXPECT_TRUE(closed.s.sprites().empty());
  // No bounds means that the badge was not laid out at all, not merely drawn without an icon.
  EXPECT_FALSE(closed.s.bounds(ElementId("wt-mr", 0)));
}

TEST(MrBadge, TheHoverCardStaysWhileThePointerIsOnItAndItsLinkOpensTheRequest) {
  Language english(kelmo::Lang::En);
  BadgeRow r(request(MrState::Merged));
  r.s.move_to(ElementId("wt-mr", 0));
  r.s.wait(700ms);               // the show delay, then the fade-in
  EXPECT_EQ(r.text_lines(), 4u); // header, title, link, footer
  // Onto the card and past the hide delay: it stays.
  r.s.move_to(ElementId("mr-link"));
  r.s.wait(400ms);
  ASSERT_TRUE(r.s.bounds(ElementId("mr-link")));
  r.s.click(ElementId("mr-link"));
  EXPECT_EQ(
      r.s.platform->opened,
      std::vector<std::string>{"https://gitlab.example.com/group/sub/proj/-/merge_requests/7"});
  // The card belongs to a badge inside the row, yet a click on its link must not count as a click
  // on the row.
  EXPECT_EQ(r.row_clicks, 0);
  // Off the card: it goes.
  r.s.window->simulate_mouse_move(input_test::pt(470, 310));
  r.s.wait(400ms);
  EXPECT_FALSE(r.s.bounds(ElementId("mr-link")));

  // A title of nothing but white space counts as none, so its line is dropped and header, link and
  // footer remain.
  BadgeRow untitled(request(MrState::Open, " \n "));
  untitled.s.move_to(ElementId("wt-mr", 0));
  untitled.s.wait(700ms); // the show delay, then the fade-in
  EXPECT_EQ(untitled.text_lines(), 3u);
}

TEST(MrBadge, AnAddressThatIsNoWebPageShowsTheBadgeAndOpensNothing) {
  BadgeRow r(request(MrState::Open, "t", "javascript:alert(1)"));
  ASSERT_EQ(r.s.sprites().size(), 1u);
  // The badge still takes the click when it opens nothing: the row's counter has to stay at zero
  // too.
  r.s.click(ElementId("wt-mr", 0));
  EXPECT_TRUE(r.s.platform->opened.empty());
  EXPECT_EQ(r.row_clicks, 0);
}

TEST(SkeletonList, RowsRepeatTheirWidthAndIndentPatternEveryEightRows) {
  KitScene s(
      [](uifw::Window&, uifw::App&) -> uifw::AnyElement {
        // Ten rows of 30 px, two more than the pattern's eight, so that rows 8 and 9 show it
        // starting again. The 300 px box fixes the width that the bars are measured against.
        return uifw::div().w(px(300)).child(skeleton_list(10, true, true, 30.0f));
      },
      {px(400), px(400)});
  // The bars, top to bottom.
  std::vector<uifw::Bounds<uifw::Pixels>> bars = s.window->update([](uifw::Window& w, uifw::App&) {
    std::vector<uifw::Bounds<uifw::Pixels>> out;
    for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
      if (q->bounds.size.height.value <= 10) // not the window's background
        out.push_back(q->bounds);
    return out;
  });
  ASSERT_EQ(bars.size(), 20u);
  // Shares of the width that is left after the indent. The last two entries of both tables repeat
  // the first two.
  const float widths[] = {0.62f, 0.45f, 0.78f, 0.54f, 0.70f, 0.38f, 0.66f, 0.50f, 0.62f, 0.45f};
  const float indents[] = {0, 14, 14, 28, 28, 14, 0, 14, 0, 14};
  for (size_t i = 0; i < 10; ++i) {
    // Each row paints two bars, the longer one first, so row i owns bars 2i and 2i + 1: ten rows
    // make the 20 asserted above.
    const auto& first = bars[2 * i];
    const auto& second = bars[2 * i + 1];
    EXPECT_FLOAT_EQ(first.origin.x.value, indents[i]) << i;
    // Row 3, for example, is indented by 28, which leaves 272 px: its first bar is 0.54 × 272 =
    // 146.88 wide and its second 0.6 of that, about 88.13.
    EXPECT_NEAR(first.size.width.value, widths[i] * (300 - indents[i]), 0.01) << i;
    EXPECT_FLOAT_EQ(first.size.height.value, 10.0f);
    EXPECT_NEAR(second.size.width.value, 0.6f * first.size.width.value, 0.01) << i;
    // Bars of 10 and 8 px with the 6 px gap take 24 px, which leaves 3 px above and below in a 30
    // px row. The first bar of row 2 therefore starts at 63.
    EXPECT_FLOAT_EQ(second.size.height.value, 8.0f);
    // Both lines centred in their 30 px row, 6 px apart.
    EXPECT_NEAR(first.origin.y.value, 30.0f * i + (30 - 24) / 2.0f, 0.01) << i;
  }
}

} // namespace
