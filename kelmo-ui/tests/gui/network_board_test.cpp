// The project map in the main window on the network tab, driven as a user does: the zoom that
// fits, the zoom keys and the zoom bar, Ctrl+wheel and pinches about the pointer, dragging and
// the double press, the cards where the layout puts them with the expander, the composer's
// offers, the tab without projects, and the wires' pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kelmo/app/actions.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/network/board.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/clock.h"
#include "kit_scene.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "uifw/keymap.h"

namespace network_board_test {

namespace fs = std::filesystem;
namespace net = kelmo::views::network;
namespace tab = kelmo::views::root::tab;
using kelmo::state::network::NetworkState;
using kelmo::state::network::ProjectNode;
using uifw::Point;
using uifw::px;

ProjectNode project_node(const std::string& name, size_t worktrees = 1) {
  ProjectNode node;
  node.project.name = name;
  node.project.root = "/code/" + name;
  for (size_t i = 0; i < worktrees; ++i) {
    kelmo::state::network::WorktreeEntry e;
    e.name = i == 0 ? name : name + "-" + std::to_string(i);
    e.path = "/code/" + e.name;
    e.branch = i == 0 ? "main" : "topic-" + std::to_string(i);
    node.worktrees.push_back(std::move(e));
  }
  return node;
}

kelmo::state::network::DepEdge edge(const std::string& from, const std::string& to,
                                    bool manual = false) {
  return {.from = "/code/" + from, .to = "/code/" + to, .manual = manual, .via = {}};
}

class Board : public kelmo_test::RootWindow {
protected:
  // The window on the network tab of a project, the board showing `nodes` and `edges`.
  void show(std::vector<ProjectNode> nodes, std::vector<kelmo::state::network::DepEdge> edges,
            std::vector<kelmo_net::ledger::Link> links = {}) {
    if (!window_) {
      start(repo("app"));
      (void)uifw::bind_keys(app(), kelmo::app::actions::menu_key_bindings());
    }
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.tabs.tab = tab::kNetwork;
      v.agents.map_open = true;
      v.projects.network->update(c, [&](NetworkState& n, Context<NetworkState>& nc) {
        n.loading = false;
        n.nodes = nodes;
        n.edges = edges;
        n.links = links;
        nc.notify(); // as the state's refreshes do
      });
    });
    frames(2);
  }
  // A chain of four projects each using the next (1,360 units wide), with `extra` unconnected
  // three-worktree projects in the grid below it.
  void wide_board(size_t extra = 0) {
    std::vector<ProjectNode> nodes;
    std::vector<kelmo::state::network::DepEdge> edges;
    for (size_t i = 0; i < 4; ++i)
      nodes.push_back(project_node("p" + std::to_string(i)));
    for (size_t i = 0; i < 3; ++i)
      edges.push_back(edge("p" + std::to_string(i), "p" + std::to_string(i + 1)));
    for (size_t i = 0; i < extra; ++i)
      nodes.push_back(project_node("g" + std::to_string(i), 3));
    show(std::move(nodes), std::move(edges));
  }
  // The glyph run painted inside `id` whose glyphs are `text`, if any.
  std::optional<uifw::GlyphRun> run_of(const uifw::ElementId& id, const std::string& text) {
    return window_->update([&](uifw::Window& w, App& cx) -> std::optional<uifw::GlyphRun> {
      const std::optional<uifw::Bounds<uifw::Pixels>> box = w.element_bounds_by_id(id);
      if (!box)
        return std::nullopt;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (box->contains(run->origin) && run->glyph_ids == shaped_glyphs(cx, text, *run))
          return *run;
      return std::nullopt;
    });
  }
  bool paints(const uifw::ElementId& id, const std::string& text) {
    return run_of(id, text).has_value();
  }
  float zoom() { return view().panels.zoom; }
  std::optional<float> chosen() { return view().panels.zoom_request; }
  Point<uifw::Pixels> offset() { return view().scrolls.board.offset(); }
  uifw::Bounds<uifw::Pixels> board() { return *bounds("net-board"); }
  void keys(const char* k) {
    window_->simulate_keystrokes(k);
    frames(2);
  }
  // The content point under `at`, in content pixels at zoom 1.
  Point<float> under(Point<uifw::Pixels> at) {
    const uifw::Bounds<uifw::Pixels> b = board();
    return {(at.x - b.origin.x - offset().x).value / zoom(),
            (at.y - b.origin.y - offset().y).value / zoom()};
  }
};

