// The root view's own commands bound to global keys: quick open, the graph search, find in
// files and its next and previous match, and copying the diff selection. They carry no data
// and are never built from a key map's parameters.
#pragma once

#include "uifw/action.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelmo::views::root_actions {

#define KELMO_ROOT_ACTIONS(X)                                                                      \
  X(QuickOpen)                                                                                     \
  X(FocusGraphSearch)                                                                              \
  X(GlobalFind)                                                                                    \
  X(FindNext)                                                                                      \
  X(FindPrev)                                                                                      \
  X(CopyDiffSelection)

#define KELMO_ROOT_ACTION(Type)                                                                    \
  struct Type {                                                                                    \
    static constexpr std::string_view kName = "kelmo::" #Type;                                     \
    bool operator==(const Type&) const = default;                                                  \
    static std::optional<Type> from_json(const nlohmann::json&, std::string& error) {              \
      error = "kelmo::" #Type " takes no parameters from a key map";                               \
      return std::nullopt;                                                                         \
    }                                                                                              \
  };

KELMO_ROOT_ACTIONS(KELMO_ROOT_ACTION)

} // namespace kelmo::views::root_actions
