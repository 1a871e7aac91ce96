#include "kelmo/notify.h"

#include <string>

#include "kelmo_core/process.h"

namespace kelmo::notify {

void osascript(std::string_view title, std::string_view message) {
  // "--" keeps a title or message that begins with "-" from being read as an option.
  const kelmo_core::process::Command cmd{.program = "notify-send",
                                         .args = {"--", std::string(title), std::string(message)}};
  (void)kelmo_core::process::spawn_detached(cmd);
}

} // namespace kelmo::notify
