// The example window: `uifw_example` opens it on the desktop; `uifw_example --snapshot PATH`
// draws it headless once its animation has settled, writes PNG to PATH and exits. With
// `--print-state` it prints a line after each click and keystroke ("clicks 3 key a"), for a
// test that drives the window from outside.
#include "overlay_demo.h"

#include "uifw/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

int main(int argc, char** argv) {
  std::string snapshot;
  bool print_state = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--snapshot" && i + 1 < argc) {
      snapshot = argv[++i];
    } else if (arg == "--print-state") {
      print_state = true;
    } else {
      std::fprintf(stderr, "usage: uifw_example [--snapshot PATH] [--print-state]\n");
      return 2;
    }
  }
  if (!snapshot.empty())
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  uifw::DesktopApp desktop;
  std::function<void(const uifw_example::OverlayDemo&)> on_change;
  if (print_state)
    on_change = [](const uifw_example::OverlayDemo& demo) {
      std::printf("clicks %d key %s\n", demo.clicks,
                  demo.last_key.empty() ? "-" : demo.last_key.c_str());
      std::fflush(stdout);
    };
  uifw::WindowHandle window = uifw_example::open_overlay_demo(
      desktop.app(), {uifw::px(1280), uifw::px(800)}, std::move(on_change));
  if (snapshot.empty())
    return desktop.run();
  desktop.run_until_idle(5000);
  bool saved = *window.update(desktop.app(),
                              [&](uifw::Window& w, uifw::App&) { return w.save_png(snapshot); });
  return saved ? 0 : 1;
}
