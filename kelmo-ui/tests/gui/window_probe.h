// What the GUI tests read off a window of the test platform while real background work runs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plume_component/notification.h"
#include "plume_component/root.h"
#include "uifw/scene.h"
#include "uifw/test_window.h"

namespace kelmo_test {

// Runs the window until `done` holds, letting real time pass for the background work between
// rounds; false after 20 s.
inline bool run_until(uifw::TestWindow& window, const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  for (window.run_until_parked(); !done(); window.run_until_parked()) {
    if (std::chrono::steady_clock::now() > give_up)
      return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The notifications the window holds, as "title: message".
inline std::vector<std::string> window_notifications(uifw::TestWindow& window) {
  return window.update([](uifw::Window& w, uifw::App& cx) {
    std::vector<std::string> out;
    const auto& list = plume_component::root::WindowState::read(w, cx).notification_list();
    for (const auto& toast : list.read(cx).toasts().toasts()) {
      const auto& note = toast.value.read(cx);
      out.push_back(note.title().value_or("") + ": " + note.message().value_or(""));
    }
    return out;
  });
}

// Where the first glyph of `run` is drawn: a run painting part of a wrapped line keeps the
// line's origin, and its glyphs are placed from there.
inline uifw::Point<uifw::Pixels> first_glyph(const uifw::GlyphRun& run) {
  if (run.positions.empty())
    return run.origin;
  return {run.origin.x + run.positions.front().x, run.origin.y + run.positions.front().y};
}

// The fill of the last quad the last frame painted over `at` (the topmost background there).
inline std::optional<uifw::Hsla> fill_at(uifw::TestWindow& window, uifw::Point<uifw::Pixels> at) {
  return window.update([&](uifw::Window& w, uifw::App&) -> std::optional<uifw::Hsla> {
    std::optional<uifw::Hsla> out;
    for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
      if (q->bounds.contains(at) && q->background.kind == uifw::Fill::Kind::Solid &&
          q->background.solid.a > 0)
        out = q->background.solid;
    return out;
  });
}

} // namespace kelmo_test
