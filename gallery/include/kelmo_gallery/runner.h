// Running gallery pages: headless on the test platform for PNGs, tests and benchmarks, and the
// kelmo-gallery program's command line.
#pragma once

#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme/theme.h"
#include "uifw/renderer.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace kelmo_gallery {

using plume_component::theme::ThemeMode;

struct HeadlessOptions {
  ThemeMode mode = ThemeMode::Light;
  kelmo::Lang lang = kelmo::Lang::En;
  std::optional<uifw::Size<uifw::Pixels>> size; // the page's own size when absent
  float scale = 1.0f;
};

// A page opened on the test platform: the fake clock, a recording platform, Qt offscreen, the
// kit started and its theme switched to the asked mode, the page as the main view of a kit
// window. Once made, the page's script has run and the clock has been advanced until no
// animation asks for a frame (2 s at most), so what it shows is the same on every run.
class HeadlessPage {
public:
  HeadlessPage(const Page& page, const HeadlessOptions& options);
  HeadlessPage(const HeadlessPage&) = delete;
  HeadlessPage& operator=(const HeadlessPage&) = delete;

  uifw::TestApp& app() { return *app_; }
  uifw::TestWindow& window() { return *window_; }
  // The last frame, rasterised at the page's scale.
  uifw::Image capture();
  // The theme colour of a colour key, or "highlight.editor.background"; none for a name that is
  // no colour key, or a highlight theme without that colour.
  std::optional<uifw::Hsla> theme_color(std::string_view key);

private:
  std::unique_ptr<uifw::TestApp> app_;
  std::optional<uifw::TestWindow> window_;
};

// The kelmo-gallery program: the exit code (0 done, 1 failed, 2 bad command line).
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace kelmo_gallery