TEST_F(Board, TheZoomFitsTheBoardAndTheKeysStepFromTheZoomInForce) {
  // Two small cards: a fit above 1 shows them at 1.
  show({project_node("a"), project_node("b")}, {edge("a", "b")});
  ASSERT_TRUE(drawn(uifw::ElementId("net-card", 1)));
  EXPECT_FLOAT_EQ(zoom(), 1.0f);
  EXPECT_FALSE(chosen());

  // Four in a row are wider than the tab (1,280 less the 240 px sidebar): fit by the width.
  wide_board();
  const float fit = 1040.0f / 1360.0f;
  EXPECT_NEAR(zoom(), fit, 1e-4f);
  const Point<uifw::Pixels> before = offset();
  keys("ctrl-=");
  EXPECT_NEAR(*chosen(), fit * 1.2f, 1e-4f);
  EXPECT_NEAR(zoom(), fit * 1.2f, 1e-4f);
  keys("ctrl-+ ctrl-= ctrl-= ctrl-=");
  EXPECT_FLOAT_EQ(zoom(), 1.6f);
  keys("ctrl--");
  EXPECT_NEAR(zoom(), 1.6f * 0.8333333f, 1e-4f);
  keys("ctrl-0");
  EXPECT_FALSE(chosen());
  EXPECT_NEAR(zoom(), fit, 1e-4f);
  EXPECT_EQ(offset(), before) << "the keys zoom without scrolling";

  // Off the network tab the keys do nothing.
  update([](RootView& v, uifw::Window&, Context<RootView>&) { v.tabs.tab = tab::kGraph; });
  keys("ctrl-=");
  EXPECT_FALSE(chosen());
}

TEST_F(Board, CtrlWheelAndPinchesZoomAboutThePointerWhileAPlainWheelScrolls) {
  wide_board(24);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.zoom_request = 1.0f;
    c.notify();
  });
  frames(2);
  const uifw::Bounds<uifw::Pixels> b = board();
  const Point<uifw::Pixels> at{b.origin.x + px(700), b.origin.y + px(400)};

  // A plain wheel scrolls the board and leaves the zoom.
  window_->simulate_scroll_wheel(at, uifw::ScrollDelta::of_pixels({px(-120), px(-200)}));
  frames(2);
  EXPECT_EQ(offset(), (Point<uifw::Pixels>{px(-120), px(-200)}));
  EXPECT_FLOAT_EQ(zoom(), 1.0f);

  // Ctrl and one wheel line up: × 1.064 with the point under the pointer kept.
  Point<float> point = under(at);
  window_->simulate_input(uifw::ScrollWheelEvent{
      at, uifw::ScrollDelta::of_lines({0, 1}), uifw::Modifiers{.control = true}, {}});
  frames(2);
  EXPECT_NEAR(zoom(), 1.064f, 1e-5f);
  EXPECT_NEAR(under(at).x * zoom(), point.x * zoom(), 0.5f);
  EXPECT_NEAR(under(at).y * zoom(), point.y * zoom(), 0.5f);

  // A pinch of +0.25 elsewhere: a quarter larger, anchored at the pinch.
  const Point<uifw::Pixels> pinch{b.origin.x + px(300), b.origin.y + px(250)};
  point = under(pinch);
  const float was = zoom();
  window_->simulate_pinch(pinch, 0.25f);
  frames(2);
  EXPECT_NEAR(zoom(), was * 1.25f, 1e-5f);
  EXPECT_NEAR(*chosen(), was * 1.25f, 1e-5f);
  EXPECT_NEAR(under(pinch).x * zoom(), point.x * zoom(), 0.5f);
  EXPECT_NEAR(under(pinch).y * zoom(), point.y * zoom(), 0.5f);

  // Pinches and wheels that are no numbers, or huge, stay in the range.
  window_->simulate_pinch(pinch, std::numeric_limits<float>::quiet_NaN());
  frames(2);
  EXPECT_NEAR(zoom(), was * 1.25f, 1e-5f);
  window_->simulate_pinch(pinch, 1e9f);
  frames(2);
  EXPECT_FLOAT_EQ(zoom(), 1.6f);
  window_->simulate_input(uifw::ScrollWheelEvent{
      at, uifw::ScrollDelta::of_pixels({px(0), px(-1e9f)}), uifw::Modifiers{.control = true}, {}});
  frames(2);
  EXPECT_FLOAT_EQ(zoom(), 0.4f);
  EXPECT_LE(offset().x.value, 0.0f);
  EXPECT_LE(offset().y.value, 0.0f);
}

