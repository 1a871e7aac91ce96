// The window root: its layers and plug-ins, Tab and Shift-Tab through focus traps, and copy,
// in windows of the test platform driven by keystrokes through the keymap.
#include "plume_base/focus_trap.h"
#include "plume_base/input/state.h"
#include "plume_base/plume_base.h"
#include "plume_base/root.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace root_test {

using namespace uifw;
using plume_base::focus_trap::active_focus_trap;
using plume_base::focus_trap::FocusTrapManager;
using plume_base::root::Root;
using plume_base::root::RootPlugin;

namespace {

// An application with a recording platform and the base layer initialised.
struct Kit {
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  Kit() {
    install_platform(t.app(), platform);
    plume_base::init(t.app());
  }
  App& cx() { return t.app(); }
};

// ---- Plug-ins

// The main view: fills the window in one colour.
struct Solid {
  Hsla color;
  AnyElement render(Window&, Context<Solid>&) { return div().id("main").size_full().bg(color); }
};

// What the plug-ins of a test saw, in order.
struct Journal {
  std::vector<std::string> calls;
  int renders = 0; // before_render calls
};

// A plug-in drawing a 20 px square at (10, 10) in the overlay layer; its hooks write to the
// journal, and `wrap_root` wraps the root in an element "frame".
struct Marker : RootPlugin {
  std::shared_ptr<Journal> journal;
  std::string made_by;
  Marker(std::shared_ptr<Journal> j, std::string by)
      : journal(std::move(j)), made_by(std::move(by)) {}

  void before_render(Window&, App&) override {
    ++journal->renders;
    journal->calls.push_back("before_render");
  }
  void style(Div& root, Window&, App&) override {
    journal->calls.push_back("style");
    root.style().background = Fill(rgb(0x00FF00));
  }
  AnyElement wrap_root(AnyElement root, Root& r, Window&, App&) override {
    journal->calls.push_back("wrap_root:" + std::to_string(r.plugins().size()));
    return div().id("frame").size_full().child(std::move(root));
  }
  AnyElement render(Window&, Context<Marker>&) {
    return div().id("marker").absolute().left(px(10)).top(px(10)).size(px(20)).bg(rgb(0x0000FF));
  }
};

// A plug-in that does nothing but exist.
struct Other : RootPlugin {
  std::string made_by;
  explicit Other(std::string by) : made_by(std::move(by)) {}
  AnyElement render(Window&, Context<Other>&) { return div(); }
};

// A window of the test platform whose root is a Root around a red Solid.
struct RootWindow {
  Entity<Root> root;
  TestWindow window;

  static RootWindow open(TestApp& t, Size<Pixels> size = {px(200), px(100)}) {
    std::optional<Entity<Root>> root;
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{size, "root"},
        [&](Window&, App& cx) -> AnyView { return cx.new_entity<Solid>(Solid{rgb(0xFF0000)}); });
    handle.update(t.app(), [&](Window& w, App&) { root = w.root_view()->downcast<Root>(); });
    RootWindow rw{*root, TestWindow(t, handle)};
    rw.window.run_until_parked();
    return rw;
  }
  uint32_t pixel(uint32_t x, uint32_t y) {
    return window.update([&](Window& w, App&) { return w.capture_image().argb(x, y); });
  }
};

TEST(Root, WithoutPlugInsDrawsTheMainViewOverTheWholeWindow) {
  Kit kit;
  RootWindow rw = RootWindow::open(kit.t);
  EXPECT_TRUE(rw.root.read(kit.cx()).plugins().empty());
  rw.window.update([&](Window& w, App&) {
    const Bounds<Pixels> whole{{}, {px(200), px(100)}};
    EXPECT_EQ(w.element_bounds(std::vector<ElementId>{"root"}), whole);
    EXPECT_EQ(w.element_bounds(std::vector<ElementId>{"root", "main"}), whole);
  });
  // Nothing above the main view, nothing around the root.
  EXPECT_EQ(rw.pixel(20, 20), 0xFFFF0000u);
  EXPECT_EQ(rw.pixel(199, 99), 0xFFFF0000u);
}

