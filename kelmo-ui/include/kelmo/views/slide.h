// Motion of the main window's views: a side panel sliding open from one edge, content unfolding
// downwards (row by row with a stagger), and the tick that keeps animated icons moving. The
// views drive the progress values; only the tick has a timer.
#pragma once

#include "uifw/element.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace uifw {
class App;
}

namespace kelmo::views::slide {

// A sliding panel: position 0 closed to 1 open, the target it moves to, and whether it is open
// and moving. The root view animates it; clip reads only the position.
struct Slide {
  float position = 0.0f;
  float target = 0.0f;
  bool open = false;
  bool running = false;

  // `child` laid out `width` px wide, shown through a strip as wide as the position makes it,
  // growing from the right edge when `align_right`, else from the left.
  static uifw::AnyElement clip(const Slide& slide, bool align_right, uifw::AnyElement child,
                               float width);
};

// Content that unfolds downwards and fades in as `progress` goes from 0 to 1.
struct Reveal {
  // The content's natural height as last measured; kept by the caller across frames.
  std::shared_ptr<float> height = std::make_shared<float>(0.0f);
  float progress = 0.0f;
  // Build the content even while fully hidden (so that it is measured before it opens).
  bool force = false;
  // The progress the rows of wrap_rows fade in by, when it is not `progress`: a section shown
  // at once whose rows come in one after another.
  std::optional<float> rows_progress{};

  // Nothing while hidden (unless forced); else the content at progress × its height, clipped.
  static std::optional<uifw::AnyElement> wrap(const Reveal& reveal, uifw::AnyElement content);
  // The rows in a column, each fading in and dropping 6 px into place a little after the one
  // above it, the column unfolding as wrap does.
  static std::optional<uifw::AnyElement> wrap_rows(const Reveal& reveal,
                                                   std::vector<uifw::AnyElement> rows);
};

// The step of the shared animation clock: every animated icon moves once per step.
inline constexpr uint64_t kTickMs = 80;

// Milliseconds on the framework's clock since the application first asked.
uint64_t elapsed_ms(uifw::App& cx);

// An invisible element that, while painted, has its window drawn again at the next step of the
// shared clock; ticks painted in the same step share one redraw.
uifw::AnyElement tick();

} // namespace kelmo::views::slide
