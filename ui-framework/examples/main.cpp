// The example window: `uifw_example` opens it on the desktop; `uifw_example --snapshot PATH`
// draws it headless once its animation has settled, writes PNG to PATH and exits.
#include "overlay_demo.h"

#include "uifw/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string snapshot;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--snapshot" && i + 1 < argc) {
      snapshot = argv[++i];
    } else {
      std::fprintf(stderr, "usage: uifw_example [--snapshot PATH]\n");
      return 2;
    }
  }
  if (!snapshot.empty())
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  uifw::DesktopApp desktop;
  uifw::WindowHandle window =
      uifw_example::open_overlay_demo(desktop.app(), {uifw::px(1280), uifw::px(800)});
  if (snapshot.empty())
    return desktop.run();
  desktop.run_until_idle(5000);
  bool saved = *window.update(desktop.app(),
                              [&](uifw::Window& w, uifw::App&) { return w.save_png(snapshot); });
  return saved ? 0 : 1;
}
