// Questions a program driving kelmo from outside (the real-window tests, a benchmark of a whole
// session) asks about what the main window drew last, answered from the frame itself rather than
// from its pixels: where an element is, whether and where a text is painted, how long the frames
// took. Asked through the developer folder of KELMO_DEV_DIR (window_snapshot.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace uifw {
class App;
}

namespace kelmo::app::dev_probe {

// Answers each line of `request` with one line, in order:
//   "bounds <name> [<index>]" -> "x y w h" of the element with that id in the last frame
//                                (logical pixels, rounded), or "none"
//   "text <text>"             -> "<n> x1 y1 x2 y2 ...": how many painted lines show the text
//                                and, for each, a point inside the text's first glyph; blanks
//                                do not count (a terminal paints no glyph for a blank cell)
//   "frames"                  -> the milliseconds of the frames drawn since the last "frames"
//                                (the first starts the count), separated by blanks: the draw
//                                phases of the frames the sampler saw last in a turn of the
//                                event loop, then " |" and the whole time (draw and present) of
//                                every frame; empty without a frame
// Anything else answers "error <line>". Without a visible window every answer is "none", "0"
// or empty.
std::string answer(uifw::App& cx, std::string_view request);

inline constexpr std::chrono::milliseconds kPoll{20};

// For the rest of the process, every kPoll: a "probe.request" in `folder` is read and removed,
// and its answer written to "probe.done" (replaced whole, so a reader never sees half of it).
void serve(uifw::App& cx, std::filesystem::path folder);

} // namespace kelmo::app::dev_probe
