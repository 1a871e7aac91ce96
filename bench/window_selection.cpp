// Frames of the window text selection with 500 participants registering per frame and a selection
// spanning 200 of them: "moving", the focus moved to another participant before each frame (a
// drag), and "settled", nothing changing. A frame is the 500 registrations with their
// publishing and the end-of-frame work. Beside each, the peer: the same frames publishing to
// every participant on every registration. Prints the median per frame with its spread, the
// ratio to the peer, the events the settled frames sent (none expected), and the load average.
// "mouse move": in a 1280 x 800 window whose selection layer drives 200 test participants, one
// mouse move during a drag selecting across about 32 of them: the move's dispatch through the
// layer's listeners, the drag step and its publishing (the frame it causes is drawn untimed).
// Run: build/bench/window_selection
#include "paired.h"
#include "plume_base/text_selection.h"
#include "plume_base_testing/selection_participant.h"
#include "uifw/elements/div.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace uifw;
using namespace plume_base::text_selection;
using Clock = std::chrono::steady_clock;

constexpr int kParticipants = 500;
constexpr int kFrames = 200;
constexpr float kRow = 20;

struct Bench {
  TestApp t;
  WindowHandle handle = t.app().open_window(WindowOptions{});
  std::vector<TextSelectionHandle> parts;
  std::vector<Subscription> subscriptions;
  std::optional<Entity<WindowSelectionState>> state;
  long events = 0;

  Bench() {
    for (int i = 0; i < kParticipants; ++i) {
      parts.emplace_back(t.app());
      subscriptions.push_back(
          parts.back().subscribe([this](const TextSelectionEvent&, App&) { ++events; }, t.app()));
    }
    handle.update(t.app(), [&](Window& w, App& cx) {
      state = WindowSelectionState::acquire(w, cx);
      state->update(cx, [](WindowSelectionState& s, Context<WindowSelectionState>&) {
        s.text_reached = true;
      });
    });
    frame(false, 100);
  }

  static uifw::Point<Pixels> row_point(int i) { return {px(40), px(i * kRow + kRow / 2)}; }

  // One frame; with `every`, publishing to everyone after each registration (the peer).
  double frame(bool every, int focus_row) {
    double ms = 0;
    handle.update(t.app(), [&](Window& w, App& cx) {
      const auto start = Clock::now();
      state->update(cx, [&](WindowSelectionState& s, Context<WindowSelectionState>& scx) {
        if (!s.anchor)
          s.anchor = s.endpoint(nullptr, scx, row_point(100));
        s.focus = s.endpoint(nullptr, scx, row_point(focus_row));
        s.publish_snapshots(scx);
      });
      for (int i = 0; i < kParticipants; ++i) {
        TextSelectionRegistration r;
        r.bounds = bounds({px(0), px(i * kRow)}, {px(300), px(kRow)});
        r.text_bounds = {r.bounds};
        r.hitbox.bounds = r.bounds;
        r.order = static_cast<uint64_t>(i + 1);
        parts[i].register_participant(std::move(r), w, cx);
        if (every)
          state->update(cx, [](WindowSelectionState& s, Context<WindowSelectionState>& scx) {
            s.publish_snapshots(scx);
          });
      }
      ClearHooks hooks =
          state->update(cx, [](WindowSelectionState& s, Context<WindowSelectionState>& scx) {
            return s.finish_frame(scx);
          });
      dispatch_clear_handlers(hooks, cx);
      ms = paired::ms_since(start);
    });
    t.run_until_parked();
    return ms;
  }
};

// 200 participants of one line each in a column under the window's selection layer.
struct Column {
  std::vector<Entity<plume_base_testing::TestParticipant>> parts;
  AnyElement render(Window&, Context<Column>&) {
    Div column = div().flex_col().size_full();
    for (const auto& part : parts)
      column.child(part);
    return plume_base_testing::SelectionFrame(std::move(column));
  }
};

paired::Times mouse_moves() {
  TestApp t;
  WindowHandle handle =
      t.app().open_window(WindowOptions{{px(1280), px(800)}, "selection"}, [](Window&, App& cx) {
        return cx.new_entity<Column>([](Context<Column>& ccx) {
          Column c;
          for (int i = 0; i < 200; ++i)
            c.parts.push_back(ccx.new_entity<plume_base_testing::TestParticipant>(
                [&](Context<plume_base_testing::TestParticipant>& pcx) {
                  return plume_base_testing::TestParticipant(
                      {"paragraph " + std::to_string(i) + " of the selection benchmark"}, pcx);
                }));
          return c;
        });
      });
  TestWindow window(t, handle);
  window.run_until_parked();
  // Row i's middle, over the start of its text.
  const auto row = [&](int i) {
    return window.update([&](Window& w, App& cx) {
      const auto& part = w.root_view()->downcast<Column>()->read(cx).parts.at(i);
      const Bounds<Pixels> b = part.read(cx).handle.state().read(cx).runs.front().bounds;
      return uifw::Point<Pixels>{b.left() + px(20), b.center().y};
    });
  };
  const uifw::Point<Pixels> from = row(0);
  const uifw::Point<Pixels> near = row(30), far = row(34);
  window.simulate_mouse_move(from);
  window.simulate_mouse_down(from);
  paired::Times times;
  for (int f = 0; f < kFrames; ++f) {
    const uifw::Point<Pixels> at = f % 2 ? near : far;
    const MouseMoveEvent move{
        {at.x + px(static_cast<float>(f % 7)), at.y}, MouseButton::Left, {}, false};
    double ms = 0;
    window.update([&](Window& w, App& cx) {
      const auto start = Clock::now();
      w.dispatch_input(move, cx);
      ms = paired::ms_since(start);
    });
    window.run_until_parked();
    times.add({ms, 0});
  }
  window.simulate_mouse_up(far);
  return times;
}

void report(const char* name, paired::Times& mine, paired::Times& peer) {
  auto& m = mine;
  auto& p = peer;
  const double a = m.median(&paired::Sample::wall), b = p.median(&paired::Sample::wall);
  std::printf("%-8s %7.3f ms/frame (%.3f-%.3f) | publishing on every registration %8.3f ms/frame "
              "(%.3f-%.3f) | %.3fx\n",
              name, a, m.min(&paired::Sample::wall), m.max(&paired::Sample::wall), b,
              p.min(&paired::Sample::wall), p.max(&paired::Sample::wall), b > 0 ? a / b : 0.0);
}

} // namespace

int main() {
  std::printf("load average before: %s\n", paired::load_average().c_str());
  Bench bench;
  paired::Times moving, moving_peer, settled, settled_peer;
  for (int f = 0; f < kFrames; ++f) {
    // The focus sweeps over rows 300..349: the selection spans 200 to 250 participants.
    const int row = 300 + f % 50;
    moving.add({bench.frame(false, row), 0});
    moving_peer.add({bench.frame(true, row + 1), 0});
  }
  long settled_events = 0;
  for (int f = 0; f < kFrames; ++f) {
    const long before = bench.events;
    settled.add({bench.frame(false, 320), 0});
    settled_events += bench.events - before;
    settled_peer.add({bench.frame(true, 320), 0});
  }
  report("moving", moving, moving_peer);
  report("settled", settled, settled_peer);
  std::printf("events sent by %d settled frames: %ld\n", kFrames, settled_events);
  paired::Times moves = mouse_moves();
  std::printf("mouse move during a drag across about 32 of 200 participants: %.3f ms (%.3f-%.3f)\n",
              moves.median(&paired::Sample::wall), moves.min(&paired::Sample::wall),
              moves.max(&paired::Sample::wall));
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}
