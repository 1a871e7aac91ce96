// Text an application knows it is about to show: the fonts its next frames will lay text out
// in, named before the frames that would otherwise make their font engines.
#pragma once

#include "uifw/text.h"

namespace uifw {

class App;

// When text named as coming is first laid out.
enum class ExpectedText {
  // In the first frame of the next window shown: its fonts are made as the window is shown,
  // while the desktop maps it, instead of inside that frame. The first picture comes no later
  // for it: the frame is shorter by what they cost.
  FirstFrame,
  // In the frames soon after: made between frames, while the next one waits for the platform.
  Soon,
};

// Text in `font` at `size` is coming. Where the platform makes a font engine per face and size
// (a face's file read, its glyphs loaded: about a millisecond), it makes this one ahead, when
// `when` says, and counts the size as used, so that the face's other weights are made there
// too once the windows are still. Nothing is laid out any differently.
void expect_text(App& cx, const Font& font, Pixels size, ExpectedText when);

} // namespace uifw