TEST(Root, PlugInsDrawAboveTheMainViewAndTheirHooksRunInOrder) {
  Kit kit;
  auto journal = std::make_shared<Journal>();
  Root::register_plugin<Marker>(
      kit.cx(), [journal](Window&, Context<Marker>&) { return Marker(journal, "first"); });
  RootWindow rw = RootWindow::open(kit.t);
  EXPECT_EQ(journal->calls, (std::vector<std::string>{"before_render", "style", "wrap_root:1"}));

  // The overlay's square lies above the main view; the wrapper encloses the root.
  EXPECT_EQ(rw.pixel(20, 20), 0xFF0000FFu);
  EXPECT_EQ(rw.pixel(50, 50), 0xFFFF0000u);
  rw.window.update([&](Window& w, App&) {
    EXPECT_TRUE(w.element_bounds(std::vector<ElementId>{"frame", "root", "main"}).has_value());
    EXPECT_TRUE(w.element_bounds(std::vector<ElementId>{"frame", "root", "marker"}).has_value());
  });
  const Root& root = rw.root.read(kit.cx());
  ASSERT_TRUE(root.plugin<Marker>().has_value());
  EXPECT_EQ(root.plugin<Marker>()->read(kit.cx()).made_by, "first");
  EXPECT_FALSE(root.plugin<Other>().has_value());
}

TEST(Root, APlugInTypeRegisteredAgainKeepsItsPlaceWithTheNewConstructor) {
  Kit kit;
  auto journal = std::make_shared<Journal>();
  Root::register_plugin<Marker>(
      kit.cx(), [journal](Window&, Context<Marker>&) { return Marker(journal, "first"); });
  RootWindow before = RootWindow::open(kit.t);
  Root::register_plugin<Other>(kit.cx(), [](Window&, Context<Other>&) { return Other("other"); });
  Root::register_plugin<Marker>(
      kit.cx(), [journal](Window&, Context<Marker>&) { return Marker(journal, "second"); });
  const auto& entries = kit.cx().global<plume_base::root::PluginRegistry>().entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, std::type_index(typeid(Marker)));

  RootWindow after = RootWindow::open(kit.t);
  const Root& root = after.root.read(kit.cx());
  ASSERT_EQ(root.plugins().size(), 2u);
  EXPECT_TRUE(root.plugins()[0].view.downcast<Marker>().has_value());
  EXPECT_EQ(root.plugin<Marker>()->read(kit.cx()).made_by, "second");
  // A window opened earlier keeps what it was made with.
  const Root& old = before.root.read(kit.cx());
  EXPECT_EQ(old.plugins().size(), 1u);
  EXPECT_EQ(old.plugin<Marker>()->read(kit.cx()).made_by, "first");
}

TEST(Root, APlugInsNotifyRedrawsOnlyTheRootOfItsOwnWindow) {
  Kit kit;
  std::vector<std::shared_ptr<Journal>> journals;
  Root::register_plugin<Marker>(kit.cx(), [&](Window&, Context<Marker>&) {
    journals.push_back(std::make_shared<Journal>());
    return Marker(journals.back(), "");
  });
  RootWindow one = RootWindow::open(kit.t);
  RootWindow two = RootWindow::open(kit.t);
  ASSERT_EQ(journals.size(), 2u);
  const int one_before = journals[0]->renders, two_before = journals[1]->renders;

  one.root.read(kit.cx()).plugin<Marker>()->update(kit.cx(),
                                                   [](Marker&, Context<Marker>& c) { c.notify(); });
  one.window.run_until_parked();
  two.window.run_until_parked();
  EXPECT_EQ(journals[0]->renders, one_before + 1);
  EXPECT_EQ(journals[1]->renders, two_before);
}

TEST(Root, AWindowResizedToNothingKeepsDrawingItsRoot) {
  Kit kit;
  auto journal = std::make_shared<Journal>();
  Root::register_plugin<Marker>(
      kit.cx(), [journal](Window&, Context<Marker>&) { return Marker(journal, ""); });
  RootWindow rw = RootWindow::open(kit.t);
  const int renders = journal->renders;
  rw.window.update([](Window& w, App&) { w.set_viewport_size({px(0), px(0)}); });
  rw.window.run_until_parked();
  EXPECT_EQ(journal->renders, renders + 1);
  rw.window.update([](Window& w, App&) {
    EXPECT_EQ(w.element_bounds(std::vector<ElementId>{"frame", "root"}),
              (Bounds<Pixels>{{}, {px(0), px(0)}}));
  });
  // Back to a size, the same root draws again.
  rw.window.update([](Window& w, App&) { w.set_viewport_size({px(40), px(40)}); });
  rw.window.run_until_parked();
  EXPECT_EQ(rw.pixel(20, 20), 0xFF0000FFu);
}

// ---- Tab, Shift-Tab and focus traps

// A row of focusable boxes from a layout text: names are boxes (tab stops, in tree order),
// "[" and "]" enclose a focus trap. Traps are numbered in the order they open.
struct Boxes {
  std::vector<std::string> tokens;
  std::map<std::string, FocusHandle> boxes;
  std::vector<std::optional<FocusHandle>> traps;

