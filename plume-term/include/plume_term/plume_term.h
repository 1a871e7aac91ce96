// The terminal component: the emulation core, the pseudo-terminal and process tree (free
// of the UI toolkit), and the terminal entity, element and view.
#pragma once

namespace plume_term {}