TEST_F(Board, ADragPansByThePointersMoveAndADoublePressFitsAndScrollsHome) {
  wide_board(24);
  const float fit = zoom();
  ASSERT_LT(fit, 1.0f);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.zoom_request = 1.0f;
    c.notify();
  });
  frames(2);
  const uifw::Bounds<uifw::Pixels> b = board();
  // Between two columns of the grid once scrolled, where no card asks for a cursor of its own.
  const Point<uifw::Pixels> at{b.origin.x + px(158), b.origin.y + px(400)};
  window_->simulate_scroll_wheel(at, uifw::ScrollDelta::of_pixels({px(-150), px(-150)}));
  frames(2);
  const Point<uifw::Pixels> start = offset();

  // Pressed on a card or beside one, moved 100 px left and up: the board follows exactly.
  window_->simulate_mouse_down(at);
  EXPECT_TRUE(view().agents.board_drag.active);
  const uifw::CursorStyle cursor =
      window_->update([](uifw::Window& w, App&) { return w.cursor_style(); });
  EXPECT_EQ(cursor, uifw::CursorStyle::ClosedHand);
  window_->simulate_mouse_move(at - Point<uifw::Pixels>{px(100), px(100)}, uifw::MouseButton::Left);
  frames(1);
  EXPECT_EQ(offset(), (start - Point<uifw::Pixels>{px(100), px(100)}));
  // Back past the start: held at the content's edge.
  window_->simulate_mouse_move(at + Point<uifw::Pixels>{px(900), px(900)}, uifw::MouseButton::Left);
  frames(1);
  EXPECT_EQ(offset(), (Point<uifw::Pixels>{px(0), px(0)}));
  window_->simulate_mouse_up(at);
  EXPECT_FALSE(view().agents.board_drag.active);

  // Released outside the window: the next move without the button ends the drag, and moves
  // nothing.
  window_->simulate_mouse_down(at);
  window_->simulate_mouse_move(at + Point<uifw::Pixels>{px(-40), px(0)}, uifw::MouseButton::Left);
  const Point<uifw::Pixels> dragged = offset();
  window_->simulate_mouse_move(at + Point<uifw::Pixels>{px(-200), px(0)});
  EXPECT_FALSE(view().agents.board_drag.active);
  EXPECT_EQ(offset(), dragged);

  // A double press: the fit again, scrolled home.
  window_->simulate_mouse_up(at);
  window_->simulate_mouse_down(at, uifw::MouseButton::Left, {}, 2);
  frames(2);
  EXPECT_FALSE(chosen());
  EXPECT_FALSE(view().agents.board_drag.active);
  EXPECT_FLOAT_EQ(zoom(), fit);
  EXPECT_EQ(offset(), (Point<uifw::Pixels>{px(0), px(0)}));
}

TEST_F(Board, CardsStandWhereTheLayoutPutsThemAndTheExpanderShowsTheRest) {
  show({project_node("a", 8), project_node("b", 2)}, {edge("a", "b")});
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.zoom_request = 0.6f;
    c.notify();
  });
  frames(2);
  const uifw::Bounds<uifw::Pixels> b = board();
  // Card a: 6 rows and the expander (62 + 48 × 7 = 398 high) at (32, 64); b in the next column.
  const uifw::Bounds<uifw::Pixels> a = *bounds(uifw::ElementId("net-card", 0));
  EXPECT_NEAR((a.origin.x - b.origin.x).value, 0.6f * 32, 0.01f);
  EXPECT_NEAR((a.origin.y - b.origin.y).value, 60, 0.01f);
  EXPECT_NEAR(a.size.width.value, 0.6f * 264, 0.01f);
  EXPECT_NEAR(a.size.height.value, 0.6f * 398, 0.01f);
  const uifw::Bounds<uifw::Pixels> used = *bounds(uifw::ElementId("net-card", 1));
  EXPECT_NEAR((used.origin.x - b.origin.x).value, 0.6f * 376, 0.01f);
  EXPECT_FALSE(drawn(uifw::ElementId("net-wt", 6)));
  EXPECT_FALSE(drawn(uifw::ElementId("net-wt", 7)));
  EXPECT_TRUE(shows_text(*window_, uifw::ElementId("net-more", 0), "2 more worktrees"));

  window_->simulate_click(window_->center_of(uifw::ElementId("net-more", 0)));
  frames(2);
  EXPECT_TRUE(drawn(uifw::ElementId("net-wt", 7)));
  EXPECT_TRUE(shows_text(*window_, uifw::ElementId("net-more", 0), "Collapse"));
  EXPECT_NEAR(bounds(uifw::ElementId("net-card", 0))->size.height.value, 0.6f * (62 + 48 * 9),
              0.01f);
  // The expander stays the card's last row.
  EXPECT_GT(bounds(uifw::ElementId("net-more", 0))->origin.y,
            bounds(uifw::ElementId("net-wt", 7))->origin.y);
}