  explicit Boxes(std::string layout) {
    for (size_t at = 0; (at = layout.find_first_of("[]", at)) != std::string::npos; at += 3)
      layout.insert(at + 1, " ").insert(at, " ");
    std::istringstream in(layout);
    for (std::string token; in >> token;) {
      tokens.push_back(token);
      if (token == "[")
        traps.emplace_back(FocusHandle());
      else if (token != "]")
        boxes.emplace(token, FocusHandle().tab_stop(true));
    }
  }

  AnyElement render(Window&, Context<Boxes>&) {
    size_t i = 0, trap = 0;
    return build(i, trap).id("boxes");
  }

  Div build(size_t& i, size_t& trap) {
    Div row = div().flex_row().gap(px(4)).p(px(4));
    while (i < tokens.size()) {
      const std::string& token = tokens[i++];
      if (token == "]")
        break;
      if (token == "[") {
        const size_t index = trap++;
        Div inner = build(i, trap);
        if (traps[index])
          row.child(plume_base::focus_trap::focus_trap(std::move(inner), ElementId("trap", index),
                                                       *traps[index]));
        else
          row.child(std::move(inner));
        continue;
      }
      row.child(div().id(token).size(px(10)).track_focus(boxes.at(token)));
    }
    return row;
  }
};

struct TrapWindow {
  Kit kit;
  std::optional<Entity<Boxes>> view;
  std::optional<TestWindow> window;
  // The boxes that became focused, frame by frame.
  std::vector<std::string> focused_after_frames;
  Subscription focus_changes;

  explicit TrapWindow(const std::string& layout) {
    WindowHandle handle = plume_base::root::open_window(
        kit.cx(), WindowOptions{{px(400), px(60)}, "traps"}, [&](Window&, App& cx) -> AnyView {
          view = cx.new_entity<Boxes>(Boxes(layout));
          return *view;
        });
    window.emplace(kit.t, handle);
    window->run_until_parked();
    window->update([&](Window& w, App&) {
      focus_changes = w.on_focus_change([this](const FocusEvent& e, Window&, App&) {
        focused_after_frames.push_back(name_of(e.current_focused()));
      });
    });
  }

  std::string name_of(std::optional<FocusId> id) {
    if (!id)
      return "(none)";
    for (const auto& [name, handle] : view->read(kit.cx()).boxes)
      if (handle.id() == *id)
        return name;
    return "(other)";
  }
  void focus(const std::string& name) {
    FocusHandle handle = view->read(kit.cx()).boxes.at(name);
    window->update([&](Window& w, App&) { handle.focus(w); });
    window->run_until_parked();
    focused_after_frames.clear();
  }
  std::string focused() {
    return name_of(window->update([](Window& w, App&) { return w.focused_id(); }));
  }
  void release_trap(size_t index) {
    view->update(kit.cx(), [&](Boxes& b, Context<Boxes>& c) {
      b.traps[index].reset();
      c.notify();
    });
    window->run_until_parked();
  }
  void arm_trap(size_t index) {
    view->update(kit.cx(), [&](Boxes& b, Context<Boxes>& c) {
      b.traps[index] = FocusHandle();
      c.notify();
    });
    window->run_until_parked();
  }
  size_t registered_traps() { return kit.cx().global<FocusTrapManager>().traps.size(); }
};

TEST(FocusTraps, TabWithoutATrapFollowsTheTabOrder) {
  TrapWindow tw("a b c");
  const struct {
    const char* keys;
    const char* focused;
  } steps[] = {{"tab", "a"}, {"tab", "b"}, {"shift-tab", "a"}, {"shift-tab", "c"}, {"tab", "a"}};
  for (const auto& step : steps) {
    tw.window->simulate_keystrokes(step.keys);
    EXPECT_EQ(tw.focused(), step.focused) << step.keys;
  }
}

