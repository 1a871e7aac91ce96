// The connection hint as the bar and as the start page's card, from the Claude Code states read
// in a home of the test's own with the stand-in `claude`: which hint shows, the connect button
// repairing the connection, the settings button and the close button.
#include <gtest/gtest.h>

#include <filesystem>

#include "claude_sandbox.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/settings.h"
#include "kelmo/views/tokens.h"
#include "kit_scene.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"

namespace claude_hints_test {

namespace fs = std::filesystem;
namespace cs = kelmo::views::claude_section;
namespace settings = kelmo::views::settings;

// The bar or the card (as `bar` says) under the settings panel's layer, in a window short enough
// for the panel's body to scroll.
struct HintScene : KitScene {
  explicit HintScene(const bool& bar)
      : KitScene(
            [&bar](uifw::Window&, uifw::App& cx) {
              uifw::Div page = plume_base::styled::v_flex().size_full().relative().p(uifw::px(12));
              if (std::optional<uifw::AnyElement> hint =
                      bar ? cs::render_hint(cx) : cs::render_hint_card(cx))
                std::move(page).child(std::move(*hint));
              if (std::optional<uifw::AnyElement> panel = settings::render(cx))
                std::move(page).child(std::move(*panel));
              return uifw::AnyElement(std::move(page));
            },
            {uifw::px(900), uifw::px(600)}) {}

  // Once any operation has ended, the status read afresh.
  void read() {
    ASSERT_TRUE(kelmo_test::run_until(*window, [&] {
      const auto* state = cx().try_global<cs::ClaudeState>();
      return !state || !state->busy;
    }));
    if (cx().has_global<cs::ClaudeState>())
      cx().update_global<cs::ClaudeState>([](cs::ClaudeState& s, uifw::App&) { s.status.reset(); });
    cs::refresh(false, cx());
    ASSERT_TRUE(kelmo_test::run_until(*window, [&] {
      const auto* state = cx().try_global<cs::ClaudeState>();
      return state && state->status;
    }));
    window->run_until_parked();
  }
  bool drawn(const uifw::ElementId& id) { return bounds(id).has_value(); }
  // Whether the hint drew the icon `name` in `colour`.
  bool draws_icon(const std::string& name, uifw::Hsla colour) {
    const std::optional<uifw::Bounds<uifw::Pixels>> hint = bounds("claude-hint");
    for (const Sprite& s : sprites())
      if (hint && hint->contains(s.bounds.origin) && s.key.ends_with("/" + name + ".svg") &&
          s.color == colour)
        return true;
    return false;
  }
  void redraw() {
    window->update([](uifw::Window& w, uifw::App&) { w.refresh(); });
    window->run_until_parked();
  }
};

TEST(ConnectionHint, ShowsWhatTheStatusSaysRepairsAndClosesUntilRestart) {
  kelmo_test::ClaudeSandbox box;
  box.without_codex();
  bool bar = false;
  HintScene scene(bar);
  // Before the first read nothing shows, and asking does not create the state.
  EXPECT_FALSE(cs::hint_kind(scene.cx()));
  EXPECT_FALSE(scene.cx().has_global<cs::ClaudeState>());
  cs::refresh(false, scene.cx());
  EXPECT_FALSE(cs::hint_kind(scene.cx()));
  scene.read();

  const auto& theme = plume_component::theme::Theme::global(scene.cx());
  // Not installed: the plug in the muted colour, in both forms, with "Connect Claude Code".
  for (const bool as_bar : {false, true}) {
    SCOPED_TRACE(as_bar ? "bar" : "card");
    bar = as_bar;
    scene.redraw();
    const std::optional<cs::Hint> hint = cs::hint_kind(scene.cx());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->icon, "plug");
    EXPECT_EQ(hint->tint, theme.colors.muted_foreground);
    ASSERT_TRUE(scene.drawn("claude-hint"));
    EXPECT_TRUE(scene.draws_icon("plug", theme.colors.muted_foreground));
    EXPECT_TRUE(shows_ui_text(*scene.window, "claude-hint-connect", "Connect Claude Code"));
    EXPECT_TRUE(shows_ui_text(*scene.window, "claude-hint-open", "Settings"));
    EXPECT_TRUE(scene.drawn("claude-hint-close"));
  }

  // Connected from the hint: healthy, no hint.
  bar = false;
  scene.redraw();
  scene.click("claude-hint-connect");
  scene.read();

  ASSERT_TRUE(scene.cx().global<cs::ClaudeState>().status->installed);
  EXPECT_FALSE(cs::hint_kind(scene.cx()));
  EXPECT_FALSE(scene.drawn("claude-hint"));

  // A hook script gone: needs repair, the alert in the warning colour, "Repair".
  fs::remove(box.scripts() / "agent-hook.sh");
  scene.read();
  const std::optional<cs::Hint> broken = cs::hint_kind(scene.cx());
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->icon, "circle-alert");
  EXPECT_EQ(broken->tint, kelmo::views::tokens::warn());
  EXPECT_TRUE(scene.draws_icon("circle-alert", kelmo::views::tokens::warn()));
  EXPECT_TRUE(shows_ui_text(*scene.window, "claude-hint-connect", "Repair"));
  scene.click("claude-hint-connect");
  scene.read();
  EXPECT_TRUE(fs::exists(box.scripts() / "agent-hook.sh"));
  EXPECT_TRUE(scene.cx().global<cs::ClaudeState>().status->problems.empty());
  EXPECT_FALSE(scene.drawn("claude-hint"));

  // Broken again: the settings button opens the panel at the integrations.
  fs::remove(box.scripts() / "agent-hook.sh");
  scene.read();
  scene.click("claude-hint-open");
  ASSERT_TRUE(settings::is_open(scene.cx()));
  const uifw::ScrollHandle scroll = scene.cx().global<settings::SettingsPanel>().scroll;
  const std::optional<uifw::Bounds<uifw::Pixels>> block = scroll.bounds_for_item(1);
  ASSERT_TRUE(block);
  EXPECT_NEAR((block->origin.y - scroll.bounds().origin.y).value, 0.0f, 0.5f);
  settings::close(scene.cx());
  scene.window->run_until_parked();

  // Closed: gone, and it stays gone whatever later reads find, in both forms.
  scene.click("claude-hint-close");
  EXPECT_FALSE(scene.drawn("claude-hint"));
  EXPECT_TRUE(scene.cx().global<cs::ClaudeState>().hint_dismissed);
  fs::remove_all(box.scripts());
  scene.read();
  EXPECT_FALSE(cs::hint_kind(scene.cx()));
  bar = true;
  scene.redraw();
  EXPECT_FALSE(scene.drawn("claude-hint"));
}

} // namespace claude_hints_test
