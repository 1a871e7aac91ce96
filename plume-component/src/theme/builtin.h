// The program's built-in data, and the stop over a defect in it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "theme_data.h"

namespace plume_component::theme {

[[noreturn]] inline void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

// The embedded file at `path`; its absence stops the program with "<failure>: not embedded".
inline std::string_view builtin_data(std::string_view path, std::string_view failure) {
  const auto text = data::find(path);
  if (!text)
    fatal(std::string(failure) + ": not embedded");
  return *text;
}

} // namespace plume_component::theme
