// The action of a binding that only takes keys away: where a NoAction binding applies to a
// keystroke, the bindings of the same keystroke with lower precedence (a less specific context,
// or earlier in its own) do not, and the keystroke goes on to the key listeners as if nothing
// bound it. An element's context binds keys to it to keep them from enclosing contexts.
#pragma once

#include <string_view>

namespace uifw {

struct NoAction {
  static constexpr std::string_view kName = "uifw::NoAction";
  bool operator==(const NoAction&) const = default;
};

} // namespace uifw
