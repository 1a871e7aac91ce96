// The main window's view commands: 23 actions without data that the key bindings and the
// application menu dispatch by type and the root view handles (tabs, panels, navigation, the
// network board's zoom, closing, saving). Each is registered as "kelmo::<Type>" when the
// program loads, so it can also be named in a keymap (any parameters are ignored).
#pragma once

#include "uifw/action.h"

#include <string_view>

namespace kelmo::views::chrome {

// X(Type) for each view action, in the order of their table.
#define KELMO_VIEW_ACTIONS(X)                                                                      \
  X(NavBack)                                                                                       \
  X(ShowGraph)                                                                                     \
  X(ShowDiff)                                                                                      \
  X(ShowSnapshot)                                                                                  \
  X(NavForward)                                                                                    \
  X(ShowNetwork)                                                                                   \
  X(ShowOverview)                                                                                  \
  X(ShowChanges)                                                                                   \
  X(ShowFile)                                                                                      \
  X(ShowAi)                                                                                        \
  X(SaveFile)                                                                                      \
  X(NetZoomIn)                                                                                     \
  X(NetZoomOut)                                                                                    \
  X(NetZoomFit)                                                                                    \
  X(CloseActive)                                                                                   \
  X(ShowChangesTab)                                                                                \
  X(OpenRepo)                                                                                      \
  X(CloneRepo)                                                                                     \
  X(ToggleSidebar)                                                                                 \
  X(NewAgentSession)                                                                               \
  X(ToggleHistory)                                                                                 \
  X(ToggleFiles)                                                                                   \
  X(ShowFilesTab)

// A unit action: equal to every other of its type, named "kelmo::<Type>".
#define KELMO_UNIT_ACTION(Type)                                                                    \
  struct Type {                                                                                    \
    static constexpr std::string_view kName = "kelmo::" #Type;                                     \
    bool operator==(const Type&) const = default;                                                  \
  };

KELMO_VIEW_ACTIONS(KELMO_UNIT_ACTION)

// Registers A with the framework's action registry when made: one static object per action type
// registers it while the program loads.
template <class A> struct ActionRegistration {
  ActionRegistration() { uifw::register_action<A>(); }
};

} // namespace kelmo::views::chrome
