#include "kelmo/views/onboarding.h"

#include <utility>

#include "uifw/app.h"

namespace kelmo::views::onboarding {

void init_first_run(uifw::App&) {}

void start_pending(uifw::Window&, uifw::App&) {}

bool is_active(const uifw::App& cx) {
  const Onboarding* tour = cx.try_global<Onboarding>();
  if (!tour)
    return false;
  const bool faded_out =
      tour->phase == Onboarding::Phase::Ready && !tour->is_open && tour->visibility <= 0.0f;
  return !faded_out;
}

void run_after_tour(std::function<void(uifw::App&)> action, uifw::App& cx) {
  if (!is_active(cx)) {
    action(cx);
    return;
  }
  cx.update_global<Onboarding>(
      [&](Onboarding& tour, uifw::App&) { tour.pending.push_back(std::move(action)); });
}

void teardown(uifw::App& cx) {
  const Onboarding* tour = cx.try_global<Onboarding>();
  if (!tour)
    return;
  std::vector<std::function<void(uifw::App&)>> pending = tour->pending;
  cx.remove_global<Onboarding>();
  for (auto& action : pending)
    action(cx);
}

} // namespace kelmo::views::onboarding