// Without a project the tab says why: still loading, none in the ledger, or the load's error;
// a project whose folder is gone keeps its card with that one row.
TEST_F(Board, WithoutProjectsTheTabSaysWhyAndAGoneFolderKeepsItsCard) {
  show({}, {});
  const auto says = [&](const std::string& text) {
    return shows_text(*window_, uifw::ElementId("net-empty"), text);
  };
  EXPECT_TRUE(says("No projects yet — open one under Projects in the sidebar"));
  const auto state = [&](auto&& f) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.projects.network->update(c, [&](NetworkState& n, Context<NetworkState>& nc) {
        f(n);
        nc.notify();
      });
    });
    frames(2);
  };
  state([](NetworkState& n) { n.loading = true; });
  EXPECT_TRUE(says("Loading projects…"));
  state([](NetworkState& n) {
    n.loading = false;
    n.load_error = "unable to open database file";
  });
  EXPECT_TRUE(says(kelmo::i18n::core_message("unable to open database file")));
  EXPECT_FALSE(drawn(uifw::ElementId("net-inbox-list"))) << "no inbox without projects";

  ProjectNode gone = project_node("gone", 0);
  show({gone, project_node("b")}, {});
  EXPECT_FALSE(drawn(uifw::ElementId("net-empty")));
  EXPECT_TRUE(paints(uifw::ElementId("net-card", 0), "This folder is gone"));
  // The header and one row, as tall as the card of a one-worktree project.
  EXPECT_FLOAT_EQ(bounds(uifw::ElementId("net-card", 0))->size.height.value,
                  bounds(uifw::ElementId("net-card", 1))->size.height.value);
}

// The zoom bar: its steps from the zoom in force, its label reading that zoom (83 % after one
// step out from 100 %), a click on the label back to 100 % and the fit button.
TEST_F(Board, TheZoomBarStepsTheZoomAndItsLabelReadsIt) {
  wide_board();
  const float fit = zoom();
  ASSERT_LT(fit, 1.0f);
  const auto label = [&](const std::string& text) {
    return shows_text(*window_, uifw::ElementId("net-zoom-pct"), text);
  };
  const auto click = [&](const char* id) {
    window_->simulate_click(window_->center_of(uifw::ElementId(id)));
    frames(2);
  };
  EXPECT_TRUE(label(std::to_string(std::lround(fit * 100)) + "%"));
  click("net-zoom-pct");
  EXPECT_FLOAT_EQ(zoom(), 1.0f);
  EXPECT_TRUE(label("100%"));
  click("net-zoom-out");
  EXPECT_NEAR(zoom(), 0.8333333f, 1e-5f);
  EXPECT_TRUE(label("83%"));
  click("net-zoom-in");
  click("net-zoom-in");
  EXPECT_NEAR(zoom(), 1.2f, 1e-4f);
  EXPECT_TRUE(label("120%"));
  click("net-zoom-fit");
  EXPECT_FALSE(chosen());
  EXPECT_NEAR(zoom(), fit, 1e-4f);
}

