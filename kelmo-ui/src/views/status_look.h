// How an agent's status is drawn, for views that paint the status icon themselves instead of
// building `common::agent_status_icon`'s element (a project card paints a row's icon inside its
// own box: a board shows a hundred of them in every frame).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kelmo_core/agent/state.h"
#include "uifw/color.h"

namespace kelmo::views::common {

enum class Motion : uint8_t { Still, Turning, Pulsing };

// The icon "lucide/<icon>.svg" in `colour`, how it moves, and its tooltip's text.
struct StatusLook {
  std::string_view icon;
  uifw::Hsla colour;
  Motion motion = Motion::Still;
  std::string_view tooltip;
};

// The look `agent_status_icon` gives `phase` (without a phase: the terminal icon in
// `terminal_colour` when `show_terminal`, else nothing), in the current language.
std::optional<StatusLook> status_look(std::optional<kelmo_core::agent::AgentPhase> phase,
                                      bool show_terminal, uifw::Hsla terminal_colour);

// At step `step` of the shared clock: a turning icon's rotation (radians, clockwise; one twelfth
// of a turn per step) and a pulsing icon's opacity (30 % to full and back in eighteen steps).
float turn_at(uint64_t step);
float pulse_at(uint64_t step);

} // namespace kelmo::views::common
