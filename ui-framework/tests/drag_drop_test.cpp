// Drag and drop inside a window and from the desktop, and the platform services answered later:
// the clipboard read as a task, the file pickers.
#include "kelmo_test/input_harness.h"
#include "uifw/platform.h"
#include "uifw/scene.h"

#include <gtest/gtest.h>

using namespace uifw;
using input_test::Harness;
using input_test::pt;

namespace {

struct Tab {
  int index;
};

// Two tabs that can be dragged onto each other, and a drop zone for files, in a 400x300 window.
struct Strip {
  // Pairs of the dragged tab's index and the index of the tab it was dropped on.
  std::vector<std::pair<int, int>> moves;
  std::vector<std::filesystem::path> dropped;
  int clicks = 0;
  // Declared last, so the fields its callbacks write to are built before the window and destroyed
  // after it.
  Harness h;

  Strip()
      : h([this](Window&, App&) -> AnyElement {
          // In the row, tab 0 covers x from 0 to 100, tab 1 from 100 to 200 and the file zone from
          // 200 to 300. The tabs are 30 high, the zone 100.
          auto tab = [this](int i) {
            return div()
                .id(ElementId("tab", i))
                .w(px(100))
                .h(px(30))
                .on_click([this](const ClickEvent&, Window&, App&) { ++clicks; })
                .on_drag(Tab{i},
                         [](const Tab& t, Window&, App&) -> AnyElement {
                           return div().id(ElementId("preview", t.index)).size(px(20));
                         })
                .on_drop<Tab>(
                    [this, i](const Tab& t, Window&, App&) { moves.emplace_back(t.index, i); })
                .drag_over<Tab>([](StyleBuilder s) { return s.bg(rgb(0xff0000)); });
          };
          return div().size_full().flex().child(tab(0)).child(tab(1)).child(
              div().id("files").w(px(100)).h(px(100)).on_drop<ExternalPaths>(
                  [this](const ExternalPaths& p, Window&, App&) { dropped = p.paths; }));
        }) {}
};

TEST(DragAndDrop, ATabDraggedOntoAnotherIsDroppedThereNotClicked) {
  Strip s;
  s.h.window.simulate_mouse_down(pt(50, 15));
  // The button is passed along because a move without it would be plain hovering.
  s.h.window.simulate_mouse_move(pt(52, 15), MouseButton::Left);
  EXPECT_FALSE(s.h.window.update([](Window& w, App&) { return w.has_active_drag(); }))
      << "two pixels is still a click";
  // 100 pixels from the press and over tab 1, so well past the distance at which a drag begins.
  s.h.window.simulate_mouse_move(pt(150, 20), MouseButton::Left);
  const Tab* dragged = s.h.window.update([](Window& w, App&) { return w.active_drag<Tab>(); });
  ASSERT_NE(dragged, nullptr);
  EXPECT_EQ(dragged->index, 0);
  // The preview follows the pointer, kept where the tab was grabbed (50, 15 into it).
  auto preview = s.h.window.update([](Window& w, App&) {
    std::vector<ElementId> path{ElementId("preview", 0)};
    return w.element_bounds(path);
  });
  ASSERT_TRUE(preview);
  // The pointer less the grab offset: (150, 20) - (50, 15) = (100, 5).
  EXPECT_EQ(preview->origin, pt(100, 5));
  // The tab under the pointer shows that it would take the drop; the dragged one does not.
  auto highlighted = s.h.window.update([](Window& w, App&) {
    std::vector<Bounds<Pixels>> at;
    // The red is used only by the drag-over style, so any quad with that fill marks a tab offering
    // to take the drop.
    for (const Quad* q : w.scene().primitives<Quad>())
      if (q->background == Fill(rgb(0xff0000)))
        at.push_back(q->bounds);
    return at;
  });
  EXPECT_EQ(highlighted, (std::vector<Bounds<Pixels>>{{pt(100, 0), {px(100), px(30)}}}));
  s.h.window.simulate_mouse_up(pt(150, 20));
  EXPECT_EQ(s.moves, (std::vector<std::pair<int, int>>{{0, 1}}));
  // The press on tab 0 became a drag, so its release must not count as a click.
  EXPECT_EQ(s.clicks, 0);
  EXPECT_FALSE(s.h.window.update([](Window& w, App&) { return w.has_active_drag(); }));

  // A plain click still clicks, and releasing a drag over nothing drops nothing.
  s.h.window.simulate_click(pt(150, 15));
  EXPECT_EQ(s.clicks, 1);
  s.h.window.simulate_mouse_down(pt(150, 15));
  // (300, 200) lies below the tabs and the file zone, where nothing takes a drop; the earlier move
  // must stay the only one.
  s.h.window.simulate_mouse_move(pt(300, 200), MouseButton::Left);
  s.h.window.simulate_mouse_up(pt(300, 200));
  EXPECT_EQ(s.moves.size(), 1u);
}

TEST(DragAndDrop, FilesFromTheDesktopLandOnTheTargetUnderThePointer) {
  Strip s;
  std::vector<std::filesystem::path> paths{"/tmp/a b.txt", "/tmp/c"};
  // The drag begins over tab 0, which does not take files, and is active all the same.
  s.h.window.simulate_input(FileDropEvent{FileDropEvent::Kind::Entered, pt(10, 10), paths});
  EXPECT_NE(s.h.window.update([](Window& w, App&) { return w.active_drag<ExternalPaths>(); }),
            nullptr);
  // The later events carry no paths, so what is dropped must be the list remembered from the
  // entry.
  s.h.window.simulate_input(FileDropEvent{FileDropEvent::Kind::Pending, pt(250, 50), {}});
  s.h.window.simulate_input(FileDropEvent{FileDropEvent::Kind::Submit, pt(250, 50), {}});
  EXPECT_EQ(s.dropped, paths);
  EXPECT_FALSE(s.h.window.update([](Window& w, App&) { return w.has_active_drag(); }));
  // Files dropped on a tab, which takes only tabs, go nowhere.
  s.dropped.clear();
  // `dropped` was emptied first, so paths left from the drop above cannot hide a wrong delivery
  // here.
  s.h.window.simulate_input(FileDropEvent{FileDropEvent::Kind::Entered, pt(10, 10), paths});
  s.h.window.simulate_input(FileDropEvent{FileDropEvent::Kind::Submit, pt(10, 10), {}});
  EXPECT_TRUE(s.dropped.empty());
}

TEST(PlatformTasks, AClipboardReadWaitsForALateAnswer) {
  TestApp t;
  auto platform = std::make_shared<RecordingPlatform>();
  install_platform(t.app(), platform);
  platform->clipboard = ClipboardItem{"copied", std::nullopt};
  platform->hold_clipboard_reads = true;
  Task<std::optional<ClipboardItem>> read = read_clipboard(t.app());
  t.run_until_parked();
  // All work that could run has run, so an unfinished task is really waiting for the platform.
  EXPECT_FALSE(read.is_ready());
  platform->answer_clipboard_reads();
  t.run_until_parked();
  ASSERT_TRUE(read.is_ready());
  EXPECT_EQ(read.get()->text, "copied");
}

TEST(PlatformTasks, PickersAnswerWithThePathsOrNothingWhenCancelled) {
  TestApp t;
  auto platform = std::make_shared<RecordingPlatform>();
  install_platform(t.app(), platform);
  // One answer for two prompts: the first takes it, and the second finds none and reports a
  // cancelled dialog.
  platform->path_answers.push_back(std::vector<std::filesystem::path>{"/repo"});
  PathPromptOptions folder{false, true, false, "Open Git Repository Folder"};
  auto chosen = prompt_for_paths(t.app(), folder);
  auto cancelled = prompt_for_paths(t.app(), folder);
  platform->new_path_answers.push_back("/repo/new.txt");
  auto saved = prompt_for_new_path(t.app(), "/repo");
  t.run_until_parked();
  EXPECT_EQ(chosen.get(), std::vector<std::filesystem::path>{"/repo"});
  EXPECT_EQ(cancelled.get(), std::nullopt);
  EXPECT_EQ(saved.get(), std::filesystem::path("/repo/new.txt"));
  EXPECT_EQ(platform->path_prompts.front(), folder);
  EXPECT_EQ(platform->new_path_prompts, std::vector<std::filesystem::path>{"/repo"});
}

} // namespace