// The composer offers what its worktree allows: only a new session where no agent runs, also
// asking where one does, also a look where a session is known; its close control and Escape
// close it.
TEST_F(Board, TheComposerOffersWhatItsWorktreeAllowsAndClosesOnEscapeOrItsControl) {
  ProjectNode node = project_node("a", 3);
  node.worktrees[2].agent.emplace();
  node.worktrees[2].agent->state.session = "s-2";
  show({node}, {});
  const auto choose = [&](size_t row) {
    window_->simulate_click(window_->center_of(uifw::ElementId("net-wt", row)));
    frames(2);
    EXPECT_EQ(view().agents.composer_target,
              std::optional<fs::path>(node.worktrees[row].path));
  };
  const auto offers = [&] {
    std::string out;
    for (const char* id : {"net-jump", "net-ask", "net-start"})
      if (drawn(uifw::ElementId(id)))
        out += std::string(out.empty() ? "" : " ") + id;
    return out;
  };
  const auto hint_colour = [&] {
    return window_->update([&](uifw::Window& w, App&) -> std::optional<uifw::Hsla> {
      const auto box = w.element_bounds_by_id(uifw::ElementId("net-composer-hint"));
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (box && box->contains(run->origin))
          return run->color;
      return std::nullopt;
    });
  };
  const auto& colours = plume_component::theme::Theme::global(app()).colors;
  choose(0);
  EXPECT_EQ(offers(), "net-start");
  EXPECT_TRUE(shows_text(*window_, uifw::ElementId("net-composer-hint"),
                         "↩ new session — no AI is running here yet"));
  EXPECT_EQ(hint_colour(), colours.muted_foreground);
  // Enter on the empty field: the hint says what is missing, in the danger colour, until the
  // next row is chosen.
  keys("enter");
  EXPECT_TRUE(view().agents.composer_hint);
  EXPECT_EQ(hint_colour(), colours.danger_background);
  choose(1);
  EXPECT_FALSE(view().agents.composer_hint);
  EXPECT_EQ(hint_colour(), colours.muted_foreground);
  choose(0);
  window_->simulate_keystrokes("escape");
  frames(2);
  EXPECT_FALSE(view().agents.composer_target);
  EXPECT_FALSE(drawn(uifw::ElementId("net-composer")));

  // A live session there: it can be asked.
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.network->update(c, [&](NetworkState& n, Context<NetworkState>& nc) {
      n.live = {node.worktrees[1].path};
      nc.notify();
    });
  });
  choose(1);
  EXPECT_EQ(offers(), "net-ask net-start");
  EXPECT_FALSE(shows_text(*window_, uifw::ElementId("net-composer-hint"),
                          "↩ new session — no AI is running here yet"));
  window_->simulate_click(window_->center_of(uifw::ElementId("net-composer-close")));
  frames(2);
  EXPECT_FALSE(view().agents.composer_target);

  // The network knows a session there: it can be looked at.
  choose(2);
  EXPECT_EQ(offers(), "net-jump net-start");
  // A second click on the composer's row closes it.
  window_->simulate_click(window_->center_of(uifw::ElementId("net-wt", 2)));
  frames(2);
  EXPECT_FALSE(view().agents.composer_target);
}

// A row's second line is its branch, or what its agent does while it works; at its right end the
// changes (in the warning colour), then the commits ahead and behind.
TEST_F(Board, ARowShowsItsBranchOrItsAgentsActivityAndItsChipsInOrder) {
  using kelmo_core::agent::AgentPhase;
  ProjectNode node = project_node("a", 2);
  for (kelmo::state::network::WorktreeEntry& e : node.worktrees)
    e.agent.emplace();
  node.worktrees[0].agent->state.phase = AgentPhase::Idle;
  node.worktrees[0].agent->state.detail = "Testing";
  node.worktrees[1].agent->state.phase = AgentPhase::Working;
  node.worktrees[1].agent->state.detail = "Testing";
  node.worktrees[1].change_count = 5;
  node.worktrees[1].ahead = 3;
  node.worktrees[1].behind = 1;
  show({node}, {});
  const uifw::ElementId idle("net-wt", 0), working("net-wt", 1);
  EXPECT_TRUE(paints(idle, "main"));
  EXPECT_FALSE(paints(idle, kelmo::i18n::agent_detail("Testing")));
  EXPECT_TRUE(paints(working, kelmo::i18n::agent_detail("Testing")));
  EXPECT_FALSE(paints(working, "topic-1"));

  const std::optional<uifw::GlyphRun> changes = run_of(working, "5 changes");
  const std::optional<uifw::GlyphRun> ahead = run_of(working, "↑3");
  const std::optional<uifw::GlyphRun> behind = run_of(working, "↓1");
  ASSERT_TRUE(changes && ahead && behind);
  EXPECT_LT(changes->origin.x, ahead->origin.x);
  EXPECT_LT(ahead->origin.x, behind->origin.x);
  EXPECT_EQ(changes->color, kelmo::views::tokens::warn());
  EXPECT_EQ(ahead->color, plume_component::theme::Theme::global(app()).colors.muted_foreground);
}

