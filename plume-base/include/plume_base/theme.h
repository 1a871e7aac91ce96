// The base layer's own theme: one application global that the base widgets (scrollbars,
// plots, base inputs, rich text) read. It starts as a fixed light default; the component
// layer replaces it as a whole after every change of its own theme.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plume_base/motion.h"
#include "plume_base/plot.h"
#include "plume_base/scrollbar.h"
#include "plume_base/theme_tokens.h"
#include "uifw/app.h"

namespace plume_base::theme {

// Default-constructed, it is the built-in light default.
struct Theme {
  plot::PlotTheme plot;
  theme_tokens::SemanticThemeTokens tokens;
  scrollbar::ScrollbarTrackStyle scrollbar_track;
  scrollbar::ScrollbarTrackStyle scrollbar_track_hover;
  scrollbar::ScrollbarTrackStyle scrollbar_track_active;
  scrollbar::ScrollbarThumbStyle scrollbar_thumb;
  scrollbar::ScrollbarThumbStyle scrollbar_thumb_hover;
  scrollbar::ScrollbarThumbStyle scrollbar_thumb_active;
  // Hide delay, fade-in, fade-out, thumb thickness animation.
  std::array<motion::Duration, 4> scrollbar_timings{std::chrono::seconds(2), {}, {}, {}};
  bool scrollbar_slide = false;
  bool scrollbar_slide_on_thumb_hover = false;
  // 0 show while scrolling, 1 also while the pointer is over the bar, 2 always.
  uint8_t scrollbar_show_mode = 0;
  std::optional<uifw::Hsla> border;
  std::optional<uifw::Hsla> drag_border;
  uint8_t mode = 0; // 0 light, 1 dark

  // A copy of the global, or the default when none is installed (which installs nothing).
  static Theme global(const uifw::App& cx);
  // The global, installing the default first when none exists.
  static Theme& global_mut(uifw::App& cx);
};

} // namespace plume_base::theme
