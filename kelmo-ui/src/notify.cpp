#include "kelmo/notify.h"

#include <string>

#include "keel/process.h"

namespace kelmo::notify {

void osascript(std::string_view title, std::string_view message) {
  // "--" keeps a title or message that begins with "-" from being read as an option.
  const keel::process::Command cmd{.program = "notify-send",
                                         .args = {"--", std::string(title), std::string(message)}};
  (void)keel::process::spawn_detached(cmd);
}

} // namespace kelmo::notify