// Under the pointer a row trades its chips for its pill: "Take a look" where an agent session is
// known there, which goes to that agent, and "Start here" elsewhere, whose click is the row's:
// the composer opens there and the row, marked as its target, shows no pill.
TEST_F(Board, ARowUnderThePointerShowsItsPillInPlaceOfItsChips) {
  ProjectNode node = project_node("a", 2);
  node.worktrees[0].change_count = 2;
  node.worktrees[0].agent.emplace();
  node.worktrees[0].agent->state.session = "s-1";
  node.worktrees[1].change_count = 1;
  show({node}, {});
  const uifw::ElementId known("net-wt", 0), other("net-wt", 1);
  const auto hover = [&](const uifw::ElementId& id) {
    window_->simulate_mouse_move(window_->center_of(id));
    frames(1);
  };
  EXPECT_TRUE(paints(known, "2 changes"));
  EXPECT_FALSE(paints(known, "Take a look"));

  hover(known);
  EXPECT_TRUE(paints(known, "Take a look"));
  EXPECT_FALSE(paints(known, "2 changes"));
  EXPECT_TRUE(paints(other, "1 change"));
  hover(other);
  EXPECT_TRUE(paints(other, "Start here"));
  EXPECT_FALSE(paints(other, "1 change"));
  EXPECT_TRUE(paints(known, "2 changes"));

  window_->simulate_click(window_->center_of(uifw::ElementId("net-pill", 1)));
  frames(2);
  EXPECT_EQ(view().agents.composer_target, std::optional<fs::path>("/code/a-1"));
  EXPECT_FALSE(paints(other, "Start here")) << "the composer's row has no pill";
  EXPECT_TRUE(paints(other, "a-1"));

  hover(known);
  window_->simulate_click(window_->center_of(uifw::ElementId("net-pill", 0)));
  frames(2);
  EXPECT_EQ(view().tabs.tab, tab::kAi) << "the look goes to the agent";
  EXPECT_FALSE(view().agents.composer_target) << "and is not the row's click";
}

// Each row's agent shows its state as an icon: still while idle or failed, the loader turning
// and the bell pulsing from one step of the shared clock to the next; under the pointer the
// icon says what the state means, and the tooltip goes when the pointer leaves.
TEST_F(Board, ARowsStatusIconMovesOnTheClockAndTellsItsStateUnderThePointer) {
  namespace aw = kelmo::views::agent_watch;
  const auto& texts = kelmo::i18n::EN.common;
  show({project_node("a", 4)}, {});
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.agents.watch_primed = true;
    v.agents.watched.clear();
    const uint8_t phases[] = {0, 1, 3, 4}; // idle, working, waiting, error
    for (size_t i = 0; i < 4; ++i)
      v.agents.watched[i == 0 ? "/code/a" : "/code/a-" + std::to_string(i)] =
          aw::Watched{.phase = phases[i]};
    c.notify();
  });
  frames(1);
  struct Drawn {
    std::string key;
    float width = 0, rotation = 0, opacity = 0;
  };
  // The icon painted at row `i`'s status icon.
  const auto icon = [&](size_t i) {
    return window_->update([&](uifw::Window& w, App&) -> std::optional<Drawn> {
      const auto at = w.element_bounds_by_id(uifw::ElementId("net-agent", i));
      if (!at)
        return std::nullopt;
      for (const uifw::Scene::Entry& e : w.scene().entries())
        if (const auto* s = std::get_if<uifw::MonochromeSprite>(&e.primitive);
            s && s->bounds == *at)
          return Drawn{s->svg.key, s->bounds.size.width.value, s->transformation.rotation,
                       e.opacity};
      return std::nullopt;
    });
  };
  const char* keys[] = {"bot", "loader-circle", "bell-ring", "circle-x"};
  std::vector<Drawn> before;
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<Drawn> d = icon(i);
    ASSERT_TRUE(d) << keys[i];
    EXPECT_EQ(d->key, "lucide/" + std::string(keys[i]) + ".svg");
    EXPECT_FLOAT_EQ(d->width, 14.0f) << keys[i];
    before.push_back(*d);
  }
  frames(5); // past the next step of the clock: the card brings its own frame
  constexpr float kStep = 3.14159265f / 6.0f;
  EXPECT_NEAR(std::remainder(icon(1)->rotation - before[1].rotation, 2 * 3.14159265f), kStep, 1e-4);
  EXPECT_NE(icon(2)->opacity, before[2].opacity);
  for (size_t i : {0u, 3u}) {
    EXPECT_FLOAT_EQ(icon(i)->rotation, 0.0f) << keys[i];
    EXPECT_FLOAT_EQ(icon(i)->opacity, 1.0f) << keys[i];
  }

  // Whether some text run of the last frame is `text`.
  const auto painted = [&](std::string_view text) {
    return window_->update([&](uifw::Window& w, App& cx) {
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (run->glyph_ids == shaped_glyphs(cx, std::string(text), *run))
          return true;
      return false;
    });
  };
  EXPECT_FALSE(painted(texts.ai_last_turn_failed));
  window_->simulate_mouse_move(window_->center_of(uifw::ElementId("net-agent", 3)));
  frames(45); // the show delay, then the fade-in
  EXPECT_TRUE(painted(texts.ai_last_turn_failed));
  EXPECT_FALSE(painted(texts.ai_thinking));
  window_->simulate_mouse_move(window_->center_of(uifw::ElementId("net-wt", 0)));
  frames(45);
  EXPECT_FALSE(painted(texts.ai_last_turn_failed));
}

