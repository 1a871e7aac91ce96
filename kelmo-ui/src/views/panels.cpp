// The right-hand panel (the changes list or the file list), whether the active project's turn
// timeline is on screen, and the slide every sliding panel opens and closes with.
#include "kelmo/views/root.h"

#include "kelmo/prefs.h"
#include "uifw/elements/animation.h"

#include <chrono>
#include <cmath>

namespace kelmo::views::root {

using Cx = uifw::Context<RootView>;

namespace {

// Each step covers 22 % of what is left: an ease-out that settles in about 0.37 s.
constexpr std::chrono::milliseconds kSlideStep{16};
constexpr float kSlideEase = 0.22f;
constexpr float kSlideSnap = 0.004f;

// Moves `value` one step towards `target`, landing on it once close; false once it is there.
bool step_towards(float& value, float target) {
  if (std::abs(target - value) < kSlideSnap) {
    value = target;
    return false;
  }
  value += (target - value) * kSlideEase;
  return true;
}

// Runs step(view, cx) on the view every 16 ms, redrawing after each, until it reports it is
// done or the view is gone.
template <class Step> void run_steps(Step step, Cx& cx) {
  cx.spawn([step](uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
      for (bool going = true; going;) {
        co_await acx.background_executor().timer(kSlideStep);
        going = self.update(acx,
                            [&](RootView& v, Cx& c) {
                              const bool more = step(v, c);
                              c.notify();
                              return more;
                            })
                    .value_or(false);
      }
    }).detach();
}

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
  run_steps(
      [cell](RootView& v, Cx&) {
        Slide& s = cell(v);
        s.running = step_towards(s.position, s.target);
        return s.running;
      },
      cx);
}

void RootView::slide_to(RevealCell cell, bool open, Cx& cx) {
  ListReveal& reveal = cell(*this);
  reveal.shown = open;
  reveal.target = open ? 1.0f : 0.0f;
  cx.notify();
  if (reveal.running)
    return;
  reveal.running = true;
  run_steps(
      [cell](RootView& v, Cx&) {
        ListReveal& r = cell(v);
        const bool value = step_towards(r.value, r.target);
        const bool rows = step_towards(*r.cell, r.target);
        r.running = value || rows;
        return r.running;
      },
      cx);
}

// One step of a drawer's motion; false once it has landed on its target. The commit drawer,
// once closed, lets its commit and that commit's files go.
bool RootView::step_drawer(bool commit, Cx& cx) {
  Drawer& d = commit ? panels.commit_drawer : panels.stash_drawer;
  d.running = step_towards(d.progress, d.target);
  // The list above shrinks as the drawer opens: each step keeps the drawer's commit in view,
  // the landing one included (a row near the foot would end up under the drawer).
  if (commit && d.target == 1.0f && panels.expanded_commit)
    scrolls.graph_rows.scroll_to_item(*panels.expanded_commit);
  if (!d.running && commit && d.target == 0.0f) {
    panels.expanded_commit.reset();
    panels.expanded_id.clear();
    projects.ws->update(
        cx, [](WorkspaceState& w, uifw::Context<WorkspaceState>& wc) { w.clear_commit_files(wc); });
  }
  cx.notify();
  return d.running;
}

void RootView::start_drawer_anim(Cx& cx) {
  run_drawer(true, cx);
}

void RootView::start_stash_anim(Cx& cx) {
  run_drawer(false, cx);
}

void RootView::run_drawer(bool commit, Cx& cx) {
  // With reduced motion the drawer lands on its target at once.
  if (uifw::reduce_motion(cx)) {
    Drawer& d = commit ? panels.commit_drawer : panels.stash_drawer;
    d.progress = d.target;
    step_drawer(commit, cx);
    return;
  }
  run_steps([commit](RootView& v, Cx& c) { return v.step_drawer(commit, c); }, cx);
}

void RootView::set_files_panel(bool open, Cx& cx) {
  (void)prefs::set_i64("files_panel_open", open ? 1 : 0);
  slide_to([](RootView& v) -> Slide& { return v.panels.files_panel; }, open, cx);
  sync_timeline(cx);
}

void RootView::show_right_tab(bool changes, Cx& cx) {
  panels.right_tab_changes = changes;
  (void)prefs::set_str("right_tab", changes ? "changes" : "files");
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