TEST(FocusTraps, TabAndShiftTabStayInsideTheTrapThatHasTheFocus) {
  const struct {
    const char* layout;
    const char* from;
    const char* keys;
    const char* focused;
  } cases[] = {
      // Off either end of the trap, back to its other end; outside elements are passed over.
      {"a b [c d e] f", "e", "tab", "c"},
      {"a b [c d e] f", "c", "shift-tab", "e"},
      {"a b [c d e] f", "d", "tab", "e"},
      {"[a b] c", "b", "tab", "a"},
      {"a [b c]", "b", "shift-tab", "c"},
      // Outside the trap, the plain order: into it, and out of the elements before it.
      {"a b [c d e] f", "b", "tab", "c"},
      {"a b [c d e] f", "f", "tab", "a"},
      // Nested traps: the innermost one that has the focus holds it.
      {"a [b [c [d e] f] g] h", "e", "tab", "d"},
      {"a [b [c [d e] f] g] h", "d", "shift-tab", "e"},
      {"a [b [c [d e] f] g] h", "f", "tab", "c"},
      {"a [b [c [d e] f] g] h", "g", "tab", "b"},
      {"a [b [c [d e] f] g] h", "b", "shift-tab", "g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + ", " + c.keys + " from " + c.from);
    TrapWindow tw(c.layout);
    tw.focus(c.from);
    tw.window->simulate_keystrokes(c.keys);
    EXPECT_EQ(tw.focused(), c.focused);
    // The elements passed over on the way were never the focus of a drawn frame.
    EXPECT_EQ(tw.focused_after_frames, std::vector<std::string>{c.focused});
  }
}

TEST(FocusTraps, AnOuterTrapMadeAfterTheInnerOneDoesNotTakeItsPlace) {
  // The outer trap is released and made again while the inner one stays, so it registers
  // after the inner one: the innermost must win whatever order the manager lists them in.
  TrapWindow tw("a [ b [ c d ] e ] f");
  tw.release_trap(0);
  tw.arm_trap(0);
  tw.focus("d");
  tw.window->simulate_keystrokes("tab");
  EXPECT_EQ(tw.focused(), "c");
  tw.focus("e");
  tw.window->simulate_keystrokes("tab");
  EXPECT_EQ(tw.focused(), "b");
}

TEST(FocusTraps, TheActiveTrapOfNestedTrapsIsTheInnermost) {
  TrapWindow tw("a [b [c [d e] f] g] h");
  const struct {
    const char* focused;
    std::optional<size_t> trap;
  } cases[] = {{"a", std::nullopt}, {"b", 0}, {"c", 1}, {"d", 2}, {"e", 2}, {"f", 1}, {"h", {}}};
  for (const auto& c : cases) {
    tw.focus(c.focused);
    std::optional<FocusHandle> active =
        tw.window->update([&](Window& w, App& cx) { return active_focus_trap(w, cx); });
    ASSERT_EQ(active.has_value(), c.trap.has_value()) << c.focused;
    if (c.trap) {
      EXPECT_EQ(*active, *tw.view->read(tw.kit.cx()).traps[*c.trap]) << c.focused;
    }
  }
}

TEST(FocusTraps, EachTrapHasOneEntryWhateverTheNumberOfFrames) {
  TrapWindow tw("a [b c] d [e f]");
  for (int frame = 0; frame < 3; ++frame) {
    tw.window->update([](Window& w, App&) { w.refresh(); });
    tw.window->run_until_parked();
    EXPECT_EQ(tw.registered_traps(), 2u);
  }
}

TEST(FocusTraps, AReleasedTrapGivesThePlainOrderAndLeavesAtTheNextRegistration) {
  TrapWindow tw("a [b c] d [e f]");
  tw.release_trap(0);
  // Nothing registered since: the dead entry is still there, but never active.
  tw.focus("c");
  tw.window->simulate_keystrokes("tab");
  EXPECT_EQ(tw.focused(), "d");
  // The other trap registers on the next frame, which clears the dead entry.
  tw.window->update([](Window& w, App&) { w.refresh(); });
  tw.window->run_until_parked();
  EXPECT_EQ(tw.registered_traps(), 1u);

  TrapWindow single("a [b c] d");
  single.release_trap(0);
  EXPECT_EQ(single.registered_traps(), 1u);
  single.focus("c");
  single.window->simulate_keystrokes("tab");
  EXPECT_EQ(single.focused(), "d");
}

// ---- Copy

TEST(Copy, AnEmptySelectionWritesNothingAndTheCopyGoesOnToTheApplication) {
  Kit kit;
  int fallbacks = 0;
  Subscription fallback = on_app_action<plume_base::input::state::Copy>(
      kit.cx(), [&](const plume_base::input::state::Copy&, Window&, App&) { ++fallbacks; });
  RootWindow rw = RootWindow::open(kit.t);
  rw.window.simulate_keystrokes("ctrl-c");
  EXPECT_FALSE(kit.platform->clipboard.has_value());
  EXPECT_EQ(fallbacks, 1);
}

TEST(Copy, TheSelectionIsTrimmedOfUnicodeWhiteSpace) {
  const struct {
    const char* selection;
    const char* copied;
  } cases[] = {
      {"  abc \n", "abc"},          {"   ", ""}, {"\t\n", ""}, {"", ""}, {"a b\nc", "a b\nc"},
      {"\u3000全角\u00a0", "全角"}, // ideographic and no-break spaces
  };
  for (const auto& c : cases)
    EXPECT_EQ(plume_base::root::text_to_copy(c.selection), c.copied) << c.selection;
}

} // namespace

} // namespace root_test