TEST_F(Board, ATabWithoutWidthDrawsNoCardsAtZoomOne) {
  wide_board();
  ASSERT_LT(zoom(), 1.0f);
  // A window no wider than the open sidebar leaves the tab no width.
  window_->update([](uifw::Window& w, App&) { w.set_viewport_size({px(240), px(800)}); });
  frames(2);
  EXPECT_FLOAT_EQ(zoom(), 1.0f);
  EXPECT_FALSE(drawn(uifw::ElementId("net-card", 0)));
}

TEST_F(Board, WiresRunUnderTheCardsWithADashedArrowAndAnExchangeEndingInADot) {
  kelmo_net::ledger::Link ask;
  ask.from_workdir = "/code/a";
  ask.to_workdir = "/code/b";
  ask.action = kelmo_net::ledger::LinkAction::Ask;
  ask.status = kelmo_net::ledger::LinkStatus::Running;
  ask.ts = kelmo_core::clock::now_secs();
  // a uses b by hand (dashed), and a's agent asks b's.
  show({project_node("a"), project_node("b")}, {edge("a", "b", true)}, {ask});
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.zoom_request = 1.0f;
    c.notify();
  });
  frames(2);
  const uifw::Bounds<uifw::Pixels> b = board();
  const fs::path png = tmp / "wires.png";
  ASSERT_TRUE(window_->update([&](uifw::Window& w, App&) { return w.save_png(png.string()); }));
  const uifw::Image image =
      window_->update([](uifw::Window& w, App&) { return w.capture_image(); });
  // Content pixel (x, y) as the window shows it.
  auto at = [&](float x, float y) {
    return image.pixel(static_cast<uint32_t>(b.origin.x.value + x),
                       static_cast<uint32_t>(b.origin.y.value + y));
  };
  auto distance = [](uifw::Rgba p, uifw::Rgba q) {
    return std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
  };
  const auto& colours = plume_component::theme::Theme::global(app()).colors;
  const uifw::Rgba ground = colours.sidebar_background.to_rgba();
  // The dependency wire runs from a's right edge (296) to b's left edge (376) at the headers'
  // middle (y 87): dashes of 5 with gaps of 4, the first gap from 301 to 305.
  EXPECT_LT(distance(at(303, 87), ground), 0.02f) << "a dash gap shows the board";
  EXPECT_GT(distance(at(298, 87), ground), 0.1f) << "the first dash";
  // The arrowhead fills the last 8 px before b's edge, 9 px high at its base.
  EXPECT_GT(distance(at(371, 85), ground), 0.2f) << "inside the arrowhead, off the line";
  EXPECT_LT(distance(at(366, 84), ground), 0.02f) << "behind the arrowhead's base";
  // The exchange wire: a's first row to b's first row (y 138), solid in the agents' colour,
  // its dot centred on b's edge and half under the card.
  const uifw::Rgba ai = kelmo::views::tokens::ai().to_rgba();
  EXPECT_LT(distance(at(336, 138), ai), 0.03f) << "the wire's middle";
  EXPECT_LT(distance(at(374, 140), ai), 0.05f) << "the dot below the wire";
  EXPECT_LT(distance(at(373, 145), ground), 0.02f) << "past the dot";
  EXPECT_GT(distance(at(378, 141), ai), 0.1f) << "the card covers the dot's other half";
}

