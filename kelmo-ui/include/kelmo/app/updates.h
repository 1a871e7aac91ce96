// The background schedule around updates: on a release install, the usage-statistics notice
// on first use and a look for a newer release 10 s after start and every 6 hours after that,
// each found release handed to the update card.
#pragma once

#include <chrono>
#include <filesystem>

namespace uifw {
class App;
}

namespace kelmo::app {

inline constexpr std::chrono::seconds kFirstUpdateCheck{10};
inline constexpr std::chrono::hours kUpdateCheckEvery{6};

// Starts the schedule for the running executable as a detached task and returns at once.
// Nothing happens with KELMO_NO_UPDATE set (even empty) or outside a release install. Else the
// install is stored in the UpdateState global; while the statistics notice is pending it is
// marked shown, the PrivacyNotice global says so and one extra check runs at once (its failure
// dropped); then the checks: a failure is logged at debug level and tried again at the next
// one, a newer release with a build for this machine is offered on the update card.
void start_update_checks(uifw::App& cx);

// The same for the executable at `exe`.
void start_update_checks(uifw::App& cx, std::filesystem::path exe);

} // namespace kelmo::app
