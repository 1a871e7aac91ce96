// The right-hand panel (the changes list or the file list), whether the active project's turn
// timeline is on screen, and the slide every sliding panel opens and closes with.
#include "kelmo/views/root.h"

#include "keel/json.h"
#include "kelmo/prefs.h"

#include <chrono>
#include <cmath>

namespace kelmo::views::root {

using Cx = uifw::Context<RootView>;

namespace {

// Each step covers 22 % of what is left: an ease-out that settles in about 0.37 s.
constexpr std::chrono::milliseconds kSlideStep{16};
constexpr float kSlideEase = 0.22f;
constexpr float kSlideSnap = 0.004f;

} // namespace

void RootView::slide_to(SlideCell cell, bool open, Cx& cx) {
  Slide& slide = cell(*this);
  slide.open = open;
  slide.target = open ? 1.0f : 0.0f;
  cx.notify();
  // A running slide takes the new target at its next step.
  if (slide.running)
    return;
  slide.running = true;
  cx.spawn([cell](uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
      for (bool going = true; going;) {
        co_await acx.background_executor().timer(kSlideStep);
        going = self.update(acx,
                            [&](RootView& v, Cx& c) {
                              Slide& s = cell(v);
                              if (std::abs(s.target - s.position) < kSlideSnap) {
                                s.position = s.target;
                                s.running = false;
                              } else {
                                s.position += (s.target - s.position) * kSlideEase;
                              }
                              c.notify();
                              return s.running;
                            })
                    .value_or(false);
      }
    }).detach();
}

void RootView::set_files_panel(bool open, Cx& cx) {
  (void)prefs::set("files_panel_open", keel::json::Json(open ? 1 : 0));
  slide_to([](RootView& v) -> Slide& { return v.panels.files_panel; }, open, cx);
  sync_timeline(cx);
}

void RootView::show_right_tab(bool changes, Cx& cx) {
  panels.right_tab_changes = changes;
  (void)prefs::set("right_tab", keel::json::Json(std::string(changes ? "changes" : "files")));
  if (!panels.files_panel.open)
    set_files_panel(true, cx);
  sync_timeline(cx);
  cx.notify();
}

void RootView::sync_timeline(Cx& cx) {
  const bool shown = timeline_on_screen();
  projects.ws->update(cx, [&](WorkspaceState& w, uifw::Context<WorkspaceState>& wc) {
    w.set_timeline_active(shown, wc);
  });
}

} // namespace kelmo::views::root
