// The text fields' actions that widgets outside the text field share: copy, which the window
// root answers when no focused field did, and delete, which the time field and the date picker
// bind to backspace and delete.
#pragma once

#include <string_view>

namespace plume_base::input::state {

struct Copy {
  static constexpr std::string_view kName = "input::Copy";
  bool operator==(const Copy&) const = default;
};

struct Delete {
  static constexpr std::string_view kName = "input::Delete";
  bool operator==(const Delete&) const = default;
};

// Registers both actions with the framework.
void register_actions();

} // namespace plume_base::input::state
