// The usage-statistics switch and its one-time notice, kept as two empty marker files in
// ~/.kelmo: "telemetry-off" (the user switched statistics off) and "telemetry-notice-shown";
// and the device id the statistics count by, ~/.kelmo/device-id.
// File errors are ignored: the worst case is a notice shown again.
#pragma once

#include <optional>
#include <string>

namespace kelmo::telemetry {

// True unless KELMO_NO_TELEMETRY is present (even empty), there is no home folder, or
// "telemetry-off" exists.
bool enabled();

// Off creates "telemetry-off"; on removes it and marks the notice as shown. Does nothing
// without a home folder.
void set_enabled(bool on);

// True while statistics are on and the notice has not been shown.
bool notice_pending();

// Creates "telemetry-notice-shown" (and the data folder first).
void mark_notice_shown();

// This computer's id for the statistics: 32 lower-case hexadecimal digits (16 random bytes),
// made on first use and kept in "device-id" (mode 0600, written whole by a rename). None
// without a home folder or when it cannot be stored, so an id is never sent that changes
// from one use to the next.
std::optional<std::string> device_id();

} // namespace kelmo::telemetry
