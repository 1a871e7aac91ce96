// The number input's two actions: step the value up or down. Bound to "up" and "down" in the
// "NumberInput" context by the kit's start-up, and reused by the time field.
#pragma once

#include <string_view>

namespace plume_base::number_input {

struct Increment {
  static constexpr std::string_view kName = "number_input::Increment";
  bool operator==(const Increment&) const = default;
};

struct Decrement {
  static constexpr std::string_view kName = "number_input::Decrement";
  bool operator==(const Decrement&) const = default;
};

// Registers both actions with the framework.
void register_actions();

} // namespace plume_base::number_input
