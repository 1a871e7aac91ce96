// The UI kit's base layer: text fields and the editor, rich text, text selection, the
// window root and its overlays, motion and the basic widgets.
#pragma once

namespace plume_base {}
