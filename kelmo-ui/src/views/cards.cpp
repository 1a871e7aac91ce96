#include "kelmo/views/cards.h"

#include <utility>

#include "uifw/app.h"
#include "uifw/window.h"

namespace kelmo::views::cards {

void refresh_windows(uifw::App& cx) {
  for (const uifw::WindowHandle window : cx.windows())
    cx.update_window(window, [](uifw::Window& w, uifw::App&) { w.refresh(); });
}

namespace update_card {

void offer(updater::Manifest manifest, std::filesystem::path bundle, uifw::App& cx) {
  const UpdateState* state = cx.try_global<UpdateState>();
  if (state && state->offer && state->offer->manifest.version == manifest.version)
    return;
  cx.update_global<UpdateState>([&](UpdateState& s, uifw::App&) {
    s.offer = Offer{.manifest = std::move(manifest), .target = std::move(bundle)};
    s.dismissed = false;
  });
  refresh_windows(cx);
}

} // namespace update_card

} // namespace kelmo::views::cards
