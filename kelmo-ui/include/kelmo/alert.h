// Asking before an action with a "don't ask again" box: a kit alert dialog whose answer comes
// later, through a channel.
#pragma once

#include "uifw/channel.h"

#include <optional>
#include <string>

namespace uifw {
class App;
}

namespace kelmo::alert {

struct Answer {
  bool confirmed = false; // the first button was pressed (or Enter)
  bool suppress = false;  // the box was ticked when the dialog closed
  bool operator==(const Answer&) const = default;
};

// Asks in the application's active window (else its first): the title, the text, the box
// `suppress_label`, the cancelling button (Escape) and the confirming one (Enter). The answer
// comes once through the channel, which closes without one when the dialog goes another way
// (its window closes). None, and nothing shown, off the UI thread or without a window. An
// empty `suppress_label` shows no box.
std::optional<uifw::Channel<Answer>>
confirm_suppressible(uifw::App& cx, std::string title, std::string text, std::string confirm_label,
                     std::string cancel_label, std::string suppress_label);

// The same question without the box.
std::optional<uifw::Channel<Answer>> confirm(uifw::App& cx, std::string title, std::string text,
                                             std::string confirm_label, std::string cancel_label);

} // namespace kelmo::alert