// The board keeps what it works out from the projects across frames, so each change to them must
// still reach the next frame with the state's notification, also one made in place (the state
// keeps its lists and their places): a row's rank, an edge, a project's name, an exchange
// starting.
TEST_F(Board, EachChangeToTheProjectsInPlaceReachesTheNextFrame) {
  using kelmo_core::agent::AgentPhase;
  const auto row_top = [&](size_t id) { return bounds(uifw::ElementId("net-wt", id))->origin.y; };
  const auto card_left = [&](size_t p) {
    return bounds(uifw::ElementId("net-card", p))->origin.x;
  };
  const auto change = [&](const std::function<void(NetworkState&)>& f) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.projects.network->update(c, [&](NetworkState& n, Context<NetworkState>& nc) {
        f(n);
        nc.notify();
      });
    });
    frames(2);
  };
  const struct {
    const char* what;
    std::function<void(kelmo::state::network::WorktreeEntry&)> edit;
  } ranks[] = {
      {"a busy agent", [](auto& e) { e.agent.emplace().state.phase = AgentPhase::Working; }},
      {"changes", [](auto& e) { e.change_count = 1; }},
      {"commits ahead", [](auto& e) { e.ahead = 2; }},
  };
  for (const auto& rank : ranks) {
    show({project_node("a", 3), project_node("b")}, {});
    ASSERT_LT(row_top(1), row_top(2));
    change([&](NetworkState& n) { rank.edit(n.nodes[0].worktrees[2]); });
    EXPECT_LT(row_top(2), row_top(1)) << rank.what << " ranks the last row above the clean one";
  }

  // The grid's second column (x 320) is left for the first layered one right of a (x 376).
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.zoom_request = 1.0f;
    c.notify();
  });
  frames(2);
  const uifw::Pixels left = board().origin.x;
  EXPECT_NEAR((card_left(1) - left).value, 320, 0.01f);
  change([](NetworkState& n) {
    n.edges.push_back({.from = "/code/a", .to = "/code/b", .manual = false, .via = "pkg"});
  });
  EXPECT_NEAR((card_left(1) - left).value, 376, 0.01f) << "an edge added";
  EXPECT_TRUE(shows_ui_text(*window_, uifw::ElementId("net-card-subtitle", 0), "Depends on b (pkg)"));
  change([](NetworkState& n) { n.nodes[1].project.name = "bee"; });
  EXPECT_TRUE(shows_ui_text(*window_, uifw::ElementId("net-card-subtitle", 0), "Depends on bee (pkg)"))
      << "the used project renamed";

  // An exchange from a's first row to b's: its wire's middle is drawn in the agents' colour.
  const auto wire_middle = [&] {
    const uifw::Bounds<uifw::Pixels> b = board();
    const uifw::Image image =
        window_->update([](uifw::Window& w, App&) { return w.capture_image(); });
    return image.pixel(static_cast<uint32_t>(b.origin.x.value + 336),
                       static_cast<uint32_t>(b.origin.y.value + 138));
  };
  const auto distance = [](uifw::Rgba p, uifw::Rgba q) {
    return std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b);
  };
  const uifw::Rgba ai = kelmo::views::tokens::ai().to_rgba();
  EXPECT_GT(distance(wire_middle(), ai), 0.1f);
  change([](NetworkState& n) {
    kelmo_net::ledger::Link& ask = n.links.emplace_back();
    ask.from_workdir = "/code/a";
    ask.to_workdir = "/code/b";
    ask.action = kelmo_net::ledger::LinkAction::Ask;
    ask.status = kelmo_net::ledger::LinkStatus::Running;
    ask.ts = kelmo_core::clock::now_secs();
  });
  EXPECT_LT(distance(wire_middle(), ai), 0.03f) << "an exchange started";
  change([](NetworkState& n) { n.links.back().status = kelmo_net::ledger::LinkStatus::Done; });
  EXPECT_GT(distance(wire_middle(), ai), 0.1f) << "and finished";
}

} // namespace network_board_test
