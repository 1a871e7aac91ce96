#include "kelmo/views/onboarding.h"

namespace kelmo::views::onboarding {

void init_first_run(uifw::App&) {}

void start_pending(uifw::Window&, uifw::App&) {}

} // namespace kelmo::views::onboarding
