// Desktop notifications for the short-lived subcommands, which never load the GUI toolkit.
#pragma once

#include <string_view>

namespace kelmo::notify {

// Raises a desktop notification with the title and the message through `notify-send`
// found on PATH, started without waiting for it. Every failure is ignored and nothing is
// printed: a missing notification never fails the command that raised it.
void osascript(std::string_view title, std::string_view message);

} // namespace kelmo::notify
