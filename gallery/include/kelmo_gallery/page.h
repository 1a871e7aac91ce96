// A gallery page: kit or view pieces laid out on one screen, built in a real window or rendered
// headless to PNG. Adding a page is one file in src/pages/ and one row in the page table.
#pragma once

#include "uifw/element.h"
#include "uifw/executor.h"
#include "uifw/geometry.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {
class App;
class TestWindow;
class Window;
} // namespace uifw

namespace kelmo::i18n {
struct Messages;
}

namespace kelmo_gallery {

// A check on a rendered page: the centre of the element with id `element` shows the current
// theme's colour of `color_key` ("highlight.editor.background": the highlight theme's editor
// background).
struct Probe {
  std::string element;
  std::string color_key;
  // When set: `color_key` is a translucent colour drawn over this key's (a scrollbar's thumb
  // over a field's background), and the probe expects the two composited.
  std::string over{};
};

struct Page {
  std::string name;        // what --page takes
  std::string description; // one line, shown by --list
  uifw::Size<uifw::Pixels> size{uifw::px(1280.0f), uifw::px(800.0f)};
  // The page's main view; the texts it shows come from `messages`.
  std::function<uifw::AnyView(uifw::Window&, uifw::App&, const kelmo::i18n::Messages& messages)>
      build;
  // Runs on the headless window before it is captured: pointer, keys, clock. Optional.
  std::function<void(uifw::TestWindow&)> script;
  std::vector<Probe> probes;
  // How far the clock moves on after the script, for what waits on a timer (a tooltip's delay).
  uifw::Duration script_wait{};
};

// Every page, in the order --list shows them.
const std::vector<Page>& pages();

// The page named `name`; null when there is none.
const Page* find_page(std::string_view name);

} // namespace kelmo_gallery
